// The log files' date reader: strict YYYY-MM-DD, so an accepted text is exactly
// the real day it names, written back the same way.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "loggo/loggo.h"
#include "require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::chrono::year_month_day date{};
    std::string error;
    if (!loggo::parseDate(text, date, error)) {
        fuzz::require(error.starts_with("parsing date \"" + std::string(text) + "\": "),
                      "a refusal quotes the text");
        return 0;
    }
    fuzz::require(date.ok(), "an accepted date is a real day");
    char written[16];
    std::snprintf(written, sizeof written, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    fuzz::require(text == written, "an accepted text is the date written as YYYY-MM-DD");
    return 0;
}
