// The streaming loop shared by sealing and opening: the input goes through a
// ring in reads of up to 4 MiB and leaves it in whole blocks of 1 MiB, only the
// last block of the stream shorter.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "alg/cipher.h"
#include "alg/fileio.h"
#include "alg/pumpline.h"
#include "alg/recordmac.h"
#include "rbuffergo/rbuffergo.h"

namespace alg {

inline constexpr std::size_t READ_SIZE = 4194304;
inline constexpr std::int64_t RING_SIZE = 16777216;

struct PumpSteps {
    // The current input is exhausted: make the caller's ifile the next input and
    // answer its size, or answer none when the stream is complete.
    std::function<std::optional<std::int64_t>()> nextInput;
    // Takes the next block of the stream, already transformed: writes it
    // (through the line, when the pump has one), or compares it with what is
    // on disk.
    std::function<void(std::span<const std::uint8_t> block)> put;
    // When set, the MAC of each block's sealed bytes (index from 1), made
    // beside the stream: over what the keystream gives when macOfOutput (a
    // seal), over what it is given otherwise (an open). macked sees it, in
    // order, just before put sees the block: an open checks the sealed bytes
    // before their plain text is written.
    std::function<Mac(std::int64_t index, std::span<const std::uint8_t> sealed)> mac = nullptr;
    std::function<void(const Mac& mac)> macked = nullptr;
    bool macOfOutput = true;
};

// The pump's buffer, size bytes, a whole number of blocks; one serves every
// file of a worker, so that a small file costs no mapping of its own.
rbuffergo::RBuffergo pumpRing(std::int64_t size = RING_SIZE);
// The ring of each of jobs workers: together no more than one RING_SIZE, so
// that workers side by side take no more memory than one; two blocks at least.
std::int64_t ringSizeFor(std::size_t jobs);

// How a worker whose ring is ringSize bytes can write its long outputs past
// the page cache: with a ring of DIRECT_RING_BLOCKS blocks or more, with half
// of them in flight; a smaller one (many workers side by side) writes through
// the cache one block at a time, whose write-back keeps more in flight than a
// few direct blocks would.
inline constexpr std::int64_t DIRECT_RING_BLOCKS = 8;
bool writesDirect(std::int64_t ringSize);
std::size_t writersFor(std::int64_t ringSize);

// Streams ifile (re-read after every nextInput), size bytes long when opened,
// through the keystream into put by way of ring, adding each read's length to
// filedone; answers the bytes read in all, once every write put made through
// line is done. ss names the file in aborts. With a line, an input of a few
// blocks or more is transformed on its helpers while the next blocks are read;
// the steps but mac still run on the caller's thread, in the stream's order.
std::int64_t pump(const std::string& ss, const Keystream& keystream, const File& ifile,
                  std::int64_t size, const PumpSteps& steps, std::atomic<std::int64_t>& filedone,
                  rbuffergo::RBuffergo& ring, PumpLine* line = nullptr);

}  // namespace alg
