#include "loggo/keptfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "loggo/abort.h"
#include "loggo/sysio.h"

namespace loggo {

namespace {

int openForAppend(const std::string& name) {
    int fd = -1;
    do {
        // O_NOFOLLOW: a link planted under a log file's name in a directory
        // others may write would have the lines appended to what it leads to.
        fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A removed log file, or one in a removed directory. (A file renamed away
// keeps its lines: it is the same file under another name. The program never
// changes its working directory, so a relative name keeps its meaning.)
bool removed(int fd) {
    struct stat held {};
    return ::fstat(fd, &held) == 0 && held.st_nlink == 0;
}

}  // namespace

KeptFiles::~KeptFiles() {
    closeAll();
}

void KeptFiles::append(std::int64_t level, const std::string& name, std::string_view line,
                       bool holdBack) {
    auto found = std::find_if(files_.begin(), files_.end(),
                              [level](const Kept& kept) { return kept.level == level; });
    if (found != files_.end() && found->name != name) {
        writeOut(*found);
        if (found->fd >= 0) ::close(found->fd);
        files_.erase(found);
        found = files_.end();
    }
    if (found == files_.end()) found = files_.insert(files_.end(), Kept{level, name, -1, ""});
    // Held-back lines are looked after by writeOut, which leaves the file
    // closed when it cannot make it again.
    if (!holdBack && found->fd >= 0 && removed(found->fd)) {
        ::close(found->fd);
        found->fd = -1;
    }
    if (found->fd < 0) {
        found->fd = openForAppend(name);
        if (found->fd < 0) {
            const int code = errno;
            closeAll();
            throw Abort(errorText("open", name, code));
        }
    }
    found->pending.append(line);
    heldBack_ += line.size();
    if (!holdBack) writeOut(*found);
}

void KeptFiles::writeOut() {
    for (Kept& kept : files_) writeOut(kept);
}

void KeptFiles::writeOut(Kept& kept) {
    if (kept.pending.empty()) return;
    if (kept.fd >= 0 && removed(kept.fd)) {
        ::close(kept.fd);
        kept.fd = openForAppend(kept.name);
    }
    // A file that cannot be made again loses these lines; the next message to
    // it fails to open it and aborts in its caller.
    if (kept.fd >= 0) writeOnce(kept.fd, kept.pending);
    heldBack_ -= kept.pending.size();
    kept.pending.clear();
}

void KeptFiles::closeAll() {
    for (Kept& kept : files_) {
        writeOut(kept);
        if (kept.fd >= 0) ::close(kept.fd);
    }
    files_.clear();
}

}  // namespace loggo
