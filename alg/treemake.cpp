/*
 * Recreates links and directories from a tree's record entries. makeTreeEntries first sorts out
 * which entries to make, then makes the links, then the directories from the deepest up, and at
 * the end flushes the file system. Links go first because creating a name in a directory changes
 * that directory's time, which makeDir sets. Entries reach makeLink and makeDir only after their
 * path and MAC have been checked.
 */
#include "alg/treemake.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "alg/abort.h"
#include "alg/path.h"
#include "loggo/loggo.h"

namespace alg {
namespace {

using Named = std::pair<std::string_view, TreeEntry>;

bool taken(const TreeMaking& making, std::string_view path, EntryKind kind) {
    if (making.selection == nullptr) return true;
    const Selected fate =
        kind == EntryKind::Dir ? making.selection->selectDir(path) : making.selection->select(path);
    return fate == Selected::Taken;
}

// Whether a path holds a link to exactly target.
bool sameLink(const File& dir, const std::string& name, const std::string& target) {
    // One byte more than target needs: readlinkat cuts a longer link without an error, and the
    // spare byte makes n differ from target.size() then. With target "ab", a link to "abc" gives n
    // = 3.
    std::string there(target.size() + 1, '\0');
    const ssize_t n = ::readlinkat(dir.fd(), name.c_str(), there.data(), there.size());
    return n >= 0 && static_cast<std::size_t>(n) == target.size() &&
           there.compare(0, target.size(), target) == 0;
}

// A path that stays below the root: no empty element, no "." or "..".
bool plainRelative(std::string_view path) {
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        // For the last element slash is npos, and substr stops at the path's end. An empty path,
        // "/a", "a//b" and "a/" each give an empty element and are turned down.
        const std::string_view element = path.substr(start, slash - start);
        if (element.empty() || element == "." || element == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// errno is read here, so nothing that may change it can come between the system call and this
// check.
void check(int rc, const char* op, const std::string& path) {
    if (rc != 0) showError(lastError(op, path));
}

void makeLink(const TreeMaking& making, std::string_view path, const TreeEntry& entry) {
    const std::string full = making.out + "/" + std::string(path);
    DirHandle dir;
    bool made = false;
    if (auto err = openDirBelow(making.root, dirName(full), 0777, dir, made)) showError(*err);
    const std::string name = baseName(full);
    const std::string target = linkTarget(making.mac, path, entry);
    if (::symlinkat(target.c_str(), dir->fd(), name.c_str()) != 0) {
        const SysError err = lastError("symlink", full);
        // A link already there with the same target is no failure: the code goes on and sets its
        // owner and time again. Anything else of that name aborts and is left in place.
        if (err.code != EEXIST || !sameLink(*dir, name, target)) showError(err);
    }
    if (making.owners) {
        check(::fchownat(dir->fd(), name.c_str(), entry.uid, entry.gid, AT_SYMLINK_NOFOLLOW),
              "chown", full);
    }
    // Only the modification time is set, UTIME_OMIT leaves the access time alone.
    // AT_SYMLINK_NOFOLLOW makes this call and the chown act on the link itself, not on what it
    // points to.
    const struct timespec times[2] = {{0, UTIME_OMIT}, entry.mtime};
    check(::utimensat(dir->fd(), name.c_str(), times, AT_SYMLINK_NOFOLLOW), "utimens", full);
    loggo::Info("make link: %v", full);
}

void makeDir(const TreeMaking& making, std::string_view path, const TreeEntry& entry) {
    const std::string full = making.out + "/" + std::string(path);
    DirHandle dir;
    bool made = false;
    if (auto err = openDirBelow(making.root, full, 0777, dir, made)) showError(*err);
    // The owner first: a change of owner clears the set-group-ID bit.
    if (making.owners) check(::fchown(dir->fd(), entry.uid, entry.gid), "chown", full);
    // Unlike the mode given when a directory is created, this one is not cut by the umask, so the
    // recorded bits are set exactly.
    check(::fchmod(dir->fd(), entry.mode), "chmod", full);
    const struct timespec times[2] = {{0, UTIME_OMIT}, entry.mtime};
    check(::futimens(dir->fd(), times), "utimens", full);
    loggo::Info("make dir: %v", full);
}

// Counting slashes is enough because plainRelative has ruled out empty elements: "a" is 0 and
// "a/b/c" is 2.
std::size_t depth(std::string_view path) {
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

}  // namespace

void makeTreeEntries(const TreeMaking& making, RunTally& tally) {
    std::vector<Named> links;
    std::vector<Named> dirs;
    for (const auto& [path, entry] : making.file.entries) {
        if (entry.kind == EntryKind::File || !taken(making, path, entry.kind)) continue;
        // Asked before the MAC is checked, so an outdated entry is passed over with a log line and
        // not reported as damaged.
        if (making.files != nullptr && making.files->contains(std::string(path))) {
            loggo::Info("not made, a file was sealed there since: %v/%v", making.out, path);
            continue;
        }
        // A path that could leave the root is reported as damaged even if its MAC holds.
        // making.damaged must be set, since calling an empty std::function throws.
        if (!plainRelative(path) || !entryHolds(making.mac, path, entry)) {
            making.damaged(making.out + "/" + std::string(path) + ": the record of this " +
                           std::string(entryKindName(entry.kind)) + " is damaged");
            continue;
        }
        (entry.kind == EntryKind::Link ? links : dirs).emplace_back(path, entry);
    }
    const auto byPath = [](const Named& a, const Named& b) { return a.first < b.first; };
    std::sort(links.begin(), links.end(), byPath);
    for (const auto& [path, entry] : links) {
        makeLink(making, path, entry);
        ++tally.links;
    }
    // The deepest first: each directory is done once all that is in it is.
    std::sort(dirs.begin(), dirs.end(), [](const Named& a, const Named& b) {
        // So "a/b/c" is made before "a/b", and "a/b" before "a". Were "a" done first, making "b"
        // in it would change its time, or fail if its recorded bits forbid writing.
        const std::size_t da = depth(a.first);
        const std::size_t db = depth(b.first);
        return da != db ? da > db : a.first < b.first;
    });
    for (const auto& [path, entry] : dirs) {
        makeDir(making, path, entry);
        ++tally.dirs;
    }
    if (links.empty() && dirs.empty()) return;
    check(::syncfs(making.root->fd()), "syncfs", making.out);
}

}  // namespace alg
