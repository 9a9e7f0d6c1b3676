/*
 * Gives the log tests a controlled setting and ways to look at what was written. The fixtures
 * enter a scratch directory first and then set the zone and the clock, so that names and times in
 * the log can be predicted. Output is caught by pointing a file descriptor at a temporary file
 * during a call, and finished lines are split into fields by a regular expression.
 */
#include "loggo/support.h"

#include "loggo/loggo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace loggotest {

namespace {

// Kept at file level because the clock function below captures nothing and reads this value each
// time it is called.
std::chrono::system_clock::time_point fixedMoment;

}  // namespace

void LogDirTest::SetUp() {
    scratchDir.emplace();
    dir = scratchDir->path();
}

void LogDirTest::TearDown() {
    scratchDir.reset();
}

void StillClockTest::SetUp() {
    LogDirTest::SetUp();
    useZone("UTC0");
    fixClock(utc(2019, 6, 10, 14, 3, 7));
}

std::string capture(int fd, const std::function<void()>& call) {
    char name[] = "/tmp/loggo-capture-XXXXXX";
    const int file = ::mkstemp(name);
    EXPECT_GE(file, 0);
    // Flushes what stdio still buffers, so that text printed before the capture goes to the old
    // target and not into the file.
    std::fflush(nullptr);
    const int saved = ::dup(fd);
    ::dup2(file, fd);
    // The destructor puts the old descriptor back even when call throws, so later output is not
    // lost in the temporary file.
    struct Restore {
        int fd, saved, file;
        ~Restore() {
            ::dup2(saved, fd);
            ::close(saved);
            ::close(file);
        }
    };
    {
        Restore restore{fd, saved, file};
        call();
    }
    std::string text = readFile(name);
    ::unlink(name);
    return text;
}

std::string captureStdout(const std::function<void()>& call) {
    return capture(1, call);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

void touch(const std::string& path) {
    // There is no O_TRUNC, so a file that already exists keeps its contents.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
}

void makeDir(const std::string& path) {
    ASSERT_EQ(::mkdir(path.c_str(), 0777), 0) << path;
}

void useZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
}

std::chrono::system_clock::time_point utc(int year, unsigned month, unsigned day, int hour,
                                          int minute, int second) {
    using namespace std::chrono;
    return sys_days(std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day)) +
           hours(hour) + minutes(minute) + seconds(second);
}

void fixClock(std::chrono::system_clock::time_point moment) {
    fixedMoment = moment;
    loggo::setClock([] { return fixedMoment; });
}

std::optional<Fields> parseLine(const std::string& line) {
    static const std::regex shape(
        R"(^\[([A-Z]+)\] \[(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:Z|[+-]\d{2}:\d{2}))\] )"
        R"(\[(.+):(\d+)\] \[([^\] ]+)\] )");
    std::smatch match;
    if (!std::regex_search(line, match, shape)) {
        return std::nullopt;
    }
    return Fields{match[1], match[2],      match[3], static_cast<unsigned>(std::stoul(match[4])),
                  match[5], match.suffix()};
}

}  // namespace loggotest
