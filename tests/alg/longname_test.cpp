// A base name whose sealed name would not fit in a directory entry stops the
// run with the file and the limit named; one that fits is sealed.
#include <gtest/gtest.h>

#include <string>

#include "jobrun.h"

namespace {

TEST(LongName, SealedNameMustFitTheDirectoryEntry) {
    struct Case {
        std::size_t length;
        bool sealed;
    };
    for (const Case c : {Case{242, true}, Case{243, false}, Case{255, false}}) {
        SCOPED_TRACE(c.length);
        scratch::Dir dir;
        const std::string in = dir.path("in");
        const std::string out = dir.path("out");
        scratch::makeDir(in);
        const std::string name(c.length, 'n');
        scratch::writeFile(in + "/" + name, "data");

        const jobrun::Job job = jobrun::sealTree(in, out);

        if (c.sealed) {
            EXPECT_TRUE(job.ok()) << *job.abortText;
            EXPECT_TRUE(scratch::exists(out + "/" + name + ".vorlantexium"));
            continue;
        }
        const std::string text = "file name too long to seal: " + in + "/" + name + " (" +
                                 std::to_string(c.length) +
                                 " bytes; a sealed name leaves room for 242)";
        EXPECT_EQ(job.abortText, text);
        EXPECT_EQ(job.errors(), std::vector<std::string>{text});
    }
}

}  // namespace
