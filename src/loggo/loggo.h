// Process-wide leveled log: daily files per level in one directory (the
// working directory unless configured), fan-out to every lower enabled level,
// an echo through a sink the program sets (standard output by default), and a
// retention thread that sweeps old files.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <source_location>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "loggo/abort.h"

namespace loggo {

inline constexpr std::int64_t LEVEL_DEBUG = 0;
inline constexpr std::int64_t LEVEL_INFO = 1;
inline constexpr std::int64_t LEVEL_WARN = 2;
inline constexpr std::int64_t LEVEL_ERROR = 3;

struct Config {
    // Spelled out so that the three fields of old can still be given alone.
    Config(std::int64_t level = 0, std::string prefix = {}, std::int64_t maxDay = 0,
           std::string dir = {})
        : Level(level), Prefix(std::move(prefix)), MaxDay(maxDay), Dir(std::move(dir)) {}

    std::int64_t Level = 0;
    std::string Prefix;
    std::int64_t MaxDay = 0;
    // Where the log files go and where retention sweeps; empty is the working
    // directory.
    std::string Dir;
};

// Receives every finished line (and the log's own notices) instead of
// standard output. Called from any thread that logs, one whole line per call.
using Echo = std::function<void(std::string_view text)>;
// An empty function restores the default, one write per line on standard output.
void setEcho(Echo echo);
// Hands text to the echo as the log's lines go.
void echo(std::string_view text);

// A format text together with the place in the source where it was written,
// so that every line names its caller.
struct Format {
    Format(const char* t, std::source_location w = std::source_location::current())
        : text(t), where(w) {}
    Format(const std::string& t, std::source_location w = std::source_location::current())
        : text(t), where(w) {}
    std::string_view text;
    std::source_location where;
};

// A value in its natural text form: texts unchanged, numbers in decimal,
// anything else as its stream output (an error value prints its message).
template <class T>
std::string toText(const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return std::string(std::string_view(value));
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        return std::to_string(value);
    } else {
        std::ostringstream out;
        out << value;
        return out.str();
    }
}

void Ini(const Config& config);
void write(std::int64_t level, const Format& format, const std::vector<std::string>& args);

template <class... A>
void Info(const Format& format, const A&... args) {
    write(LEVEL_INFO, format, {toText(args)...});
}
template <class... A>
void Warn(const Format& format, const A&... args) {
    write(LEVEL_WARN, format, {toText(args)...});
}
template <class... A>
void Error(const Format& format, const A&... args) {
    write(LEVEL_ERROR, format, {toText(args)...});
}

// While one lives, INFO and DEBUG lines reach their files in batches, a tenth
// of a second late at most; a WARN or ERROR line goes at once, and with it
// every line held back before it in its files. The lines, their order and the
// echo stay as they are. For a run, which logs a few lines for every file.
class Batching {
  public:
    Batching();
    // Writes out what is held back.
    ~Batching();
    Batching(const Batching&) = delete;
    Batching& operator=(const Batching&) = delete;

  private:
    struct Flusher;
    std::unique_ptr<Flusher> flusher_;  // none when no thread could be started
};

// Writes out every line held back, now; for a process that ends without
// running its destructors.
void flush();

// A finished line kept back by a Hold, with its level.
struct HeldLine {
    std::int64_t level = LEVEL_INFO;
    std::string text;
};

// While one lives, the lines its thread logs are kept in it, finished but
// unwritten, instead of going to the files and the echo: a worker that runs
// beside others keeps its file's lines together until their turn comes.
// Other threads log as before.
class Hold {
  public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    // The lines kept so far, in their order; the hold goes on empty.
    std::vector<HeldLine> take();

  private:
    std::vector<HeldLine> lines_;
    std::vector<HeldLine>* outer_;
};

// Writes lines that a Hold kept, in their order, as they would have gone.
void writeHeld(const std::vector<HeldLine>& lines);

// The pieces below are exposed for the tests.

// A copy of the process-wide configuration as stored by the last accepted Ini.
Config currentConfig();
std::string levelName(std::int64_t level);
// Replaces each "%v" with the next argument.
std::string formatMessage(std::string_view format, const std::vector<std::string>& args);
// "void alg::vorl(const std::string&, ...)" -> "alg::vorl".
std::string qualifiedName(std::string_view signature);
// text with each control character (below 0x20, and 0x7F) written as \n, \r,
// \t or \xNN; every other byte, a backslash too, as it is.
std::string escapeControls(std::string_view text);
// The finished line for a message at level, without writing it anywhere. The
// arguments' control characters are escaped; the format text is the program's own.
std::string genLog(std::int64_t level, const Format& format, const std::vector<std::string>& args);
// Strict YYYY-MM-DD: a real day of that month and nothing around it.
[[nodiscard]] bool parseDate(std::string_view text, std::chrono::year_month_day& date,
                             std::string& error);
// One retention sweep over the log's directory as if the local date were today.
void checkDate(const Config& config, std::chrono::year_month_day today);
// One retention sweep with today's local date.
void checkDate(const Config& config);
// The retention thread's body: sweep, sleep 60 seconds, forever.
[[noreturn]] void loopCheck(Config config);

// The clock behind every line's time and every file's date. Tests replace it
// to stand at a chosen moment; nullptr restores the system clock.
using Clock = std::chrono::system_clock::time_point (*)();
void setClock(Clock clock);
std::chrono::system_clock::time_point now();
// Local date as YYYY-MM-DD.
std::string localDate(std::chrono::system_clock::time_point at);
// Local date and time in RFC 3339 to the second: 2019-06-10T14:03:07+08:00,
// or ...Z when the zone offset is zero.
std::string localTime(std::chrono::system_clock::time_point at);

}  // namespace loggo
