#include "alg/jobrunner.h"

#include <sys/stat.h>

#include "alg/abort.h"
#include "alg/done.h"
#include "alg/fileio.h"
#include "alg/outputlock.h"
#include "alg/path.h"
#include "alg/rundirs.h"
#include "alg/sealedset.h"
#include "alg/sealer.h"
#include "alg/treewalk.h"
#include "loggo/loggo.h"

namespace alg {

std::optional<std::string> unfinishedSeal(const std::string& in) {
    const std::string list = in + "/" + DONE_NAME;
    struct stat st {};
    if (::lstat(list.c_str(), &st) != 0) return std::nullopt;
    return "the seal into " + in + " did not finish: " + list +
           " is still there. Run the same seal again to finish it, or remove " + list +
           " to open what is there";
}

Outcome passedOverAs(std::string_view base) {
    switch (classify(base)) {
        case FileClass::State:
            return Outcome::StateFile;
        case FileClass::Sealed:
            return Outcome::SealedFile;
        case FileClass::Plain:
            break;
    }
    return isPartName(base) ? Outcome::PartFile : Outcome::PlainFile;
}

loggo::Config runLogConfig(const std::string& logDir) {
    return loggo::Config{loggo::LEVEL_DEBUG, "vorl", 2, logDir};
}

FileClass classify(std::string_view base) {
    if (base.starts_with(STATE_WORD)) return FileClass::State;
    if (base.ends_with(STATE_WORD)) return FileClass::Sealed;
    return FileClass::Plain;
}

std::optional<SysError> getallfiles(const std::string& pathname, std::vector<std::string>& s) {
    return walkTree(pathname, [&](const std::string& path, const DirEntry&,
                                  const std::vector<DirEntry>&) { s.push_back(path); });
}

void dojob(std::atomic<std::int32_t>& jobtotal, std::atomic<std::int32_t>& jobdone,
           std::atomic<std::int64_t>& filetotal, std::atomic<std::int64_t>& filedone,
           const std::string& input, const std::string& output, bool doen, const std::string& key,
           std::int64_t split, const RunSetup& setup) {
    DoneSet done;

    loggo::Ini(runLogConfig(setup.logDir));
    loggo::Info("start");

    const RunDirs dirs = prepareRunDirs(input, output);
    const std::string& in = dirs.input;
    const std::string& out = dirs.output;
    if (!doen) {
        if (auto refusal = unfinishedSeal(in)) showErrorStr(*refusal);
    }

    loggo::Info("get all file begin %v", in);
    std::vector<std::string> files;
    if (auto err = getallfiles(in + "/", files)) showError(*err);
    loggo::Info("get all file done %v", files.size());

    if (auto err = mkdirAll(out, 0777)) showError(*err);
    const OutputLock lock(out);
    loadDone(out, done);
    loggo::Info("loadDone %v", done.size());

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

    RunTally ignored;
    RunTally& tally = setup.tally != nullptr ? *setup.tally : ignored;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (classes[i] != wanted) {
            tally.add(passedOverAs(baseName(files[i])));
            continue;
        }
        const FileResult result =
            doen ? vorl(key, split, files[i], jobdone, jobtotal, done, in, out, filetotal, filedone)
                 : devorl(key, split, files[i], jobdone, jobtotal, done, in, out, filetotal,
                          filedone);
        tally.add(result.outcome, result.bytes);
    }

    delDone(out);
}

}  // namespace alg
