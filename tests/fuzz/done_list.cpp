// The done list's reader: one entry per complete line, byte for byte, so that
// the entries written back one per line give the same bytes again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "alg/done.h"
#include "require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> entries = alg::parseDone(bytes);
    fuzz::require(
        entries.size() == static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')),
        "one entry per line feed; a torn last line is left out");

    std::string written;
    for (const std::string& entry : entries) {
        fuzz::require(entry.find('\n') == std::string::npos, "no entry holds a line feed");
        fuzz::require(bytes.find(entry) != std::string_view::npos,
                      "an entry is a piece of its line");
        written += entry + "\n";
    }
    fuzz::require(written == bytes.substr(0, bytes.rfind('\n') + 1),
                  "every complete line is an entry as it stands");
    return 0;
}
