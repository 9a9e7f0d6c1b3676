#include "alg/outputlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "alg/abort.h"
#include "alg/outputdir.h"

namespace alg {
namespace {

bool sameFile(const File& file, const std::string& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(file.fd(), &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

OutputLock::OutputLock(const std::string& output) : path(output + "/" + LOCK_NAME) {
    for (;;) {
        if (auto err = openOutputFile(path, O_RDWR | O_CREAT, 0600, file)) showError(*err);
        int rc = -1;
        do {
            rc = ::flock(file.fd(), LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0 && errno == EWOULDBLOCK) {
            showErrorStr("another run is using the output directory " + output +
                         "; wait for it to end or choose another output directory");
        }
        if (rc != 0) showError(lastError("lock", path));
        // A run that ended removed the file after it was opened here: lock the one there now.
        if (sameFile(file, path)) return;
        file.close();
    }
}

OutputLock::~OutputLock() {
    // Removed while still held: a run that opened it meanwhile sees it gone and tries again.
    (void)::unlink(path.c_str());
}

}  // namespace alg
