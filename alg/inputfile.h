// Opening a file of the input tree the way every pass over it does.
#pragma once

#include <sys/stat.h>

#include <string>

#include "alg/fileio.h"

namespace alg {

// Opens an input for reading and answers whether it is a regular file, whose
// status st then holds; a file that cannot be opened aborts, unless it is no
// regular file anyway. O_NONBLOCK keeps a FIFO without a writer from hanging
// the run, and O_NOCTTY keeps a terminal from becoming the process's own; on a
// regular file neither changes anything.
[[nodiscard]] bool openInput(const std::string& path, File& file, struct stat& st);

}  // namespace alg
