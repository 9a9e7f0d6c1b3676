#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>

#include "main/jsonforparser.h"
#include "main/settings.h"
#include "main/utf8.h"

namespace vorlui {

namespace {

using Json = nlohmann::json;

bool equalFoldAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The field a member name sets, or nullptr for a name of no field. No two
// field names are equal when case is folded, so an exact match and a folded
// one always point at the same field.
std::string* fieldNamed(Config& c, std::string_view name) {
    const std::array<std::pair<std::string_view, std::string*>, 5> fields = {{
        {"Input", &c.Input},
        {"Output", &c.Output},
        {"Do", &c.Do},
        {"Split", &c.Split},
        {"Pass", &c.Pass},
    }};
    for (const auto& [fieldName, field] : fields) {
        if (equalFoldAscii(fieldName, name)) return field;
    }
    return nullptr;
}

// Fills a record from the parser's events. Returning false stops the parse
// and marks the file invalid.
class SettingsReader final : public nlohmann::json_sax<Json> {
  public:
    explicit SettingsReader(Config& c) : config(c) {}

    bool null() override { return scalar(nullptr); }
    bool boolean(bool) override { return otherValue(); }
    bool number_integer(number_integer_t) override { return otherValue(); }
    bool number_unsigned(number_unsigned_t) override { return otherValue(); }
    bool number_float(number_float_t, const string_t&) override { return otherValue(); }
    bool binary(binary_t&) override { return false; }
    bool string(string_t& value) override { return scalar(&value); }

    bool start_object(std::size_t) override {
        if (depth == 0) {
            depth = 1;
            return true;
        }
        return startNested();
    }
    bool start_array(std::size_t) override { return startNested(); }
    bool end_object() override { return end(); }
    bool end_array() override { return end(); }

    bool key(string_t& name) override {
        if (depth == 1) target = fieldNamed(config, name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    // A string (text set) or null (text nullptr) value.
    bool scalar(const std::string* text) {
        if (depth == 0) return text == nullptr;  // top-level null: no members
        if (depth == 1 && target != nullptr && text != nullptr) *target = *text;
        return true;
    }

    // A number or a boolean: invalid as the top-level value or as a field's.
    bool otherValue() const { return !namesField(); }

    bool startNested() {
        if (namesField()) return false;
        ++depth;
        return true;
    }

    bool end() {
        --depth;
        return true;
    }

    bool namesField() const { return depth == 0 || (depth == 1 && target != nullptr); }

    Config& config;
    // Containers open around the next event; 1 inside the top-level object.
    std::size_t depth = 0;
    // The field of the member whose value comes next, at depth 1.
    std::string* target = nullptr;
};

}  // namespace

std::optional<Config> parseSettings(std::string_view bytes) {
    // The parser would skip a byte order mark, which is not white space, and
    // would end the text at a NUL byte, which valid JSON never holds.
    if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
    // Text with broken UTF-8 reads the way the writer writes it: U+FFFD per bad byte.
    std::string text = replaceInvalidUtf8(bytes);
    fitForParser(text);
    Config c;
    SettingsReader reader(c);
    if (!Json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
    return c;
}

}  // namespace vorlui
