#include "cli/reportout.h"

#include <unistd.h>

namespace cli {
namespace {

constexpr std::size_t BATCH = 65536;

}  // namespace

ReportOut::ReportOut(Console& console, int echoFd)
    : console_(console),
      batch_(echoFd == STDOUT_FILENO || ::isatty(STDOUT_FILENO) == 1 ? 0 : BATCH) {}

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
