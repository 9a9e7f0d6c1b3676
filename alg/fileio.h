// Thin POSIX file helpers: every failure comes back as a SysError naming the
// operation and the path exactly as passed.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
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

  private:
    int fd_ = -1;
    std::string path_;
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
// What writing a block met: a failed call, or a call that wrote less
// without an error ("diff size 1048576 4096").
struct WriteFailure {
    std::optional<SysError> error;
    std::string text;
    // Ends the run with it, on the calling thread.
    [[noreturn]] void raise() const;
};
// Writes the whole block to ofile, then lets the page cache drop what is
// already on its way to disk.
[[nodiscard]] std::optional<WriteFailure> tryWriteBlock(const File& ofile,
                                                        std::span<const std::uint8_t> block);
// The same, where a failure aborts.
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
