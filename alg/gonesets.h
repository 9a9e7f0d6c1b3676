// Sealed sets of an output tree whose plain file is gone from the seal's
// input: what a seal counts as "no source", and removes on request.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "alg/pathlist.h"
#include "alg/selection.h"
#include "alg/syserror.h"

namespace alg {

struct GoneSet {
    std::string dir;                   // relative to the output root; "" for the root
    std::string sealed;                // the sealed file's base name, there or not
    std::vector<std::string> members;  // base names: the sealed file first, then its parts
    // The set's sealed file relative to the output root: "sub/a.txt.vorlantexium".
    std::string path() const;
};

// The paths relative to the input root of a run's listed files, and of the
// directories that hold them.
struct InputNames {
    std::unordered_set<std::string> files;
    std::set<std::string> dirs;
};
InputNames inputNames(const std::string& input, const PathList& listed);

// The sets of the tree output (absolute, clean) whose plain file, by its path
// relative to the tree, is not among inputFiles; part files whose sealed file
// is missing form a set of their own. A set that selection leaves out is kept,
// as it would be if its source were there.
[[nodiscard]] std::optional<SysError> findGoneSets(
    const std::string& output, const std::unordered_set<std::string>& inputFiles,
    const Selection* selection, std::vector<GoneSet>& gone);

// Removes every member of each set, the sealed file first so that no reader
// takes what is left for a set; then each directory that the removals left
// empty and that inputDirs does not hold (relative paths). The tool's state
// files are never among them, and nothing outside output is reached: each
// directory is opened from its parent without following a link. removed hears
// of each set as its last member goes.
[[nodiscard]] std::optional<SysError> removeGoneSets(
    const std::string& output, const std::vector<GoneSet>& gone,
    const std::set<std::string>& inputDirs, const std::function<void(const GoneSet&)>& removed);

}  // namespace alg
