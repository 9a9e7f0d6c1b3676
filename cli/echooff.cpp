/*
 * Hides what is typed on a terminal for as long as an object lives. The constructor saves the
 * mode, puts in the handlers and only then turns the echo off, so no signal finds it off without a
 * handler. Mode and earlier handlers sit in globals, so only one object may live at a time.
 */
#include "cli/echooff.h"

#include <array>
#include <csignal>

namespace cli {

namespace {

constexpr std::array<int, 4> TERMINATING = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// What the signal handler needs; set before the handlers go in.
int gEchoFd = -1;
termios gEchoSaved{};
std::array<struct sigaction, TERMINATING.size()> gPrevious{};

void restoreAndRaise(int sig) {
    tcsetattr(gEchoFd, TCSANOW, &gEchoSaved);
    signal(sig, SIG_DFL);
    // The signal is blocked while its handler runs, so the default action ends the process once
    // this returns.
    raise(sig);
}

}  // namespace

EchoOff::EchoOff(int terminalFd) : fd(terminalFd) {
    if (tcgetattr(fd, &saved) != 0) {
        return;
    }
    gEchoFd = fd;
    gEchoSaved = saved;
    struct sigaction action {};
    action.sa_handler = restoreAndRaise;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < TERMINATING.size(); ++i) {
        sigaction(TERMINATING[i], nullptr, &gPrevious[i]);
        // A signal the caller chose to ignore (nohup) stays ignored.
        if (gPrevious[i].sa_handler != SIG_IGN) {
            sigaction(TERMINATING[i], &action, nullptr);
        }
    }
    installed = true;
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    changed = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
}

EchoOff::~EchoOff() {
    if (!installed) {
        return;
    }
    tcsetattr(fd, TCSANOW, &saved);
    for (std::size_t i = 0; i < TERMINATING.size(); ++i) {
        sigaction(TERMINATING[i], &gPrevious[i], nullptr);
    }
    gEchoFd = -1;
}

}  // namespace cli
