// Interrupting a thread that sleeps in a system call, the way a signal handler
// installed without SA_RESTART does: the call fails with EINTR unless its
// caller tries again.
#pragma once

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace interrupt {

inline pid_t threadId() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Whether the thread tid is in an interruptible sleep, as a blocked open or write is.
inline bool sleeping(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::stringstream text;
    text << stat.rdbuf();
    const std::string fields = text.str();
    const std::size_t close = fields.rfind(')');
    return close != std::string::npos && close + 2 < fields.size() && fields[close + 2] == 'S';
}

// SIGUSR1 caught by a handler that does nothing and asks for no restart, while
// the object lives.
class NoRestartHandler {
  public:
    NoRestartHandler() {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGUSR1, &action, &previous);
    }
    ~NoRestartHandler() { ::sigaction(SIGUSR1, &previous, nullptr); }
    NoRestartHandler(const NoRestartHandler&) = delete;
    NoRestartHandler& operator=(const NoRestartHandler&) = delete;

  private:
    struct sigaction previous {};
};

// Waits (up to five seconds) until thread target, of id tid, sleeps in a call,
// and sends it SIGUSR1; then gives the interrupted call a moment to return.
inline void interruptWhenBlocked(pthread_t target, pid_t tid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!sleeping(tid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::pthread_kill(target, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace interrupt
