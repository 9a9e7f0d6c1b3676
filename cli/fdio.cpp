/*
 * Moves whole texts through descriptors whose reads and writes may be cut short or interrupted.
 * Writing repeats until nothing is left. Reading gathers chunks into a secret text up to the first
 * line feed, and each way out wipes the buffer.
 */
#include "cli/fdio.h"

#include <openssl/crypto.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "cli/secret.h"

namespace cli {

int writeWhole(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        // Nothing written and no error would repeat forever, so it counts as an I/O error.
        if (n == 0) {
            return EIO;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

void writeAll(int fd, std::string_view text) {
    (void)writeWhole(fd, text);
}

std::optional<std::string> readFirstLine(int fd, std::string& error) {
    std::string line = secretText();
    std::array<char, 256> buffer{};
    // The line is a password: neither the buffer nor a failed line keeps it.
    const auto wipeBuffer = [&] { OPENSSL_cleanse(buffer.data(), buffer.size()); };
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = std::strerror(errno);
            wipeBuffer();
            wipe(line);
            return std::nullopt;
        }
        if (n == 0) {
            // The input may end without a line feed: what came so far is the line, and empty input
            // gives an empty line, not an error.
            break;
        }
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
        const std::size_t end = chunk.find('\n');
        // Without a line feed end is npos, and substr takes the whole chunk.
        appendSecret(line, chunk.substr(0, end));
        if (line.size() > MAX_LINE) {
            error = "the first line is longer than " + std::to_string(MAX_LINE) +
                    " bytes (1 MiB), more than a password holds";
            wipeBuffer();
            wipe(line);
            return std::nullopt;
        }
        if (end != std::string_view::npos) {
            break;
        }
    }
    wipeBuffer();
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

}  // namespace cli
