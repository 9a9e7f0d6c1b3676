#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <thread>

#include "loggo/loggo.h"
#include "loggo/sysio.h"

namespace loggo {

namespace {

struct DirCloser {
    void operator()(DIR* stream) const { ::closedir(stream); }
};

// The names of the entries of dir (ending in "/") that are not directories,
// in byte order; none when it cannot be listed. Only the top level: the log
// never writes below it, and a walk of a whole tree (a home directory, "/")
// would cost a stat call for each of its files every minute. Symbolic links
// are entries of their own, never followed.
std::vector<std::string> fileNames(const std::string& dir) {
    std::vector<std::string> names;
    // Closed also when a name cannot be stored: the sweep runs again a minute later.
    const std::unique_ptr<DIR, DirCloser> stream(::opendir(dir.c_str()));
    if (!stream) {
        return names;
    }
    while (const dirent* entry = ::readdir(stream.get())) {
        const std::string_view name = entry->d_name;
        if (entry->d_type == DT_DIR || name == "." || name == "..") {
            continue;
        }
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status;
            if (::lstat((dir + entry->d_name).c_str(), &status) != 0 || S_ISDIR(status.st_mode)) {
                continue;
            }
        }
        names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The date text of a log file name of prefix: the third "_"-separated piece
// without its trailing '.', 'l', 'o' and 'g' characters.
bool logDateText(std::string_view name, std::string_view prefix, std::string& dateText) {
    if (!name.ends_with(".log")) {
        return false;
    }
    const std::size_t first = name.find('_');
    const std::size_t second = first == std::string_view::npos ? first : name.find('_', first + 1);
    if (second == std::string_view::npos || name.substr(0, first) != prefix) {
        return false;
    }
    std::string_view third = name.substr(second + 1);
    third = third.substr(0, third.find('_'));
    const std::size_t kept = third.find_last_not_of(".log");
    dateText = third.substr(0, kept == std::string_view::npos ? 0 : kept + 1);
    return true;
}

std::int64_t daysSinceEpoch(std::chrono::year_month_day date) {
    return std::chrono::sys_days(date).time_since_epoch().count();
}

}  // namespace

void checkDate(const Config& config, std::chrono::year_month_day today) {
    const std::int64_t nowDays = daysSinceEpoch(today);
    const std::string root = config.Dir.empty() ? "./" : config.Dir + "/";
    for (const std::string& name : fileNames(root)) {
        std::string dateText;
        if (!logDateText(name, config.Prefix, dateText)) {
            continue;
        }
        std::chrono::year_month_day date;
        std::string error;
        if (!parseDate(dateText, date, error)) {
            Error("loggo delete Parse file fail %v %v %v", name, dateText, error);
            continue;
        }
        // Whole days compared, which is the seconds test between two midnights
        // without its overflow for a huge MaxDay.
        if (nowDays - daysSinceEpoch(date) > config.MaxDay) {
            ::unlink((root + name).c_str());
        }
    }
}

void checkDate(const Config& config) {
    std::chrono::year_month_day today;
    std::string error;
    if (parseDate(localDate(now()), today, error)) {
        checkDate(config, today);
    }
}

// Nobody above this thread can take an abort, and an escaping exception
// would end the process: a sweep that fails (its own Error call cannot open a
// log file, say) is reported in one line on standard error, and the next
// sweep runs as usual.
void loopCheck(Config config) {
    for (;;) {
        try {
            try {
                checkDate(config);
            } catch (const Abort& abort) {
                writeOnce(STDERR_FILENO, "loggo retention: " + abort.message() + "\n");
            } catch (const std::exception& failure) {
                writeOnce(STDERR_FILENO, std::string("loggo retention: ") + failure.what() + "\n");
            }
        } catch (...) {
            // Anything else, or a report that failed itself: nothing left to tell.
        }
        std::this_thread::sleep_for(std::chrono::seconds(60));
    }
}

}  // namespace loggo
