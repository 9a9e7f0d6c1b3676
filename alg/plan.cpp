#include "alg/plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "alg/abort.h"
#include "alg/cipher.h"
#include "alg/decide.h"
#include "alg/done.h"
#include "alg/fileio.h"
#include "alg/gonesets.h"
#include "alg/integrity.h"
#include "alg/outputlock.h"
#include "alg/path.h"
#include "alg/rundirs.h"
#include "alg/runsetup.h"
#include "alg/sealedset.h"
#include "alg/setcheck.h"
#include "alg/treewalk.h"

namespace alg {

namespace {

// What the run's first creation under output would meet, found by looking
// only: a read-only file system, or a directory it may not write in. The run
// makes the missing directories first, else its lock.
std::optional<SysError> foreseeFirstCreation(const std::string& output) {
    std::string within = output;
    SysError first{"open", output + "/" + LOCK_NAME};
    struct stat st {};
    while (::stat(within.c_str(), &st) != 0) {
        if (errno != ENOENT) return std::nullopt;  // the run meets it in its own words
        first = {"mkdir", within};
        within = dirName(within);
    }
    if (!S_ISDIR(st.st_mode) || ::access(within.c_str(), W_OK | X_OK) == 0) return std::nullopt;
    first.code = errno;
    return first;
}

// What the run's loading of the done list in output would stop at: a link
// under its name, or something that is no regular file.
std::optional<std::string> foreseeDoneList(const std::string& output) {
    const std::string path = output + "/" + DONE_NAME;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
    if (S_ISLNK(st.st_mode)) return linkRefusal(path).message();
    return "done list " + path + " is not a regular file";
}

// The run's decision on a seal of ss, then what its creations would meet.
void planSeal(PlanRecord& record, const std::string& ss, const DecideContext& context) {
    const FileStart start = decideSeal(ss, context, lookOnly);
    record.outcome = start.decision.outcome;
    record.problem = start.decision.abort;
    if (!start.decision.handled()) return;
    if (start.link) {
        record.kind = EntryKind::Link;
        return;
    }
    record.target = sealedName(record.path);
    record.bytes = static_cast<std::int64_t>(start.st.st_size);
    const std::string sealed = sealedName(start.outputss);
    record.members = sealMembers(baseName(sealed), record.bytes, context.split);
    std::vector<std::string> names;
    for (const SetMember& member : record.members) names.push_back(member.name);
    if (auto err = foreseeOutputs(context.output, dirName(sealed), names)) {
        record.problem = err->message();
    }
}

// The run's decision on an open of ss, then what it would meet in the order
// it meets it: its output directory, a file at the output, each later member.
void planOpen(PlanRecord& record, const std::string& ss, const DecideContext& context,
              PartListings& listings) {
    const OpenStart start = decideOpen(ss, context, listings, lookOnly);
    record.outcome = start.decision.outcome;
    record.problem = start.decision.abort;
    if (!start.decision.handled()) return;
    record.target = relativePath(context.output, start.outputss);
    record.members = start.set.members;
    record.bytes = setLength(start.set);
    if (auto err = foreseeOutputs(context.output, dirName(start.outputss), {})) {
        record.problem = err->message();
        return;
    }
    struct stat existing {};
    const bool there = ::lstat(start.outputss.c_str(), &existing) == 0;
    if (auto err =
            existingPlainRefusal(start.outputss, there ? &existing : nullptr, record.bytes)) {
        record.problem = err->message();
        return;
    }
    for (std::size_t k = 1; k < start.set.members.size(); ++k) {
        const std::string part = dirName(ss) + "/" + start.set.members[k].name;
        struct stat st {};
        if (auto refusal = partRefusal(part, lookAtInput(part, st))) {
            record.problem = *refusal;
            return;
        }
    }
}

struct Listed {
    std::string ss;  // cleaned
    std::string base;
    std::optional<Outcome> leftOut;  // by the selection
    bool dir = false;                // a directory a seal records, after its contents
};

void count(PlanSummary& summary, const PlanRecord& record) {
    if (record.kind == EntryKind::Link && record.outcome == Outcome::Handled) {
        ++summary.tally.links;
    } else if (record.kind == EntryKind::Dir) {
        ++summary.tally.dirs;
    } else {
        summary.tally.add(record.outcome, record.bytes);
    }
}

// The links and directories an open of in would make from its records,
// links first, in the order of their paths; whether their records hold
// takes the password, which a dry run has not.
void planEntries(const std::string& in, const Selection* selection, const PlanSink& sink,
                 PlanSummary& summary) {
    std::optional<RecordFile> file;
    if (auto err = loadRecords(in, file)) throw Abort(err->message());
    if (!file) return;
    std::vector<std::pair<std::string, EntryKind>> entries;
    for (const auto& [path, entry] : file->entries) {
        if (entry.kind == EntryKind::File) continue;
        const bool dir = entry.kind == EntryKind::Dir;
        if (selection != nullptr &&
            (dir ? selection->selectDir(path) : selection->select(path)) != Selected::Taken) {
            continue;
        }
        entries.emplace_back(path, entry.kind);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second == EntryKind::Link : a.first < b.first;
    });
    for (const auto& [path, kind] : entries) {
        PlanRecord record;
        record.kind = kind;
        record.path = path;
        count(summary, record);
        sink(record);
    }
}

}  // namespace

PlanSummary planRun(const std::string& input, const std::string& output, bool doen,
                    std::int64_t split, const PlanSink& sink, const RunChoices& choices,
                    const std::string& logDir) {
    const Selection* selection = choices.selection;
    Refusal refusal;
    const std::optional<RunDirs> dirs = tryRunDirs(input, output, refusal);
    if (!dirs) throw Abort(refusal.text, refusal.detail);
    if (!doen) {
        if (auto unfinished = unfinishedSeal(dirs->input)) throw Abort(*unfinished);
    }
    const DoneSet done = peekDone(dirs->output);
    const DecideContext context{done,    dirs->input,  dirs->output, split, choices.compare,
                                nullptr, choices.links};

    // The run lists the whole tree before it handles a file; so does the plan,
    // so that a tree it cannot walk gives no records at all.
    std::vector<Listed> listed;
    std::vector<ListedSealed> sealed;
    PartListings listings;
    const auto visit = [&](const std::string& path, const DirEntry& entry,
                           const std::vector<DirEntry>& siblings) {
        const Listed& file = listed.emplace_back(Listed{cleanPath(path), entry.name, {}});
        if (doen || classify(entry.name) != FileClass::Sealed) return;
        sealed.emplace_back(listed.size() - 1, entry);
        listings.keep(dirName(file.ss), siblings);
    };
    std::optional<WalkFilter> filter;
    if (selection != nullptr) {
        filter.emplace(*selection, [&](const std::string& path, Selected why) {
            listed.push_back(Listed{cleanPath(path), baseName(path), leftOutAs(why)});
        });
    }
    // A dry run writes no log, yet passes over the files the run's log would write.
    const loggo::Config inForce = loggo::currentConfig();
    const loggo::OwnFiles logFiles(inForce.MaxDay != 0 ? inForce : runLogConfig(logDir));
    const DirVisit dirDone = [&](const std::string& path) {
        listed.push_back(Listed{cleanPath(path), baseName(path), {}, true});
    };
    if (auto err = walkTree(dirs->input + "/", visit, filter ? &*filter : nullptr, logFiles,
                            doen ? &dirDone : nullptr)) {
        throw Abort(err->message());
    }

    PlanSummary summary;
    const auto stopAt = [&](const std::string& ss, const std::string& text) {
        if (!summary.stop.empty()) return;
        summary.stop = relativePath(dirs->input, ss) + ": " + text;
        summary.stopText = text;
    };
    // What stops the run before its first file, in the run's order: a set it
    // refuses, then an output directory it cannot make.
    const auto pathOf = [&](std::size_t file) { return listed[file].ss; };
    if (auto refused = firstRefusedSet(sealed, pathOf, listings)) {
        stopAt(refused->path, refused->text);
        summary.stopsBeforeFiles = true;
    } else if (auto err = foreseeMkdirAll(dirs->output)) {
        summary.stop = summary.stopText = err->message();
        summary.stopsBeforeFiles = true;
    } else if (auto barred = foreseeFirstCreation(dirs->output)) {
        summary.stop = summary.stopText = barred->message();
        summary.stopsBeforeFiles = true;
    } else if (auto unusable = foreseeDoneList(dirs->output)) {
        summary.stop = summary.stopText = *unusable;
        summary.stopsBeforeFiles = true;
    }
    for (const Listed& file : listed) {
        PlanRecord record;
        record.path = relativePath(dirs->input, file.ss);
        if (file.dir) {
            record.kind = EntryKind::Dir;
        } else if (file.leftOut) {
            record.outcome = *file.leftOut;
        } else if (auto passed = passedOverByName(doen, file.base)) {
            record.outcome = *passed;
        } else {
            ++summary.jobtotal;
            if (doen) {
                planSeal(record, file.ss, context);
            } else {
                planOpen(record, file.ss, context, listings);
            }
            if (!record.problem.empty()) stopAt(file.ss, record.problem);
        }
        count(summary, record);
        sink(record);
    }
    if (!doen) planEntries(dirs->input, selection, sink, summary);
    struct stat outputStat {};
    const bool outputThere =
        ::stat(dirs->output.c_str(), &outputStat) == 0 && S_ISDIR(outputStat.st_mode);
    if (doen && choices.goneSets != GoneSetsPolicy::Ignore && outputThere) {
        std::vector<GoneSet> gone;
        PathList files;
        for (const Listed& file : listed) {
            if (!file.leftOut) files.push_back(file.ss);
        }
        const InputNames names = inputNames(dirs->input, files);
        if (auto err = findGoneSets(dirs->output, names.files, selection, gone)) {
            throw Abort(err->message());
        }
        for (const GoneSet& set : gone) summary.gone.push_back(set.path());
        auto& count = choices.goneSets == GoneSetsPolicy::Remove ? summary.tally.setsRemoved
                                                                 : summary.tally.setsWithoutSource;
        count = static_cast<std::int64_t>(gone.size());
    }
    return summary;
}

}  // namespace alg
