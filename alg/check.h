// Proving a sealed tree without its source: every set's sealed bytes checked
// block by block against its integrity record, nothing written but the log.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alg/checkfile.h"
#include "alg/integrity.h"
#include "alg/listing.h"
#include "alg/progress.h"
#include "alg/recordmac.h"
#include "alg/runtally.h"
#include "alg/selection.h"
#include "alg/treeentry.h"

namespace alg {

class PendingCheck;

enum class SetState {
    Ok,
    Damaged,           // a block fails its MAC, blocks are missing or more, or the record fails
    Incomplete,        // a part is missing below a higher one
    NoRecord,          // the tree holds no record for the set
    Unreadable,        // a member could not be opened or read
    RecordWithoutSet,  // a record whose set is not in the tree
};
inline constexpr std::size_t SET_STATE_COUNT = 6;

// "ok", "damaged", "incomplete", "no record", "unreadable", "record without a set".
std::string_view setStateName(SetState state);

// Blocks first to last, counted from 1 as records count them.
struct BlockRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    bool operator==(const BlockRange&) const = default;
};

struct SetCheck {
    SetState state = SetState::Ok;
    // A link, directory or file's owner the records keep, reported after the
    // sets; none: a sealed set.
    std::optional<EntryKind> entry;
    std::string path;  // the sealed file relative to the tree: "sub/a.bin.vorlantexium"
    std::int64_t length =
        0;  // the members' sizes added up; for a record without a set, the record's
    // Damaged: the blocks whose MAC fails, and those past the record's last.
    std::vector<BlockRange> damagedBlocks;
    std::int64_t missingBlocks = 0;  // Damaged: blocks the record has and the set lacks
    // What is wrong, as one line after the path: "block 3 is damaged",
    // "a.bin.vorlantexium.1 is missing", "open ...: Permission denied"; empty for Ok.
    std::string problem;
    std::int64_t read = 0;  // sealed bytes read to check it
};

struct CheckSummary {
    std::array<std::int64_t, SET_STATE_COUNT> sets{};
    std::int64_t bytes = 0;         // sealed bytes read
    bool unfinishedSeal = false;    // the tree holds a done list at its root
    bool recordsAnnounced = false;  // the check file says every set has a record
    // Why not all of the tree could be walked; the records without a set are
    // then not looked for.
    std::optional<std::string> walkError;
    RunTally leftOut;              // sets whose plain file the selection leaves out, by reason
    std::int64_t links = 0;        // kept links whose entry holds
    std::int64_t directories = 0;  // kept directories whose entry holds

    // Counts one reported line: an entry that holds by its kind, else by state.
    void add(const SetCheck& check);

    std::int64_t count(SetState state) const { return sets[static_cast<std::size_t>(state)]; }
    // Every set that was found holds: ok, or only records without a set.
    bool allHold() const;
    // A set was found damaged, incomplete or without a record.
    bool anyFails() const;
    // Something could not be read: a member, or a directory of the tree.
    bool notAllRead() const { return walkError || count(SetState::Unreadable) > 0; }
};

struct CheckSetup {
    std::string logDir;  // where the log files go; empty: the working directory
    // TreeCheck::matched of an earlier check of key: spares the key derivation
    // while the check file still holds that text.
    MatchedCheck matchedCheck;
    std::size_t jobs = 0;  // stretches checked at once; 0: checkJobs()
    // A big set is checked by several workers at once, this many blocks each:
    // small enough that the last stretches of a set keep every worker busy.
    std::int64_t pieceBlocks = 8;
    // The sets whose plain file it takes (as a seal or verify would take the
    // file); none: every set.
    const Selection* selection = nullptr;
    // Once set, the check ends as abortIfStopped before its next set or block.
    const std::atomic<bool>* stop = nullptr;
    PendingCheck* check = nullptr;  // as for a run (RunSetup)
};

// The workers a check uses unless told: one per core, at most 32. A check
// waits on the MACs' arithmetic more than on the disk, unlike a seal.
std::size_t checkJobs();

using CheckSink = std::function<void(const SetCheck&)>;

// One set below root read through on the calling thread and checked against
// record, whose own MAC holds: Ok, Damaged or Unreadable.
SetCheck checkSet(const std::string& root, const SetRecord& set, const RecordMac& mac,
                  const IntegrityRecord& record);

// Checks every set below sealed, in the walk's order, then reports the
// records without a set, in the order of their paths; each through sink, on
// the calling thread. key opens the tree's check file, which gives the key
// of its records. Logs as a run does. Aborts when the tree cannot be used at
// all (no directory, a wrong password, records without a check file);
// a set or directory that cannot be read is reported and the check goes on.
CheckSummary checkTree(const std::string& sealed, const std::string& key, const CheckSetup& setup,
                       Progress& progress, const CheckSink& sink);

}  // namespace alg
