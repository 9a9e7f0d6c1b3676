#include "alg/pagecache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace alg {
namespace {

// Well beyond the kernel's read-ahead (8 MiB windows, one more started ahead,
// on a disk tuned for streaming), learnt in steps of a quarter of that.
constexpr std::int64_t LOOK_AHEAD = 67108864;
constexpr std::int64_t LOOK_STEP = LOOK_AHEAD / 4;
// Dirty data in flight per output file.
constexpr off_t WRITE_LAG = 8388608;

std::int64_t pageSize() {
    static const std::int64_t size = ::sysconf(_SC_PAGESIZE);
    return size;
}

// cachestat(2), Linux 6.5 on; the C library and its kernel headers may be older.
constexpr long CACHESTAT_CALL = 451;
struct CachestatRange {
    std::uint64_t off;
    std::uint64_t len;
};
struct Cachestat {
    std::uint64_t nrCache;
    std::uint64_t nrDirty;
    std::uint64_t nrWriteback;
    std::uint64_t nrEvicted;
    std::uint64_t nrRecentlyEvicted;
};

// How many pages of the range are cached, in one call and without a
// mapping; none where the kernel cannot tell.
std::optional<std::uint64_t> cachedCount(int fd, std::int64_t offset, std::int64_t length) {
    CachestatRange range{static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(length)};
    Cachestat stat{};
    if (::syscall(CACHESTAT_CALL, fd, &range, &stat, 0) != 0) return std::nullopt;
    return stat.nrCache;
}

// File systems and file kinds without write-back of their own.
bool writeBackUnsupported(int code) {
    return code == EINVAL || code == ESPIPE || code == ENOSYS || code == EOPNOTSUPP;
}

std::optional<SysError> syncRange(const File& file, off_t start, off_t length, unsigned int flags) {
    if (::sync_file_range(file.fd(), start, length, flags) == 0) return std::nullopt;
    if (writeBackUnsupported(errno)) return std::nullopt;
    return lastError("sync", file.path());
}

}  // namespace

ReadTrail::ReadTrail(const File& file, std::int64_t size) : fd_(file.fd()), size_(size) {}

void ReadTrail::look() {
    while (usable_ && known_ < std::min(offset_ + LOOK_AHEAD, size_)) {
        // mincore answers for pages of a file mapping that were never touched.
        const std::int64_t length =
            std::min(LOOK_STEP, size_ - known_ + pageSize() - 1) / pageSize() * pageSize();
        // The common cases, a file read from the cache and one read from the
        // disk alone, need no page by page answer: a small file costs one call.
        const auto count = static_cast<std::uint64_t>(length / pageSize());
        if (const auto cached = cachedCount(fd_, known_, length);
            cached && (*cached == 0 || *cached == count)) {
            cached_.insert(cached_.end(), static_cast<std::size_t>(count), *cached != 0);
            known_ += length;
            continue;
        }
        void* const map =
            ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED, fd_, known_);
        if (map == MAP_FAILED) {
            usable_ = false;
            return;
        }
        std::vector<unsigned char> pages(static_cast<std::size_t>(length / pageSize()));
        const int rc = ::mincore(map, static_cast<std::size_t>(length), pages.data());
        ::munmap(map, static_cast<std::size_t>(length));
        if (rc != 0) {
            usable_ = false;
            return;
        }
        for (const unsigned char page : pages) cached_.push_back((page & 1) != 0);
        known_ += length;
    }
}

void ReadTrail::passed(std::size_t n) {
    offset_ += static_cast<std::int64_t>(n);
    if (!usable_) return;
    // Whole pages only, but for the file's last; a page read in part is dealt
    // with after the next read.
    const std::int64_t end =
        offset_ >= size_ ? known_ : std::min(offset_ / pageSize() * pageSize(), known_);
    std::int64_t runStart = -1;
    auto dropRun = [&](std::int64_t runEnd) {
        if (runStart >= 0)
            (void)::posix_fadvise(fd_, runStart, runEnd - runStart, POSIX_FADV_DONTNEED);
        runStart = -1;
    };
    for (; decided_ < end; decided_ += pageSize()) {
        const bool wasCached = cached_.front();
        cached_.pop_front();
        if (wasCached) {
            dropRun(decided_);
        } else if (runStart < 0) {
            runStart = decided_;
        }
    }
    dropRun(decided_);
}

std::optional<SysError> writeBehind(const File& file, std::int64_t end, std::size_t n) {
    const auto length = static_cast<off_t>(n);
    // A file's first MiBs wait until it is whole: for its worker to start
    // their write-back, or for the batch's flush, which writes many small
    // files in one go.
    if (end - length < WRITE_LAG) return std::nullopt;
    if (auto err = syncRange(file, end - length, length, SYNC_FILE_RANGE_WRITE)) return err;
    const off_t behind = end - length - WRITE_LAG;
    if (auto err = syncRange(
            file, behind, length,
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)) {
        return err;
    }
    (void)::posix_fadvise(file.fd(), behind, length, POSIX_FADV_DONTNEED);
    return std::nullopt;
}

std::optional<SysError> startWriteBack(const File& file) {
    return syncRange(file, 0, 0, SYNC_FILE_RANGE_WRITE);
}

}  // namespace alg
