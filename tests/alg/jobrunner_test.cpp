/*
 * Checks how file names are classed, how a directory tree is listed, and how whole seal and open
 * runs count, log, refuse and abort. The tests build small trees in a scratch directory, call the
 * engine and compare its results with literal lists. Since the walk and the log both write on
 * standard output, that output is captured around a call and its lines are picked out afterwards.
 * DojobCall does this for a run and turns a thrown abort into text, so a test can look at the
 * abort, the log and the counters together. Tests with relative names count on the scratch
 * directory being the working directory.
 */
#include "alg/jobrunner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "alg/abort.h"
#include "alg/progress.h"
#include "alg/scratch.h"
#include "alg/sealedset.h"
#include "alg/treewalk.h"
#include "interrupt.h"
#include "loggo/loggo.h"

namespace {

using alg::FileClass;

// The start of the name is decisive: a name that begins with the word is State even if it also
// ends with it. Otherwise a name that ends with the word is Sealed, with or without a dot before
// it, and the rest is Plain. Case matters, and so does the whole word.
TEST(Classify, DecidesOnTheWordAtEitherEndOfTheBaseName) {
    struct Case {
        std::string base;
        FileClass expected;
    };
    // A part file such as "a.vorlantexium.3" is Plain by its name, because the word is at neither
    // end; ".vorlantexium" is Sealed although nothing stands before its dot.
    const std::vector<Case> cases = {
        {"vorlantexium", FileClass::State},
        {"vorlantexiumDONE", FileClass::State},
        {"vorlantexium.json", FileClass::State},
        {"vorlantexiumvorlantexium", FileClass::State},
        {"a.txt.vorlantexium", FileClass::Sealed},
        {".vorlantexium", FileClass::Sealed},
        {"xvorlantexium", FileClass::Sealed},
        {"notesvorlantexium", FileClass::Sealed},
        {"a.txt", FileClass::Plain},
        {"", FileClass::Plain},
        {"vorlantexiu", FileClass::Plain},
        {"orlantexium", FileClass::Plain},
        {"a.vorlantexium.3", FileClass::Plain},
        {"notes.vorlantexium.txt", FileClass::Plain},
        {"Vorlantexium", FileClass::Plain},
        {".hidden", FileClass::Plain},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(alg::classify(c.base), c.expected) << "base \"" << c.base << "\"";
    }
}

// Lines that the walk wrote on standard output.
std::vector<std::string> readDirFailLines(const std::string& echoed) {
    // The walk's lines share standard output with other text, so they are picked by their opening
    // words and kept in order.
    std::vector<std::string> out;
    for (const std::string& line : scratch::lines(echoed)) {
        if (line.starts_with("read dir fail:")) out.push_back(line);
    }
    return out;
}

// Gives a path for the tree to walk without making the directory, so a test can also leave the
// root out.
class Walk : public ::testing::Test {
  protected:
    // Has to be declared before in, whose initializer uses it.
    scratch::Dir dir;
    std::string in = dir.path("in");
};

TEST_F(Walk, ListsDepthFirstInByteOrderWithDoubledSeparatorAfterRoot) {
    scratch::makeDir(in);
    scratch::writeFile(in + "/B.txt", "");
    scratch::makeDir(in + "/a");
    scratch::writeFile(in + "/a/x", "");
    scratch::writeFile(in + "/a.txt", "");

    std::vector<std::string> s;
    ASSERT_FALSE(alg::getallfiles(in + "/", s));
    // The root is passed with a slash and the walk adds its own, hence the two. B comes before a
    // in byte order, being 66 against 97. Names are sorted per directory: a sort of whole paths
    // would put "a.txt" before "a/x", as '.' is 46 and '/' is 47.
    const std::vector<std::string> expected = {in + "//B.txt", in + "//a/x", in + "//a.txt"};
    EXPECT_EQ(s, expected);
}

TEST_F(Walk, LinksAreFilesAndEmptyDirectoriesAddNothing) {
    scratch::makeDir(in);
    scratch::makeDir(in + "/d");
    scratch::makeDir(in + "/d/deeper");
    scratch::writeFile(in + "/d/deeper/z", "");
    scratch::makeDir(in + "/empty");
    scratch::makeLink(in + "/d", in + "/link");
    scratch::writeFile(in + "/.hidden", "");

    // The list starts with an entry to show that the walk appends to what the caller has and does
    // not clear it.
    std::vector<std::string> s{"kept"};
    ASSERT_FALSE(alg::getallfiles(in, s));
    // The link to d appears as one entry under its own name. Had the walk followed it, z would be
    // listed a second time below it.
    const std::vector<std::string> expected = {"kept", in + "/.hidden", in + "/d/deeper/z",
                                               in + "/link"};
    EXPECT_EQ(s, expected);
}

TEST_F(Walk, MissingRootPrintsOneLine) {
    std::vector<std::string> s;
    scratch::Stdout out;
    const auto err = alg::getallfiles(in + "/", s);
    // Taken before the first check, so that the text is at hand whatever the checks find.
    const std::string echoed = out.text();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message(), "open " + in + "/: No such file or directory");
    // The root itself fails, so there is one level and one line; failures further down print more.
    EXPECT_EQ(readDirFailLines(echoed),
              std::vector<std::string>{"read dir fail: " + err->message()});
    EXPECT_TRUE(s.empty());
}

// The walk by names alone meets what the full walk meets, in its order, and
// tells each entry's directory relative to the root.
TEST_F(Walk, ByNamesAloneMeetsWhatTheFullWalkMeets) {
    scratch::makeDir(in);
    scratch::makeDir(in + "/d");
    scratch::makeDir(in + "/d/deeper");
    scratch::writeFile(in + "/d/deeper/z", "");
    scratch::writeFile(in + "/d/a b", "");
    // '-' is 45 and sorts before '/', so a walk ordered by whole paths would give d-e ahead of the
    // contents of d. Both walks have to finish d first.
    scratch::writeFile(in + "/d-e", "");
    scratch::makeDir(in + "/empty");
    scratch::makeLink(in + "/d", in + "/link");
    // The target does not exist, so a walk that asked about the target instead of the link would
    // fail or leave the entry out.
    scratch::makeLink(in + "/nowhere", in + "/dangling");
    scratch::writeFile(in + "/.hidden", "");
    // Opening a fifo for reading waits until somebody writes to it, so a walk has to list it
    // without opening it.
    ASSERT_EQ(::mkfifo((in + "/fifo").c_str(), 0600), 0);

    std::vector<std::string> full;
    ASSERT_FALSE(alg::getallfiles(in, full));
    std::vector<std::string> byNames;
    ASSERT_FALSE(alg::walkNames(in, [&](const std::string& relDir, const std::string& name) {
        // relDir is empty for entries directly in the root; joining it regardless would put a
        // second slash into the path and spoil the comparison.
        byNames.push_back(in + "/" + (relDir.empty() ? name : relDir + "/" + name));
    }));
    EXPECT_EQ(byNames, full);
    // The seven are .hidden, d/a b, d/deeper/z, d-e, dangling, fifo and link. The number is
    // checked because two walks that missed the same entry would still agree with each other.
    EXPECT_EQ(byNames.size(), 7U);

    std::vector<std::string> none;
    scratch::Stdout out;
    const auto err = alg::walkNames(
        dir.path("missing"),
        [&](const std::string& relDir, const std::string& name) { none.push_back(relDir + name); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message(), "open " + dir.path("missing") + ": No such file or directory");
    EXPECT_EQ(readDirFailLines(out.text()),
              std::vector<std::string>{"read dir fail: " + err->message()});
    // The error comes back from the call itself, and the callback is not called for a root that
    // cannot be opened.
    EXPECT_TRUE(none.empty());
}

// Everything that can be read from fd now, without waiting.
std::string drain(int fd) {
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    // With O_NONBLOCK set, a read from an empty pipe fails at once instead of waiting for a writer
    // that still has its end open. The loop ends on that failure as well as on the end of the
    // data, and fd stays non-blocking afterwards.
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// The order of steps matters: fill the pipe, start the helper, point standard output at the pipe,
// walk, then restore standard output before anything is checked. The walk's write can end only
// once the helper has made room.
TEST_F(Walk, InterruptedLineIsWrittenAllTheSame) {
    // Standard output into a full pipe: the line's write waits for room, long
    // enough for a signal to interrupt it.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    // 4096 bytes that end in a newline, so the walk's own line starts a new line in the pipe and
    // is found by its opening words.
    const std::string filler = std::string(4095, 'f') + "\n";
    // The write end is non-blocking while it is being filled, so the write that finds no room
    // fails and ends the loop. It is made blocking again afterwards, as the walk's write has to
    // wait.
    while (::write(ends[1], filler.data(), filler.size()) > 0) {
    }
    ::fcntl(ends[1], F_SETFL, 0);

    // Must be in place before the signal is sent. With a handler that does not ask for a restart,
    // a write blocked at that moment can fail with EINTR, and the walk has to try again.
    const interrupt::NoRestartHandler handler;
    // Both are taken here and not in the helper, where they would name the helper instead of the
    // thread that blocks in the write.
    const pthread_t self = ::pthread_self();
    const pid_t tid = interrupt::threadId();
    std::string echoed;
    // Interrupts first and drains second: with the pipe emptied beforehand the write would not
    // block and there would be nothing to interrupt.
    std::thread helper([&] {
        interrupt::interruptWhenBlocked(self, tid);
        echoed = drain(ends[0]);
    });
    // Text still in the buffer belongs to the real standard output; without the flush it could
    // come out after the switch and land in the pipe.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    std::vector<std::string> s;
    const auto err = alg::getallfiles(in + "/", s);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(ends[1]);
    // The helper writes to echoed, so it has to end before this thread reads or extends the text.
    helper.join();
    // The helper's drain may have stopped before the interrupted line was written, so whatever
    // came later is still in the pipe.
    echoed += drain(ends[0]);
    ::close(ends[0]);

    // Checked only now that standard output is restored, so a failure is printed where it can be
    // seen.
    ASSERT_TRUE(err);
    EXPECT_EQ(readDirFailLines(echoed),
              std::vector<std::string>{"read dir fail: " + err->message()});
}

// A directory that lstat describes but that cannot be opened by its path: its full
// path is longer than the system accepts, while its parent's is not. Permission
// bits would not do, as the tests run as root.
class DeepTree {
  public:
    // Gives the path to walk back through root, since that path is known only after the loop. base
    // has to exist already.
    DeepTree(const std::string& base, std::string& root) {
        // With the one letter put before it a name has 251 bytes, within the 255 that a single
        // name may have on Linux; it is the length of the whole path that must be too much.
        const std::string name(250, 'n');
        root = base;
        // Grow the root until root//a fits and root//a/b does not.
        while ((root + "/" + name + "//a" + name).size() < PATH_MAX) {
            // Each round adds 251 bytes. From a base of 50 bytes the loop stops with a root of
            // 3815; top is then 4068 bytes, below a PATH_MAX of 4096, and failing is 4320, above
            // it.
            root += "/" + name;
            scratch::makeDir(root);
        }
        // The double slash is how the walk spells paths when it is given the root with a slash at
        // its end, so that failing equals the path in the error text.
        top = root + "//a" + name;
        scratch::makeDir(top);
        scratch::writeFile(root + "/0.txt", "");
        leaf = "b" + name;
        const int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
        // The leaf's full path is too long for mkdir as well, so it is made relative to its open
        // parent.
        if (fd < 0 || ::mkdirat(fd, leaf.c_str(), 0777) != 0) throw std::runtime_error("mkdirat");
        ::close(fd);
        failing = top + "/" + leaf;
    }
    // Runs at the end of the test body, before the fixture's scratch directory goes. A failure to
    // open the parent is passed over, as a destructor must not throw.
    ~DeepTree() {
        // The leaf is out of reach by path; remove it relative to its parent first.
        const int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
            ::unlinkat(fd, leaf.c_str(), AT_REMOVEDIR);
            ::close(fd);
        }
    }
    // The destructor removes the leaf on disk, so two objects must not stand for the same tree.
    DeepTree(const DeepTree&) = delete;
    DeepTree& operator=(const DeepTree&) = delete;

    std::string top;
    std::string leaf;
    std::string failing;
};

TEST_F(Walk, FailureTwoLevelsDownPrintsALinePerLevel) {
    scratch::makeDir(dir.path("t"));
    std::string root;
    const DeepTree tree(dir.path("t"), root);
    std::vector<std::string> s;
    scratch::Stdout out;
    const auto err = alg::getallfiles(root + "/", s);
    const std::string echoed = out.text();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message(), "open " + tree.failing + ": File name too long");
    const std::string line = "read dir fail: " + err->message();
    // The failure is reported by the leaf, again by the directory above it and again by the root,
    // each time with the same text.
    EXPECT_EQ(readDirFailLines(echoed), std::vector<std::string>(3, line));
}

// One call of dojob with standard output captured.
struct DojobCall {
    // Each run gets an object of its own: a call adds to what is here and does not reset the
    // counters or the abort text, so an empty abortText after a first call means that the run went
    // through.
    alg::Progress progress;
    std::string abortText;
    std::string abortDetail;
    std::string echoed;
    // Null means that nobody can ask the run to stop. Otherwise the flag belongs to the caller and
    // has to outlive the call.
    const std::atomic<bool>* stop = nullptr;

    void operator()(const std::string& input, const std::string& output, bool doen,
                    const std::string& logDir = "") {
        scratch::Stdout out;
        // A string of its own for each call, because the run may change the password it is handed.
        std::string key = "secret";
        try {
            alg::dojob(progress.jobtotal, progress.jobdone, progress.filetotal, progress.filedone,
                       input, output, doen, key, 1000000000,
                       {.logDir = logDir, .tally = nullptr, .stop = stop});
        } catch (const alg::Abort& abort) {
            abortText = abort.message();
            abortDetail = abort.detail();
        }
        // Reached after an abort as well, so the log of a failed run can be checked like any
        // other.
        echoed = out.text();
    }
    std::vector<std::string> info() const { return scratch::messages(echoed, "INFO"); }
    std::vector<std::string> errors() const { return scratch::messages(echoed, "ERROR"); }
};

// Only the log's own files may appear in the working directory.
class Job : public ::testing::Test {
  protected:
    // Neither in nor out exists at the start. A test makes what it needs, and can so tell what the
    // run itself created.
    scratch::Dir dir;
    std::string in = dir.path("in");
    std::string out = dir.path("out");
};

TEST_F(Job, OverlappingDirectoriesAreRefusedBeforeAnythingIsWritten) {
    const std::string p = dir.path();
    struct Case {
        std::string input;
        std::string output;
        std::string detail;
    };
    // Messages give the absolute form without a slash at the end, whichever way the caller spelled
    // the directory.
    const std::string inDir = "the input directory " + p + "/in";
    const std::string outInIn = "the output directory " + p + "/in/out";
    // Relative names stand for their absolute forms (the working directory is p).
    const std::vector<Case> cases = {
        {p + "/in", p + "/in",
         inDir + " and the output directory " + p + "/in are the same directory"},
        {p + "/in", p + "/in/out", outInIn + " lies inside " + inDir},
        {p + "/in/sub", p + "/in",
         "the input directory " + p + "/in/sub lies inside the output directory " + p + "/in"},
        {".", "out", "the output directory " + p + "/out lies inside the input directory " + p},
        {p + "/in/", p + "//in/.",
         inDir + " and the output directory " + p + "/in are the same directory"},
        {p + "/in/../out", p + "/out",
         "the input directory " + p + "/out and the output directory " + p +
             "/out are the same directory"},
        {"in", p + "/in/out", outInIn + " lies inside " + inDir},
        {"/", p + "/out", "the output directory " + p + "/out lies inside the input directory /"},
        {"in", "in", inDir + " and the output directory " + p + "/in are the same directory"},
    };
    // None of the directories under p has been made, so the refusal must come from the paths
    // themselves. "p//in/." and "p/in/" both come down to p/in, and "/" as the input contains
    // every output.
    for (const Case& c : cases) {
        SCOPED_TRACE("input \"" + c.input + "\" output \"" + c.output + "\"");
        DojobCall run;
        run(c.input, c.output, true);
        EXPECT_EQ(run.abortText, "输入输出目录有重叠");
        EXPECT_EQ(run.abortDetail, c.detail);
        // The log gets the short text alone; which directory lies in which is told in the abort's
        // detail.
        EXPECT_EQ(run.errors(), std::vector<std::string>{"输入输出目录有重叠"});
        // "start" as the one message shows that the run was refused before it began to list the
        // input.
        EXPECT_EQ(run.info(), std::vector<std::string>{"start"});
        EXPECT_EQ(scratch::entriesOtherThanLogs(p), std::vector<std::string>{});
    }
}

TEST_F(Job, LinkCannotHideAnOverlap) {
    const std::string p = dir.path();
    scratch::makeDir(p + "/in");
    scratch::makeLink(p + "/in", p + "/alias");
    struct Case {
        std::string input;
        std::string output;
        std::string detail;
    };
    // A path that changes when links are resolved is given with its resolved form in brackets. For
    // alias/new/out the part that exists, alias, resolves to p/in, and the part not made yet is
    // added to it, giving p/in/new/out.
    const std::vector<Case> cases = {
        // Through a link to the input, and below it into a part not made yet.
        {"in", "alias/new/out",
         "the output directory " + p + "/alias/new/out (" + p +
             "/in/new/out) lies inside the input directory " + p + "/in"},
        {"alias", "in",
         "the input directory " + p + "/alias (" + p + "/in) and the output directory " + p +
             "/in are the same directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("input \"" + c.input + "\" output \"" + c.output + "\"");
        DojobCall run;
        run(c.input, c.output, true);
        EXPECT_EQ(run.abortText, "输入输出目录有重叠");
        EXPECT_EQ(run.abortDetail, c.detail);
        EXPECT_FALSE(scratch::exists(p + "/in/new"));
    }
}

TEST_F(Job, DirectoriesThatOnlyShareTextAreAccepted) {
    const std::string p = dir.path();
    struct Case {
        std::string input;
        std::string output;
    };
    // "data/a" is the beginning of the text "data/ab" but not a directory above it, so paths have
    // to be compared by whole names. Each pair that shares a beginning is an ordinary, separate
    // pair of directories.
    const std::vector<Case> cases = {
        {"photos", "photos-sealed"}, {"photos-sealed", "photos"},
        {"data/a", "data/ab"},       {"in", "in2"},
        {"box/in", "box/out"},       {"in", "x/in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("input \"" + c.input + "\" output \"" + c.output + "\"");
        // Only the input is made, so the output found after the run is the run's own work, or that
        // of an earlier row using the same name.
        std::filesystem::create_directories(p + "/" + c.input);
        DojobCall run;
        run(c.input, c.output, false);
        EXPECT_EQ(run.abortText, "");
        EXPECT_TRUE(scratch::exists(p + "/" + c.output));
    }
}

TEST_F(Job, PassesOverItsOwnLogFilesWhereverTheLogDirectoryIs) {
    scratch::makeDir(in);
    scratch::makeDir(in + "/sub");
    scratch::writeFile(in + "/a.txt", "a");
    // Built from today's date as the log does it, so that the file in sub has the very name of the
    // run's own log file.
    const std::string logName = "vorl_INFO_" + loggo::localDate(loggo::now()) + ".log";
    // Named like a log file, but not in the log's directory: a file like any other.
    scratch::writeFile(in + "/sub/" + logName, "notes");
    // The log's directory spelled another way than the input.
    const std::string logDir = dir.path("logs");
    // The log is written through this link and so lands in the input while the run is going.
    // Comparing the spelled paths would not show that the two are the same directory.
    std::filesystem::create_directory_symlink(in, logDir);

    DojobCall run;
    run(in, out, true, logDir);

    EXPECT_EQ(run.abortText, "");
    EXPECT_TRUE(scratch::exists(in + "/" + logName));
    EXPECT_TRUE(scratch::exists(out + "/a.txt.vorlantexium"));
    EXPECT_TRUE(scratch::exists(out + "/sub/" + logName + ".vorlantexium"));
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        // The underscore matters: the run's own state files begin with "vorlantexium" and do not
        // match "vorl_".
        EXPECT_FALSE(entry.path().filename().string().starts_with("vorl_")) << entry.path();
    }
    // The two are a.txt and the file in sub; the log file in the input is not counted.
    EXPECT_EQ(run.progress.jobtotal.load(), 2);
}

TEST_F(Job, EmptyInputRunsThroughWithZeroCounts) {
    scratch::makeDir(in);
    DojobCall run;
    // Both paths are spelled with slashes and dots to spare, while the messages below must show
    // them cleaned. The output's parent does not exist either and has to be made.
    run(dir.path("/in/"), dir.path("out/./new/"), true);
    EXPECT_EQ(run.abortText, "");
    const std::vector<std::string> expected = {
        "start",
        "get all file begin " + in,
        "get all file done 0",
        "check file written " + out + "/new/vorlantexiumCHECK",
        "loadDone 0",
        "all file total 0",
        "all job file jobtotal 0",
    };
    EXPECT_EQ(run.info(), expected);
    EXPECT_TRUE(run.errors().empty());
    EXPECT_TRUE(scratch::exists(out + "/new"));
    // A run that reaches its end leaves no done list, even when there was nothing to do.
    EXPECT_FALSE(scratch::exists(out + "/new/vorlantexiumDONE"));
    EXPECT_EQ(run.progress.jobtotal.load(), 0);
    EXPECT_EQ(run.progress.jobdone.load(), 0);
}

TEST_F(Job, MissingInputAbortsWithTheOpenErrorAndLeavesOutputAlone) {
    DojobCall run;
    run(in, out, false);
    const std::string text = "open " + in + "/: No such file or directory";
    EXPECT_EQ(run.abortText, text);
    EXPECT_EQ(readDirFailLines(run.echoed), std::vector<std::string>{"read dir fail: " + text});
    EXPECT_EQ(run.errors(), std::vector<std::string>{text});
    const std::vector<std::string> expected = {"start", "get all file begin " + in};
    EXPECT_EQ(run.info(), expected);
    // The input is listed before anything is made in the output, so an input that cannot be read
    // leaves no trace there.
    EXPECT_FALSE(scratch::exists(out));
}

TEST_F(Job, AStopAskedForEndsTheRunBeforeItsNextFileAndKeepsTheDoneList) {
    scratch::writeFile(in + "/a.txt", "hello\n");
    scratch::writeFile(in + "/b.txt", "world\n");
    // Set before the run begins, so the stop is met at the first file at the latest and the
    // outcome does not depend on timing.
    const std::atomic<bool> stop{true};
    for (const bool doen : {true, false}) {
        SCOPED_TRACE(doen ? "seal" : "open");
        const std::string from = doen ? in : out;
        const std::string into = doen ? out : dir.path("back");
        if (!doen) {
            // An open needs sealed files, and the stopped seal of the round before left none in
            // out. This run has no stop flag and completes that seal, so the order true, false in
            // the loop matters.
            DojobCall sealed;
            sealed(in, out, true);
            ASSERT_EQ(sealed.abortText, "");
        }
        DojobCall run;
        run.stop = &stop;
        run(from, into, doen);
        EXPECT_EQ(run.abortText, alg::INTERRUPTED);
        EXPECT_EQ(run.errors(), std::vector<std::string>{alg::INTERRUPTED});
        // The files were counted but none was finished, so the stop takes effect after the listing
        // and before the first file.
        EXPECT_EQ(run.progress.jobtotal.load(), 2);
        EXPECT_EQ(run.progress.jobdone.load(), 0);
        // The done list stays for the run that resumes; no file was begun.
        EXPECT_TRUE(scratch::exists(into + "/vorlantexiumDONE"));
        EXPECT_FALSE(scratch::exists(into + (doen ? "/a.txt.vorlantexium" : "/a.txt")));
    }
}

TEST_F(Job, UnusableDoneListAbortsAfterTheListing) {
    scratch::makeDir(in);
    // A plain file at the output's path makes creating anything below it fail with "Not a
    // directory".
    scratch::writeFile(out, "a file where the output directory should be");
    DojobCall run;
    run(in, out, true);
    const std::string text = "mkdir " + out + ": Not a directory";
    EXPECT_EQ(run.abortText, text);
    EXPECT_EQ(run.errors(), std::vector<std::string>{text});
    // The last message is that of the listing: the run got through the input and failed at its
    // first use of the output.
    EXPECT_EQ(run.info().back(), "get all file done 0");
}

// A tree of every class of file, all of them already in the done list, so that the
// files handed on are skipped and the counts alone tell what was handed on.
class FinishedTree : public Job {
  protected:
    void SetUp() override {
        scratch::makeDir(in);
        scratch::makeDir(in + "/sub");
        scratch::makeDir(out);
        // These four begin with the word, two of them in a subdirectory, and must be left out of
        // the counts at any depth.
        for (const char* name :
             {"vorlantexium", "vorlantexium.json", "sub/vorlantexiumDONE", "sub/vorlantexiumX"}) {
            scratch::writeFile(in + "/" + name, "state");
        }
        for (const char* name : {"a.txt", ".hidden", "sub/b.bin", "x.bin.vorlantexium.3",
                                 "a.txt.vorlantexium", "notesvorlantexium", "sub/c.vorlantexium"}) {
            scratch::writeFile(in + "/" + name, "data");
            // Spelled with a single slash after the input, the form in which the done list names
            // files.
            listText += in + "/" + name + "\n";
        }
        scratch::makeLink(in + "/sub", in + "/link");
        // The link is listed too, which makes 8 lines. With the four state files that is the 12
        // the listing reports.
        listText += in + "/link\n";
    }

    std::string listText;
};

TEST_F(FinishedTree, CountsWhatTheModeHandlesAndSkipsStateFiles) {
    struct Case {
        bool doen;
        int jobtotal;
    };
    // Sealing takes the five whose names do not end with the word: a.txt, .hidden, sub/b.bin,
    // x.bin.vorlantexium.3 and the link. Opening takes the three that do. Together they are the 8
    // files in the list.
    for (const Case c : {Case{true, 5}, Case{false, 3}}) {
        SCOPED_TRACE(c.doen ? "seal" : "open");
        // Written anew for each round, because a run that ends well removes the list.
        scratch::writeFile(out + "/vorlantexiumDONE", listText);
        DojobCall run;
        run(in, out, c.doen);
        EXPECT_EQ(run.abortText, "");
        const std::vector<std::string> info = run.info();
        const std::vector<std::string> counts = {
            "get all file done 12", "loadDone 8", "all file total 8",
            "all job file jobtotal " + std::to_string(c.jobtotal)};
        for (const std::string& line : counts) {
            EXPECT_NE(std::find(info.begin(), info.end(), line), info.end()) << line;
        }
        EXPECT_EQ(run.progress.jobtotal.load(), c.jobtotal);
        // Files passed over as already done still count as done, so progress reaches its total.
        EXPECT_EQ(run.progress.jobdone.load(), c.jobtotal);
        // The seal's check file stays, and its records, which keep the
        // directory sub; the done list goes.
        EXPECT_EQ(scratch::entriesOtherThanLogs(out),
                  (std::vector<std::string>{"vorlantexiumRECORDS", "vorlantexiumCHECK"}));
    }
}

TEST_F(Job, LaterRunsKeepTheFirstLogConfiguration) {
    scratch::makeDir(in);
    DojobCall first;
    first(in, out, true);
    DojobCall second;
    second(in, out, false);
    EXPECT_EQ(second.abortText, "");
    const std::vector<std::string> lines = scratch::lines(second.echoed);
    // The second run asks for the log to be set up again and is told that this was done before; it
    // must carry on with the log as it is.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "loggo had ini before vorl"), lines.end());
    EXPECT_EQ(second.info().front(), "start");

    bool infoFile = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        // The name carries a date in the middle, so the test looks at its beginning and its end.
        // Other entries may be met before or after, hence the result is accumulated.
        infoFile = infoFile || (name.starts_with("vorl_INFO_") && name.ends_with(".log"));
    }
    EXPECT_TRUE(infoFile);
}

}  // namespace
