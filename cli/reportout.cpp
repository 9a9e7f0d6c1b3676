#include "cli/reportout.h"

#include <sys/stat.h>
#include <unistd.h>

namespace cli {
namespace {

constexpr std::size_t BATCH = 65536;

// Whether standard output is a file or a device such as /dev/null, which
// nobody reads as it is written; a terminal, a pipe or a socket is read so.
bool toFile() {
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0) return false;
    return S_ISREG(st.st_mode) || (S_ISCHR(st.st_mode) && ::isatty(STDOUT_FILENO) != 1);
}

}  // namespace

ReportOut::ReportOut(Console& console, int echoFd, Batches batches)
    : console_(console),
      batch_(echoFd == STDOUT_FILENO || ::isatty(STDOUT_FILENO) == 1 ||
                     (batches == Batches::ToFiles && !toFile())
                 ? 0
                 : BATCH) {}

std::optional<std::string> ReportOut::put(std::string_view text) {
    pending_ += text;
    if (pending_.size() <= batch_) return std::nullopt;
    return flush();
}

std::optional<std::string> ReportOut::flush() {
    if (pending_.empty()) return std::nullopt;
    auto err = console_.write(STDOUT_FILENO, pending_);
    pending_.clear();
    return err;
}

}  // namespace cli
