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

#include "clirun.h"

namespace {

namespace fs = std::filesystem;
using clitest::PW;
const std::string S = "1048576";  // the part size of every seal here

class Reseal : public clitest::CliRun {
  protected:
    Reseal() {
        const clitest::Finished sealed = run({"seal", "in", "out", "--split", S, "-q"}, PW);
        EXPECT_EQ(sealed.status, 0) << sealed.err;
    }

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

}  // namespace
