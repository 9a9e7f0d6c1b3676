#include "alg/treewalk.h"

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
    std::vector<DirEntry> entries;
    if (auto err = listDir(pathname, entries)) {
        reportReadDirFail(*err);
        return err;
    }
    for (const DirEntry& entry : entries) {
        const std::string path = pathname + "/" + entry.name;
        const std::string inner = relative.empty() ? entry.name : relative + "/" + entry.name;
        if (!entry.isDir) {
            // Written while the walk's run goes on: never a file of the tree.
            if (logFiles.contains(pathname, entry.name)) continue;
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
        if (filter != nullptr) {
            const Selected fate = filter->selection.selectDir(inner);
            if (fate != Selected::Taken) {
                filter->leftOut(path, fate);
                continue;
            }
        }
        if (auto err = walkBelow(path, inner, visit, filter, logFiles, dirDone)) {
            reportReadDirFail(*err);
            return err;
        }
        if (dirDone != nullptr) (*dirDone)(path);
    }
    return std::nullopt;
}

}  // namespace

std::optional<SysError> walkTree(const std::string& pathname, const EntryVisit& visit,
                                 const WalkFilter* filter, const loggo::OwnFiles& logFiles,
                                 const DirVisit* dirDone) {
    return walkBelow(pathname, "", visit, filter, logFiles, dirDone);
}

std::optional<SysError> getallfiles(const std::string& pathname, std::vector<std::string>& s) {
    return walkTree(pathname, [&](const std::string& path, const DirEntry&,
                                  const std::vector<DirEntry>&) { s.push_back(path); });
}

}  // namespace alg
