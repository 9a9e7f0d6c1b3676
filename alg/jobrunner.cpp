#include "alg/jobrunner.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <future>
#include <unordered_set>
#include <utility>

#include "alg/abort.h"
#include "alg/checkfile.h"
#include "alg/cipher.h"
#include "alg/decide.h"
#include "alg/descriptors.h"
#include "alg/done.h"
#include "alg/fileio.h"
#include "alg/gonesets.h"
#include "alg/integrity.h"
#include "alg/outputdir.h"
#include "alg/outputlock.h"
#include "alg/pagecache.h"
#include "alg/partlistings.h"
#include "alg/path.h"
#include "alg/pathlist.h"
#include "alg/pendingcheck.h"
#include "alg/rundirs.h"
#include "alg/sealedset.h"
#include "alg/sealer.h"
#include "alg/setcheck.h"
#include "alg/treemake.h"
#include "alg/treerecords.h"
#include "alg/treewalk.h"
#include "alg/workers.h"
#include "loggo/loggo.h"

namespace alg {

namespace {

// The run's file list as getallfiles makes it, and what the walk saw of each.
// For an open (sealed), from the same walk: every sealed file with its entry,
// and its directory's part files. For a seal (dirs), every directory below
// the root as the walk left it.
[[nodiscard]] std::optional<SysError> listRunFiles(
    const std::string& pathname, PathList& s, std::vector<Walked>& walked,
    std::vector<ListedSealed>* sealed, PartListings& listings, const WalkFilter* filter,
    std::vector<std::pair<std::string, struct stat>>* dirs) {
    const DirVisit dirDone = [&](const std::string& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) showError(lastError("lstat", path));
        dirs->emplace_back(cleanPath(path), st);
    };
    // Each path is pathname, "/" and the names below it.
    s = PathList(pathname + "/");
    return walkTree(
        pathname,
        [&](const std::string& path, const DirEntry& entry, const std::vector<DirEntry>& siblings) {
            s.push_back(path);
            // Only a seal trusts what the walk saw of its files.
            if (sealed == nullptr) walked.push_back(walkedOf(entry));
            if (sealed == nullptr || classify(entry.name) != FileClass::Sealed) return;
            sealed->emplace_back(s.size() - 1, entry);
            listings.keep(dirName(cleanPath(path)), siblings);
        },
        filter, loggo::OwnFiles(), dirs != nullptr ? &dirDone : nullptr);
}

// A seal's directories go to the records with its last batch, each after its contents.
void recordDirs(const std::vector<std::pair<std::string, struct stat>>& dirs, const std::string& in,
                RunShared& shared, RunTally& tally) {
    if (!shared.records.mac) return;
    for (const auto& [path, st] : dirs) {
        std::string relative = relativePath(in, path);
        ++tally.dirs;
        const EntryMap& entries = shared.records.known.entries();
        const auto known = entries.find(relative);
        if (known != entries.end() &&
            sameEntry(*shared.records.mac, relative, known->second, EntryKind::Dir, st)) {
            continue;
        }
        TreeEntry entry = makeEntry(*shared.records.mac, relative, EntryKind::Dir, st);
        shared.batch.finishEntry("", {std::move(relative), std::move(entry)});
    }
}

// The sets of OUTPUT whose plain file the run did not list.
struct GoneSearch {
    InputNames names;
    std::vector<GoneSet> gone;
    std::optional<SysError> error;
};

// Looks for them on a thread of its own while the workers seal: none of the
// sets a seal makes or replaces is among them, since the plain file of each
// is a listed one. None when the run ignores them.
std::future<GoneSearch> searchGoneSets(const std::string& in, const std::string& out,
                                       const PathList& files, const RunSetup& setup) {
    if (setup.choices.goneSets == GoneSetsPolicy::Ignore) return {};
    return std::async(std::launch::async | std::launch::deferred,
                      [&in, &out, &files, selection = setup.choices.selection] {
                          GoneSearch search{inputNames(in, files), {}, {}};
                          search.error =
                              findGoneSets(out, search.names.files, selection, search.gone);
                          return search;
                      });
}

// Counts or removes the sets found, once the run's own outputs are on disk.
void settleGoneSets(std::future<GoneSearch>& pending, const std::string& out, const RunSetup& setup,
                    RunTally& tally) {
    if (!pending.valid()) return;
    const GoneSearch search = pending.get();
    if (search.error) showError(*search.error);
    if (setup.choices.goneSets == GoneSetsPolicy::Count) {
        tally.setsWithoutSource += static_cast<std::int64_t>(search.gone.size());
        for (const GoneSet& set : search.gone) loggo::Info("no source: %v", set.path());
        return;
    }
    const auto removed = [&](const GoneSet& set) {
        ++tally.setsRemoved;
        loggo::Info("removed, no source: %v", set.path());
        if (setup.removed) setup.removed(set.path());
    };
    if (auto err = removeGoneSets(out, search.gone, search.names.dirs, removed)) showError(*err);
}

// Overwrites the password when the run is done with it, or when an abort
// unwinds before that.
class KeyWiper {
  public:
    explicit KeyWiper(std::string& key) : key_(key) {}
    ~KeyWiper() { wipe(); }
    KeyWiper(const KeyWiper&) = delete;
    KeyWiper& operator=(const KeyWiper&) = delete;

    void wipe() { OPENSSL_cleanse(key_.data(), key_.size()); }

  private:
    std::string& key_;
};

// Gives back the memory of each container, not only its elements.
template <class... Held>
void releaseAll(Held&... held) {
    ((Held().swap(held)), ...);
}

std::int64_t setsWithoutRecord(const std::vector<ListedSealed>& sealed, const PathList& files,
                               const std::string& in, const std::optional<RecordFile>& records) {
    std::int64_t count = 0;
    for (const ListedSealed& set : sealed) {
        if (!records || !records->records.contains(relativePath(in, cleanPath(files[set.file])))) {
            ++count;
        }
    }
    return count;
}

// The plain paths of the sets that a link or directory entry names too: such
// an entry is older than the file sealed there since, and is not made.
std::unordered_set<std::string> sealedOverEntries(const std::vector<ListedSealed>& sealed,
                                                  const PathList& files, const std::string& in,
                                                  const EntryMap& entries) {
    std::unordered_set<std::string> over;
    for (const ListedSealed& set : sealed) {
        std::string plain = relativePath(in, plainNameOf(cleanPath(files[set.file])));
        const auto found = entries.find(plain);
        if (found != entries.end() && found->second.kind != EntryKind::File) {
            over.insert(std::move(plain));
        }
    }
    return over;
}

// Workers that fit in the descriptors they may take: each holds three at
// work (its input, its output, its output directory), each file waiting for
// its turn two (its last output, its temporary's directory).
struct WorkerBudget {
    std::size_t jobs = 1;
    std::size_t window = 1;
};
constexpr std::size_t AT_WORK = 3;
constexpr std::size_t WAITING = 2;
WorkerBudget fitWorkers(std::size_t wanted, std::size_t descriptors) {
    WorkerBudget budget;
    budget.jobs = std::clamp<std::size_t>(descriptors / (AT_WORK + WAITING), 1, wanted);
    const std::size_t left = descriptors - std::min(descriptors, budget.jobs * AT_WORK);
    budget.window = std::clamp(left / WAITING, budget.jobs, inOrderWindow(budget.jobs));
    return budget;
}

}  // namespace

void dojob(std::atomic<std::int32_t>& jobtotal, std::atomic<std::int32_t>& jobdone,
           std::atomic<std::int64_t>& filetotal, std::atomic<std::int64_t>& filedone,
           const std::string& input, const std::string& output, bool doen, std::string& key,
           std::int64_t split, const RunSetup& setup) {
    // The keystream and the check file's verdict are all a run needs of the
    // password; no copy of it stays.
    const Keystream keystream(key);
    KeyWiper wiper(key);
    DoneSet done;

    // Held back until the password's verdict is in, so that a refused one
    // reads as before: the key derivation runs beside the walk.
    CheckedStart checked(setup.check);
    loggo::Ini(runLogConfig(setup.logDir));
    const loggo::Batching batching;
    loggo::Info("start");

    RunTally ignored;
    RunTally& tally = setup.tally != nullptr ? *setup.tally : ignored;
    RunDirs dirs;
    const std::string& in = dirs.input;
    const std::string& out = dirs.output;
    std::optional<TreeReadLock> reading;
    PathList files;
    std::vector<Walked> walked;
    std::vector<ListedSealed> sealed;
    PartListings listings;
    std::optional<WalkFilter> filter;
    std::vector<std::pair<std::string, struct stat>> dirsSealed;
    std::optional<RecordFile> records;
    std::optional<SysError> recordsError;
    // Nothing here writes, and nothing needs the key.
    checked.beforeVerdict([&] {
        dirs = prepareRunDirs(input, output);
        checked.check(doen ? out : in, doen, key, split, {});
        wiper.wipe();
        // An open holds its input still: no seal into it until the open ends.
        if (!doen) {
            reading.emplace(in);
            if (auto refusal = unfinishedSeal(in)) showErrorStr(*refusal);
        }
        loggo::Info("get all file begin %v", in);
        if (setup.choices.selection != nullptr) {
            filter.emplace(*setup.choices.selection, [&](const std::string& path, Selected why) {
                tally.add(leftOutAs(why));
                loggo::Info("skip %v: %v", outcomeName(leftOutAs(why)), cleanPath(path));
            });
        }
        if (auto err = listRunFiles(in + "/", files, walked, doen ? nullptr : &sealed, listings,
                                    filter ? &*filter : nullptr, doen ? &dirsSealed : nullptr)) {
            showError(*err);
        }
        loggo::Info("get all file done %v", files.size());
        requireWholeSets(
            sealed, [&](std::size_t file) { return cleanPath(files[file]); }, listings);
        if (!doen) recordsError = loadRecords(in, records);
    });
    // Before anything is written: the output and its done list are made below.
    RunCheck check = checked.verdict();
    if (!doen) {
        records = requireRecords(in, check, std::move(records), recordsError);
    } else if (setup.choices.compare == SealCompare::Contents && check.recordKey &&
               setup.integrityRecords) {
        // A seal that compares contents holds its files against OUTPUT's
        // records; in a tree that says every set has one, none without the file.
        if (auto err = loadRecords(out, records)) showError(*err);
        if (!records && check.announcesRecords) records.emplace();
    }
    const std::int64_t withoutRecord = setsWithoutRecord(sealed, files, in, records);
    if (withoutRecord > 0 && !check.announcesRecords) {
        loggo::Warn("%v sets have no integrity record: damage to them cannot be detected",
                    withoutRecord);
    }

    if (auto err = mkdirAll(out, 0777)) showError(*err);
    OutputLock lock(out);
    // Before the first file, so that every sealed tree carries one; and before
    // the done list is made, so that a run refused here (another run wrote the
    // check file since this one looked) leaves the tree as it found it. A seal
    // that resumes one of a version without check files does not announce
    // records for what that one sealed.
    if (check.toWrite) {
        if (!peekDone(out).empty()) check.toWrite->version = CHECK_VERSION_NO_RECORDS;
        writeCheckFile(out, *check.toWrite);
    }
    if (doen) lock.keepReadersOut(out);
    loadDone(out, done);
    loggo::Info("loadDone %v", done.size());

    // Why each file is passed over by its name alone, or none when it is handed on.
    std::vector<std::optional<Outcome>> byName;
    byName.reserve(files.size());
    std::size_t total = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        byName.push_back(passedOverByName(doen, baseName(files[i])));
        if (byName.back() != Outcome::StateFile) ++total;
    }
    loggo::Info("all file total %v", total);

    for (const std::optional<Outcome>& passed : byName) {
        if (!passed) jobtotal.fetch_add(1);
    }
    loggo::Info("all job file jobtotal %v", jobtotal.load());

    // The files handed on, in the order of the walk; the others are counted now.
    std::vector<std::size_t> handedOn;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (byName[i]) {
            tally.add(*byName[i]);
        } else {
            handedOn.push_back(i);
        }
    }

    // Half of the descriptors left go to the workers' files, half to the batches.
    const std::size_t spare = spareDescriptors();
    // A salvage reports each damage as it meets it, one file after another.
    const std::size_t wanted = setup.salvage             ? 1
                               : setup.choices.jobs != 0 ? setup.choices.jobs
                                                         : defaultJobs();
    // No more workers than files: the cores left over help the few there are.
    const WorkerBudget budget =
        fitWorkers(std::clamp<std::size_t>(handedOn.size(), 1, wanted), spare / 2);
    const std::size_t jobs = budget.jobs;
    RunShared shared(out, spare - spare / 2);
    shared.listings = std::move(listings);
    shared.compare = setup.choices.compare;
    shared.blockRead = setup.blockRead;
    shared.batch.hearPlaced(setup.namesPlaced);
    shared.links = setup.choices.links;
    shared.workersStartWriteBack = jobs >= WRITE_BACK_WORKERS;
    shared.records.owners = !doen && setup.choices.owners && ::geteuid() == 0;
    if (check.recordKey && setup.integrityRecords) {
        // One format per record file: a seal appends in the one it finds.
        RecordFormat format = records ? records->format : NEW_RECORD_FORMAT;
        if (doen && !records) {
            if (auto err = recordFormatOf(out, format)) showError(*err);
        }
        shared.records.mac.emplace(*check.recordKey, format);
        shared.batch.writeRecordsAs(format);
    }
    shared.records.file = std::move(records);
    // A seal that compares contents has read its output's records already;
    // any other reads them while its files are looked at.
    if (doen && shared.records.mac) {
        if (shared.records.file) {
            shared.records.known.take(shared.records.file->entries);
        } else {
            shared.records.known.load(out);
        }
    }
    shared.records.announced = check.announcesRecords;
    shared.records.salvage = setup.salvage;
    shared.stop = setup.stop;
    tally.withoutRecord = check.announcesRecords ? 0 : withoutRecord;
    if (auto err = openOutputRoot(out, shared.root)) showError(*err);
    std::vector<WorkerState> workers;
    workers.reserve(jobs);
    for (std::size_t w = 0; w < jobs; ++w)
        workers.emplace_back(ringSizeFor(jobs), helpersFor(jobs), setup.choices.direct);
    const std::int32_t counted = jobdone.load();
    const std::int32_t listed = jobtotal.load();
    std::future<GoneSearch> goneSets;
    if (doen) goneSets = searchGoneSets(in, out, files, setup);
    runInOrder<FileResult>(
        jobs, handedOn.size(),
        [&](std::size_t i, std::size_t worker, const ItemProgress& progress) {
            abortIfStopped(setup.stop);
            const FilePlace place{counted + static_cast<std::int32_t>(i) + 1, listed};
            const std::size_t file = handedOn[i];
            return doen ? vorl(keystream, split, files[file], place, done, in, out, progress.total,
                               progress.done, shared, workers[worker], &walked[file])
                        : devorl(keystream, split, files[file], place, done, in, out,
                                 progress.total, progress.done, shared, workers[worker]);
        },
        [&](std::size_t, FileResult& result) {
            if (result.link) {
                ++tally.links;
            } else {
                tally.add(result.outcome, result.bytes);
            }
            finishFile(result, shared, jobdone);
        },
        ItemProgress{filetotal, filedone}, budget.window);
    if (doen) recordDirs(dirsSealed, in, shared, tally);
    // Ok only once every output is on disk.
    shared.batch.flush();
    std::unordered_set<std::string> sealedOver;
    if (!doen) {
        if (shared.records.file) {
            sealedOver = sealedOverEntries(sealed, files, in, shared.records.file->entries);
        }
        // What the files took is free again before the entries are made: for
        // a tree of many small files it is most of what the open holds.
        releaseAll(files, walked, byName, handedOn, sealed);
        if (shared.records.file) releaseAll(shared.records.file->records);
    }
    if (!doen && shared.records.mac && shared.records.file) {
        makeTreeEntries({*shared.records.file, *shared.records.mac, shared.root, out,
                         shared.records.owners, setup.choices.selection, &sealedOver,
                         [&](const std::string& damage) {
                             if (!setup.salvage) showErrorStr(damage);
                             loggo::Error("%v", damage);
                             ++shared.records.damaged;
                             setup.salvage(damage);
                         }},
                        tally);
    }
    settleGoneSets(goneSets, out, setup, tally);
    // A salvage has nothing left to resume, and its done list would let a
    // later open pass the damaged sets over as done and end in "ok".
    delDone(out);
    if (shared.records.damaged > 0) {
        showErrorStr("salvaged with damage: " + std::to_string(shared.records.damaged) +
                     (shared.records.damaged == 1 ? " damage" : " damages") +
                     " found, each named in the log; the files were written as they could be "
                     "read");
    }
}

}  // namespace alg
