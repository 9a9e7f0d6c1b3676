// What a test compares of a whole tree: the bytes of its files, or the state
// of every entry, which tells that a run wrote nothing; and a copy of a tree
// that keeps its times. Shared by the tests.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/tempdir.h"

namespace scratch {

// Relative path below a root, mapped to what was seen there.
using Tree = std::map<std::string, std::string>;

// Every regular file below root (a link to one read through) by its path
// relative to root, with its bytes.
inline Tree treeFiles(const std::string& root) {
    namespace fs = std::filesystem;
    Tree files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).string()] = readFile(entry.path());
        }
    }
    return files;
}

// A copy of a tree with every file's modification time, as a backup disk
// keeps it, so that a seal into the copy finds its sets unchanged.
inline void copyTree(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    fs::copy(from, to, fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        if (!entry.is_regular_file()) continue;
        fs::last_write_time(fs::path(to) / fs::relative(entry.path(), from),
                            fs::last_write_time(entry.path()));
    }
}

// Every entry below root but the log's own files, which a run that writes
// nothing else may still write: its kind, size, modification and change
// times, and a regular file's bytes. Equal snapshots mean that nothing below
// root was written, made, removed, renamed or had its mode changed.
inline Tree treeState(const std::string& root) {
    namespace fs = std::filesystem;
    Tree entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string base = entry.path().filename().string();
        if (base.starts_with("vorl_") && base.ends_with(".log")) continue;
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0) continue;  // gone meanwhile: not there
        const auto time = [](const timespec& t) {
            return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
        };
        std::string state = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " m" +
                            time(st.st_mtim) + " c" + time(st.st_ctim);
        if (S_ISREG(st.st_mode)) state += " " + readFile(entry.path());
        entries[fs::relative(entry.path(), root).string()] = state;
    }
    return entries;
}

}  // namespace scratch
