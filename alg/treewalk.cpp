/*
 * Lists directory trees depth first through two recursive walks. One takes its entries from
 * listDir, skips the log's own files and can apply a selection; the other needs only names and
 * kinds, and sorts them itself. Both carry two paths down the recursion, one to open directories
 * with and one relative to the root. The first error ends a walk and is returned through every
 * level, while the visits already made stand.
 */
#include "alg/treewalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "alg/sealedset.h"
#include "loggo/loggo.h"
#include "loggo/ownfiles.h"

namespace alg {

namespace {

// Beside the log's lines, through the same echo, one whole line at a time.
void reportReadDirFail(const SysError& err) {
    loggo::echo("read dir fail: " + err.message() + "\n");
}

// The walk below pathname, whose path relative to the root is relative ("" for the root).
[[nodiscard]] std::optional<SysError> walkBelow(const std::string& pathname,
                                                const std::string& relative,
                                                const EntryVisit& visit, const WalkFilter* filter,
                                                const loggo::OwnFiles& logFiles,
                                                const DirVisit* dirDone) {
    // Read whole before the first visit, because each visit gets the complete listing as its
    // siblings.
    std::vector<DirEntry> entries;
    if (auto err = listDir(pathname, entries)) {
        reportReadDirFail(*err);
        return err;
    }
    for (const DirEntry& entry : entries) {
        const std::string path = pathname + "/" + entry.name;
        // Below root "src", the file a.txt in sub has the path "src/sub/a.txt" and the inner path
        // "sub/a.txt"; the selection is asked about the inner one.
        const std::string inner = relative.empty() ? entry.name : relative + "/" + entry.name;
        if (!entry.isDir) {
            // Written while the walk's run goes on: never a file of the tree.
            if (logFiles.contains(pathname, entry.name)) continue;
            // Comes after the log check, so leftOut never hears of a log file.
            if (filter != nullptr) {
                const Selected fate = filter->selection.select(plainNameOf(inner));
                if (fate != Selected::Taken) {
                    filter->leftOut(path, fate);
                    continue;
                }
            }
            visit(path, entry, entries);
            continue;
        }
        // A directory left out here is not descended into and gets no dirDone call either.
        if (filter != nullptr) {
            const Selected fate = filter->selection.selectDir(inner);
            if (fate != Selected::Taken) {
                filter->leftOut(path, fate);
                continue;
            }
        }
        if (auto err = walkBelow(path, inner, visit, filter, logFiles, dirDone)) {
            // If "a/b" cannot be listed, three lines are echoed: by the level of b, of a and of
            // the root.
            reportReadDirFail(*err);
            return err;
        }
        // Children come before their parent, "a/b" before "a"; the root has no caller here, so it
        // is never reported.
        if (dirDone != nullptr) (*dirDone)(path);
    }
    return std::nullopt;
}

struct NamedEntry {
    std::string name;
    bool isDir = false;
};

// The entries of path by name, in byte order; an entry whose kind the
// directory does not tell is looked at, without following a link.
[[nodiscard]] std::optional<SysError> listNames(const std::string& path,
                                                std::vector<NamedEntry>& entries) {
    entries.clear();
    const auto take = [&](int dirFd, const dirent& entry) -> std::optional<SysError> {
        bool isDir = entry.d_type == DT_DIR;
        if (entry.d_type == DT_UNKNOWN) {
            struct stat st {};
            // Without following, a link to a directory counts as a non-directory, just as DT_LNK
            // does above, so links cannot lead the walk into a loop.
            if (::fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) return std::nullopt;  // removed since the names were read
                return lastError("lstat", path + "/" + entry.d_name);
            }
            isDir = S_ISDIR(st.st_mode);
        }
        entries.push_back({entry.d_name, isDir});
        return std::nullopt;
    };
    if (auto err = readEntries(path, take)) return err;
    // Bare names are compared, not whole paths: directory "sub" sorts before "sub.txt", so "sub/x"
    // is visited before "sub.txt", although '.' is below '/'.
    std::sort(entries.begin(), entries.end(),
              [](const NamedEntry& a, const NamedEntry& b) { return a.name < b.name; });
    return std::nullopt;
}

[[nodiscard]] std::optional<SysError> walkNamesBelow(const std::string& pathname,
                                                     const std::string& relative,
                                                     const NameVisit& visit) {
    std::vector<NamedEntry> entries;
    if (auto err = listNames(pathname, entries)) {
        reportReadDirFail(*err);
        return err;
    }
    for (const NamedEntry& entry : entries) {
        if (!entry.isDir) {
            visit(relative, entry.name);
            continue;
        }
        const std::string inner = relative.empty() ? entry.name : relative + "/" + entry.name;
        if (auto err = walkNamesBelow(pathname + "/" + entry.name, inner, visit)) {
            reportReadDirFail(*err);
            return err;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<SysError> walkNames(const std::string& pathname, const NameVisit& visit) {
    return walkNamesBelow(pathname, "", visit);
}

std::optional<SysError> walkTree(const std::string& pathname, const EntryVisit& visit,
                                 const WalkFilter* filter, const loggo::OwnFiles& logFiles,
                                 const DirVisit* dirDone) {
    return walkBelow(pathname, "", visit, filter, logFiles, dirDone);
}

// Adds to what s already holds; after an error, the paths found before it remain in s.
std::optional<SysError> getallfiles(const std::string& pathname, std::vector<std::string>& s) {
    return walkTree(pathname, [&](const std::string& path, const DirEntry&,
                                  const std::vector<DirEntry>&) { s.push_back(path); });
}

}  // namespace alg
