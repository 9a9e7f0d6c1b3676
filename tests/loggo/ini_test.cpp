/*
 * Pins down what loggo::Ini prints, writes and stores on a first call, on a repeated one and with
 * a prefix it rejects, and that it starts the retention sweep. The cases run Ini inside
 * captureStdout, then compare the printed text, the level files and currentConfig. Whether a
 * second Ini takes effect depends on the stored MaxDay: 2 or 5 closes the log to it, 0 leaves it
 * open. The cases therefore need to start from an unconfigured log.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "loggo/loggo.h"
#include "loggo/support.h"

namespace {

using loggotest::exists;
using loggotest::linesOf;
using loggotest::readFile;

constexpr const char* day = "2019-06-10";

class IniTest : public loggotest::StillClockTest {};

// The name has no directory and so is relative to the working directory: "vorl" and "WARN" give
// vorl_WARN_2019-06-10.log.
std::string logFile(const std::string& prefix, const std::string& level) {
    return prefix + "_" + level + "_" + day + ".log";
}

TEST_F(IniTest, FirstLineIsWarnLoggoIniCalledFromIni) {
    const std::string out = loggotest::captureStdout([] {
        loggo::Ini({loggo::LEVEL_DEBUG, "vorl", 2});
    });

    const std::vector<std::string> lines = linesOf(out);
    ASSERT_EQ(lines.size(), 1u) << out;
    const auto fields = loggotest::parseLine(lines[0]);
    ASSERT_TRUE(fields) << lines[0];
    EXPECT_EQ(fields->level, "WARN");
    EXPECT_EQ(fields->time, "2019-06-10T14:03:07Z");
    EXPECT_EQ(fields->file, "src/loggo/loggo.cpp");  // relative to the source tree
    EXPECT_GT(fields->line, 0u);
    EXPECT_EQ(fields->function, "loggo::Ini");
    EXPECT_EQ(fields->message, "loggo Ini");

    // Ini's own line is a WARN, so it goes to the WARN file and those of the lower levels, byte
    // for byte as printed. The ERROR file is not even created.
    for (const char* level : {"WARN", "INFO", "DEBUG"}) {
        EXPECT_EQ(readFile(logFile("vorl", level)), out) << level;
    }
    EXPECT_FALSE(exists(logFile("vorl", "ERROR")));
}

TEST_F(IniTest, SecondIniPrintsNoticeAndChangesNothing) {
    loggotest::captureStdout([] { loggo::Ini({loggo::LEVEL_INFO, "vorl", 2}); });
    const std::string firstWarnFile = readFile(logFile("vorl", "WARN"));

    const std::string out = loggotest::captureStdout([] {
        loggo::Ini({loggo::LEVEL_ERROR, "other", 9});
    });

    // The notice is bare text, not a log line, and names the stored prefix rather than the one
    // just passed.
    EXPECT_EQ(out, "loggo had ini before vorl\n");
    const loggo::Config stored = loggo::currentConfig();
    EXPECT_EQ(stored.Level, loggo::LEVEL_INFO);
    EXPECT_EQ(stored.Prefix, "vorl");
    EXPECT_EQ(stored.MaxDay, 2);
    EXPECT_EQ(readFile(logFile("vorl", "WARN")), firstWarnFile);
    EXPECT_FALSE(exists(logFile("other", "ERROR")));
}

TEST_F(IniTest, IniWithoutMaxDayLeavesTheLogOpenToAnotherIni) {
    loggotest::captureStdout([] { loggo::Ini({loggo::LEVEL_DEBUG, "vorl", 0}); });

    const std::string out = loggotest::captureStdout([] {
        loggo::Ini({loggo::LEVEL_WARN, "next", 3});
    });

    // The second Ini logs its line as a first one does. With the level at WARN that line still
    // gets through, so the threshold includes the level itself.
    EXPECT_EQ(linesOf(out).size(), 1u) << out;
    EXPECT_TRUE(out.ends_with("] [loggo::Ini] loggo Ini\n")) << out;
    const loggo::Config stored = loggo::currentConfig();
    EXPECT_EQ(stored.Level, loggo::LEVEL_WARN);
    EXPECT_EQ(stored.Prefix, "next");
    EXPECT_EQ(stored.MaxDay, 3);
    EXPECT_TRUE(exists(logFile("next", "WARN")));
}

struct RejectedPrefix {
    // Becomes part of the test's name, which GoogleTest requires to be unique, nonempty and free
    // of punctuation; the prefixes themselves could not serve.
    std::string name;
    std::string prefix;
    std::string abortText;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RejectedPrefix. The quotes make the empty prefix visible.
void PrintTo(const RejectedPrefix& rejected, std::ostream* out) {
    *out << '"' << rejected.prefix << '"';
}

class IniRejectsPrefix : public IniTest, public ::testing::WithParamInterface<RejectedPrefix> {};

TEST_P(IniRejectsPrefix, AbortsAfterStoringTheConfig) {
    const RejectedPrefix& rejected = GetParam();
    std::string abortText;
    const std::string out = loggotest::captureStdout([&] {
        try {
            loggo::Ini({loggo::LEVEL_WARN, rejected.prefix, 5});
            ADD_FAILURE() << "Ini accepted prefix \"" << rejected.prefix << "\"";
        } catch (const loggo::Abort& abort) {
            // Caught inside the lambda, so that captureStdout returns normally and out gets its
            // value.
            abortText = abort.message();
        }
    });

    EXPECT_EQ(abortText, rejected.abortText);
    EXPECT_EQ(out, "");
    // Ini stores the config before it checks the prefix, so the rejected values are in place after
    // the throw. With the empty prefix, the notice expected below ends in "before " and a newline.
    const loggo::Config stored = loggo::currentConfig();
    EXPECT_EQ(stored.Level, loggo::LEVEL_WARN);
    EXPECT_EQ(stored.Prefix, rejected.prefix);
    EXPECT_EQ(stored.MaxDay, 5);
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "no log line for a rejected Ini";
    // The stored MaxDay counts: the log is configured from now on.
    EXPECT_EQ(loggotest::captureStdout([] {
                  loggo::Ini({loggo::LEVEL_DEBUG, "vorl", 2});
              }),
              "loggo had ini before " + rejected.prefix + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Prefixes, IniRejectsPrefix,
    ::testing::Values(RejectedPrefix{"Empty", "", "log prefix is empty"},
                      RejectedPrefix{"InnerUnderscore", "vo_rl", "log prefix contain _"},
                      RejectedPrefix{"TrailingUnderscore", "vorl_", "log prefix contain _"},
                      RejectedPrefix{"OnlyUnderscore", "_", "log prefix contain _"}),
    [](const ::testing::TestParamInfo<RejectedPrefix>& param) { return param.param.name; });

TEST_F(IniTest, StartsTheRetentionSweepWithItsConfig) {
    // Both files must exist before Ini starts the sweep. With the clock at 10 June and MaxDay 2, 8
    // June is the oldest date kept, so the file of 7 June has to go.
    loggotest::touch("vorl_INFO_2019-06-07.log");
    loggotest::touch("vorl_INFO_2019-06-08.log");

    loggotest::captureStdout([] { loggo::Ini({loggo::LEVEL_DEBUG, "vorl", 2}); });

    // The first sweep runs as soon as the thread starts.
    for (int waited = 0; waited < 500 && exists("vorl_INFO_2019-06-07.log"); ++waited) {
        // The sweep runs on its own thread, hence the polling: at most 500 waits of 10 ms, about
        // five seconds, ending early once the file is gone.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(exists("vorl_INFO_2019-06-07.log"));
    EXPECT_TRUE(exists("vorl_INFO_2019-06-08.log"));
}

}  // namespace
