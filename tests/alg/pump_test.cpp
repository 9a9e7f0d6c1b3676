// The streaming loop on inputs that arrive in odd pieces: blocks stay whole
// across short reads and across the joins between inputs.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <thread>

#include "alg/pump.h"
#include "alg/pumpline.h"
#include "jobrun.h"

namespace {

using jobrun::MiB;

// A pipe whose writer hands over data in pieces of the given sizes, in turn.
class PieceFeed {
  public:
    // The sizes are used in turn and start over at the end of the list, so pieces must not be
    // empty and needs a size above zero. With empty data the thread closes its end at once and the
    // reader sees end of file.
    PieceFeed(std::string data, std::vector<std::size_t> pieces) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        reader = alg::File(fds[0], "feed");
        // The thread owns its copies of the descriptor, the data and the sizes, so it touches no
        // member of the feed while run moves the reader away.
        writer = std::thread([fd = fds[1], data = std::move(data), pieces = std::move(pieces)] {
            std::size_t at = 0;
            for (std::size_t i = 0; at < data.size(); ++i) {
                const std::size_t n = std::min(pieces[i % pieces.size()], data.size() - at);
                // With SIGPIPE ignored, a write to a pipe whose reader is closed returns -1; the
                // loop ends there and the thread can be joined.
                if (::write(fd, data.data() + at, n) != static_cast<ssize_t>(n)) break;
                at += n;
            }
            ::close(fd);
        });
    }
    // Closing first lets a writer whose data was never read finish.
    ~PieceFeed() {
        reader.close();
        writer.join();
    }

    // Public so that run can move it out as the pump's input, and so that a test can put a regular
    // file in its place.
    alg::File reader;

  private:
    std::thread writer;
};

class PumpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A reader closed early must fail the writer's next write, not kill the process.
        std::signal(SIGPIPE, SIG_IGN);
        ASSERT_FALSE(alg::openFile(dir.path("out"), O_WRONLY | O_CREAT | O_TRUNC, 0666, output));
    }

    // Runs the pump over the inputs in turn, recording each block's length.
    void run(std::vector<PieceFeed*> feeds) {
        // The first feed is opened here, before the pump starts, so nextInput begins at the
        // second; feeds must hold at least one.
        std::size_t next = 1;
        alg::File ifile = std::move(feeds[0]->reader);
        const alg::PumpSteps steps{
            .nextInput = [&]() -> std::optional<std::int64_t> {
                if (next == feeds.size()) return std::nullopt;
                // The pump reads through this same ifile, so assigning to it is what switches the
                // stream to the next input.
                ifile = std::move(feeds[next++]->reader);
                return 0;  // a pipe: no trail behind it
            },
            .put =
                [&](std::span<const std::uint8_t> block) {
                    blocks.push_back(static_cast<std::int64_t>(block.size()));
                    alg::writeBlock(output, block);
                },
        };
        read = alg::pump("feed", keystream, ifile, 0, steps, filedone, ring);
    }

    scratch::Dir dir;
    alg::File output;
    const alg::Keystream keystream{"secret"};
    // Grows over all runs of a test, so a test that runs more than once and compares it must clear
    // it in between.
    std::vector<std::int64_t> blocks;
    std::atomic<std::int64_t> filedone{0};
    // Shared by the streams of a test: bytes that one stream left behind would turn up in the
    // next.
    rbuffergo::RBuffergo ring = alg::pumpRing();
    std::int64_t read = 0;
};

TEST_F(PumpTest, ShortReadsStillGiveWholeBlocks) {
    // More than the ring holds before its first drain, so that the drain
    // meets a stored rest shorter than a block while input is still coming.
    const std::string data = jobrun::randomBytes(14 * MiB + 12345, 1);
    // None of these sizes divides a block, so the block boundaries fall inside pieces.
    PieceFeed feed(data, {1000, 3, 65536, 777777});

    run({&feed});

    std::vector<std::int64_t> expected(14, MiB);
    expected.push_back(12345);
    EXPECT_EQ(blocks, expected);
    EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(dir.path("out")),
                                  jobrun::sealedStream(data, "secret")));
    EXPECT_EQ(filedone.load(), static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(read, static_cast<std::int64_t>(data.size()));
}

TEST_F(PumpTest, BlocksAreCutFromTheJoinedInputs) {
    // The three sizes add up to exactly 2 MiB. The first block takes all 524293 bytes of first and
    // 524283 of second; the other 524294 of second and the 524282 of third fill the second block,
    // with no rest.
    const std::string first = jobrun::randomBytes(MiB / 2 + 5, 2);
    const std::string second = jobrun::randomBytes(MiB + 1, 3);
    const std::string third = jobrun::randomBytes(MiB / 2 - 6, 4);
    PieceFeed a(first, {4093});
    PieceFeed b(second, {100000});
    PieceFeed c(third, {7});

    run({&a, &b, &c});

    EXPECT_EQ(blocks, (std::vector<std::int64_t>{MiB, MiB}));
    EXPECT_EQ(read, 2 * MiB);
    EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(dir.path("out")),
                                  jobrun::sealedStream(first + second + third, "secret")));
}

TEST_F(PumpTest, SizesAroundTheBlockTheReadAndTheRingGiveTheSealedStream) {
    struct Case {
        const char* what;
        std::int64_t size;
    };
    const std::vector<Case> cases = {
        {"a block less one", MiB - 1},
        {"one block", MiB},
        {"a block and one", MiB + 1},
        {"a read less one", 4 * MiB - 1},
        {"one read", 4 * MiB},
        {"a read and one", 4 * MiB + 1},
        {"past the ring twice", 33 * MiB + 3},
    };
    // A regular file gives whole reads of 4 MiB; a pipe gives odd pieces, whose
    // rest shorter than a block shifts every later read, so that reads meet
    // the store's end in mid-read.
    for (const Case& c : cases) {
        for (const bool fromPipe : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (fromPipe ? ", pipe" : ", file"));
            const std::string data = jobrun::randomBytes(static_cast<std::size_t>(c.size), 5);
            blocks.clear();
            // Truncating does not move the file offset. Without the seek, the next stream would be
            // written at the old end, behind a hole of zero bytes.
            ASSERT_EQ(::ftruncate(output.fd(), 0), 0);
            ASSERT_EQ(::lseek(output.fd(), 0, SEEK_SET), 0);
            if (fromPipe) {
                PieceFeed feed(data, {65536, 1000, 3, 777777});
                run({&feed});
            } else {
                scratch::writeFile(dir.path("in"), data);
                // Here the feed merely carries the file into run: its pipe has no data, and the
                // read end is replaced by the opened file.
                PieceFeed feed("", {1});
                ASSERT_FALSE(alg::openFile(dir.path("in"), O_RDONLY, 0, feed.reader));
                run({&feed});
            }
            // 33 MiB + 3 gives 33 whole blocks and one of 3 bytes; MiB - 1 gives no whole block
            // and one of 1048575 bytes. An exact multiple must not end in an empty block.
            std::vector<std::int64_t> expected(static_cast<std::size_t>(c.size / MiB), MiB);
            if (c.size % MiB != 0) expected.push_back(c.size % MiB);
            EXPECT_EQ(blocks, expected);
            EXPECT_EQ(read, c.size);
            EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(dir.path("out")),
                                          jobrun::sealedStream(data, "secret")));
        }
    }
}

TEST_F(PumpTest, AStreamCutOffMidwayLeavesNothingInTheRingForTheNext) {
    const std::string cut = jobrun::randomBytes(5 * MiB, 6);
    // Three pieces of a third of a MiB are one byte short of a block, so the pump has stored more
    // than a bare block when put throws.
    PieceFeed first(cut, {MiB / 3});
    const alg::PumpSteps failing{
        .nextInput = [] { return std::nullopt; },
        .put = [](std::span<const std::uint8_t>) { throw std::runtime_error("disk gone"); },
    };
    // The feed's thread may still be blocked on a full pipe after this; the destructor of first
    // closes the reader, which lets it end.
    EXPECT_THROW(alg::pump("feed", keystream, first.reader, 0, failing, filedone, ring),
                 std::runtime_error);

    const std::string data = jobrun::randomBytes(MiB + 7, 7);
    PieceFeed second(data, {4096});
    run({&second});

    // A leftover from the cut stream would shift these cuts and spoil the bytes. The failing put
    // recorded no block and wrote nothing, so both checks see the second stream alone.
    EXPECT_EQ(blocks, (std::vector<std::int64_t>{MiB, 7}));
    EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(dir.path("out")),
                                  jobrun::sealedStream(data, "secret")));
}

TEST_F(PumpTest, EmptyInputWritesNothing) {
    PieceFeed feed("", {1});

    run({&feed});

    // An empty stream must not reach put even with an empty block.
    EXPECT_TRUE(blocks.empty());
    EXPECT_EQ(scratch::readFile(dir.path("out")), "");
}

// A stand-in for the record MAC that tells blocks and their places apart.
alg::Mac fakeMac(std::int64_t index, std::span<const std::uint8_t> bytes) {
    // The index goes in before the bytes, so equal blocks at different places get different MACs.
    // The unsigned product wraps round, which is well defined.
    std::uint64_t h = 1469598103934665603ULL ^ static_cast<std::uint64_t>(index);
    for (const std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ULL;
    // The hash fills the first eight bytes; the zeroed rest keeps comparisons of whole MACs
    // meaningful.
    alg::Mac mac{};
    std::memcpy(mac.data(), &h, sizeof h);
    return mac;
}

// The MACs a stream's sealed bytes must give, block by block.
std::vector<alg::Mac> expectedMacs(const std::string& sealed) {
    std::vector<alg::Mac> macs;
    for (std::size_t at = 0; at < sealed.size(); at += MiB) {
        const std::size_t n = std::min<std::size_t>(MiB, sealed.size() - at);
        // Block numbers start at 1, as the pump must count them too. A stream of 17 MiB + 3 gives
        // 18 MACs, the last over 3 bytes.
        macs.push_back(fakeMac(static_cast<std::int64_t>(macs.size()) + 1,
                               {reinterpret_cast<const std::uint8_t*>(sealed.data()) + at, n}));
    }
    return macs;
}

TEST_F(PumpTest, HelpersBesideTheStreamGiveItsBytesAndMacsInOrder) {
    struct Case {
        const char* what;
        std::int64_t size;
        std::int64_t ring;
        std::size_t helpers;
    };
    const std::vector<Case> cases = {
        {"a block less one, no helpers", MiB - 1, 16 * MiB, 0},
        {"a block less one", MiB - 1, 16 * MiB, 3},
        {"two blocks", 2 * MiB, 16 * MiB, 3},
        {"past the ring's end", 17 * MiB + 3, 16 * MiB, 3},
        {"past the ring's end, no helpers", 17 * MiB + 3, 16 * MiB, 0},
        {"a ring of two blocks", 9 * MiB + 17, 2 * MiB, 1},
    };
    const auto caller = std::this_thread::get_id();
    for (const Case& c : cases) {
        // Several writes under way, ending in any order.
        alg::PumpLine line(c.helpers, 4);
        // With a ring of two blocks, a stream of 9 MiB + 17 has to reuse the same space several
        // times, so a block overwritten before its write or MAC was finished would show in the
        // output.
        rbuffergo::RBuffergo small = alg::pumpRing(c.ring);
        const std::string data = jobrun::randomBytes(static_cast<std::size_t>(c.size), 8);
        const std::string sealed = jobrun::sealedStream(data, "secret");
        scratch::writeFile(dir.path("in"), data);
        // A seal makes its MACs over what the keystream gives, an open over
        // what it is given: the sealed bytes either way.
        for (const bool macOfOutput : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (macOfOutput ? ", seal" : ", open"));
            const std::string input = macOfOutput ? data : sealed;
            scratch::writeFile(dir.path("in"), input);
            alg::File ifile;
            ASSERT_FALSE(alg::openFile(dir.path("in"), O_RDONLY, 0, ifile));
            ASSERT_EQ(::ftruncate(output.fd(), 0), 0);
            ASSERT_EQ(::lseek(output.fd(), 0, SEEK_SET), 0);
            std::vector<alg::Mac> macs;
            // Atomic because mac may run on several helpers at once. The state that put changes is
            // plain, as put is expected on the calling thread, which putsOnCaller checks.
            std::atomic<int> macsOnCaller{0};
            bool putsOnCaller = true;
            std::int64_t at = 0;
            const alg::PumpSteps steps{
                .nextInput = [] { return std::nullopt; },
                .put =
                    [&](std::span<const std::uint8_t> block) {
                        putsOnCaller = putsOnCaller && std::this_thread::get_id() == caller;
                        // The offset goes with each block because writes may end in any order; at
                        // follows the order of the put calls, which is the order of the stream.
                        line.write(output, at, block);
                        at += static_cast<std::int64_t>(block.size());
                    },
                .mac =
                    [&](std::int64_t index, std::span<const std::uint8_t> bytes) {
                        if (std::this_thread::get_id() == caller) ++macsOnCaller;
                        return fakeMac(index, bytes);
                    },
                .macked = [&](const alg::Mac& mac) { macs.push_back(mac); },
                .macOfOutput = macOfOutput,
            };
            read = alg::pump("in", keystream, ifile, c.size, steps, filedone, small, &line);

            EXPECT_EQ(read, c.size);
            // The output is read with no further wait, so pump must not return before the writes
            // it handed to the line have ended.
            EXPECT_TRUE(
                jobrun::sameBytes(scratch::readFile(dir.path("out")), macOfOutput ? sealed : data));
            // The MACs may be finished out of order by the helpers, but macked has to receive them
            // in block order.
            EXPECT_EQ(macs, expectedMacs(sealed));
            EXPECT_TRUE(putsOnCaller);
            // A stream of a few blocks is worked beside the caller; a smaller
            // one on it, with no hand-over.
            const bool beside = c.helpers > 0 && c.size >= 2 * MiB;
            // Two blocks with three helpers must leave the count at 0. The single block of MiB - 1
            // has its MAC made on the caller, and so do all blocks when there are no helpers.
            EXPECT_EQ(macsOnCaller.load() == 0, beside) << macsOnCaller.load();
        }
    }
}

TEST_F(PumpTest, AWriteBesideTheStreamThatFailsEndsItAndTheLineGoesOn) {
    alg::PumpLine line(2, 4);
    alg::File full;
    // The device opens without error and fails on writing, so the error arises in a write handed
    // to the line and not in put itself.
    ASSERT_FALSE(alg::openFile("/dev/full", O_WRONLY, 0, full));
    const std::string data = jobrun::randomBytes(20 * MiB, 9);
    scratch::writeFile(dir.path("in"), data);
    // Opens the input afresh and counts from 0, so both streams below carry the same bytes from
    // the start.
    const auto streamInto = [&](const alg::File& out) {
        alg::File ifile;
        // A gtest ASSERT can be used only in a function returning void, and this lambda returns
        // the bytes read, hence the exception.
        if (alg::openFile(dir.path("in"), O_RDONLY, 0, ifile)) throw std::runtime_error("no input");
        std::int64_t at = 0;
        const alg::PumpSteps steps{
            .nextInput = [] { return std::nullopt; },
            .put =
                [&](std::span<const std::uint8_t> block) {
                    line.write(out, at, block);
                    at += static_cast<std::int64_t>(block.size());
                },
        };
        return alg::pump("in", keystream, ifile, 20 * MiB, steps, filedone, ring, &line);
    };

    std::string echoed;
    // If nothing is thrown, value_or gives an empty text and the comparison fails.
    EXPECT_EQ(jobrun::caught([&] { streamInto(full); }, echoed).value_or(""),
              "write /dev/full: No space left on device");
    // Several writes may be under way and fail together, yet the error must be logged once.
    EXPECT_EQ(scratch::messages(echoed, "ERROR"),
              std::vector<std::string>{"write /dev/full: No space left on device"});

    // The line and the ring are the ones that just failed: neither the old error nor old blocks
    // may reach this stream.
    EXPECT_EQ(streamInto(output), 20 * MiB);
    EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(dir.path("out")),
                                  jobrun::sealedStream(data, "secret")));
}

TEST_F(PumpTest, AStreamEndsWhereItsWritesEndWhateverRoomItTookAhead) {
    struct Case {
        const char* what;
        std::size_t helpers;
        std::int64_t size;       // of the input
        std::int64_t room;       // the output is prepared for
        std::int64_t stopAfter;  // blocks put before the stream is stopped; 0: never
    };
    const std::vector<Case> cases = {
        {"stopped beside the stream", 2, 20 * MiB, 20 * MiB, 3},
        {"stopped on the caller's thread", 0, 20 * MiB, 20 * MiB, 3},
        {"an input shorter than the room", 2, 10 * MiB + 5, 20 * MiB, 0},
        {"an input of the room's length", 2, 10 * MiB + 5, 10 * MiB + 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alg::PumpLine line(c.helpers, 4);
        const std::string data = jobrun::randomBytes(static_cast<std::size_t>(c.size), 12);
        scratch::writeFile(dir.path("in"), data);
        alg::File ifile;
        ASSERT_FALSE(alg::openFile(dir.path("in"), O_RDONLY, 0, ifile));
        alg::File out;
        ASSERT_FALSE(alg::openFile(dir.path("room"), O_WRONLY | O_CREAT | O_TRUNC, 0600, out));
        std::int64_t at = 0;
        const alg::PumpSteps steps{
            .nextInput = [] { return std::nullopt; },
            .put =
                [&](std::span<const std::uint8_t> block) {
                    // The check comes before the write: with stopAfter 3 it throws when the fourth
                    // block is offered, so exactly 3 MiB have been handed to the line.
                    if (c.stopAfter != 0 && at == c.stopAfter * MiB) {
                        throw std::runtime_error("stopped");
                    }
                    // The room is taken once, before the first write, so that the file may be
                    // longer than its data while the stream runs.
                    if (at == 0) alg::prepareStream(out, c.room);
                    line.write(out, at, block);
                    at += static_cast<std::int64_t>(block.size());
                },
        };
        if (c.stopAfter != 0) {
            // The exception may leave pump only after the writes under way have ended and the file
            // is cut to them, since the file is read right below.
            EXPECT_THROW(alg::pump("in", keystream, ifile, c.size, steps, filedone, ring, &line),
                         std::runtime_error);
        } else {
            EXPECT_EQ(alg::pump("in", keystream, ifile, c.size, steps, filedone, ring, &line),
                      c.size);
        }
        // Never a length that tells of bytes not written.
        const std::string sealed = jobrun::sealedStream(data, "secret");
        // at counts the bytes handed over: 3 MiB in the stopped cases, and 10 MiB + 5 for the
        // short input although 20 MiB were prepared. A tail of unused room would make the
        // comparison fail.
        EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(dir.path("room")),
                                      sealed.substr(0, static_cast<std::size_t>(at))));
    }
}

}  // namespace
