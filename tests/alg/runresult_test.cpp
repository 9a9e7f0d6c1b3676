/*
 * Runs a callable through runToEnd once for each way it can end, by returning or by throwing, and
 * compares the flag, text and tally that come back.
 */
#include "alg/runresult.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "alg/abort.h"

namespace {

TEST(RunToEnd, TurnsEveryEndIntoOkOrItsTextAndKeepsTheTally) {
    struct Case {
        std::string name;
        std::function<void()> end;  // after one handled file of 5 bytes
        bool ok;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"returns", [] {}, true, "ok"},
        {"aborts", [] { throw alg::Abort("open /in/: No such file or directory"); }, false,
         "open /in/: No such file or directory"},
        // A failure reading "ok" is still a failure.
        {"aborts with the text ok", [] { throw alg::Abort("ok"); }, false, "ok"},
        {"aborts without a text", [] { throw alg::Abort(""); }, false, "unknown error"},
        {"throws a standard exception", [] { throw std::runtime_error("out of memory"); }, false,
         "out of memory"},
        {"throws anything else", [] { throw 7; }, false, "unknown error"},
    };
    for (const Case& c : cases) {
        const alg::RunResult result = alg::runToEnd([&](alg::RunTally& tally) {
            // Counted before the end is reached, so the throwing cases show that the tally
            // outlives the exception.
            tally.add(alg::Outcome::Handled, 5);
            c.end();
        });
        EXPECT_EQ(result.ok, c.ok) << c.name;
        // An empty abort text and a thrown int both become "unknown error", so neither failure is
        // left without a text.
        EXPECT_EQ(result.text, c.text) << c.name;
        EXPECT_EQ(result.tally.count(alg::Outcome::Handled), 1) << c.name;
        EXPECT_EQ(result.tally.bytes, 5) << c.name;
        // Only the sign is checked, as the time taken differs from run to run.
        EXPECT_GE(result.seconds, 0.0) << c.name;
    }
}

}  // namespace
