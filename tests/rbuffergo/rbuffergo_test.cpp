/*
 * Puts the ring buffer through transfers alongside a std::deque that holds the bytes it ought to
 * contain, and fails where answers, bytes or positions differ. step performs one copying transfer
 * on both, and its caller then checks size and positions. The table cases spell out the state
 * expected after each operation and run on a thread with a time limit, with the locked flag off
 * and on. The random tests instead work out the expected answer from the model's size before the
 * transfer, and one of them also works in place through FreeRun with Commit and StoredRun with
 * Release. Buffer, model and Filler start afresh together, since the comparison holds only while
 * buffer and model see the same transfers.
 */
#include "rbuffergo/rbuffergo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

using rbuffergo::RBuffergo;

// Never produced by Filler, so a span still holding it was not written by Read.
constexpr std::uint8_t UNTOUCHED = 0xEE;

// Hands out a running byte sequence, so every byte written is recognisable.
struct Filler {
    std::uint8_t next = 1;
    std::vector<std::uint8_t> take(std::int64_t n) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(n));
        for (auto& b : out) {
            b = next;
            // Goes from 1 up to 200 and then back to 1 (200 % 200 + 1), so neither 0 nor
            // UNTOUCHED, which is 238, is handed out.
            next = static_cast<std::uint8_t>(next % 200 + 1);
        }
        return out;
    }
};

// Runs one Write or Read against the buffer and against a model queue, checking
// that the buffer agrees with the model: same answer, same bytes, in order.
bool step(RBuffergo& ring, std::deque<std::uint8_t>& model, Filler& filler, bool write,
          std::int64_t n) {
    if (write) {
        // The bytes are used up even when the write is refused. The next write then starts with
        // later values, so leftovers of a refused write would not pass for it.
        const auto data = filler.take(n);
        const bool ok = ring.Write(data);
        if (ok) {
            model.insert(model.end(), data.begin(), data.end());
        }
        return ok;
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n), UNTOUCHED);
    const bool ok = ring.Read(out);
    if (ok) {
        // The front of the model is what the buffer must return: the oldest n bytes, copied out
        // before they are erased below.
        const std::vector<std::uint8_t> oldest(model.begin(), model.begin() + n);
        EXPECT_EQ(out, oldest) << "read of " << n << " bytes";
        model.erase(model.begin(), model.begin() + n);
    } else {
        EXPECT_EQ(out, std::vector<std::uint8_t>(out.size(), UNTOUCHED))
            << "failed read of " << n << " bytes wrote into the span";
    }
    return ok;
}

// Calls f on a thread of its own; false when it has not returned within the
// timeout (a lock taken twice would block it for ever).
bool returnsInTime(std::function<void()> f) {
    // Shared with the thread, because after a timeout this function returns while the thread may
    // still be running and may yet set the promise.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    // Detached rather than joined: joining a thread that is stuck on a lock would hang the test
    // just as the direct call would.
    std::thread([f = std::move(f), done] {
        f();
        done->set_value();
    }).detach();
    return finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

enum Kind { W, R };

struct Op {
    Kind kind;
    std::int64_t n;
    // The answer Write or Read must give. On false, the state that follows must equal the one
    // before.
    bool ok;
    // State after the operation.
    std::int64_t size, begin, end;
};

struct Case {
    std::string name;
    std::int64_t capacity;
    std::vector<Op> ops;
};

// googletest finds this by argument lookup, so it has to stay in the namespace of Case. A failing
// parameter is then shown by its name instead of as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

struct RingCase : testing::TestWithParam<std::tuple<Case, bool>> {};

TEST_P(RingCase, FollowsTheOpsAndKeepsTheBytesInOrder) {
    const auto& [c, locked] = GetParam();
    // The whole case runs on a thread of its own so that a lock taken twice
    // (Empty calling Size, say) fails the case instead of hanging it.
    const bool finished = returnsInTime([c = c, locked = locked] {
        auto ring = rbuffergo::New(c.capacity, locked);
        std::deque<std::uint8_t> model;
        Filler filler;
        // A failed ASSERT leaves only this lambda. The promise is still set, so the case fails by
        // that assertion and not as one that did not return.
        ASSERT_EQ(ring.Capacity(), c.capacity);
        ASSERT_TRUE(ring.Empty());
        for (std::size_t i = 0; i < c.ops.size(); ++i) {
            const Op& op = c.ops[i];
            SCOPED_TRACE("op " + std::to_string(i) + (op.kind == W ? " Write " : " Read ") +
                         std::to_string(op.n));
            EXPECT_EQ(step(ring, model, filler, op.kind == W, op.n), op.ok);
            EXPECT_EQ(ring.Size(), op.size);
            // Checked against the model as well as the table, so a wrong size in a row cannot
            // agree with the buffer unnoticed.
            EXPECT_EQ(ring.Size(), static_cast<std::int64_t>(model.size()));
            EXPECT_EQ(ring.Empty(), op.size == 0);
            EXPECT_EQ(ring.Begin(), op.begin);
            EXPECT_EQ(ring.End(), op.end);
            EXPECT_EQ(ring.Capacity(), c.capacity);
        }
    });
    EXPECT_TRUE(finished) << "an operation did not return";
}

// Each operation reads kind, length, expected answer, then size, begin and end afterwards. In
// WriteAndReadAcrossTheEnd, writing 5 with 2 stored and end at 6 gives size 7 and end (6 + 5) % 8
// = 3, while begin stays at 4. A read that takes the last byte puts both positions back to 0,
// wherever they stood.
const Case CASES[] = {
    {"ExactFillThenOneByteMore", 8, {{W, 8, true, 8, 0, 0}, {W, 1, false, 8, 0, 0}}},
    {"WriteOneByteTooManyStoresNothing",
     8,
     {{W, 3, true, 3, 0, 3}, {W, 6, false, 3, 0, 3}, {R, 3, true, 0, 0, 0}}},
    {"WriteAndReadAcrossTheEnd",
     8,
     {{W, 6, true, 6, 0, 6},
      {R, 4, true, 2, 4, 6},
      {W, 5, true, 7, 4, 3},  // 2 bytes at 6..7, 3 at 0..2
      {R, 5, true, 2, 1, 3},  // 4 from 4..7, 1 from 0
      {R, 2, true, 0, 0, 0}}},
    {"WriteEndingAtTheEndOfTheStoreLeavesEndAtZero",
     8,
     {{W, 5, true, 5, 0, 5},
      {R, 2, true, 3, 2, 5},
      {W, 3, true, 6, 2, 0},
      {W, 2, true, 8, 2, 2},  // the gap between end and begin
      {R, 8, true, 0, 0, 0}}},
    {"ReadEndingAtTheEndOfTheStoreLeavesBeginAtZero",
     8,
     {{W, 6, true, 6, 0, 6},
      {R, 4, true, 2, 4, 6},
      {W, 4, true, 6, 4, 2},
      {R, 4, true, 2, 0, 2},
      {R, 2, true, 0, 0, 0}}},
    {"ReadThatEmptiesResetsBothPositions",
     8,
     {{W, 5, true, 5, 0, 5},
      {R, 3, true, 2, 3, 5},
      {R, 2, true, 0, 0, 0},
      {W, 8, true, 8, 0, 0},
      {R, 8, true, 0, 0, 0}}},
    {"ReadThatEmptiesAfterAWrapResetsBothPositions",
     8,
     {{W, 7, true, 7, 0, 7},
      {R, 6, true, 1, 6, 7},
      {W, 3, true, 4, 6, 2},
      {R, 4, true, 0, 0, 0},
      {W, 3, true, 3, 0, 3}}},
    {"ReadOfOneByteMoreThanStoredConsumesNothing",
     8,
     {{W, 3, true, 3, 0, 3}, {R, 4, false, 3, 0, 3}, {R, 3, true, 0, 0, 0}}},
    {"ReadFromEmptyFails", 8, {{R, 1, false, 0, 0, 0}}},
    {"ZeroLengthOnEmpty", 8, {{W, 0, true, 0, 0, 0}, {R, 0, true, 0, 0, 0}}},
    {"ZeroLengthOnPartlyFilled",
     8,
     {{W, 3, true, 3, 0, 3}, {R, 1, true, 2, 1, 3}, {W, 0, true, 2, 1, 3}, {R, 0, true, 2, 1, 3}}},
    {"ZeroLengthOnFull",
     8,
     {{W, 5, true, 5, 0, 5},
      {R, 3, true, 2, 3, 5},
      {W, 6, true, 8, 3, 3},
      {W, 0, true, 8, 3, 3},
      {R, 0, true, 8, 3, 3}}},
    {"FullBufferReadWraps",
     8,
     {{W, 5, true, 5, 0, 5},
      {R, 3, true, 2, 3, 5},
      {W, 6, true, 8, 3, 3},
      {R, 7, true, 1, 2, 3},  // 5 from 3..7, 2 from 0..1
      {R, 1, true, 0, 0, 0}}},
    {"FullBufferFromZeroReadsOldestFirst",
     8,
     {{W, 8, true, 8, 0, 0}, {R, 3, true, 5, 3, 0}, {W, 3, true, 8, 3, 3}, {R, 8, true, 0, 0, 0}}},
    {"CapacityZero",
     0,
     {{W, 0, true, 0, 0, 0},
      {R, 0, true, 0, 0, 0},
      {W, 1, false, 0, 0, 0},
      {R, 1, false, 0, 0, 0}}},
    {"CapacityOne",
     1,
     {{W, 1, true, 1, 0, 0}, {W, 1, false, 1, 0, 0}, {R, 1, true, 0, 0, 0}, {W, 1, true, 1, 0, 0}}},
};

INSTANTIATE_TEST_SUITE_P(Edges, RingCase,
                         testing::Combine(testing::ValuesIn(CASES), testing::Bool()),
                         [](const auto& tp) {
                             // Test names must be unique within the suite, and each case runs
                             // twice, so the locked run needs its suffix.
                             return std::get<0>(tp.param).name +
                                    (std::get<1>(tp.param) ? "_Locked" : "");
                         });

// Many random transfers, some too large on purpose, against a model queue.
TEST(RBuffergoRandom, AgreesWithAModelQueue) {
    // Capacity 0 has to stay out of this list: the checks below take positions modulo the capacity
    // and require them to be less than it. It is covered by the table.
    for (const std::int64_t capacity : {std::int64_t{1}, std::int64_t{37}, std::int64_t{4096}}) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        auto ring = rbuffergo::New(capacity, false);
        std::deque<std::uint8_t> model;
        Filler filler;
        // A fixed seed, so a failing operation comes up again at the same index in the next run.
        std::mt19937_64 rng(20240601);
        // The upper bound is included, so some lengths are one more than even an empty buffer can
        // take.
        std::uniform_int_distribution<std::int64_t> length(0, capacity + 1);
        // The EXPECTs inside step do not end the test, so the loop looks for a failure itself
        // instead of reporting thousands that follow from the first.
        for (int i = 0; i < 100000 && !testing::Test::HasFailure(); ++i) {
            const bool write = rng() % 2 == 0;
            const std::int64_t n = length(rng);
            const auto stored = static_cast<std::int64_t>(model.size());
            // Worked out before step, which changes the model.
            const bool fits = write ? stored + n <= capacity : n <= stored;
            ASSERT_EQ(step(ring, model, filler, write, n), fits) << "op " << i;
            ASSERT_EQ(ring.Size(), static_cast<std::int64_t>(model.size()));
            ASSERT_LT(ring.Begin(), capacity);
            ASSERT_LT(ring.End(), capacity);
            // With capacity 37, begin 30 and 12 bytes stored, end must be 42 % 37 = 5. A full
            // buffer gives end equal to begin.
            ASSERT_EQ(ring.End(), (ring.Begin() + ring.Size()) % capacity);
            if (model.empty()) {
                ASSERT_EQ(ring.Begin(), 0);
                ASSERT_EQ(ring.End(), 0);
            }
        }
    }
}

// Reading into the free run and consuming the stored run where they lie, mixed
// with copying transfers: each run is as long as it can be without wrapping,
// and the bytes come out in order.
TEST(RBuffergoRandom, RunsInPlaceAgreeWithAModelQueue) {
    for (const std::int64_t capacity : {std::int64_t{1}, std::int64_t{37}, std::int64_t{4096}}) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        auto ring = rbuffergo::New(capacity, false);
        std::deque<std::uint8_t> model;
        Filler filler;
        std::mt19937_64 rng(20251222);
        auto upTo = [&](std::int64_t most) {
            return std::uniform_int_distribution<std::int64_t>(0, most)(rng);
        };
        for (int i = 0; i < 100000 && !testing::Test::HasFailure(); ++i) {
            const auto stored = static_cast<std::int64_t>(model.size());
            // Half of the rounds, values 2 and 3, go to the copying transfers, so the in-place
            // runs start from many different positions.
            switch (rng() % 4) {
                case 0: {
                    const std::span<std::uint8_t> run = ring.FreeRun();
                    const auto length = static_cast<std::int64_t>(run.size());
                    // The run is either all the free space or stops at the end of the store. With
                    // capacity 37, begin 10 and end 30, 17 bytes are free but the run is 7, since
                    // 30 + 7 = 37.
                    ASSERT_TRUE(length == capacity - stored || ring.End() + length == capacity);
                    ASSERT_EQ(length == 0, stored == capacity);
                    const std::int64_t n = upTo(length + 1);
                    // Never more than the run holds, even when n is length + 1 to provoke a
                    // refusal, so the copy stays inside the span.
                    const std::vector<std::uint8_t> bytes = filler.take(std::min(n, length));
                    std::copy(bytes.begin(), bytes.end(), run.begin());
                    ASSERT_EQ(ring.Commit(n), n <= length) << "op " << i;
                    // After a refused Commit the bytes lie in the free run but do not count as
                    // stored, so the model must not take them.
                    if (n <= length) model.insert(model.end(), bytes.begin(), bytes.end());
                    break;
                }
                case 1: {
                    const std::span<std::uint8_t> run = ring.StoredRun();
                    const auto length = static_cast<std::int64_t>(run.size());
                    ASSERT_TRUE(length == stored || ring.Begin() + length == capacity);
                    ASSERT_EQ(length == 0, stored == 0);
                    // The whole run is compared, though Release may then take only part of it.
                    ASSERT_TRUE(std::equal(run.begin(), run.end(), model.begin()));
                    const std::int64_t n = upTo(length + 1);
                    // The limit is the run, not what is stored: with capacity 37, begin 30 and 12
                    // bytes stored, the run is 7 and Release(8) must be refused.
                    ASSERT_EQ(ring.Release(n), n <= length) << "op " << i;
                    if (n <= length) model.erase(model.begin(), model.begin() + n);
                    break;
                }
                default: {
                    const bool write = rng() % 2 == 0;
                    const std::int64_t n = upTo(capacity + 1);
                    const bool fits = write ? stored + n <= capacity : n <= stored;
                    ASSERT_EQ(step(ring, model, filler, write, n), fits) << "op " << i;
                }
            }
            ASSERT_EQ(ring.Size(), static_cast<std::int64_t>(model.size()));
            ASSERT_EQ(ring.End(), (ring.Begin() + ring.Size()) % capacity);
            if (model.empty()) {
                ASSERT_EQ(ring.Begin(), 0);
                ASSERT_EQ(ring.End(), 0);
            }
        }
    }
}

}  // namespace
