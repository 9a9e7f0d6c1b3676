#include "alg/sealer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <source_location>
#include <span>
#include <vector>

#include "alg/abort.h"
#include "alg/blockcheck.h"
#include "alg/cipher.h"
#include "alg/decide.h"
#include "alg/durable.h"
#include "alg/fileio.h"
#include "alg/inputfile.h"
#include "alg/pagecache.h"
#include "alg/partcheck.h"
#include "alg/path.h"
#include "alg/pump.h"
#include "alg/sealedset.h"
#include "alg/setcompare.h"
#include "loggo/loggo.h"

namespace alg {
namespace {

using loggo::Info;

// An output is made with its source's bits where nothing stands in their
// way, and else private until it is complete and given them.
constexpr mode_t FILE_MODE = 0600;
constexpr mode_t DIR_MODE = 0777;

// Whether file's next bytes are expected, and at its end when expected is
// empty; a read error counts as a difference.
bool holdsNext(const File& file, std::span<const std::uint8_t> expected) {
    std::vector<std::uint8_t> bytes(std::max<std::size_t>(expected.size(), 1));
    std::size_t have = 0;
    while (have < bytes.size()) {
        std::size_t n = 0;
        if (readSome(file, std::span(bytes).subspan(have), n)) return false;
        if (n == 0) break;
        have += n;
    }
    return have == expected.size() && std::equal(expected.begin(), expected.end(), bytes.begin());
}

// Opens name in dir for writing from its start, as a file of its own. A
// regular file of the name is written over when it has no other name; one
// with another (a hard link) or that cannot be written, such as a member that
// took a read-only file's bits, is replaced. Anything else stops the run.
// madeNew tells whether file was made in dir with mode, not found there.
[[nodiscard]] std::optional<SysError> createOutput(const File& dir, const std::string& name,
                                                   mode_t mode, File& file, bool& madeNew) {
    madeNew = true;
    auto err = openIn(dir, name, O_WRONLY | O_CREAT | O_EXCL, mode, file);
    if (!err || err->code != EEXIST) return err;
    madeNew = false;
    // O_NONBLOCK: a FIFO of the name cannot hang the run.
    err = openIn(dir, name, O_WRONLY | O_NONBLOCK, 0, file);
    if (!err) {
        struct stat st {};
        if (auto failed = statFile(file, st)) return failed;
        if (!S_ISREG(st.st_mode)) return SysError{"open", file.path(), EEXIST};
        if (st.st_nlink == 1) {
            if (::ftruncate(file.fd(), 0) != 0) return lastError("truncate", file.path());
            return std::nullopt;
        }
        file.close();
    } else if (err->code == ENXIO) {  // a FIFO that no one reads
        return SysError{"open", err->path, EEXIST};
    } else if (err->code != EACCES) {
        return err;
    }
    const std::string path = dir.path() + "/" + name;
    if (::unlinkat(dir.fd(), name.c_str(), 0) != 0) return lastError("remove", path);
    madeNew = true;
    return openIn(dir, name, O_WRONLY | O_CREAT | O_EXCL, mode, file);
}

// Once an output is whole, where the run's workers start its write-back.
void startWriteBackIfDue(const File& file, const RunShared& shared) {
    if (!shared.workersStartWriteBack) return;
    if (auto err = startWriteBack(file)) showError(*err);
}

// The output to hand to the batch: with its directory where it was made new.
Output handed(File file, bool madeNew, const DirHandle& dir, const RunShared& shared) {
    startWriteBackIfDue(file, shared);
    return madeNew ? Output(std::move(file), dir) : Output(std::move(file));
}

void checkAttributeStep(int rc, const char* op, const std::string& path, const char* what) {
    if (rc == 0) return;
    const SysError err = lastError(op, path);
    if (!attributesUnsupported(err.code)) showError(err);
    Info("%v not kept: %v", what, err);
}

// The bits an output takes from its source.
mode_t carriedBits(const struct stat& source) {
    return source.st_mode & 0777;
}

// made: the output was made with its source's bits, which it then has already.
void carryMode(const File& file, const struct stat& source, bool made) {
    if (made) return;
    checkAttributeStep(::fchmod(file.fd(), carriedBits(source)), "chmod", file.path(),
                       "permission bits");
}

// Gives an output its source's permission bits and modification time; done
// after the last write, which would set the time anew. The sealed file itself
// takes only the bits here: its time waits for its set's done-list line.
void carryAttributes(const File& file, const struct stat& source, bool made) {
    carryMode(file, source, made);
    const struct timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
    checkAttributeStep(::futimens(file.fd(), times), "utimens", file.path(), "modification time");
}

bool isBelow(const std::string& path, const std::string& dir) {
    return dir == "/" ? path.size() > 1 && path.front() == '/' : path.starts_with(dir + "/");
}

// Whether another worker of this run made dir: then it holds nothing older
// than the run either. Asked again for each file while the answer is no, since
// workers meet a new directory at about the same time.
bool madeByRun(const std::string& dir, RunShared& shared) {
    const std::lock_guard lock(shared.dirsLock);
    return shared.made.contains(dir);
}

// What a file made in dir is given unasked, learnt once: by the first worker
// there, while the others that meet it at the same time wait the two calls.
NewFiles newFilesOf(const std::string& dir, const File& handle, RunShared& shared) {
    const std::lock_guard lock(shared.dirsLock);
    auto found = shared.newFiles.find(dir);
    if (found == shared.newFiles.end()) {
        found = shared.newFiles.emplace(dir, newFilesIn(handle, shared.umask)).first;
    }
    return found->second;
}

// The files of a directory come one after another: the directory is opened
// once for all of them, from the last one where it lies below that, as it
// mostly does in a walk depth first.
const File& requireOutputDir(const std::string& dir, RunShared& shared, WorkerState& worker) {
    if (dir == worker.outputDir) {
        if (!worker.outputDirMade) worker.outputDirMade = madeByRun(dir, shared);
        return *worker.outputDirHandle;
    }
    const bool belowLast = worker.outputDirHandle && isBelow(dir, worker.outputDir);
    DirHandle handle;
    bool made = false;
    if (auto err = openDirBelow(belowLast ? worker.outputDirHandle : shared.root, dir, DIR_MODE,
                                handle, made)) {
        showError(*err);
    }
    if (made) {
        const std::lock_guard lock(shared.dirsLock);
        shared.made.insert(dir);
    } else {
        made = madeByRun(dir, shared);
    }
    worker.outputDirNew = newFilesOf(dir, *handle, shared);
    worker.outputDir = dir;
    worker.outputDirHandle = std::move(handle);
    worker.outputDirMade = made;
    return *worker.outputDirHandle;
}

// A temporary a dead run left in the directory would stay there for good:
// looked for once, before any worker writes temporaries of its own there.
void sweepOnce(RunShared& shared, const WorkerState& worker) {
    const std::lock_guard lock(shared.dirsLock);
    if (shared.swept.insert(worker.outputDir).second && !worker.outputDirMade) {
        removeLeftovers(*worker.outputDirHandle);
    }
}

// The set's record from the MACs of its blocks, when the run writes records.
std::optional<std::pair<std::string, IntegrityRecord>> sealedRecord(const RunRecords& records,
                                                                    std::string path,
                                                                    std::int64_t length,
                                                                    std::vector<Mac> macs) {
    if (!records.mac) return std::nullopt;
    IntegrityRecord record{length, std::move(macs), {}};
    record.setMac = records.mac->set(path, length, record.blocks);
    return std::pair{std::move(path), std::move(record)};
}

// The check of an opened set against its record, when the tree has one for
// it; what is wrong with the record itself goes to damaged.
std::optional<BlockCheck> recordCheck(const RunRecords& records, const std::string& path,
                                      const std::string& ss,
                                      const std::function<void(const std::string&)>& damaged) {
    if (!records.mac || !records.file) return std::nullopt;
    const auto found = records.file->records.find(path);
    if (found == records.file->records.end()) {
        if (records.announced) damaged(ss + ": it has no integrity record");
        return std::nullopt;
    }
    if (auto bad = recordDamage(*records.mac, path, found->second, ss)) {
        damaged(*bad);
        return std::nullopt;
    }
    return BlockCheck(*records.mac, path, found->second, ss);
}

void startFile(const struct stat& st, std::atomic<std::int64_t>& filetotal,
               std::atomic<std::int64_t>& filedone) {
    filedone.store(0);
    filetotal.store(static_cast<std::int64_t>(st.st_size));
}

// What both directions keep for every file they are handed.
struct FileBook {
    const char* word;  // the direction as its log lines name it: "vorl" or "back"
    FilePlace place;
};

// A file's first line, as its work begins.
void announce(const FileBook& book, const std::string& ss,
              std::source_location where = std::source_location::current()) {
    Info(loggo::Format("start %v : %v", where), book.word, ss);
}

// The cleaned path and its first line.
std::string beginFile(const FileBook& book, const std::string& listed,
                      std::source_location where = std::source_location::current()) {
    std::string ss = cleanPath(listed);
    announce(book, ss, where);
    return ss;
}

// "skip done :", "skip split:", "skip not regular:", as the log has always
// read, and a link's kind.
const char* skipText(Outcome outcome) {
    switch (outcome) {
        case Outcome::Done:
            return "skip done :";
        case Outcome::PartFile:
            return "skip split:";
        case Outcome::Unchanged:
            return "skip unchanged:";
        case Outcome::LinkToDir:
            return "skip link to directory:";
        case Outcome::LinkToFile:
            return "skip link:";
        case Outcome::DanglingLink:
            return "skip dangling link:";
        default:
            return "skip not regular:";
    }
}

// Passes the file over as decided, or stops the run at it; answers whether
// it is to be handled.
bool handOn(const FileBook& book, const std::string& ss, const Decision& decision,
            std::source_location where = std::source_location::current()) {
    if (!decision.abort.empty()) showErrorStr(decision.abort);
    if (decision.handled()) return true;
    Info(loggo::Format("end %v %v %v/%v %v", where), book.word, skipText(decision.outcome),
         book.place.place, book.place.total, ss);
    return false;
}

FileResult passedOver(Outcome outcome) {
    FileResult result;
    result.outcome = outcome;
    return result;
}

// The file is written; finishFile lists it once its batch is on disk (after
// temp, when given, is placed at target), with its integrity record.
FileResult writtenFile(const FileBook& book, std::string ss, std::int64_t bytes, Output last,
                       Temporary temp = {}, std::string target = {},
                       std::optional<std::pair<std::string, IntegrityRecord>> record = {},
                       std::optional<SealedTime> time = {},
                       std::optional<std::pair<std::string, TreeEntry>> entry = {},
                       std::source_location where = std::source_location::current()) {
    Info(loggo::Format("end %v : %v/%v %v", where), book.word, book.place.place, book.place.total,
         ss);
    return {Outcome::Handled,  bytes,           std::move(ss),
            std::move(last),   std::move(temp), std::move(target),
            std::move(record), std::move(time), std::move(entry)};
}

// The entry of the input ss for the record file, when the run writes records.
std::optional<std::pair<std::string, TreeEntry>> sealedEntry(const RunRecords& records,
                                                             const std::string& input,
                                                             const std::string& ss, EntryKind kind,
                                                             const struct stat& st,
                                                             std::string_view target = {}) {
    if (!records.mac) return std::nullopt;
    std::string path = relativePath(input, ss);
    const EntryMap& entries = records.known.entries();
    const auto known = entries.find(path);
    if (known != entries.end() && sameEntry(*records.mac, path, known->second, kind, st, target)) {
        return std::nullopt;
    }
    TreeEntry entry = makeEntry(*records.mac, path, kind, st, target);
    return std::pair{std::move(path), std::move(entry)};
}

// The set an earlier seal made of a file where a link now stands: left
// there, an open would give back the old file instead of the link.
void dropReplacedSet(const std::string& outputss, RunShared& shared, WorkerState& worker) {
    const std::string sealed = sealedName(baseName(outputss));
    struct stat st {};
    if (::lstat((dirName(outputss) + "/" + sealed).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return;
    }
    const File& dir = requireOutputDir(dirName(outputss), shared, worker);
    removeStaleParts(dir, sealed, 0);
    if (::unlinkat(dir.fd(), sealed.c_str(), 0) != 0) {
        showError(lastError("remove", dir.path() + "/" + sealed));
    }
    Info("removed, a link stands there now: %v/%v", dir.path(), sealed);
}

// A link kept as a link: its target goes to the records, nothing to OUTPUT.
FileResult keptLink(const FileBook& book, std::string ss, const FileStart& start,
                    const std::string& input, const std::string& output, RunShared& shared,
                    WorkerState& worker,
                    std::source_location where = std::source_location::current()) {
    if (!shared.records.mac) {
        showErrorStr("cannot keep the link " + ss + ": the run writes no records to keep it in");
    }
    FileResult result;
    result.entry =
        sealedEntry(shared.records, input, ss, EntryKind::Link, start.st, start.linkTarget);
    if (!result.entry) {
        handOn(book, ss, {Outcome::Unchanged, ""});
        return passedOver(Outcome::Unchanged);
    }
    announce(book, ss, where);
    dropReplacedSet(output + "/" + relativePath(input, ss), shared, worker);
    Info(loggo::Format("end %v link: %v/%v %v", where), book.word, book.place.place,
         book.place.total, ss);
    result.ss = std::move(ss);
    result.link = true;
    return result;
}

// The recorded entry of the plain file at path when the open gives back
// owners, or none, before its MAC is checked: a guess that costs nothing when wrong.
std::optional<TreeEntry> uncheckedOwnerEntry(const RunRecords& records, const std::string& path) {
    if (!records.owners || !records.mac || !records.file) return std::nullopt;
    const auto found = records.file->entries.find(path);
    if (found == records.file->entries.end() || found->second.kind != EntryKind::File) {
        return std::nullopt;
    }
    return found->second;
}

// That entry once its MAC is checked; a damaged one goes to damaged.
std::optional<TreeEntry> checkedOwnerEntry(const RunRecords& records, const std::string& path,
                                           std::optional<TreeEntry> entry, const std::string& ss,
                                           const std::function<void(const std::string&)>& damaged) {
    if (entry && !entryHolds(*records.mac, path, *entry)) {
        damaged(ss + ": the record of its owner is damaged");
        return std::nullopt;
    }
    return entry;
}

// How an open makes its plain file: with the set's bits where the new file
// keeps them and no change of owner follows (one would hand them to another
// user before the file is complete), else private until it is.
struct PlainMaking {
    NewFiles newFiles;  // of the plain file's directory
    bool withBits = false;
};
PlainMaking plainMaking(const NewFiles& newFiles, const struct stat& set,
                        const std::optional<TreeEntry>& owner) {
    const bool ownerStays = !owner || newFiles.ownedBy(owner->uid, owner->gid);
    return {newFiles, ownerStays && newFiles.keeps(carriedBits(set))};
}

// The plain file's attributes: its recorded owner first (a change of owner
// clears the set-user-ID and set-group-ID bits), then the set's bits and
// time, then with its owner the bits beyond 0777 that the set does not carry.
// A file made here already has what it is given unasked.
void carryOpenedAttributes(const File& file, const struct stat& set, const TreeEntry* entry,
                           const PlainMaking& making) {
    if (entry != nullptr && !making.newFiles.ownedBy(entry->uid, entry->gid) &&
        ::fchown(file.fd(), entry->uid, entry->gid) != 0) {
        showError(lastError("chown", file.path()));
    }
    carryAttributes(file, set, making.withBits);
    if (entry != nullptr && (entry->mode & 07000) != 0) {
        checkAttributeStep(::fchmod(file.fd(), entry->mode), "chmod", file.path(),
                           "permission bits");
    }
}

// Whether the whole set at start's output holds what a seal of ss would
// write; ss is read from its start again after. Where the run keeps records
// and the tree has them, ss's sealed blocks are held against the set's
// record: a set whose sealed file carries ss's time was written by a seal that
// finished, which its record describes, and is not read; any other is
// compared byte for byte as well, since its record may be an older set's. A
// set without a sound record of ss's length is sealed again, so that it gets
// one. Without records, ss is enciphered and compared with the set.
bool sameContents(const Keystream& keystream, std::int64_t split, const std::string& ss,
                  const FileStart& start, const std::string& recordPath, const RunRecords& records,
                  std::atomic<std::int64_t>& filetotal, std::atomic<std::int64_t>& filedone,
                  WorkerState& worker) {
    const auto size = static_cast<std::int64_t>(start.st.st_size);
    const auto members = wholeSealedSet(start.outputss, size, split, nullptr);
    if (!members) return false;
    std::optional<RecordToMatch> record;
    bool stamped = false;
    if (records.mac && records.file) {
        const auto found = records.file->records.find(recordPath);
        if (found == records.file->records.end() || found->second.length != size ||
            !recordHolds(*records.mac, recordPath, found->second)) {
            return false;
        }
        record.emplace(RecordToMatch{*records.mac, recordPath, found->second});
        stamped = wholeSealedSet(start.outputss, size, split, &start.st.st_mtim).has_value();
    }
    const SetToMatch set{dirName(start.outputss), *members, size};
    startFile(start.st, filetotal, filedone);
    const bool same =
        sealMatches(ss, start.ifile, size, keystream, record ? &*record : nullptr,
                    stamped ? nullptr : &set, filedone, worker.ring, worker.line.get());
    if (::lseek(start.ifile.fd(), 0, SEEK_SET) != 0) showError(SysError{"lseek", ss, errno});
    return same;
}

}  // namespace

FileResult vorl(const Keystream& keystream, std::int64_t split, std::string ss, FilePlace place,
                const DoneSet& done, const std::string& input, const std::string& output,
                std::atomic<std::int64_t>& filetotal, std::atomic<std::int64_t>& filedone,
                RunShared& shared, WorkerState& worker, const Walked* walked) {
    const FileBook book{"vorl", place};
    ss = cleanPath(ss);
    FileStart start =
        decideSeal(ss, {done, input, output, split, shared.compare, &shared.outputs, shared.links},
                   tryOpenInput, walked);
    // A nightly seal passes most files over: an unchanged one, file or kept
    // link, has its end line alone.
    if (start.decision.outcome != Outcome::Unchanged && !start.link) announce(book, ss);
    if (!handOn(book, ss, start.decision)) return passedOver(start.decision.outcome);
    if (start.link) return keptLink(book, std::move(ss), start, input, output, shared, worker);
    File& ifile = start.ifile;
    const struct stat& st = start.st;
    const std::string recordPath = relativePath(output, sealedName(start.outputss));
    if (shared.compare == SealCompare::Contents &&
        sameContents(keystream, split, ss, start, recordPath, shared.records, filetotal, filedone,
                     worker)) {
        handOn(book, ss, {Outcome::Unchanged, ""});
        return passedOver(Outcome::Unchanged);
    }

    const File& outDir = requireOutputDir(dirName(start.outputss), shared, worker);
    const std::string sealed = sealedName(baseName(start.outputss));
    const bool madeWithBits = worker.outputDirNew.keeps(carriedBits(st));
    const mode_t createdMode = madeWithBits ? carriedBits(st) : FILE_MODE;
    File ofile;
    bool madeNew = false;
    if (auto err = createOutput(outDir, sealed, createdMode, ofile, madeNew)) showError(*err);
    startFile(st, filetotal, filedone);

    PartCursor cursor;
    std::int64_t memberAt = 0;  // bytes put into the current member
    // Where the worker streams past the cache, each long member takes its
    // room as its first block comes, not before, so that a stop before that
    // block leaves no empty room.
    const std::vector<SetMember> planned = st.st_size < STREAM_MIN || !worker.direct
                                               ? std::vector<SetMember>{}
                                               : sealMembers(sealed, st.st_size, split);
    std::vector<Mac> macs;
    const RecordMac* const mac = shared.records.mac ? &*shared.records.mac : nullptr;
    const PumpSteps steps{
        .nextInput = [] { return std::nullopt; },
        .put =
            [&](std::span<const std::uint8_t> block) {
                abortIfStopped(shared.stop);
                if (cursor.advance(static_cast<std::int64_t>(block.size()), split)) {
                    // A finished member goes to disk before the set can be listed as done.
                    worker.line->settle();
                    if (cursor.post == 1) {
                        carryMode(ofile, st, madeNew && madeWithBits);
                    } else {
                        carryAttributes(ofile, st, madeNew && madeWithBits);
                    }
                    shared.batch.keep(
                        handed(std::move(ofile), madeNew, worker.outputDirHandle, shared));
                    const std::string part = partName(sealed, cursor.post - 1);
                    if (auto err = createOutput(outDir, part, createdMode, ofile, madeNew)) {
                        showError(*err);
                    }
                    Info("start vorl : %v", ofile.path());
                    memberAt = 0;
                }
                if (memberAt == 0 && static_cast<std::size_t>(cursor.post) < planned.size()) {
                    prepareStream(ofile, planned[static_cast<std::size_t>(cursor.post)].size);
                }
                worker.line->write(ofile, memberAt, block);
                memberAt += static_cast<std::int64_t>(block.size());
            },
        .mac = mac == nullptr
                   ? nullptr
                   : std::function([&](std::int64_t index, std::span<const std::uint8_t> bytes) {
                         return mac->block(recordPath, index, bytes);
                     }),
        .macked = [&](const Mac& block) { macs.push_back(block); },
    };
    const std::int64_t bytes =
        pump(ss, keystream, ifile, st.st_size, steps, filedone, worker.ring, worker.line.get());
    ifile.close();
    // Parts of an earlier, longer set would be read as part of this one.
    if (!worker.outputDirMade) {
        const Listing listing = shared.outputs.entriesOf(dirName(start.outputss));
        removeStaleParts(outDir, sealed, cursor.post, listing.get());
    }
    // The last member: the sealed file itself when it stands alone.
    if (cursor.post == 0) {
        carryMode(ofile, st, madeNew && madeWithBits);
    } else {
        carryAttributes(ofile, st, madeNew && madeWithBits);
    }
    auto entry = sealedEntry(shared.records, input, ss, EntryKind::File, st);
    return writtenFile(book, std::move(ss), bytes,
                       handed(std::move(ofile), madeNew, worker.outputDirHandle, shared), {}, {},
                       sealedRecord(shared.records, recordPath, bytes, std::move(macs)),
                       SealedTime{worker.outputDirHandle, sealed, st.st_mtim}, std::move(entry));
}

FileResult devorl(const Keystream& keystream, std::int64_t split, std::string ss, FilePlace place,
                  const DoneSet& done, const std::string& input, const std::string& output,
                  std::atomic<std::int64_t>& filetotal, std::atomic<std::int64_t>& filedone,
                  RunShared& shared, WorkerState& worker) {
    const FileBook book{"back", place};
    ss = beginFile(book, ss);
    OpenStart start = decideOpen(ss, {done, input, output, split}, shared.listings, tryOpenInput);
    if (!handOn(book, ss, start.decision)) return passedOver(start.decision.outcome);
    File& ifile = start.ifile;
    const struct stat& st = start.st;
    const std::string& outputss = start.outputss;
    const SetReading& set = start.set;

    const File& outDir = requireOutputDir(dirName(outputss), shared, worker);
    sweepOnce(shared, worker);
    const std::string inputfolderPath = dirName(ss);
    for (const DirEntry& entry : shared.listings.partsIn(inputfolderPath)) {
        Info("back add split: %v %v", ss, entry.name);
    }

    // The plain file is written beside its final name and moved there only when
    // complete, so the final name never holds a partial file. A file already
    // there is only read: a run killed after the move but before the listing
    // left it complete. A directory this run made holds nothing of the kind.
    const std::string plainName = baseName(outputss);
    struct stat existing {};
    const bool alreadyThere = !worker.outputDirMade && !statIn(outDir, plainName, existing);
    if (auto err =
            existingPlainRefusal(outputss, alreadyThere ? &existing : nullptr, setLength(set))) {
        showError(*err);
    }
    const std::string ownerPath = relativePath(input, std::string(plainNameOf(ss)));
    std::optional<TreeEntry> recordedOwner = uncheckedOwnerEntry(shared.records, ownerPath);
    const PlainMaking making = plainMaking(worker.outputDirNew, st, recordedOwner);
    Temporary temp;
    File ofile;
    if (alreadyThere) {
        if (auto err = openIn(outDir, plainName, O_RDONLY, 0, ofile)) showError(*err);
    } else {
        // Errors name the file the user asked for, and a temporary's name
        // where it has one.
        if (auto err = createTemporary(worker.outputDirHandle, temp, ofile, TempKind::Any,
                                       making.withBits ? carriedBits(st) : FILE_MODE)) {
            showError(SysError{err->op, outputss, err->code});
        }
        if (!temp.name.empty()) {
            ofile.describeAs(outputss + " (temporary " + outDir.path() + "/" + temp.name + ")");
        } else {
            ofile.describeAs(outputss);
        }
    }
    startFile(st, filetotal, filedone);

    // Damage found before a block is written: the run ends, and no partial
    // plain file stays behind; a salvage writes on and reports it.
    bool salvaged = false;  // written with damage: never listed as done
    const auto damaged = [&](const std::string& damage) {
        if (shared.records.salvage) {
            loggo::Error("%v", damage);
            salvaged = true;
            ++shared.records.damaged;
            shared.records.salvage(damage);
            return;
        }
        dropTemporary(temp);
        showErrorStr(damage);
    };
    std::optional<BlockCheck> blocks =
        recordCheck(shared.records, relativePath(input, ss), ss, damaged);

    // A member that a writer changes while it is read gives bytes of neither
    // version: it is damage, with a record or without.
    std::size_t member = 0;
    struct stat memberStat = st;
    const auto heldStill = [&] {
        if (unchangedSinceOpen(ifile, memberStat)) return;
        damaged(member == 0 ? ss + " changed while it was read"
                            : ss + ": its part " + ifile.path() + " changed while it was read");
    };
    std::int64_t blockIndex = 0;
    std::int64_t plainAt = 0;  // bytes put into the plain file
    // A test that changes the set after a given block needs the blocks read
    // one at a time, not ahead of their check. They are then written at once
    // on this thread: a line the stream never settles would keep the file.
    PumpLine* const line = shared.blockRead ? nullptr : worker.line.get();
    const PumpSteps steps{
        .nextInput = [&]() -> std::optional<std::int64_t> {
            heldStill();
            if (++member == set.members.size()) return std::nullopt;
            const std::string next = inputfolderPath + "/" + set.members[member].name;
            ifile.close();
            if (auto refusal = partRefusal(next, tryOpenInput(next, ifile, memberStat))) {
                showErrorStr(*refusal);
            }
            // Listed at one length and opened at another: written to meanwhile.
            if (memberStat.st_size != set.members[member].size) {
                damaged(ss + ": its part " + next + " changed while it was read");
            }
            startFile(memberStat, filetotal, filedone);
            Info("start back : %v", next);
            return memberStat.st_size;
        },
        .put =
            [&](std::span<const std::uint8_t> block) {
                abortIfStopped(shared.stop);
                if (alreadyThere) {
                    if (!holdsNext(ofile, block)) showError(SysError{"open", outputss, EEXIST});
                    return;
                }
                if (line == nullptr) {
                    if (auto failed = tryWriteBlock(ofile, plainAt, block)) failed->raise();
                } else {
                    if (plainAt == 0 && worker.direct) {
                        prepareStream(ofile, setLength(set));
                    }
                    line->write(ofile, plainAt, block);
                }
                plainAt += static_cast<std::int64_t>(block.size());
            },
        .mac = !blocks
                   ? nullptr
                   : std::function([&](std::int64_t index, std::span<const std::uint8_t> sealed) {
                         return blocks->blockMac(index, sealed);
                     }),
        .macked =
            [&](const Mac& block) {
                if (blocks) {
                    if (auto damage = blocks->next(block)) damaged(*damage);
                }
                if (shared.blockRead) shared.blockRead(ss, ++blockIndex);
            },
        .macOfOutput = false,
    };
    const std::int64_t bytes =
        pump(ss, keystream, ifile, st.st_size, steps, filedone, worker.ring, line);
    ifile.close();
    if (blocks) {
        if (auto damage = blocks->end()) damaged(*damage);
    }
    if (alreadyThere) {
        // Any byte more and the file is another one, which stays as it is.
        if (!holdsNext(ofile, {})) showError(SysError{"open", outputss, EEXIST});
    } else {
        const std::optional<TreeEntry> owner =
            checkedOwnerEntry(shared.records, ownerPath, std::move(recordedOwner), ss, damaged);
        carryOpenedAttributes(ofile, st, owner ? &*owner : nullptr, making);
        startWriteBackIfDue(ofile, shared);
    }

    // A temporary is always made new in its directory.
    Output last = alreadyThere ? Output(std::move(ofile)) : Output(std::move(ofile), temp.dir);
    FileResult result = writtenFile(book, std::move(ss), bytes, std::move(last), std::move(temp),
                                    alreadyThere ? "" : plainName);
    // A resumed open must meet the damage again rather than pass the set over.
    if (salvaged) result.ss.clear();
    return result;
}

void finishFile(FileResult& result, RunShared& shared, std::atomic<std::int32_t>& jobdone) {
    jobdone.fetch_add(1);
    if (result.outcome != Outcome::Handled) return;
    if (result.link) {
        shared.batch.finishEntry(std::move(result.ss), std::move(*result.entry));
        return;
    }
    shared.batch.flushIfDue();
    shared.batch.finish(std::move(result.ss), std::move(result.last), std::move(result.temp),
                        std::move(result.target), std::move(result.record), std::move(result.time),
                        std::move(result.entry));
}

}  // namespace alg
