// The status line that the progress is drawn on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "cli/fdio.h"
#include "cli/statusline.h"
#include "support/tempdir.h"

namespace {

// A redraw is a carriage return, the text and an erase to the end of the line, so "bb" replaces
// "a" without a line feed.
TEST(StatusLine, RedrawsInPlaceAndEndsWithOneNewline) {
    scratch::Dir dir;
    const std::string terminalPath = dir / "terminal";
    const std::string abovePath = dir / "above";
    const int terminal = open(terminalPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int above = open(abovePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    cli::StatusLine line(terminal);
    EXPECT_EQ(line.writeAbove(above, "first\n"), 0);  // nothing shown yet: nothing to clear
    line.draw("a");
    line.draw("bb");
    // With "bb" on show, the terminal first gets a bare return and erase, which is the "\r\x1b[K"
    // between the "bb" and "c" drawings below.
    EXPECT_EQ(line.writeAbove(above, "second\n"), 0);
    line.draw("c");
    line.finish();
    // A repeated finish adds no second newline, and the write after it has nothing to clear.
    line.finish();
    EXPECT_EQ(line.writeAbove(above, "third\n"), 0);
    close(terminal);
    close(above);
    EXPECT_EQ(scratch::readFile(terminalPath), "\ra\x1b[K\rbb\x1b[K\r\x1b[K\rc\x1b[K\n");
    EXPECT_EQ(scratch::readFile(abovePath), "first\nsecond\nthird\n");
}

}  // namespace
