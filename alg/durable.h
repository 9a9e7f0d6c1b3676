// Getting finished outputs onto stable storage and under their final names, so
// that a crash or an abort never leaves a short file where a complete one is
// expected.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "alg/fileio.h"

namespace alg {

// Finished files wait here and are made durable together, one flush of their
// file system for many files instead of one fsync each; only then are they
// moved to their final names and listed as done. A kill before the flush
// leaves unlisted files, done again by the next run; never a listed file that
// is not on disk. A failure of the flush aborts and lists nothing.
class DurableBatch {
  public:
    // Flushed when this many files wait, or when the oldest has waited this long.
    static constexpr std::size_t MAX_FILES = 256;
    static constexpr std::chrono::milliseconds MAX_WAIT{250};

    // Done-list lines go to the done list of output.
    explicit DurableBatch(std::string output, std::chrono::milliseconds maxWait = MAX_WAIT);
    DurableBatch(const DurableBatch&) = delete;
    DurableBatch& operator=(const DurableBatch&) = delete;
    ~DurableBatch();

    // An output file whose bytes are all written, not the last of its input;
    // it stays open until the flush, which reads its write-back errors from it.
    void keep(File file);
    // An input whose outputs are all written, last its final one: after the
    // flush, tmp (when not empty, beside target) moves to target, then ss
    // gets its done-list line.
    void finish(std::string ss, File last, std::string tmp = {}, std::string target = {});
    // Flushes when the oldest waiting file has waited too long.
    void flushIfDue();
    // Makes every kept file durable, moves and lists the finished inputs; a
    // failure aborts.
    void flush();

  private:
    struct Kept {
        File file;
        dev_t dev = 0;
    };
    struct Finished {
        std::string ss;
        std::string tmp;
        std::string target;
    };

    void add(File file);
    bool waitedTooLong() const;
    // syncfs(2) once per file system of the kept files.
    std::optional<SysError> syncFileSystems() const;
    std::optional<SysError> makeDurable() const;
    // flush, answering the first failure instead of aborting.
    std::optional<SysError> tryFlush();

    std::string output_;
    std::chrono::milliseconds maxWait_;
    std::vector<Kept> kept_;
    std::vector<Finished> finished_;
    std::chrono::steady_clock::time_point oldest_;
};

// fsync(2) of one file that goes to disk on its own, outside any batch, as the
// check file does.
std::optional<SysError> syncFile(const File& file);
// Moves the complete file tmp to target, never replacing an existing target.
std::optional<SysError> placeFile(const std::string& tmp, const std::string& target);
// fsync(2) of a directory, so that a name just placed in it survives a crash.
std::optional<SysError> syncDir(const std::string& dir);

// Where a plain file is written before it is complete: beside target, under a
// name that the walk takes for a state file in either mode and that is the same
// on every run, so that a temporary left by an interrupted run is reused.
std::string tempPathFor(const std::string& target);

}  // namespace alg
