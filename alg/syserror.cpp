#include "alg/syserror.h"

#include <cerrno>
#include <utility>

#include "loggo/sysio.h"

namespace alg {

// The log words its own open failures the same way; one wording for both.
std::string SysError::message() const {
    return loggo::errorText(op, path, code);
}

SysError lastError(std::string op, std::string path) {
    return SysError{std::move(op), std::move(path), errno};
}

std::ostream& operator<<(std::ostream& out, const SysError& err) {
    return out << err.message();
}

}  // namespace alg
