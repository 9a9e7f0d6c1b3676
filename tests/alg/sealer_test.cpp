// Sealing whole trees: the bytes and the layout of each set, what a seal run
// passes over, its log and counters, and the failures that end it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "alg/checkfile.h"
#include "alg/sealedset.h"
#include "alg/sealer.h"
#include "jobrun.h"

namespace {

using jobrun::MiB;

// Gives each test a scratch directory with an empty input tree. The output directory is named but
// not made, so tests that place something in it beforehand must create it themselves. dir stays
// declared first because in and out are built from it.
class SealTest : public ::testing::Test {
  protected:
    void SetUp() override { scratch::makeDir(in); }

    scratch::Dir dir;
    std::string in = dir.path("in");
    std::string out = dir.path("out");
};

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// ---- bytes of the sealed file ----

class SealSizeTest : public SealTest, public ::testing::WithParamInterface<std::int64_t> {};

// Seals one file with the default part size and checks the three places where a run leaves a
// trace: the output bytes, the counters and the log. A finished run leaves no done list behind, so
// its absence is checked too.
TEST_P(SealSizeTest, SealedFileIsEncryptOfEachBlock) {
    const auto size = static_cast<std::size_t>(GetParam());
    const std::string plain = jobrun::randomBytes(size, 7);
    scratch::writeFile(in + "/f.bin", plain);

    const jobrun::Job job = jobrun::sealTree(in, out);

    ASSERT_TRUE(job.ok()) << *job.abortText;
    EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(out + "/f.bin.vorlantexium"),
                                  jobrun::sealedStream(plain, "secret")));
    EXPECT_FALSE(scratch::exists(out + "/f.bin.vorlantexium.0"));
    EXPECT_EQ(job.progress.filetotal.load(), GetParam());
    EXPECT_EQ(job.progress.filedone.load(), GetParam());
    EXPECT_EQ(job.progress.jobdone.load(), 1);
    EXPECT_FALSE(scratch::exists(out + "/vorlantexiumDONE"));
    const auto info = job.info();
    EXPECT_TRUE(contains(info, "start vorl : " + in + "/f.bin"));
    EXPECT_TRUE(contains(info, "end vorl : 1/1 " + in + "/f.bin"));
}

INSTANTIATE_TEST_SUITE_P(BlockEdges, SealSizeTest,
                         ::testing::Values(0, 1, MiB - 1, MiB, MiB + 1, 5 * MiB + 3));

// Each block is sealed alike whatever its position or the file it lands in, so any dependence of
// the bytes on the block number or the member shows up here.
TEST_F(SealTest, EqualBlocksSealToEqualBytesInEveryMember) {
    // Three equal blocks, the last one cut into a part file of its own.
    const std::string block = jobrun::randomBytes(MiB, 3);
    scratch::writeFile(in + "/r.bin", block + block + block);

    ASSERT_TRUE(jobrun::sealTree(in, out, 2 * MiB).ok());

    const std::string sealed = scratch::readFile(out + "/r.bin.vorlantexium");
    const std::string part = scratch::readFile(out + "/r.bin.vorlantexium.0");
    ASSERT_EQ(sealed.size(), static_cast<std::size_t>(2 * MiB));
    EXPECT_TRUE(jobrun::sameBytes(sealed.substr(0, MiB), sealed.substr(MiB)));
    EXPECT_TRUE(jobrun::sameBytes(part, sealed.substr(0, MiB)));
}

// ---- distribution over part files ----

struct SplitCase {
    std::int64_t split;
    std::int64_t size;
};

// GoogleTest finds this by argument lookup and uses it to print the parameter; without it the case
// would show as raw bytes.
void PrintTo(const SplitCase& row, std::ostream* os) {
    *os << "split " << row.split << ", size " << row.size;
}

class SealSplitTest : public SealTest, public ::testing::WithParamInterface<SplitCase> {};

// Member lengths by the writing steps: a new member begins with the block that
// carries the running count past the part size.
std::vector<std::int64_t> lengthsByCursor(std::int64_t size, std::int64_t split) {
    // Starts with one empty member, since the sealed file exists even if no block goes into it, as
    // with an empty input or part size 0.
    std::vector<std::int64_t> lengths{0};
    alg::PartCursor cursor;
    for (std::int64_t at = 0; at < size; at += MiB) {
        const std::int64_t n = std::min(MiB, size - at);
        if (cursor.advance(n, split)) lengths.push_back(0);
        lengths.back() += n;
    }
    return lengths;
}

// Member lengths by the closed rule: block i goes to member ceil(E_i / split) - 1.
std::vector<std::int64_t> lengthsByClosedRule(std::int64_t size, std::int64_t split) {
    std::vector<std::int64_t> lengths{0};
    for (std::int64_t at = 0; at < size; at += MiB) {
        const std::int64_t end = std::min(at + MiB, size);
        const auto member = static_cast<std::size_t>((end + split - 1) / split - 1);
        if (lengths.size() <= member) lengths.resize(member + 1, 0);
        lengths[member] += end - at;
    }
    return lengths;
}

TEST_P(SealSplitTest, MembersFollowThePartRuleAndOpenBack) {
    const auto [split, size] = GetParam();
    const std::string plain = jobrun::randomBytes(static_cast<std::size_t>(size), 11);
    scratch::writeFile(in + "/p.bin", plain);

    const jobrun::Job job = jobrun::sealTree(in, out, split);
    ASSERT_TRUE(job.ok()) << *job.abortText;

    const std::string sealedPath = out + "/p.bin.vorlantexium";
    const std::vector<std::string> members = jobrun::setMembers(sealedPath);
    std::vector<std::int64_t> lengths;
    std::string stream;
    for (const std::string& member : members) {
        lengths.push_back(jobrun::fileSize(member));
        stream += scratch::readFile(member);
    }
    EXPECT_EQ(lengths, lengthsByCursor(size, split));
    // Below one block the closed rule no longer matches the writing steps: with part size 1 it
    // puts the first block in member 1048575, and with 0 it divides by zero.
    if (split >= MiB) {
        EXPECT_EQ(lengths, lengthsByClosedRule(size, split));
    }
    // Joined in order, the members must equal the sealed stream of the uncut file, so splitting
    // changes only where bytes are stored.
    EXPECT_TRUE(jobrun::sameBytes(stream, jobrun::sealedStream(plain, "secret")));

    // Each part file is announced when it is created, in index order.
    std::vector<std::string> announced;
    // The start line of the input file names its path under in and does not match. The prefix is
    // 13 characters long, so substr(13) keeps just the path.
    for (const std::string& line : job.info()) {
        if (line.starts_with("start vorl : " + sealedPath)) announced.push_back(line.substr(13));
    }
    EXPECT_EQ(announced, std::vector<std::string>(members.begin() + 1, members.end()));

    const std::string back = dir.path("back");
    ASSERT_TRUE(jobrun::openTree(out, back).ok());
    EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(back + "/p.bin"), plain));
}

// 5 MiB against 5 MiB + 3 at the same part size shows the boundary: the first ends on two part
// sizes and has two members, the second has a third of 3 bytes. At MiB + 1 the last 3 bytes fit
// without a new member, since the carried count is MiB - 4 and rises to MiB - 1.
INSTANTIATE_TEST_SUITE_P(
    SmallPartSizes, SealSplitTest,
    ::testing::Values(SplitCase{0, 5 * MiB + 3}, SplitCase{1, 5 * MiB + 3},
                      SplitCase{MiB, 5 * MiB + 3}, SplitCase{MiB + 1, 5 * MiB + 3},
                      SplitCase{5 * MiB / 2, 5 * MiB + 3}, SplitCase{5 * MiB / 2, 5 * MiB},
                      SplitCase{2 * MiB, 4 * MiB}, SplitCase{0, 0}, SplitCase{MiB, MiB + 1}));

TEST_F(SealTest, HandWorkedDistributionForTwoAndAHalfMiB) {
    // Block ends 1M..5M and 5M+3 against multiples of 2.5M: 2M, 3M and 3 bytes.
    scratch::writeFile(in + "/h.bin", jobrun::randomBytes(5 * MiB + 3, 5));
    ASSERT_TRUE(jobrun::sealTree(in, out, 5 * MiB / 2).ok());

    std::vector<std::int64_t> lengths;
    for (const auto& member : jobrun::setMembers(out + "/h.bin.vorlantexium")) {
        lengths.push_back(jobrun::fileSize(member));
    }
    // Block 3 lifts the count to 3 MiB, which opens a part and leaves 0.5 MiB. Blocks 4 and 5
    // bring it to exactly 2.5 MiB and stay; the last 3 bytes pass it and open the next part.
    EXPECT_EQ(lengths, (std::vector<std::int64_t>{2 * MiB, 3 * MiB, 3}));
}

// The first set has a 2 MiB sealed file, the second only 100 bytes. If the old file were written
// over without being cut, its tail would stay behind the new bytes and the comparison would fail.
TEST_F(SealTest, ResealTruncatesTheSetOfTheSameName) {
    scratch::writeFile(in + "/a.txt", jobrun::randomBytes(3 * MiB, 1));
    ASSERT_TRUE(jobrun::sealTree(in, out, 2 * MiB).ok());
    const std::string shorter = jobrun::randomBytes(100, 2);
    scratch::writeFile(in + "/a.txt", shorter);

    ASSERT_TRUE(jobrun::sealTree(in, out, 2 * MiB).ok());

    EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(out + "/a.txt.vorlantexium"),
                                  jobrun::sealedStream(shorter, "secret")));
}

// A member's name linked to a file elsewhere: the member becomes a file of its
// own, and the other file keeps its bytes and bits.
TEST_F(SealTest, MemberWithAnotherNameIsReplacedNotWrittenOver) {
    // At a part size of 1 MiB this gives three members, MiB, MiB and 1 byte: the first two names
    // are taken by links and the third is free.
    const std::string plain = jobrun::randomBytes(2 * MiB + 1, 3);
    scratch::writeFile(in + "/a.txt", plain);
    scratch::makeDir(out);
    const std::string other = dir.path("other");
    scratch::writeFile(other, "precious");
    ASSERT_EQ(::chmod(other.c_str(), 0640), 0);
    for (const std::string member : {"a.txt.vorlantexium", "a.txt.vorlantexium.0"}) {
        // Hard links, so each member name and other are one and the same file. Writing through
        // either name would change the bytes of other.
        ASSERT_EQ(::link(other.c_str(), (out + "/" + member).c_str()), 0);
    }

    ASSERT_TRUE(jobrun::sealTree(in, out, MiB).ok());

    EXPECT_EQ(scratch::readFile(other), "precious");
    struct stat st {};
    ASSERT_EQ(::stat(other.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // One link left means both member names were detached from the old file, not emptied in place.
    EXPECT_EQ(st.st_nlink, 1u);
    std::string members;
    for (const std::string& member : jobrun::setMembers(out + "/a.txt.vorlantexium")) {
        members += scratch::readFile(member);
    }
    EXPECT_TRUE(jobrun::sameBytes(members, jobrun::sealedStream(plain, "secret")));
}

// ---- what a seal run passes over ----

TEST_F(SealTest, PartLikeStateAndSealedNamesAreNotSealed) {
    for (const char* name :
         {"x.vorlantexium.3", "notes.vorlantexium.txt", "vorlantexiumDONE", "vorlantexium-4f.tmp",
          "vorlantexium", "a.txt.vorlantexium", "notesvorlantexium"}) {
        scratch::writeFile(in + "/" + name, "data");
    }

    const jobrun::Job job = jobrun::sealTree(in, out);

    ASSERT_TRUE(job.ok()) << *job.abortText;
    // Only the two part-like names reach the sealer, which skips them.
    EXPECT_EQ(job.progress.jobtotal.load(), 2);
    // A skipped file still counts as done, so jobdone reaches jobtotal.
    EXPECT_EQ(job.progress.jobdone.load(), 2);
    const auto info = job.info();
    EXPECT_TRUE(contains(info, "end vorl skip split: 1/2 " + in + "/notes.vorlantexium.txt"));
    EXPECT_TRUE(contains(info, "end vorl skip split: 2/2 " + in + "/x.vorlantexium.3"));
    std::vector<alg::DirEntry> entries;
    ASSERT_FALSE(alg::listDir(out, entries));
    // The check file is the one entry the run leaves; a stray output of a skipped file would add a
    // second.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, alg::CHECK_NAME);
}

TEST_F(SealTest, DoneFileIsSkippedWithoutTouchingAnything) {
    scratch::writeFile(in + "/a.txt", "plain");
    // Odd starting values make any write to the counters visible; zeros would hide a reset.
    std::atomic<std::int64_t> filetotal{77};
    std::atomic<std::int64_t> filedone{55};
    // The done set holds the path with one slash while the call passes two, so the lookup must
    // work on the cleaned path, as the log lines also show.
    alg::DoneSet done{in + "/a.txt"};

    alg::RunShared shared(out);
    alg::WorkerState worker;
    scratch::Stdout capture;
    alg::vorl(alg::Keystream("secret"), jobrun::SPLIT_1G, in + "//a.txt", {5, 9}, done, in, out,
              filetotal, filedone, shared, worker);
    // text() ends the capture, so standard output is back before the checks below report anything.
    const auto info = scratch::messages(capture.text(), "INFO");

    EXPECT_EQ(info, (std::vector<std::string>{"start vorl : " + in + "/a.txt",
                                              "end vorl skip done : 5/9 " + in + "/a.txt"}));
    EXPECT_EQ(filetotal.load(), 77);
    EXPECT_EQ(filedone.load(), 55);
    EXPECT_FALSE(scratch::exists(out));
}

TEST_F(SealTest, DoneListHoldsEachFinishedFileInOrder) {
    scratch::makeDir(in + "/sub");
    scratch::writeFile(in + "/b.txt", "b");
    scratch::writeFile(in + "/sub/a.txt", "a");
    scratch::writeFile(in + "/x.vorlantexium.0", "skipped");
    // A directory at the third file's output stops the run after the first two.
    scratch::writeFile(in + "/z.txt", "z");
    scratch::makeDir(out);
    scratch::makeDir(out + "/z.txt.vorlantexium");

    const jobrun::Job job = jobrun::sealTree(in, out);

    ASSERT_FALSE(job.ok());
    EXPECT_EQ(jobrun::doneList(out), in + "/b.txt\n" + in + "/sub/a.txt\n");
}

// ---- failures ----

struct SealFailure {
    // Also becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    // Builds the fault into the tree; the file at fault is in/a.txt.
    std::function<void(const std::string& in, const std::string& out)> setUp;
    // The abort text with {in} and {out} standing for the two directories.
    const char* text;
    // The largest file the run may write, if a limit stands in for a full disk.
    std::optional<rlim_t> fileSizeLimit = std::nullopt;
};

void PrintTo(const SealFailure& row, std::ostream* os) {
    *os << row.name;
}

class SealFailureTest : public SealTest, public ::testing::WithParamInterface<SealFailure> {};

TEST_P(SealFailureTest, AbortsWithThePlatformTextAndNoDoneLine) {
    scratch::makeDir(out);
    GetParam().setUp(in, out);

    // The limit applies to the whole process. It is set after setUp, whose 1 MiB input would
    // itself be refused at 65536 bytes, and lifted right after the run so the checks are not bound
    // by it.
    std::optional<scratch::FileSizeLimit> limit;
    if (GetParam().fileSizeLimit) limit.emplace(*GetParam().fileSizeLimit);
    const jobrun::Job job = jobrun::sealTree(in, out);
    limit.reset();

    ASSERT_FALSE(job.ok());
    const std::string text = jobrun::expand(GetParam().text, {{"{in}", in}, {"{out}", out}});
    EXPECT_EQ(*job.abortText, text);
    EXPECT_EQ(job.errors(), std::vector<std::string>{text});
    EXPECT_EQ(jobrun::doneList(out), "");
    EXPECT_EQ(job.progress.jobdone.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SealFailureTest,
    ::testing::Values(SealFailure{"OutputIsDirectory",
                                  [](const std::string& in, const std::string& out) {
                                      scratch::writeFile(in + "/a.txt", "data");
                                      scratch::makeDir(out + "/a.txt.vorlantexium");
                                  },
                                  "open {out}/a.txt.vorlantexium: Is a directory"},
                      SealFailure{"OutputIsFifo",
                                  [](const std::string& in, const std::string& out) {
                                      scratch::writeFile(in + "/a.txt", "data");
                                      // An ordinary file in the way is replaced, as the hard link
                                      // test shows, but a FIFO is refused.
                                      ASSERT_EQ(
                                          ::mkfifo((out + "/a.txt.vorlantexium").c_str(), 0666), 0);
                                  },
                                  "open {out}/a.txt.vorlantexium: File exists"},
                      SealFailure{"OutputDirectoryBlockedByFile",
                                  [](const std::string& in, const std::string& out) {
                                      scratch::makeDir(in + "/sub");
                                      scratch::writeFile(in + "/sub/a.txt", "data");
                                      // sub is needed as a directory for sub/a.txt, but a file has
                                      // the name. The expected text is that of ENOTDIR, not the
                                      // EEXIST a plain mkdir call would give.
                                      scratch::writeFile(out + "/sub",
                                                         "a file where a directory belongs");
                                  },
                                  "mkdir {out}/sub: Not a directory"},
                      SealFailure{"WriteRefused",
                                  [](const std::string& in, const std::string&) {
                                      scratch::writeFile(in + "/a.txt",
                                                         jobrun::randomBytes(jobrun::MiB, 1));
                                  },
                                  "write {out}/a.txt.vorlantexium: File too large", 65536},
                      SealFailure{"ReadFails",
                                  [](const std::string& in, const std::string&) {
                                      // A regular file as far as fstat tells, whose first read
                                      // fails.
                                      scratch::makeLink("/proc/self/mem", in + "/a.txt");
                                  },
                                  "read {in}/a.txt: Input/output error"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(SealTest, PartThatCannotBeCreatedAbortsAfterTheSealedFile) {
    scratch::makeDir(out);
    // The first block fills the sealed file to exactly 1 MiB, and the second needs part 0, where a
    // directory stands. What was written before the failure stays on disk.
    const std::string plain = jobrun::randomBytes(2 * MiB, 4);
    scratch::writeFile(in + "/a.txt", plain);
    scratch::makeDir(out + "/a.txt.vorlantexium.0");

    const jobrun::Job job = jobrun::sealTree(in, out, MiB);

    // Comparing the optional itself means a run that did not abort fails the check without a
    // dereference.
    EXPECT_EQ(job.abortText, "open " + out + "/a.txt.vorlantexium.0: Is a directory");
    EXPECT_EQ(jobrun::doneList(out), "");
    EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(out + "/a.txt.vorlantexium"),
                                  jobrun::sealedStream(plain.substr(0, MiB), "secret")));
}

TEST_F(SealTest, InputDirectoryDotSealsTheWorkingDirectory) {
    scratch::writeFile(dir.path("a.txt"), "data");
    // A second scratch directory keeps the output out of the tree that is being sealed.
    const scratch::Dir outside;
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);  // the scratch directory entered it
    const std::string output = outside.path("out");

    const jobrun::Job job = jobrun::sealTree(".", output);

    EXPECT_EQ(job.abortText, std::nullopt);
    EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(output + "/a.txt.vorlantexium"),
                                  jobrun::sealedStream("data", "secret")));
    EXPECT_FALSE(scratch::exists(dir.path("a.txt.vorlantexium")));
}

}  // namespace
