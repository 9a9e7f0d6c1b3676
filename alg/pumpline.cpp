/*
 * Runs a stream's block jobs and file writes, either at once on the caller's thread or on helper
 * and writer threads, as streaming_ says. The queues and the failure state are shared under lock_,
 * and progressed_ wakes the waiters when a threaded job or write ends. Each write takes the next
 * ticket, and written_ reaches a ticket once that write and those before it are done with, which
 * tells the caller when a block's memory is free again. A writer thread keeps its failure for the
 * caller's thread to raise; settle ends a good stream, quiesce an aborted one.
 */
#include "alg/pumpline.h"

#include <algorithm>
#include <utility>

#include "alg/abort.h"

namespace alg {

// hardware_concurrency may answer 0, hence the floor of one core. With 8 cores, 3 jobs get 2
// helpers each, 1 job gets 4 (8 cut down), and 16 jobs get 1 each (0 raised).
std::size_t helpersFor(std::size_t jobs) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(cores / std::max<std::size_t>(jobs, 1), 1, 4);
}

PumpLine::PumpLine(std::size_t helpers, std::size_t writers) {
    if (helpers == 0) return;
    writers = std::max<std::size_t>(writers, 1);
    threads_.reserve(helpers + writers);
    for (std::size_t i = 0; i < helpers; ++i) threads_.emplace_back([this] { helperLoop(); });
    for (std::size_t i = 0; i < writers; ++i) threads_.emplace_back([this] { writerLoop(); });
}

PumpLine::~PumpLine() {
    // Must come before stopping_ is set: jobs and queued blocks point into the caller's memory, so
    // they have to finish while it is still there.
    quiesce();
    {
        const std::lock_guard held(lock_);
        stopping_ = true;
    }
    jobAdded_.notify_all();
    writeAdded_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void PumpLine::stream(bool streaming) {
    const std::lock_guard held(lock_);
    streaming_ = streaming && !threads_.empty();
}

void PumpLine::start(Job job) {
    {
        std::unique_lock held(lock_);
        if (streaming_) {
            jobs_.push_back(std::move(job));
            held.unlock();
            jobAdded_.notify_one();
            return;
        }
    }
    try {
        job.run();
    } catch (...) {
        *job.failed = std::current_exception();
    }
    // Needs no notification: awaitJob tests done before it sleeps.
    job.done->store(true, std::memory_order_release);
}

void PumpLine::awaitJob(const std::atomic<bool>& done) {
    std::unique_lock held(lock_);
    progressed_.wait(held, [&] { return done.load(std::memory_order_acquire); });
}

void PumpLine::helperLoop() {
    std::unique_lock held(lock_);
    for (;;) {
        jobAdded_.wait(held, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        ++running_;
        held.unlock();
        // No exception leaves a helper: the stream's own thread raises it.
        try {
            job.run();
        } catch (...) {
            *job.failed = std::current_exception();
        }
        held.lock();
        // Set under lock_, so that awaitJob cannot find done unset and then miss the notification
        // that follows.
        job.done->store(true, std::memory_order_release);
        --running_;
        progressed_.notify_all();
    }
}

void PumpLine::write(const File& file, std::int64_t at, std::span<const std::uint8_t> block) {
    std::uint64_t ticket = 0;
    {
        std::unique_lock held(lock_);
        ticket = ++queued_;
        lastFile_ = &file;
        lastEnd_ = at + static_cast<std::int64_t>(block.size());
        if (streaming_) {
            writes_.push_back({&file, at, block, ticket});
            held.unlock();
            writeAdded_.notify_one();
            return;
        }
        ++written_;
    }
    if (auto failed = tryWriteBlock(file, at, block)) {
        {
            const std::lock_guard held(lock_);
            if (!lost_) lost_ = Lost{ticket, &file, at};
        }
        failed->raise();
    }
}

bool PumpLine::written(std::uint64_t ticket) {
    std::unique_lock held(lock_);
    if (failure_) {
        held.unlock();
        raiseFailure();
    }
    return written_ >= ticket;
}

void PumpLine::awaitWritten(std::uint64_t ticket) {
    std::unique_lock held(lock_);
    progressed_.wait(held, [&] { return written_ >= ticket; });
    if (failure_) {
        held.unlock();
        raiseFailure();
    }
}

void PumpLine::writerLoop() {
    std::unique_lock held(lock_);
    for (;;) {
        writeAdded_.wait(held, [&] { return stopping_ || taken_ < writes_.size(); });
        if (taken_ == writes_.size()) return;
        // Copied, since the entry's position shifts when another writer pops finished entries
        // while the lock is released.
        const QueuedWrite next = writes_[taken_++];
        // After a failure the rest is dropped: the stream is aborted anyway.
        const bool skip = lost_.has_value();
        held.unlock();
        std::optional<WriteFailure> failed;
        if (!skip) failed = tryWriteBlock(*next.file, next.at, next.block);
        held.lock();
        if (failed || skip) {
            if (failed && !failure_) failure_ = std::move(failed);
            // Writers may fail out of order, so the lowest ticket wins: if 7 fails and then 6
            // does, lost_ moves back to 6.
            if (!lost_ || next.ticket < lost_->ticket)
                lost_ = Lost{next.ticket, next.file, next.at};
        }
        // The front entry has ticket written_ + 1. With written_ at 4 and tickets 5 to 7 queued,
        // ticket 6 ending first marks index 1 and pops nothing; when 5 ends, both go and written_
        // becomes 6.
        writes_[static_cast<std::size_t>(next.ticket - written_ - 1)].done = true;
        while (!writes_.empty() && writes_.front().done) {
            writes_.pop_front();
            --taken_;
            ++written_;
        }
        progressed_.notify_all();
    }
}

std::pair<const File*, std::int64_t> PumpLine::takeLastEnd() {
    std::int64_t end = lastEnd_;
    // If writes reached up to 5 MiB but the one at 3 MiB was lost, the file ends at 3 MiB, even
    // when later blocks did land.
    if (lost_ && lost_->file == lastFile_) end = std::min(end, lost_->at);
    lost_.reset();
    return {std::exchange(lastFile_, nullptr), end};
}

void PumpLine::settle() {
    awaitWritten(queued());
    std::unique_lock held(lock_);
    const auto [file, end] = takeLastEnd();
    held.unlock();
    if (file == nullptr) return;
    if (auto err = endStream(*file, end)) showError(*err);
}

void PumpLine::raiseFailure() {
    std::unique_lock held(lock_);
    // Moved out and reset before raising, so that the same failure is not raised twice.
    const WriteFailure failed = std::move(*failure_);
    failure_.reset();
    held.unlock();
    failed.raise();
}

void PumpLine::quiesce() noexcept {
    std::unique_lock held(lock_);
    progressed_.wait(held, [&] { return jobs_.empty() && running_ == 0 && written_ == queued_; });
    failure_.reset();
    const auto [file, end] = takeLastEnd();
    held.unlock();
    // An aborted stream: a file cut short must not keep the length it was to have.
    if (file != nullptr) (void)endStream(*file, end);
}

}  // namespace alg
