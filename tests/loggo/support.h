// Shared pieces of the log tests: a scratch working directory, captured
// standard streams, a fixed clock and a reader for finished lines.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace loggotest {

// Runs the test inside a fresh temporary directory, removed afterwards.
class LogDirTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string dir;

  private:
    std::optional<scratch::Dir> scratchDir;
};

// A log directory, in UTC, with the log's clock standing still at
// 2019-06-10 14:03:07: the day and time the expected names and lines carry.
class StillClockTest : public LogDirTest {
  protected:
    void SetUp() override;
};

// What call wrote to the file descriptor fd (1 or 2) while it ran.
std::string capture(int fd, const std::function<void()>& call);
std::string captureStdout(const std::function<void()>& call);

std::string readFile(const std::string& path);
// The lines of text, without their newlines.
std::vector<std::string> linesOf(const std::string& text);
using scratch::exists;
void touch(const std::string& path);
void makeDir(const std::string& path);

// Sets the process's time zone, as the TZ variable reads.
void useZone(const char* zone);
std::chrono::system_clock::time_point utc(int year, unsigned month, unsigned day, int hour,
                                          int minute, int second);
// Makes the log's clock stand still at moment.
void fixClock(std::chrono::system_clock::time_point moment);

struct Fields {
    std::string level;
    std::string time;
    std::string file;
    unsigned line = 0;
    std::string function;
    std::string message;
};
// The parts of one log line given without its newline; nullopt when the line
// does not have the log's shape.
std::optional<Fields> parseLine(const std::string& line);

}  // namespace loggotest
