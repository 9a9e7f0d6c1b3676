#include "alg/verify.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "alg/abort.h"
#include "alg/check.h"
#include "alg/checkfile.h"
#include "alg/cipher.h"
#include "alg/descriptors.h"
#include "alg/fileio.h"
#include "alg/inputfile.h"
#include "alg/integrity.h"
#include "alg/listing.h"
#include "alg/outputlock.h"
#include "alg/pagecache.h"
#include "alg/path.h"
#include "alg/pendingcheck.h"
#include "alg/pump.h"
#include "alg/rundirs.h"
#include "alg/runsetup.h"
#include "alg/sealedset.h"
#include "alg/setcompare.h"
#include "alg/treewalk.h"
#include "alg/workers.h"
#include "loggo/loggo.h"

namespace alg {

namespace {

using loggo::Info;

// The tree's integrity records, where it has them and the password keys them.
struct TreeRecords {
    std::optional<RecordMac> mac;
    std::optional<RecordFile> file;
    bool announced = false;  // every set should have one
};

// A link of the source that the tree keeps as a link, compared by its
// target; false where the tree keeps no link at its path.
bool compareKeptLink(const TreeRecords& records, const std::string& ss, VerifyRecord& record) {
    if (!records.mac || !records.file) return false;
    const auto found = records.file->entries.find(record.path);
    if (found == records.file->entries.end() || found->second.kind != EntryKind::Link) {
        return false;
    }
    struct stat st {};
    if (::lstat(ss.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    record.kind = EntryKind::Link;
    if (!entryHolds(*records.mac, record.path, found->second)) {
        record.verdict = Verdict::Damaged;
        record.damage = "the record of this link is damaged";
        return true;
    }
    std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
    const ssize_t n = ::readlink(ss.c_str(), target.data(), target.size());
    target.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    if (n < 0 || target != linkTarget(*records.mac, record.path, found->second)) {
        record.verdict = Verdict::Different;
    }
    return true;
}

// Why open would refuse the set for its record alone, or none.
std::optional<std::string> recordRefusal(const TreeRecords& records, const SetRecord& set) {
    if (!records.mac || !records.file) return std::nullopt;
    const auto found = records.file->records.find(set.path);
    if (found == records.file->records.end()) {
        if (records.announced) return "its integrity record is missing";
        return std::nullopt;
    }
    if (!recordHolds(*records.mac, set.path, found->second)) {
        return "its integrity record is damaged";
    }
    return std::nullopt;
}

// A set that differs from its source: damage where its record says so (the
// blocks that fail), else the source changed since the seal.
void judgeDifference(VerifyRecord& record, const std::string& root, const SetRecord& set,
                     const TreeRecords& records) {
    if (!records.mac || !records.file) return;
    const auto found = records.file->records.find(set.path);
    if (found == records.file->records.end()) return;
    const SetCheck check = checkSet(root, set, *records.mac, found->second);
    if (check.state == SetState::Ok) return;
    record.verdict = Verdict::Damaged;
    record.damage = check.problem;
}

// The verdict on the source file ss (open as ifile, size bytes long) against
// its set below root; answers the bytes read from ss, 0 when the set was not
// fit to compare.
std::int64_t compareWithSet(VerifyRecord& record, const std::string& ss, const File& ifile,
                            std::int64_t size, const std::string& root, const SetRecord& set,
                            const TreeRecords& records, const Keystream& keystream,
                            std::atomic<std::int64_t>& filedone, rbuffergo::RBuffergo& ring,
                            const std::atomic<bool>* stop) {
    record.setSize = set.plainLength;
    if (set.reading.gap) {
        record.verdict = Verdict::Incomplete;
        record.member = *set.reading.gap;
        return 0;
    }
    if (set.reading.damaged) {
        record.verdict = Verdict::Damaged;
        record.member = *set.reading.damaged;
        record.damage = *set.reading.damaged + " is not a whole number of blocks";
        return 0;
    }
    if (auto refusal = recordRefusal(records, set)) {
        record.verdict = Verdict::Damaged;
        record.damage = *refusal;
        return 0;
    }
    std::int64_t read = 0;
    const std::optional<std::int64_t> differs =
        firstDifference(ss, ifile, size, dirName(root + "/" + set.path), set.reading.members,
                        set.plainLength, keystream, read, filedone, ring, stop);
    record.size = read;
    record.verdict = differs ? Verdict::Different : Verdict::Match;
    record.offset = differs.value_or(0);
    if (differs) judgeDifference(record, root, set, records);
    return read;
}

// Why a seal would pass the listed file over, or none when it would seal it.
std::optional<Outcome> passedOverBySeal(std::string_view base) {
    const Outcome outcome = passedOverAs(base);
    if (outcome == Outcome::PlainFile) return std::nullopt;
    return outcome;
}

// The directories of the source against those the entries keep, in the
// order of their paths. A tree sealed before entries were kept has none to
// compare with.
void compareDirectories(const RecordFile& file, const RecordMac& mac,
                        const std::set<std::string>& sourceDirs, const Selection* selection,
                        const std::function<void(const VerifyRecord&)>& report) {
    if (file.entries.empty()) return;
    std::map<std::string, VerifyRecord> found;
    for (const std::string& path : sourceDirs) {
        VerifyRecord& record = found[path];
        record.kind = EntryKind::Dir;
        record.path = path;
        const auto entry = file.entries.find(path);
        if (entry == file.entries.end() || entry->second.kind != EntryKind::Dir) {
            record.verdict = Verdict::MissingSet;
            record.member = "its entry";
        } else if (!entryHolds(mac, path, entry->second)) {
            record.verdict = Verdict::Damaged;
            record.damage = "the record of this directory is damaged";
        }
    }
    for (const auto& [kept, entry] : file.entries) {
        if (entry.kind != EntryKind::Dir) continue;
        const std::string path(kept);
        if (sourceDirs.contains(path)) continue;
        if (selection != nullptr && selection->select(path) != Selected::Taken) continue;
        VerifyRecord& record = found[path];
        record.kind = EntryKind::Dir;
        record.path = path;
        record.verdict = Verdict::NoSource;
    }
    for (const auto& [path, record] : found) report(record);
}

}  // namespace

std::string_view verdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::Match:
            return "match";
        case Verdict::Different:
            return "different";
        case Verdict::MissingSet:
            return "missing set";
        case Verdict::Incomplete:
            return "incomplete";
        case Verdict::Damaged:
            return "damaged";
        case Verdict::NoSource:
            return "no source";
    }
    return "unknown";
}

bool VerifySummary::allMatch() const {
    for (std::size_t i = 0; i < VERDICT_COUNT; ++i) {
        if (static_cast<Verdict>(i) != Verdict::Match && files[i] + directories[i] != 0) {
            return false;
        }
    }
    return true;
}

VerifySummary verifyTree(const std::string& sealed, const std::string& source,
                         const std::string& key, const std::string& logDir, Progress& progress,
                         const VerifySink& sink, PendingCheck* frontEnd, const Selection* selection,
                         std::size_t jobs, const std::atomic<bool>* stop) {
    const Keystream keystream(key);
    // The key derivation runs beside the walks; the log waits for its verdict.
    CheckedStart checked(frontEnd);
    loggo::Ini(runLogConfig(logDir));
    const loggo::Batching batching;
    Info("start verify");
    RunDirs dirs;
    std::optional<TreeReadLock> reading;
    // The sets by their sealed file's relative path, in the walk's order.
    std::vector<SetRecord> sets;
    TreeListing tree;
    VerifySummary summary;
    std::vector<std::string> files;
    std::optional<WalkFilter> filter;
    std::set<std::string> sourceDirs;
    std::optional<RecordFile> loaded;
    std::optional<SysError> loadError;
    // Nothing here needs the key.
    checked.beforeVerdict([&] {
        dirs = prepareRunDirs(source, sealed);
        // As an open of the sealed tree would: every file would only differ.
        checked.check(dirs.output, false, key, 0, {});
        Info("verify %v against %v", dirs.output, dirs.input);
        reading.emplace(dirs.output);
        if (auto err = listSets(
                dirs.output, [&](const SetRecord& set) { sets.push_back(set); }, tree)) {
            showError(*err);
        }
        if (selection != nullptr) {
            filter.emplace(*selection, [&](const std::string&, Selected why) {
                summary.passedOver.add(leftOutAs(why));
            });
        }
        const DirVisit keepDir = [&](const std::string& path) {
            sourceDirs.insert(relativePath(dirs.input, cleanPath(path)));
        };
        if (auto err = walkTree(
                dirs.input + "/",
                [&](const std::string& path, const DirEntry&, const std::vector<DirEntry>&) {
                    files.push_back(path);
                },
                filter ? &*filter : nullptr, loggo::OwnFiles(), &keepDir)) {
            showError(*err);
        }
        loadError = loadRecords(dirs.output, loaded);
    });
    const RunCheck check = checked.verdict();
    // Records that cannot be keyed are no use here: the source tells what differs.
    TreeRecords records;
    if (check.recordKey) {
        if (loadError) showError(*loadError);
        records.file = std::move(loaded);
        if (!records.file && check.announcesRecords) records.file.emplace();
        records.mac.emplace(*check.recordKey,
                            records.file ? records.file->format : NEW_RECORD_FORMAT);
        records.announced = check.announcesRecords;
    }
    std::map<std::string, std::size_t> setIndex;
    for (std::size_t i = 0; i < sets.size(); ++i) setIndex.emplace(sets[i].path, i);
    std::vector<bool> matched(sets.size(), false);

    summary.unfinishedSeal = tree.unfinishedSeal;
    const auto report = [&](const VerifyRecord& record) {
        ++(record.kind == EntryKind::Dir ? summary.directories
                                         : summary.files)[static_cast<std::size_t>(record.verdict)];
        Info("verify %v: %v", verdictName(record.verdict), record.path);
        sink(record);
    };
    std::vector<std::string> toCompare;
    for (const std::string& file : files) {
        if (auto reason = passedOverBySeal(baseName(file))) {
            summary.passedOver.add(*reason);
        } else {
            toCompare.push_back(cleanPath(file));
        }
    }
    progress.jobtotal.store(static_cast<std::int32_t>(toCompare.size()));

    // One ring for each worker, as in a run: a small file costs no mapping of
    // its own, and the workers together no more memory than one.
    // Each worker holds a source file and a member of its set open at once.
    const std::size_t workers = workersThatFit(
        std::clamp<std::size_t>(toCompare.size(), 1, jobs != 0 ? jobs : defaultJobs()), 2);
    std::vector<rbuffergo::RBuffergo> rings;
    for (std::size_t w = 0; w < workers; ++w) rings.push_back(pumpRing(ringSizeFor(workers)));

    // What one file's comparison found; matched is the index of its set.
    struct Compared {
        VerifyRecord record;
        bool regular = true;
        std::optional<std::size_t> matched;
    };
    runInOrder<Compared>(
        workers, toCompare.size(),
        [&](std::size_t i, std::size_t worker, const ItemProgress& item) {
            abortIfStopped(stop);
            const std::string& ss = toCompare[i];
            Compared done;
            VerifyRecord& record = done.record;
            record.path = relativePath(dirs.input, ss);
            if (compareKeptLink(records, ss, record)) return done;
            File ifile;
            struct stat st {};
            if (!openInput(ss, ifile, st)) {
                done.regular = false;
                return done;
            }
            item.done.store(0);
            item.total.store(static_cast<std::int64_t>(st.st_size));
            record.size = static_cast<std::int64_t>(st.st_size);
            const auto found = setIndex.find(sealedName(record.path));
            if (found == setIndex.end()) {
                record.verdict = Verdict::MissingSet;
                record.member = sealedName(record.path);
            } else {
                done.matched = found->second;
                record.read =
                    compareWithSet(record, ss, ifile, record.size, dirs.output, sets[found->second],
                                   records, keystream, item.done, rings[worker], stop);
            }
            return done;
        },
        [&](std::size_t, Compared& done) {
            // As for the work: the report may lag far behind it.
            abortIfStopped(stop);
            progress.jobdone.fetch_add(1);
            if (!done.regular) {
                summary.passedOver.add(Outcome::NotRegular);
                return;
            }
            if (done.matched) matched[*done.matched] = true;
            summary.bytes += done.record.read;
            report(done.record);
        },
        ItemProgress{progress.filetotal, progress.filedone});
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (matched[i]) continue;
        if (selection != nullptr && selection->select(plainNameOf(sets[i].path)) != Selected::Taken)
            continue;
        VerifyRecord record;
        record.verdict = Verdict::NoSource;
        record.path = sets[i].path;
        record.setSize = sets[i].plainLength;
        report(record);
    }
    if (records.file && records.mac)
        compareDirectories(*records.file, *records.mac, sourceDirs, selection, report);
    Info("end verify");
    return summary;
}

}  // namespace alg
