#include "cli/statusline.h"

#include "cli/fdio.h"

namespace cli {

namespace {

// Back to the start of the line, then erase to its end.
constexpr std::string_view CLEAR = "\r\x1b[K";

}  // namespace

void StatusLine::draw(const std::string& text) {
    const std::lock_guard lock(mutex);
    writeAll(fd, "\r" + text + "\x1b[K");
    shown = true;
}

int StatusLine::writeAbove(int outFd, std::string_view text) {
    const std::lock_guard lock(mutex);
    if (shown) {
        writeAll(fd, CLEAR);
        shown = false;
    }
    return writeWhole(outFd, text);
}

void StatusLine::finish() {
    const std::lock_guard lock(mutex);
    if (shown) {
        writeAll(fd, "\n");
        shown = false;
    }
}

}  // namespace cli
