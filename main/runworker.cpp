#include "main/runworker.h"

#include <charconv>
#include <string>

#include "alg/jobrunner.h"
#include "alg/runresult.h"
#include "alg/runsummary.h"

namespace vorlui {

namespace {

constexpr std::int64_t GIGA = 1'000'000'000;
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
    alg::Progress& p = state->p;
    alg::RunResult result = alg::runToEnd([&](alg::RunTally& tally) {
        saveJson(*c);
        alg::dojob(p.jobtotal, p.jobdone, p.filetotal, p.filedone, c->Input, c->Output, seal,
                   c->Pass, splitBytes(c->Split), {"", &tally});
    });
    // The box shows the engine's text and, below it, what it means here.
    if (!result.detail.empty()) result.text += "\n" + result.detail;
    const alg::RunFigures figures{seal, result.tally, p.jobtotal.load(), result.seconds};
    state->finish({std::move(result), alg::runSummary(figures)});
}

}  // namespace vorlui
