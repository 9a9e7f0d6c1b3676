// Streaming through the page cache without staying in it: a run over 100 GB
// should neither push the user's other files out of memory nor fill it with
// dirty pages that the final flush then waits for all at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "alg/fileio.h"
#include "alg/syserror.h"

namespace alg {

// An input read once from its start: the pages that the stream itself brought
// into the cache are dropped as soon as they are read; pages that were cached
// before the stream came near them stay.
class ReadTrail {
  public:
    // size: the regular file's length when it was opened, known to the caller
    // already; the trail looks no further.
    ReadTrail(const File& file, std::int64_t size);
    // Before each read: learns which pages a little ahead are cached already,
    // far enough ahead that the kernel's read-ahead has not reached them.
    void look();
    // After each read of n bytes.
    void passed(std::size_t n);

  private:
    int fd_;
    bool usable_ = true;  // false for inputs that cannot be mapped
    std::int64_t size_;
    std::int64_t offset_ = 0;   // bytes read
    std::int64_t decided_ = 0;  // pages before this offset are dealt with
    std::int64_t known_ = 0;    // cached_ covers the pages from decided_ to here
    std::deque<bool> cached_;   // one per page
};

// After each write of n bytes that end at offset end of file, once the file
// is a few MiB long: starts their write-back at once, and waits for the
// write-back of what lies those MiB further back and drops that from the
// cache. Answers a write-back error.
[[nodiscard]] std::optional<SysError> writeBehind(const File& file, std::int64_t end,
                                                  std::size_t n);

// Once an output's bytes are all written: starts the write-back of what it
// still holds dirty, without waiting. The worker that wrote it then finds its
// blocks on disk, not the batch's flush on its one thread for every file at
// the end. Answers a write-back error.
[[nodiscard]] std::optional<SysError> startWriteBack(const File& file);

// The workers from which on each starts the write-back of what it wrote: a
// few the flush's one thread keeps up with, and it costs less there, a batch
// at a time.
inline constexpr std::size_t WRITE_BACK_WORKERS = 4;

}  // namespace alg
