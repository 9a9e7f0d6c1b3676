// The threads beside one worker's stream, so that a big file moves at the
// disk's pace rather than one core's: helpers transform blocks and make
// their MACs while the next ones are read, and a writer puts finished blocks
// on disk, in order, while the next ones are transformed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "alg/fileio.h"

namespace alg {

// Helpers for each of jobs workers: the cores shared out, one to four each.
std::size_t helpersFor(std::size_t jobs);

class PumpLine {
  public:
    // helpers 0: everything happens on the caller's thread, as it is asked for.
    explicit PumpLine(std::size_t helpers);
    PumpLine(const PumpLine&) = delete;
    PumpLine& operator=(const PumpLine&) = delete;
    // Waits for what is under way, then ends the threads.
    ~PumpLine();

    // What a helper does for one block, and where it tells that it is done;
    // an exception it throws is kept in failed.
    struct Job {
        std::function<void()> run;
        std::atomic<bool>* done = nullptr;
        std::exception_ptr* failed = nullptr;
    };

    // Whether blocks go to the helpers and the writer; without threads, or
    // once streaming is set back to false, start and write do their work at once.
    void stream(bool streaming);
    void start(Job job);
    // Until job's done is set.
    void awaitJob(const std::atomic<bool>& done);

    // Appends block to file beside the stream. The block's bytes and file
    // must stay as they are until written(ticket) holds, ticket being
    // queued() right after the call. A failure is raised at once when not
    // streaming, else by the next written, awaitWritten or settle.
    void write(const File& file, std::span<const std::uint8_t> block);
    std::uint64_t queued() const { return queued_; }
    bool written(std::uint64_t ticket);
    void awaitWritten(std::uint64_t ticket);
    // Returns once every queued write is done; raises a failed one as the
    // run's abort, on the caller's thread.
    void settle();
    // After an aborted stream: waits for every job and write under way and
    // forgets what failed, so that the next stream starts clean.
    void quiesce() noexcept;

  private:
    struct QueuedWrite {
        const File* file;
        std::span<const std::uint8_t> block;
    };
    void helperLoop();
    void writerLoop();
    void raiseFailure();

    std::mutex lock_;
    std::condition_variable jobAdded_;
    std::condition_variable writeAdded_;
    std::condition_variable progressed_;
    std::deque<Job> jobs_;
    std::size_t running_ = 0;
    std::deque<QueuedWrite> writes_;
    std::uint64_t queued_ = 0;
    std::uint64_t written_ = 0;  // queued writes done with, failed or not
    std::optional<WriteFailure> failure_;
    bool streaming_ = false;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace alg
