// What a sealed tree holds, read from its listings alone: no password, nothing
// opened but directories, nothing written, nothing logged.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "alg/partcheck.h"
#include "alg/syserror.h"
#include "alg/treeentry.h"

namespace alg {

struct SetRecord {
    std::string path;  // the sealed file, relative to the tree: "sub/a.txt.vorlantexium"
    SetReading reading;
    std::int64_t plainLength = 0;  // the members' sizes added up: what an open gives back
    bool hasRecord = false;        // the tree's record file holds a record of it (listTree only)
    bool complete() const { return !reading.gap && !reading.damaged; }
};

struct TreeListing {
    std::string root;             // the tree's directory, absolute and clean
    bool unfinishedSeal = false;  // a done list at the root: a seal into it did not finish
    std::int64_t sets = 0;
    std::int64_t incomplete = 0;  // with a gap or a damaged member
    std::int64_t members = 0;
    std::int64_t bytes = 0;          // of all members
    std::int64_t withoutRecord = 0;  // listTree only
    // listTree only: the links and directories the records keep, by path.
    std::map<std::string, TreeEntry, std::less<>> kept;
};

using SetSink = std::function<void(const SetRecord&)>;

// Hands every sealed set below root (absolute and clean) to sink, in the
// walk's order, and sums the tree up in tree; the error of a directory that
// cannot be walked comes back.
[[nodiscard]] std::optional<SysError> listSets(const std::string& root, const SetSink& sink,
                                               TreeListing& tree);

// listSets for the directory as typed, with whether the tree's record file
// holds a record of each set (its MACs unchecked: that takes the password),
// and the links and directories it keeps.
// A directory or record file that cannot be used ends it with an Abort that
// carries the reason and writes no log line.
TreeListing listTree(const std::string& sealed, const SetSink& sink);

}  // namespace alg
