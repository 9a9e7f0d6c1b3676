/*
 * Builds JSON text and printable names from bytes that need not be valid UTF-8. JsonObject appends
 * members to one string, each through key, which sets the comma and the quoted name. Names and
 * text values pass through jsonString, which walks the bytes sequence by sequence and escapes what
 * is not well formed.
 */
#include "cli/json.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace cli {

namespace {

// Length of the well-formed UTF-8 sequence at s[i] (RFC 3629: no overlong
// form, no surrogate, nothing past U+10FFFF), or 0.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // Only the second byte's range depends on the lead. E0 80 80 would be an overlong form, ED A0
    // 80 a surrogate and F4 90 80 80 past U+10FFFF, so each of these fails on its second byte.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, and this keeps the reads below inside
    // s.
    if (i + length > s.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return length;
}

std::string unicodeEscape(unsigned value) {
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "\\u%04x", value);
    return text.data();
}

}  // namespace

std::string textName(std::string_view name) {
    const bool plain = !name.starts_with('"') && std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
    return plain ? std::string(name) : jsonString(name);
}

std::string jsonString(std::string_view bytes) {
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        const char c = bytes[i];
        const std::size_t length = sequenceLength(bytes, i);
        if (length == 0) {
            out += unicodeEscape(0xDC00u + static_cast<unsigned char>(c));
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(bytes.substr(i, length));
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            out += unicodeEscape(static_cast<unsigned char>(c));
        } else {
            out += c;
        }
        i += length;
    }
    return out + "\"";
}

std::string jsonName(std::string_view words) {
    std::string name(words);
    for (char& c : name) {
        if (c == ' ') c = '_';
    }
    return name;
}

JsonObject& JsonObject::add(std::string_view name, double number) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.3f", number);
    key(name).body += text.data();
    return *this;
}

JsonObject& JsonObject::key(std::string_view name) {
    // The body starts as "{", so a length of 1 means no member yet and no comma.
    if (body.size() > 1) body += ',';
    body += jsonString(name);
    body += ':';
    return *this;
}

JsonObject& JsonObject::add(std::string_view name, std::string_view text) {
    key(name).body += jsonString(text);
    return *this;
}

JsonObject& JsonObject::add(std::string_view name, std::int64_t number) {
    key(name).body += std::to_string(number);
    return *this;
}

JsonObject& JsonObject::add(std::string_view name, bool value) {
    key(name).body += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::addRaw(std::string_view name, std::string_view value) {
    key(name).body += value;
    return *this;
}

JsonObject& JsonObject::addNull(std::string_view name) {
    key(name).body += "null";
    return *this;
}

}  // namespace cli
