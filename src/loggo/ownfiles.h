// The log's own files as a walk of a tree meets them, so that a run over the
// directory the log writes to passes over the files it is writing.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "loggo/loggo.h"

namespace loggo {

class OwnFiles {
  public:
    // Of the configuration in force, or none while the log is not configured.
    OwnFiles();
    explicit OwnFiles(const Config& config);

    // Whether the entry name of the directory dir is a log file: a name of the
    // form prefix_LEVEL_YYYY-MM-DD.log, any day, in the log's directory
    // however dir spells it (relative, through a link, with a trailing "/").
    bool contains(const std::string& dir, std::string_view name) const;

  private:
    bool known_ = false;  // the log's directory could be looked at
    std::string prefix_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

}  // namespace loggo
