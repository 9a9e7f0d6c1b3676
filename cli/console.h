// Where the log's echo goes while a command runs, and the run's progress line.
#pragma once

#include <memory>

#include "cli/run.h"
#include "cli/statusline.h"
#include "loggo/loggo.h"

namespace cli {

// Whole lines written to fd.
loggo::Echo echoTo(int fd);
// Swallows every line.
loggo::Echo echoNowhere();

// Sets the log's echo for as long as it lives, then gives back the default.
class EchoScope {
  public:
    explicit EchoScope(loggo::Echo echo) { loggo::setEcho(std::move(echo)); }
    ~EchoScope() { loggo::setEcho({}); }
    EchoScope(const EchoScope&) = delete;
    EchoScope& operator=(const EchoScope&) = delete;
};

// Runs the job with the echo on standard output (nowhere when quiet) and, when
// standard error is a terminal, the progress line there, the echo's lines
// written above it.
RunResult runJobOnConsole(JobRequest& request, bool quiet);

}  // namespace cli
