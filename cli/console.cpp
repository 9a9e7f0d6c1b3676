/*
 * Keeps the log's echo, a command's own lines and the progress line from garbling each other on a
 * terminal. Echo and write both go through writeTo, which puts text above the progress line when
 * there is one and the descriptor is a terminal. run feeds each tick to a rate meter and redraws
 * the line from it.
 */
#include "cli/console.h"

#include <unistd.h>

#include <cstring>

#include "cli/fdio.h"
#include "cli/ratemeter.h"
#include "loggo/loggo.h"

namespace cli {

namespace {

// The errno of a failed write, or 0.
int writeTo(const std::shared_ptr<StatusLine>& line, int fd, std::string_view text) {
    // Only a terminal shows the progress line and other output mixed.
    if (line && isatty(fd)) return line->writeAbove(fd, text);
    return writeWhole(fd, text);
}

}  // namespace

int echoFd(const Options& options) {
    if (!options.verbose) return NOWHERE;
    return options.json ? STDERR_FILENO : STDOUT_FILENO;
}

Console::Console(int echoFd, bool progress) {
    if (progress && isatty(STDERR_FILENO)) line = std::make_shared<StatusLine>(STDERR_FILENO);
    if (echoFd == NOWHERE) {
        // An empty function would bring back the log's default echo, as the destructor does;
        // silence needs one that does nothing.
        loggo::setEcho([](std::string_view) {});
    } else {
        loggo::setEcho(
            [shown = line, echoFd](std::string_view text) { (void)writeTo(shown, echoFd, text); });
    }
}

Console::~Console() {
    loggo::setEcho({});
}

std::optional<std::string> Console::write(int fd, std::string_view text) {
    const int code = writeTo(line, fd, text);
    if (code == 0) return std::nullopt;
    const char* name = fd == STDOUT_FILENO   ? "standard output"
                       : fd == STDERR_FILENO ? "standard error"
                                             : "output";
    return std::string("write ") + name + ": " + std::strerror(code);
}

RunResult Console::run(const Runner& runner) {
    if (!line) return runner({});
    RateMeter meter;
    // Counted from the start, so that the first tick has a rate already.
    meter.add(0.0, ProgressSample{});
    const RunResult result = runner([&](const ProgressSample& sample, double seconds) {
        meter.add(seconds, sample);
        line->draw(progressLine(sample, meter.bytesPerSecond()));
    });
    // The closing figures come from the result, as the last tick may lie before the end of the
    // work.
    meter.add(result.seconds, result.last);
    line->draw(progressLine(result.last, meter.bytesPerSecond()));
    line->finish();
    return result;
}

}  // namespace cli
