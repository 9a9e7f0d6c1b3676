// Reduces a compiler-written signature such as
//   "static void* ns::X::operator new(std::size_t)"
//   "ns::f()::<lambda(int)>"
//   "void ns::Box<T>::put(T) [with T = int]"
// to the qualified name of the function: "ns::X::operator new",
// "ns::f::<lambda>", "ns::Box<T>::put".

#include <cctype>

#include "loggo/loggo.h"

namespace loggo {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Longest first, so that "operator<<=" is not read as "operator<".
constexpr std::string_view operatorSymbols[] = {
    "->*", "<=>", "<<=", ">>=", "()", "[]", "->", "<<", ">>", "<=", ">=", "==", "!=",
    "&&",  "||",  "++",  "--",  "+=", "-=", "*=", "/=", "%=", "^=", "&=", "|=", "+",
    "-",   "*",   "/",   "%",   "^",  "&",  "|",  "~",  "!",  "=",  "<",  ">",  ","};

// Length of the operator function name that starts at pos ("operator<<",
// "operator bool", "operator new []"), or 0 when none starts there.
std::size_t operatorLength(std::string_view text, std::size_t pos) {
    constexpr std::string_view keyword = "operator";
    if (text.substr(pos, keyword.size()) != keyword ||
        (pos > 0 && isIdentifierChar(text[pos - 1]))) {
        return 0;
    }
    std::size_t end = pos + keyword.size();
    if (end < text.size() && isIdentifierChar(text[end])) {
        return 0;
    }
    for (std::string_view symbol : operatorSymbols) {
        if (text.substr(end, symbol.size()) == symbol) {
            return end + symbol.size() - pos;
        }
    }
    // Conversions and the word operators run up to their parameter list.
    int angles = 0;
    for (; end < text.size(); ++end) {
        if (text[end] == '<') {
            ++angles;
        } else if (text[end] == '>') {
            --angles;
        } else if (text[end] == '(' && angles <= 0) {
            break;
        }
    }
    return end - pos;
}

// The text with every operator name blanked out to letters, so that its
// brackets and blanks do not disturb the structure found below.
std::string maskOperators(std::string_view text) {
    std::string mask(text);
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = operatorLength(text, pos);
        if (length == 0) {
            ++pos;
            continue;
        }
        mask.replace(pos, length, length, 'o');
        pos += length;
    }
    return mask;
}

bool isOpening(char c) {
    return c == '(' || c == '<' || c == '[' || c == '{';
}
bool isClosing(char c) {
    return c == ')' || c == '>' || c == ']' || c == '}';
}
bool isArrow(std::string_view mask, std::size_t pos) {
    return mask.substr(pos, 2) == "->";
}

// Position of the bracket that closes the one opened at open, or npos.
std::size_t closingOf(std::string_view mask, std::size_t open) {
    int depth = 0;
    for (std::size_t pos = open; pos < mask.size(); ++pos) {
        if (isArrow(mask, pos)) {
            ++pos;
        } else if (isOpening(mask[pos])) {
            ++depth;
        } else if (isClosing(mask[pos]) && --depth == 0) {
            return pos;
        }
    }
    return npos;
}

bool isQualifier(std::string_view word) {
    return word == "const" || word == "volatile" || word == "&" || word == "&&" ||
           word == "noexcept";
}

// The blank-separated word outside brackets that holds the name: the last
// one before a trailing return type, past qualifiers like "const".
std::string_view nameWord(std::string_view mask) {
    std::string_view word;
    std::size_t begin = 0;
    for (std::size_t pos = 0; pos <= mask.size(); ++pos) {
        if (pos == mask.size() || mask[pos] == ' ') {
            const std::string_view piece = mask.substr(begin, pos - begin);
            if (piece == "->") {
                break;
            }
            if (!piece.empty() && !isQualifier(piece)) {
                word = piece;
            }
            begin = pos + 1;
        } else if (isOpening(mask[pos])) {
            pos = closingOf(mask, pos);
            if (pos == npos) {
                pos = mask.size() - 1;
            }
        }
    }
    return word;
}

std::string nameOf(std::string_view signature) {
    const std::string fullMask = maskOperators(signature);
    const std::string_view mask = std::string_view(fullMask).substr(0, fullMask.find(" [with "));
    const std::string_view word = nameWord(mask);
    if (word.empty()) {
        return "";
    }
    const std::size_t offset = static_cast<std::size_t>(word.data() - mask.data());
    const std::string_view text = signature.substr(offset, word.size());

    // A function returning a function pointer: "void (* ns::get())(int)".
    if (word.front() == '(') {
        const std::size_t close = closingOf(word, 0);
        return nameOf(text.substr(1, close == npos ? npos : close - 1));
    }

    std::string name;
    for (std::size_t pos = 0; pos < word.size(); ++pos) {
        if (word.substr(pos, 8) == "<lambda(") {
            name += "<lambda>";
        } else if (word[pos] == '(') {
            // a parameter list: of the function itself or of an enclosing one
        } else if (isOpening(word[pos])) {
            const std::size_t close = closingOf(word, pos);
            name += text.substr(pos, close == npos ? npos : close - pos + 1);
        } else {
            name += text[pos];
            continue;
        }
        pos = closingOf(word, pos);
        if (pos == npos) {
            break;
        }
    }
    return name;
}

}  // namespace

std::string qualifiedName(std::string_view signature) {
    std::string name = nameOf(signature);
    return name.empty() ? "NIL" : name;
}

}  // namespace loggo
