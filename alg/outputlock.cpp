#include "alg/outputlock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "alg/abort.h"

namespace alg {

OutputLock::OutputLock(const std::string& output) {
    if (auto err = openFile(output, O_RDONLY | O_DIRECTORY, 0, dir)) showError(*err);
    int rc = -1;
    do {
        rc = ::flock(dir.fd(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return;
    if (errno == EWOULDBLOCK) {
        showErrorStr("another run is using the output directory " + output +
                     "; wait for it to end or choose another output directory");
    }
    showError(lastError("lock", output));
}

}  // namespace alg
