// One line on a terminal that is redrawn in place, with room for other text to
// appear above it.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace cli {

class StatusLine {
  public:
    explicit StatusLine(int terminalFd) : fd(terminalFd) {}

    // Replaces the line with text.
    void draw(const std::string& text);
    // Clears the line and writes text (whole lines) to outFd; the line comes
    // back at the next draw. The errno of a failed write of text, or 0.
    [[nodiscard]] int writeAbove(int outFd, std::string_view text);
    // Ends the line, so that later output starts on a line of its own.
    void finish();

  private:
    std::mutex mutex;
    int fd;
    bool shown = false;
};

}  // namespace cli
