// Fixtures of the engine tests beside the scratch directory and its file
// helpers: a limit on the size of written files, and a capture of everything
// written to standard output with the log lines read back from it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace scratch {

// Writes that would take a file past bytes fail with EFBIG ("File too large")
// while the object lives, as writes to a full disk fail, with no disk filled.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) throw std::runtime_error("getrlimit failed");
        // Else the first refused write would end the process.
        savedSignal = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, saved.rlim_max};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, savedSignal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved{};
    sighandler_t savedSignal = SIG_DFL;
};

// The names in dir but the log's own files.
inline std::vector<std::string> entriesOtherThanLogs(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (!(name.starts_with("vorl_") && name.ends_with(".log"))) out.push_back(name);
    }
    return out;
}

// Redirects descriptor 1 into a file until text() is called or the capture ends.
class Stdout {
  public:
    Stdout() {
        flushAll();
        std::string pattern = "/tmp/vorl-stdout-XXXXXX";
        file = ::mkstemp(pattern.data());
        if (file < 0) throw std::runtime_error("mkstemp failed");
        name = pattern;
        saved = ::dup(STDOUT_FILENO);
        ::dup2(file, STDOUT_FILENO);
    }
    ~Stdout() {
        restore();
        ::close(file);
        ::unlink(name.c_str());
    }
    Stdout(const Stdout&) = delete;
    Stdout& operator=(const Stdout&) = delete;

    // Everything written so far; ends the capture.
    std::string text() {
        restore();
        return readFile(name);
    }

  private:
    static void flushAll() {
        std::cout.flush();
        std::fflush(stdout);
    }
    void restore() {
        if (saved < 0) return;
        flushAll();
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        saved = -1;
    }

    int file = -1;
    int saved = -1;
    std::string name;
};

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A log line echoed on standard output: "[LEVEL] [time] [file:line] [function] message".
struct LogLine {
    std::string level;
    std::string message;
};

// The log lines of captured output, other output left out.
inline std::vector<LogLine> logLines(const std::string& text) {
    std::vector<LogLine> out;
    for (const std::string& line : lines(text)) {
        if (line.empty() || line.front() != '[') continue;
        std::size_t at = 0;
        for (int field = 0; field < 4 && at != std::string::npos; ++field) {
            at = line.find("] ", at);
            if (at != std::string::npos) at += 2;
        }
        if (at == std::string::npos) continue;
        out.push_back({line.substr(1, line.find(']') - 1), line.substr(at)});
    }
    return out;
}

inline std::vector<std::string> messages(const std::string& text, const std::string& level) {
    std::vector<std::string> out;
    for (const LogLine& line : logLines(text)) {
        if (line.level == level) out.push_back(line.message);
    }
    return out;
}

}  // namespace scratch
