// One run per output directory: two runs into one output would share its
// temporaries and set members and overwrite each other's files. And a sealed
// tree held still while it is read: no seal into it until the reads end.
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

    // A seal into output, once its check file is there: an exclusive flock
    // on the check file beside the one on the lock file, held as long. Aborts
    // at once when an open, a verify or a check of the tree holds it.
    void keepReadersOut(const std::string& output);

  private:
    std::string path;
    File file;
    File checkFile;
};

// A shared flock(2) on a sealed tree's check file while an open, a verify or
// a check reads the tree, held for the object's life. The check file is there
// in every tree that a seal of this version made and is never replaced, so
// the reader writes nothing and needs no right to write: a tree on a
// read-only medium is locked all the same. A tree without one is read
// without the lock (its check file's absence is the run's to judge), as is a
// file system without locks, which a log line tells; the opener finds a
// member that changes while it is read either way.
class TreeReadLock {
  public:
    // Aborts at once, without waiting, when a seal writes into the tree.
    explicit TreeReadLock(const std::string& tree);
    TreeReadLock(const TreeReadLock&) = delete;
    TreeReadLock& operator=(const TreeReadLock&) = delete;

    bool held() const { return file.isOpen(); }

  private:
    File file;
};

}  // namespace alg
