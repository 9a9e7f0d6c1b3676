#include "alg/treewalk.h"

#include "loggo/loggo.h"

namespace alg {

namespace {

// Beside the log's lines, through the same echo, one whole line at a time.
void reportReadDirFail(const SysError& err) {
    loggo::echo("read dir fail: " + err.message() + "\n");
}

}  // namespace

std::optional<SysError> walkTree(const std::string& pathname, const EntryVisit& visit) {
    std::vector<DirEntry> entries;
    if (auto err = listDir(pathname, entries)) {
        reportReadDirFail(*err);
        return err;
    }
    for (const DirEntry& entry : entries) {
        const std::string path = pathname + "/" + entry.name;
        if (!entry.isDir) {
            visit(path, entry, entries);
            continue;
        }
        if (auto err = walkTree(path, visit)) {
            reportReadDirFail(*err);
            return err;
        }
    }
    return std::nullopt;
}

std::optional<SysError> getallfiles(const std::string& pathname, std::vector<std::string>& s) {
    return walkTree(pathname, [&](const std::string& path, const DirEntry&,
                                  const std::vector<DirEntry>&) { s.push_back(path); });
}

}  // namespace alg
