// The directories of a run as the engine uses them: never empty, absolute,
// cleaned, and for a run with both, apart from each other.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace alg {

// dir made absolute against the working directory and cleaned; an empty text
// aborts with a message that names role ("input", "output"), since it would
// stand for the root.
std::string runDir(const std::string& dir, std::string_view role);

struct RunDirs {
    std::string input;
    std::string output;
};

// Both directories through runDir, then the overlap test on the results: a
// plain substring test either way round, aborting with "输入输出目录有重叠".
RunDirs prepareRunDirs(const std::string& input, const std::string& output);

// The same two for a look that writes nothing, not even a log line: none, and
// the reason that the others abort with in refusal.
[[nodiscard]] std::optional<std::string> tryRunDir(const std::string& dir, std::string_view role,
                                                   std::string& refusal);
[[nodiscard]] std::optional<RunDirs> tryRunDirs(const std::string& input, const std::string& output,
                                                std::string& refusal);

}  // namespace alg
