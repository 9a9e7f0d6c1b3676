// Ctrl-C and SIGTERM sent to a real vorl-cli in the middle of a seal: it stops
// with the summary so far and its own status, the files it finished stay in
// the done list, and the same command resumes to the whole result. Verify and
// check stop alike, with what they compared so far, and run again in full.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "alg/done.h"
#include "alg/scratch.h"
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

        clitest::Child child(launch(args, PW));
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

// A read-only command whose standard output is a FIFO of one page that the
// test reads only once the signal is sent: its report of all the files is
// longer than that, so it cannot have reached its end.
TEST_F(Interrupt, ASignalStopsVerifyAndCheckWithWhatTheyFoundSoFar) {
    // Report lines long enough that the files' report fills more than a page.
    fs::create_directories(dir / "tree/files with longer names");
    fs::rename(dir / "many", dir / "tree/files with longer names/many");
    ASSERT_EQ(run({"seal", "tree", "sealed", "-q"}, PW).status, 0);
    const struct {
        const char* name;
        std::vector<std::string> args;
        int signal;
        int status;
        std::string record;   // how a line of one file's report begins
        std::string summary;  // how the summary of the files so far begins, before their count
    } cases[] = {
        {"verify", {"verify", "sealed", "tree"}, SIGINT, 130, "match: ", "verify: "},
        {"verify --json",
         {"verify", "sealed", "tree", "--json"},
         SIGTERM,
         143,
         "{\"type\":\"file\"",
         "{\"type\":\"summary\",\"match\":"},
        {"check", {"check", "sealed"}, SIGTERM, 143, "ok: ", "check: "},
        {"check --json",
         {"check", "sealed", "--json"},
         SIGINT,
         130,
         "{\"type\":\"set\"",
         "{\"type\":\"summary\",\"ok\":"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--jobs", "2"});
        const std::string fifo = dir / "stdout";
        std::filesystem::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Open before the child, so that its open of the writing end does not wait.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        const int page = static_cast<int>(::sysconf(_SC_PAGESIZE));
        ASSERT_EQ(::fcntl(reader, F_SETPIPE_SZ, page), page);

        clitest::Launch l = launch(args, PW);
        l.stdoutFile = fifo;
        clitest::Child child(l);
        // Half full: the child is well into its files and cannot write the rest.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        int held = 0;
        while (Clock::now() < deadline) {
            ASSERT_EQ(::ioctl(reader, FIONREAD, &held), 0);
            if (held >= page / 2) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const bool waiting = held >= page / 2;
        child.kill(waiting ? c.signal : SIGKILL);
        std::string out;
        char buffer[4096];
        const auto drained = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < drained) {
            pollfd p{reader, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t got = ::read(reader, buffer, sizeof buffer);
            if (got == 0) break;  // the child has ended
            if (got > 0) out.append(buffer, static_cast<std::size_t>(got));
        }
        if (Clock::now() >= drained) child.kill(SIGKILL);
        ::close(reader);
        const clitest::Finished stopped = child.wait();
        ASSERT_TRUE(waiting) << "the report never filled the pipe: " << out << stopped.err;

        EXPECT_EQ(stopped.status, c.status) << stopped.err;
        EXPECT_EQ(stopped.err,
                  "interrupted: nothing was changed; run the same command again to finish\n");
        // The lines of the files done so far, then the summary of just those.
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos;
             at = end + 1) {
            lines.push_back(out.substr(at, end - at));
        }
        ASSERT_GE(lines.size(), 2u) << out;
        const std::size_t records = lines.size() - 1;
        EXPECT_LT(records, static_cast<std::size_t>(FILES)) << "it went on to its end";
        for (std::size_t i = 0; i < records; ++i) {
            EXPECT_TRUE(lines[i].starts_with(c.record)) << lines[i];
        }
        const std::string& summary = lines.back();
        EXPECT_TRUE(summary.starts_with(c.summary + std::to_string(records)))
            << records << " lines before " << summary;
        if (summary.starts_with("{")) {
            EXPECT_NE(summary.find("\"error\":\"interrupted\""), std::string::npos) << summary;
        } else {
            EXPECT_TRUE(summary.ends_with("; STOPPED BEFORE THE END")) << summary;
        }

        // Nothing to resume: the same command does all of it.
        const clitest::Finished again = run(args, PW);
        EXPECT_EQ(again.status, 0) << again.err;
        // A line for each file and the summary, besides those of the directories.
        EXPECT_EQ(std::ranges::count_if(scratch::lines(again.out),
                                        [](const std::string& line) {
                                            return line.find("directory") == std::string::npos;
                                        }),
                  FILES + 1)
            << again.out;
    }
}

}  // namespace
