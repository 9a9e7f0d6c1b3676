// The streaming loop on inputs that arrive in odd pieces: blocks stay whole
// across short reads and across the joins between inputs.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "alg/pump.h"
#include "jobrun.h"

namespace {

using jobrun::MiB;

// A pipe whose writer hands over data in pieces of the given sizes, in turn.
class PieceFeed {
  public:
    PieceFeed(std::string data, std::vector<std::size_t> pieces) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        reader = alg::File(fds[0], "feed");
        writer = std::thread([fd = fds[1], data = std::move(data), pieces = std::move(pieces)] {
            std::size_t at = 0;
            for (std::size_t i = 0; at < data.size(); ++i) {
                const std::size_t n = std::min(pieces[i % pieces.size()], data.size() - at);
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
        std::size_t next = 1;
        alg::File ifile = std::move(feeds[0]->reader);
        const alg::PumpSteps steps{
            .nextInput = [&]() -> std::optional<std::int64_t> {
                if (next == feeds.size()) return std::nullopt;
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
    std::vector<std::int64_t> blocks;
    std::atomic<std::int64_t> filedone{0};
    rbuffergo::RBuffergo ring = alg::pumpRing();
    std::int64_t read = 0;
};

TEST_F(PumpTest, ShortReadsStillGiveWholeBlocks) {
    // More than the ring holds before its first drain, so that the drain
    // meets a stored rest shorter than a block while input is still coming.
    const std::string data = jobrun::randomBytes(14 * MiB + 12345, 1);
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
            ASSERT_EQ(::ftruncate(output.fd(), 0), 0);
            ASSERT_EQ(::lseek(output.fd(), 0, SEEK_SET), 0);
            if (fromPipe) {
                PieceFeed feed(data, {65536, 1000, 3, 777777});
                run({&feed});
            } else {
                scratch::writeFile(dir.path("in"), data);
                PieceFeed feed("", {1});
                ASSERT_FALSE(alg::openFile(dir.path("in"), O_RDONLY, 0, feed.reader));
                run({&feed});
            }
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
    PieceFeed first(cut, {MiB / 3});
    const alg::PumpSteps failing{
        .nextInput = [] { return std::nullopt; },
        .put = [](std::span<const std::uint8_t>) { throw std::runtime_error("disk gone"); },
    };
    EXPECT_THROW(alg::pump("feed", keystream, first.reader, 0, failing, filedone, ring),
                 std::runtime_error);

    const std::string data = jobrun::randomBytes(MiB + 7, 7);
    PieceFeed second(data, {4096});
    run({&second});

    EXPECT_EQ(blocks, (std::vector<std::int64_t>{MiB, 7}));
    EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(dir.path("out")),
                                  jobrun::sealedStream(data, "secret")));
}

TEST_F(PumpTest, EmptyInputWritesNothing) {
    PieceFeed feed("", {1});

    run({&feed});

    EXPECT_TRUE(blocks.empty());
    EXPECT_EQ(scratch::readFile(dir.path("out")), "");
}

}  // namespace
