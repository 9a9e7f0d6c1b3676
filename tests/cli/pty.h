// A pseudo-terminal for tests that talk to a password prompt or read what is
// drawn on a terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace clitest {

class Pty {
  public:
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        slaveName = ptsname(master);
        // Held open so that the terminal does not hang up between users.
        slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) {
            throw std::runtime_error("cannot open " + slaveName);
        }
    }
    ~Pty() {
        close(slave);
        close(master);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool echoOn() const {
        termios mode{};
        tcgetattr(slave, &mode);
        return (mode.c_lflag & ECHO) != 0;
    }

    void type(std::string_view text) const {
        if (write(master, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            throw std::runtime_error("write to terminal failed");
        }
    }

    // What the terminal showed, up to and including marker; all of it, and an
    // empty marker never found, when nothing more comes within the timeout.
    std::string readUntil(std::string_view marker,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const std::size_t at = marker.empty() ? std::string::npos : shown.find(marker);
            if (at != std::string::npos) {
                std::string upTo = shown.substr(0, at + marker.size());
                shown.erase(0, at + marker.size());
                return upTo;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{master, POLLIN, 0};
            std::array<char, 4096> buffer{};
            ssize_t n = 0;
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0 ||
                (n = read(master, buffer.data(), buffer.size())) <= 0) {
                std::string all;
                all.swap(shown);
                return all;
            }
            shown.append(buffer.data(), static_cast<std::size_t>(n));
        }
    }

    int master = -1;
    int slave = -1;
    std::string slaveName;

  private:
    std::string shown;  // read from the master, not handed out yet
};

}  // namespace clitest
