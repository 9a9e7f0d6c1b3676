#include "loggo/loggo.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "loggo/keptfiles.h"
#include "loggo/sysio.h"

namespace loggo {

namespace {

struct Shared {
    std::mutex lock;
    Config config;  // gConfig
    Echo echo;      // empty: standard output
    // Held while a message goes to its files, so that none is closed under it.
    std::mutex filesLock;
    KeptFiles files;
    int batchings = 0;  // living Batching objects
};

// A batch's lines are written out when they grow to this, if not sooner.
constexpr std::size_t HOLD_LIMIT = 65536;
constexpr std::chrono::milliseconds HOLD_TIME{100};

// Never destroyed: the detached retention thread may still log while the
// process runs its exit handlers.
Shared& shared() {
    static Shared* state = new Shared;
    return *state;
}

std::string logName(const Config& config, std::int64_t level) {
    std::string name = config.Prefix + "_" + levelName(level) + "_" + localDate(now()) + ".log";
    if (!config.Dir.empty()) name = config.Dir + "/" + name;
    return name;
}

// The current thread's hold, if any.
thread_local std::vector<HeldLine>* heldHere = nullptr;

// A finished line to its files and the echo.
void emit(std::int64_t level, const Config& config, const std::string& line) {
    const std::int64_t lowest = std::max<std::int64_t>(config.Level, LEVEL_DEBUG);
    {
        Shared& state = shared();
        std::lock_guard guard(state.filesLock);
        const bool holdBack = state.batchings > 0 && level < LEVEL_WARN;
        for (std::int64_t fileLevel = level; fileLevel >= lowest; --fileLevel) {
            state.files.append(fileLevel, logName(config, fileLevel), line, holdBack);
        }
        if (state.files.heldBack() >= HOLD_LIMIT) state.files.writeOut();
    }
    echo(line);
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
    std::string line = genLog(level, format, args);
    if (heldHere != nullptr) {
        heldHere->push_back({level, std::move(line)});
        return;
    }
    emit(level, config, line);
}

Hold::Hold() : outer_(std::exchange(heldHere, &lines_)) {}

Hold::~Hold() {
    heldHere = outer_;
}

std::vector<HeldLine> Hold::take() {
    return std::exchange(lines_, {});
}

void writeHeld(const std::vector<HeldLine>& lines) {
    const Config config = currentConfig();
    for (const HeldLine& line : lines) emit(line.level, config, line.text);
}

void flush() {
    Shared& state = shared();
    std::lock_guard guard(state.filesLock);
    state.files.writeOut();
}

// Writes out what is held back every HOLD_TIME until stopped.
struct Batching::Flusher {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;

    void run() {
        try {
            std::unique_lock lock(mutex);
            while (!wake.wait_for(lock, HOLD_TIME, [this] { return stop; })) flush();
        } catch (...) {
            // Without its flusher a batch still goes out when it grows, at the
            // next WARN or ERROR, and at the end.
        }
    }
};

Batching::Batching() : flusher_(std::make_unique<Flusher>()) {
    {
        std::lock_guard guard(shared().filesLock);
        ++shared().batchings;
    }
    try {
        flusher_->thread = std::thread([flusher = flusher_.get()] { flusher->run(); });
    } catch (const std::system_error&) {
        // No thread to spare: every line goes out as it comes.
        flusher_.reset();
        std::lock_guard guard(shared().filesLock);
        --shared().batchings;
    }
}

Batching::~Batching() {
    if (!flusher_) return;
    {
        std::lock_guard lock(flusher_->mutex);
        flusher_->stop = true;
    }
    flusher_->wake.notify_one();
    flusher_->thread.join();
    std::lock_guard guard(shared().filesLock);
    --shared().batchings;
    shared().files.writeOut();
}

}  // namespace loggo
