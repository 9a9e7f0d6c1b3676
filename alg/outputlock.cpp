#include "alg/outputlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "alg/abort.h"
#include "alg/checkfile.h"
#include "alg/outputdir.h"
#include "loggo/loggo.h"

namespace alg {
namespace {

bool sameFile(const File& file, const std::string& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(file.fd(), &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// flock(2) without waiting, retried when a signal cuts it short; 0 or errno.
int tryLock(const File& file, int how) {
    int rc = -1;
    do {
        rc = ::flock(file.fd(), how | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

}  // namespace

OutputLock::OutputLock(const std::string& output) : path(output + "/" + LOCK_NAME) {
    for (;;) {
        if (auto err = openOutputFile(path, O_RDWR | O_CREAT, 0600, file)) showError(*err);
        const int code = tryLock(file, LOCK_EX);
        if (code == EWOULDBLOCK) {
            showErrorStr("another run is using the output directory " + output +
                         "; wait for it to end or choose another output directory");
        }
        if (code != 0) showError(SysError{"lock", path, code});
        // A run that ended removed the file after it was opened here: lock the one there now.
        if (sameFile(file, path)) return;
        file.close();
    }
}

OutputLock::~OutputLock() {
    // Removed while still held: a run that opened it meanwhile sees it gone and tries again.
    (void)::unlink(path.c_str());
}

void OutputLock::keepReadersOut(const std::string& output) {
    const std::string check = output + "/" + CHECK_NAME;
    // Writable for a lock that a network file system honours across clients.
    auto err = openOutputFile(check, O_RDWR, 0, checkFile);
    if (err && err->code == EACCES) err = openOutputFile(check, O_RDONLY, 0, checkFile);
    // Without a check file no reader has anything to lock either.
    if (err && err->code == ENOENT) return;
    if (err) showError(*err);
    const int code = tryLock(checkFile, LOCK_EX);
    if (code == EWOULDBLOCK) {
        showErrorStr("an open, a verify or a check is reading " + output +
                     "; wait for it to end or choose another output directory");
    }
    if (code != 0) showError(SysError{"lock", check, code});
}

TreeReadLock::TreeReadLock(const std::string& tree) {
    const std::string check = tree + "/" + CHECK_NAME;
    // O_NONBLOCK: a FIFO planted under the name cannot hang the reader; the
    // check file's reading then finds it no check file.
    if (openOutputFile(check, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, file)) return;
    const int code = tryLock(file, LOCK_SH);
    if (code == EWOULDBLOCK) {
        showErrorStr("a seal is writing into " + tree + "; wait for it to end before reading it");
    }
    if (code != 0) {
        loggo::Warn("read without a lock, a seal into %v is not kept out meanwhile: %v", tree,
                    SysError{"lock", check, code});
        file.close();
    }
}

}  // namespace alg
