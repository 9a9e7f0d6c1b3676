/*
 * Checks how a log line is put together: level name, local time, call site and the message filled
 * in from its template. The first case sends a line through loggo::Info and reads it back from the
 * file; the others call the building functions directly with chosen input. The expected times
 * depend on the process's time zone, so the cases that compare a time set the zone first.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "loggo/loggo.h"
#include "loggo/support.h"

namespace {

using loggotest::utc;

class LogLineTest : public loggotest::LogDirTest {};

TEST_F(LogLineTest, CarriesLevelTimeCallSiteAndMessage) {
    loggotest::useZone("CST-8");
    // The clock is not fixed here; the two readings around the call bound the time that the line
    // may carry.
    const auto before = std::chrono::system_clock::now();
    // __LINE__ must stay on the same source line as the call, because the number in the message is
    // compared below with the line of the recorded call site.
    loggo::Info("called on line %v", __LINE__);
    const auto after = std::chrono::system_clock::now();

    // Unconfigured, so the file name has an empty prefix.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        files.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(files.size(), 2u);  // the INFO and the DEBUG file
    const std::string text = loggotest::readFile("_INFO_" + loggo::localDate(before) + ".log");
    ASSERT_TRUE(text.ends_with("\n"));
    const std::vector<std::string> lines = loggotest::linesOf(text);
    ASSERT_EQ(lines.size(), 1u) << text;
    const auto fields = loggotest::parseLine(lines[0]);
    ASSERT_TRUE(fields) << lines[0];
    EXPECT_EQ(fields->level, "INFO");
    // Relative to the source tree, wherever it was built.
    EXPECT_EQ(fields->file, "tests/loggo/line_test.cpp");
    EXPECT_EQ(fields->message, "called on line " + std::to_string(fields->line));
    EXPECT_EQ(fields->function,
              "{anonymous}::LogLineTest_CarriesLevelTimeCallSiteAndMessage_Test::TestBody");

    // The time is the system clock's, read in the local zone.
    ASSERT_TRUE(fields->time.ends_with("+08:00")) << fields->time;
    // strptime reads up to the seconds and leaves the offset unread. timegm then takes the fields
    // as UTC, so the eight hours come off by hand: 14:03:07+08:00 becomes 06:03:07 UTC.
    std::tm parts{};
    ASSERT_NE(strptime(fields->time.c_str(), "%Y-%m-%dT%H:%M:%S", &parts), nullptr);
    const auto logged = std::chrono::system_clock::from_time_t(timegm(&parts) - 8 * 3600);
    // The line carries whole seconds, so the lower bound is rounded down too; a call at 5.7 s is
    // logged as 5 and would otherwise seem too early.
    EXPECT_GE(logged, std::chrono::floor<std::chrono::seconds>(before));
    EXPECT_LE(logged, after);
}

TEST(LogLine, IsTheTemplateFilledInOrder) {
    loggotest::useZone("CST-8");
    loggotest::fixClock(utc(2019, 6, 10, 6, 3, 7));
    // The call site is recorded where the Format is constructed, so the expected line is this one
    // and not that of the genLog call.
    const loggo::Format format("%v of %v");
    const std::uint_least32_t line = format.where.line();

    EXPECT_EQ(
        loggo::genLog(loggo::LEVEL_WARN, format, {"one", "two"}),
        "[WARN] [2019-06-10T14:03:07+08:00] [" + std::string(__FILE__) + ":" +
            std::to_string(line) +
            "] [{anonymous}::LogLine_IsTheTemplateFilledInOrder_Test::TestBody] one of two\n");
}

TEST(LogLine, UnknownCallSiteIsNil) {
    loggotest::useZone("UTC0");
    loggotest::fixClock(utc(2019, 6, 10, 6, 3, 7));
    // A default source_location names no place: file and function come out as NIL and the line as
    // 0. Level 7 has no name and gives NIL as well.
    EXPECT_EQ(loggo::genLog(7, loggo::Format("lost", std::source_location()), {}),
              "[NIL] [2019-06-10T06:03:07Z] [NIL:0] [NIL] lost\n");
}

TEST(LogLine, ControlCharactersOfArgumentsAreEscaped) {
    // The template's own line feed stays, while the argument's becomes a backslash and an n. An
    // argument thus cannot begin a line that looks like a separate log entry.
    const std::string line =
        loggo::genLog(loggo::LEVEL_INFO, loggo::Format("a\nb %v"), {"c\n[ERROR] forged"});
    EXPECT_TRUE(line.ends_with("] a\nb c\\n[ERROR] forged\n")) << line;

    struct Case {
        std::string text;
        std::string logged;
    };
    // Line feed, carriage return and tab get their short escapes, other control bytes \x and two
    // hex digits. Bytes from 0x80 up pass unchanged, valid UTF-8 or not. Backslashes are not
    // doubled, so a real line feed and a typed \n look alike afterwards. The length 13 is needed
    // because the text contains a null byte, at which a plain literal would end.
    const std::vector<Case> cases = {
        {"/in/plain name.txt", "/in/plain name.txt"},
        {"lf\ncr\rtab\t", "lf\\ncr\\rtab\\t"},
        {std::string("nul\0esc\x1b del\x7f", 13), "nul\\x00esc\\x1b del\\x7f"},
        {"back\\slash \\n", "back\\slash \\n"},
        {"\xff\xfe not UTF-8, \xe4\xb8\xad UTF-8", "\xff\xfe not UTF-8, \xe4\xb8\xad UTF-8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loggo::escapeControls(c.text), c.logged) << c.logged;
    }
}

TEST(LogLine, LevelNames) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "DEBUG"}, {1, "INFO"}, {2, "WARN"}, {3, "ERROR"}, {4, "NIL"}, {-1, "NIL"}};
    for (const auto& [level, name] : cases) {
        EXPECT_EQ(loggo::levelName(level), name) << level;
    }
}

TEST(LogLine, FormatMessage) {
    struct Case {
        std::string format;
        std::vector<std::string> args;
        std::string message;
    };
    // A placeholder without an argument becomes %!v(MISSING), and surplus arguments are gathered
    // in one EXTRA note at the end, even after an empty template. %% gives one percent sign; %d
    // and a lone % stay as they are. Inserted text is not scanned again, so an argument "%v and
    // %%" comes out unchanged.
    const std::vector<Case> cases = {
        {"no placeholders", {}, "no placeholders"},
        {"load Done %v", {"/in/a.txt"}, "load Done /in/a.txt"},
        {"%v%v|%v", {"a", "b", "c"}, "ab|c"},
        {"diff size %v %v", {"3"}, "diff size 3 %!v(MISSING)"},
        {"only %v", {"a", "b", "c"}, "only a%!(EXTRA b, c)"},
        {"", {"x"}, "%!(EXTRA x)"},
        {"100%% of %v", {"it"}, "100% of it"},
        {"%d and %", {}, "%d and %"},
        {"%v", {"%v and %%"}, "%v and %%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loggo::formatMessage(c.format, c.args), c.message) << c.format;
    }
}

TEST(LogLine, ArgumentsInTheirNaturalText) {
    EXPECT_EQ(loggo::toText(std::string("text")), "text");
    EXPECT_EQ(loggo::toText("literal"), "literal");
    // Too large for 32 bits, so a narrowing conversion would show.
    EXPECT_EQ(loggo::toText(std::int64_t{-1234567890123}), "-1234567890123");
    EXPECT_EQ(loggo::toText(7u), "7");
    EXPECT_EQ(loggo::toText(true), "true");
}

TEST(LogLine, LocalTimeInRfc3339) {
    struct Case {
        const char* zone;
        std::chrono::system_clock::time_point at;
        std::string time;
        std::string date;
    };
    // POSIX zone strings count westward, so CST-8 is +08:00 and EST5 is -05:00. The date follows
    // the local time: 18:00 UTC on 10 June is 02:00 on 11 June at +08:00. Milliseconds are cut off
    // rather than rounded, and a zero offset is written Z.
    const std::vector<Case> cases = {
        {"UTC0", utc(2019, 6, 10, 6, 3, 7), "2019-06-10T06:03:07Z", "2019-06-10"},
        {"CST-8", utc(2019, 6, 10, 6, 3, 7), "2019-06-10T14:03:07+08:00", "2019-06-10"},
        {"CST-8", utc(2019, 6, 10, 18, 0, 0), "2019-06-11T02:00:00+08:00", "2019-06-11"},
        {"EST5", utc(2019, 6, 10, 3, 0, 0), "2019-06-09T22:00:00-05:00", "2019-06-09"},
        {"IST-5:30", utc(2019, 1, 2, 0, 0, 59), "2019-01-02T05:30:59+05:30", "2019-01-02"},
        {"NPT-5:45", utc(2019, 12, 31, 18, 15, 0), "2020-01-01T00:00:00+05:45", "2020-01-01"},
        {"UTC0", utc(1999, 1, 1, 0, 0, 0) + std::chrono::milliseconds(999), "1999-01-01T00:00:00Z",
         "1999-01-01"},
    };
    for (const Case& c : cases) {
        loggotest::useZone(c.zone);
        EXPECT_EQ(loggo::localTime(c.at), c.time) << c.zone;
        EXPECT_EQ(loggo::localDate(c.at), c.date) << c.zone;
    }
}

}  // namespace
