// The status line, and what steers standard output during a run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "cli/fdio.h"
#include "cli/statusline.h"
#include "cli/stdoutredirect.h"
#include "cli/stdoutrelay.h"
#include "tempdir.h"

namespace {

// Standard output pointed at a file of the test for the whole test.
class StdoutToFile : public testing::Test {
  protected:
    StdoutToFile() {
        saved = dup(STDOUT_FILENO);
        const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    ~StdoutToFile() override {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }

    clitest::TempDir dir;
    std::string outPath = dir / "stdout";
    int saved = -1;
};

TEST_F(StdoutToFile, RedirectLastsAsLongAsItLives) {
    const std::string otherPath = dir / "other";
    const int other = open(otherPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    cli::writeAll(STDOUT_FILENO, "before ");
    {
        cli::StdoutRedirect redirect(other);
        cli::writeAll(STDOUT_FILENO, "inside");
    }
    cli::writeAll(STDOUT_FILENO, "after");
    close(other);
    EXPECT_EQ(clitest::readFile(outPath), "before after");
    EXPECT_EQ(clitest::readFile(otherPath), "inside");
}

TEST_F(StdoutToFile, RelayPassesEverythingOnAndClearsTheStatusLineFirst) {
    const std::string terminalPath = dir / "terminal";
    const int terminal = open(terminalPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    {
        cli::StatusLine line(terminal);
        cli::StdoutRelay relay(line);
        line.draw("1/2 files");
        cli::writeAll(STDOUT_FILENO, "[INFO] a log line\n");
        cli::writeAll(STDOUT_FILENO, "no line end");
    }
    cli::writeAll(STDOUT_FILENO, " | after");
    close(terminal);
    EXPECT_EQ(clitest::readFile(outPath), "[INFO] a log line\nno line end | after");
    EXPECT_EQ(clitest::readFile(terminalPath), "\r1/2 files\x1b[K\r\x1b[K");
}

TEST(StatusLine, RedrawsInPlaceAndEndsWithOneNewline) {
    clitest::TempDir dir;
    const std::string terminalPath = dir / "terminal";
    const std::string abovePath = dir / "above";
    const int terminal = open(terminalPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int above = open(abovePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    cli::StatusLine line(terminal);
    line.writeAbove(above, "first\n");  // nothing shown yet: nothing to clear
    line.draw("a");
    line.draw("bb");
    line.writeAbove(above, "second\n");
    line.draw("c");
    line.finish();
    line.finish();
    line.writeAbove(above, "third\n");
    close(terminal);
    close(above);
    EXPECT_EQ(clitest::readFile(terminalPath), "\ra\x1b[K\rbb\x1b[K\r\x1b[K\rc\x1b[K\n");
    EXPECT_EQ(clitest::readFile(abovePath), "first\nsecond\nthird\n");
}

}  // namespace
