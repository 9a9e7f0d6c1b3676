/*
 * Runs a callback behind a catch-all and turns however it ends into a RunResult. The callback
 * counts straight into the result's own tally, so what it counted before a throw is still
 * reported.
 */
#include "alg/runresult.h"

#include <chrono>
#include <exception>

#include "alg/abort.h"

namespace alg {

namespace {

constexpr const char* UNKNOWN_FAILURE = "unknown error";

// A failure without words would read as a run still going.
std::string reason(std::string text) {
    return text.empty() ? UNKNOWN_FAILURE : text;
}

}  // namespace

RunResult runToEnd(const std::function<void(RunTally& tally)>& run) {
    RunResult result;
    const auto start = std::chrono::steady_clock::now();
    try {
        run(result.tally);
        result.ok = true;
        result.text = "ok";
    } catch (const Abort& abort) {
        result.text = reason(abort.message());
        result.detail = abort.detail();
    } catch (const std::exception& e) {
        result.text = reason(e.what());
    } catch (...) {
        result.text = UNKNOWN_FAILURE;
    }
    // Taken after the handlers, so a failed run is timed too.
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

}  // namespace alg
