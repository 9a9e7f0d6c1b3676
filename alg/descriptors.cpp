#include "alg/descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace alg {

namespace {

// Descriptors scanned one by one when /proc is not there; a soft limit raised
// to a huge hard limit is not scanned to its end.
constexpr rlim_t SCAN_LIMIT = 65536;

// The descriptors open in this process, from /proc; a scan where it is missing.
std::size_t openDescriptors(rlim_t limit) {
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        std::size_t count = 0;
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') ++count;
        }
        ::closedir(dir);
        return count - 1;  // the listing's own
    }
    std::size_t count = 0;
    for (rlim_t fd = 0; fd < std::min(limit, SCAN_LIMIT); ++fd) {
        if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) ++count;
    }
    return count;
}

}  // namespace

void raiseDescriptorLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    if (limit.rlim_cur != limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        // Refused (a hard limit above what the kernel takes): the soft one stays.
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
    }
    reserveDescriptorTable(RUN_DESCRIPTORS);
}

void reserveDescriptorTable(std::size_t count) {
    struct rlimit limit {};
    if (count == 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == 0) return;
    const rlim_t highest = std::min<rlim_t>(count, limit.rlim_cur) - 1;
    // A duplicate at the highest number grows the table, which stays grown
    // once it is closed. A failure leaves the table to grow as files open.
    const int root = ::open("/", O_PATH | O_CLOEXEC);
    if (root < 0) return;
    const int probe = ::fcntl(root, F_DUPFD_CLOEXEC, static_cast<int>(highest));
    if (probe >= 0) ::close(probe);
    ::close(root);
}

std::size_t spareDescriptors() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    const rlim_t open = openDescriptors(limit.rlim_cur);
    if (limit.rlim_cur == RLIM_INFINITY) return SCAN_LIMIT;
    if (limit.rlim_cur <= open + RUN_RESERVE) return 0;
    return static_cast<std::size_t>(limit.rlim_cur - open - RUN_RESERVE);
}

std::size_t workersThatFit(std::size_t wanted, std::size_t perWorker) {
    return std::clamp<std::size_t>(spareDescriptors() / std::max<std::size_t>(perWorker, 1), 1,
                                   std::max<std::size_t>(wanted, 1));
}

}  // namespace alg
