/*
 * Runs a job on a worker thread while the calling thread reports progress. runWork starts work,
 * calls tick between timed waits and joins the worker before it returns the result with a last
 * sample of the counters; runJob wraps a JobRequest for alg::dojob in such a job. The counters in
 * Progress are read while the job moves them, but the result is published under the mutex of
 * Outcome.
 */
#include "cli/run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "alg/jobrunner.h"

namespace cli {

namespace {

constexpr std::chrono::milliseconds TICK{100};

// The end of the worker, published under a lock.
struct Outcome {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    alg::RunResult result;
};

void work(const Work& job, alg::Progress& p, Outcome& outcome) {
    // The job runs without the lock, which is taken just to publish; otherwise runWork could not
    // come back from its wait to tick.
    alg::RunResult result = alg::runToEnd([&](alg::RunTally& tally) { job(p, tally); });
    const std::lock_guard lock(outcome.mutex);
    outcome.result = std::move(result);
    outcome.done = true;
    outcome.ended.notify_one();
}

}  // namespace

RunResult runWork(const Work& job, const TickFn& tick) {
    alg::Progress progress;
    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::thread worker;
    try {
        worker = std::thread(work, std::cref(job), std::ref(progress), std::ref(outcome));
    } catch (const std::system_error& e) {
        return {{false, e.what(), {}, elapsed(), ""}, sampleProgress(progress)};
    }
    {
        std::unique_lock lock(outcome.mutex);
        auto next = start + TICK;
        // The flag done, not the wake-up itself, ends the loop, so a spurious wake or an end
        // before the first wait is handled. A tick at 100 ms that takes 250 ms puts the next at
        // max(200, 350 + 50) = 400 ms.
        while (!outcome.ended.wait_until(lock, next, [&] { return outcome.done; })) {
            lock.unlock();
            if (tick) {
                tick(sampleProgress(progress), elapsed());
            }
            lock.lock();
            // A slow terminal delays the ticks; it does not make them bunch up.
            next = std::max(next + TICK, std::chrono::steady_clock::now() + TICK / 2);
        }
    }
    worker.join();
    // The time the ticks count in, from before the worker started: never less
    // than the last tick's.
    outcome.result.seconds = elapsed();
    return {std::move(outcome.result), sampleProgress(progress)};
}

RunResult runJob(JobRequest& request, const TickFn& tick) {
    return runWork(
        [&](alg::Progress& p, alg::RunTally& tally) {
            alg::RunSetup setup;
            setup.logDir = request.logDir;
            setup.tally = &tally;
            setup.choices = request.choices;
            // Filled while the job runs, so request.removed is to be read after runJob returns,
            // not from tick.
            setup.removed = [&](const std::string& path) { request.removed.push_back(path); };
            setup.salvage = request.salvage;
            setup.stop = request.stop;
            setup.check = request.check.get();
            alg::dojob(p.jobtotal, p.jobdone, p.filetotal, p.filedone, request.input,
                       request.output, request.doen, request.key, request.split, setup);
        },
        tick);
}

}  // namespace cli
