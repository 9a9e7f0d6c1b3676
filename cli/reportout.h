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
    enum class Batches {
        Always,   // for a report that comes at once
        ToFiles,  // for a long one: a pipe's reader sees each line as it comes
    };
    // Each line at once where a terminal shows it or the log's echo shares
    // standard output (echoFd), else in batches where batches says.
    ReportOut(Console& console, int echoFd, Batches batches);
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
