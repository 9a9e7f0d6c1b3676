/*
 * Provokes aborts through two alg functions and checks that the exception carries the same text as
 * the single ERROR line. run captures standard output around a call and returns both as an
 * Outcome. The last test blocks the log file and compares the abort's text alone.
 */
#include "alg/abort.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "alg/scratch.h"
#include "loggo/loggo.h"

namespace {

// The abort's text, and the ERROR lines written on the way.
struct Outcome {
    std::string text;
    std::vector<std::string> errors;
};

template <class F>
Outcome run(F raise) {
    // Made before raise runs, so that lines written ahead of the throw are caught; a raise that
    // returns fails the test and leaves text empty.
    scratch::Stdout out;
    Outcome outcome;
    try {
        raise();
        ADD_FAILURE() << "no abort";
    } catch (const alg::Abort& abort) {
        outcome.text = abort.message();
    }
    outcome.errors = scratch::messages(out.text(), "ERROR");
    return outcome;
}

TEST(Abort, OneErrorLineWithTheSameTextAsTheAbort) {
    scratch::Dir dir;
    const Outcome fromText = run([] { alg::showErrorStr("输入输出目录有重叠"); });
    EXPECT_EQ(fromText.text, "输入输出目录有重叠");
    EXPECT_EQ(fromText.errors, std::vector<std::string>{"输入输出目录有重叠"});

    const Outcome fromError = run([] { alg::showError(alg::SysError{"open", "/in/", ENOENT}); });
    EXPECT_EQ(fromError.text, "open /in/: No such file or directory");
    EXPECT_EQ(fromError.errors, std::vector<std::string>{"open /in/: No such file or directory"});
}

TEST(Abort, TextWithPlaceholderIsNotReformatted) {
    scratch::Dir dir;
    // The log's format strings use %v as a placeholder, so a path containing it must come through
    // literally.
    const Outcome outcome = run([] { alg::showErrorStr("filename is same /in/%v"); });
    EXPECT_EQ(outcome.text, "filename is same /in/%v");
    EXPECT_EQ(outcome.errors, std::vector<std::string>{"filename is same /in/%v"});
}

// A directory under the log file's name stops it from being opened for writing, even for root.
TEST(Abort, AFailingLogDoesNotTakeThePlaceOfTheFailure) {
    scratch::Dir dir;
    // The ERROR file cannot be opened, as when the process is out of descriptors.
    scratch::makeDir(dir.path("_ERROR_" + loggo::localDate(loggo::now()) + ".log"));

    const Outcome fromError = run([] {
        alg::showError(alg::SysError{"open", "/in/a.txt", EMFILE});
    });
    EXPECT_EQ(fromError.text, "open /in/a.txt: Too many open files");
    const Outcome fromText = run([] { alg::showErrorStr("输入输出目录有重叠"); });
    EXPECT_EQ(fromText.text, "输入输出目录有重叠");
}

}  // namespace
