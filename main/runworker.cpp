#include "main/runworker.h"

#include <charconv>
#include <chrono>
#include <exception>
#include <string>

#include "alg/abort.h"
#include "alg/jobrunner.h"
#include "alg/runsummary.h"

namespace vorlui {

namespace {

constexpr std::int64_t GIGA = 1'000'000'000;
constexpr const char* UNKNOWN_FAILURE = "unknown error";

std::string runJob(Config& c, bool seal, alg::Progress& p, alg::RunTally& tally) {
    try {
        saveJson(c);
        alg::dojob(p.jobtotal, p.jobdone, p.filetotal, p.filedone, c.Input, c.Output, seal, c.Pass,
                   splitBytes(c.Split), {"", &tally, ""});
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
    const bool seal = c->Do == "加密";
    alg::RunTally tally;
    const auto start = std::chrono::steady_clock::now();
    std::string text = runJob(*c, seal, state->p, tally);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const alg::RunFigures figures{seal, tally, state->p.jobtotal.load(), took.count()};
    // An empty text would look like a run still going; no run may end so.
    state->finish({text.empty() ? UNKNOWN_FAILURE : std::move(text), alg::runSummary(figures)});
}

}  // namespace vorlui
