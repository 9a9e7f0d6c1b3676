// Ctrl-C and SIGTERM sent to a real vorl-cli in the middle of a seal: it stops
// with the summary so far and its own status, the files it finished stay in
// the done list, and the same command resumes to the whole result.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "alg/done.h"
#include "clirun.h"

namespace fs = std::filesystem;

namespace {

using clitest::PW;
using Clock = std::chrono::steady_clock;

constexpr int FILES = 300;

class Interrupt : public clitest::CliRun {
  protected:
    Interrupt() {
        for (int i = 0; i < FILES; ++i) {
            scratch::writeFile(dir / ("many/f" + std::to_string(i)), scratch::noise(1000, i));
        }
    }

    clitest::Launch launch(std::vector<std::string> args) const {
        clitest::Launch l;
        l.args = std::move(args);
        l.cwd = dir.path();
        l.env = PW;
        l.stateHome = state.path();
        return l;
    }

    // The entries the run has made in output so far.
    int entries(const std::string& output) const {
        std::error_code ignored;
        int count = 0;
        for (fs::directory_iterator it(dir / output, ignored), end; !ignored && it != end;
             it.increment(ignored)) {
            ++count;
        }
        return count;
    }

    std::vector<std::string> doneList(const std::string& output) const {
        return alg::parseDone(scratch::readFileIfAny(dir / (output + "/" + alg::DONE_NAME)));
    }
};

TEST_F(Interrupt, ASignalStopsTheSealKeepsWhatIsDoneAndTheSameCommandResumes) {
    const struct {
        int signal;
        int status;
        bool resume;  // run again and open the result
    } cases[] = {{SIGINT, 130, true}, {SIGTERM, 143, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        const std::string output = "sealed-" + std::to_string(c.signal);
        const std::vector<std::string> args = {"seal", "many", output, "--jobs", "1"};

        clitest::Child child(launch(args));
        // Held still some way into the files, while its done list says it has
        // not ended; the signal is taken when it goes on.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (entries(output) < FILES / 10 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        child.kill(SIGSTOP);
        const bool going = fs::exists(dir / (output + "/" + alg::DONE_NAME));
        child.kill(going ? c.signal : SIGKILL);
        child.kill(SIGCONT);
        const clitest::Finished stopped = child.wait();
        ASSERT_TRUE(going) << "the run was over before the signal: " << stopped.err;

        EXPECT_EQ(stopped.status, c.status) << stopped.err;
        EXPECT_TRUE(stopped.err.starts_with("sealed ")) << stopped.err;
        EXPECT_TRUE(stopped.err.ends_with("\ninterrupted: run the same command again to resume\n"))
            << stopped.err;
        EXPECT_EQ(stopped.out, "");
        // What was finished before the signal is durable and listed.
        const std::size_t done = doneList(output).size();
        EXPECT_GE(done, 1u);
        EXPECT_LT(done, static_cast<std::size_t>(FILES)) << "the run went on to its end";

        if (!c.resume) continue;
        // The next run passes over what the done list holds and seals the rest.
        const clitest::Finished resumed = run(args, PW);
        ASSERT_EQ(resumed.status, 0) << resumed.err;
        EXPECT_NE(resumed.err.find("passed over " + std::to_string(done) + ": " +
                                   std::to_string(done) + " done"),
                  std::string::npos)
            << resumed.err;
        const clitest::Finished opened = run({"open", output, "back-" + output, "-q"}, PW);
        ASSERT_EQ(opened.status, 0) << opened.err;
        EXPECT_EQ(tree("back-" + output) == tree("many"), true) << "the round trip differs";
    }
}

}  // namespace
