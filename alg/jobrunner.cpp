#include "alg/jobrunner.h"

#include <unistd.h>

#include "alg/abort.h"
#include "alg/checkfile.h"
#include "alg/done.h"
#include "alg/fileio.h"
#include "alg/path.h"
#include "alg/sealedset.h"
#include "alg/sealer.h"
#include "loggo/loggo.h"
#include "loggo/sysio.h"

namespace alg {

namespace {

// One write per line, so the notice never splits among the log's echo lines.
void reportReadDirFail(const SysError& err) {
    // Standard output gone is nothing a run can do anything about.
    loggo::writeOnce(STDOUT_FILENO, "read dir fail: " + err.message() + "\n");
}

bool overlaps(const std::string& input, const std::string& output) {
    return input.find(output) != std::string::npos || output.find(input) != std::string::npos;
}

}  // namespace

FileClass classify(std::string_view base) {
    if (base.starts_with(STATE_WORD)) return FileClass::State;
    if (base.ends_with(STATE_WORD)) return FileClass::Sealed;
    return FileClass::Plain;
}

std::optional<SysError> getallfiles(const std::string& pathname, std::vector<std::string>& s) {
    std::vector<DirEntry> entries;
    if (auto err = listDir(pathname, entries)) {
        reportReadDirFail(*err);
        return err;
    }
    for (const DirEntry& entry : entries) {
        const std::string path = pathname + "/" + entry.name;
        if (!entry.isDir) {
            s.push_back(path);
            continue;
        }
        if (auto err = getallfiles(path, s)) {
            reportReadDirFail(*err);
            return err;
        }
    }
    return std::nullopt;
}

void dojob(std::atomic<std::int32_t>& jobtotal, std::atomic<std::int32_t>& jobdone,
           std::atomic<std::int64_t>& filetotal, std::atomic<std::int64_t>& filedone,
           const std::string& input, const std::string& output, bool doen, const std::string& key,
           std::int64_t split) {
    const std::string in = cleanDir(input);
    const std::string out = cleanDir(output);
    DoneSet done;

    loggo::Ini(loggo::Config{loggo::LEVEL_DEBUG, "vorl", 2});
    loggo::Info("start");

    if (overlaps(in, out)) showErrorStr("输入输出目录有重叠");
    // Before anything is written: loadDone makes the output and its done list.
    const bool checked = requireCheck(doen ? out : in, doen, key, split);

    loggo::Info("get all file begin %v", in);
    std::vector<std::string> files;
    if (auto err = getallfiles(in + "/", files)) showError(*err);
    loggo::Info("get all file done %v", files.size());

    loadDone(out, done);
    loggo::Info("loadDone %v", done.size());
    // Before the first file, so that every sealed tree carries one.
    if (doen && !checked) writeCheckFile(out, key, split);

    const FileClass wanted = doen ? FileClass::Plain : FileClass::Sealed;
    std::vector<FileClass> classes;
    classes.reserve(files.size());
    std::size_t total = 0;
    for (const std::string& file : files) {
        classes.push_back(classify(baseName(file)));
        if (classes.back() != FileClass::State) ++total;
    }
    loggo::Info("all file total %v", total);

    for (FileClass c : classes) {
        if (c == wanted) jobtotal.fetch_add(1);
    }
    loggo::Info("all job file jobtotal %v", jobtotal.load());

    for (std::size_t i = 0; i < files.size(); ++i) {
        if (classes[i] != wanted) continue;
        if (doen) {
            vorl(key, split, files[i], jobdone, jobtotal, done, in, out, filetotal, filedone);
        } else {
            devorl(key, split, files[i], jobdone, jobtotal, done, in, out, filetotal, filedone);
        }
    }

    delDone(out);
}

}  // namespace alg
