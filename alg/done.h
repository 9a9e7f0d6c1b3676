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
// feed, byte for byte, so that an entry matches its own file only. A last piece
// without a line feed is a torn write and is left out.
std::vector<std::string> parseDone(std::string_view bytes);

// Why ss is never written to a done list, or empty when it may be: a line feed
// would split its line, and a carriage return or white space at either end
// (Unicode's included) would be trimmed by the readers of earlier versions,
// which would take the line for another file's.
std::string_view whyNotListed(std::string_view ss);

// The list of output as it stands, for a look that writes nothing: no
// directory, no list, no log line; empty when there is no list.
DoneSet peekDone(const std::string& output);
// Creates output and an empty list where missing; adds every complete line,
// and cuts a torn last line off the list.
void loadDone(const std::string& output, DoneSet& done);
// Appends a line for each of entries, all in one write. An entry that
// whyNotListed refuses is left out, so a resumed run does its file again. When
// the list cannot be opened or written the error comes back, the list holds
// what it held before, and nothing is logged.
[[nodiscard]] std::optional<SysError> saveDone(const std::string& output,
                                               const std::vector<std::string>& entries);
// Removes the list; a failure is ignored.
void delDone(const std::string& output);

}  // namespace alg
