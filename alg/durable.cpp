#include "alg/durable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "alg/abort.h"
#include "alg/cipher.h"
#include "alg/done.h"
#include "alg/path.h"

namespace alg {
namespace {

// The name pair in the error text, as in "rename /out/t /out/a.txt: File exists".
SysError moveError(const char* op, const std::string& tmp, const std::string& target, int code) {
    return SysError{op, tmp + " " + target, code};
}

bool moveUnsupported(int code) {
    return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP;
}
bool linkUnsupported(int code) {
    return code == EPERM || code == EOPNOTSUPP || code == ENOSYS;
}

}  // namespace

std::optional<SysError> placeFile(const std::string& tmp, const std::string& target) {
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return std::nullopt;
    }
    if (!moveUnsupported(errno)) return moveError("rename", tmp, target, errno);

    // FAT and the like: a hard link cannot replace either.
    if (::link(tmp.c_str(), target.c_str()) == 0) {
        // The target is complete now; a temporary that stays behind is a state
        // file, replaced by the next open of the same name.
        ::unlink(tmp.c_str());
        return std::nullopt;
    }
    if (!linkUnsupported(errno)) return moveError("link", tmp, target, errno);

    // No way to refuse atomically: check, then move.
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) return moveError("rename", tmp, target, EEXIST);
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        return moveError("rename", tmp, target, errno);
    }
    return std::nullopt;
}

DurableBatch::DurableBatch(std::string output, std::chrono::milliseconds maxWait)
    : output_(std::move(output)), maxWait_(maxWait) {}

void DurableBatch::keep(File file) {
    add(std::move(file));
    // Each kept file holds a descriptor.
    if (kept_.size() >= MAX_FILES) flush();
}

void DurableBatch::finish(std::string ss, File last, std::string tmp, std::string target) {
    // Kept in the same batch as its entry, the last file's descriptor also
    // reaches the file system of the final name.
    add(std::move(last));
    finished_.push_back({std::move(ss), std::move(tmp), std::move(target)});
    if (kept_.size() >= MAX_FILES || waitedTooLong()) flush();
}

void DurableBatch::add(File file) {
    struct stat st {};
    if (auto err = statFile(file, st)) showError(*err);
    if (kept_.empty()) oldest_ = std::chrono::steady_clock::now();
    kept_.push_back({std::move(file), st.st_dev});
}

void DurableBatch::flushIfDue() {
    if (waitedTooLong()) flush();
}

bool DurableBatch::waitedTooLong() const {
    return !kept_.empty() && std::chrono::steady_clock::now() - oldest_ >= maxWait_;
}

DurableBatch::~DurableBatch() {
    // An abort leaves the files finished before it listed, as far as they can
    // be made durable; a failure here lists nothing and leaves them to be redone.
    (void)tryFlush();
}

std::optional<SysError> DurableBatch::syncFileSystems() const {
    std::vector<dev_t> synced;
    for (const Kept& kept : kept_) {
        if (std::find(synced.begin(), synced.end(), kept.dev) != synced.end()) continue;
        if (::syncfs(kept.file.fd()) != 0) return lastError("syncfs", kept.file.path());
        synced.push_back(kept.dev);
    }
    return std::nullopt;
}

std::optional<SysError> DurableBatch::makeDurable() const {
    if (auto err = syncFileSystems()) return err;
    // syncfs reports a write-back error only to descriptors opened before it
    // happened; each file's own descriptor sees every error of its pages.
    for (const Kept& kept : kept_) {
        if (::sync_file_range(kept.file.fd(), 0, 0,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                  SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
            return lastError("sync", kept.file.path());
        }
    }
    bool moved = false;
    for (const Finished& file : finished_) {
        if (file.tmp.empty()) continue;
        if (auto err = placeFile(file.tmp, file.target)) return err;
        moved = true;
    }
    // The final names are on disk before any of them is listed.
    if (moved) return syncFileSystems();
    return std::nullopt;
}

std::optional<SysError> DurableBatch::tryFlush() {
    if (kept_.empty()) return std::nullopt;
    std::optional<SysError> err = makeDurable();
    if (!err) {
        std::vector<std::string> entries;
        for (Finished& file : finished_) entries.push_back(std::move(file.ss));
        err = saveDone(output_, entries);
    }
    // Once a flush has failed, a retry could report success over lost bytes:
    // the files are dropped unlisted either way.
    kept_.clear();
    finished_.clear();
    return err;
}

void DurableBatch::flush() {
    if (auto err = tryFlush()) showError(*err);
}

std::optional<SysError> syncFile(const File& file) {
    if (::fsync(file.fd()) != 0) return lastError("fsync", file.path());
    return std::nullopt;
}

std::optional<SysError> syncDir(const std::string& dir) {
    File file;
    if (auto err = openFile(dir, O_RDONLY | O_DIRECTORY, 0, file)) return err;
    return syncFile(file);
}

std::string tempPathFor(const std::string& target) {
    // A hash keeps the name short whatever the length of the target's name.
    return dirName(target) + "/vorlantexium-" + createHash(baseName(target)) + ".tmp";
}

}  // namespace alg
