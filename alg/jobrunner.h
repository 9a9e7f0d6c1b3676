// One run over a whole input tree.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alg/runtally.h"
#include "alg/syserror.h"
#include "loggo/loggo.h"

namespace alg {

enum class FileClass { State, Sealed, Plain };

// Decided on the base name alone: begins with "vorlantexium" (state), else
// ends with it (sealed), else plain.
FileClass classify(std::string_view base);
// Why a run that does not hand a file of this base name on passes it over: a
// part file is a member of its set, not a plain file of its own.
Outcome passedOverAs(std::string_view base);

// Appends the paths of every non-directory entry below pathname, depth first,
// names in byte order, links not followed. On failure echoes "read dir fail:"
// lines beside the log's and returns the error.
std::optional<SysError> getallfiles(const std::string& pathname, std::vector<std::string>& s);

// A done list in the root of a sealed tree is left by a seal that did not
// finish: opening it would give back part of the files as if they were whole.
// The refusal of an open of in, or none when in holds no done list.
std::optional<std::string> unfinishedSeal(const std::string& in);

// What a front end adds to a run beyond the window's arguments.
struct RunSetup {
    std::string logDir;         // where the log files go; empty: the working directory
    RunTally* tally = nullptr;  // counts every listed file as the run decides on it
    std::string matchedCheck;   // TreeCheck::matched of the front end's own check of key
};

// The log of every run: level DEBUG, prefix "vorl", two days kept, in logDir.
loggo::Config runLogConfig(const std::string& logDir);

// Seals (doen) or opens every file of input into output; aborts on any failure.
// key, the password, is wiped as soon as its keystream is made and the check
// file is done with it, also when the run is refused.
void dojob(std::atomic<std::int32_t>& jobtotal, std::atomic<std::int32_t>& jobdone,
           std::atomic<std::int64_t>& filetotal, std::atomic<std::int64_t>& filedone,
           const std::string& input, const std::string& output, bool doen, std::string& key,
           std::int64_t split, const RunSetup& setup = {});

}  // namespace alg
