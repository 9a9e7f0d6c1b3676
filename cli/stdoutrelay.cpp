/*
 * Puts a pipe in place of fd 1 and has a reader thread hand its text to the status line, which
 * writes it to the saved standard output. If the pipe or the saved copy cannot be made, fd 1 stays
 * as it was and no thread starts.
 */
#include "cli/stdoutrelay.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

namespace cli {

StdoutRelay::StdoutRelay(StatusLine& statusLine) : line(statusLine) {
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0) {
        return;
    }
    out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (out < 0) {
        close(ends[0]);
        close(ends[1]);
        return;
    }
    readEnd = ends[0];
    redirect.emplace(ends[1]);
    // fd 1 now holds the only write end: giving fd 1 back ends the pipe.
    close(ends[1]);
    reader = std::thread([this] { pass(); });
}

StdoutRelay::~StdoutRelay() {
    // This must come before the join: restoring fd 1 closes the last write end, and only then does
    // the reader's read return 0. Joining first would wait forever.
    redirect.reset();
    if (reader.joinable()) {
        reader.join();
    }
    if (readEnd >= 0) {
        close(readEnd);
    }
    if (out >= 0) {
        close(out);
    }
}

void StdoutRelay::pass() {
    std::string pending;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = read(readEnd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        pending.append(buffer.data(), static_cast<std::size_t>(n));
        // Only whole lines: the status line's redraw would overwrite a part.
        const std::size_t end = pending.rfind('\n');
        if (end != std::string::npos) {
            line.writeAbove(out, std::string_view(pending).substr(0, end + 1));
            pending.erase(0, end + 1);
        }
    }
    // The last text may lack a newline; it is passed on as it is, not dropped.
    if (!pending.empty()) {
        line.writeAbove(out, pending);
    }
}

}  // namespace cli
