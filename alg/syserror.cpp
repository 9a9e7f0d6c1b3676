#include "alg/syserror.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace alg {

namespace {

// strerror_r comes in two flavours: the GNU one returns the text, the POSIX
// one fills the buffer and returns a status. Either way no shared buffer is used.
[[maybe_unused]] const char* pickText(const char* text, const char* /*buffer*/) {
    return text;
}
[[maybe_unused]] const char* pickText(int status, const char* buffer) {
    return status == 0 ? buffer : "Unknown error";
}

std::string systemMessage(int code) {
    char buffer[256] = {};
    return pickText(strerror_r(code, buffer, sizeof buffer), buffer);
}

}  // namespace

std::string SysError::message() const {
    return op + " " + path + ": " + systemMessage(code);
}

SysError lastError(std::string op, std::string path) {
    return SysError{std::move(op), std::move(path), errno};
}

std::ostream& operator<<(std::ostream& out, const SysError& err) {
    return out << err.message();
}

}  // namespace alg
