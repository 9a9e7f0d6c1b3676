#include "alg/workers.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "loggo/loggo.h"

namespace alg {
namespace {

constexpr std::size_t MAX_DEFAULT_JOBS = 8;
// Finished items ahead of the oldest one, per worker.
constexpr std::size_t AHEAD_PER_WORKER = 16;
// How often the bars learn the oldest item's progress while it is at work.
constexpr std::chrono::milliseconds PROGRESS_EVERY{50};

// One item in flight, from its start to its release.
struct Slot {
    std::atomic<std::int64_t> total{0};
    std::atomic<std::int64_t> done{0};
    bool finished = false;
    std::vector<loggo::HeldLine> lines;
    std::exception_ptr failure;
};

class Pool {
  public:
    Pool(std::size_t jobs, std::size_t window, std::size_t count, const InOrderSteps& steps)
        : count_(count), steps_(steps), slots_(std::max(window, jobs)) {
        for (std::size_t w = 0; w < jobs && w < count; ++w) {
            try {
                threads_.emplace_back([this, w] { workLoop(w); });
            } catch (const std::system_error&) {
                break;  // fewer workers, or none: then the caller's thread works
            }
        }
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    bool hasWorkers() const { return !threads_.empty(); }

    void releaseAll(const ItemProgress& progress) {
        for (std::size_t i = 0; i < count_; ++i) {
            Slot& slot = slotOf(i);
            std::vector<loggo::HeldLine> lines;
            std::exception_ptr failure;
            {
                std::unique_lock lock(mutex_);
                while (!changed_.wait_for(lock, PROGRESS_EVERY, [&] { return slot.finished; })) {
                    show(slot, progress);
                }
                lines = std::move(slot.lines);
                failure = slot.failure;
            }
            show(slot, progress);
            loggo::writeHeld(lines);
            if (failure) std::rethrow_exception(failure);
            steps_.release(i);
            {
                std::lock_guard lock(mutex_);
                slot.finished = false;
                slot.lines.clear();
                ++released_;
            }
            changed_.notify_all();
        }
    }

  private:
    Slot& slotOf(std::size_t i) { return slots_[i % slots_.size()]; }

    static void show(const Slot& slot, const ItemProgress& progress) {
        progress.total.store(slot.total.load());
        progress.done.store(slot.done.load());
    }

    void workLoop(std::size_t worker) {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] {
                return stop_ || failed_ || next_ == count_ || next_ < released_ + slots_.size();
            });
            if (stop_ || failed_ || next_ == count_) return;
            const std::size_t i = next_++;
            Slot& slot = slotOf(i);
            slot.total.store(0);
            slot.done.store(0);
            lock.unlock();

            std::exception_ptr failure;
            std::vector<loggo::HeldLine> lines;
            {
                loggo::Hold hold;
                try {
                    steps_.work(i, worker, ItemProgress{slot.total, slot.done});
                } catch (...) {  // nothing may leave the thread
                    failure = std::current_exception();
                }
                lines = hold.take();
            }

            lock.lock();
            slot.lines = std::move(lines);
            slot.failure = failure;
            slot.finished = true;
            if (failure) failed_ = true;
            changed_.notify_all();
        }
    }

    const std::size_t count_;
    const InOrderSteps& steps_;
    std::vector<Slot> slots_;
    std::vector<std::thread> threads_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;      // the next item to start
    std::size_t released_ = 0;  // items released
    bool failed_ = false;       // a work call has thrown: start nothing more
    bool stop_ = false;
};

void runHere(std::size_t count, const InOrderSteps& steps, const ItemProgress& progress) {
    for (std::size_t i = 0; i < count; ++i) {
        steps.work(i, 0, progress);
        steps.release(i);
    }
}

}  // namespace

std::size_t defaultJobs() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // The cores this process may run on, which a container may limit.
    const int usable = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0
                           ? CPU_COUNT(&cpus)
                           : static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(static_cast<std::size_t>(std::max(usable, 1)), 1,
                                   MAX_DEFAULT_JOBS);
}

std::size_t inOrderWindow(std::size_t jobs) {
    return jobs <= 1 ? 1 : jobs * AHEAD_PER_WORKER;
}

void runInOrder(std::size_t jobs, std::size_t count, const InOrderSteps& steps,
                const ItemProgress& progress, std::size_t window) {
    if (jobs > 1 && count > 1) {
        Pool pool(jobs, window != 0 ? window : inOrderWindow(jobs), count, steps);
        if (pool.hasWorkers()) return pool.releaseAll(progress);
    }
    runHere(count, steps, progress);
}

}  // namespace alg
