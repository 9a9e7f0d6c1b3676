/*
 * Checks which level files a message lands in, whether it is echoed, and how the logger copes when
 * a file is blocked, slow to open, removed, already there or dated a day later than the one
 * before. A message goes to the file of its own level first and then down towards DEBUG, with the
 * echo last; the abort and midnight tests depend on that order. The table of cases configures the
 * logger with Ini and the prefix "vorl", while most other tests log unconfigured, so their file
 * names begin with an underscore. Files are looked up by name in the current directory, which the
 * fixture holds in dir.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "interrupt.h"
#include "loggo/loggo.h"
#include "loggo/support.h"

namespace {

using loggotest::readFile;

const std::vector<std::string> levels = {"DEBUG", "INFO", "WARN", "ERROR"};

class FanOutTest : public loggotest::StillClockTest {};

// How many lines of the file end with message.
int linesWith(const std::string& path, const std::string& message) {
    int count = 0;
    for (const std::string& line : loggotest::linesOf(readFile(path))) {
        // The bracket ties the match to the whole message: a line whose message is "not later"
        // does not count for "later".
        count += line.ends_with("] " + message) ? 1 : 0;
    }
    return count;
}

// The order matters: caseName uses the value as an index into its table of names.
enum class Call { Info, Warn, Error };

// One row of the table: the configured level, the call made, and what must come of it. In the rows
// below, echoed is true exactly where files is not empty.
struct FanOutCase {
    std::int64_t level;
    Call call;
    std::vector<std::string> files;  // level names of the files that get the line
    bool echoed;
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of FanOutCase;
// failures then show readable text instead of raw bytes.
void PrintTo(const FanOutCase& c, std::ostream* out) {
    *out << "Level " << c.level << ", call " << static_cast<int>(c.call);
}

std::string caseName(const ::testing::TestParamInfo<FanOutCase>& info) {
    static const char* calls[] = {"Info", "Warn", "Error"};
    const std::int64_t level = info.param.level;
    // Test names may hold only letters, digits and underscores, so a minus sign is spelled out:
    // level -1 with Warn becomes LevelMinus1_Warn.
    return (level < 0 ? "LevelMinus" + std::to_string(-level) : "Level" + std::to_string(level)) +
           "_" + calls[static_cast<int>(info.param.call)];
}

class FanOut : public FanOutTest, public ::testing::WithParamInterface<FanOutCase> {};

TEST_P(FanOut, WritesTheLevelAndEveryEnabledLowerOne) {
    const FanOutCase& c = GetParam();
    // Ini has a capture of its own, so whatever it prints is not counted in the output checked
    // below.
    loggotest::captureStdout([&] { loggo::Ini({c.level, "vorl", 2}); });

    const std::string out = loggotest::captureStdout([&] {
        switch (c.call) {
            case Call::Info:
                loggo::Info("fan out %v", "probe");
                break;
            case Call::Warn:
                loggo::Warn("fan out %v", "probe");
                break;
            case Call::Error:
                loggo::Error("fan out %v", "probe");
                break;
        }
    });

    for (const std::string& level : levels) {
        const bool expected = std::find(c.files.begin(), c.files.end(), level) != c.files.end();
        // Counting, rather than just looking for the line, also catches one written twice to the
        // same file.
        EXPECT_EQ(linesWith("vorl_" + level + "_2019-06-10.log", "fan out probe"), expected ? 1 : 0)
            << level << " file";
    }
    if (c.echoed) {
        // One echo, even where the line went to four files.
        EXPECT_EQ(loggotest::linesOf(out).size(), 1u) << out;
        EXPECT_TRUE(out.ends_with("] fan out probe\n")) << out;
    } else {
        EXPECT_EQ(out, "");
    }
}

// Ranking DEBUG 0, INFO 1, WARN 2 and ERROR 3, a file gets the line when its rank is at least the
// configured level and at most that of the call. Level 1 with Warn thus gives WARN and INFO. Level
// -1 acts like 0, and level 4 silences everything.
INSTANTIATE_TEST_SUITE_P(
    Levels, FanOut,
    ::testing::Values(
        FanOutCase{0, Call::Info, {"INFO", "DEBUG"}, true},
        FanOutCase{0, Call::Warn, {"WARN", "INFO", "DEBUG"}, true},
        FanOutCase{0, Call::Error, {"ERROR", "WARN", "INFO", "DEBUG"}, true},
        FanOutCase{1, Call::Info, {"INFO"}, true},
        FanOutCase{1, Call::Warn, {"WARN", "INFO"}, true},
        FanOutCase{1, Call::Error, {"ERROR", "WARN", "INFO"}, true},
        FanOutCase{2, Call::Info, {}, false}, FanOutCase{2, Call::Warn, {"WARN"}, true},
        FanOutCase{2, Call::Error, {"ERROR", "WARN"}, true}, FanOutCase{3, Call::Info, {}, false},
        FanOutCase{3, Call::Warn, {}, false}, FanOutCase{3, Call::Error, {"ERROR"}, true},
        FanOutCase{4, Call::Info, {}, false}, FanOutCase{4, Call::Warn, {}, false},
        FanOutCase{4, Call::Error, {}, false}, FanOutCase{-1, Call::Info, {"INFO", "DEBUG"}, true},
        FanOutCase{-1, Call::Warn, {"WARN", "INFO", "DEBUG"}, true},
        FanOutCase{-1, Call::Error, {"ERROR", "WARN", "INFO", "DEBUG"}, true}),
    caseName);

TEST_F(FanOutTest, LevelAboveErrorCreatesNoFileAtAll) {
    loggotest::captureStdout([] {
        loggo::Ini({4, "vorl", 2});
        loggo::Error("silenced");
    });
    // Holds for Ini as well, which ran in the same directory.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// How many descriptors of the process lead to a file in dir.
int descriptorsInto(const std::string& dir) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code gone;  // the directory's own descriptor is closed by now
        // A link that cannot be read gives an empty path and is not counted. The added slash keeps
        // out dir itself and neighbours whose names merely begin the same way.
        if (std::filesystem::read_symlink(entry.path(), gone).string().starts_with(dir + "/")) {
            ++count;
        }
    }
    return count;
}

TEST_F(FanOutTest, UnopenableFileAbortsWithoutEcho) {
    const struct {
        const char* name;
        std::function<void()> make;
        std::string abortText;
    } cases[] = {
        {"a directory in the way", [] { loggotest::makeDir("_WARN_2019-06-10.log"); },
         "open _WARN_2019-06-10.log: Is a directory"},
        // Appended through, it would write the lines into whatever it leads to.
        {"a link planted under the name",
         [] {
             std::ofstream("victim") << "precious\n";
             std::filesystem::create_symlink("victim", "_WARN_2019-06-10.log");
         },
         "open _WARN_2019-06-10.log: Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left, so that the single ERROR line counted below is this
        // case's own. For a link, remove_all takes away the link and not the file it leads to.
        std::filesystem::remove_all("_WARN_2019-06-10.log");
        std::filesystem::remove("_ERROR_2019-06-10.log");
        c.make();
        // Unconfigured (no Ini, so no retention thread holding descriptors of
        // its own): level 0 and an empty prefix.
        std::string abortText;
        const std::string out = loggotest::captureStdout([&] {
            try {
                loggo::Error("cannot land");
                ADD_FAILURE() << "no abort";
            } catch (const loggo::Abort& abort) {
                abortText = abort.message();
            }
        });

        EXPECT_EQ(abortText, c.abortText);
        EXPECT_EQ(out, "");
        // ERROR is written before the open of WARN fails; the abort then keeps the message from
        // INFO, DEBUG and the echo.
        EXPECT_EQ(linesWith("_ERROR_2019-06-10.log", "cannot land"), 1);
        EXPECT_FALSE(loggotest::exists("_INFO_2019-06-10.log"));
        EXPECT_FALSE(loggotest::exists("_DEBUG_2019-06-10.log"));
        EXPECT_EQ(descriptorsInto(dir), 0) << "the ERROR file was left open";
    }
    // The open refused the link, so nothing was appended to its target.
    EXPECT_EQ(readFile("victim"), "precious\n");
}

TEST_F(FanOutTest, InterruptedOpenIsTriedAgain) {
    // A FIFO holds the open of the INFO file until a reader comes, long enough
    // for a signal to interrupt it.
    ASSERT_EQ(::mkfifo("_INFO_2019-06-10.log", 0666), 0);
    // Without a handler SIGUSR1 would end the process, and with SA_RESTART the kernel would resume
    // the open by itself, leaving no EINTR to test.
    const interrupt::NoRestartHandler handler;
    // Both ids are taken here because, asked for inside the helper, they would name the helper's
    // thread.
    const pthread_t self = ::pthread_self();
    const pid_t tid = interrupt::threadId();
    int reader = -1;
    std::thread helper([&] {
        // The signal must come before the reader: once a reader is there, the open succeeds and
        // there is nothing left to interrupt.
        interrupt::interruptWhenBlocked(self, tid);
        // O_NONBLOCK lets this open return even if no writer is waiting, so the helper ends and
        // can be joined when the logger has given up.
        reader = ::open("_INFO_2019-06-10.log", O_RDONLY | O_NONBLOCK);
    });

    std::string abortText;
    loggotest::captureStdout([&] {
        try {
            loggo::Info("through the pipe");
        } catch (const loggo::Abort& abort) {
            abortText = abort.message();
        }
    });
    // Only after the join may reader be used, as the helper sets it.
    helper.join();

    EXPECT_EQ(abortText, "");
    ASSERT_GE(reader, 0);
    char buffer[512] = {};
    // The line stays in the pipe after the logger closes its end, because the reader was open
    // before it was written.
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    ASSERT_GT(n, 0);
    EXPECT_TRUE(std::string(buffer, static_cast<std::size_t>(n)).ends_with("] through the pipe\n"));
    // DEBUG comes after INFO, so this line shows that the message went on past the interrupted
    // open.
    EXPECT_EQ(linesWith("_DEBUG_2019-06-10.log", "through the pipe"), 1);
}

TEST_F(FanOutTest, RemovedFileIsMadeAgainByTheNextMessage) {
    loggotest::captureStdout([] { loggo::Info("first"); });
    ASSERT_EQ(::unlink("_INFO_2019-06-10.log"), 0);
    ASSERT_EQ(::unlink("_DEBUG_2019-06-10.log"), 0);
    loggotest::captureStdout([] { loggo::Info("second"); });

    // Only "second" may be there: "first" went with the unlinked files, and a logger still writing
    // to those would leave no new file under the name.
    for (const std::string file : {"_INFO_2019-06-10.log", "_DEBUG_2019-06-10.log"}) {
        const std::vector<std::string> lines = loggotest::linesOf(readFile(file));
        ASSERT_EQ(lines.size(), 1u) << file;
        EXPECT_TRUE(lines[0].ends_with("] second")) << file;
    }
}

TEST_F(FanOutTest, FilesAreCreatedPrivateWhateverTheUmask) {
    // With a mask of 0 nothing is taken off the mode the logger asks for, so owner-only access
    // must come from the logger itself. The mask belongs to the whole process, hence the restore
    // before the checks.
    const mode_t savedMask = ::umask(0);
    loggotest::captureStdout([] { loggo::Error("mode"); });
    ::umask(022);
    loggotest::captureStdout([] { loggo::Error("masked"); });  // appends, mode kept
    ::umask(savedMask);

    for (const std::string& level : levels) {
        const auto status = std::filesystem::status("_" + level + "_2019-06-10.log");
        EXPECT_EQ(status.permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << level;
    }
}

TEST_F(FanOutTest, ExistingFileIsAppendedTo) {
    {
        // The inner scope closes the stream, so the earlier line is on file before the logger
        // appends.
        std::ofstream earlier("_INFO_2019-06-10.log");
        earlier << "earlier line\n";
    }
    loggotest::captureStdout([] { loggo::Info("later"); });

    const std::vector<std::string> lines = loggotest::linesOf(readFile("_INFO_2019-06-10.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier line");
    EXPECT_TRUE(lines[1].ends_with("] later"));
}

// Steps from one second before midnight to midnight after the second reading:
// one for the line's time, one for the first file's date.
std::chrono::system_clock::time_point acrossMidnight() {
    // Static, as the clock is a plain function with no state of its own; the count runs on for the
    // life of the process.
    static int readings = 0;
    ++readings;
    return readings <= 2 ? loggotest::utc(2019, 6, 10, 23, 59, 59)
                         : loggotest::utc(2019, 6, 11, 0, 0, 0);
}

TEST_F(FanOutTest, MessageAcrossMidnightFollowsEachFilesOwnDate) {
    loggo::setClock(acrossMidnight);
    // Unconfigured: level 0 and an empty prefix.
    const std::string out = loggotest::captureStdout([] { loggo::Error("midnight"); });

    EXPECT_EQ(linesWith("_ERROR_2019-06-10.log", "midnight"), 1);
    EXPECT_EQ(linesWith("_WARN_2019-06-11.log", "midnight"), 1);
    EXPECT_EQ(linesWith("_INFO_2019-06-11.log", "midnight"), 1);
    EXPECT_EQ(linesWith("_DEBUG_2019-06-11.log", "midnight"), 1);
    // The echo carries the time of the first reading, though it comes out after the date has
    // changed.
    EXPECT_NE(out.find("[2019-06-10T23:59:59Z]"), std::string::npos) << out;
}

}  // namespace
