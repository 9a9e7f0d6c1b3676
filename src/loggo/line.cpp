#include <array>
#include <unordered_map>

#include "loggo/loggo.h"

namespace loggo {

namespace {

struct CallSite {
    std::string file;
    std::string function;
    std::uint_least32_t line;
};

// A call site's signature is a text of the program's own that never changes:
// each one is taken apart once per thread, not once per line.
const std::string& cachedQualifiedName(const char* signature) {
    thread_local std::unordered_map<const char*, std::string> names;
    auto found = names.find(signature);
    if (found == names.end()) found = names.emplace(signature, qualifiedName(signature)).first;
    return found->second;
}

CallSite getFunc(const std::source_location& where) {
    const std::string_view file = where.file_name();
    if (where.line() == 0 || file.empty()) {
        return {"NIL", "NIL", 0};
    }
    return {std::string(file), cachedQualifiedName(where.function_name()), where.line()};
}

}  // namespace

std::string levelName(std::int64_t level) {
    static constexpr std::array<const char*, 4> names = {"DEBUG", "INFO", "WARN", "ERROR"};
    if (level < 0 || level >= static_cast<std::int64_t>(names.size())) {
        return "NIL";
    }
    return names[static_cast<std::size_t>(level)];
}

// Missing arguments print "%!v(MISSING)" and surplus ones are appended as
// "%!(EXTRA a, b)", so that a wrong call shows in the line instead of
// vanishing; "%%" prints one "%".
std::string formatMessage(std::string_view format, const std::vector<std::string>& args) {
    std::string message;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == 'v') {
                message += next < args.size() ? args[next] : "%!v(MISSING)";
                ++next;
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                message += '%';
                ++i;
                continue;
            }
        }
        message += format[i];
    }
    if (next < args.size()) {
        message += "%!(EXTRA ";
        for (std::size_t i = next; i < args.size(); ++i) {
            message += i > next ? ", " : "";
            message += args[i];
        }
        message += ')';
    }
    return message;
}

std::string escapeControls(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            escaped += c;
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (c == '\t') {
            escaped += "\\t";
        } else {
            escaped += "\\x";
            escaped += digits[byte >> 4];
            escaped += digits[byte & 0xF];
        }
    }
    return escaped;
}

std::string genLog(std::int64_t level, const Format& format, const std::vector<std::string>& args) {
    const CallSite site = getFunc(format.where);
    // Arguments carry file names, which may hold line feeds: raw, a name could
    // forge lines of its own ("[ERROR] ...") in the files and on the terminal.
    std::vector<std::string> escaped;
    escaped.reserve(args.size());
    for (const std::string& arg : args) escaped.push_back(escapeControls(arg));
    return formatMessage("[%v] [%v] [%v:%v] [%v] %v\n",
                         {levelName(level), localTime(now()), site.file, std::to_string(site.line),
                          site.function, formatMessage(format.text, escaped)});
}

}  // namespace loggo
