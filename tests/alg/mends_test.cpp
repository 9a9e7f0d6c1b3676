// Sets stay whole: no parts of an earlier set linger, a gap is refused, a
// plain file appears only complete, and inputs that are not regular files are
// passed over.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "alg/checkfile.h"
#include "alg/integrity.h"
#include "alg/sealedset.h"
#include "jobrun.h"
#include "support/damage.h"

namespace {

using jobrun::MiB;

class MendTest : public ::testing::Test {
  protected:
    void SetUp() override { scratch::makeDir(plain); }

    void seal(std::int64_t split) {
        const jobrun::Job job = jobrun::sealTree(plain, sealed, split);
        ASSERT_TRUE(job.ok()) << *job.abortText;
    }

    std::vector<std::string> entries(const std::string& path) {
        std::vector<alg::DirEntry> found;
        EXPECT_FALSE(alg::listDir(path, found));
        std::vector<std::string> names;
        for (const auto& entry : found) names.push_back(entry.name);
        return names;
    }

    scratch::Dir dir;
    std::string plain = dir.path("plain");
    std::string sealed = dir.path("sealed");
    std::string back = dir.path("back");
};

// ---- parts of an earlier, longer set ----

struct StaleCase {
    const char* name;
    std::int64_t firstSize;
    std::int64_t secondSize;
    std::int64_t split;
    int directoryAt;  // index of a directory named like a stale part, or -1
    int partsAfter;   // part files of the second set
};

void PrintTo(const StaleCase& row, std::ostream* os) {
    *os << row.name;
}

class StalePartsTest : public MendTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StalePartsTest, ResealRemovesThePartsBeyondTheNewSet) {
    const StaleCase c = GetParam();
    scratch::writeFile(plain + "/a.bin",
                       jobrun::randomBytes(static_cast<std::size_t>(c.firstSize), 1));
    seal(c.split);
    const std::string sealedPath = sealed + "/a.bin.vorlantexium";
    if (c.directoryAt >= 0) {
        const std::string part = alg::partName(sealedPath, c.directoryAt);
        ASSERT_EQ(::unlink(part.c_str()), 0);
        scratch::makeDir(part);
    }
    const std::string data = jobrun::randomBytes(static_cast<std::size_t>(c.secondSize), 2);
    scratch::writeFile(plain + "/a.bin", data);

    seal(c.split);

    std::vector<std::string> expected{"a.bin.vorlantexium", alg::CHECK_NAME, alg::RECORDS_NAME};
    for (int k = 0; k < c.partsAfter; ++k)
        expected.push_back("a.bin.vorlantexium." + std::to_string(k));
    if (c.directoryAt >= 0)
        expected.push_back("a.bin.vorlantexium." + std::to_string(c.directoryAt));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(sealed), expected);
    ASSERT_TRUE(jobrun::openTree(sealed, back).ok());
    EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(back + "/a.bin"), data));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StalePartsTest,
    ::testing::Values(StaleCase{"ShorterSet", 5 * MiB + 3, 3 * MiB / 2, MiB, -1, 1},
                      StaleCase{"EmptyFile", 3 * MiB, 0, MiB, -1, 0},
                      StaleCase{"DirectoryAmongStaleParts", 5 * MiB + 3, MiB / 2, MiB, 2, 0},
                      StaleCase{"SameLength", 2 * MiB + 1, 2 * MiB + 1, MiB, -1, 2}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- gaps in a set ----

struct GapCase {
    const char* name;
    // Changes the set of {sealed}/a.txt.vorlantexium with parts 0, 1 and 2.
    std::function<void(const std::string& sealedPath)> change;
    const char* missing;  // suffix of the part reported missing, or nullptr
    std::int64_t opened;  // bytes of the plain file opened when nothing is missing
};

void PrintTo(const GapCase& row, std::ostream* os) {
    *os << row.name;
}

class GapTest : public MendTest, public ::testing::WithParamInterface<GapCase> {};

void removeFile(const std::string& path) {
    ASSERT_EQ(::unlink(path.c_str()), 0);
}

TEST_P(GapTest, MissingPartIsRefusedBeforeAnyOutput) {
    const GapCase& c = GetParam();
    const std::string data = jobrun::randomBytes(4 * MiB, 3);
    scratch::writeFile(plain + "/a.txt", data);
    scratch::writeFile(plain + "/b.txt", "other set");
    seal(MiB);
    const std::string sealedPath = sealed + "/a.txt.vorlantexium";
    // The reading rule alone: a record would find the set short.
    scratch::asTreeWithoutRecords(sealed);
    c.change(sealedPath);

    const jobrun::Job job = jobrun::openTree(sealed, back);

    if (c.missing != nullptr) {
        const std::string text = "missing part " + sealedPath + c.missing;
        EXPECT_EQ(job.abortText, text);
        EXPECT_EQ(job.errors(), std::vector<std::string>{text});
        EXPECT_FALSE(scratch::exists(back));
        EXPECT_EQ(job.progress.jobdone.load(), 0);
    } else {
        ASSERT_TRUE(job.ok()) << *job.abortText;
        EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(back + "/a.txt"),
                                      data.substr(0, static_cast<std::size_t>(c.opened))));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GapTest,
    ::testing::Values(
        GapCase{"MiddlePartMissing", [](const std::string& s) { removeFile(s + ".1"); }, ".1", 0},
        GapCase{"FirstPartMissing", [](const std::string& s) { removeFile(s + ".0"); }, ".0", 0},
        GapCase{"DirectoryInTheGap",
                [](const std::string& s) {
                    removeFile(s + ".1");
                    scratch::makeDir(s + ".1");
                },
                ".1", 0},
        GapCase{"FarPartBeyondTheSet",
                [](const std::string& s) { scratch::writeFile(s + ".7", "stray"); }, ".3", 0},
        GapCase{"LastPartMissingEndsTheSet", [](const std::string& s) { removeFile(s + ".2"); },
                nullptr, 3 * MiB},
        GapCase{"OnlyCanonicalIndexesCount",
                [](const std::string& s) {
                    removeFile(s + ".2");
                    for (const char* k : {".02", ".2x", ".+2", ". 2", ".-1", ".00"}) {
                        scratch::writeFile(s + k, "not a part index");
                    }
                },
                nullptr, 3 * MiB},
        GapCase{"OtherSetsPartsDoNotCount",
                [](const std::string& s) {
                    removeFile(s + ".2");
                    // No sealed file of its own, so only a candidate for the others.
                    scratch::writeFile(s.substr(0, s.size() - 18) + "c.txt.vorlantexium.4", "c");
                },
                nullptr, 3 * MiB}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- plain files appear only complete ----

TEST_F(MendTest, InterruptedOpenLeavesNoFileUnderTheFinalName) {
    // A sealed file of 13 MiB and part 0 behind it: each whole block is passed
    // on as soon as it is read, so all 13 MiB are before the part is looked for.
    const std::string data = jobrun::randomBytes(14 * MiB + 7, 4);
    scratch::writeFile(plain + "/a.txt", data);
    seal(13 * MiB);
    const std::string part = sealed + "/a.txt.vorlantexium.0";
    const std::string aside = dir.path("part0");
    ASSERT_EQ(::rename(part.c_str(), aside.c_str()), 0);
    scratch::makeLink(aside + ".gone", part);

    const jobrun::Job first = jobrun::openTree(sealed, back);

    EXPECT_EQ(first.abortText, "part is not a regular file " + part);
    // What was opened before the failing part had no name: nothing of it stays.
    EXPECT_EQ(entries(back), std::vector<std::string>{alg::DONE_NAME});

    // Where temporaries must have names, a killed run leaves them behind, of
    // either form the tool has used: the next run clears them away.
    const std::vector<std::string> leftovers = {
        back + "/vorlantexium-0123456789abcdef.tmp",
        back + "/vorlantexium-" + alg::createHash("a.txt") + ".tmp"};
    for (const std::string& leftover : leftovers) {
        scratch::writeFile(leftover, jobrun::randomBytes(20 * MiB, 5));
    }
    ASSERT_EQ(::unlink(part.c_str()), 0);
    ASSERT_EQ(::rename(aside.c_str(), part.c_str()), 0);
    const jobrun::Job second = jobrun::openTree(sealed, back);

    ASSERT_TRUE(second.ok()) << *second.abortText;
    EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(back + "/a.txt"), data));
    EXPECT_EQ(entries(back), std::vector<std::string>{"a.txt"});
}

TEST_F(MendTest, TemporaryNameStaysShortForLongNames) {
    // The longest name whose sealed file still fits in a directory entry.
    const std::string name(242, 'n');
    scratch::writeFile(plain + "/" + name, "long");
    seal(jobrun::SPLIT_1G);

    ASSERT_TRUE(jobrun::openTree(sealed, back).ok());
    EXPECT_EQ(scratch::readFile(back + "/" + name), "long");
}

// ---- inputs that are not regular files ----

void makeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

class NotRegularTest : public MendTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NotRegularTest, IsCountedAsDoneWithoutOutput) {
    const bool doen = GetParam();
    const std::string in = doen ? plain : sealed;
    const std::string suffix = doen ? "" : ".vorlantexium";
    scratch::makeDir(sealed);
    scratch::makeDir(dir.path("adir"));
    ASSERT_EQ(::mkfifo((in + "/fifo" + suffix).c_str(), 0666), 0);
    scratch::makeLink("/dev/null", in + "/null" + suffix);
    scratch::makeLink("/dev/zero", in + "/zero" + suffix);
    scratch::makeLink(dir.path("adir"), in + "/dirlink" + suffix);
    scratch::makeLink(dir.path("nothing"), in + "/gone" + suffix);
    scratch::makeLink(in + "/loop" + suffix, in + "/loop" + suffix);
    makeSocket(in + "/sock" + suffix);
    scratch::writeFile(in + "/y.txt" + suffix, "regular");

    const jobrun::Job job = doen ? jobrun::sealTree(in, back) : jobrun::openTree(in, back);

    ASSERT_TRUE(job.ok()) << *job.abortText;
    EXPECT_EQ(job.progress.jobtotal.load(), 8);
    EXPECT_EQ(job.progress.jobdone.load(), 8);
    // A seal tells a link to a directory and one that leads nowhere by their kind.
    const std::string notRegular = "skip not regular: ";
    const auto linkKind = [&](std::string_view name) {
        if (!doen) return notRegular;
        if (name == "dirlink") return std::string("skip link to directory: ");
        if (name == "gone" || name == "loop") return std::string("skip dangling link: ");
        return notRegular;
    };
    const auto info = job.info();
    int k = 0;
    for (const char* name : {"dirlink", "fifo", "gone", "loop", "null", "sock", "y.txt", "zero"}) {
        ++k;
        if (std::string(name) == "y.txt") continue;
        const std::string line = std::string(doen ? "end vorl " : "end back ") + linkKind(name) +
                                 std::to_string(k) + "/8 " + in + "/" + name + suffix;
        EXPECT_NE(std::find(info.begin(), info.end(), line), info.end()) << line;
    }
    const std::vector<std::string> outputs =
        doen ? std::vector<std::string>{alg::CHECK_NAME, alg::RECORDS_NAME, "y.txt.vorlantexium"}
             : std::vector<std::string>{"y.txt"};
    EXPECT_EQ(entries(back), outputs);
}

TEST_P(NotRegularTest, TerminalDoesNotBecomeTheControllingTerminal) {
    const bool doen = GetParam();
    const std::string in = doen ? plain : sealed;
    scratch::makeDir(sealed);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    scratch::makeLink(::ptsname(master), in + "/tty" + (doen ? "" : ".vorlantexium"));

    // A session leader without a terminal takes the first one it opens
    // without O_NOCTTY, and would then be hung up with it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setsid();
        const jobrun::Job job = doen ? jobrun::sealTree(in, back) : jobrun::openTree(in, back);
        const bool taken = ::open("/dev/tty", O_RDONLY | O_NOCTTY) >= 0;
        ::_exit(!job.ok() ? 2 : taken ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the run took the terminal; 2: the run failed";
}

INSTANTIATE_TEST_SUITE_P(Modes, NotRegularTest, ::testing::Bool(),
                         [](const auto& row) { return row.param ? "Seal" : "Open"; });

// Its set is not read: the link is passed over, not taken for a damaged first member.
TEST_F(MendTest, SealedLinkWithoutTargetIsPassedOverEvenWithPartsBesideIt) {
    scratch::makeDir(sealed);
    scratch::makeLink(dir.path("nothing"), sealed + "/gone.vorlantexium");
    scratch::writeFile(sealed + "/gone.vorlantexium.0", "part");

    const jobrun::Job job = jobrun::openTree(sealed, back);

    ASSERT_TRUE(job.ok()) << *job.abortText;
    const auto info = job.info();
    const std::string line = "end back skip not regular: 1/1 " + sealed + "/gone.vorlantexium";
    EXPECT_NE(std::find(info.begin(), info.end(), line), info.end()) << line;
}

TEST_F(MendTest, PartThatIsNotRegularAbortsTheOpen) {
    scratch::writeFile(plain + "/a.txt", jobrun::randomBytes(2 * MiB, 6));
    seal(MiB);
    const std::string part = sealed + "/a.txt.vorlantexium.0";
    ASSERT_EQ(::unlink(part.c_str()), 0);
    ASSERT_EQ(::mkfifo(part.c_str(), 0666), 0);

    const jobrun::Job job = jobrun::openTree(sealed, back);

    EXPECT_EQ(job.abortText, "part is not a regular file " + part);
    EXPECT_FALSE(scratch::exists(back + "/a.txt"));
}

// ---- done-list lines stand for one file each ----

TEST_F(MendTest, NameWithLineFeedCannotMarkAnotherFileDone) {
    // The path plain/a\n<plain>/c would be written as the two lines plain/a and
    // plain/c, and plain/c, handled after it, would then pass for done.
    const std::string odd = plain + "/a\n" + plain;
    std::filesystem::create_directories(odd);
    scratch::writeFile(odd + "/c", "odd");
    scratch::writeFile(plain + "/c", "real");
    const std::string blocked = sealed + "/c.vorlantexium";
    std::filesystem::create_directories(blocked);

    const jobrun::Job first = jobrun::sealTree(plain, sealed);
    ASSERT_FALSE(first.ok());
    ASSERT_EQ(::rmdir(blocked.c_str()), 0);
    const jobrun::Job second = jobrun::sealTree(plain, sealed);

    ASSERT_TRUE(second.ok()) << *second.abortText;
    EXPECT_EQ(scratch::readFile(blocked), jobrun::sealedStream("real", "secret"));
    EXPECT_EQ(scratch::readFile(sealed + "/a\n" + plain + "/c.vorlantexium"),
              jobrun::sealedStream("odd", "secret"));
}

}  // namespace
