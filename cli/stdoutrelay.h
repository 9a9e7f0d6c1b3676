// Passes what is written on standard output through a pipe to the real
// standard output, above a status line on the same terminal, so that the log's
// lines and the progress line do not run into each other.
#pragma once

#include <optional>
#include <thread>

#include "cli/statusline.h"
#include "cli/stdoutredirect.h"

namespace cli {

class StdoutRelay {
  public:
    explicit StdoutRelay(StatusLine& statusLine);
    // Gives fd 1 back, then passes on what is left in the pipe.
    ~StdoutRelay();
    StdoutRelay(const StdoutRelay&) = delete;
    StdoutRelay& operator=(const StdoutRelay&) = delete;

  private:
    void pass();

    StatusLine& line;
    int out = -1;  // the real standard output
    int readEnd = -1;
    std::optional<StdoutRedirect> redirect;
    std::thread reader;
};

}  // namespace cli
