// A base name whose set's names would not fit in a directory entry stops the
// run, before anything is written, with the file and the limit named; one that
// fits is sealed.
#include <gtest/gtest.h>

#include <string>

#include "jobrun.h"

namespace {

TEST(LongName, SealedNameMustFitTheDirectoryEntry) {
    struct Case {
        std::size_t length;
        std::size_t bytes;  // at a part size of 1 MiB
        std::size_t room;   // what the names of the set leave for the base name
    };
    // A part's name ".vorlantexium.N" is longer than the sealed file's ".vorlantexium".
    const Case cases[] = {{242, 5, 242},
                          {243, 5, 242},
                          {255, 0, 242},
                          {240, 2 * jobrun::MiB, 240},
                          {241, 2 * jobrun::MiB, 240},
                          {239, 12 * jobrun::MiB, 239},
                          {240, 12 * jobrun::MiB, 239}};
    for (const Case c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " " + std::to_string(c.bytes));
        scratch::Dir dir;
        const std::string in = dir.path("in");
        const std::string out = dir.path("out");
        scratch::makeDir(in);
        const std::string name(c.length, 'n');
        scratch::writeFile(in + "/" + name, jobrun::randomBytes(c.bytes, 1));

        const jobrun::Job job = jobrun::sealTree(in, out, jobrun::MiB);

        if (c.length <= c.room) {
            EXPECT_TRUE(job.ok()) << *job.abortText;
            EXPECT_TRUE(scratch::exists(out + "/" + name + ".vorlantexium"));
            continue;
        }
        const std::string text =
            "file name too long to seal: " + in + "/" + name + " (" + std::to_string(c.length) +
            " bytes; the names of its set leave room for " + std::to_string(c.room) + ")";
        EXPECT_EQ(job.abortText, text);
        EXPECT_EQ(job.errors(), std::vector<std::string>{text});
        EXPECT_FALSE(scratch::exists(out + "/" + name + ".vorlantexium"));
    }
}

}  // namespace
