/*
 * Checks which files loggo::OwnFiles counts as the log's own. It is built from a Config and then
 * asked about a directory and a name: the directory must be the configured one, however it is
 * written, and the name must consist of prefix, known level and real date, then .log.
 */
#include "loggo/ownfiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "loggo/support.h"

namespace {

class OwnFilesTest : public loggotest::LogDirTest {
  protected:
    void SetUp() override {
        LogDirTest::SetUp();
        loggotest::makeDir("logs");
        loggotest::makeDir("other");
    }
    const loggo::Config config{loggo::LEVEL_DEBUG, "vorl", 2, "logs"};
};

TEST_F(OwnFilesTest, NamesOfTheLogsFormInItsDirectoryOnly) {
    struct Case {
        const char* name;
        bool own;
    };
    // The false entries are near misses: NOTE is no level, June has 30 days, and extra text before
    // or after spoils the match. This is stricter than the retention sweep, which accepts any word
    // in the level's place.
    const std::vector<Case> cases = {
        {"vorl_INFO_2019-06-10.log", true},
        {"vorl_DEBUG_2030-01-01.log", true},
        {"vorl_WARN_2019-06-10.log", true},
        {"vorl_ERROR_2019-06-10.log", true},
        {"vorl_NOTE_2019-06-10.log", false},
        {"vorl_INFO_2019-06-31.log", false},
        {"vorl_INFO_2019-06-10.log.txt", false},
        {"vorl_INFO_2019-06-10_x.log", false},
        {"vorl_2019-06-10.log", false},
        {"vorlx_INFO_2019-06-10.log", false},
        {"xvorl_INFO_2019-06-10.log", false},
        {"_INFO_2019-06-10.log", false},
        {"notes.txt", false},
    };
    const loggo::OwnFiles own(config);
    for (const Case& c : cases) {
        EXPECT_EQ(own.contains("logs", c.name), c.own) << c.name;
        EXPECT_FALSE(own.contains("other", c.name)) << c.name;
    }
}

TEST_F(OwnFilesTest, TheDirectoryHoweverItIsSpelled) {
    std::filesystem::create_directory_symlink("logs", "link");
    const loggo::OwnFiles own(config);
    const std::string name = "vorl_INFO_2019-06-10.log";
    // These lead to one directory by different texts, one of them through a symbolic link, so
    // comparing path strings would not be enough.
    const std::vector<std::string> spellings = {"logs",          "logs/",       "./logs//",
                                                "other/../logs", dir + "/logs", "link"};
    for (const std::string& spelling : spellings) {
        EXPECT_TRUE(own.contains(spelling, name)) << spelling;
    }
    // A directory that does not exist gives false, not an exception.
    EXPECT_FALSE(own.contains("missing", name));
    EXPECT_FALSE(own.contains(".", name));

    // The working directory, when the log writes there.
    const loggo::OwnFiles here({loggo::LEVEL_DEBUG, "vorl", 2, ""});
    EXPECT_TRUE(here.contains(".", name));
    EXPECT_TRUE(here.contains(dir + "/", name));
    EXPECT_FALSE(here.contains("logs", name));
}

TEST_F(OwnFilesTest, NoneBeforeTheLogIsConfigured) {
    const loggo::OwnFiles unconfigured;
    // The unconfigured log does write files with an empty prefix, yet they are not counted as its
    // own.
    EXPECT_FALSE(unconfigured.contains(".", "_INFO_2019-06-10.log"));
    EXPECT_FALSE(unconfigured.contains(".", "vorl_INFO_2019-06-10.log"));
}

}  // namespace
