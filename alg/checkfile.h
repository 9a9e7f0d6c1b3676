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

struct TreeCheck {
    CheckVerdict verdict = CheckVerdict::Absent;
    std::string message;  // the refusal's text; empty for Absent and Matches
    std::string matched;  // for Matches: the check file's text that key matched
};

// The verdict of the check file in root, a cleaned directory, on key; when
// sealing (doen) the part size split must match as well. Writes nothing.
// matched, a check file's text that key was found to match moments ago (a
// front end's TreeCheck::matched), spares the key derivation when the file
// still holds that text.
TreeCheck checkTree(const std::string& root, bool doen, const std::string& key, std::int64_t split,
                    const std::string& matched = "");

// checkTree on the tree a run would check, from its directories as typed: the
// output when sealing, the input when opening. For front ends that ask for the
// password again before a run.
TreeCheck checkRunPassword(const std::string& input, const std::string& output, bool doen,
                           const std::string& key, std::int64_t split);

// checkTree for the run itself: aborts with the refusal's text. For a seal into
// a tree without a check file, answers the record to write into it, made now
// while the password is at hand; else nothing.
std::optional<CheckRecord> requireCheck(const std::string& root, bool doen, const std::string& key,
                                        std::int64_t split, const std::string& matched = "");

// Writes record as the check file of root, whole or not at all, never over an
// existing one; aborts on any failure.
void writeCheckFile(const std::string& root, const CheckRecord& record);

}  // namespace alg
