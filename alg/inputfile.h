// Opening a file of the input tree the way every pass over it does.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "alg/fileio.h"
#include "alg/syserror.h"

namespace alg {

// What opening an input found: a regular file, something else (a FIFO, a
// socket, a device, a link that leads nowhere, round in a loop or to a
// directory), or a failure that stops the run.
struct InputOpen {
    bool regular = false;
    std::optional<SysError> error;
};

// Opens an input for reading; st holds the status of what was opened.
// O_NONBLOCK keeps a FIFO without a writer from hanging the run, and O_NOCTTY
// keeps a terminal from becoming the process's own; on a regular file neither
// changes anything.
[[nodiscard]] InputOpen tryOpenInput(const std::string& path, File& file, struct stat& st);

// What tryOpenInput would find, for a look that must not disturb anything:
// what is no regular file by its status is not opened at all.
[[nodiscard]] InputOpen lookAtInput(const std::string& path, struct stat& st);

// Whether the input open as file is still what opened described: the same
// size, modification and change times. Every write moves the change time, so
// an input that a writer changed while it was read does not pass; a failed
// fstat does not either.
[[nodiscard]] bool unchangedSinceOpen(const File& file, const struct stat& opened);

// tryOpenInput, whose failure aborts; answers whether the input is a regular file.
[[nodiscard]] bool openInput(const std::string& path, File& file, struct stat& st);

}  // namespace alg
