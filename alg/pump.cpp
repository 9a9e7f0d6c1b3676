#include "alg/pump.h"

#include <algorithm>
#include <memory>
#include <span>

#include "alg/abort.h"
#include "rbuffergo/rbuffergo.h"

namespace alg {

void writeBlock(const File& ofile, std::span<const std::uint8_t> block) {
    std::size_t written = 0;
    if (auto err = writeAll(ofile, block, written)) showError(*err);
    if (written < block.size()) {
        showErrorStr("diff size " + std::to_string(block.size()) + " " + std::to_string(written));
    }
}

std::int64_t pump(const std::string& ss, const Keystream& keystream, const File& ifile,
                  const PumpSteps& steps, std::atomic<std::int64_t>& filedone) {
    // Every read lands here and every block is taken out here; no zero fill
    // needed, as nothing is read from it before it is written.
    const auto byteSlice = std::make_unique_for_overwrite<std::uint8_t[]>(READ_SIZE);
    const std::span<std::uint8_t> slice(byteSlice.get(), READ_SIZE);
    rbuffergo::RBuffergo rb = rbuffergo::New(RING_SIZE, false);
    const auto readSize = static_cast<std::int64_t>(READ_SIZE);
    bool fileend = false;
    std::int64_t read = 0;

    while (!fileend || !rb.Empty()) {
        // A read starts only while it is sure to fit, so Write cannot refuse it.
        while (!fileend && rb.Size() + readSize < rb.Capacity()) {
            std::size_t n = 0;
            if (auto err = readSome(ifile, slice, n)) showError(*err);
            if (n == 0) {
                fileend = !steps.nextInput();
                continue;
            }
            rb.Write(slice.first(n));
            filedone.fetch_add(static_cast<std::int64_t>(n));
            read += static_cast<std::int64_t>(n);
        }
        while (!rb.Empty()) {
            // Until the input ends only whole blocks leave the ring.
            if (rb.Size() < BLOCK_SIZE && !fileend) break;
            const std::int64_t n = std::min(rb.Size(), BLOCK_SIZE);
            const std::span<std::uint8_t> block = slice.first(static_cast<std::size_t>(n));
            if (!rb.Read(block)) showErrorStr("rbuffergo read fail " + ss);
            keystream.apply(block);
            steps.put(block);
        }
    }
    return read;
}

}  // namespace alg
