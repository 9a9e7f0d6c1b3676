// Names of a sealed-file set's members and which member a block goes into.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "alg/partcheck.h"
#include "alg/runtally.h"

namespace alg {

inline constexpr std::string_view SEALED_SUFFIX = ".vorlantexium";
inline constexpr std::string_view STATE_WORD = "vorlantexium";
// What every part file's name holds: "x.vorlantexium.3".
inline constexpr std::string_view PART_MARK = ".vorlantexium.";
static_assert(PART_MARK.substr(0, SEALED_SUFFIX.size()) == SEALED_SUFFIX);

// P.vorlantexium, the first member of the set of output path P.
std::string sealedName(std::string_view outputPath);
// The path of the plain file a sealed file opens into: without the suffix.
std::string_view plainNameOf(std::string_view sealedPath);
// Part file k of the set whose sealed file is sealedPath: sealedPath + "." + k.
std::string partName(std::string_view sealedPath, std::int64_t k);
// Whether a base name matches the part pattern "*.vorlantexium.*".
bool isPartName(std::string_view base);

enum class FileClass { State, Sealed, Plain };

// Decided on the base name alone: begins with "vorlantexium" (state), else
// ends with it (sealed), else plain.
FileClass classify(std::string_view base);
// Why a run that does not hand a file of this base name on passes it over: a
// part file is a member of its set, not a plain file of its own.
Outcome passedOverAs(std::string_view base);

// The members of the set that a seal of a plain file of length bytes writes
// for the sealed file's base name, with their sizes.
std::vector<SetMember> sealMembers(const std::string& sealedBase, std::int64_t length,
                                   std::int64_t split);

// The writing rule: feed each block's length in order; advance() answers true
// when that block begins a new part file, whose index is then post - 1.
struct PartCursor {
    std::int64_t cur = 0;
    std::int64_t post = 0;
    bool advance(std::int64_t blockLength, std::int64_t split);
};

}  // namespace alg
