#include "main/jsonforparser.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace vorlui {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t skipDigits(std::string_view t, std::size_t i) {
    while (i < t.size() && isDigit(t[i])) ++i;
    return i;
}

// Length of the longest JSON number that starts at t[i]; 0 when none does.
std::size_t numberLength(std::string_view t, std::size_t i) {
    std::size_t end = i;
    if (end < t.size() && t[end] == '-') ++end;
    if (end >= t.size() || !isDigit(t[end])) return 0;
    end = t[end] == '0' ? end + 1 : skipDigits(t, end);
    if (end + 1 < t.size() && t[end] == '.' && isDigit(t[end + 1])) end = skipDigits(t, end + 1);
    if (end < t.size() && (t[end] == 'e' || t[end] == 'E')) {
        std::size_t digits = end + 1;
        if (digits < t.size() && (t[digits] == '+' || t[digits] == '-')) ++digits;
        if (digits < t.size() && isDigit(t[digits])) end = skipDigits(t, digits);
    }
    return end - i;
}

// A value can start only after white space, '[', ',' or ':'. A number
// anywhere else is a syntax error, which must stay one.
bool valueMayStartAfter(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '[' || c == ',' || c == ':';
}

// The code unit of the escape "\uXXXX" at t[i], if one is there.
std::optional<unsigned> unicodeEscape(std::string_view t, std::size_t i) {
    if (i + 6 > t.size() || t[i] != '\\' || t[i + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const char c = t[k];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        unit = unit * 16 + digit;
    }
    return unit;
}

bool isHighSurrogate(unsigned u) {
    return u >= 0xD800 && u <= 0xDBFF;
}

bool isLowSurrogate(unsigned u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Rewrites the string that opens at text[i] and answers where it ends (past
// its closing quote, or the end of an unterminated one).
std::size_t fitString(std::string& text, std::size_t i) {
    constexpr std::size_t ESCAPE = 6;  // "\uXXXX"
    ++i;
    while (i < text.size() && text[i] != '"') {
        if (text[i] != '\\') {
            ++i;
            continue;
        }
        const std::optional<unsigned> unit = unicodeEscape(text, i);
        if (!unit) {
            i += 2;  // a short escape; a bad one stays for the parser to refuse
            continue;
        }
        if (isHighSurrogate(*unit)) {
            const std::optional<unsigned> next = unicodeEscape(text, i + ESCAPE);
            if (next && isLowSurrogate(*next)) {
                i += 2 * ESCAPE;
                continue;
            }
        }
        if (isHighSurrogate(*unit) || isLowSurrogate(*unit)) text.replace(i, ESCAPE, "\\ufffd");
        i += ESCAPE;
    }
    return i + 1;
}

}  // namespace

void fitForParser(std::string& text) {
    // Whether a value may start at text[i], judged by the text before it as
    // it was; the start of the text counts as white space.
    bool valueMayStart = true;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            i = fitString(text, i);
            valueMayStart = false;
            continue;
        }
        const std::size_t length = valueMayStart ? numberLength(text, i) : 0;
        if (length > 0) {
            text[i] = '0';
            text.replace(i + 1, length - 1, length - 1, ' ');
            i += length;
            valueMayStart = false;
            continue;
        }
        valueMayStart = valueMayStartAfter(c);
        ++i;
    }
}

}  // namespace vorlui
