// Turns a terminal's echo off for a password and gives it back on every path:
// the destructor, and a terminating signal (Ctrl-C) while it is off.
#pragma once

#include <termios.h>
#include <csignal>

namespace cli {

class EchoOff {
  public:
    explicit EchoOff(int fd);
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    // False when the terminal's mode could not be changed.
    bool active() const { return changed; }

  private:
    int fd;
    bool installed = false;  // saved is valid and the handlers are in
    bool changed = false;
    termios saved{};
};

}  // namespace cli
