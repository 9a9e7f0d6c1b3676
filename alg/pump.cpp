#include "alg/pump.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <span>

#include "alg/abort.h"
#include "alg/pagecache.h"
#include "rbuffergo/rbuffergo.h"

namespace alg {

rbuffergo::RBuffergo pumpRing(std::int64_t size) {
    return rbuffergo::New(size, false);
}

std::int64_t ringSizeFor(std::size_t jobs) {
    const std::int64_t blocks =
        RING_SIZE / BLOCK_SIZE / static_cast<std::int64_t>(std::max<std::size_t>(jobs, 1));
    return std::max<std::int64_t>(blocks, 2) * BLOCK_SIZE;
}

bool writesDirect(std::int64_t ringSize) {
    return ringSize / BLOCK_SIZE >= DIRECT_RING_BLOCKS;
}

std::size_t writersFor(std::int64_t ringSize) {
    if (!writesDirect(ringSize)) return 1;
    return static_cast<std::size_t>(ringSize / BLOCK_SIZE / 2);
}

namespace {

// Streams of this many blocks or more go through the line's threads; a
// smaller file costs no hand-over.
constexpr std::int64_t LINE_MIN_BLOCKS = 2;

// One block between its hand-out and its release.
struct InFlight {
    std::span<std::uint8_t> block;
    std::int64_t index = 0;  // in the stream, from 1
    Mac mac{};
    std::atomic<bool> done{false};
    std::exception_ptr failed;
    bool put = false;
    std::uint64_t ticket = 0;  // the line's write that must end before the release
};

// What is under way when the stream is left by an abort ends first: it
// works in the ring, which the next stream reuses.
struct Quiet {
    PumpLine* line;
    ~Quiet() {
        if (line != nullptr) {
            line->quiesce();
            line->stream(false);
        }
    }
};

}  // namespace

std::int64_t pump(const std::string& ss, const Keystream& keystream, const File& ifile,
                  std::int64_t size, const PumpSteps& steps, std::atomic<std::int64_t>& filedone,
                  rbuffergo::RBuffergo& rb, PumpLine* line) {
    // What an aborted stream left behind; emptied, the ring starts at index 0.
    while (!rb.Empty()) rb.Release(static_cast<std::int64_t>(rb.StoredRun().size()));
    PumpLine inlineLine(0);
    PumpLine& work = line != nullptr ? *line : inlineLine;
    std::uint8_t* const store = rb.FreeRun().data();  // the empty ring's run is all of it

    bool fileend = false;
    std::int64_t read = 0;
    std::int64_t handed = 0;  // stored bytes in flight, the oldest ones
    std::int64_t index = 0;
    std::deque<InFlight> flight;
    // Ends before flight does, whose blocks the helpers may still work on.
    const Quiet quiet{&work};
    work.stream(size >= LINE_MIN_BLOCKS * BLOCK_SIZE);
    std::size_t putNext = 0;  // flight's first block not yet put
    ReadTrail trail(ifile, size);

    const auto runJob = [&](InFlight& at) {
        const std::span<std::uint8_t> block = at.block;
        const std::int64_t n = at.index;
        work.start({[&keystream, &steps, &at, block, n] {
                        if (steps.mac && !steps.macOfOutput) at.mac = steps.mac(n, block);
                        keystream.apply(block);
                        if (steps.mac && steps.macOfOutput) at.mac = steps.mac(n, block);
                    },
                    &at.done, &at.failed});
    };

    while (!fileend || !rb.Empty()) {
        bool moved = false;
        const std::span<std::uint8_t> room = rb.FreeRun();
        if (!fileend && !room.empty()) {
            // Straight into the ring's free run: a read that would pass the
            // store's end stops there, and the next one goes on from index 0.
            trail.look();
            std::size_t n = 0;
            if (auto err = readSome(ifile, room.first(std::min(room.size(), READ_SIZE)), n)) {
                showError(*err);
            }
            if (n == 0) {
                const std::optional<std::int64_t> next = steps.nextInput();
                fileend = !next;
                if (next) trail = ReadTrail(ifile, *next);
            } else {
                trail.passed(n);
                rb.Commit(static_cast<std::int64_t>(n));
                filedone.fetch_add(static_cast<std::int64_t>(n));
                read += static_cast<std::int64_t>(n);
            }
            moved = true;
        }
        // Until the input ends only whole blocks are handed out. Blocks start
        // at multiples of their size in a store that holds a whole number of
        // them, so none wraps.
        while (rb.Size() > handed && (rb.Size() - handed >= BLOCK_SIZE || fileend)) {
            const std::int64_t n = std::min(rb.Size() - handed, BLOCK_SIZE);
            const std::int64_t at = (rb.Begin() + handed) % rb.Capacity();
            if (rb.Capacity() - at < n) showErrorStr("rbuffergo read fail " + ss);
            InFlight& next = flight.emplace_back();
            next.block = {store + at, static_cast<std::size_t>(n)};
            next.index = ++index;
            handed += n;
            runJob(next);
            moved = true;
        }
        // In the stream's order, each block as soon as it is transformed.
        while (putNext < flight.size() && flight[putNext].done.load(std::memory_order_acquire)) {
            InFlight& next = flight[putNext++];
            if (next.failed) std::rethrow_exception(next.failed);
            if (steps.macked) steps.macked(next.mac);
            steps.put(next.block);
            next.put = true;
            next.ticket = work.queued();
            moved = true;
        }
        while (!flight.empty() && flight.front().put && work.written(flight.front().ticket)) {
            rb.Release(static_cast<std::int64_t>(flight.front().block.size()));
            handed -= static_cast<std::int64_t>(flight.front().block.size());
            flight.pop_front();
            --putNext;
            moved = true;
        }
        if (moved) continue;
        // The ring is full, or the input is at its end: wait for the oldest.
        if (putNext < flight.size()) {
            work.awaitJob(flight[putNext].done);
        } else if (!flight.empty()) {
            work.awaitWritten(flight.front().ticket);
        }
    }
    work.settle();
    return read;
}

}  // namespace alg
