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
#include <utility>
#include <vector>

#include "alg/fileio.h"

namespace alg {

// Helpers for each of jobs workers: the cores shared out, one to four each.
std::size_t helpersFor(std::size_t jobs);

class PumpLine {
  public:
    // helpers 0: everything happens on the caller's thread, as it is asked
    // for; else writers is how many writes may be under way at once.
    explicit PumpLine(std::size_t helpers, std::size_t writers = 1);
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

    // Whether blocks go to the helpers and the writers; without threads, or
    // once streaming is set back to false, start and write do their work at once.
    void stream(bool streaming);
    void start(Job job);
    // Until job's done is set.
    void awaitJob(const std::atomic<bool>& done);

    // Writes block to file at offset at beside the stream; writes at distinct
    // offsets may be under way at once, and end in any order. The block's
    // bytes and file must stay as they are until written(ticket) holds,
    // ticket being queued() right after the call: then it and every write
    // queued before it are done. A failure is raised at once when not
    // streaming, else by the next written, awaitWritten or settle.
    void write(const File& file, std::int64_t at, std::span<const std::uint8_t> block);
    std::uint64_t queued() const { return queued_; }
    bool written(std::uint64_t ticket);
    void awaitWritten(std::uint64_t ticket);
    // Returns once every queued write is done, and the last file written ends
    // where its writes did (room that its stream took ahead and did not fill
    // is given back); raises a failure as the run's abort, on the caller's thread.
    void settle();
    // After an aborted stream: waits for every job and write under way,
    // cuts the last file written back to what reached it whole from its
    // start, and forgets what failed, so that the next stream starts clean.
    void quiesce() noexcept;

  private:
    struct QueuedWrite {
        const File* file;
        std::int64_t at;
        std::span<const std::uint8_t> block;
        std::uint64_t ticket;
        bool done = false;
    };
    // The first write, in the order queued, that failed or was dropped after
    // a failure: its file holds nothing sure from its offset on.
    struct Lost {
        std::uint64_t ticket;
        const File* file;
        std::int64_t at;
    };
    void helperLoop();
    void writerLoop();
    void raiseFailure();
    // The end of the last file written, held under lock_, taken and forgotten.
    std::pair<const File*, std::int64_t> takeLastEnd();

    std::mutex lock_;
    std::condition_variable jobAdded_;
    std::condition_variable writeAdded_;
    std::condition_variable progressed_;
    std::deque<Job> jobs_;
    std::size_t running_ = 0;
    std::deque<QueuedWrite> writes_;  // not yet done with, oldest first
    std::size_t taken_ = 0;           // of writes_, from the front: given to a writer
    std::uint64_t queued_ = 0;
    std::uint64_t written_ = 0;  // queued writes done with, failed or not, without a gap
    std::optional<WriteFailure> failure_;
    std::optional<Lost> lost_;
    const File* lastFile_ = nullptr;
    std::int64_t lastEnd_ = 0;
    bool streaming_ = false;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace alg
