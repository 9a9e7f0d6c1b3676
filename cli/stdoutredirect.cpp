/*
 * Swaps fd 1 with dup2 and later swaps it back, flushing stdout before each switch so that
 * buffered text reaches the descriptor it was printed for.
 */
#include "cli/stdoutredirect.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace cli {

StdoutRedirect::StdoutRedirect(int target) {
    std::fflush(stdout);
    saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved >= 0 && dup2(target, STDOUT_FILENO) < 0) {
        close(saved);
        saved = -1;
    }
}

StdoutRedirect::~StdoutRedirect() {
    if (saved < 0) {
        return;
    }
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

}  // namespace cli
