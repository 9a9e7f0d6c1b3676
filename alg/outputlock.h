// One run per output directory: two runs into one output would share its
// temporaries and set members and overwrite each other's files.
#pragma once

#include <string>

#include "alg/fileio.h"

namespace alg {

// The state file a run holds locked in its output directory. A file, not the
// directory itself, because a network file system (NFS) locks only files
// opened for writing, and then across its clients.
inline constexpr const char* LOCK_NAME = "vorlantexiumLOCK";

// An exclusive flock(2) on OUTPUT/vorlantexiumLOCK, held for the object's
// life; the file is removed when it ends. The kernel drops the lock when the
// process ends, however it ends, so a killed run never blocks the next one:
// its file stays, and the next run takes it over.
class OutputLock {
  public:
    // Aborts at once, without waiting, when another run holds the directory.
    explicit OutputLock(const std::string& output);
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;
    ~OutputLock();

  private:
    std::string path;
    File file;
};

}  // namespace alg
