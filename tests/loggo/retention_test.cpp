/*
 * Checks the retention sweep, loggo::checkDate, and the parseDate it relies on for dates. The
 * fixture sets the zone to UTC and the clock to noon on 10 June 2019; the cases create files, run
 * a sweep and look at what remains and what was printed. A file's age comes from the date in its
 * name, not from its modification time, so freshly created files can count as old. Matching names
 * with an unreadable date are reported and kept.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "loggo/loggo.h"
#include "loggo/support.h"

namespace {

using loggotest::exists;
using loggotest::touch;
using namespace std::chrono;

// The same day as the fixture's clock, passed to checkDate explicitly as today.
constexpr year_month_day june10 = 2019y / June / 10d;

class RetentionTest : public loggotest::LogDirTest {
  protected:
    void SetUp() override {
        LogDirTest::SetUp();
        loggotest::useZone("UTC0");
        loggotest::fixClock(loggotest::utc(2019, 6, 10, 12, 0, 0));
    }

    // One sweep of "vorl" files as of 10 June 2019; returns what it printed.
    static std::string sweep(std::int64_t maxDay) {
        // The config names no directory, so the sweep works in the current one. An empty result
        // means that nothing was reported.
        return loggotest::captureStdout([&] { loggo::checkDate({0, "vorl", maxDay}, june10); });
    }
};

struct Survival {
    std::string name;
    bool survives;
};

void expectSurvival(const std::vector<Survival>& files, const std::string& where = "") {
    for (const Survival& file : files) {
        EXPECT_EQ(exists(where + file.name), file.survives) << where + file.name;
    }
}

TEST_F(RetentionTest, KeepsTheLastMaxDayDaysAndTheFuture) {
    // The oldest date kept is today less MaxDay: 10 June minus 2 is 8 June, so 8 June stays and 7
    // June goes. The date is the third piece between underscores, whatever follows it, so
    // 2019-06-07_2019-06-10 counts as 7 June. Trimming works on single characters, not on the
    // suffix as a whole: 2019-06-07.gol.log loses everything after the 7.
    const std::vector<Survival> files = {
        {"vorl_INFO_2019-06-10.log", true},
        {"vorl_DEBUG_2019-06-09.log", true},
        {"vorl_ERROR_2019-06-08.log", true},
        {"vorl_WARN_2019-06-07.log", false},
        {"vorl_INFO_2019-05-31.log", false},
        {"vorl_INFO_2018-06-10.log", false},
        {"vorl_INFO_2019-06-11.log", true},
        {"vorl_INFO_2030-01-01.log", true},
        // Any word stands in the level's place.
        {"vorl_anyword_2019-06-01.log", false},
        {"vorl__2019-06-01.log", false},
        // More pieces: dated by the third.
        {"vorl_INFO_2019-06-08_x.log", true},
        {"vorl_INFO_2019-06-07_x.log", false},
        {"vorl_INFO_2019-06-07_2019-06-10.log", false},
        // Trailing '.', 'l', 'o', 'g' are trimmed from the date text.
        {"vorl_INFO_2019-06-08.log.log", true},
        {"vorl_INFO_2019-06-07.log.log", false},
        {"vorl_INFO_2019-06-07l.log", false},
        {"vorl_INFO_2019-06-07.gol.log", false},
    };
    for (const Survival& file : files) {
        touch(file.name);
    }

    EXPECT_EQ(sweep(2), "") << "no file here is unparsable";

    expectSurvival(files);
}

TEST_F(RetentionTest, MaxDayZeroKeepsOnlyTodayAndLater) {
    // With MaxDay 0 the oldest date kept is 10 June itself.
    const std::vector<Survival> files = {
        {"vorl_INFO_2019-06-10.log", true},
        {"vorl_INFO_2019-06-09.log", false},
        {"vorl_INFO_2019-06-11.log", true},
    };
    for (const Survival& file : files) {
        touch(file.name);
    }
    sweep(0);
    expectSurvival(files);
}

TEST_F(RetentionTest, TodayIsTheLocalDate) {
    // 12:00 UTC is already 11 June east of +12:00.
    loggotest::useZone("XXX-13");
    touch("vorl_INFO_2019-06-08.log");
    touch("vorl_INFO_2019-06-09.log");

    // No date is passed, so checkDate takes today from the clock in the local zone. Noon UTC plus
    // 13 hours is 01:00 on 11 June, which makes 9 June the oldest date kept; by the UTC date the
    // file of 8 June would have stayed.
    loggotest::captureStdout([] { loggo::checkDate({0, "vorl", 2}); });

    EXPECT_FALSE(exists("vorl_INFO_2019-06-08.log"));
    EXPECT_TRUE(exists("vorl_INFO_2019-06-09.log"));
}

TEST_F(RetentionTest, SkipsNamesThatAreNotItsLogFiles) {
    // The dates here are old enough for deletion, so these files survive by their names alone.
    // Prefix and suffix are matched with case, and vorl_2019-01-01.log has one piece too few.
    // other_INFO_notadate.log must not be reported either, as its prefix belongs to another log.
    const std::vector<std::string> names = {
        "vorl_INFO_2019-01-01.txt",
        "vorl_INFO_2019-01-01.log.gz",
        "vorl_INFO_2019-01-01.LOG",
        "vorl_2019-01-01.log",
        "vorl.log",
        "vorlx_INFO_2019-01-01.log",
        "vor_INFO_2019-01-01.log",
        "VORL_INFO_2019-01-01.log",
        "xvorl_INFO_2019-01-01.log",
        "other_INFO_notadate.log",
        "_vorl_INFO_2019-01-01.log",
        "vorl_INFO_2019-01-01",
    };
    for (const std::string& name : names) {
        touch(name);
    }
    // Directories are passed over even when their names match: the first is not deleted, and the
    // second causes no report about its date.
    loggotest::makeDir("vorl_INFO_2019-01-02.log");
    loggotest::makeDir("vorl_INFO_notadate.log");

    EXPECT_EQ(sweep(2), "");

    for (const std::string& name : names) {
        EXPECT_TRUE(exists(name)) << name;
    }
    EXPECT_TRUE(exists("vorl_INFO_2019-01-02.log"));
}

TEST_F(RetentionTest, LooksAtTheTopLevelOnly) {
    loggotest::makeDir("sub");
    loggotest::makeDir("sub/deeper");
    touch("sub/vorl_INFO_2019-01-01.log");
    touch("sub/deeper/vorl_INFO_2019-01-02.log");
    // Its date is unreadable, so the sweep would print an error if it went below the top level.
    touch("sub/vorl_INFO_bad.log");
    // This one has to go, which proves that the sweep did run.
    touch("vorl_INFO_2019-01-02.log");

    EXPECT_EQ(sweep(2), "") << "nothing below the top level is examined";

    EXPECT_TRUE(exists("sub/vorl_INFO_2019-01-01.log"));
    EXPECT_TRUE(exists("sub/deeper/vorl_INFO_2019-01-02.log"));
    EXPECT_TRUE(exists("sub/vorl_INFO_bad.log"));
    EXPECT_FALSE(exists("vorl_INFO_2019-01-02.log"));
}

TEST_F(RetentionTest, DoesNotFollowSymbolicLinks) {
    const std::string outside = dir + "-outside";
    ASSERT_TRUE(std::filesystem::create_directory(outside));
    // Would be reported as unparsable if the sweep followed the link to this directory.
    touch(outside + "/vorl_INFO_bad.log");
    std::filesystem::create_directory_symlink(outside, "link");
    // A link named like an old log file is a file to the sweep: the link goes,
    // its target stays.
    std::filesystem::create_directory_symlink(outside, "vorl_INFO_2019-01-01.log");
    // A link that loops back into the tree.
    std::filesystem::create_directory_symlink(".", "self");

    const std::string out = sweep(2);
    // Looked up before the cleanup, which removes the outside directory ahead of the expectations.
    const bool targetKept = exists(outside + "/vorl_INFO_bad.log");
    std::filesystem::remove_all(outside);

    EXPECT_EQ(out, "") << "nothing below a link is examined";
    EXPECT_FALSE(exists("vorl_INFO_2019-01-01.log"));
    EXPECT_TRUE(targetKept);
}

TEST_F(RetentionTest, UnparsableDateIsReportedOnEverySweepAndKept) {
    touch("vorl_INFO_notadate.log");
    std::chrono::year_month_day unused;
    std::string parseError;
    // Fetches the parser's own error text, so that the message expected below does not repeat its
    // wording.
    ASSERT_FALSE(loggo::parseDate("notadate", unused, parseError));

    // The second round shows that a sweep does not remember what it has reported. The error lines
    // go to the unconfigured log's files, whose empty prefix does not match vorl, so they add
    // nothing for the next sweep to examine.
    for (int sweepNumber = 1; sweepNumber <= 2; ++sweepNumber) {
        const std::vector<std::string> lines = loggotest::linesOf(sweep(2));
        ASSERT_EQ(lines.size(), 1u) << "sweep " << sweepNumber;
        const auto fields = loggotest::parseLine(lines[0]);
        ASSERT_TRUE(fields) << lines[0];
        EXPECT_EQ(fields->level, "ERROR");
        EXPECT_EQ(fields->function, "loggo::checkDate");
        EXPECT_EQ(fields->message,
                  "loggo delete Parse file fail vorl_INFO_notadate.log notadate " + parseError);
        EXPECT_TRUE(exists("vorl_INFO_notadate.log"));
    }
}

TEST(ParseDate, StrictYearMonthDay) {
    struct Case {
        std::string text;
        bool valid;
        year_month_day date;
    };
    // The form is exactly four, two and two ASCII digits joined by hyphens: a sign, a space, a
    // full-width digit or a missing zero is refused. The day must also exist, so 2000-02-29
    // passes, as 2000 is divisible by 400, while 1900-02-29 fails.
    const std::vector<Case> cases = {
        {"2019-06-10", true, 2019y / June / 10d},
        {"0001-01-01", true, 1y / January / 1d},
        {"9999-12-31", true, 9999y / December / 31d},
        {"2020-02-29", true, 2020y / February / 29d},
        {"2000-02-29", true, 2000y / February / 29d},
        {"2019-02-29", false, {}},
        {"1900-02-29", false, {}},
        {"2019-04-31", false, {}},
        {"2019-01-32", false, {}},
        {"2019-13-01", false, {}},
        {"2019-00-10", false, {}},
        {"2019-06-00", false, {}},
        {"2019-6-10", false, {}},
        {"19-06-10", false, {}},
        {"2019-06-1", false, {}},
        {"2019/06/10", false, {}},
        {"2019-06-10 ", false, {}},
        {" 2019-06-10", false, {}},
        {"2019-06-10x", false, {}},
        {"x2019-06-10", false, {}},
        {"+019-06-10", false, {}},
        {"2019-06-1a", false, {}},
        {"２019-06-10", false, {}},
        {"notadate", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        // Starts at a date that is not in the table, so a success that failed to set it would be
        // noticed.
        year_month_day date = 1970y / January / 1d;
        std::string error;
        EXPECT_EQ(loggo::parseDate(c.text, date, error), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(date, c.date) << c.text;
            EXPECT_EQ(error, "") << c.text;
        } else {
            // The error quotes the rejected text, so empty input shows up as a pair of quotes.
            // What date holds after a failure is not checked, so callers should not rely on it.
            EXPECT_NE(error.find("\"" + c.text + "\""), std::string::npos) << error;
        }
    }
}

}  // namespace
