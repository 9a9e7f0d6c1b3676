// What a run keeps of each file besides its bytes: the permission bits and the
// modification time, from plain file to every member and back.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "jobrun.h"

namespace {

using jobrun::MiB;

struct Attributes {
    mode_t bits = 0;
    struct timespec mtime {};
};

Attributes attributesOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {static_cast<mode_t>(st.st_mode & 07777), st.st_mtim};
}

::testing::AssertionResult sameAttributes(const std::string& path, mode_t bits,
                                          const struct timespec& mtime) {
    const Attributes a = attributesOf(path);
    if (a.bits == bits && a.mtime.tv_sec == mtime.tv_sec && a.mtime.tv_nsec == mtime.tv_nsec) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << path << ": bits " << std::oct << a.bits << " time "
                                         << std::dec << a.mtime.tv_sec << "." << a.mtime.tv_nsec;
}

TEST(Attributes, BitsAndTimeGoFromPlainFileToEveryMemberAndBack) {
    const struct timespec past { 1000000000, 123456789 };
    for (const mode_t bits : {0600, 0400, 0640, 0755, 0777}) {
        SCOPED_TRACE(std::to_string(bits));
        scratch::Dir dir;
        const std::string plain = dir.path("plain");
        const std::string sealed = dir.path("sealed");
        scratch::makeDir(plain);
        const std::string file = plain + "/a.bin";
        const std::string data = jobrun::randomBytes(5 * MiB / 2, bits);
        scratch::writeFile(file, data);
        const struct timespec times[2] = {past, past};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        ASSERT_EQ(::chmod(file.c_str(), bits), 0);

        // Twice: a later seal replaces members whose bits forbid writing.
        for (int round = 0; round < 2; ++round) {
            const jobrun::Job job = jobrun::sealTree(plain, sealed, MiB);
            ASSERT_TRUE(job.ok()) << *job.abortText;
        }
        const auto members = jobrun::setMembers(sealed + "/a.bin.vorlantexium");
        ASSERT_EQ(members.size(), 3U);
        for (const std::string& member : members) {
            EXPECT_TRUE(sameAttributes(member, bits, past));
        }

        // The opened file takes its sealed file's, whatever they have become.
        const struct timespec later { 1200000000, 5 };
        const std::string first = members.front();
        const struct timespec laterTimes[2] = {later, later};
        ASSERT_EQ(::utimensat(AT_FDCWD, first.c_str(), laterTimes, 0), 0);
        const jobrun::Job opened = jobrun::openTree(sealed, dir.path("back"));
        ASSERT_TRUE(opened.ok()) << *opened.abortText;
        EXPECT_TRUE(sameAttributes(dir.path("back/a.bin"), bits, later));
        EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(dir.path("back/a.bin")), data));
    }
}

}  // namespace
