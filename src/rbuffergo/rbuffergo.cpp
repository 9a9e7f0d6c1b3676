#include "rbuffergo/rbuffergo.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace rbuffergo {

namespace {

// Holds the buffer's lock, if it has one, until the end of the calling operation.
std::unique_lock<std::mutex> hold(const std::unique_ptr<std::mutex>& lock) {
    return lock ? std::unique_lock<std::mutex>(*lock) : std::unique_lock<std::mutex>();
}

}  // namespace

void UnmapStore::operator()(std::uint8_t* p) const noexcept {
    ::munmap(p, length);
}

RBuffergo New(std::int64_t len, bool lock) {
    RBuffergo b;
    // Anonymous pages come zeroed and only on first touch, so a small file does not
    // pay for clearing all 16 MiB (malloc may recycle a freed store and clear it).
    // One byte at least, so that the store is never a null pointer.
    const std::size_t length = len > 0 ? static_cast<std::size_t>(len) : 1;
    void* store =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (store == MAP_FAILED) throw std::bad_alloc();
    b.buffer = std::unique_ptr<std::uint8_t[], UnmapStore>(static_cast<std::uint8_t*>(store),
                                                           UnmapStore{length});
    b.capacity = len;
    if (lock) {
        b.lock = std::make_unique<std::mutex>();
    }
    return b;
}

bool RBuffergo::Write(std::span<const std::uint8_t> data) {
    const auto held = hold(lock);
    const auto n = static_cast<std::int64_t>(data.size());
    if (datasize + n > capacity) {
        return false;
    }
    if (n == 0) {
        return true;  // nothing to copy; data.data() may be null
    }
    std::uint8_t* const store = buffer.get();
    const std::int64_t tail = capacity - end;
    if (begin <= end && tail < n) {
        std::memcpy(store + end, data.data(), static_cast<std::size_t>(tail));
        std::memcpy(store, data.data() + tail, static_cast<std::size_t>(n - tail));
    } else {
        std::memcpy(store + end, data.data(), static_cast<std::size_t>(n));
    }
    advanceEnd(n);
    return true;
}

bool RBuffergo::Read(std::span<std::uint8_t> data) {
    const auto held = hold(lock);
    const auto n = static_cast<std::int64_t>(data.size());
    if (datasize < n) {
        return false;
    }
    if (n == 0) {
        return true;
    }
    const std::uint8_t* const store = buffer.get();
    const std::int64_t tail = capacity - begin;
    if (end <= begin && tail < n) {
        std::memcpy(data.data(), store + begin, static_cast<std::size_t>(tail));
        std::memcpy(data.data() + tail, store, static_cast<std::size_t>(n - tail));
    } else {
        std::memcpy(data.data(), store + begin, static_cast<std::size_t>(n));
    }
    advanceBegin(n);
    return true;
}

std::span<std::uint8_t> RBuffergo::FreeRun() {
    const auto held = hold(lock);
    return {buffer.get() + end, static_cast<std::size_t>(freeRunLength())};
}

bool RBuffergo::Commit(std::int64_t n) {
    const auto held = hold(lock);
    if (n < 0 || n > freeRunLength()) {
        return false;
    }
    advanceEnd(n);
    return true;
}

std::span<std::uint8_t> RBuffergo::StoredRun() {
    const auto held = hold(lock);
    return {buffer.get() + begin, static_cast<std::size_t>(storedRunLength())};
}

bool RBuffergo::Release(std::int64_t n) {
    const auto held = hold(lock);
    if (n < 0 || n > storedRunLength()) {
        return false;
    }
    advanceBegin(n);
    return true;
}

std::int64_t RBuffergo::freeRunLength() const {
    return begin > end || datasize == capacity ? begin - end : capacity - end;
}

std::int64_t RBuffergo::storedRunLength() const {
    if (datasize == 0) {
        return 0;
    }
    return end > begin ? end - begin : capacity - begin;
}

void RBuffergo::advanceEnd(std::int64_t n) {
    datasize += n;
    end += n;
    if (end >= capacity) {
        end -= capacity;
    }
}

void RBuffergo::advanceBegin(std::int64_t n) {
    datasize -= n;
    begin += n;
    if (begin >= capacity) {
        begin -= capacity;
    }
    if (datasize == 0) {
        // Back to the initial layout, so the next write starts at index 0.
        begin = 0;
        end = 0;
    }
}

std::int64_t RBuffergo::Size() const {
    const auto held = hold(lock);
    return datasize;
}

std::int64_t RBuffergo::Capacity() const {
    const auto held = hold(lock);
    return capacity;
}

bool RBuffergo::Empty() const {
    // Tests datasize itself: calling Size here would take the lock a second time.
    const auto held = hold(lock);
    return datasize == 0;
}

std::int64_t RBuffergo::Begin() const {
    const auto held = hold(lock);
    return begin;
}

std::int64_t RBuffergo::End() const {
    const auto held = hold(lock);
    return end;
}

}  // namespace rbuffergo
