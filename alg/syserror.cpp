#include "alg/syserror.h"

#include <cerrno>
#include <utility>

#include "loggo/sysio.h"

namespace alg {
namespace {

// The operation of a refused link; no system call goes by this name.
constexpr const char* REFUSED_LINK = "refuse link";

}  // namespace

// The log words its own open failures the same way; one wording for both.
std::string SysError::message() const {
    if (isLinkRefusal()) return path + " is a symbolic link: not writing through it";
    return loggo::errorText(op, path, code);
}

bool SysError::isLinkRefusal() const {
    return op == REFUSED_LINK;
}

SysError linkRefusal(std::string path) {
    return SysError{REFUSED_LINK, std::move(path), ELOOP};
}

bool attributesUnsupported(int code) {
    return code == EPERM || code == EOPNOTSUPP || code == ENOTSUP;
}

SysError lastError(std::string op, std::string path) {
    return SysError{std::move(op), std::move(path), errno};
}

std::ostream& operator<<(std::ostream& out, const SysError& err) {
    return out << err.message();
}

}  // namespace alg
