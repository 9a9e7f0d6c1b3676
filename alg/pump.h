// The streaming loop shared by sealing and opening: the input goes through a
// ring in reads of up to 4 MiB and leaves it in whole blocks of 1 MiB, only the
// last block of the stream shorter.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "alg/cipher.h"
#include "alg/fileio.h"

namespace alg {

inline constexpr std::size_t READ_SIZE = 4194304;
inline constexpr std::int64_t RING_SIZE = 16777216;

struct PumpSteps {
    // The current input is exhausted: make the caller's ifile the next input and
    // answer true, or answer false when the stream is complete.
    std::function<bool()> nextInput;
    // The file that the next block, n bytes long, is written to.
    std::function<const File&(std::int64_t n)> outputFor;
};

// Streams ifile (re-read after every nextInput) through the keystream into the
// outputs, adding each read's length to filedone. ss names the file in aborts.
void pump(const std::string& ss, const Keystream& keystream, const File& ifile,
          const PumpSteps& steps, std::atomic<std::int64_t>& filedone);

}  // namespace alg
