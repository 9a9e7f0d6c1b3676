#include "main/runworker.h"

#include <charconv>
#include <exception>
#include <string>

#include "alg/abort.h"
#include "alg/jobrunner.h"

namespace vorlui {

namespace {

constexpr std::int64_t GIGA = 1'000'000'000;
constexpr const char* UNKNOWN_FAILURE = "unknown error";

std::string runJob(Config& c, alg::Progress& p) {
    try {
        saveJson(c);
        alg::dojob(p.jobtotal, p.jobdone, p.filetotal, p.filedone, c.Input, c.Output,
                   c.Do == "加密", c.Pass, splitBytes(c.Split));
        return "ok";
    } catch (const alg::Abort& abort) {
        return abort.message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return UNKNOWN_FAILURE;
    }
}

}  // namespace

std::int64_t splitBytes(std::string_view split) {
    while (split.ends_with('G')) split.remove_suffix(1);
    const bool plus = split.starts_with('+');
    if (plus) split.remove_prefix(1);
    // from_chars takes a '-' of its own; a '+' must be followed by a digit.
    if (plus && split.starts_with('-')) return 0;
    std::int64_t units = 0;
    const char* end = split.data() + split.size();
    const auto [stop, error] = std::from_chars(split.data(), end, units);
    if (error != std::errc() || stop != end) return 0;
    std::int64_t bytes = 0;
    if (__builtin_mul_overflow(units, GIGA, &bytes)) return 0;
    return bytes;
}

void runWorker(std::unique_ptr<Config> c, std::shared_ptr<RunState> state) {
    std::string result = runJob(*c, state->p);
    // An empty text would look like a run still going; no run may end so.
    state->finish(result.empty() ? UNKNOWN_FAILURE : std::move(result));
}

}  // namespace vorlui
