// Files in parallel, with the log and the done list as if one after another:
// the items of a run are handed out in their order, and what each one leaves
// (its log lines, its outcome) comes back in that order on the caller's thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace alg {

// The cores this process may run on, which a container may limit.
std::size_t usableCores();

// The workers a run uses unless told: one per core, at most 8. Whether the
// disk spins is not asked: virtual disks often say they do when they do not.
std::size_t defaultJobs();

// The progress of the one item a work call is doing: its input's size and
// the bytes read from it, as a run's filetotal and filedone are.
struct ItemProgress {
    std::atomic<std::int64_t>& total;
    std::atomic<std::int64_t>& done;
};

struct InOrderSteps {
    // Does item i on worker number worker (from 0 to jobs - 1; no two items
    // at once on one), on a thread of its own. Its log lines are held and
    // written out just before its release.
    std::function<void(std::size_t i, std::size_t worker, const ItemProgress& progress)> work;
    // Runs on the caller's thread, item after item in their order, once the
    // item's work is done; for jobs 1 right after it.
    std::function<void(std::size_t i)> release;
};

// Runs work and release for the items 0 to count - 1 with up to jobs at work
// at once; jobs 1 does it all on the caller's thread, without holding any log
// line, with the caller's own progress. With more, progress follows the
// oldest item not yet released: the one the log is waiting for.
//
// A work call that throws stops the handing out of items; the items before it
// are still released, then its own lines are written and its exception is
// rethrown here. The items after it are dropped: their lines unwritten, their
// release never made. A release that throws ends the run the same way. No
// exception leaves a worker's thread, and every thread has ended on return.
//
// At most window items (0: inOrderWindow(jobs)) are started and not yet
// released at any one time.
void runInOrder(std::size_t jobs, std::size_t count, const InOrderSteps& steps,
                const ItemProgress& progress, std::size_t window = 0);

// The same with a result per item, made by work and handed to release.
template <class Result>
void runInOrder(std::size_t jobs, std::size_t count,
                const std::function<Result(std::size_t i, std::size_t worker,
                                           const ItemProgress& progress)>& work,
                const std::function<void(std::size_t i, Result& result)>& release,
                const ItemProgress& progress, std::size_t window = 0);

// How many items may be started but not yet released with jobs workers by
// default; never fewer than jobs.
std::size_t inOrderWindow(std::size_t jobs);

template <class Result>
void runInOrder(std::size_t jobs, std::size_t count,
                const std::function<Result(std::size_t i, std::size_t worker,
                                           const ItemProgress& progress)>& work,
                const std::function<void(std::size_t i, Result& result)>& release,
                const ItemProgress& progress, std::size_t window) {
    if (window == 0) window = inOrderWindow(jobs);
    // An item's place is free again once it is released.
    std::vector<std::optional<Result>> results(std::max(window, jobs));
    const auto place = [&](std::size_t i) -> std::optional<Result>& {
        return results[i % results.size()];
    };
    runInOrder(
        jobs, count,
        InOrderSteps{
            .work = [&](std::size_t i, std::size_t worker,
                        const ItemProgress& item) { place(i).emplace(work(i, worker, item)); },
            .release =
                [&](std::size_t i) {
                    release(i, *place(i));
                    place(i).reset();
                },
        },
        progress, results.size());
}

}  // namespace alg
