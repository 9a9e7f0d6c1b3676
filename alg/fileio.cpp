#include "alg/fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "alg/abort.h"
#include "alg/pagecache.h"

namespace alg {

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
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

std::optional<SysError> writeAll(const File& file, std::span<const std::uint8_t> data,
                                 std::size_t& written) {
    written = 0;
    while (written < data.size()) {
        const ssize_t put = ::write(file.fd(), data.data() + written, data.size() - written);
        if (put < 0) {
            if (errno == EINTR) continue;
            return lastError("write", file.path());
        }
        // No progress and no error: the caller compares the count with what it asked for.
        if (put == 0) break;
        written += static_cast<std::size_t>(put);
    }
    return std::nullopt;
}

void WriteFailure::raise() const {
    if (error) showError(*error);
    showErrorStr(text);
}

std::optional<WriteFailure> tryWriteBlock(const File& ofile, std::span<const std::uint8_t> block) {
    std::size_t written = 0;
    if (auto err = writeAll(ofile, block, written)) return WriteFailure{std::move(err), {}};
    if (written < block.size()) {
        return WriteFailure{std::nullopt, "diff size " + std::to_string(block.size()) + " " +
                                              std::to_string(written)};
    }
    if (auto err = writeBehind(ofile, block.size())) return WriteFailure{std::move(err), {}};
    return std::nullopt;
}

void writeBlock(const File& ofile, std::span<const std::uint8_t> block) {
    if (auto failed = tryWriteBlock(ofile, block)) failed->raise();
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

std::optional<SysError> listDir(const std::string& path, std::vector<DirEntry>& entries) {
    entries.clear();
    const DirHandle dir(::opendir(path.c_str()));
    if (!dir) return lastError("open", path);

    std::vector<DirEntry> found;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return lastError("readdirent", path);
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;

        struct stat st {};
        if (::fstatat(::dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Removed since the names were read: it is simply no longer part of the listing.
            if (errno == ENOENT) continue;
            return lastError("lstat", path + "/" + name);
        }
        // A link is read through: its size is its target's, where it has one.
        struct stat target {};
        if (S_ISLNK(st.st_mode) && ::fstatat(::dirfd(dir.get()), name.c_str(), &target, 0) == 0) {
            st.st_size = target.st_size;
        }
        found.push_back(DirEntry{name, S_ISDIR(st.st_mode), st.st_size, S_ISLNK(st.st_mode),
                                 st.st_mode, st.st_mtim});
    }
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
