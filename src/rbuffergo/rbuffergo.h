// Fixed-capacity byte FIFO over one circular store. Every transfer is
// all-or-nothing, takes at most two block copies and never allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace rbuffergo {

// Releases a store mapped by New.
struct UnmapStore {
    std::size_t length = 0;
    void operator()(std::uint8_t* p) const noexcept;
};

class RBuffergo {
  public:
    // Appends all of data, or nothing when the free room is smaller.
    bool Write(std::span<const std::uint8_t> data);
    // Moves exactly data.size() oldest bytes into data, or nothing when fewer are stored.
    bool Read(std::span<std::uint8_t> data);
    std::int64_t Size() const;
    std::int64_t Capacity() const;
    bool Empty() const;

    // Store positions, for inspection: where the next Read starts and the next Write goes.
    std::int64_t Begin() const;
    std::int64_t End() const;

  private:
    friend RBuffergo New(std::int64_t len, bool lock);

    std::unique_ptr<std::uint8_t[], UnmapStore> buffer;
    std::int64_t capacity = 0;
    std::int64_t datasize = 0;
    std::int64_t begin = 0;
    std::int64_t end = 0;
    std::unique_ptr<std::mutex> lock;  // only when made with lock true
};

// A zero-filled buffer of len bytes (len >= 0); with lock true every operation is atomic.
RBuffergo New(std::int64_t len, bool lock);

}  // namespace rbuffergo
