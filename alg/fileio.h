// Thin POSIX file helpers: every failure comes back as a SysError naming the
// operation and the path exactly as passed.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "alg/syserror.h"

namespace alg {

// An open descriptor, closed when dropped; the result of the close is not examined.
class File {
  public:
    File() = default;
    File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // The path that later errors name, where another than the opened one says more.
    void describeAs(std::string path) { path_ = std::move(path); }
    bool isOpen() const { return fd_ >= 0; }
    void close();
    // The length that prepareStream took room for on disk, 0 when none.
    std::int64_t reserved() const { return reserved_; }

  private:
    friend void prepareStream(File& file, std::int64_t length);
    int fd_ = -1;
    std::string path_;
    std::int64_t reserved_ = 0;
};

// open(2) with O_CLOEXEC added; the error reads "open PATH: message".
[[nodiscard]] std::optional<SysError> openFile(const std::string& path, int flags, mode_t mode,
                                               File& file);
// One read(2) of up to data.size() bytes, retried on EINTR; n is 0 at the end of the file.
[[nodiscard]] std::optional<SysError> readSome(const File& file, std::span<std::uint8_t> data,
                                               std::size_t& n);
// write(2) until all of data is written or a call fails; written counts what was written.
// A call that writes nothing without an error stops the loop short.
[[nodiscard]] std::optional<SysError> writeAll(const File& file, std::span<const std::uint8_t> data,
                                               std::size_t& written);
// The same with pwrite(2), from offset at on, leaving the file offset alone.
[[nodiscard]] std::optional<SysError> writeAllAt(const File& file, std::int64_t at,
                                                 std::span<const std::uint8_t> data,
                                                 std::size_t& written);
// What writing a block met: a failed call, or a call that wrote less
// without an error ("diff size 1048576 4096").
struct WriteFailure {
    std::optional<SysError> error;
    std::string text;
    // Ends the run with it, on the calling thread.
    [[noreturn]] void raise() const;
};
// Files this long or longer are streamed past the page cache; shorter ones
// go through it, to reach the disk with their batch's single flush.
inline constexpr std::int64_t STREAM_MIN = 8388608;
// Readies file, created empty, for a stream of length bytes written from its
// start. A long one has its room taken on disk at once (so that writes at
// distinct places can be under way together, none extending the file), and
// its writes then bypass the page cache where the file system allows that.
// Where either is refused the stream goes through the cache as before.
void prepareStream(File& file, std::int64_t length);
// Writes the whole block to ofile at offset at: where the file bypasses the
// cache, its aligned part straight to the disk and the rest through the cache;
// otherwise through the cache, which then drops what is already on its way
// to disk. May run for distinct blocks of one file at once.
[[nodiscard]] std::optional<WriteFailure> tryWriteBlock(const File& ofile, std::int64_t at,
                                                        std::span<const std::uint8_t> block);
// A stream into file that ended at offset end, short of the room prepareStream
// took (its input shrank, or the run stopped): the file is cut back to end,
// so that its length never tells of bytes that were not written.
[[nodiscard]] std::optional<SysError> endStream(const File& file, std::int64_t end);
// At the file's offset, which it then moves past the block; a failure aborts.
void writeBlock(const File& ofile, std::span<const std::uint8_t> block);
// fstat(2) of an open file.
[[nodiscard]] std::optional<SysError> statFile(const File& file, struct stat& st);

struct DirEntry {
    std::string name;
    bool isDir = false;     // described without following links
    std::int64_t size = 0;  // of a link, its target's
    bool isLink = false;
    // The entry's own status, a link's included: what the walk saw of it.
    mode_t mode = 0;
    struct timespec mtime {};
};
// Each entry of the directory path but "." and "..", in the directory's own
// order, handed to each with the directory's descriptor for a look at it; an
// error of the reading, or the first that each returns, ends the listing.
using EachEntry = std::function<std::optional<SysError>(int dirFd, const dirent& entry)>;
[[nodiscard]] std::optional<SysError> readEntries(const std::string& path, const EachEntry& each);
// The entries of one directory sorted by name in byte order, without "." and "..";
// an entry that vanishes before it is described is left out.
[[nodiscard]] std::optional<SysError> listDir(const std::string& path,
                                              std::vector<DirEntry>& entries);
// mkdir -p with the given bits. When path is no directory in the end, the
// first refused creation on the way, the cause of it all, comes back.
[[nodiscard]] std::optional<SysError> mkdirAll(const std::string& path, mode_t mode);
// The failure mkdirAll(path) would meet where an existing name is no
// directory, found by looking only; none where it would make what is missing.
[[nodiscard]] std::optional<SysError> foreseeMkdirAll(const std::string& path);

}  // namespace alg
