/*
 * Writes text straight to a descriptor and words a failed call from its errno value.
 */
#include "loggo/sysio.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace loggo {

void writeOnce(int fd, std::string_view text) {
    while (::write(fd, text.data(), text.size()) < 0 && errno == EINTR) {
    }
}

std::string errorText(std::string_view operation, std::string_view path, int code) {
    char buffer[256];
    // The GNU variant returns the message, which need not lie in buffer.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    std::string text(operation);
    text += ' ';
    text += path;
    text += ": ";
    text += message;
    return text;
}

}  // namespace loggo
