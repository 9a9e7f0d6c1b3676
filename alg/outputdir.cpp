#include "alg/outputdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <fstream>
#include <string_view>

#include "alg/hex.h"
#include "loggo/loggo.h"

namespace alg {
namespace {

constexpr std::string_view TEMP_PREFIX = "vorlantexium-";
constexpr std::string_view TEMP_SUFFIX = ".tmp";
constexpr std::size_t TEMP_RANDOM_BYTES = 8;
// Earlier versions named a plain file's temporary after the md5 of its
// target, and the check file's after the check file.
constexpr std::size_t OLD_TEMP_DIGITS = 32;
constexpr std::string_view OLD_CHECK_TEMP = "vorlantexiumCHECK.tmp";

std::string joined(const std::string& dir, std::string_view name) {
    std::string path = dir;
    if (path != "/") path += '/';
    path += name;
    return path;
}

bool isLink(int dirfd, const std::string& name) {
    struct stat st {};
    return ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

[[nodiscard]] std::optional<SysError> openNoFollow(int dirfd, const std::string& name,
                                                   const std::string& shown, int flags, mode_t mode,
                                                   File& file) {
    int fd = -1;
    do {
        fd = ::openat(dirfd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        file = File(fd, shown);
        return std::nullopt;
    }
    const int code = errno;
    // O_NOFOLLOW answers a link with ELOOP, O_EXCL with EEXIST.
    if ((code == ELOOP || code == EEXIST) && isLink(dirfd, name)) return linkRefusal(shown);
    return SysError{"open", shown, code};
}

// The whole relative path in one call, refused by the kernel at any link;
// -1 where it cannot (a missing element, an older kernel, a filter).
int openDirBeneath(int dirfd, const std::string& relative) {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = -1;
    do {
        fd = ::syscall(SYS_openat2, dirfd, relative.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    return static_cast<int>(fd);
}

// One element of a directory path, made when missing.
[[nodiscard]] std::optional<SysError> openElement(int parent, const std::string& name,
                                                  const std::string& shown, mode_t mode, File& dir,
                                                  bool& made) {
    made = false;
    for (;;) {
        const int fd =
            ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            dir = File(fd, shown);
            return std::nullopt;
        }
        if (errno == EINTR) continue;
        const int code = errno;
        if (code == ELOOP || (code == ENOTDIR && isLink(parent, name))) return linkRefusal(shown);
        // What stands in the way is what mkdir -p would have met.
        if (code == ENOTDIR) return SysError{"mkdir", shown, ENOTDIR};
        if (code != ENOENT || made) return SysError{"open", shown, code};
        if (::mkdirat(parent, name.c_str(), mode) == 0) {
            made = true;
        } else if (errno != EEXIST) {
            return lastError("mkdir", shown);
        }
    }
}

bool unnamedUnsupported(int code) {
    // EISDIR: a kernel that does not know O_TMPFILE takes it for O_DIRECTORY.
    return code == EOPNOTSUPP || code == EISDIR || code == EINVAL;
}

// An unnamed file is given its name through /proc where the caller may not
// link by descriptor alone (CAP_DAC_READ_SEARCH); without /proc it could not
// be named at all.
bool unnamedCanBePlaced() {
    static const bool canLink = ::access("/proc/self/fd", X_OK) == 0;
    return canLink;
}

[[nodiscard]] std::optional<SysError> randomTempName(std::string& name) {
    std::array<std::uint8_t, TEMP_RANDOM_BYTES> bytes{};
    ssize_t got = -1;
    do {
        got = ::getrandom(bytes.data(), bytes.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(bytes.size())) return lastError("getrandom", "");
    name = std::string(TEMP_PREFIX) + hexText(bytes) + std::string(TEMP_SUFFIX);
    return std::nullopt;
}

bool isTempName(std::string_view name) {
    if (name == OLD_CHECK_TEMP) return true;
    if (!name.starts_with(TEMP_PREFIX) || !name.ends_with(TEMP_SUFFIX)) return false;
    const std::string_view digits =
        name.substr(TEMP_PREFIX.size(), name.size() - TEMP_PREFIX.size() - TEMP_SUFFIX.size());
    if (digits.size() != 2 * TEMP_RANDOM_BYTES && digits.size() != OLD_TEMP_DIGITS) return false;
    return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A placement refused because the target is taken: by a link, it says so.
SysError placeError(const char* op, std::string shown, int code, const Temporary& temp,
                    const std::string& target) {
    if (code == EEXIST && isLink(temp.dir->fd(), target)) {
        return linkRefusal(joined(temp.dir->path(), target));
    }
    return SysError{op, std::move(shown), code};
}

[[nodiscard]] std::optional<SysError> placeUnnamed(const Temporary& temp, const File& file,
                                                   const std::string& target,
                                                   const PlaceCalls& calls) {
    const int dirfd = temp.dir->fd();
    if (calls.linkat(file.fd(), "", dirfd, target.c_str(), AT_EMPTY_PATH) == 0) {
        return std::nullopt;
    }
    int code = errno;
    if (code == ENOENT || code == EPERM) {
        const std::string self = "/proc/self/fd/" + std::to_string(file.fd());
        if (calls.linkat(AT_FDCWD, self.c_str(), dirfd, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return std::nullopt;
        }
        code = errno;
    }
    return placeError("link", joined(temp.dir->path(), target), code, temp, target);
}

bool moveUnsupported(int code) {
    return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP;
}
bool linkUnsupported(int code) {
    return code == EPERM || code == EOPNOTSUPP || code == ENOSYS;
}

[[nodiscard]] std::optional<SysError> placeNamed(const Temporary& temp, const std::string& target,
                                                 const PlaceCalls& calls) {
    const int dirfd = temp.dir->fd();
    const char* from = temp.name.c_str();
    const char* to = target.c_str();
    // The name pair in the error text, as in "rename /out/t /out/a.txt: File exists".
    const std::string shown =
        joined(temp.dir->path(), temp.name) + " " + joined(temp.dir->path(), target);
    if (calls.renameat2(dirfd, from, dirfd, to, RENAME_NOREPLACE) == 0) return std::nullopt;
    if (!moveUnsupported(errno)) return placeError("rename", shown, errno, temp, target);

    // FAT and the like: a hard link cannot replace either.
    if (calls.linkat(dirfd, from, dirfd, to, 0) == 0) {
        // The target is complete now; a temporary that stays behind is a
        // leftover, removed by a later run.
        (void)::unlinkat(dirfd, from, 0);
        return std::nullopt;
    }
    if (!linkUnsupported(errno)) return placeError("link", shown, errno, temp, target);

    // No way to refuse atomically: check, then move.
    struct stat st {};
    if (calls.fstatat(dirfd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return placeError("rename", shown, EEXIST, temp, target);
    }
    if (calls.renameat(dirfd, from, dirfd, to) != 0) return lastError("rename", shown);
    return std::nullopt;
}

// Some file systems give a new file a group or bits of their own (a grpid
// mount the directory's group, a server that squashes root another owner):
// a file made in dir without a name shows what made promises and does not
// get. Where none can be made, nothing is promised.
void keepWhatHolds(const File& dir, NewFiles& made) {
    constexpr mode_t asked = 0777;
    int fd = -1;
    do {
        fd = ::openat(dir.fd(), ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, asked);
    } while (fd < 0 && errno == EINTR);
    struct stat st {};
    const bool seen = fd >= 0 && ::fstat(fd, &st) == 0;
    if (fd >= 0) (void)::close(fd);
    if (!seen || (made.owner && *made.owner != std::pair(st.st_uid, st.st_gid))) made.owner.reset();
    if (!seen || (made.mask && (st.st_mode & 07777) != (asked & ~*made.mask))) made.mask.reset();
}

}  // namespace

std::optional<SysError> openOutputRoot(const std::string& root, DirHandle& dir) {
    File file;
    if (auto err = openFile(root, O_RDONLY | O_DIRECTORY, 0, file)) return err;
    dir = std::make_shared<const File>(std::move(file));
    return std::nullopt;
}

std::optional<SysError> openDirBelow(const DirHandle& base, const std::string& path, mode_t mode,
                                     DirHandle& dir, bool& made) {
    made = false;
    const std::string& from = base->path();
    if (path == from) {
        dir = base;
        return std::nullopt;
    }
    const std::string prefix = from == "/" ? from : from + "/";
    if (!path.starts_with(prefix)) return SysError{"open", path, EINVAL};
    const std::string relative = path.substr(prefix.size());
    // One element costs one openat either way.
    if (relative.find('/') != std::string::npos) {
        if (const int fd = openDirBeneath(base->fd(), relative); fd >= 0) {
            dir = std::make_shared<const File>(fd, path);
            return std::nullopt;
        }
    }
    // Element by element, making the missing ones.
    File current;
    std::string shown = from;
    for (std::size_t start = 0; start <= relative.size();) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string name = relative.substr(start, end - start);
        shown = joined(shown, name);
        File next;
        const int parent = current.isOpen() ? current.fd() : base->fd();
        if (auto err = openElement(parent, name, shown, mode, next, made)) return err;
        current = std::move(next);
        start = end + 1;
    }
    dir = std::make_shared<const File>(std::move(current));
    return std::nullopt;
}

std::optional<SysError> openIn(const File& dir, const std::string& name, int flags, mode_t mode,
                               File& file) {
    return openNoFollow(dir.fd(), name, joined(dir.path(), name), flags, mode, file);
}

std::optional<SysError> openOutputFile(const std::string& path, int flags, mode_t mode,
                                       File& file) {
    return openNoFollow(AT_FDCWD, path, path, flags, mode, file);
}

std::optional<SysError> statIn(const File& dir, const std::string& name, struct stat& st) {
    if (::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return lastError("lstat", joined(dir.path(), name));
    }
    return std::nullopt;
}

std::optional<mode_t> processUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with("Umask:")) continue;
        std::size_t used = 0;
        try {
            const unsigned long mask = std::stoul(line.substr(6), &used, 8);
            if (used > 0 && mask <= 0777) return static_cast<mode_t>(mask);
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
    return std::nullopt;
}

NewFiles newFilesIn(const File& dir, std::optional<mode_t> mask) {
    NewFiles made;
    struct stat st {};
    if (::fstat(dir.fd(), &st) != 0) return made;
    made.owner = {::geteuid(), (st.st_mode & S_ISGID) != 0 ? st.st_gid : ::getegid()};
    // A default ACL puts its own bits in the umask's place. A file system
    // without ACLs has none; any other failure leaves the bits unknown.
    const ssize_t acl = ::fgetxattr(dir.fd(), "system.posix_acl_default", nullptr, 0);
    const bool noAcl = acl == 0 || (acl < 0 && (errno == ENODATA || errno == EOPNOTSUPP));
    if (noAcl) made.mask = mask;
    keepWhatHolds(dir, made);
    return made;
}

std::optional<SysError> createTemporary(const DirHandle& dir, Temporary& temp, File& file,
                                        TempKind kind, mode_t mode) {
    temp = Temporary{dir, ""};
    if (kind == TempKind::Any && unnamedCanBePlaced()) {
        int fd = -1;
        do {
            fd = ::openat(dir->fd(), ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            file = File(fd, dir->path());
            return std::nullopt;
        }
        if (!unnamedUnsupported(errno)) return lastError("open", dir->path());
    }
    // Made exclusively, so a name planted beforehand is never opened.
    std::optional<SysError> err;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name;
        if (auto failed = randomTempName(name)) return failed;
        err = openIn(*dir, name, O_WRONLY | O_CREAT | O_EXCL, mode, file);
        if (!err) {
            temp.name = std::move(name);
            return std::nullopt;
        }
        if (err->code != EEXIST && !err->isLinkRefusal()) return err;
    }
    return err;
}

std::optional<SysError> placeTemporary(const Temporary& temp, const File& file,
                                       const std::string& target, const PlaceCalls& calls) {
    return temp.name.empty() ? placeUnnamed(temp, file, target, calls)
                             : placeNamed(temp, target, calls);
}

void dropTemporary(const Temporary& temp) {
    if (temp.dir && !temp.name.empty()) (void)::unlinkat(temp.dir->fd(), temp.name.c_str(), 0);
}

void removeLeftovers(const File& dir) {
    const int fd = ::openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        (void)::close(fd);
        return;
    }
    const uid_t self = ::geteuid();
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (!isTempName(name)) continue;
        // Only the lock's holder writes temporaries here: one of this user's
        // is a dead run's. Anything else of the name is someone else's.
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != self) continue;
        if (::unlinkat(fd, name.c_str(), 0) == 0) {
            loggo::Info("removed the leftover temporary %v", joined(dir.path(), name));
        }
    }
    (void)::closedir(listing);
}

}  // namespace alg
