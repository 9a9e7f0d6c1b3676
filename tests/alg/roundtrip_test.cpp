// Sealing a tree and opening it back gives the input again, byte for byte;
// an aborted run resumes from its done list.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "alg/descriptors.h"
#include "alg/done.h"
#include "alg/durable.h"
#include "jobrun.h"
#include "support/snapshot.h"

namespace {

using jobrun::MiB;
namespace fs = std::filesystem;

// Runs seal and open jobs over small trees in a scratch directory and compares the results with
// the bytes that went in. The fixture makes only the plain directory; the sealed and opened ones
// come from the runs, or from a test that needs something standing there first. The resume tests
// block one target name, check the abort and its done list, clear the name and run the same job
// again. The last test instead copies the output tree at chosen moments of one run and resumes
// from the copies. Sizes sit around block and part boundaries, where splitting can go wrong.
class RoundTripTest : public ::testing::Test {
  protected:
    void SetUp() override { scratch::makeDir(plain); }

    scratch::Dir dir;
    std::string plain = dir.path("plain");
    std::string sealed = dir.path("sealed");
    std::string back = dir.path("back");
};

TEST_F(RoundTripTest, MixedTreeOpensBackByteForByte) {
    // Sizes lie one byte below, at and above a block, and one file spans several parts. One name
    // is not valid UTF-8, so names have to pass through as raw bytes.
    const std::map<std::string, std::string> wanted{
        {"a.txt", "hello"},
        {"empty", ""},
        {"my file with spaces.txt", "spaced"},
        {".hidden", jobrun::randomBytes(4096, 1)},
        {"\xff\xfe.bin", jobrun::randomBytes(MiB + 1, 2)},
        {"d1/edge-1.bin", jobrun::randomBytes(MiB - 1, 3)},
        {"d1/edge.bin", jobrun::randomBytes(MiB, 4)},
        {"d1/d2/d3/deep.bin", jobrun::randomBytes(5 * MiB + 3, 5)},
    };
    scratch::makeDir(plain + "/d1");
    scratch::makeDir(plain + "/d1/d2");
    scratch::makeDir(plain + "/d1/d2/d3");
    scratch::makeDir(plain + "/emptydir");
    for (const auto& [name, content] : wanted) scratch::writeFile(plain + "/" + name, content);
    // Names that a seal run passes over: part-like, state and sealed ones.
    for (const char* name : {"x.vorlantexium.3", "notes.vorlantexium.txt", "vorlantexiumDONE",
                             "vorlantexium.cfg", "old.vorlantexium", "d1/oldvorlantexium"}) {
        // Were one of these sealed, it would come back as an extra file and fail the comparison
        // with wanted at the end.
        scratch::writeFile(plain + "/" + name, "passed over");
    }

    const jobrun::Job sealing = jobrun::sealTree(plain, sealed, 2 * MiB);
    ASSERT_TRUE(sealing.ok()) << *sealing.abortText;
    EXPECT_EQ(sealing.progress.jobtotal.load(), 10);
    EXPECT_EQ(sealing.progress.jobdone.load(), 10);
    // At parts of 2 MiB, the 5 MiB + 3 bytes of deep.bin split into 2 MiB in the sealed file, 2
    // MiB in part 0 and 1 MiB + 3 bytes in part 1.
    EXPECT_TRUE(scratch::exists(sealed + "/d1/d2/d3/deep.bin.vorlantexium.1"));

    const jobrun::Job opening = jobrun::openTree(sealed, back);
    ASSERT_TRUE(opening.ok()) << *opening.abortText;
    EXPECT_EQ(opening.progress.jobtotal.load(), 8);
    EXPECT_EQ(opening.progress.jobdone.load(), 8);
    EXPECT_TRUE(jobrun::sameFiles(scratch::treeFiles(back), wanted));
}

class PasswordTest : public RoundTripTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PasswordTest, SealsWithThePasswordAndOpensBack) {
    const std::string key = GetParam();
    // Two full blocks and a last block of a single byte.
    const std::string data = jobrun::randomBytes(2 * MiB + 1, 9);
    scratch::writeFile(plain + "/a.bin", data);

    // The large part size keeps the set in one member, so the whole stream can be compared with a
    // single file.
    ASSERT_TRUE(jobrun::sealTree(plain, sealed, jobrun::SPLIT_1G, key).ok());
    EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(sealed + "/a.bin.vorlantexium"),
                                  jobrun::sealedStream(data, key)));
    ASSERT_TRUE(jobrun::openTree(sealed, back, key).ok());
    EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(back + "/a.bin"), data));
}

// The keys arrive as C strings, so none can hold a zero byte. The last one has bytes outside
// ASCII.
INSTANTIATE_TEST_SUITE_P(Keys, PasswordTest,
                         ::testing::Values("", "secret",
                                           "p\xC3\xA4sswort \xE5\xAF\x86\xE7\xA0\x81"));

// The first block of zeros as the set holds it.
std::string sealedZeros(std::int64_t n) {
    // The password has to be the one sealTree uses when it is given none, as the boundary test
    // below calls it that way.
    return jobrun::sealedStream(std::string(static_cast<std::size_t>(n), '\0'), "secret");
}

std::string readAt(const std::string& path, std::int64_t offset, std::int64_t n) {
    std::string out(static_cast<std::size_t>(n), '\0');
    const int fd = ::open(path.c_str(), O_RDONLY);
    const ssize_t got = ::pread(fd, out.data(), out.size(), offset);
    ::close(fd);
    // Cut to what was read. A failed open or read gives an empty string and a short read a shorter
    // one, so the zero filling never passes for file content.
    out.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return out;
}

TEST_F(RoundTripTest, OneGigabytePartSizeBoundaries) {
    struct Case {
        std::int64_t size;
        std::int64_t sealedSize;
        std::int64_t partSize;  // -1: no part file
    };
    // A file of exactly 1000000000 bytes stays whole. One byte more splits it, and the sealed file
    // then keeps only whole blocks: 953 * 1048576 = 999292928, which leaves 707073 bytes for part
    // 0.
    for (const Case c : {Case{1000000000, 1000000000, -1}, Case{1000000001, 999292928, 707073}}) {
        SCOPED_TRACE(c.size);
        const std::string input = plain + "/big.bin";
        const int fd = ::open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ASSERT_GE(fd, 0);
        // Growing an empty file gives zeros without writing them, so the content is known and the
        // test need not hold a gigabyte in memory.
        ASSERT_EQ(::ftruncate(fd, c.size), 0);
        ::close(fd);

        const jobrun::Job job = jobrun::sealTree(plain, sealed, jobrun::SPLIT_1G);

        ASSERT_TRUE(job.ok()) << *job.abortText;
        const std::string sealedPath = sealed + "/big.bin.vorlantexium";
        EXPECT_EQ(jobrun::fileSize(sealedPath), c.sealedSize);
        EXPECT_TRUE(jobrun::sameBytes(readAt(sealedPath, 0, MiB), sealedZeros(MiB)));
        EXPECT_EQ(jobrun::fileSize(sealedPath + ".0"), c.partSize);
        EXPECT_FALSE(scratch::exists(sealedPath + ".1"));
        // The short last block ends the last member.
        const std::int64_t tail = c.size % MiB;
        const std::string last = c.partSize < 0 ? sealedPath : sealedPath + ".0";
        const std::int64_t lastSize = jobrun::fileSize(last);
        // With one member the tail is 707072 bytes and starts at 999292928; with a part file it is
        // 707073 bytes and starts at 0. It is compared with a stream of that many zeros sealed on
        // its own, so a block's bytes must not depend on its place in the file.
        EXPECT_TRUE(jobrun::sameBytes(readAt(last, lastSize - tail, tail), sealedZeros(tail)));
        EXPECT_EQ(job.progress.filetotal.load(), c.size);
        EXPECT_EQ(job.progress.filedone.load(), c.size);
        fs::remove(input);
        // The second size has to start without the members of the first.
        fs::remove_all(sealed);
    }
}

TEST_F(RoundTripTest, SealRunResumesAfterAnAbortInTheMiddle) {
    const std::map<std::string, std::string> files{{"a.txt", jobrun::randomBytes(1000, 1)},
                                                   {"b.txt", jobrun::randomBytes(2000, 2)},
                                                   {"c.txt", jobrun::randomBytes(3000, 3)}};
    for (const auto& [name, content] : files) scratch::writeFile(plain + "/" + name, content);
    scratch::makeDir(sealed);
    const std::string blocker = sealed + "/b.txt.vorlantexium";
    // A directory under the name of b's sealed file makes opening that name for writing fail,
    // whatever rights the test runs with.
    scratch::makeDir(blocker);

    const jobrun::Job first = jobrun::sealTree(plain, sealed);

    EXPECT_EQ(first.abortText, "open " + blocker + ": Is a directory");
    EXPECT_EQ(jobrun::doneList(sealed), plain + "/a.txt\n");
    // A worker beside b's may have written c's set: unlisted, it is done again.
    EXPECT_EQ(first.progress.jobdone.load(), 1);
    // Backdated, so that a rewrite would show.
    const std::string sealedA = sealed + "/a.txt.vorlantexium";
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, sealedA.c_str(), past, 0), 0);

    // rmdir removes only an empty directory, so this also shows that the aborted run put nothing
    // inside it.
    ASSERT_EQ(::rmdir(blocker.c_str()), 0);
    const jobrun::Job second = jobrun::sealTree(plain, sealed);

    ASSERT_TRUE(second.ok()) << *second.abortText;
    EXPECT_EQ(second.progress.jobtotal.load(), 3);
    // A skipped file counts as done too, so a resumed run still ends at 3 of 3.
    EXPECT_EQ(second.progress.jobdone.load(), 3);
    const auto info = second.info();
    EXPECT_NE(std::find(info.begin(), info.end(), "end vorl skip done : 1/3 " + plain + "/a.txt"),
              info.end());
    struct stat st {};
    ASSERT_EQ(::stat(sealedA.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    // The finished run removes its list; while one is there, the open below would be refused.
    EXPECT_FALSE(scratch::exists(sealed + "/vorlantexiumDONE"));

    ASSERT_TRUE(jobrun::openTree(sealed, back).ok());
    EXPECT_TRUE(jobrun::sameFiles(scratch::treeFiles(back), files));
}

TEST_F(RoundTripTest, OpenRunResumesWithoutOpeningFinishedSetsAgain) {
    const std::map<std::string, std::string> files{{"a.txt", "first"}, {"b.txt", "second"}};
    for (const auto& [name, content] : files) scratch::writeFile(plain + "/" + name, content);
    ASSERT_TRUE(jobrun::sealTree(plain, sealed).ok());
    scratch::makeDir(back);
    // An open does not write over a file it did not make, so this stops the run at b.txt.
    scratch::writeFile(back + "/b.txt", "in the way");

    const jobrun::Job first = jobrun::openTree(sealed, back);
    EXPECT_EQ(first.abortText, "open " + back + "/b.txt: File exists");

    // a.txt stands complete now; opening it again would abort on it.
    ASSERT_EQ(::unlink((back + "/b.txt").c_str()), 0);
    const jobrun::Job second = jobrun::openTree(sealed, back);

    ASSERT_TRUE(second.ok()) << *second.abortText;
    // The set skipped as done has to count in both numbers, or the two would differ.
    EXPECT_EQ(second.progress.jobdone.load(), second.progress.jobtotal.load());
    EXPECT_TRUE(jobrun::sameFiles(scratch::treeFiles(back), files));
}

TEST_F(RoundTripTest, ADoneEntryMatchesItsOwnFileOnly) {
    // The names differ only by a trailing blank, so trimming entries or matching them by prefix
    // would take one for the other.
    const std::map<std::string, std::string> files{{"d/a", "plain a"}, {"d/a ", "a and a blank"}};
    scratch::makeDir(plain + "/d");
    for (const auto& [name, content] : files) scratch::writeFile(plain + "/" + name, content);
    scratch::makeDir(sealed);
    // As an earlier version left it after sealing "d/a " alone.
    scratch::writeFile(sealed + "/vorlantexiumDONE", plain + "/d/a \n");

    const jobrun::Job run = jobrun::sealTree(plain, sealed);

    ASSERT_TRUE(run.ok()) << *run.abortText;
    EXPECT_TRUE(scratch::exists(sealed + "/d/a.vorlantexium"));
    // No set for this name exists, yet none is made: the run goes by the list and does not look
    // for the sealed file.
    EXPECT_FALSE(scratch::exists(sealed + "/d/a .vorlantexium")) << "listed as done";
}

}  // namespace

// A kill just after a batch of opened files took their final names, before
// the flush that takes the names to the disk: the tree it leaves lists none
// of that batch, holds every listed file whole, and an open started again
// completes it. The run is given few descriptors, so that its batches are
// small and such moments many; each moment's tree is copied as a kill there
// would leave it.
TEST_F(RoundTripTest, AnOpenKilledBetweenABatchsMovesAndTheirFlushResumes) {
    std::map<std::string, std::string> files;
    for (int d = 0; d < 2; ++d) {
        scratch::makeDir(plain + "/d" + std::to_string(d));
        for (int f = 0; f < 5; ++f) {
            const std::string name = "d" + std::to_string(d) + "/f" + std::to_string(f);
            // Sizes run from 100 to 248 bytes, and the seeds 0 to 4 and 8 to 12 do not overlap, so
            // content under a wrong name would show.
            files[name] = jobrun::randomBytes(100 + 37 * f, 8 * d + f);
            scratch::writeFile(plain + "/" + name, files[name]);
        }
    }
    ASSERT_TRUE(jobrun::sealTree(plain, sealed).ok());

    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlim_t soft = limit.rlim_cur;
    // Takes the spare descriptors off the soft limit and gives back six for each of OPEN_BATCHES.
    // The hard limit stays as it is, so the old soft value can be set again without privileges.
    limit.rlim_cur = soft - alg::spareDescriptors() + 6 * alg::DurableBatch::OPEN_BATCHES;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<std::string> moments;
    const jobrun::Job run =
        jobrun::Job(sealed, back, false, "secret", jobrun::SPLIT_1G, 1, [&](alg::RunSetup& setup) {
            setup.namesPlaced = [&] {
                // The name is built before the list grows, so the copies are kill-0, kill-1 and so
                // on, and back() is the one just named.
                moments.push_back(dir.path("kill-" + std::to_string(moments.size())));
                scratch::copyTree(back, moments.back());
            };
        });
    // Restored before the run's result is asserted, so a failed run does not leave the low limit
    // to later tests. The resumes below also get the full number.
    limit.rlim_cur = soft;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_TRUE(run.ok()) << *run.abortText;
    // Ten files in one batch would give a single moment. Three or more give a first, a last and at
    // least one between.
    ASSERT_GE(moments.size(), 3u) << "batches of few files";

    for (std::size_t i = 0; i < moments.size(); ++i) {
        SCOPED_TRACE(moments[i]);
        const std::vector<std::string> listed = alg::parseDone(jobrun::doneList(moments[i]));
        const scratch::Tree left = scratch::treeFiles(moments[i]);
        std::size_t unlisted = 0;
        for (const auto& [name, content] : files) {
            // Entries name the sealed file, not the opened one. They therefore stay valid in a
            // copy under another directory, as long as it is resumed from the same sealed tree.
            const bool isListed = std::find(listed.begin(), listed.end(),
                                            sealed + "/" + name + ".vorlantexium") != listed.end();
            const auto there = left.find(name);
            if (isListed) {
                // Must stop the test here, since the next line dereferences the iterator.
                ASSERT_NE(there, left.end()) << name << " listed but not there";
                EXPECT_EQ(there->second, content) << name;
            } else if (there != left.end()) {
                // Moved to its final name but not listed. A file that is neither listed nor there
                // is simply not opened yet and needs no check.
                ++unlisted;
            }
        }
        EXPECT_GT(unlisted, 0u) << "the batch just moved is not listed yet";
        // Each resume derives the key again: the first moment and the last.
        if (i != 0 && i + 1 != moments.size()) continue;
        // Unlisted files already stand under their final names in this copy. The resume has to get
        // past them, although a foreign file in the way aborts an open.
        const jobrun::Job resumed = jobrun::openTree(sealed, moments[i]);
        ASSERT_TRUE(resumed.ok()) << *resumed.abortText;
        EXPECT_TRUE(jobrun::sameFiles(scratch::treeFiles(moments[i]), files));
    }
}
