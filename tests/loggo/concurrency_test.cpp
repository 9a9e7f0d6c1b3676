/*
 * Lets eight threads log at the same time and checks that no line is lost, doubled, torn or mixed
 * with another. Each thread repeats one letter of its own as its payload, so a message pieced
 * together from two threads shows by a wrong length or a second letter. The same count is taken
 * over the level files and over the captured standard output.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <thread>

#include "loggo/loggo.h"
#include "loggo/support.h"

namespace {

class ConcurrentLogTest : public loggotest::StillClockTest {};

// Every line of text must be a whole line of one of the threads; returns
// how many lines each thread has there.
std::map<char, int> wholeLinesPerThread(const std::string& text, std::size_t payloadSize) {
    // A thread without a single whole line gets no key, so comparing the maps reports it too.
    std::map<char, int> counts;
    for (const std::string& line : loggotest::linesOf(text)) {
        const auto fields = loggotest::parseLine(line);
        if (!fields) {
            ADD_FAILURE() << "broken line: " << line.substr(0, 200);
            continue;
        }
        // Ini logs this line itself; it belongs to no thread.
        if (fields->message == "loggo Ini") {
            continue;
        }
        const std::string& message = fields->message;
        // The size is compared first, so front() is not reached for an empty message.
        const bool whole = message.size() == payloadSize &&
                           message.find_first_not_of(message.front()) == std::string::npos;
        if (!whole) {
            ADD_FAILURE() << "mixed message: " << message.substr(0, 200);
            continue;
        }
        ++counts[message.front()];
    }
    return counts;
}

// Lines written at once (ERROR) and lines held back in batches (INFO).
struct MixCase {
    const char* name;
    bool batched;
    // An Error call reaches all four files, an Info call just INFO and DEBUG.
    std::vector<const char*> files;
};

class LinesOfThreads : public ConcurrentLogTest, public ::testing::WithParamInterface<MixCase> {};

TEST_P(LinesOfThreads, NeverMix) {
    constexpr int threadCount = 8;
    constexpr int linesPerThread = 200;
    constexpr std::size_t payloadSize = 3000;
    const bool batched = GetParam().batched;

    const std::string out = loggotest::captureStdout([&] {
        loggo::Ini({loggo::LEVEL_DEBUG, "vorl", 2});
        // Optional, so that it is made in one case only, yet outlives the joins below; its end
        // writes out what is still held back.
        std::optional<loggo::Batching> batching;
        if (batched) batching.emplace();
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t) {
            // The index is copied, since the loop changes it while the threads run.
            threads.emplace_back([t, batched] {
                const std::string payload(payloadSize, static_cast<char>('a' + t));
                for (int i = 0; i < linesPerThread; ++i) {
                    if (batched) {
                        loggo::Info("%v", payload);
                    } else {
                        loggo::Error("%v", payload);
                    }
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    });

    std::map<char, int> expected;
    for (int t = 0; t < threadCount; ++t) {
        // Letters a to h with 200 lines each, so 1600 lines in each file checked.
        expected[static_cast<char>('a' + t)] = linesPerThread;
    }
    for (const char* level : GetParam().files) {
        const std::string text =
            loggotest::readFile(std::string("vorl_") + level + "_2019-06-10.log");
        EXPECT_EQ(wholeLinesPerThread(text, payloadSize), expected) << level;
    }
    // A message is echoed once however many files it goes to, so the same counts hold here.
    EXPECT_EQ(wholeLinesPerThread(out, payloadSize), expected) << "standard output";
}

INSTANTIATE_TEST_SUITE_P(
    AtOnceAndHeldBack, LinesOfThreads,
    ::testing::Values(MixCase{"AtOnce", false, {"ERROR", "WARN", "INFO", "DEBUG"}},
                      MixCase{"HeldBack", true, {"INFO", "DEBUG"}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
