#include "alg/durable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "alg/abort.h"
#include "alg/cipher.h"
#include "alg/path.h"

namespace alg {
namespace {

// The name pair in the error text, as in "rename /out/t /out/a.txt: File exists".
[[noreturn]] void abortMove(const char* op, const std::string& tmp, const std::string& target,
                            int code) {
    showError(SysError{op, tmp + " " + target, code});
}

bool moveUnsupported(int code) {
    return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP;
}
bool linkUnsupported(int code) {
    return code == EPERM || code == EOPNOTSUPP || code == ENOSYS;
}

}  // namespace

void syncFile(const File& file) {
    if (::fsync(file.fd()) != 0) showError(lastError("fsync", file.path()));
}

void syncDir(const std::string& dir) {
    File file;
    if (auto err = openFile(dir, O_RDONLY | O_DIRECTORY, 0, file)) showError(*err);
    syncFile(file);
}

std::string tempPathFor(const std::string& target) {
    // A hash keeps the name short whatever the length of the target's name.
    return dirName(target) + "/vorlantexium-" + createHash(baseName(target)) + ".tmp";
}

void placeFile(const std::string& tmp, const std::string& target) {
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return;
    }
    if (!moveUnsupported(errno)) abortMove("rename", tmp, target, errno);

    // FAT and the like: a hard link cannot replace either.
    if (::link(tmp.c_str(), target.c_str()) == 0) {
        // The target is complete now; a temporary that stays behind is a state
        // file, replaced by the next open of the same name.
        ::unlink(tmp.c_str());
        return;
    }
    if (!linkUnsupported(errno)) abortMove("link", tmp, target, errno);

    // No way to refuse atomically: check, then move.
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) abortMove("rename", tmp, target, EEXIST);
    if (::rename(tmp.c_str(), target.c_str()) != 0) abortMove("rename", tmp, target, errno);
}

}  // namespace alg
