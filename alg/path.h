// Lexical path handling on byte strings with "/" separators.
#pragma once

#include <string>
#include <string_view>

namespace alg {

// Collapses repeated separators, resolves "." and "..", drops a trailing
// separator but for the root; an empty path becomes ".".
std::string cleanPath(std::string_view path);
// A run's directory as typed, cleaned; an empty text becomes the root.
std::string cleanDir(std::string_view dir);
// Everything before the last element, cleaned ("." when there is none).
std::string dirName(std::string_view path);
// The last element ("/" for the root, "." for an empty path).
std::string baseName(std::string_view path);

}  // namespace alg
