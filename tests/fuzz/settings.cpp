// The settings file reader: whatever it accepts, written back and read again,
// gives the same record (the password is never written) and the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "main/settings.h"
#include "require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<vorlui::Config> read = vorlui::parseSettings(bytes);
    if (!read) return 0;

    const std::string written = vorlui::encodeSettings(*read);
    const std::optional<vorlui::Config> again = vorlui::parseSettings(written);
    fuzz::require(again.has_value(), "a written file reads back");
    fuzz::require(again->Input == read->Input && again->Output == read->Output &&
                      again->Do == read->Do && again->Split == read->Split,
                  "the record reads back unchanged");
    fuzz::require(again->Pass.empty(), "the password is not written");
    fuzz::require(vorlui::encodeSettings(*again) == written, "writing again gives the same bytes");
    return 0;
}
