// The terminal side of a command: where the log's echo goes, the progress line
// on standard error, and the command's own lines kept apart from both.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/args.h"
#include "cli/run.h"
#include "cli/statusline.h"

namespace cli {

inline constexpr int NOWHERE = -1;

// Where a command echoes the log's lines: nowhere unless --verbose, then to
// standard output, or to standard error when standard output carries JSON.
int echoFd(const Options& options);

class Console {
  public:
    // echoFd: where the log's lines go (standard output or error), or NOWHERE.
    // progress: draw the progress line while work runs, when standard error is
    // a terminal.
    Console(int echoFd, bool progress);
    // Gives the log its default echo back.
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Whole lines on fd, above the progress line when fd is a terminal. The
    // log's echo may fail unnoticed; a command's report may not: the text of
    // a failed write ("write standard output: No space left on device").
    [[nodiscard]] std::optional<std::string> write(int fd, std::string_view text);
    // A run (runJob or runWork with its work), the progress line drawn from
    // its ticks meanwhile and its last figures left standing.
    using Runner = std::function<RunResult(const TickFn& tick)>;
    RunResult run(const Runner& runner);

  private:
    // Shared with the echo, which another thread of the log may still hold a
    // copy of when the command is over.
    std::shared_ptr<StatusLine> line;
};

}  // namespace cli
