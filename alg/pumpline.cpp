#include "alg/pumpline.h"

#include <algorithm>
#include <utility>

namespace alg {

std::size_t helpersFor(std::size_t jobs) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(cores / std::max<std::size_t>(jobs, 1), 1, 4);
}

PumpLine::PumpLine(std::size_t helpers) {
    if (helpers == 0) return;
    threads_.reserve(helpers + 1);
    for (std::size_t i = 0; i < helpers; ++i) threads_.emplace_back([this] { helperLoop(); });
    threads_.emplace_back([this] { writerLoop(); });
}

PumpLine::~PumpLine() {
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
        job.done->store(true, std::memory_order_release);
        --running_;
        progressed_.notify_all();
    }
}

void PumpLine::write(const File& file, std::span<const std::uint8_t> block) {
    {
        std::unique_lock held(lock_);
        ++queued_;
        if (streaming_) {
            writes_.push_back({&file, block});
            held.unlock();
            writeAdded_.notify_one();
            return;
        }
        ++written_;
    }
    if (auto failed = tryWriteBlock(file, block)) failed->raise();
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
        writeAdded_.wait(held, [&] { return stopping_ || !writes_.empty(); });
        if (writes_.empty()) return;
        const QueuedWrite next = writes_.front();
        // After a failure the rest is dropped: the stream is aborted anyway.
        const bool skip = failure_.has_value();
        held.unlock();
        std::optional<WriteFailure> failed;
        if (!skip) failed = tryWriteBlock(*next.file, next.block);
        held.lock();
        writes_.pop_front();
        if (failed && !failure_) failure_ = std::move(failed);
        ++written_;
        progressed_.notify_all();
    }
}

void PumpLine::settle() {
    awaitWritten(queued());
}

void PumpLine::raiseFailure() {
    std::unique_lock held(lock_);
    const WriteFailure failed = std::move(*failure_);
    failure_.reset();
    held.unlock();
    failed.raise();
}

void PumpLine::quiesce() noexcept {
    std::unique_lock held(lock_);
    progressed_.wait(held, [&] { return jobs_.empty() && running_ == 0 && written_ == queued_; });
    failure_.reset();
}

}  // namespace alg
