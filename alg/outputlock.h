// One run per output directory: two runs into one output would share its
// temporaries and set members and overwrite each other's files.
#pragma once

#include <string>

#include "alg/fileio.h"

namespace alg {

// An exclusive flock(2) on the output directory itself, held for the object's
// life. The kernel drops it when the process ends, however it ends, so a
// killed run never blocks the next one.
class OutputLock {
  public:
    // Aborts at once, without waiting, when another run holds the directory.
    explicit OutputLock(const std::string& output);

  private:
    File dir;
};

}  // namespace alg
