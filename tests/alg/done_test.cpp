/*
 * Pins down the list of finished files kept in the output directory as vorlantexiumDONE, one path
 * per line and read back byte for byte. Loading adds the entries to a set and creates the list and
 * its directories when they are missing; saving appends and needs the directory to exist. A line
 * counts only once its line feed is there, so a torn end is cut off at load and a failed append is
 * undone. The fixture's tests call the code mostly through capture, which returns the abort's text
 * and leaves the log in echoed, while the parse and name tests touch no files.
 */
#include "alg/done.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "alg/abort.h"
#include "alg/scratch.h"
#include "jobrun.h"
#include "loggo/loggo.h"

namespace {

class DoneList : public ::testing::Test {
  protected:
    // Modes asked for at creation then reach the disk unmasked, so the tests can check for 0666
    // and 0777 exactly; under a common umask of 022 they would see 0644 and 0755.
    void SetUp() override { ::umask(0); }

    std::string list() const { return output + "/vorlantexiumDONE"; }

    // The abort's text, or "" when none came.
    template <class F>
    std::string capture(F f) {
        // The log lines of f replace what echoed held from the capture before, so a test has to
        // check them before it captures again.
        return jobrun::caught(f, echoed).value_or("");
    }

    scratch::Dir dir;
    std::string output = dir.path("out");
    std::string echoed;
};

TEST_F(DoneList, MissingListIsCreatedEmptyTogetherWithItsDirectories) {
    // list() is put together from output at each call, so a test may repoint output and the list's
    // path follows.
    output = dir.path("deep/er/out");
    alg::DoneSet done;
    EXPECT_EQ(capture([&] { alg::loadDone(output, done); }), "");
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(scratch::readFile(list()), "");

    struct stat st {};
    ASSERT_EQ(::stat(list().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    ASSERT_EQ(::stat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777u);
}

TEST_F(DoneList, LoadsEveryCompleteLineExactly) {
    struct Case {
        const char* what;
        std::string content;
        alg::DoneSet expected;
        std::size_t logged;  // one "load Done" line per complete line, one for a cut
        // What the list holds after: a torn last line is cut off, so that the
        // next append cannot join onto it; anything else is never rewritten.
        std::optional<std::string> cutTo = std::nullopt;
    };
    const std::string longPath = "/in/" + std::string(9000, 'a');
    const std::vector<Case> cases = {
        {"empty list", "", {}, 0},
        {"two lines", "/in/a.txt\n/in/sub/b.bin\n", {"/in/a.txt", "/in/sub/b.bin"}, 2},
        {"torn last line", "/in/a.txt\n/in/b.txt", {"/in/a.txt"}, 2, "/in/a.txt\n"},
        {"only a torn line", "/in/a.txt", {}, 1, ""},
        {"blank line", "/in/a.txt\n\n", {"/in/a.txt", ""}, 2},
        {"duplicate", "/in/a.txt\n/in/a.txt\n", {"/in/a.txt"}, 2},
        // An entry matches its own file only: earlier versions wrote such names
        // as they were, for the file of that very name.
        {"carriage return kept", "/in/a.txt\r\n", {"/in/a.txt\r"}, 1},
        {"white space only", " \t\n", {" \t"}, 1},
        {"ascii space at both ends", " \t\v\f/in/a b.txt \n", {" \t\v\f/in/a b.txt "}, 1},
        {"unicode space at both ends",
         "\xC2\xA0\xE3\x80\x80/in/a.txt\xE2\x80\x8A\xC2\x85\n",
         {"\xC2\xA0\xE3\x80\x80/in/a.txt\xE2\x80\x8A\xC2\x85"},
         1},
        {"a name and the same name with a space",
         "/in/d/a \n/in/d/a\n",
         {"/in/d/a ", "/in/d/a"},
         2},
        {"line longer than a read", longPath + "\n/in/b\n", {longPath, "/in/b"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch::makeDir(output);
        scratch::writeFile(list(), c.content);
        alg::DoneSet done;
        EXPECT_EQ(capture([&] { alg::loadDone(output, done); }), "");
        EXPECT_EQ(done, c.expected);
        EXPECT_EQ(scratch::messages(echoed, "INFO").size(), c.logged);
        // Rows without cutTo want the file unchanged byte for byte, even where a repeated line
        // leaves the set with fewer entries than the file has lines.
        EXPECT_EQ(scratch::readFile(list()), c.cutTo.value_or(c.content));
        std::filesystem::remove_all(output);
    }
}

TEST(DoneParse, EntriesInOrderWithRepeatsAndEveryByteKept) {
    using Entries = std::vector<std::string>;
    struct Case {
        const char* what;
        std::string bytes;
        Entries expected;
    };
    // A std::string built from a literal alone would end at the zero byte, so that row passes
    // lengths: 10 bytes go in and 9 are expected, the line feed being the one that goes.
    const std::vector<Case> cases = {
        {"nothing", "", {}},
        {"line feeds only", "\n\n", {"", ""}},
        {"order and repeats", "/in/b\n/in/a\n/in/b\n", {"/in/b", "/in/a", "/in/b"}},
        {"torn last line dropped", "/in/a\n \xC2\xA0", {"/in/a"}},
        {"zero byte and spaces stay",
         std::string("/in/a\0 b \n", 10),
         {std::string("/in/a\0 b ", 9)}},
        {"only wide spaces", "\xE2\x80\x80\xE3\x80\x80\n", {"\xE2\x80\x80\xE3\x80\x80"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(alg::parseDone(c.bytes), c.expected);
    }
}

TEST(DoneNames, ListedOnlyWhenTheyReadBackAsThemselves) {
    struct Case {
        std::string name;
        bool listed;
    };
    // White space matters as whole UTF-8 characters at either end, so the space inside "b c.bin"
    // passes. A line feed or carriage return is refused in the middle too, as /in/a\rb shows.
    const std::vector<Case> cases = {
        {"/in/a.txt", true},
        {"/in/sub/b c.bin", true},
        {"/in/\xff\xfe.bin", true},
        {"/in/\xE4\xB8\xAD\xE6\x96\x87", true},
        // Bytes that only look like the tail of a space character, and a
        // zero-width space, which is not white space.
        {"\xA0/in/x\x85", true},
        {"/in/x\xE2\x80\x8B", true},
        {"/in/x\n/in/y", false},
        {"/in/a.txt\r", false},
        {"/in/a\rb", false},
        {"/in/d/a ", false},
        {" /in/d/a", false},
        {"/in/d/a\t", false},
        {"/in/d/a\v", false},
        {"/in/d/a\f", false},
        {"/in/d/a\xC2\xA0", false},      // U+00A0
        {"/in/d/a\xC2\x85", false},      // U+0085
        {"\xE3\x80\x80/in/d/a", false},  // U+3000
        {"/in/d/a\xE2\x80\xA8", false},  // U+2028
        {"/in/d/a\xE2\x80\x8A", false},  // U+200A
        {"/in/d/a\xE1\x9A\x80", false},  // U+1680
        {"/in/d/a\xE2\x81\x9F", false},  // U+205F
        {"/in/d/a\xE2\x80\xAF", false},  // U+202F
    };
    for (const Case& c : cases) {
        EXPECT_EQ(alg::whyNotListed(c.name).empty(), c.listed) << loggo::escapeControls(c.name);
        // The rule and the parser have to agree: a name that may be listed must come back from its
        // own line as exactly one entry with the same bytes.
        if (c.listed) {
            EXPECT_EQ(alg::parseDone(c.name + "\n"), std::vector<std::string>{c.name});
        }
    }
}

TEST_F(DoneList, LogsEachEntryAsLoaded) {
    scratch::makeDir(output);
    // The blank line is an entry with an empty name and so gets a log line too, and the space
    // after a.txt has to show up in its message.
    scratch::writeFile(list(), "/in/a.txt \n\n/in/b.txt\n");
    alg::DoneSet done;
    capture([&] { alg::loadDone(output, done); });
    const std::vector<std::string> expected = {"load Done /in/a.txt ", "load Done ",
                                               "load Done /in/b.txt"};
    EXPECT_EQ(scratch::messages(echoed, "INFO"), expected);
}

TEST_F(DoneList, LoadAddsToWhatTheSetHolds) {
    scratch::makeDir(output);
    scratch::writeFile(list(), "/in/b.txt\n");
    alg::DoneSet done{"/in/a.txt"};
    capture([&] { alg::loadDone(output, done); });
    EXPECT_EQ(done, (alg::DoneSet{"/in/a.txt", "/in/b.txt"}));
}

TEST_F(DoneList, LoadAbortsWhenTheListCannotBeCreated) {
    // A regular file where the output directory should be: the directory is what failed.
    scratch::writeFile(output, "not a directory");
    alg::DoneSet done;
    const std::string text = capture([&] { alg::loadDone(output, done); });
    EXPECT_EQ(text, "mkdir " + output + ": Not a directory");
    // The text of the abort is also logged as the one ERROR message, word for word.
    EXPECT_EQ(scratch::messages(echoed, "ERROR"), std::vector<std::string>{text});
    EXPECT_TRUE(done.empty());
}

TEST_F(DoneList, SaveAppendsOneLinePerEntryAndLogsIt) {
    scratch::makeDir(output);
    std::optional<alg::SysError> err;
    // No load came before this: with the directory in place, saveDone makes the list itself, with
    // the same mode as loadDone does.
    capture([&] { err = alg::saveDone(output, {"/in/a.txt"}); });
    EXPECT_FALSE(err);
    EXPECT_EQ(scratch::messages(echoed, "INFO"), std::vector<std::string>{"save Done /in/a.txt"});
    struct stat st {};
    ASSERT_EQ(::stat(list().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);

    // Such names would load back as other files' entries.
    capture([&] {
        // Written as it is, /in/x\n/in/y would read back as two entries. Leaving a name out is no
        // failure, and the names after it are still saved.
        err = alg::saveDone(output, {"/in/sub/b c.bin", "/in/x\n/in/y", "/in/d/a ", "/in/c"});
    });
    EXPECT_FALSE(err);
    EXPECT_EQ(scratch::readFile(list()), "/in/a.txt\n/in/sub/b c.bin\n/in/c\n");
    // Names left out are logged ahead of those saved, whatever their place in the call, and the
    // line feed is escaped so that the message stays on one line.
    EXPECT_EQ(scratch::messages(echoed, "INFO"),
              (std::vector<std::string>{
                  "save Done left out, the name holds a line feed: /in/x\\n/in/y",
                  "save Done left out, the name begins or ends with white space: /in/d/a ",
                  "save Done /in/sub/b c.bin", "save Done /in/c"}));
}

TEST_F(DoneList, SavedLinesLoadBack) {
    alg::DoneSet done;
    // Called for its side effect: it makes the output directory, which saveDone does not do.
    capture([&] { alg::loadDone(output, done); });
    capture([&] {
        (void)alg::saveDone(output, {"/in/a.txt"});
        (void)alg::saveDone(output, {"/in/\xff.bin"});
    });
    alg::DoneSet again;
    capture([&] { alg::loadDone(output, again); });
    EXPECT_EQ(again, (alg::DoneSet{"/in/a.txt", "/in/\xff.bin"}));
}

TEST_F(DoneList, SaveAnswersWhenTheListCannotBeOpened) {
    struct Case {
        const char* what;
        void (*arrange)(const std::string& output);
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"no output directory", [](const std::string&) {}, "No such file or directory"},
        {"output is a file", [](const std::string& out) { scratch::writeFile(out, ""); },
         "Not a directory"},
        {"list is a directory",
         [](const std::string& out) {
             scratch::makeDir(out);
             scratch::makeDir(out + "/vorlantexiumDONE");
         },
         "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange(output);
        std::optional<alg::SysError> err;
        // The error has to come back as a value: had saveDone aborted instead, err would have
        // stayed empty and the check below would fail.
        capture([&] { err = alg::saveDone(output, {"/in/a.txt"}); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message(), "open " + list() + ": " + c.reason);
        EXPECT_TRUE(scratch::messages(echoed, "INFO").empty());
        std::filesystem::remove_all(output);
    }
}

TEST_F(DoneList, AFailedOrShortWriteLeavesTheListAsItWasAndLogsNothing) {
    const std::string before = "/in/a.txt\n";
    struct Case {
        const char* what;
        rlim_t room;  // bytes the list may still grow by
    };
    for (const Case& c : {Case{"nothing written", 0}, Case{"cut inside a line", 5},
                          Case{"cut after a whole line", 7}}) {
        SCOPED_TRACE(c.what);
        scratch::makeDir(output);
        scratch::writeFile(list(), before);
        std::optional<alg::SysError> err;
        capture([&] {
            // The list is 10 bytes long, so a room of 5 stops the write at 15, in the middle of
            // /in/b.bin. The limit lives only within this lambda, as the later save takes the list
            // to 16 bytes and has to succeed.
            const scratch::FileSizeLimit limit(before.size() + c.room);
            err = alg::saveDone(output, {"/in/b.bin", "/in/c.txt"});
        });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message(), "write " + list() + ": File too large");
        // Even the bytes that did fit must be gone: a leftover /in/b would join the next entry
        // into /in/b/in/d.
        EXPECT_EQ(scratch::readFile(list()), before);
        EXPECT_TRUE(scratch::messages(echoed, "INFO").empty());

        // The next append starts a line of its own.
        capture([&] { err = alg::saveDone(output, {"/in/d"}); });
        EXPECT_FALSE(err);
        EXPECT_EQ(scratch::readFile(list()), before + "/in/d\n");
        std::filesystem::remove_all(output);
    }
}

TEST_F(DoneList, DeleteRemovesTheListAndIgnoresFailures) {
    scratch::makeDir(output);
    scratch::writeFile(list(), "/in/a.txt\n");
    alg::delDone(output);
    EXPECT_FALSE(scratch::exists(list()));
    EXPECT_TRUE(scratch::exists(output));

    // None of these calls may throw or abort: a list that is gone, or a directory that never was,
    // leaves nothing to do.
    alg::delDone(output);  // already gone
    alg::delDone(dir.path("never/made"));
    scratch::makeDir(list());
    alg::delDone(output);  // a directory is not removed
    EXPECT_TRUE(scratch::exists(list()));
}

}  // namespace
