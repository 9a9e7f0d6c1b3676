// Where vorl-cli writes its log when --log-dir does not say: the user's state
// directory, made private where missing, and a clear refusal where it cannot be.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "clirun.h"

namespace fs = std::filesystem;

namespace {

using clitest::PW;

class LogPlace : public clitest::CliRun {};

// A missing directory gives an empty list instead of an exception, so a test that expects log
// files fails on the count.
std::vector<std::string> logNames(const std::string& path) {
    std::vector<std::string> names;
    if (!fs::is_directory(path)) return names;
    for (const auto& entry : fs::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Returns 0 when the path cannot be read, which no expected mode equals. The mask keeps the set-id
// and sticky bits, so a stray one would also fail a comparison with 0700.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(LogPlace, TheLogGoesIntoTheStateDirectoryMadePrivate) {
    const std::string home = dir / "home";
    const std::string byHome = home + "/.local/state/vorlantexium";
    // An absolute XDG_STATE_HOME wins over HOME. The other three rows must all end in the same
    // place below the home directory.
    const struct {
        std::vector<std::string> env;
        std::string logDir;
        std::string madeFrom;  // the first directory the command had to make
    } cases[] = {
        {{"XDG_STATE_HOME=" + dir / "xdg", "HOME=" + home}, dir / "xdg/vorlantexium", dir / "xdg"},
        // Unset, empty or relative: the home directory's.
        {{"HOME=" + home}, byHome, home + "/.local"},
        {{"XDG_STATE_HOME=", "HOME=" + home}, byHome, home + "/.local"},
        {{"XDG_STATE_HOME=state", "HOME=" + home}, byHome, home + "/.local"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.env));
        fs::remove_all(dir / "xdg");
        fs::remove_all(home);
        // The home directory is made by the test with ordinary permissions, so the mode check
        // below must stop short of it.
        fs::create_directory(home);
        std::vector<std::string> env = c.env;
        env.insert(env.end(), PW.begin(), PW.end());
        const clitest::Finished sealed = run({"seal", "in", "sealed", "--full"}, env);
        ASSERT_EQ(sealed.status, 0) << sealed.err;
        EXPECT_EQ(sealed.out, "ok\n");
        EXPECT_EQ(logNames(c.logDir).size(), 3u);  // WARN, INFO, DEBUG
        // Walks up from the log directory while the path is at least as long as madeFrom. For the
        // home rows that is vorlantexium, state and .local; the next parent, home, is shorter and
        // ends the loop. Each directory the command made must be private, not just the last.
        for (std::string made = c.logDir; made.size() >= c.madeFrom.size();
             made = fs::path(made).parent_path().string()) {
            EXPECT_EQ(modeOf(made), 0700u) << made;
        }
        // A relative XDG_STATE_HOME=state taken at its word would have made this directory where
        // the command runs.
        EXPECT_FALSE(fs::exists(dir / "state"));
        EXPECT_TRUE(logFiles().empty());
    }
}

TEST_F(LogPlace, ALogDirectoryThatCannotBeUsedIsRefusedByName) {
    // A plain file where a parent directory is needed makes mkdir fail with "Not a directory", for
    // root as well.
    scratch::writeFile(dir / "file", "");
    fs::create_directory(dir / "readonly");
    ASSERT_EQ(::chmod((dir / "readonly").c_str(), 0555), 0);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string err;
    };
    std::vector<Case> cases = {
        {{"seal", "in", "out"},
         {"XDG_STATE_HOME=" + dir / "file"},
         "vorl-cli: cannot make the log directory " + dir / "file/vorlantexium" + ": mkdir " +
             dir / "file/vorlantexium" +
             ": Not a directory; choose a directory with --log-dir "
             "DIR\n"},
        {{"verify", "in", "in2", "--log-dir", "file"},
         {},
         "vorl-cli: --log-dir 'file' is not a directory\n"},
    };
    // Root writes into any directory; the mode stops only others.
    if (::geteuid() != 0) {
        cases.push_back({{"open", "in", "out", "--log-dir", dir / "readonly"},
                         {},
                         "vorl-cli: cannot write log files into --log-dir '" + dir / "readonly" +
                             "': Permission denied\n"});
    }
    // verify gets two existing directories, so what it refuses is the log directory and not its
    // operands.
    fs::create_directory(dir / "in2");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> env = c.env;
        env.insert(env.end(), PW.begin(), PW.end());
        const clitest::Finished refused = run(c.args, env);
        EXPECT_EQ(refused.status, 2);
        // Compared whole, so a second message or a missing hint fails too. The output directory
        // must not exist either: the refusal comes before any work is done.
        EXPECT_EQ(refused.err, c.err);
        EXPECT_EQ(refused.out, "");
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

TEST_F(LogPlace, CommandsThatWriteNoLogMakeNoLogDirectory) {
    ASSERT_EQ(run({"seal", "in", "sealed", "-q"}, PW).status, 0);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list", "sealed"},
                                                 {"seal", "in", "planned", "-n"},
                                                 {"open", "sealed", "planned", "-n"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        // XDG_STATE_HOME points at a place that does not exist yet, where a command that logs
        // would create its directory. No password is passed, since listing and dry runs work
        // without one.
        const clitest::Finished looked = run(args, {"XDG_STATE_HOME=" + dir / "xdg"});
        EXPECT_EQ(looked.status, 0) << looked.err;
        EXPECT_FALSE(fs::exists(dir / "xdg"));
    }
}

}  // namespace
