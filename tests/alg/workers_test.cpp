#include "alg/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "alg/abort.h"
#include "loggo/loggo.h"
#include "scratch.h"

namespace {

using Strings = std::vector<std::string>;

// Lets a work call wait, with a bound, until others have got somewhere.
class Gate {
  public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // False when it stayed shut: the workers did not run side by side.
    bool wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// The log of the runs, in a scratch directory rather than the working one;
// the log is set up once in a process.
struct ScratchLog {
    ScratchLog() { loggo::Ini(loggo::Config{loggo::LEVEL_DEBUG, "vorl", 2, dir.path()}); }
    scratch::Dir dir;
};
void logIntoScratch() {
    static const ScratchLog log;
}

// A run of count items on jobs workers in which item 0 finishes last among
// the first `late` items: it waits until item late - 1 has done its work.
struct OutOfOrderRun {
    OutOfOrderRun(std::size_t jobs, std::size_t count, std::size_t late,
                  std::size_t failing = SIZE_MAX) {
        logIntoScratch();
        scratch::Stdout capture;
        try {
            alg::runInOrder(
                jobs, count,
                alg::InOrderSteps{
                    .work =
                        [&](std::size_t i, std::size_t worker, const alg::ItemProgress&) {
                            if (worker >= jobs || busy[worker].fetch_add(1) != 0) {
                                clash = true;
                            }
                            loggo::Info("start %v", i);
                            if (i == 0 && late > 1 && !gate.wait()) loggo::Info("gate shut");
                            if (i + 1 == late) gate.open();
                            if (i == failing) alg::showErrorStr("item " + std::to_string(i));
                            loggo::Info("end %v", i);
                            busy[worker].fetch_sub(1);
                        },
                    .release =
                        [&](std::size_t i) {
                            released.push_back(i);
                            loggo::Info("released %v", i);
                        },
                },
                {total, done});
        } catch (const alg::Abort& abort) {
            abortText = abort.message();
        }
        echo = capture.text();
    }

    Gate gate;
    std::atomic<std::int64_t> total{0};
    std::atomic<std::int64_t> done{0};
    // Items at work on each worker; more than one, or a worker beyond jobs, clash.
    std::atomic<int> busy[8] = {};
    std::atomic<bool> clash{false};
    std::vector<std::size_t> released;
    std::optional<std::string> abortText;
    std::string echo;
};

// What one item logs when it runs to its end, with its release.
Strings linesOfItem(std::size_t i) {
    const std::string n = std::to_string(i);
    return {"start " + n, "end " + n, "released " + n};
}

TEST(Workers, ItemsComeBackInTheirOrderWithTheirLinesTogetherForAnyNumberOfWorkers) {
    for (const std::size_t jobs : {1, 2, 3, 8}) {
        for (const std::size_t count : {0, 1, 2, 7, 300}) {
            SCOPED_TRACE("jobs " + std::to_string(jobs) + ", items " + std::to_string(count));
            // With one worker nothing can overtake item 0.
            const std::size_t late = jobs == 1 ? 0 : std::min<std::size_t>(count, jobs);
            const OutOfOrderRun run(jobs, count, late);
            ASSERT_FALSE(run.abortText);
            EXPECT_FALSE(run.clash);
            Strings expected;
            std::vector<std::size_t> order;
            for (std::size_t i = 0; i < count; ++i) {
                const Strings item = linesOfItem(i);
                expected.insert(expected.end(), item.begin(), item.end());
                order.push_back(i);
            }
            EXPECT_EQ(run.released, order);
            EXPECT_EQ(scratch::messages(run.echo, "INFO"), expected);
        }
    }
}

struct FailureCase {
    std::size_t jobs, count, late, failing;
};

TEST(Workers, AFailedItemStopsTheRunWithItsOwnTextAfterTheItemsBeforeIt) {
    const std::vector<FailureCase> cases = {
        {1, 40, 0, 3},
        {4, 40, 4, 3},  // item 0 is still at work when item 3 fails
        // Quick items, which workers take several at a time: the failed one
        // may lie within one's run, and the items before it are still done.
        {4, 600, 0, 301},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE("jobs " + std::to_string(c.jobs) + ", failing " + std::to_string(c.failing));
        const OutOfOrderRun run(c.jobs, c.count, c.late, c.failing);
        ASSERT_TRUE(run.abortText);
        EXPECT_EQ(*run.abortText, "item " + std::to_string(c.failing));
        std::vector<std::size_t> before;
        for (std::size_t i = 0; i < c.failing; ++i) before.push_back(i);
        EXPECT_EQ(run.released, before);
        Strings expected;
        for (std::size_t i = 0; i < c.failing; ++i) {
            const Strings item = linesOfItem(i);
            expected.insert(expected.end(), item.begin(), item.end());
        }
        expected.push_back("start " + std::to_string(c.failing));
        // Nothing of the items after it: a run of one worker never began them.
        EXPECT_EQ(scratch::messages(run.echo, "INFO"), expected);
        EXPECT_EQ(scratch::messages(run.echo, "ERROR"),
                  Strings{"item " + std::to_string(c.failing)});
    }
}

TEST(Workers, AFailedReleaseEndsTheRunAndEveryWorker) {
    std::atomic<int> started{0};
    const auto failAtFive = [&](std::size_t jobs) {
        std::atomic<std::int64_t> total{0};
        std::atomic<std::int64_t> done{0};
        alg::runInOrder(jobs, 1000,
                        alg::InOrderSteps{
                            .work = [&](std::size_t, std::size_t,
                                        const alg::ItemProgress&) { started.fetch_add(1); },
                            .release =
                                [](std::size_t i) {
                                    if (i == 5) throw std::runtime_error("release 5");
                                },
                        },
                        {total, done});
    };
    for (const std::size_t jobs : {1, 4}) {
        started = 0;
        EXPECT_THROW(failAtFive(jobs), std::runtime_error);
        // Never more than the window ahead of the release that failed.
        EXPECT_LE(started.load(), static_cast<int>(6 + alg::inOrderWindow(jobs)));
    }
}

TEST(Workers, NoMoreItemsAreStartedThanTheWindowAheadOfTheOldest) {
    constexpr std::size_t jobs = 4;
    Gate gate;
    std::atomic<std::size_t> furthest{0};
    std::atomic<std::int64_t> total{0};
    std::atomic<std::int64_t> done{0};
    const std::size_t window = alg::inOrderWindow(jobs);
    alg::runInOrder(jobs, window * 3,
                    alg::InOrderSteps{
                        .work =
                            [&](std::size_t i, std::size_t, const alg::ItemProgress&) {
                                if (i == 0) {
                                    EXPECT_TRUE(gate.wait());
                                }
                                if (i == window - 1) gate.open();
                                std::size_t seen = furthest.load();
                                while (i > seen && !furthest.compare_exchange_weak(seen, i)) {
                                }
                            },
                        .release =
                            [&](std::size_t i) {
                                // Item window - 1 was needed to free item 0; none beyond it
                                // could start before item 0's release.
                                if (i == 0) {
                                    EXPECT_LT(furthest.load(), window);
                                }
                            },
                    },
                    {total, done});
    EXPECT_EQ(furthest.load(), window * 3 - 1);
}

// A worker that takes a run of items hands each one over as it is done once
// the caller waits for it: here every item waits for the release of the one
// before it, which would never come if a finished item were kept until the
// worker's next one is done too.
TEST(Workers, TheOldestItemIsReleasedWithoutWaitingForTheNextOneOnItsWorker) {
    for (const std::size_t jobs : {2u, 4u, 8u}) {
        SCOPED_TRACE(jobs);
        constexpr std::size_t count = 300;
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t released = 0;
        bool stuck = false;
        std::atomic<std::int64_t> total{0};
        std::atomic<std::int64_t> done{0};
        alg::runInOrder(jobs, count,
                        alg::InOrderSteps{
                            .work =
                                [&](std::size_t i, std::size_t, const alg::ItemProgress&) {
                                    std::unique_lock lock(mutex);
                                    if (!changed.wait_for(lock, std::chrono::seconds(5),
                                                          [&] { return stuck || released >= i; })) {
                                        stuck = true;  // the ones after it need not wait as long
                                        changed.notify_all();
                                    }
                                },
                            .release =
                                [&](std::size_t i) {
                                    {
                                        std::lock_guard lock(mutex);
                                        released = i + 1;
                                    }
                                    changed.notify_all();
                                },
                        },
                        {total, done});
        EXPECT_FALSE(stuck);
        EXPECT_EQ(released, count);
    }
}

TEST(Workers, TheRunsProgressFollowsTheOldestItemAtWork) {
    std::atomic<std::int64_t> total{0};
    std::atomic<std::int64_t> done{0};
    bool seen = false;
    alg::runInOrder(4, 2,
                    alg::InOrderSteps{
                        .work =
                            [&](std::size_t i, std::size_t, const alg::ItemProgress& item) {
                                item.total.store(i == 0 ? 1000 : 7);
                                item.done.store(i == 0 ? 300 : 7);
                                if (i != 0) return;
                                const auto until =
                                    std::chrono::steady_clock::now() + std::chrono::seconds(20);
                                while (!seen && std::chrono::steady_clock::now() < until) {
                                    seen = total.load() == 1000 && done.load() == 300;
                                    std::this_thread::yield();
                                }
                            },
                        .release = [](std::size_t) {},
                    },
                    {total, done});
    EXPECT_TRUE(seen);
    // At the end, the last item's.
    EXPECT_EQ(total.load(), 7);
}

TEST(Workers, TheDefaultIsTheCoresUpToEight) {
    EXPECT_GE(alg::defaultJobs(), 1U);
    EXPECT_LE(alg::defaultJobs(), 8U);
    EXPECT_LE(alg::defaultJobs(), std::max(1U, std::thread::hardware_concurrency()));
}

}  // namespace
