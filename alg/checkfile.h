// The check file at the root of a sealed tree: the seal's part size and a
// verifier of its password, so that a run with another password or part size
// is refused before it writes anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "alg/checkrecord.h"

namespace alg {

inline constexpr const char* CHECK_NAME = "vorlantexiumCHECK";

enum class CheckVerdict {
    Absent,  // no check file: a new output, or a tree sealed without one
    Matches,
    WrongPassword,
    OtherPartSize,  // sealing only: the tree was sealed with another part size
    Unusable,       // cannot be read, parsed or computed; never taken for a match
};

// A check file's text that a password was found to match, and what the
// password gave for that file besides: the key of the tree's records.
struct MatchedCheck {
    std::string text;
    RecordKey recordKey{};
};

struct TreeCheck {
    CheckVerdict verdict = CheckVerdict::Absent;
    std::string message;            // the refusal's text; empty for Absent and Matches
    MatchedCheck matched;           // for Matches
    bool announcesRecords = false;  // for Matches: the check file says the tree carries records
};

// The verdict of the check file in root, a cleaned directory, on key; when
// sealing (doen) the part size split must match as well. Writes nothing.
// matched, a check file's text that key was found to match moments ago (a
// front end's TreeCheck::matched), spares the key derivation when the file
// still holds that text.
TreeCheck checkTree(const std::string& root, bool doen, const std::string& key, std::int64_t split,
                    const MatchedCheck& matched = {});

// The tree a run would check, from its directories as typed: the output
// when sealing, the input when opening; empty for directories the run
// refuses, which it tells itself. For front ends that check the password
// before the run can.
std::string runCheckRoot(const std::string& input, const std::string& output, bool doen);

// What a run takes from the check file of its tree (CheckedStart::verdict).
struct RunCheck {
    // For a seal into a tree without a check file: the record to write into
    // it, made while the password is at hand.
    std::optional<CheckRecord> toWrite;
    // The key of the tree's integrity records; none for a tree without a
    // check file that is opened.
    std::optional<RecordKey> recordKey;
    bool announcesRecords = false;  // the check file (to be) says the tree carries them
};

// Writes record as the check file of root, whole or not at all, never over an
// existing one; aborts on any failure.
void writeCheckFile(const std::string& root, const CheckRecord& record);

}  // namespace alg
