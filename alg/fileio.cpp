#include "alg/fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <utility>

#include "alg/abort.h"
#include "alg/pagecache.h"

namespace alg {

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      reserved_(std::exchange(other.reserved_, 0)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        reserved_ = std::exchange(other.reserved_, 0);
    }
    return *this;
}

File::~File() {
    close();
}

void File::close() {
    if (fd_ >= 0) {
        // Nothing useful can follow a failed close of a file we are done with.
        (void)::close(fd_);
        fd_ = -1;
    }
}

std::optional<SysError> openFile(const std::string& path, int flags, mode_t mode, File& file) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return lastError("open", path);
    file = File(fd, path);
    return std::nullopt;
}

std::optional<SysError> readSome(const File& file, std::span<std::uint8_t> data, std::size_t& n) {
    n = 0;
    ssize_t got = -1;
    do {
        got = ::read(file.fd(), data.data(), data.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) return lastError("read", file.path());
    n = static_cast<std::size_t>(got);
    return std::nullopt;
}

namespace {

// Calls put(offset into data) until all of data is written or a call fails.
template <typename Put>
std::optional<SysError> writeLoop(const File& file, std::span<const std::uint8_t> data,
                                  std::size_t& written, Put put) {
    written = 0;
    while (written < data.size()) {
        const ssize_t n = put(written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError("write", file.path());
        }
        // No progress and no error: the caller compares the count with what it asked for.
        if (n == 0) break;
        written += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

// Direct I/O wants offsets, lengths and buffers aligned to the device's
// logical block; a page is a multiple of every size in use.
constexpr std::int64_t DIRECT_ALIGN = 4096;

bool bypassesCache(const File& file) {
    // Only prepareStream turns direct I/O on, and only for the room it took:
    // a file without it costs no call.
    if (file.reserved() == 0) return false;
    const int flags = ::fcntl(file.fd(), F_GETFL);
    return flags >= 0 && (flags & O_DIRECT) != 0;
}

// From here on through the page cache.
void stopBypassing(const File& file) {
    const int flags = ::fcntl(file.fd(), F_GETFL);
    if (flags >= 0 && (flags & O_DIRECT) != 0) (void)::fcntl(file.fd(), F_SETFL, flags & ~O_DIRECT);
}

// The part of a block that direct I/O can take: its whole aligned length. A
// buffer or an offset out of line is refused by the write itself.
std::size_t directPart(std::span<const std::uint8_t> block) {
    return block.size() / DIRECT_ALIGN * DIRECT_ALIGN;
}

WriteFailure shortWrite(std::size_t wanted, std::size_t written) {
    return WriteFailure{std::nullopt,
                        "diff size " + std::to_string(wanted) + " " + std::to_string(written)};
}

}  // namespace

std::optional<SysError> writeAll(const File& file, std::span<const std::uint8_t> data,
                                 std::size_t& written) {
    return writeLoop(file, data, written, [&](std::size_t done) {
        return ::write(file.fd(), data.data() + done, data.size() - done);
    });
}

std::optional<SysError> writeAllAt(const File& file, std::int64_t at,
                                   std::span<const std::uint8_t> data, std::size_t& written) {
    return writeLoop(file, data, written, [&](std::size_t done) {
        return ::pwrite(file.fd(), data.data() + done, data.size() - done,
                        static_cast<off_t>(at + static_cast<std::int64_t>(done)));
    });
}

void WriteFailure::raise() const {
    if (error) showError(*error);
    showErrorStr(text);
}

void prepareStream(File& file, std::int64_t length) {
    if (length < STREAM_MIN) return;
    // First: room taken in part, as a full disk may leave it, is given back
    // at the stream's end as well.
    file.reserved_ = length;
    // Without the room taken, each direct write would extend the file and
    // wait for the one before; the cache serves such a file better.
    if (::fallocate(file.fd(), 0, 0, static_cast<off_t>(length)) != 0) return;
    const int flags = ::fcntl(file.fd(), F_GETFL);
    // EINVAL: the file system takes no direct I/O.
    if (flags >= 0) (void)::fcntl(file.fd(), F_SETFL, flags | O_DIRECT);
}

std::optional<WriteFailure> tryWriteBlock(const File& ofile, std::int64_t at,
                                          std::span<const std::uint8_t> block) {
    std::size_t written = 0;
    bool direct = bypassesCache(ofile);
    if (direct) {
        const std::size_t head = directPart(block);
        auto err = head == 0 ? std::nullopt : writeAllAt(ofile, at, block.first(head), written);
        // EINVAL before any byte: this file or block cannot go direct after all.
        if (err && !(err->code == EINVAL && written == 0)) return WriteFailure{std::move(err), {}};
        if (!err && written < head) return shortWrite(block.size(), written);
        // What is left, the file's unaligned tail, goes through the cache.
        if (written < block.size()) {
            stopBypassing(ofile);
            direct = false;
        }
    }
    std::size_t rest = 0;
    if (auto err = writeAllAt(ofile, at + static_cast<std::int64_t>(written),
                              block.subspan(written), rest)) {
        return WriteFailure{std::move(err), {}};
    }
    written += rest;
    if (written < block.size()) return shortWrite(block.size(), written);
    if (direct) return std::nullopt;
    if (auto err = writeBehind(ofile, at + static_cast<std::int64_t>(block.size()), block.size())) {
        return WriteFailure{std::move(err), {}};
    }
    return std::nullopt;
}

std::optional<SysError> endStream(const File& file, std::int64_t end) {
    if (file.reserved() <= end) return std::nullopt;
    if (::ftruncate(file.fd(), static_cast<off_t>(end)) != 0)
        return lastError("truncate", file.path());
    return std::nullopt;
}

void writeBlock(const File& ofile, std::span<const std::uint8_t> block) {
    const off_t at = ::lseek(ofile.fd(), 0, SEEK_CUR);
    if (auto failed = tryWriteBlock(ofile, at < 0 ? 0 : at, block)) failed->raise();
    (void)::lseek(ofile.fd(), static_cast<off_t>(block.size()), SEEK_CUR);
}

std::optional<SysError> statFile(const File& file, struct stat& st) {
    if (::fstat(file.fd(), &st) != 0) return lastError("stat", file.path());
    return std::nullopt;
}

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { (void)::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The ancestors of path from the root's child down, then path itself.
std::vector<std::string> dirSteps(const std::string& path) {
    std::vector<std::string> steps;
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        steps.push_back(path.substr(0, slash));
    }
    steps.push_back(path);
    return steps;
}

}  // namespace

std::optional<SysError> readEntries(const std::string& path, const EachEntry& each) {
    const DirHandle dir(::opendir(path.c_str()));
    if (!dir) return lastError("open", path);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return lastError("readdirent", path);
            return std::nullopt;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (auto err = each(::dirfd(dir.get()), *entry)) return err;
    }
}

std::optional<SysError> listDir(const std::string& path, std::vector<DirEntry>& entries) {
    entries.clear();
    std::vector<DirEntry> found;
    const auto describe = [&](int dirFd, const dirent& entry) -> std::optional<SysError> {
        const std::string name = entry.d_name;
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Removed since the names were read: it is simply no longer part of the listing.
            if (errno == ENOENT) return std::nullopt;
            return lastError("lstat", path + "/" + name);
        }
        // A link is read through: its size is its target's, where it has one.
        struct stat target {};
        if (S_ISLNK(st.st_mode) && ::fstatat(dirFd, name.c_str(), &target, 0) == 0) {
            st.st_size = target.st_size;
        }
        found.push_back(DirEntry{name, S_ISDIR(st.st_mode), st.st_size, S_ISLNK(st.st_mode),
                                 st.st_mode, st.st_mtim});
        return std::nullopt;
    };
    if (auto err = readEntries(path, describe)) return err;
    std::sort(found.begin(), found.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    entries = std::move(found);
    return std::nullopt;
}

std::optional<SysError> mkdirAll(const std::string& path, mode_t mode) {
    struct stat st {};
    // Most calls of a run find their directory made already: one call, not one per ancestor.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
    std::optional<SysError> first;
    // Each missing ancestor in turn; existing ones just fail with EEXIST.
    for (const std::string& dir : dirSteps(path)) {
        if (::mkdir(dir.c_str(), mode) == 0 || errno == EEXIST) continue;
        if (!first) first = lastError("mkdir", dir);
    }
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
    // Every step found its name taken, the last one by something other than a directory.
    return first ? first : SysError{"mkdir", path, ENOTDIR};
}

std::optional<SysError> foreseeMkdirAll(const std::string& path) {
    const std::vector<std::string> steps = dirSteps(path);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        struct stat st {};
        if (::stat(steps[i].c_str(), &st) != 0) return std::nullopt;  // made from here on
        if (S_ISDIR(st.st_mode)) continue;
        // The next mkdir goes through a file; at the last step, its own name is taken.
        return SysError{"mkdir", steps[std::min(i + 1, steps.size() - 1)], ENOTDIR};
    }
    return std::nullopt;
}

}  // namespace alg
