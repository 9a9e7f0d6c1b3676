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
#include "rbuffergo/rbuffergo.h"

namespace alg {

inline constexpr std::size_t READ_SIZE = 4194304;
inline constexpr std::int64_t RING_SIZE = 16777216;

struct PumpSteps {
    // The current input is exhausted: make the caller's ifile the next input and
    // answer its size, or answer none when the stream is complete.
    std::function<std::optional<std::int64_t>()> nextInput;
    // Takes the next block of the stream, already transformed: writes it, or
    // compares it with what is on disk.
    std::function<void(std::span<const std::uint8_t> block)> put;
    // When set, sees each block as it was read, before the keystream: an open
    // checks the sealed bytes before their plain text is written.
    std::function<void(std::span<const std::uint8_t> block)> read = nullptr;
};

// The pump's buffer, size bytes, a whole number of blocks; one serves every
// file of a worker, so that a small file costs no mapping of its own.
rbuffergo::RBuffergo pumpRing(std::int64_t size = RING_SIZE);
// The ring of each of jobs workers: together no more than one RING_SIZE, so
// that workers side by side take no more memory than one; two blocks at least.
std::int64_t ringSizeFor(std::size_t jobs);

// Streams ifile (re-read after every nextInput), size bytes long when opened,
// through the keystream into put by way of ring, adding each read's length to
// filedone; answers the bytes read in all. ss names the file in aborts.
std::int64_t pump(const std::string& ss, const Keystream& keystream, const File& ifile,
                  std::int64_t size, const PumpSteps& steps, std::atomic<std::int64_t>& filedone,
                  rbuffergo::RBuffergo& ring);

}  // namespace alg
