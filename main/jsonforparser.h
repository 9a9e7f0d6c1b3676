// Two things RFC 8259 allows that the JSON parser refuses, rewritten in place
// before it reads the text.
#pragma once

#include <string>

namespace vorlui {

// Rewrites text without changing its length or its validity as JSON:
// - every number becomes 0, padded with blanks: the parser refuses numbers
//   past the range of a double, and no number's value is ever used (only that
//   it is a number);
// - every escape of a lone surrogate becomes the escape of U+FFFD, as Go's
//   reader decodes it.
// One pass over the text.
void fitForParser(std::string& text);

}  // namespace vorlui
