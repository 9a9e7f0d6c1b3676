// What both programs set first: no core dumps, and no death by SIGPIPE, so a
// run whose standard output nobody reads goes on to the end.
#include "alg/processguard.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "jobrun.h"

namespace {

TEST(ProcessGuard, RunGoesOnWhenStandardOutputIsAClosedPipeAndNothingCanBeDumped) {
    scratch::Dir dir;
    scratch::makeDir(dir.path("in"));
    const std::string data = jobrun::randomBytes(3 * jobrun::MiB, 5);
    scratch::writeFile(dir.path("in/a.bin"), data);

    // In a child of its own: the settings are the whole process's.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alg::guardProcess();
        int ends[2];
        if (::pipe(ends) != 0) ::_exit(3);
        ::close(ends[0]);
        ::dup2(ends[1], STDOUT_FILENO);
        alg::Progress p;
        std::string key = "secret";
        try {
            alg::dojob(p.jobtotal, p.jobdone, p.filetotal, p.filedone, dir.path("in"),
                       dir.path("out"), true, key, jobrun::MiB);
        } catch (const alg::Abort&) {
            ::_exit(2);
        }
        ::_exit(::prctl(PR_GET_DUMPABLE) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: dumpable; 2: the run failed";
    std::string sealed;
    for (const std::string& member : jobrun::setMembers(dir.path("out/a.bin.vorlantexium"))) {
        sealed += scratch::readFile(member);
    }
    EXPECT_TRUE(jobrun::sameBytes(sealed, jobrun::sealedStream(data, "secret")));
}

}  // namespace
