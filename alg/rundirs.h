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

enum class Overlap { None, Same, OutputInsideInput, InputInsideOutput };

struct OverlapCheck {
    Overlap overlap = Overlap::None;
    // The two directories with the part of each that exists resolved, links
    // and all, so that a link cannot hide an overlap.
    std::string input;
    std::string output;
};

// Whether two absolute, cleaned directories overlap: one is the other or lies
// inside it, compared by whole path elements ("/x/photos" and
// "/x/photos-sealed" do not).
[[nodiscard]] OverlapCheck checkOverlap(const std::string& input, const std::string& output);

// "the output directory /x/in/out lies inside the input directory /x/in", the
// roles named as given ("the input directory", "INPUT"); a resolved path that
// differs from the given one follows it in brackets.
std::string overlapDetail(const RunDirs& given, const OverlapCheck& check,
                          std::string_view inputRole, std::string_view outputRole);

// Both directories through runDir, then the overlap check on the results,
// aborting with "输入输出目录有重叠" and the overlap's detail in English.
RunDirs prepareRunDirs(const std::string& input, const std::string& output);

// Why tryRunDirs refused: the text a run aborts with, and for an overlap an
// English line beside it.
struct Refusal {
    std::string text;
    std::string detail;
};

// The same two for a look that writes nothing, not even a log line: none, and
// the reason that the others abort with in refusal.
[[nodiscard]] std::optional<std::string> tryRunDir(const std::string& dir, std::string_view role,
                                                   std::string& refusal);
[[nodiscard]] std::optional<RunDirs> tryRunDirs(const std::string& input, const std::string& output,
                                                Refusal& refusal);

}  // namespace alg
