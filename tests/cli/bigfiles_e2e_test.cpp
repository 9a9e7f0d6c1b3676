// With --direct, big files stream past the page cache into room taken on
// disk ahead of their bytes: a run killed while a member already has its
// whole length leaves nothing a later seal passes over, and a file system
// that takes no direct I/O gets the same bytes through the cache.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "clirun.h"
#include "spawn.h"
#include "support/snapshot.h"

namespace {

namespace fs = std::filesystem;
using clitest::PW;

constexpr std::size_t MiB = 1048576;
// One member, the sealed file, enough to be streamed direct: a kill while it
// is written leaves a set of the whole length.
const std::string SPLIT = "1000000000";
constexpr std::size_t SIZE = 48 * MiB + 5;
const std::string SEALED = "one.bin.vorlantexium";

class BigFiles : public clitest::CliRun {
  protected:
    BigFiles() {
        scratch::writeFile(dir / "big/one.bin", scratch::noise(SIZE, 21));
        const clitest::Finished sealed = run(sealArgs("ref"), PW);
        EXPECT_EQ(sealed.status, 0) << sealed.err;
    }

    static std::vector<std::string> sealArgs(const std::string& output) {
        return {"seal", "big", output, "--split", SPLIT, "--direct", "-q"};
    }
};

TEST_F(BigFiles, AKillWhileAMemberHasItsLengthButNotItsBytesIsSealedAgain) {
    const std::string reference = scratch::readFile(dir / "ref/" + SEALED);
    ASSERT_EQ(reference.size(), SIZE);
    for (const std::vector<std::string>& compare :
         {std::vector<std::string>{}, std::vector<std::string>{"--checksum"}}) {
        const std::string output = compare.empty() ? "out" : "out-checksum";
        SCOPED_TRACE(output);
        const std::string sealed = dir / output + "/" + SEALED;
        // Killed as soon as the sealed file has its whole length: most
        // times its bytes are still on their way.
        bool caught = false;
        for (int attempt = 0; attempt < 40 && !caught; ++attempt) {
            fs::remove_all(dir / output);
            clitest::Child child(launch(sealArgs(output), PW));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < deadline) {
                struct stat st {};
                if (::stat(sealed.c_str(), &st) == 0 &&
                    static_cast<std::size_t>(st.st_size) == SIZE) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            child.kill(SIGKILL);
            const clitest::Finished killed = child.wait();
            const std::string left = scratch::readFileIfAny(sealed);
            caught = killed.signal == SIGKILL && left.size() == SIZE && left != reference;
        }
        ASSERT_TRUE(caught) << "no kill fell while the sealed file was written";

        std::vector<std::string> args = sealArgs(output);
        args.insert(args.end(), compare.begin(), compare.end());
        const clitest::Finished again = run(args, PW);
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(sealedSets(output) == sealedSets("ref"), true)
            << "the set the kill left was passed over";
    }
}

TEST_F(BigFiles, AFileSystemWithoutDirectIoGetsTheSameBytesThroughTheCache) {
    // A memory file system refuses O_DIRECT; mounted in namespaces of the
    // test's own, it needs no privilege and is gone with them. What the runs
    // wrote there is copied out before it goes.
    fs::create_directories(dir / "mnt");
    const std::string cli = VORL_CLI_PATH;
    const std::string script =
        "mount -t ramfs none mnt || exit 10\n"
        "dd if=/dev/zero of=mnt/probe bs=4096 count=1 oflag=direct 2>/dev/null && exit 11\n"
        "rm -f mnt/probe\n"
        "'" +
        cli + "' seal big mnt/box --direct --split " + SPLIT +
        " -q || exit 1\n"
        "'" +
        cli +
        "' open mnt/box mnt/back --direct -q || exit 2\n"
        "cp -r mnt/box mnt/back . || exit 3\n";
    clitest::Launch l =
        launch({"--user", "--map-root-user", "--mount", "/bin/sh", "-c", script}, PW);
    l.program = "/usr/bin/unshare";
    l.env.push_back("PATH=/usr/sbin:/usr/bin:/sbin:/bin");
    const clitest::Finished f = clitest::runCli(l);
    if (f.status == 10 || !fs::exists(dir / "mnt")) GTEST_SKIP() << "no namespace: " << f.err;
    if (f.status == 11) GTEST_SKIP() << "this kernel's ramfs takes direct I/O";
    if (f.status != 0 && f.err.find("unshare") != std::string::npos) {
        GTEST_SKIP() << "no namespace: " << f.err;
    }
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(sealedSets("box") == sealedSets("ref"), true);
    EXPECT_EQ(tree("back") == tree("big"), true);
}

}  // namespace
