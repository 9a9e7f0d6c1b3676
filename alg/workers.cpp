#include "alg/workers.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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
constexpr std::size_t AHEAD_PER_WORKER = 64;
// An item done within this is quick: a worker then takes more at once, up to
// MAX_CHUNK, and up to a share of the window that leaves the other workers
// as much again: a few workers holding the whole window in long runs would
// keep the rest waiting for room.
constexpr std::chrono::microseconds QUICK_ITEM{200};
constexpr std::size_t MAX_CHUNK = 128;
constexpr std::size_t WINDOW_SHARES = 2;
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
        : count_(count),
          steps_(steps),
          slots_(std::max(window, jobs)),
          maxChunk_(std::clamp<std::size_t>(slots_.size() / (jobs * WINDOW_SHARES), 1, MAX_CHUNK)) {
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
        room_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    bool hasWorkers() const { return !threads_.empty(); }

    void releaseAll(const ItemProgress& progress) {
        // Every finished item from the oldest on is taken at once: one lock
        // for a run of quick items, not two for each.
        std::vector<std::vector<loggo::HeldLine>> lines;
        std::vector<std::exception_ptr> failures;
        for (std::size_t i = 0; i < count_;) {
            Slot& oldest = slotOf(i);
            {
                std::unique_lock lock(mutex_);
                while (!finished_.wait_for(lock, PROGRESS_EVERY, [&] { return oldest.finished; })) {
                    show(oldest, progress);
                }
                const std::size_t end = std::min(count_, i + slots_.size());
                for (std::size_t k = i; k < end && slotOf(k).finished; ++k) {
                    lines.push_back(std::move(slotOf(k).lines));
                    failures.push_back(slotOf(k).failure);
                    if (failures.back()) break;
                }
                awaited_.store(i + lines.size());
            }
            show(slotOf(i + lines.size() - 1), progress);
            for (std::size_t k = 0; k < lines.size(); ++k) {
                loggo::writeHeld(lines[k]);
                if (failures[k]) std::rethrow_exception(failures[k]);
                steps_.release(i + k);
            }
            bool wake = false;
            {
                std::lock_guard lock(mutex_);
                for (std::size_t k = 0; k < lines.size(); ++k) {
                    slotOf(i + k).finished = false;
                    slotOf(i + k).lines.clear();
                }
                released_ += lines.size();
                wake = waiting_ > 0 && room() >= resumeAt();
                if (wake) waiting_ = 0;
            }
            if (wake) room_.notify_all();
            i += lines.size();
            lines.clear();
            failures.clear();
        }
    }

  private:
    Slot& slotOf(std::size_t i) { return slots_[i % slots_.size()]; }

    static void show(const Slot& slot, const ItemProgress& progress) {
        progress.total.store(slot.total.load());
        progress.done.store(slot.done.load());
    }

    // Places free for items to start, and how many must be free before a
    // worker that found none starts again: half the window, so that a full
    // window wakes a worker for a run of items, not for each one.
    std::size_t room() const { return released_ + slots_.size() - next_; }
    std::size_t resumeAt() const {
        return std::max<std::size_t>(std::min(slots_.size() / 2, count_ - next_), 1);
    }

    void workLoop(std::size_t worker) {
        // Items taken at once: more while items go quickly (files passed
        // over, small files), one again after a slow one.
        std::size_t chunk = 1;
        std::unique_lock lock(mutex_);
        for (;;) {
            // Once the window was full, until enough of it is free. Counted
            // until the caller wakes it: a caller that has woken every waiting
            // worker does not wake them again for each later item.
            bool full = false;
            while (!stop_ && !failed_ && next_ != count_ && room() < (full ? resumeAt() : 1)) {
                full = true;
                ++waiting_;
                room_.wait(lock);
            }
            if (stop_ || failed_ || next_ == count_) return;
            const std::size_t first = next_;
            const std::size_t taken = std::min({chunk, room(), count_ - next_});
            next_ += taken;
            for (std::size_t i = first; i < first + taken; ++i) {
                slotOf(i).total.store(0);
                slotOf(i).done.store(0);
            }
            lock.unlock();

            const auto began = std::chrono::steady_clock::now();
            const bool more = workOn(first, taken, worker);
            const auto took = std::chrono::steady_clock::now() - began;
            chunk = took < QUICK_ITEM * taken ? std::min(chunk * 2, maxChunk_) : 1;
            lock.lock();
            if (!more) return;
        }
    }

    // A finished item kept by its worker until the caller may have it.
    struct Done {
        std::size_t i;
        std::vector<loggo::HeldLine> lines;
        std::exception_ptr failure;
    };

    // Does the taken items from first on and hands each to the caller as it
    // is done, or with the next ones when the lock is busy and the caller
    // waits for none of them: quick items arrive a run at a time, without
    // waiting for the lock after each.
    // Answers whether the items after them are still wanted.
    bool workOn(std::size_t first, std::size_t taken, std::size_t worker) {
        std::vector<Done> done;
        bool more = true;
        for (std::size_t i = first; i < first + taken && more; ++i) {
            Done& item = done.emplace_back(Done{i, {}, nullptr});
            {
                loggo::Hold hold;
                Slot& slot = slotOf(i);
                try {
                    steps_.work(i, worker, ItemProgress{slot.total, slot.done});
                } catch (...) {  // nothing may leave the thread
                    item.failure = std::current_exception();
                }
                item.lines = hold.take();
            }
            // After a failure nothing more is started; the items before it
            // are released still, and so are done.
            if (item.failure) more = false;
            const bool last = !more || i + 1 == first + taken;
            // The caller waits for the oldest item: held back, it would wait
            // for the next one too, however long that takes.
            const std::size_t next = awaited_.load();
            const bool awaited = done.front().i <= next && next <= done.back().i;
            std::unique_lock lock(mutex_, std::defer_lock);
            if (last || awaited) {
                lock.lock();
            } else if (!lock.try_lock()) {
                continue;
            }
            more = publish(done) && more;
        }
        return more;
    }

    // Under the lock: the items of done to the caller; whether the items
    // after them are still wanted.
    bool publish(std::vector<Done>& done) {
        bool oldestDone = false;
        for (Done& item : done) {
            Slot& slot = slotOf(item.i);
            slot.lines = std::move(item.lines);
            slot.failure = item.failure;
            slot.finished = true;
            oldestDone = oldestDone || item.i == released_;
            if (item.failure) {
                failed_ = true;
                failedAt_ = std::min(failedAt_, item.i);
            }
        }
        const std::size_t next = done.back().i + 1;
        const bool failed = done.back().failure != nullptr;
        done.clear();
        // The caller waits for the oldest item only; the others wait for room.
        if (oldestDone) finished_.notify_one();
        if (failed) room_.notify_all();
        return !stop_ && next < failedAt_;
    }

    const std::size_t count_;
    const InOrderSteps& steps_;
    std::vector<Slot> slots_;
    const std::size_t maxChunk_;  // items a worker takes at once, at most
    std::vector<std::thread> threads_;

    // Each wakes only those who wait for it: a wake of every thread for each
    // item costs more than a small file's whole seal.
    std::mutex mutex_;
    std::condition_variable finished_;  // the caller's: an item is done
    std::condition_variable room_;      // the workers': an item may start
    std::size_t next_ = 0;              // the next item to start
    std::size_t released_ = 0;          // items released
    bool failed_ = false;               // a work call has thrown: start nothing more
    std::size_t failedAt_ = SIZE_MAX;   // the first item whose work has thrown
    std::size_t waiting_ = 0;           // workers waiting for room
    bool stop_ = false;
    // The item the caller waits for once it has released those it holds;
    // read without the lock by a worker that asks whether it holds it.
    std::atomic<std::size_t> awaited_ = 0;
};

void runHere(std::size_t count, const InOrderSteps& steps, const ItemProgress& progress) {
    for (std::size_t i = 0; i < count; ++i) {
        steps.work(i, 0, progress);
        steps.release(i);
    }
}

}  // namespace

std::size_t usableCores() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int usable = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0
                           ? CPU_COUNT(&cpus)
                           : static_cast<int>(std::thread::hardware_concurrency());
    return static_cast<std::size_t>(std::max(usable, 1));
}

std::size_t defaultJobs() {
    return std::min(usableCores(), MAX_DEFAULT_JOBS);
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
