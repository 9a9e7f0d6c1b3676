// Lexical path handling on byte strings with "/" separators.
#pragma once

#include <string>
#include <string_view>

namespace alg {

// Collapses repeated separators, resolves "." and "..", drops a trailing
// separator but for the root; an empty path becomes ".".
std::string cleanPath(std::string_view path);
// Everything before the last element, cleaned ("." when there is none).
std::string dirName(std::string_view path);
// The last element ("/" for the root, "." for an empty path).
std::string baseName(std::string_view path);
// path, cleaned, relative to the clean directory root ("sub/a.txt"); a path
// that does not lie below root comes back cleaned and whole.
std::string relativePath(std::string_view root, std::string_view path);

}  // namespace alg
