// One run over a whole input tree.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alg/syserror.h"

namespace alg {

enum class FileClass { State, Sealed, Plain };

// Decided on the base name alone: begins with "vorlantexium" (state), else
// ends with it (sealed), else plain.
FileClass classify(std::string_view base);

// Appends the paths of every non-directory entry below pathname, depth first,
// names in byte order, links not followed. On failure prints "read dir fail:"
// lines on standard output and returns the error.
std::optional<SysError> getallfiles(const std::string& pathname, std::vector<std::string>& s);

// Seals (doen) or opens every file of input into output; aborts on any failure.
// key, the password, is wiped as soon as its keystream is made, also when the
// run is refused.
void dojob(std::atomic<std::int32_t>& jobtotal, std::atomic<std::int32_t>& jobdone,
           std::atomic<std::int64_t>& filetotal, std::atomic<std::int64_t>& filedone,
           const std::string& input, const std::string& output, bool doen, std::string& key,
           std::int64_t split);

}  // namespace alg
