#include "alg/inputfile.h"

#include <fcntl.h>

#include <cerrno>

#include "alg/abort.h"

namespace alg {

InputOpen tryOpenInput(const std::string& path, File& file, struct stat& st) {
    if (auto err = openFile(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, file)) {
        // A socket cannot be opened at all, nor a device without its driver.
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return {};
        // A link that leads nowhere or round in a loop is no regular file either.
        const bool brokenLink = err->code == ENOENT || err->code == ELOOP;
        if (brokenLink && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return {};
        return {false, err};
    }
    if (auto err = statFile(file, st)) return {false, err};
    return {S_ISREG(st.st_mode), std::nullopt};
}

InputOpen lookAtInput(const std::string& path, struct stat& st) {
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return {};
    File file;
    return tryOpenInput(path, file, st);
}

bool unchangedSinceOpen(const File& file, const struct stat& opened) {
    struct stat now {};
    if (statFile(file, now)) return false;
    const auto same = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return now.st_size == opened.st_size && same(now.st_mtim, opened.st_mtim) &&
           same(now.st_ctim, opened.st_ctim);
}

bool openInput(const std::string& path, File& file, struct stat& st) {
    const InputOpen opened = tryOpenInput(path, file, st);
    if (opened.error) showError(*opened.error);
    return opened.regular;
}

}  // namespace alg
