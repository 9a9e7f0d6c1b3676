#include "alg/check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <span>
#include <unordered_set>
#include <utility>

#include "alg/abort.h"
#include "alg/blockcheck.h"
#include "alg/cipher.h"
#include "alg/descriptors.h"
#include "alg/inputfile.h"
#include "alg/integrity.h"
#include "alg/listing.h"
#include "alg/outputlock.h"
#include "alg/path.h"
#include "alg/pendingcheck.h"
#include "alg/recordmac.h"
#include "alg/rundirs.h"
#include "alg/runsetup.h"
#include "alg/sealedset.h"
#include "alg/treerecords.h"
#include "alg/workers.h"
#include "loggo/loggo.h"

namespace alg {

namespace {

// The pieces a check of records of format Two hashes ahead of its report at
// most, a few hundred bytes each while they wait for the key: some 32 GiB of
// sets at 8 blocks a piece, more than a key derivation's time takes.
constexpr std::size_t HASHED_AHEAD = 4096;
// What a worker reads at a time of a block it hashes.
constexpr std::size_t HASH_READ = 128 << 10;

// One stretch of one member of a set, read and checked by one worker; a set
// that is not read at all has one piece without bytes.
struct Piece {
    std::size_t set = 0;
    std::size_t member = 0;
    std::int64_t offset = 0;      // in the member
    std::int64_t bytes = 0;       // to read from there
    std::int64_t firstBlock = 1;  // the set's block at offset
    bool memberEnd = false;       // the member's last piece: its size is looked at again
    bool setEnd = false;
};

struct PieceResult {
    // Each block read, the piece's first block first: its MAC, or for a
    // record file of format Two its digest, which needs no key.
    std::vector<Mac> computed;
    std::vector<std::int64_t> damaged;  // blocks whose MAC fails or that the record lacks
    std::int64_t bytes = 0;
    std::optional<std::string> error;  // a failure to open or read
    bool changed = false;              // the member's size is not the listed one
};

// A set that is read, and how its blocks are made ready for their check.
struct SetSource {
    const std::string& root;
    const SetRecord& set;
    RecordFormat format;
    const RecordMac* mac;  // needed for format One only
};

std::string memberPath(const SetSource& source, const Piece& piece) {
    return dirName(source.root + "/" + source.set.path) + "/" +
           source.set.reading.members[piece.member].name;
}

// pread until want bytes or the end of the file; a shorter n is the end.
[[nodiscard]] std::optional<SysError> readAt(const File& file, std::span<std::uint8_t> data,
                                             std::int64_t offset, std::size_t& n) {
    n = 0;
    while (n < data.size()) {
        const ssize_t got = ::pread(file.fd(), data.data() + n, data.size() - n,
                                    static_cast<off_t>(offset + static_cast<std::int64_t>(n)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return lastError("read", file.path());
        if (got == 0) break;
        n += static_cast<std::size_t>(got);
    }
    return std::nullopt;
}

PieceResult checkPiece(const SetSource& source, const Piece& piece,
                       std::vector<std::uint8_t>& buffer, const ItemProgress& progress,
                       const std::atomic<bool>* stop) {
    PieceResult result;
    // Format Two hashes a block as it is read, a little at a time, so that
    // the workers hold little while they wait for the key beside the key
    // derivation's own memory; format One's MAC takes the block whole.
    const bool hashed = source.format == RecordFormat::Two;
    buffer.resize(hashed ? HASH_READ : static_cast<std::size_t>(BLOCK_SIZE));
    std::optional<BlockHash> hash;
    if (hashed) hash.emplace();
    progress.total.store(piece.bytes);
    progress.done.store(0);
    const std::string path = memberPath(source, piece);
    File file;
    struct stat st {};
    const InputOpen opened = tryOpenInput(path, file, st);
    if (opened.error) {
        result.error = opened.error->message();
        return result;
    }
    if (!opened.regular) {
        result.error = path + " is not a regular file";
        return result;
    }
    const std::string& setPath = source.set.path;
    std::int64_t at = 0;
    while (at < piece.bytes) {
        abortIfStopped(stop);
        const auto want = static_cast<std::size_t>(std::min(BLOCK_SIZE, piece.bytes - at));
        std::size_t n = 0;
        while (n < want) {
            const std::size_t ask = std::min(buffer.size(), want - n);
            std::size_t got = 0;
            const std::int64_t from = piece.offset + at + static_cast<std::int64_t>(n);
            if (auto err = readAt(file, std::span(buffer).first(ask), from, got)) {
                result.error = err->message();
                return result;
            }
            if (hash) hash->add(std::span(buffer).first(got));
            n += got;
            if (got < ask) break;
        }
        if (n == 0) break;
        const std::int64_t index = piece.firstBlock + std::ssize(result.computed);
        result.computed.push_back(
            hash ? hash->finish() : source.mac->block(setPath, index, std::span(buffer).first(n)));
        result.bytes += static_cast<std::int64_t>(n);
        progress.done.fetch_add(static_cast<std::int64_t>(n));
        at += static_cast<std::int64_t>(n);
        if (n < want) break;
    }
    if (at < piece.bytes) result.changed = true;
    if (piece.memberEnd) {
        struct stat now {};
        if (auto err = statFile(file, now)) {
            result.error = err->message();
            return result;
        }
        if (now.st_size != source.set.reading.members[piece.member].size) {
            result.changed = true;
        }
    }
    return result;
}

// The blocks of a piece that fail against record, into its damaged.
void judgeBlocks(PieceResult& result, const Piece& piece, const RecordMac& mac,
                 const std::string& setPath, const IntegrityRecord& record) {
    for (std::size_t b = 0; b < result.computed.size(); ++b) {
        const std::int64_t index = piece.firstBlock + static_cast<std::int64_t>(b);
        if (index > std::ssize(record.blocks)) {
            result.damaged.push_back(index);
            continue;
        }
        const Mac& computed = result.computed[b];
        const Mac made = mac.format() == RecordFormat::Two
                             ? mac.blockOfDigest(setPath, index, computed)
                             : computed;
        if (!sameMac(made, record.blocks[static_cast<std::size_t>(index - 1)])) {
            result.damaged.push_back(index);
        }
    }
}

// "block 3", "blocks 2, 5-9".
std::string blockList(const std::vector<BlockRange>& ranges) {
    std::int64_t count = 0;
    std::string text;
    for (const BlockRange& r : ranges) {
        text += text.empty() ? "" : ", ";
        text += std::to_string(r.first);
        if (r.last != r.first) text += "-" + std::to_string(r.last);
        count += r.last - r.first + 1;
    }
    return (count == 1 ? "block " : "blocks ") + text;
}

void addBlock(std::vector<BlockRange>& ranges, std::int64_t block) {
    if (!ranges.empty() && ranges.back().last + 1 == block) {
        ranges.back().last = block;
    } else {
        ranges.push_back({block, block});
    }
}

// A set's pieces, as they come back in order.
struct SetTally {
    std::int64_t blocks = 0;
    std::int64_t bytes = 0;
    std::vector<BlockRange> damaged;
    std::optional<std::string> error;
    std::optional<std::string> changed;  // the first member whose size moved
};

void addPiece(SetTally& tally, const PieceResult& piece, const std::string& member) {
    tally.blocks += std::ssize(piece.computed);
    tally.bytes += piece.bytes;
    for (std::int64_t block : piece.damaged) addBlock(tally.damaged, block);
    if (piece.error && !tally.error) tally.error = piece.error;
    if (piece.changed && !tally.changed) tally.changed = member;
}

// The verdict on a set that was read, from its pieces.
void judgeRead(SetCheck& check, const SetTally& tally, const IntegrityRecord& record) {
    check.read = tally.bytes;
    if (tally.error) {
        check.state = SetState::Unreadable;
        check.problem = *tally.error;
        return;
    }
    const std::int64_t recorded = std::ssize(record.blocks);
    check.damagedBlocks = tally.damaged;
    check.missingBlocks = std::max<std::int64_t>(0, recorded - tally.blocks);
    std::vector<std::string> problems;
    if (!tally.damaged.empty()) {
        const bool many =
            tally.damaged.size() > 1 || tally.damaged[0].first != tally.damaged[0].last;
        std::string text = blockList(tally.damaged) + (many ? " are damaged" : " is damaged");
        if (tally.blocks > recorded) {
            text += ": the set has " + std::to_string(tally.blocks) + " blocks, its record " +
                    std::to_string(recorded);
        }
        problems.push_back(text);
    }
    if (check.missingBlocks > 0) {
        const std::vector<BlockRange> missing = {{tally.blocks + 1, recorded}};
        problems.push_back(blockList(missing) + (check.missingBlocks > 1 ? " are" : " is") +
                           " missing: the set holds " + std::to_string(tally.blocks) +
                           " of its record's " + std::to_string(recorded) + " blocks");
    }
    if (tally.changed) problems.push_back(*tally.changed + " changed while it was read");
    if (problems.empty()) return;
    check.state = SetState::Damaged;
    for (const std::string& p : problems) {
        check.problem += (check.problem.empty() ? "" : "; ") + p;
    }
}

// What the tree gives the pieces to check against, read by every worker at once.
struct Checking {
    std::string root;
    std::vector<SetRecord> sets;
    std::optional<RecordMac> mac;
    std::optional<RecordFile> records;
    // The record each set is checked against, or none when it is not read.
    std::vector<const IntegrityRecord*> against;
};

// The verdict on a set that is not read, or none when it is to be read.
std::optional<SetCheck> judgeUnread(const Checking& c, const SetRecord& set, bool announced) {
    SetCheck check;
    check.path = set.path;
    check.length = set.plainLength;
    if (set.reading.gap) {
        check.state = SetState::Incomplete;
        check.problem = *set.reading.gap + " is missing";
        return check;
    }
    if (set.reading.damaged) {
        check.state = SetState::Damaged;
        check.problem = *set.reading.damaged + " is not a whole number of blocks";
        return check;
    }
    const auto found = c.records ? c.records->records.find(set.path) : RecordMap::const_iterator{};
    if (!c.mac || !c.records || found == c.records->records.end()) {
        check.state = SetState::NoRecord;
        check.problem = announced   ? "its integrity record is missing"
                        : c.records ? "it has no integrity record"
                                    : "the tree was sealed without integrity records";
        return check;
    }
    if (!recordHolds(*c.mac, set.path, found->second)) {
        check.state = SetState::Damaged;
        check.problem = "its integrity record is damaged";
        return check;
    }
    return std::nullopt;
}

// The pieces of a set that is read: each member cut into stretches of
// pieceBlocks blocks, a member without bytes as one empty piece.
void cutIntoPieces(std::size_t index, const SetRecord& set, std::int64_t pieceBlocks,
                   std::vector<Piece>& pieces) {
    std::int64_t block = 1;
    const std::size_t members = set.reading.members.size();
    for (std::size_t m = 0; m < members; ++m) {
        const std::int64_t size = set.reading.members[m].size;
        std::int64_t offset = 0;
        do {
            const std::int64_t bytes = std::min(size - offset, pieceBlocks * BLOCK_SIZE);
            pieces.push_back({index, m, offset, bytes, block, offset + bytes == size, false});
            offset += bytes;
            block += blockCount(bytes);
        } while (offset < size);
    }
    pieces.back().setEnd = true;
}

void report(CheckSummary& summary, const SetCheck& check, const CheckSink& sink) {
    summary.add(check);
    const std::string_view name = setStateName(check.state);
    if (check.problem.empty() && check.entry) {
        loggo::Info("check %v: %v: %v", name, check.path, entryKindName(*check.entry));
    } else if (check.problem.empty()) {
        loggo::Info("check %v: %v", name, check.path);
    } else if (check.state == SetState::NoRecord) {
        loggo::Warn("check %v: %v: %v", name, check.path, check.problem);
    } else {
        loggo::Error("check %v: %v: %v", name, check.path, check.problem);
    }
    sink(check);
}

void requireDirectory(const std::string& root) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) showError(lastError("open", root));
    if (!S_ISDIR(st.st_mode)) showError(SysError{"open", root, ENOTDIR});
}

// Whether the selection takes the plain file of the set at path, as a seal
// or verify would take it.
bool takes(const Selection* selection, std::string_view path) {
    return selection == nullptr || selection->select(plainNameOf(path)) == Selected::Taken;
}

// Whether the selection takes a kept entry: a directory as a walk would
// take it, the rest as files.
bool takesEntry(const Selection* selection, std::string_view path, EntryKind kind) {
    if (selection == nullptr || kind != EntryKind::Dir) return takes(selection, path);
    // A walk never reaches a directory below one it passed over.
    for (std::size_t end = path.find('/'); end != std::string_view::npos;
         end = path.find('/', end + 1)) {
        if (selection->selectDir(path.substr(0, end)) != Selected::Taken) return false;
    }
    return selection->selectDir(path) == Selected::Taken;
}

// The sets whose plain file the selection leaves out go, counted by reason
// and kept in skipped for the log, which gets them after the verdict.
void leaveOut(const Selection& selection, std::vector<SetRecord>& sets, RunTally& leftOut,
              std::vector<std::pair<std::string, Outcome>>& skipped) {
    std::erase_if(sets, [&](SetRecord& set) {
        const Selected why = selection.select(plainNameOf(set.path));
        if (why == Selected::Taken) return false;
        leftOut.add(leftOutAs(why));
        skipped.emplace_back(std::move(set.path), leftOutAs(why));
        return true;
    });
}

// Whether a set is read: it is whole, and the records hold one for it.
bool toRead(const Checking& c, const SetRecord& set) {
    return !set.reading.gap && !set.reading.damaged && c.records &&
           c.records->records.find(set.path) != c.records->records.end();
}

}  // namespace

SetCheck checkSet(const std::string& root, const SetRecord& set, const RecordMac& mac,
                  const IntegrityRecord& record) {
    std::vector<Piece> pieces;
    cutIntoPieces(0, set, CheckSetup{}.pieceBlocks, pieces);
    std::vector<std::uint8_t> buffer;
    std::atomic<std::int64_t> total{0};
    std::atomic<std::int64_t> done{0};
    SetTally tally;
    for (const Piece& piece : pieces) {
        PieceResult result =
            checkPiece({root, set, mac.format(), &mac}, piece, buffer, {total, done}, nullptr);
        judgeBlocks(result, piece, mac, set.path, record);
        addPiece(tally, result, set.reading.members[piece.member].name);
    }
    SetCheck check;
    check.path = set.path;
    check.length = set.plainLength;
    judgeRead(check, tally, record);
    return check;
}

std::size_t checkJobs() {
    return std::min<std::size_t>(usableCores(), 32);
}

std::string_view setStateName(SetState state) {
    switch (state) {
        case SetState::Ok:
            return "ok";
        case SetState::Damaged:
            return "damaged";
        case SetState::Incomplete:
            return "incomplete";
        case SetState::NoRecord:
            return "no record";
        case SetState::Unreadable:
            return "unreadable";
        case SetState::RecordWithoutSet:
            return "record without a set";
    }
    return "unknown";
}

void CheckSummary::add(const SetCheck& check) {
    bytes += check.read;
    if (check.entry && check.state == SetState::Ok && *check.entry != EntryKind::File) {
        ++(*check.entry == EntryKind::Link ? links : directories);
        return;
    }
    ++sets[static_cast<std::size_t>(check.state)];
}

bool CheckSummary::allHold() const {
    return !anyFails() && !notAllRead();
}

bool CheckSummary::anyFails() const {
    return count(SetState::Damaged) + count(SetState::Incomplete) + count(SetState::NoRecord) > 0;
}

CheckSummary checkTree(const std::string& sealed, const std::string& key, const CheckSetup& setup,
                       Progress& progress, const CheckSink& sink) {
    // The key derivation runs beside the walk; the log waits for its verdict.
    CheckedStart checked(setup.check);
    loggo::Ini(runLogConfig(setup.logDir));
    const loggo::Batching batching;
    loggo::Info("start check");
    Checking c;
    std::optional<TreeReadLock> reading;
    CheckSummary summary;
    TreeListing tree;
    std::optional<SysError> recordsError;
    checked.beforeVerdict([&] {
        c.root = runDir(sealed, "sealed");
        checked.check(c.root, false, key, 0, setup.matchedCheck);
        loggo::Info("check %v", c.root);
        requireDirectory(c.root);
        // No seal into the tree while it is read.
        reading.emplace(c.root);
        if (auto err = listSets(
                c.root, [&](const SetRecord& set) { c.sets.push_back(set); }, tree)) {
            loggo::Error("%v", err->message());
            summary.walkError = err->message();
        }
        recordsError = loadRecords(c.root, c.records);
    });
    // A set is chosen to be read by what needs no key. With records of format
    // Two its blocks are hashed while the key is derived, and the MACs are
    // made and compared once the verdict is in; format One waits for it.
    const bool early = c.records && !recordsError && c.records->format == RecordFormat::Two;
    const bool noSets = c.sets.empty();
    std::vector<std::pair<std::string, Outcome>> skipped;
    if (setup.selection != nullptr) leaveOut(*setup.selection, c.sets, summary.leftOut, skipped);
    std::vector<Piece> pieces;
    // Read by the workers, which never look at the records: the verdict may
    // replace them meanwhile.
    std::vector<char> read(c.sets.size(), 0);
    for (std::size_t i = 0; i < c.sets.size(); ++i) {
        read[i] = toRead(c, c.sets[i]) ? 1 : 0;
        if (read[i] != 0) {
            cutIntoPieces(i, c.sets[i], std::max<std::int64_t>(setup.pieceBlocks, 1), pieces);
        } else {
            pieces.push_back({i, 0, 0, 0, 1, false, true});
        }
    }
    progress.jobtotal.store(static_cast<std::int32_t>(c.sets.size()));

    std::vector<std::optional<SetCheck>> unread(c.sets.size());
    c.against.assign(c.sets.size(), nullptr);
    std::optional<RunCheck> check;
    bool verdictTaken = false;
    // Once, before anything is reported: a refused password ends the check here.
    const auto takeVerdict = [&] {
        if (verdictTaken) return;
        verdictTaken = true;
        check = checked.verdict();
        c.records = requireRecords(c.root, *check, std::move(c.records), recordsError);
        if (check->recordKey) {
            c.mac.emplace(*check->recordKey, c.records ? c.records->format : NEW_RECORD_FORMAT);
        }
        summary.recordsAnnounced = check->announcesRecords;
        summary.unfinishedSeal = tree.unfinishedSeal;
        // Nothing to check is no proof: most likely the wrong directory.
        if (noSets && !check->recordKey && !summary.walkError) {
            showErrorStr(c.root + " holds no sealed set and no check file " + CHECK_NAME +
                         ": it is no sealed tree");
        }
        for (const auto& [path, why] : skipped) {
            loggo::Info("skip %v: %v", outcomeName(why), path);
        }
        for (std::size_t i = 0; i < c.sets.size(); ++i) {
            unread[i] = judgeUnread(c, c.sets[i], check->announcesRecords);
            if (!unread[i]) c.against[i] = &c.records->records.at(c.sets[i].path);
        }
    };
    if (!early) takeVerdict();

    // Each worker holds one member open at a time.
    const std::size_t jobs = workersThatFit(setup.jobs != 0 ? setup.jobs : checkJobs(), 1);
    std::vector<std::vector<std::uint8_t>> buffers(jobs);
    const RecordFormat format = c.records ? c.records->format : NEW_RECORD_FORMAT;
    // Format One's workers make the MACs; before the verdict none is there.
    const RecordMac* const workerMac = !early && c.mac ? &*c.mac : nullptr;
    SetTally tally;
    try {
        runInOrder<PieceResult>(
            jobs, pieces.size(),
            [&](std::size_t i, std::size_t worker, const ItemProgress& item) {
                abortIfStopped(setup.stop);
                const Piece& piece = pieces[i];
                if (read[piece.set] == 0) return PieceResult{};
                return checkPiece({c.root, c.sets[piece.set], format, workerMac}, piece,
                                  buffers[worker], item, setup.stop);
            },
            [&](std::size_t i, PieceResult& result) {
                takeVerdict();
                // Workers may be done with every set while the report still
                // waits on its reader: a stop then ends the report where it stands.
                abortIfStopped(setup.stop);
                const Piece& piece = pieces[i];
                const SetRecord& set = c.sets[piece.set];
                const IntegrityRecord* record = c.against[piece.set];
                // A set judged without its bytes counts none of them.
                if (record == nullptr) {
                    result = PieceResult{};
                } else {
                    judgeBlocks(result, piece, *c.mac, set.path, *record);
                }
                addPiece(tally, result, set.reading.members[piece.member].name);
                if (!piece.setEnd) return;
                SetCheck done;
                if (unread[piece.set]) {
                    done = std::move(*unread[piece.set]);
                } else {
                    done.path = set.path;
                    done.length = set.plainLength;
                    judgeRead(done, tally, *record);
                }
                tally = SetTally{};
                progress.jobdone.fetch_add(1);
                report(summary, done, sink);
            },
            ItemProgress{progress.filetotal, progress.filedone},
            early ? std::max(inOrderWindow(jobs), HASHED_AHEAD) : 0);
    } catch (const Abort&) {
        // A refused password is what the check ends with, as when it came first.
        takeVerdict();
        throw;
    }
    takeVerdict();

    // A walk cut short leaves sets unseen, whose records are not without them.
    if (c.records && !summary.walkError) {
        std::map<std::string, std::int64_t> orphans;
        std::unordered_set<std::string_view> seen;
        for (const SetRecord& set : c.sets) seen.insert(set.path);
        for (const auto& [path, record] : c.records->records) {
            if (!seen.contains(path) && takes(setup.selection, path)) {
                orphans.emplace(path, record.length);
            }
        }
        for (const auto& [path, length] : orphans) {
            SetCheck orphan;
            orphan.state = SetState::RecordWithoutSet;
            orphan.path = path;
            orphan.length = length;
            report(summary, orphan, sink);
        }
        // The links, directories and owners the records keep: one whose MAC
        // fails would stop an open, so it is damage here too. A file's owner
        // that holds goes without a line: its set has one.
        std::map<std::string, SetCheck> entries;
        for (const auto& [path, entry] : c.records->entries) {
            if (!c.mac || !takesEntry(setup.selection, path, entry.kind)) continue;
            const bool holds = entryHolds(*c.mac, path, entry);
            if (holds && entry.kind == EntryKind::File) continue;
            SetCheck line;
            line.entry = entry.kind;
            line.path = path;
            if (!holds) {
                line.state = SetState::Damaged;
                line.problem = "the record of this " + std::string(entryKindName(entry.kind)) +
                               (entry.kind == EntryKind::File ? "'s owner" : "") + " is damaged";
            }
            entries.insert_or_assign(std::string(path), std::move(line));
        }
        for (const auto& [path, line] : entries) report(summary, line, sink);
        // A line that cannot be read may have kept a set, a link or an owner
        // that nothing above can miss.
        if (c.records->damagedLines > 0) {
            SetCheck line;
            line.state = SetState::Damaged;
            line.path = RECORDS_NAME;
            line.problem = std::to_string(c.records->damagedLines) +
                           " of its lines cannot be read: what they kept is lost";
            report(summary, line, sink);
        }
    }
    loggo::Info("end check");
    return summary;
}

}  // namespace alg
