// vorl-cli's guarantees, the real binary in a scratch directory: nothing made
// for an empty path, relative paths as their absolute forms, one run per
// output, whole sets only, awkward entries passed over, a closed standard
// output survived, files' bits and times kept also for a user who is not
// root, no core dump with the password, and errors that name their cause.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "spawn.h"
#include "support/snapshot.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MiB = 1048576;
// The environment that launch() gives a program, so that no test has to answer a password prompt.
const std::vector<std::string> PW = {"VORL_PASSWORD=pw"};

std::optional<std::pair<uid_t, gid_t>> nobody() {
    const passwd* entry = ::getpwnam("nobody");
    if (entry == nullptr) return std::nullopt;
    return std::pair{entry->pw_uid, entry->pw_gid};
}

// Opens the writing end of a FIFO once a reader has opened the other, or gives
// -1 after the timeout: a reader that died first must not hang the test.
int openWriterWithin(const std::string& fifo, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Without O_NONBLOCK this open would block until a reader comes; with it, a FIFO that has
        // no reader yet fails at once with ENXIO.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // ENXIO is the one error worth another try; success and other errors return at once. The
        // clock is read after the open, so even a very short timeout makes one attempt.
        if (fd >= 0 || errno != ENXIO || std::chrono::steady_clock::now() > deadline) return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Each test gets a fresh fixture and so its own input tree: a file of a few bytes and one large
// enough to be split. Tests name paths relative to the scratch directory, which launch() makes the
// working directory unless told otherwise.
class CliSafety : public testing::Test {
  protected:
    CliSafety() {
        scratch::writeFile(dir / "in/a.txt", "hello\n");
        // This is 2621440 bytes, so a split of 1048576 gives the set more than one member, and a
        // file size limit of one MiB is crossed part way.
        scratch::writeFile(dir / "in/sub/b.bin", scratch::noise(5 * MiB / 2, 7));
    }

    clitest::Launch launch(std::vector<std::string> args, const std::string& cwd = "") const {
        clitest::Launch l;
        l.args = std::move(args);
        l.cwd = cwd.empty() ? dir.path() : cwd;
        l.env = PW;
        return l;
    }
    clitest::Finished run(std::vector<std::string> args, const std::string& cwd = "") const {
        return clitest::runCli(launch(std::move(args), cwd));
    }

    // The names in dir, log files left out.
    std::vector<std::string> entries(const std::string& path) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path)) {
            const std::string name = entry.path().filename().string();
            if (!(name.starts_with("vorl_") && name.ends_with(".log"))) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // A seal of in into out with 160 MiB to do, returned once it holds the
    // output's lock, which it takes just before it makes the done list.
    clitest::Child startLongSeal() const {
        for (int i = 0; i < 40; ++i) {
            scratch::writeFile(dir / ("in/big/" + std::to_string(i)), scratch::noise(4 * MiB, i));
        }
        clitest::Child child(launch({"seal", "in", "out", "--quiet"}));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The loop also ends after 20 seconds without the list, and the child is returned either
        // way, so a caller that needs the run still going has to check that itself. Yielding
        // instead of sleeping notices the list early, while there is still work left.
        while (!fs::exists(dir / "out/vorlantexiumDONE") &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        return child;
    }

    // Hands the scratch directory to nobody, with a copy of the program in it:
    // the build tree may lie below a directory (mode 0700) that nobody cannot
    // enter. Skips the test where it cannot change user.
    void giveToNobody() {
        // GTEST_SKIP and ASSERT_EQ return from this helper alone, so a test must look at
        // IsSkipped() and HasFatalFailure() after the call and leave, or it would go on as if the
        // user had changed.
        if (::geteuid() != 0) GTEST_SKIP() << "runs vorl-cli as nobody, which needs root";
        const std::optional<std::pair<uid_t, gid_t>> user = nobody();
        if (!user) GTEST_SKIP() << "there is no user nobody to run vorl-cli as";
        asNobody = *user;
        staged = dir / "vorl-cli";
        // Copied before the walk below so that the copy changes hands too. What a test makes after
        // this call stays owned by root.
        fs::copy_file(VORL_CLI_PATH, staged);
        const auto [uid, gid] = *user;
        ASSERT_EQ(::chown(dir.path().c_str(), uid, gid), 0);
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
        }
    }

    // A launch as nobody, after giveToNobody.
    clitest::Launch nobodyLaunch(std::vector<std::string> args) const {
        clitest::Launch l = launch(std::move(args));
        l.program = staged;
        l.user = asNobody;
        return l;
    }

    scratch::Dir dir;
    // Zeros until giveToNobody fills it, and those are root's ids: a nobodyLaunch made earlier
    // would not test an ordinary user.
    std::pair<uid_t, gid_t> asNobody{};
    std::string staged;  // the program's copy that nobody runs
};

TEST_F(CliSafety, EmptyPathIsRefusedAndNothingIsMade) {
    const struct {
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {{"seal", "in", ""},
         "no OUTPUT directory given; give the directory the sealed files go into"},
        {{"seal", "", "out"}, "no INPUT directory given; give the directory to seal"},
        {{"open", "", ""}, "no INPUT directory given; give the directory of sealed files to open"},
        {{"verify", "", "in"}, "no SEALED directory given; give the directory of sealed files"},
        {{"list", ""}, "no SEALED directory given; give the directory of sealed files"},
    };
    // The cases share one scratch directory, so a directory made by an earlier one would show in
    // the check of entries as well. Status 2 marks a refused command line, against 1 for a run
    // that failed. With both paths empty, open names the input first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const clitest::Finished failed = run(c.args);
        EXPECT_EQ(failed.status, 2);
        EXPECT_EQ(failed.err, "vorl-cli: " + c.text + "\n");
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"in"});
    }
}

TEST_F(CliSafety, RelativePathsWorkAsTheirAbsoluteForms) {
    fs::create_directory(dir / "logs");
    // Sealed from inside the input tree, opened from inside the sealed tree.
    const clitest::Finished sealed = run(
        {"seal", ".", "../backup/in", "--split", "1048576", "--log-dir", dir / "logs"}, dir / "in");
    ASSERT_EQ(sealed.status, 0) << sealed.err;
    EXPECT_TRUE(fs::exists(dir / "backup/in/sub/b.bin.vorlantexium.1"));
    EXPECT_FALSE(fs::exists(dir / "in/a.txt.vorlantexium"));
    // From backup/in, "../../restored" climbs two levels to the scratch directory, so the files
    // land beside in; a path resolved against another directory would miss that place.
    const clitest::Finished opened =
        run({"open", ".", "../../restored", "--log-dir", dir / "logs", "-v"}, dir / "backup/in");
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(scratch::treeFiles(dir / "restored"), scratch::treeFiles(dir / "in"));
    EXPECT_FALSE(fs::exists(dir / "backup/in/a.txt"));
    // The log names the absolute paths.
    EXPECT_NE(opened.out.find("save Done " + dir / "backup/in/sub/b.bin.vorlantexium\n"),
              std::string::npos)
        << opened.out;

    // Names that merely share text are not nested directories.
    for (const auto& [input, output] : {std::pair{"in", "sealed-in"}, {"in", "x/in"}}) {
        const clitest::Finished ok = run({"seal", input, output, "--quiet"});
        EXPECT_EQ(ok.status, 0) << input << " " << output << ": " << ok.err;
    }
}

TEST_F(CliSafety, ARunPassesOverItsOwnLogFilesInItsInput) {
    // Taken before the first log is written into the input, since from then on the tree may hold
    // more than what was sealed.
    const auto before = scratch::treeFiles(dir / "in");
    const clitest::Finished sealed = run({"seal", ".", "../out", "--log-dir", "."}, dir / "in");
    ASSERT_EQ(sealed.status, 0) << sealed.err;
    // The dry run, which writes no log, foresees as much.
    const clitest::Finished planned =
        run({"seal", ".", "../planned", "--dry-run", "--log-dir", "."}, dir / "in");
    ASSERT_EQ(planned.status, 0) << planned.err;
    EXPECT_NE(planned.out.find("handle a.txt -> a.txt.vorlantexium"), std::string::npos)
        << planned.out;
    EXPECT_EQ(planned.out.find("vorl_"), std::string::npos) << planned.out;
    const clitest::Finished opened =
        run({"open", "out", "back", "--log-dir", dir / "in", "--quiet"});
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(scratch::treeFiles(dir / "back"), before) << "no log file was sealed";
}

TEST_F(CliSafety, RunsWorkUnderLowDescriptorLimits) {
    for (int i = 0; i < 200; ++i) {
        scratch::writeFile(dir / ("many/f" + std::to_string(i)), std::to_string(i));
    }
    const auto limited = [&](std::vector<std::string> args, unsigned descriptors) {
        clitest::Launch launch;
        launch.args = std::move(args);
        launch.cwd = dir.path();
        launch.env = PW;
        // The child sets this number as both the soft and the hard limit, so the soft one cannot
        // simply be raised again.
        launch.descriptorLimit = descriptors;
        return clitest::runCli(launch);
    };
    // Files of several blocks keep their workers' descriptors open a while.
    for (int i = 0; i < 12; ++i) {
        scratch::writeFile(dir / ("many/big" + std::to_string(i)), scratch::noise(2 * MiB + 1, i));
    }
    // More workers than the limit holds: a run takes those that fit.
    const std::string jobs = "16";
    // At 20, the three standard streams leave 17 descriptors, about one for each of 16 workers,
    // yet sealing a file needs an input and an output, so the worker count has to give way. Each
    // limit has output names of its own, so a later round starts from nothing.
    for (const unsigned descriptors : {20u, 32u, 64u}) {
        SCOPED_TRACE(descriptors);
        const std::string sealed = "sealed" + std::to_string(descriptors);
        const std::string back = "back" + std::to_string(descriptors);
        const clitest::Finished seal =
            limited({"seal", "many", sealed, "--quiet", "--jobs", jobs}, descriptors);
        ASSERT_EQ(seal.status, 0) << seal.err;
        const clitest::Finished open =
            limited({"open", sealed, back, "--quiet", "--jobs", jobs}, descriptors);
        ASSERT_EQ(open.status, 0) << open.err;
        EXPECT_EQ(scratch::treeFiles(dir / back), scratch::treeFiles(dir / "many"));
        const clitest::Finished verify =
            limited({"verify", sealed, "many", "--jobs", jobs}, descriptors);
        EXPECT_EQ(verify.status, 0) << verify.err;
        EXPECT_THAT(verify.out, testing::HasSubstr("; all match\n"));
        const clitest::Finished check = limited({"check", sealed, "--jobs", jobs}, descriptors);
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        EXPECT_THAT(check.out, testing::HasSubstr("; all hold\n"));
        const clitest::Finished list = limited({"list", sealed}, descriptors);
        EXPECT_EQ(list.status, 0) << list.err;
    }
}

TEST_F(CliSafety, SecondRunIntoTheSameOutputIsRefusedAndWritesNothing) {
    clitest::Child first = startLongSeal();
    // Stopped, the first run keeps its lock and cannot write, so the output holds still while the
    // second run is tried.
    ASSERT_EQ(::kill(first.id(), SIGSTOP), 0);
    int stopped = 0;
    // WUNTRACED makes waitpid return for a stopped child and not just for an ended one, and
    // waiting here ensures the stop has taken effect before the snapshot. WIFSTOPPED then tells
    // the two apart.
    ASSERT_EQ(::waitpid(first.id(), &stopped, WUNTRACED), first.id());
    ASSERT_TRUE(WIFSTOPPED(stopped)) << "the first run ended too soon";
    const std::map<std::string, std::string> before = scratch::treeFiles(dir / "out");

    for (const char* mode : {"seal", "open"}) {
        // The directory in holds plain files and no sealed sets, yet open has to give the same
        // answer as seal: the lock is what stops both, before the input matters.
        const clitest::Finished second = run({mode, "in", "out", "--quiet"});
        EXPECT_EQ(second.status, 1) << mode;
        EXPECT_EQ(second.err, "another run is using the output directory " + dir / "out" +
                                  "; wait for it to end or choose another output directory\n");
        EXPECT_EQ(scratch::treeFiles(dir / "out"), before) << mode;
    }

    ASSERT_EQ(::kill(first.id(), SIGCONT), 0);
    const clitest::Finished done = first.wait();
    EXPECT_EQ(done.status, 0) << done.err;
    const clitest::Finished opened = run({"open", "out", "back", "--quiet"});
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(scratch::treeFiles(dir / "back"), scratch::treeFiles(dir / "in"));
}

TEST_F(CliSafety, KilledRunLeavesNoLockBehind) {
    clitest::Child first = startLongSeal();
    ASSERT_EQ(::kill(first.id(), SIGKILL), 0);
    // wait() sets a status just for a normal exit, so -1 shows that the signal ended the run and
    // that it had not finished first.
    EXPECT_EQ(first.wait().status, -1);
    const clitest::Finished again = run({"seal", "in", "out", "--quiet"});
    EXPECT_EQ(again.status, 0) << again.err;
}

TEST_F(CliSafety, OpenRefusesUnfinishedAndDamagedSets) {
    const std::string set = dir / "sealed/sub/b.bin.vorlantexium";
    const std::string list = dir / "sealed/vorlantexiumDONE";
    const struct {
        const char* name;
        std::function<void()> damage;
        std::string text;
    } cases[] = {
        {"unfinished seal", [&] { scratch::writeFile(list, ""); },
         "the seal into " + dir / "sealed" + " did not finish: " + list +
             " is still there. Run the same seal again to finish it, or remove " + list +
             " to open what is there"},
        {"member cut short", [&] { fs::resize_file(set + ".0", MiB - 1); },
         "damaged set " + set + ": " + set + ".0 is not a whole number of blocks of 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "sealed");
        fs::remove_all(dir / "back");
        ASSERT_EQ(run({"seal", "in", "sealed", "--split", "1048576", "--quiet"}).status, 0);
        // Cutting member .0 to 1048575 bytes leaves it one short of a block, the smallest cut that
        // breaks the rule of whole blocks.
        c.damage();
        const clitest::Finished failed = run({"open", "sealed", "back", "--quiet"});
        EXPECT_EQ(failed.status, 1);
        EXPECT_EQ(failed.err, c.text + "\n");
        EXPECT_FALSE(fs::exists(dir / "back/sub/b.bin"));
        // In the second case a.txt's own set is intact, yet it is not opened either: one bad set
        // stops the run before it leaves plain files.
        EXPECT_FALSE(fs::exists(dir / "back/a.txt"));
    }
}

TEST_F(CliSafety, BrokenLinksArePassedOverAndTooLongNamesNamed) {
    fs::create_symlink(dir / "nowhere", dir / "in/dangling");
    fs::create_symlink(dir / "in/loop", dir / "in/loop");
    const clitest::Finished sealed = run({"seal", "in", "out", "-v", "--links", "follow"});
    EXPECT_EQ(sealed.status, 0) << sealed.err;
    for (const char* name : {"dangling", "loop"}) {
        EXPECT_NE(sealed.out.find("end vorl skip dangling link: "), std::string::npos);
        EXPECT_NE(sealed.out.find(dir / "in/" + name + "\n"), std::string::npos) << name;
    }
    EXPECT_TRUE(fs::exists(dir / "out/sub/b.bin.vorlantexium"));

    // The suffix .vorlantexium adds 13 bytes, and 242 + 13 is 255, the longest name common Linux
    // file systems take. One byte more makes this the shortest name that must be refused.
    const std::string longName(243, 'n');
    scratch::writeFile(dir / "in/" + longName, "x");
    const clitest::Finished failed = run({"seal", "in", "out2", "--quiet"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "file name too long to seal: " + dir / "in/" + longName +
                              " (243 bytes; the names of its set leave room for 242)\n");
}

TEST_F(CliSafety, ClosedStandardOutputDoesNotStopTheRun) {
    // Left without --quiet, so the run has its normal output to write. With the pipe's reader
    // gone, a write raises SIGPIPE, which ends a process unless it is handled or ignored.
    clitest::Launch l = launch({"seal", "in", "out"});
    l.stdoutToClosedPipe = true;
    const clitest::Finished sealed = clitest::runCli(l);
    EXPECT_EQ(sealed.status, 0) << sealed.err;
    const clitest::Finished opened = run({"open", "out", "back", "--quiet"});
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(scratch::treeFiles(dir / "back"), scratch::treeFiles(dir / "in"));
}

TEST_F(CliSafety, BitsAndTimesAreKeptAndReadOnlySetsResealedByAnOrdinaryUser) {
    const std::string secret = dir / "in/private/key.txt";
    scratch::writeFile(secret, scratch::noise(3 * MiB, 3));
    ASSERT_EQ(::chmod((dir / "in/private").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(secret.c_str(), 0400), 0);
    const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, secret.c_str(), past, 0), 0);
    giveToNobody();
    if (IsSkipped() || HasFatalFailure()) return;

    const clitest::Launch seal =
        nobodyLaunch({"seal", "in", "out", "--split", "1048576", "--quiet"});
    // The second seal meets members of mode 0400 from the first. Root may write to those whatever
    // their mode, so it takes an ordinary user to show that the program can replace them.
    for (int round = 0; round < 2; ++round) {
        const clitest::Finished sealed = clitest::runCli(seal);
        ASSERT_EQ(sealed.status, 0) << "round " << round << ": " << sealed.err;
    }
    const clitest::Launch open = nobodyLaunch({"open", "out", "back", "--quiet"});
    const clitest::Finished opened = clitest::runCli(open);
    ASSERT_EQ(opened.status, 0) << opened.err;

    for (const std::string& path :
         {dir / "out/private/key.txt.vorlantexium", dir / "out/private/key.txt.vorlantexium.1",
          dir / "back/private/key.txt"}) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 07777, 0400U) << path;
        EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << path;
        EXPECT_EQ(st.st_uid, asNobody.first) << path;
    }
    EXPECT_EQ(scratch::readFile(dir / "back/private/key.txt"), scratch::readFile(secret));
}

TEST_F(CliSafety, RefusedCreationIsTheReasonAndTheDryRunForeseesIt) {
    fs::create_directory(dir / "locked");
    // Without the write bit even its owner may not create entries, whereas root may, hence the
    // runs as nobody. The first case fails at making the output directory; the second has one and
    // fails at its lock file.
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
    giveToNobody();
    if (IsSkipped() || HasFatalFailure()) return;
    const struct {
        std::string output;
        std::string text;
    } cases[] = {
        {"locked/out", "mkdir " + dir / "locked/out" + ": Permission denied"},
        {"locked", "open " + dir / "locked/vorlantexiumLOCK" + ": Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        // The dry run goes first and has to find the same reason, with its own words in front; the
        // check of entries afterwards covers both runs.
        const clitest::Finished planned =
            clitest::runCli(nobodyLaunch({"seal", "in", c.output, "--dry-run", "--quiet"}));
        EXPECT_EQ(planned.status, 1);
        EXPECT_EQ(planned.err, "the run would stop before its first file: " + c.text + "\n");
        const clitest::Finished failed =
            clitest::runCli(nobodyLaunch({"seal", "in", c.output, "--quiet"}));
        EXPECT_EQ(failed.status, 1);
        EXPECT_EQ(failed.err, c.text + "\n");
        EXPECT_EQ(entries(dir / "locked"), std::vector<std::string>{});
    }
}

TEST_F(CliSafety, RefusedWriteWhileOpeningNamesThePlainFile) {
    ASSERT_EQ(run({"seal", "in", "sealed", "--quiet"}).status, 0);
    const std::string plain = dir / "back/sub/b.bin";
    clitest::Launch l = launch({"open", "sealed", "back", "--quiet"});
    // Set just for the open, after the seal has run without it. b.bin needs 2621440 bytes, so
    // writing it fails beyond 1048576 with EFBIG, the "File too large" of the message, while a.txt
    // fits.
    l.fileSizeLimit = MiB;
    const clitest::Finished failed = clitest::runCli(l);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "write " + plain + ": File too large\n");
    EXPECT_FALSE(fs::exists(plain));
    // An empty directory shows that no part-written file stayed under another name either.
    EXPECT_EQ(entries(dir / "back/sub"), std::vector<std::string>{});
}

TEST_F(CliSafety, ProcessCannotBeDumpedOnceItReadsThePassword) {
    giveToNobody();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string fifo = dir / "password";
    // Made after the handover, so it belongs to root, and nobody gets in through the mode bits
    // that the umask leaves; reading is all the program needs.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    clitest::Launch l = nobodyLaunch({"seal", "in", "out", "--password-file", fifo, "--quiet"});
    l.env = {};
    clitest::Child child(l);
    // The writing end opens once the program has opened the reading end.
    const int writer = openWriterWithin(fifo, std::chrono::seconds(5));
    if (writer < 0) {
        // Killed before child.wait(), which has no time limit and could hang on a program that is
        // stuck.
        child.kill(SIGKILL);
        FAIL() << "the program did not open the FIFO: " << child.wait().err;
    }
    struct stat st {};
    const std::string status = "/proc/" + std::to_string(child.id()) + "/status";
    // The program cannot finish its read until the write below, so this looks at it before it has
    // the password. As nobody's process its entry would belong to nobody if it could be dumped;
    // run as root, the owner would be 0 in either case and prove nothing.
    ASSERT_EQ(::stat(status.c_str(), &st), 0);
    // A process that may not be dumped has its /proc entries owned by root.
    EXPECT_EQ(st.st_uid, 0U);
    ASSERT_EQ(::write(writer, "pw\n", 3), 3);
    ::close(writer);
    const clitest::Finished done = child.wait();
    EXPECT_EQ(done.status, 0) << done.err;
}

}  // namespace
