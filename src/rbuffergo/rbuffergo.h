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

    // In place, for a single user that reads into the store and consumes data
    // where it lies: the free run that begins where the next Write goes, up to
    // the oldest byte or the end of the store; Commit(n) stores its first n
    // bytes, or nothing when n is longer than the run.
    std::span<std::uint8_t> FreeRun();
    bool Commit(std::int64_t n);
    // The stored run that begins at the oldest byte, up to the newest byte or
    // the end of the store; Release(n) removes its first n bytes as Read would,
    // or nothing when n is longer than the run.
    std::span<std::uint8_t> StoredRun();
    bool Release(std::int64_t n);

    std::int64_t Size() const;
    std::int64_t Capacity() const;
    bool Empty() const;

    // Store positions, for inspection: where the next Read starts and the next Write goes.
    std::int64_t Begin() const;
    std::int64_t End() const;

  private:
    friend RBuffergo New(std::int64_t len, bool lock);
    // Run lengths and the bookkeeping of a transfer, under the caller's lock.
    std::int64_t freeRunLength() const;
    std::int64_t storedRunLength() const;
    void advanceEnd(std::int64_t n);
    void advanceBegin(std::int64_t n);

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
