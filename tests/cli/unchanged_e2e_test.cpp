// A seal into the tree an earlier seal made passes over what it sealed then
// and has not changed since, and seals what has.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "alg/scratch.h"
#include "clirun.h"
#include "support/damage.h"
#include "support/snapshot.h"

namespace {

namespace fs = std::filesystem;
using clitest::PW;

class Reseal : public clitest::SealedOnce {
  protected:
    const std::string& S = SPLIT;

    // Each member of out with its change time: what a rewrite would move.
    std::map<std::string, std::string> changeTimes() const {
        std::map<std::string, std::string> times;
        for (const auto& entry : fs::recursive_directory_iterator(dir / "out")) {
            struct stat st {};
            ::lstat(entry.path().c_str(), &st);
            times[fs::relative(entry.path(), dir / "out").string()] =
                std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
        }
        times.erase(clitest::CHECK);
        return times;
    }
};

TEST_F(Reseal, PassesOverWhatIsUnchangedAndRewritesNothing) {
    const std::map<std::string, std::string> sets = sealedSets("out");
    const std::map<std::string, std::string> times = changeTimes();
    fs::create_directory(dir / "logs");
    const clitest::Finished again =
        run({"seal", "in", "out", "--split", S, "--log-dir", "logs"}, PW);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("sealed 0 files"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("4 unchanged"), std::string::npos) << again.err;
    EXPECT_EQ(sealedSets("out"), sets);
    EXPECT_EQ(changeTimes(), times);
    std::string info;
    for (const auto& entry : fs::directory_iterator(dir / "logs")) {
        if (entry.path().filename().string().starts_with("vorl_INFO_"))
            info = scratch::readFile(entry.path());
    }
    EXPECT_NE(info.find("end vorl skip unchanged: 1/4 " + (dir / "in/.hidden")), std::string::npos)
        << info;
    // One line for each unchanged file, a kept link too: a nightly run's log
    // grows by a line a file.
    fs::create_symlink("a.txt", dir / "in/link");
    ASSERT_EQ(run({"seal", "in", "out", "--split", S, "-q"}, PW).status, 0);
    fs::remove_all(dir / "logs");
    fs::create_directory(dir / "logs");
    ASSERT_EQ(run({"seal", "in", "out", "--split", S, "--log-dir", "logs"}, PW).status, 0);
    for (const auto& entry : fs::directory_iterator(dir / "logs")) {
        if (entry.path().filename().string().starts_with("vorl_INFO_"))
            info = scratch::readFile(entry.path());
    }
    for (const std::string name : {".hidden", "a.txt", "link", "sub/b.bin", "sub/deeper/empty"}) {
        const std::string path = dir / ("in/" + name);
        std::size_t lines = 0;
        for (const std::string& line : scratch::lines(info)) {
            if (line.ends_with(" " + path)) ++lines;
        }
        EXPECT_EQ(lines, 1U) << name << "\n" << info;
    }

    const clitest::Finished planned = run({"seal", "in", "out", "--split", S, "-n"});
    EXPECT_NE(planned.out.find("pass over a.txt: unchanged\n"), std::string::npos) << planned.out;
}

struct ChangeCase {
    std::string name;
    std::function<void(const fs::path& dir)> change;
    std::string resealed;  // the one file sealed again
};

TEST_F(Reseal, SealsAgainWhatChangedOrWhoseSetIsNotWhole) {
    const auto setTime = [](const fs::path& path, long seconds) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    const std::vector<ChangeCase> cases = {
        {"longer", [](const fs::path& d) { scratch::writeFile(d / "in/a.txt", "hello again\n"); },
         "a.txt"},
        {"same length, new time",
         [](const fs::path& d) { scratch::writeFile(d / "in/a.txt", "HELLO\n"); }, "a.txt"},
        {"time set back, same bytes", [&](const fs::path& d) { setTime(d / "in/a.txt", 1000); },
         "a.txt"},
        {"a part lost", [](const fs::path& d) { fs::remove(d / "out/sub/b.bin.vorlantexium.1"); },
         "sub/b.bin"},
        {"a member cut short",
         [](const fs::path& d) { fs::resize_file(d / "out/sub/b.bin.vorlantexium.0", 10); },
         "sub/b.bin"},
        {"a part past the last",
         [](const fs::path& d) { scratch::writeFile(d / "out/sub/b.bin.vorlantexium.2", "x"); },
         "sub/b.bin"},
        {"the sealed file's time moved",
         [&](const fs::path& d) { setTime(d / "out/a.txt.vorlantexium", 2000); }, "a.txt"},
    };
    for (const ChangeCase& c : cases) {
        c.change(fs::path(dir.path()));
        const clitest::Finished again = run({"seal", "in", "out", "--split", S}, PW);
        ASSERT_EQ(again.status, 0) << c.name << "\n" << again.err;
        EXPECT_NE(again.err.find("sealed 1 file"), std::string::npos) << c.name << "\n"
                                                                      << again.err;
        EXPECT_NE(again.err.find("3 unchanged"), std::string::npos) << c.name << "\n" << again.err;
        // Whatever changed, what the tree opens into is the input as it is now.
        fs::remove_all(dir / "back");
        ASSERT_EQ(run({"open", "out", "back", "-q"}, PW).status, 0) << c.name;
        EXPECT_EQ(tree("back"), tree("in")) << c.name;
    }
}

TEST_F(Reseal, FullSealsEveryFileAgain) {
    const clitest::Finished again = run({"seal", "in", "out", "--split", S, "--full"}, PW);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("sealed 4 files"), std::string::npos) << again.err;
    EXPECT_EQ(again.err.find("unchanged"), std::string::npos) << again.err;
}

// A file changed in place, its length kept and its old time given back, as
// a tool that edits in place and keeps times does.
struct QuietChange {
    std::string file;
    std::int64_t offset;
};

TEST_F(Reseal, ChecksumCatchesAChangeThatKeptLengthAndTime) {
    const std::vector<QuietChange> cases = {
        {"a.txt", 0},
        {"sub/b.bin", 2621439},  // the last byte, in the last part
        {".hidden", 1048576},    // the second block's only byte
    };
    for (const QuietChange& c : cases) {
        const fs::path file = dir / ("in/" + c.file);
        const fs::file_time_type time = fs::last_write_time(file);
        std::string bytes = scratch::readFile(file);
        bytes[static_cast<std::size_t>(c.offset)] ^= 0x20;
        scratch::writeFile(file, bytes);
        fs::last_write_time(file, time);

        const clitest::Finished byTime = run({"seal", "in", "out", "--split", S}, PW);
        ASSERT_EQ(byTime.status, 0) << c.file << "\n" << byTime.err;
        EXPECT_NE(byTime.err.find("4 unchanged"), std::string::npos) << c.file << "\n"
                                                                     << byTime.err;

        const clitest::Finished byContents =
            run({"seal", "in", "out", "--split", S, "--checksum"}, PW);
        ASSERT_EQ(byContents.status, 0) << c.file << "\n" << byContents.err;
        EXPECT_NE(byContents.err.find("sealed 1 file"), std::string::npos) << c.file << "\n"
                                                                           << byContents.err;
        EXPECT_NE(byContents.err.find("3 unchanged"), std::string::npos) << c.file << "\n"
                                                                         << byContents.err;
        fs::remove_all(dir / "back");
        ASSERT_EQ(run({"open", "out", "back", "-q"}, PW).status, 0) << c.file;
        EXPECT_EQ(tree("back"), tree("in")) << c.file;
    }
}

TEST_F(Reseal, ChecksumGoesByContentsNotByTime) {
    const std::map<std::string, std::string> sets = sealedSets("out");
    // The same bytes under another time: unchanged by contents.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {2000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "out/a.txt.vorlantexium").c_str(), times, 0), 0);
    const clitest::Finished same = run({"seal", "in", "out", "--split", S, "--checksum"}, PW);
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_NE(same.err.find("sealed 0 files"), std::string::npos) << same.err;
    EXPECT_NE(same.err.find("4 unchanged"), std::string::npos) << same.err;

    // A set that is not whole is sealed again without a comparison.
    fs::remove(dir / "out/sub/b.bin.vorlantexium.1");
    const clitest::Finished lost = run({"seal", "in", "out", "--split", S, "--checksum"}, PW);
    ASSERT_EQ(lost.status, 0) << lost.err;
    EXPECT_NE(lost.err.find("sealed 1 file"), std::string::npos) << lost.err;
    EXPECT_EQ(sealedSets("out"), sets);

    const clitest::Finished both =
        run({"seal", "in", "out", "--split", S, "--checksum", "--full"}, PW);
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--full and --checksum exclude each other"), std::string::npos)
        << both.err;
}

}  // namespace

namespace {

// A seal killed after a changed file's new set was written but before its
// integrity record reached the disk: that set has not taken its source's time,
// so the run that resumes seals it again, or the tree would keep the old
// record and not open; what the killed run left alone it passes over.
TEST_F(Reseal, AResumedSealSealsAgainOnlyTheSetTheKilledOneLeftUnlisted) {
    scratch::writeFile(dir / "in/a.txt", "HELLO\n");  // same length, other bytes, new time
    ASSERT_EQ(run({"seal", "in", "fresh", "--split", S, "-q"}, PW).status, 0);
    // The killed run's state: the new set as written, the old records, and
    // the done list it began.
    fs::copy_file(dir / "fresh/a.txt.vorlantexium", dir / "out/a.txt.vorlantexium",
                  fs::copy_options::overwrite_existing);
    scratch::writeFile(dir / "out/vorlantexiumDONE", "");
    const std::map<std::string, std::string> times = changeTimes();

    const clitest::Finished resumed = run({"seal", "in", "out", "--split", S}, PW);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.err.find("sealed 1 file"), std::string::npos) << resumed.err;
    EXPECT_NE(resumed.err.find("3 unchanged"), std::string::npos) << resumed.err;
    std::map<std::string, std::string> after = changeTimes();
    for (const char* rewritten : {"a.txt.vorlantexium", "vorlantexiumRECORDS"}) {
        EXPECT_NE(after[rewritten], times.at(rewritten)) << rewritten;
        after.erase(rewritten);
    }
    std::map<std::string, std::string> untouched = times;
    untouched.erase("a.txt.vorlantexium");
    untouched.erase("vorlantexiumRECORDS");
    untouched.erase("vorlantexiumDONE");
    after.erase("vorlantexiumDONE");
    EXPECT_EQ(after, untouched) << "the unchanged sets are not written again";
    const clitest::Finished opened = run({"open", "out", "back", "-q"}, PW);
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(tree("back"), tree("in"));
}

// --checksum goes by the tree's integrity records where it has them, and by
// the sets' bytes where it has none; a record that is damaged, or that may be
// an older set's, never passes a file over on its own word.
struct ChecksumCase {
    std::string name;
    std::function<void(const fs::path& dir)> arrange;
    int sealed;  // files sealed again
};

TEST_F(Reseal, ChecksumGoesByTheRecordsAndNeverByADamagedOrStaleOne) {
    const auto quietChange = [](const fs::path& file) {
        const fs::file_time_type time = fs::last_write_time(file);
        std::string bytes = scratch::readFile(file);
        bytes[1] ^= 0x20;
        scratch::writeFile(file, bytes);
        fs::last_write_time(file, time);
    };
    const auto withoutRecords = [](const fs::path& d) { scratch::asTreeWithoutRecords(d / "out"); };
    const auto damageRecord = [](const fs::path& d) {
        scratch::damageRecord(d / "out", "a.txt.vorlantexium");
    };
    const std::vector<ChecksumCase> cases = {
        {"records, nothing changed", [](const fs::path&) {}, 0},
        {"records, a byte changed", [&](const fs::path& d) { quietChange(d / "in/a.txt"); }, 1},
        {"no records, nothing changed", withoutRecords, 0},
        {"no records, a byte changed",
         [&](const fs::path& d) {
             withoutRecords(d);
             quietChange(d / "in/sub/b.bin");
         },
         1},
        {"a damaged record, a byte changed",
         [&](const fs::path& d) {
             damageRecord(d);
             quietChange(d / "in/a.txt");
         },
         1},
        // Sealed again all the same, so that the set gets a record that holds.
        {"a damaged record, nothing changed", damageRecord, 1},
        // A killed seal wrote a.txt's set for other bytes and not its record;
        // the file went back to the bytes of the old record since.
        {"an older set's record",
         [&](const fs::path& d) {
             const std::string before = scratch::readFile(d / "in/a.txt");
             const fs::file_time_type time = fs::last_write_time(d / "in/a.txt");
             scratch::writeFile(d / "in/a.txt", "HELLO\n");
             ASSERT_EQ(run({"seal", "in", "other", "--split", S, "-q"}, PW).status, 0);
             fs::copy_file(d / "other/a.txt.vorlantexium", d / "out/a.txt.vorlantexium",
                           fs::copy_options::overwrite_existing);
             scratch::writeFile(d / "out/vorlantexiumDONE", "");
             scratch::writeFile(d / "in/a.txt", before);
             fs::last_write_time(d / "in/a.txt", time);
         },
         1},
    };
    const std::string pristine = dir / "pristine";
    scratch::copyTree(dir / "out", pristine);
    const std::string input = dir / "pristine-in";
    scratch::copyTree(dir / "in", input);
    for (const ChecksumCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* tree : {"out", "in", "back", "other"}) fs::remove_all(dir / tree);
        scratch::copyTree(pristine, dir / "out");
        scratch::copyTree(input, dir / "in");
        c.arrange(fs::path(dir.path()));
        if (HasFatalFailure()) return;

        const clitest::Finished again = run({"seal", "in", "out", "--split", S, "--checksum"}, PW);
        ASSERT_EQ(again.status, 0) << again.err;
        const std::string sealed = "sealed " + std::to_string(c.sealed) + " file";
        EXPECT_NE(again.err.find(sealed), std::string::npos) << again.err;
        EXPECT_NE(again.err.find(std::to_string(4 - c.sealed) + " unchanged"), std::string::npos)
            << again.err;
        const clitest::Finished opened = run({"open", "out", "back", "-q"}, PW);
        ASSERT_EQ(opened.status, 0) << opened.err;
        EXPECT_EQ(tree("back"), tree("in"));
    }
}

}  // namespace
