#include "loggo/loggo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "loggo/sysio.h"

namespace loggo {

namespace {

struct Shared {
    std::mutex lock;
    Config config;  // gConfig
    Echo echo;      // empty: standard output
};

// Never destroyed: the detached retention thread may still log while the
// process runs its exit handlers.
Shared& shared() {
    static Shared* state = new Shared;
    return *state;
}

// The log files of one message, closed last-opened-first however the
// message ends.
struct OpenFiles {
    std::vector<int> fds;
    ~OpenFiles() {
        std::for_each(fds.rbegin(), fds.rend(), [](int fd) { ::close(fd); });
    }
};

int openLog(const Config& config, std::int64_t level) {
    std::string name = config.Prefix + "_" + levelName(level) + "_" + localDate(now()) + ".log";
    if (!config.Dir.empty()) name = config.Dir + "/" + name;
    int fd = -1;
    do {
        fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0777);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        throw Abort(errorText("open", name, errno));
    }
    return fd;
}

Echo currentEcho() {
    std::lock_guard guard(shared().lock);
    return shared().echo;
}

}  // namespace

void setEcho(Echo sink) {
    std::lock_guard guard(shared().lock);
    shared().echo = std::move(sink);
}

void echo(std::string_view text) {
    if (const Echo sink = currentEcho()) {
        sink(text);
    } else {
        writeOnce(STDOUT_FILENO, text);
    }
}

Config currentConfig() {
    std::lock_guard guard(shared().lock);
    return shared().config;
}

void Ini(const Config& config) {
    std::string storedPrefix;
    bool configured = false;
    {
        std::lock_guard guard(shared().lock);
        configured = shared().config.MaxDay != 0;
        if (configured) {
            storedPrefix = shared().config.Prefix;
        } else {
            shared().config = config;
        }
    }
    if (configured) {
        echo("loggo had ini before " + storedPrefix + "\n");
        return;
    }
    if (config.Prefix.empty()) {
        throw Abort("log prefix is empty");
    }
    if (config.Prefix.find('_') != std::string::npos) {
        throw Abort("log prefix contain _");
    }
    Warn("loggo Ini");
    try {
        std::thread(loopCheck, config).detach();
    } catch (const std::system_error& failure) {
        throw Abort(std::string("start loggo retention: ") + failure.what());
    }
}

void write(std::int64_t level, const Format& format, const std::vector<std::string>& args) {
    const Config config = currentConfig();
    if (config.Level > level) {
        return;
    }
    const std::string line = genLog(level, format, args);
    const std::int64_t lowest = std::max<std::int64_t>(config.Level, LEVEL_DEBUG);
    OpenFiles files;
    files.fds.reserve(static_cast<std::size_t>(std::max<std::int64_t>(level - lowest + 1, 0)));
    for (std::int64_t fileLevel = level; fileLevel >= lowest; --fileLevel) {
        files.fds.push_back(openLog(config, fileLevel));
        writeOnce(files.fds.back(), line);
    }
    echo(line);
}

}  // namespace loggo
