#include "main/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

namespace vorlui {

namespace {

constexpr const char* SETTINGS_FILE = ".vorlantexium.json";

}  // namespace

Config gConfig;

void saveJson(Config c) {
    // Never through a link planted in the working directory, never waiting
    // for the reader of a FIFO.
    const int fd = ::open(SETTINGS_FILE,
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) return;
    const std::string bytes = encodeSettings(c);
    // A short write leaves a short file, which the next start reads as no settings.
    [[maybe_unused]] const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    ::close(fd);
}

std::optional<Config> loadJson() {
    // A FIFO gives no bytes at once instead of holding the window's start.
    const int fd = ::open(SETTINGS_FILE, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    std::array<char, 4096> chunk;
    // A read error ends the file: what came before it is parsed.
    for (ssize_t n; (n = ::read(fd, chunk.data(), chunk.size())) > 0;) {
        bytes.append(chunk.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return parseSettings(bytes);
}

}  // namespace vorlui
