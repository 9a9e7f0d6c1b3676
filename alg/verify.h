// Checking a sealed tree against its source without writing anything: every
// file that a seal of the source would handle is enciphered in memory through
// the pump and compared with its set.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "alg/checkfile.h"
#include "alg/progress.h"
#include "alg/runtally.h"
#include "alg/selection.h"
#include "alg/treeentry.h"

namespace alg {

class PendingCheck;

enum class Verdict {
    Match,
    Different,   // the bytes differ, or one stream is longer
    MissingSet,  // no sealed file for the source file
    Incomplete,  // a part is missing below a higher one
    Damaged,     // a member but the last is not whole blocks, or the set fails its record
    NoSource,    // a set in the sealed tree without a source file
};
inline constexpr std::size_t VERDICT_COUNT = 6;

// "match", "different", "missing set", "incomplete", "damaged", "no source".
std::string_view verdictName(Verdict verdict);

struct VerifyRecord {
    Verdict verdict = Verdict::Match;
    // Relative to the trees: the source file ("sub/a.txt"); for NoSource the
    // sealed file ("sub/old.txt.vorlantexium").
    std::string path;
    std::int64_t size = 0;     // bytes of the source file (Match, Different)
    std::int64_t setSize = 0;  // bytes of the set's members added up
    std::int64_t offset = 0;   // Different: the first byte that differs
    std::string member;        // Incomplete: the missing part; Damaged: the member not whole
    // A file, a link that the tree keeps as a link, compared by its target, or
    // a directory, compared with its entry: Match, MissingSet (no entry),
    // NoSource (an entry without the directory) or Damaged.
    EntryKind kind = EntryKind::File;
    // Damaged: what is wrong, "block 7 is damaged", "its integrity record is missing".
    std::string damage;
    std::int64_t read = 0;  // bytes read from the source file to compare it
};

struct VerifySummary {
    std::array<std::int64_t, VERDICT_COUNT> files{};
    // The directories, compared with those the sealed tree's entries keep.
    std::array<std::int64_t, VERDICT_COUNT> directories{};
    std::int64_t bytes = 0;       // read from the source files compared
    RunTally passedOver;          // source files a seal would pass over, by reason
    bool unfinishedSeal = false;  // the sealed tree holds a done list at its root

    std::int64_t count(Verdict verdict) const { return files[static_cast<std::size_t>(verdict)]; }
    bool allMatch() const;
};

using VerifySink = std::function<void(const VerifyRecord&)>;

// Compares every file of source that a seal would handle with its set in
// sealed, then reports the sets without a source file; the log is written as
// for any run (in logDir). progress moves as in a seal. Aborts on a failure
// to read either tree. check as for a run (RunSetup). With a
// selection, what it leaves out of source is counted as passed over, and a set
// whose plain file it leaves out is neither compared nor reported. jobs
// files are compared at once (0: defaultJobs()); sink and the log hear of
// them in the order of the walk all the same. Once stop is set, it ends as
// abortIfStopped before its next file or block.
VerifySummary verifyTree(const std::string& sealed, const std::string& source,
                         const std::string& key, const std::string& logDir, Progress& progress,
                         const VerifySink& sink, PendingCheck* check = nullptr,
                         const Selection* selection = nullptr, std::size_t jobs = 0,
                         const std::atomic<bool>* stop = nullptr);

}  // namespace alg
