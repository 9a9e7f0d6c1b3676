// The done list: finished input paths of an output directory, one per line,
// so that an interrupted run resumes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "alg/syserror.h"

namespace alg {

inline constexpr const char* DONE_NAME = "vorlantexiumDONE";

using DoneSet = std::unordered_set<std::string>;

// The entries of a done list's bytes, in order: every line that ends in a line
// feed, with white space trimmed at both ends. A last piece without a line feed
// is a torn write and is left out.
std::vector<std::string> parseDone(std::string_view bytes);

// The list of output as it stands, for a look that writes nothing: no
// directory, no list, no log line; empty when there is no list.
DoneSet peekDone(const std::string& output);
// Creates output and an empty list where missing; adds every complete line, trimmed.
void loadDone(const std::string& output, DoneSet& done);
// Appends a line for each of entries, all in one write. An entry holding a
// line feed is left out. When the list cannot be opened nothing is written
// and the error comes back.
std::optional<SysError> saveDone(const std::string& output,
                                 const std::vector<std::string>& entries);
// Removes the list; a failure is ignored.
void delDone(const std::string& output);

}  // namespace alg
