/*
 * Turns a settings record into one line of JSON. The braces and commas come from encodeSettings,
 * the name and value pairs from appendMember, and appendString walks each text one UTF-8 sequence
 * at a time, escaping where needed. All of them append to the same string, so the order of calls
 * is the order in the file.
 */
#include <array>

#include "main/settings.h"
#include "main/utf8.h"

namespace vorlui {

namespace {

// Writes four lowercase hex digits, highest first: 0x2028 shifted by 12, 8, 4 and 0 gives 2, 0, 2,
// 8. Bits above the low 16 are dropped, so code must fit in them.
void appendUnicodeEscape(std::string& out, unsigned code) {
    static constexpr std::array<char, 16> hex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(code >> shift) & 0xF];
}

void appendAsciiChar(std::string& out, char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        case '<':
        case '>':
        case '&':
            // Kept out of the file so that it can be pasted into HTML safely.
            appendUnicodeEscape(out, static_cast<unsigned char>(c));
            return;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                appendUnicodeEscape(out, static_cast<unsigned char>(c));
            } else {
                out += c;
            }
    }
}

void appendString(std::string& out, std::string_view s) {
    static constexpr std::string_view lineSeparator = "\xE2\x80\xA8";
    static constexpr std::string_view paragraphSeparator = "\xE2\x80\xA9";
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t length = utf8SequenceLength(s, i);
        const std::string_view sequence = s.substr(i, length);
        // Replaces just this one byte and resumes at the next, so two bad bytes in a row give two
        // escapes. Advancing by length here would loop forever.
        if (length == 0) {
            appendUnicodeEscape(out, 0xFFFD);
            i += 1;
            continue;
        }
        if (length == 1) {
            appendAsciiChar(out, s[i]);
        } else if (sequence == lineSeparator) {
            appendUnicodeEscape(out, 0x2028);
        } else if (sequence == paragraphSeparator) {
            appendUnicodeEscape(out, 0x2029);
        } else {
            out += sequence;
        }
        i += length;
    }
    out += '"';
}

void appendMember(std::string& out, std::string_view name, std::string_view value) {
    appendString(out, name);
    out += ':';
    appendString(out, value);
}

}  // namespace

std::string encodeSettings(const Config& c) {
    std::string out = "{";
    appendMember(out, "Input", c.Input);
    out += ',';
    appendMember(out, "Output", c.Output);
    out += ',';
    appendMember(out, "Do", c.Do);
    out += ',';
    appendMember(out, "Split", c.Split);
    out += ',';
    // The password never reaches the disk.
    appendMember(out, "Pass", "");
    out += '}';
    return out;
}

}  // namespace vorlui
