// A failed platform operation: reads "open /in/: No such file or directory".
#pragma once

#include <ostream>
#include <string>

namespace alg {

struct SysError {
    std::string op;    // the operation's name: open, read, write, stat, rename, ...
    std::string path;  // the path exactly as passed to the operation
    int code = 0;      // errno
    std::string message() const;
    bool isLinkRefusal() const;
};

// A symbolic link met where an output goes, refused rather than followed or
// removed: reads "PATH is a symbolic link: not writing through it".
SysError linkRefusal(std::string path);

// The error of the last failed call, from errno.
SysError lastError(std::string op, std::string path);

// Whether a failed chmod or utimens means the file system keeps no such
// attribute (FAT and the like), which leaves the data whole all the same.
bool attributesUnsupported(int code);

std::ostream& operator<<(std::ostream& out, const SysError& err);

}  // namespace alg
