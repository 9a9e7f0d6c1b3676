#include "loggo/loggo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "loggo/sysio.h"

namespace loggo {

namespace {

struct Shared {
    std::mutex lock;
    Config config;  // gConfig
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

int openLog(const std::string& prefix, std::int64_t level) {
    const std::string name = prefix + "_" + levelName(level) + "_" + localDate(now()) + ".log";
    int fd = -1;
    do {
        fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0777);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        throw Abort(errorText("open", name, errno));
    }
    return fd;
}

}  // namespace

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
        writeOnce(STDOUT_FILENO, "loggo had ini before " + storedPrefix + "\n");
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
        files.fds.push_back(openLog(config.Prefix, fileLevel));
        writeOnce(files.fds.back(), line);
    }
    writeOnce(STDOUT_FILENO, line);
}

}  // namespace loggo
