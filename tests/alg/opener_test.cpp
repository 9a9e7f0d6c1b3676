// Opening sealed trees: which part files join a set, per-part progress, and
// the failures that end an open run.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "alg/checkfile.h"
#include "alg/sealer.h"
#include "jobrun.h"
#include "support/damage.h"

namespace {

using jobrun::MiB;

// Runs opens on real trees in a scratch directory and compares the plain files, log lines, abort
// text and progress counters they leave. The usual path writes files into plain, seals them,
// alters the sealed tree, then opens it into back. The failure rows and the done-set test skip the
// sealing and write their sealed files by hand, and the latter calls alg::devorl directly instead
// of running a whole job. SetUp creates only plain, so a test that does not seal has to make
// sealed itself before writing there.
class OpenTest : public ::testing::Test {
  protected:
    void SetUp() override { scratch::makeDir(plain); }

    // Seals plain into sealed; every test opens from there.
    void seal(std::int64_t split) {
        const jobrun::Job job = jobrun::sealTree(plain, sealed, split);
        // A fatal assertion leaves only this helper: the test is marked failed but goes on with
        // whatever the seal left behind.
        ASSERT_TRUE(job.ok()) << *job.abortText;
    }

    // Must stay declared before the three paths, because members are initialised in declaration
    // order and each path is built from dir.
    scratch::Dir dir;
    std::string plain = dir.path("plain");
    std::string sealed = dir.path("sealed");
    std::string back = dir.path("back");
};

// The lines of the opener's own steps, without the done list's.
std::vector<std::string> openerLines(const jobrun::Job& job) {
    std::vector<std::string> lines;
    for (const std::string& line : job.info()) {
        // Matching prefixes also keeps the longer forms, such as "end back skip done". The lines
        // stay in logged order, so a caller can compare the whole sequence.
        if (line.starts_with("start back") || line.starts_with("back add split") ||
            line.starts_with("end back")) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST_F(OpenTest, EachSetReadsOnlyItsOwnPartsThoughAllAreCandidates) {
    // With a split of 1 MiB, a becomes the sealed file plus .0, .1 and a 5-byte .2, while b
    // becomes the sealed file plus .0 and a 1-byte .1. The differing part counts show up a set
    // that takes a part of its neighbour.
    const std::string a = jobrun::randomBytes(3 * MiB + 5, 1);
    const std::string b = jobrun::randomBytes(2 * MiB + 1, 2);
    scratch::writeFile(plain + "/a.txt", a);
    scratch::writeFile(plain + "/b.txt", b);
    seal(MiB);

    const jobrun::Job job = jobrun::openTree(sealed, back);

    ASSERT_TRUE(job.ok()) << *job.abortText;
    EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(back + "/a.txt"), a));
    EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(back + "/b.txt"), b));
    const std::string sa = sealed + "/a.txt.vorlantexium";
    const std::string sb = sealed + "/b.txt.vorlantexium";
    const std::vector<std::string> candidates{"a.txt.vorlantexium.0", "a.txt.vorlantexium.1",
                                              "a.txt.vorlantexium.2", "b.txt.vorlantexium.0",
                                              "b.txt.vorlantexium.1"};
    // For each set the log names the sealed file, then the five candidates of the directory, then
    // only the parts actually read. The candidates of b.txt therefore appear under a.txt too,
    // without a "start back" line of their own there.
    std::vector<std::string> expected{"start back : " + sa};
    for (const auto& name : candidates) expected.push_back("back add split: " + sa + " " + name);
    for (const char* k : {".0", ".1", ".2"}) expected.push_back("start back : " + sa + k);
    expected.push_back("end back : 1/2 " + sa);
    expected.push_back("start back : " + sb);
    for (const auto& name : candidates) expected.push_back("back add split: " + sb + " " + name);
    for (const char* k : {".0", ".1"}) expected.push_back("start back : " + sb + k);
    expected.push_back("end back : 2/2 " + sb);
    EXPECT_EQ(openerLines(job), expected);
    EXPECT_EQ(job.progress.jobtotal.load(), 2);
    EXPECT_EQ(job.progress.jobdone.load(), 2);
}

TEST_F(OpenTest, PlainFilesOfTheOpenTreeAreLeftAlone) {
    scratch::writeFile(plain + "/a.txt", "sealed later");
    seal(jobrun::SPLIT_1G);
    scratch::writeFile(sealed + "/readme.txt", "plain beside the sets");

    const jobrun::Job job = jobrun::openTree(sealed, back);

    ASSERT_TRUE(job.ok()) << *job.abortText;
    // The total counts sealed files only; readme.txt neither adds to it nor is copied to back.
    EXPECT_EQ(job.progress.jobtotal.load(), 1);
    EXPECT_FALSE(scratch::exists(back + "/readme.txt"));
    EXPECT_EQ(scratch::readFile(back + "/a.txt"), "sealed later");
}

TEST_F(OpenTest, DirectoryNamedLikeTheNextPartEndsTheStream) {
    const std::string data = jobrun::randomBytes(3 * MiB, 3);
    scratch::writeFile(plain + "/a.txt", data);
    seal(MiB);
    // The reading rule alone: with a record, the set is damage (a block is missing).
    scratch::asTreeWithoutRecords(sealed);
    // 3 MiB at a split of 1 MiB gives the sealed file, .0 and .1, so .1 is the last part. Nothing
    // follows it, which makes its loss an end of the set and not a gap.
    const std::string last = sealed + "/a.txt.vorlantexium.1";
    ASSERT_EQ(::unlink(last.c_str()), 0);
    scratch::makeDir(last);

    const jobrun::Job job = jobrun::openTree(sealed, back);

    ASSERT_TRUE(job.ok()) << *job.abortText;
    EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(back + "/a.txt"), data.substr(0, 2 * MiB)));
    const auto lines = openerLines(job);
    // Only .0 is still a candidate: the directory now named .1 is left out when candidates are
    // gathered, not merely when parts are read.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const auto& l) { return l.starts_with("back add split"); }),
              1);
}

TEST_F(OpenTest, SealedNameWithoutTheDotKeepsItsWholeName) {
    const std::string data = jobrun::randomBytes(MiB + 9, 4);
    scratch::writeFile(plain + "/notes", data);
    seal(jobrun::SPLIT_1G);
    // A set under another name than its record's is damage.
    scratch::asTreeWithoutRecords(sealed);
    // The new name still ends in the suffix but lacks the dot before it. The file is opened all
    // the same, and nothing is cut from its name, so the output is notesvorlantexium and not
    // notes.
    ASSERT_EQ(
        ::rename((sealed + "/notes.vorlantexium").c_str(), (sealed + "/notesvorlantexium").c_str()),
        0);

    const jobrun::Job job = jobrun::openTree(sealed, back);

    ASSERT_TRUE(job.ok()) << *job.abortText;
    EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(back + "/notesvorlantexium"), data));
}

TEST_F(OpenTest, FileCountersFollowEachPartInTurn) {
    // Members of 2 MiB, 3 MiB and 3 bytes: the counters end on the last part.
    scratch::writeFile(plain + "/a.bin", jobrun::randomBytes(5 * MiB + 3, 5));
    // The split of 2.5 MiB makes members of unequal size, so the expected 3 can only come from the
    // last one. Counters that added up the members would end on 5242883, and counters left at the
    // sealed file on 2097152.
    seal(5 * MiB / 2);

    const jobrun::Job job = jobrun::openTree(sealed, back);

    ASSERT_TRUE(job.ok()) << *job.abortText;
    EXPECT_EQ(job.progress.filetotal.load(), 3);
    EXPECT_EQ(job.progress.filedone.load(), 3);
}

TEST_F(OpenTest, SealedFileAloneSetsTheCountersToItsSize) {
    scratch::writeFile(plain + "/a.bin", jobrun::randomBytes(MiB + 1, 6));
    seal(jobrun::SPLIT_1G);

    const jobrun::Job job = jobrun::openTree(sealed, back);

    // The sealed file is exactly as long as the plain one, so both counters end on 1048577.
    EXPECT_EQ(job.progress.filetotal.load(), MiB + 1);
    EXPECT_EQ(job.progress.filedone.load(), MiB + 1);
}

TEST_F(OpenTest, WithoutACheckFileAWrongPasswordGivesOtherBytesOfTheSameLength) {
    const std::string data = jobrun::randomBytes(2 * MiB + 17, 7);
    scratch::writeFile(plain + "/a.bin", data);
    seal(jobrun::SPLIT_1G);
    // As a tree sealed by an earlier version, or by another writer of the format.
    scratch::asTreeWithoutRecords(sealed, false);

    // With nothing to check the password against, the run still succeeds; only the content tells
    // that the password was wrong.
    const jobrun::Job job = jobrun::openTree(sealed, back, "not the secret");

    ASSERT_TRUE(job.ok()) << *job.abortText;
    const std::string opened = scratch::readFile(back + "/a.bin");
    EXPECT_EQ(opened.size(), data.size());
    // Comparing inside EXPECT_FALSE keeps a failure from printing both 2 MiB strings, as EXPECT_NE
    // would.
    EXPECT_FALSE(opened == data);
}

TEST_F(OpenTest, DoneSetIsSkippedWithoutTouchingAnything) {
    scratch::makeDir(sealed);
    scratch::writeFile(sealed + "/a.txt.vorlantexium", "sealed");
    // Arbitrary unequal start values: a skipped set must leave both as they are, so a reset to 0
    // or a step to the file's size would show.
    std::atomic<std::int64_t> filetotal{12};
    std::atomic<std::int64_t> filedone{8};
    const std::string ss = sealed + "/a.txt.vorlantexium";
    // The done set holds the path with a single slash, while the call below passes it with two.
    // The skip thus depends on the path being brought to one form before the lookup, and the log
    // shows that form as well.
    alg::DoneSet done{ss};

    alg::RunShared shared(back);
    alg::WorkerState worker;
    // Has to exist before the call, since the messages are read from what the call writes to
    // standard output.
    scratch::Stdout capture;
    alg::devorl(alg::Keystream("secret"), jobrun::SPLIT_1G, sealed + "//a.txt.vorlantexium", {1, 3},
                done, sealed, back, filetotal, filedone, shared, worker);
    const auto info = scratch::messages(capture.text(), "INFO");

    EXPECT_EQ(info,
              (std::vector<std::string>{"start back : " + ss, "end back skip done : 1/3 " + ss}));
    EXPECT_EQ(filetotal.load(), 12);
    EXPECT_EQ(filedone.load(), 8);
    // Neither setting up the shared state for back nor skipping the set may create the output
    // directory.
    EXPECT_FALSE(scratch::exists(back));
}

// ---- failures ----

struct OpenFailure {
    // Names the row in the test name and in failure output, so it has to be unique and made of
    // characters gtest accepts there.
    const char* name;
    // Builds the fault; the set at fault is {in}/a.txt.vorlantexium, to be opened into {out}.
    std::function<void(const std::string& in, const std::string& out)> setUp;
    // {in} and {out} stand for their paths.
    const char* text;
    // The largest file the run may write, if a limit stands in for a full disk.
    std::optional<rlim_t> fileSizeLimit = std::nullopt;
};

// gtest finds this by argument-dependent lookup when it prints a parameter; without it, the row
// would be shown as raw bytes.
void PrintTo(const OpenFailure& row, std::ostream* os) {
    *os << row.name;
}

// Whether a temporary of the opener stands in dir.
bool holdsTemporary(const std::string& dir) {
    // Sees only temporaries that have a directory entry. The prefix is matched at the start, so
    // a.txt.vorlantexium would not count as one.
    for (const std::string& name : scratch::entriesOtherThanLogs(dir)) {
        if (name.starts_with("vorlantexium-")) return true;
    }
    return false;
}

class OpenFailureTest : public OpenTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailureTest, AbortsWithThePlatformTextAndNoPlainFile) {
    scratch::makeDir(sealed);
    // Both directories exist before setUp runs, so a row can place its fault in either.
    scratch::makeDir(back);
    GetParam().setUp(sealed, back);

    std::optional<scratch::FileSizeLimit> limit;
    // The limit starts after setUp, whose own 1 MiB file would already exceed the 65536 bytes, and
    // is lifted right after the run so that it does not reach later writes of this process.
    if (GetParam().fileSizeLimit) limit.emplace(*GetParam().fileSizeLimit);
    const jobrun::Job job = jobrun::openTree(sealed, back);
    limit.reset();

    ASSERT_FALSE(job.ok());
    const std::string text = jobrun::expand(GetParam().text, {{"{in}", sealed}, {"{out}", back}});
    EXPECT_EQ(*job.abortText, text);
    EXPECT_EQ(job.errors(), std::vector<std::string>{text});
    EXPECT_FALSE(scratch::exists(back + "/a.txt"));
    EXPECT_FALSE(holdsTemporary(back));
    // A failed set must not be listed as done, or the next run would skip it and its plain file
    // would stay absent.
    EXPECT_EQ(jobrun::doneList(back), "");
    EXPECT_EQ(job.progress.jobdone.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OpenFailureTest,
    ::testing::Values(OpenFailure{"WriteRefused",
                                  [](const std::string& in, const std::string&) {
                                      // Any bytes will do, as no records lie beside the file to
                                      // check it against. It only has to be larger than the limit:
                                      // 1048576 bytes against 65536, so the write fails partway.
                                      // The message names the final path, not a temporary.
                                      scratch::writeFile(in + "/a.txt.vorlantexium",
                                                         jobrun::randomBytes(MiB, 1));
                                  },
                                  "write {out}/a.txt: File too large", 65536},
                      OpenFailure{"ReadFails",
                                  [](const std::string& in, const std::string&) {
                                      // On Linux this link leads to what stat reports as a regular
                                      // file, so it passes the check for file kind. Reading it at
                                      // offset 0, where nothing is mapped, then fails with EIO.
                                      scratch::makeLink("/proc/self/mem",
                                                        in + "/a.txt.vorlantexium");
                                  },
                                  "read {in}/a.txt.vorlantexium: Input/output error"}),
    [](const auto& row) { return std::string(row.param.name); });

// A run killed after it moved a plain file to its final name, but before it
// listed it, leaves the complete file there: only that very file counts as done.
TEST_F(OpenTest, ExistingPlainFileCountsAsDoneOnlyWhenItHoldsTheOpenedBytes) {
    const std::string data = jobrun::randomBytes(2 * MiB + 3, 8);
    std::string lastByteOff = data;
    // Flipping one bit of the last byte keeps the length equal and puts the only difference in the
    // 3-byte part .1, so a comparison that stops before the last part would wrongly accept the
    // file.
    lastByteOff.back() = static_cast<char>(lastByteOff.back() ^ 1);
    const struct {
        const char* name;
        std::string existing;
        bool done;
    } cases[] = {
        {"another file", "keep me", false},
        {"last byte differs", lastByteOff, false},
        {"one byte short", data.substr(0, data.size() - 1), false},
        {"one byte more", data + "x", false},
        {"the opened bytes", data, true},
    };
    scratch::writeFile(plain + "/a.txt", data);
    seal(MiB);
    scratch::makeDir(back);
    // The cases share one output directory. That works because a refused case leaves the done list
    // empty, so the next run tries the set again instead of skipping it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch::writeFile(back + "/a.txt", c.existing);

        const jobrun::Job job = jobrun::openTree(sealed, back);

        // Whether accepted or refused, the existing file keeps its bytes; the opener does not
        // overwrite it.
        EXPECT_TRUE(scratch::readFile(back + "/a.txt") == c.existing);
        EXPECT_FALSE(holdsTemporary(back));
        if (c.done) {
            EXPECT_TRUE(job.ok()) << *job.abortText;
            // A run that completes removes its done list, whereas a refused one ends with no entry
            // in it.
            EXPECT_FALSE(scratch::exists(back + "/" + alg::DONE_NAME));
        } else {
            EXPECT_EQ(job.abortText, "open " + back + "/a.txt: File exists");
            EXPECT_EQ(job.errors(),
                      std::vector<std::string>{"open " + back + "/a.txt: File exists"});
            EXPECT_EQ(jobrun::doneList(back), "");
        }
    }
}

TEST_F(OpenTest, SubdirectoryOfTheOutputBlockedByFileFailsAtTheDirectory) {
    scratch::makeDir(plain + "/sub");
    scratch::writeFile(plain + "/sub/a.txt", "data");
    seal(jobrun::SPLIT_1G);
    scratch::makeDir(back);
    // Takes the name that the opener needs for the directory of sub/a.txt.
    scratch::writeFile(back + "/sub", "a file where a directory belongs");

    const jobrun::Job job = jobrun::openTree(sealed, back);

    // The mkdir call itself reports a name taken by a file as "File exists", so the text expected
    // here depends on the opener telling a file from a directory that is already there.
    EXPECT_EQ(job.abortText, "mkdir " + back + "/sub: Not a directory");
}

}  // namespace
