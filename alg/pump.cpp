#include "alg/pump.h"

#include <algorithm>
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

std::int64_t pump(const std::string& ss, const Keystream& keystream, const File& ifile,
                  std::int64_t size, const PumpSteps& steps, std::atomic<std::int64_t>& filedone,
                  rbuffergo::RBuffergo& rb) {
    // What an aborted stream left behind; emptied, the ring starts at index 0.
    while (!rb.Empty()) rb.Release(static_cast<std::int64_t>(rb.StoredRun().size()));
    bool fileend = false;
    std::int64_t read = 0;
    ReadTrail trail(ifile, size);

    while (!fileend || !rb.Empty()) {
        if (!fileend) {
            // Straight into the ring's free run: a read that would pass the
            // store's end stops there, and the next one goes on from index 0.
            const std::span<std::uint8_t> room = rb.FreeRun();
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
        }
        // Until the input ends only whole blocks leave the ring, each
        // transformed and passed on where it lies. Blocks start at multiples of
        // their size in a store that holds a whole number of them, so none
        // wraps.
        while (!rb.Empty() && (rb.Size() >= BLOCK_SIZE || fileend)) {
            const auto n = static_cast<std::size_t>(std::min(rb.Size(), BLOCK_SIZE));
            const std::span<std::uint8_t> run = rb.StoredRun();
            if (run.size() < n) showErrorStr("rbuffergo read fail " + ss);
            if (steps.read) steps.read(run.first(n));
            keystream.apply(run.first(n));
            steps.put(run.first(n));
            rb.Release(static_cast<std::int64_t>(n));
        }
    }
    return read;
}

}  // namespace alg
