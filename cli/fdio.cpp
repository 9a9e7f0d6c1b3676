#include "cli/fdio.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace cli {

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::optional<std::string> readFirstLine(int fd, std::string& error) {
    std::string line;
    std::array<char, 256> buffer{};
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
        const std::size_t end = chunk.find('\n');
        line.append(chunk.substr(0, end));
        if (end != std::string_view::npos) {
            break;
        }
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

}  // namespace cli
