// The walk of a directory tree that every look at a tree shares: a run's file
// list, a dry run, a listing, a verify.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "alg/fileio.h"
#include "alg/selection.h"
#include "alg/syserror.h"
#include "loggo/ownfiles.h"

namespace alg {

// Called for each entry that is not a directory, with its path (the
// directory's path, "/" and the name) and the listing of its directory, so
// that a set's members can be read without listing the directory again.
using EntryVisit = std::function<void(const std::string& path, const DirEntry& entry,
                                      const std::vector<DirEntry>& siblings)>;

// Called for each directory below the root once all that is in it is visited,
// with its path as EntryVisit has it.
using DirVisit = std::function<void(const std::string& path)>;

// What a walk leaves out, and who hears of each entry left out: a file, or a
// directory passed over whole without being read.
struct WalkFilter {
    const Selection& selection;
    std::function<void(const std::string& path, Selected why)> leftOut;
};

// Depth first, names in byte order, links not followed; each directory listed
// once. The log's own files are left out, wherever its directory is. On
// failure echoes a "read dir fail:" line beside the log's for each
// level on the way back up, and returns the error. With a filter, a sealed
// file is matched by the name of its plain file, without the sealed suffix.
// logFiles: the log's own files, by default those of the log in force.
[[nodiscard]] std::optional<SysError> walkTree(const std::string& pathname, const EntryVisit& visit,
                                               const WalkFilter* filter = nullptr,
                                               const loggo::OwnFiles& logFiles = loggo::OwnFiles(),
                                               const DirVisit* dirDone = nullptr);

// Called for each entry that is not a directory, with the path of its
// directory relative to the walk's root ("" for the root) and its name.
using NameVisit = std::function<void(const std::string& relativeDir, const std::string& name)>;

// walkTree's order by names and kinds alone, as the directory reports them:
// no entry is looked at unless its kind is not reported. Links are not
// followed, and nothing is left out.
[[nodiscard]] std::optional<SysError> walkNames(const std::string& pathname,
                                                const NameVisit& visit);

// Appends the path of every entry walkTree visits below pathname to s.
[[nodiscard]] std::optional<SysError> getallfiles(const std::string& pathname,
                                                  std::vector<std::string>& s);

}  // namespace alg
