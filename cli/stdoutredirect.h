// Points standard output (fd 1) at another file for as long as it lives. The
// log writes its echo to fd 1 directly, so this is what steers it.
#pragma once

namespace cli {

class StdoutRedirect {
  public:
    // target stays the caller's: fd 1 gets a copy of it.
    explicit StdoutRedirect(int target);
    ~StdoutRedirect();
    StdoutRedirect(const StdoutRedirect&) = delete;
    StdoutRedirect& operator=(const StdoutRedirect&) = delete;

  private:
    int saved;  // the earlier standard output, or -1 when nothing was changed
};

}  // namespace cli
