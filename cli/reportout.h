// A command's report on standard output in writes of many lines: one write
// per set would cost a tree of many small sets as much as reading them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "cli/console.h"

namespace cli {

class ReportOut {
  public:
    // Each line at once where a terminal shows it or the log's echo shares
    // standard output (echoFd), else in batches.
    ReportOut(Console& console, int echoFd);
    // Adds text, written once the lines kept pass a batch; the text of a
    // failed write ("write standard output: No space left on device").
    [[nodiscard]] std::optional<std::string> put(std::string_view text);
    // Writes what is kept: before anything else goes to standard output or
    // error, and before the command ends.
    [[nodiscard]] std::optional<std::string> flush();

  private:
    Console& console_;
    std::size_t batch_;
    std::string pending_;
};

}  // namespace cli
