/*
 * Recognises the log's own files by the form of their name and the identity of their directory.
 * The constructor records the directory's device and inode once, and each later query compares
 * against them, so different spellings of one path still match.
 */
#include "loggo/ownfiles.h"

#include <sys/stat.h>

#include <chrono>

namespace loggo {

namespace {

bool isLevelName(std::string_view word) {
    for (std::int64_t level = LEVEL_DEBUG; level <= LEVEL_ERROR; ++level) {
        if (word == levelName(level)) return true;
    }
    return false;
}

// prefix_LEVEL_YYYY-MM-DD.log, as the log names its files.
bool hasLogFileForm(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || !name.ends_with(".log")) return false;
    name.remove_prefix(prefix.size());
    name.remove_suffix(4);
    const std::size_t second = name.rfind('_');
    // With the prefix and ".log" gone, "_INFO_2024-05-01" has its last underscore at 5, which
    // leaves "INFO" and the date. A position of 0 means there is no second underscore.
    if (!name.starts_with('_') || second == 0 || second == std::string_view::npos) return false;
    std::chrono::year_month_day date;
    std::string unused;
    return isLevelName(name.substr(1, second - 1)) &&
           parseDate(name.substr(second + 1), date, unused);
}

}  // namespace

OwnFiles::OwnFiles() : OwnFiles(currentConfig()) {}

OwnFiles::OwnFiles(const Config& config) : prefix_(config.Prefix) {
    // Every run configures the log before it walks a tree.
    if (config.MaxDay == 0) return;
    struct stat st {};
    // On failure known_ stays false, and contains then answers false for every name.
    if (::stat(config.Dir.empty() ? "." : config.Dir.c_str(), &st) != 0) return;
    known_ = true;
    device_ = st.st_dev;
    inode_ = st.st_ino;
}

bool OwnFiles::contains(const std::string& dir, std::string_view name) const {
    // The name is tested first, so that stat runs only for entries that look like log files.
    if (!known_ || !hasLogFileForm(name, prefix_)) return false;
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

}  // namespace loggo
