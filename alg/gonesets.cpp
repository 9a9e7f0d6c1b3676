/*
 * Finds the sealed sets in an output tree whose plain file the input no longer has, and deletes
 * them on request. inputNames turns the listed input paths into relative names: its files tell
 * findGoneSets which sets still have a source, its dirs tell removeGoneSets which directories stay
 * even when empty. findGoneSets groups the names it meets by directory and sealed name, and
 * removeGoneSets takes that list, unlinks through opened directory handles and then prunes what
 * was emptied. Nothing is rolled back: an error midway leaves the earlier removals done.
 */
#include "alg/gonesets.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "alg/fileio.h"
#include "alg/outputdir.h"
#include "alg/path.h"
#include "alg/sealedset.h"
#include "alg/treewalk.h"

namespace alg {

namespace {

// The sealed file's name of a part file "x.vorlantexium.3", or none when the
// name is no member's (no digits after the mark).
std::optional<std::string> sealedOfPart(const std::string& base) {
    // The last mark counts: "x.vorlantexium.1.vorlantexium.2" belongs to
    // "x.vorlantexium.1.vorlantexium".
    const std::size_t mark = base.rfind(PART_MARK);
    if (mark == std::string::npos) return std::nullopt;
    const std::string_view index = std::string_view(base).substr(mark + PART_MARK.size());
    if (index.empty() ||
        !std::all_of(index.begin(), index.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Relies on the mark beginning with the sealed suffix, so that keeping the suffix's length
    // drops just the final dot and the digits.
    return base.substr(0, mark + SEALED_SUFFIX.size());
}

std::string joined(const std::string& dir, const std::string& name) {
    return dir.empty() ? name : dir + "/" + name;
}

}  // namespace

InputNames inputNames(const std::string& input, const PathList& listed) {
    InputNames names;
    names.files.reserve(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        std::string relative = relativePath(input, cleanPath(listed[i]));
        // Climbs from the file's directory to the root: "a/b/c.txt" adds "a/b", then "a". A
        // directory already present had its parents added with it, so the climb can stop there.
        for (std::string dir = dirName(relative); dir != "."; dir = dirName(dir)) {
            if (!names.dirs.insert(dir).second) break;
        }
        names.files.insert(std::move(relative));
    }
    return names;
}

std::string GoneSet::path() const {
    return joined(dir, sealed);
}

std::optional<SysError> findGoneSets(const std::string& output,
                                     const std::unordered_set<std::string>& inputFiles,
                                     const Selection* selection, std::vector<GoneSet>& gone) {
    // By directory and sealed name, in the walk's order: the members seen.
    std::map<std::pair<std::string, std::string>, GoneSet> sets;
    std::vector<std::pair<std::string, std::string>> order;
    const auto visit = [&](const std::string& relDir, const std::string& name) {
        std::string sealed;
        const FileClass kind = classify(name);
        if (kind == FileClass::Sealed) {
            sealed = name;
        } else if (kind == FileClass::Plain) {
            std::optional<std::string> owner = sealedOfPart(name);
            if (!owner) return;
            sealed = std::move(*owner);
        } else {
            return;
        }
        // Worked out before sealed is moved into the key below. Members of one set share this
        // plain path, so they are kept or reported together.
        const std::string plain(plainNameOf(joined(relDir, sealed)));
        if (inputFiles.contains(plain)) return;
        if (selection != nullptr && selection->select(plain) != Selected::Taken) return;
        auto key = std::make_pair(relDir, std::move(sealed));
        // The map gathers members that the walk may hand over apart from each other; order
        // remembers when each set was first met, which the map's own sorting would lose.
        auto [at, fresh] = sets.try_emplace(key, GoneSet{relDir, key.second, {}});
        if (fresh) order.push_back(std::move(key));
        at->second.members.push_back(name);
    };
    // Names and kinds are all a set's members need: no entry is looked at.
    if (auto err = walkNames(output, visit)) return err;
    for (const auto& key : order) {
        GoneSet& set = sets.at(key);
        // The sealed file first, then the parts by their index.
        std::sort(set.members.begin(), set.members.end(),
                  [&](const std::string& a, const std::string& b) {
                      if (a == key.second || b == key.second) return a == key.second && b != a;
                      // Names here differ only in their digits, so the shorter one has the smaller
                      // index: part 9 comes before part 10, which plain text order would reverse.
                      if (a.size() != b.size()) return a.size() < b.size();
                      return a < b;
                  });
        gone.push_back(std::move(set));
    }
    return std::nullopt;
}

std::optional<SysError> removeGoneSets(const std::string& output, const std::vector<GoneSet>& gone,
                                       const std::set<std::string>& inputDirs,
                                       const std::function<void(const GoneSet&)>& removed) {
    DirHandle root;
    if (auto err = openOutputRoot(output, root)) return err;
    // Ordered on purpose: "a" sorts before "a/b", so the backward walk below meets each child
    // before its parent.
    std::set<std::string> touched;
    for (const GoneSet& set : gone) {
        DirHandle dir = root;
        if (!set.dir.empty()) {
            bool made = false;
            // Never made: a set that was found has its directory.
            if (auto err = openDirBelow(root, output + "/" + set.dir, 0700, dir, made)) return err;
        }
        for (const std::string& member : set.members) {
            // A member that is already gone counts as removed; any other failure ends the run
            // before directories are pruned.
            if (::unlinkat(dir->fd(), member.c_str(), 0) != 0 && errno != ENOENT) {
                return lastError("unlink", joined(output + "/" + set.dir, member));
            }
        }
        removed(set);
        for (std::string at = set.dir; !at.empty();) {
            touched.insert(at);
            const std::string up = dirName(at);
            at = up == "." ? "" : up;
        }
    }
    // Deepest first, so that a parent is empty once its children are gone.
    for (auto it = touched.rbegin(); it != touched.rend(); ++it) {
        if (inputDirs.contains(*it)) continue;
        const std::string up = dirName(*it);
        DirHandle parent = root;
        bool made = false;
        // A parent that cannot be opened leaves its directory in place and is not reported as an
        // error.
        if (up != "." && openDirBelow(root, output + "/" + up, 0700, parent, made)) continue;
        // Not empty, or not ours to judge: it stays.
        [[maybe_unused]] const int rc =
            ::unlinkat(parent->fd(), baseName(*it).c_str(), AT_REMOVEDIR);
    }
    return std::nullopt;
}

}  // namespace alg
