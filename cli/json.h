// JSON Lines output: one object per line, built field by field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

// A JSON string holding bytes. Valid UTF-8 stays as it is (with the escapes
// RFC 8259 requires); each byte that is not part of a valid UTF-8 sequence,
// b in 0x80..0xFF, becomes the escape of the lone surrogate U+DC00 + b
// ("\udcff" for 0xFF), so that a file name that is no UTF-8 comes back byte
// for byte (Python: s.encode("utf-8", "surrogateescape")).
std::string jsonString(std::string_view bytes);

// A file name for a line of text output: as it is, unless a control character
// in it (a line feed) would break the line, or it begins with a quote; then
// quoted and escaped as jsonString does.
std::string textName(std::string_view name);

// A name of words as a member name: "missing set" -> "missing_set".
std::string jsonName(std::string_view words);

class JsonObject {
  public:
    JsonObject& add(std::string_view name, std::string_view text);
    JsonObject& add(std::string_view name, const char* text) {
        return add(name, std::string_view(text));
    }
    JsonObject& add(std::string_view name, std::int64_t number);
    JsonObject& add(std::string_view name, bool value);
    // With three decimals: seconds, rates.
    JsonObject& add(std::string_view name, double number);
    // value is JSON already: an array or an object.
    JsonObject& addRaw(std::string_view name, std::string_view value);
    JsonObject& addNull(std::string_view name);
    // The object, without a line end.
    std::string text() const { return body + "}"; }

  private:
    JsonObject& key(std::string_view name);
    std::string body = "{";
};

}  // namespace cli
