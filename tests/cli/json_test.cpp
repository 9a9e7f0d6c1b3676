/*
 * Pins the exact text the command line prints for strings, objects and file names, by comparing
 * whole results. Each table row pairs raw bytes with the text expected for them. The tests share
 * no state, but the last one builds on the first: a name that has to be quoted takes the same
 * escapes as a JSON string.
 */
#include "cli/json.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(JsonString, KeepsUtf8AndEscapesEveryOtherByteLosslessly) {
    const struct {
        std::string bytes;
        std::string json;
    } cases[] = {
        {"plain.txt", "\"plain.txt\""},
        {"quote\" back\\slash", "\"quote\\\" back\\\\slash\""},
        {"line\nfeed\ttab\rcr", "\"line\\nfeed\\ttab\\rcr\""},
        {std::string("nul\0bell\x07"
                     "del\x7f",
                     13),
         "\"nul\\u0000bell\\u0007del\\u007f\""},
        {"加密 ü €", "\"加密 ü €\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // outside the basic plane
        {"\xff", "\"\\udcff\""},
        {"a\x80z", "\"a\\udc80z\""},
        {"\xC3", "\"\\udcc3\""},                                   // a sequence cut short
        {"\xC0\xAF", "\"\\udcc0\\udcaf\""},                        // overlong
        {"\xED\xA0\x80", "\"\\udced\\udca0\\udc80\""},             // a surrogate in UTF-8
        {"\xF4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},  // past U+10FFFF
        {"\xE2\x82", "\"\\udce2\\udc82\""},
        {"\xE2\x82\xAC\xE2", "\"€\\udce2\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::jsonString(c.bytes), c.json) << c.json;
    }
}

TEST(JsonObject, WritesMembersInOrder) {
    // A double is written with three decimals, so 1.5 gives 1.500, and jsonName turns the blank in
    // a name into an underscore.
    const std::string text = cli::JsonObject()
                                 .add("type", "set")
                                 .add("size", std::int64_t{-5})
                                 .add("complete", false)
                                 .add("seconds", 1.5)
                                 .addNull("gap")
                                 .addRaw("members", "[]")
                                 .add(cli::jsonName("missing set"), std::int64_t{0})
                                 .text();
    EXPECT_EQ(text,
              "{\"type\":\"set\",\"size\":-5,\"complete\":false,\"seconds\":1.500,\"gap\":null,"
              "\"members\":[],\"missing_set\":0}");
    EXPECT_EQ(cli::JsonObject().text(), "{}");
}

TEST(TextName, QuotedOnlyWhereALineWouldBreakOrMislead) {
    // A leading quote forces quoting, since the bare name would look already quoted; quotes
    // further in do not. Byte 0xE9 stays raw alone but is escaped once a line feed forces quoting.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"sub/a.txt", "sub/a.txt"},
        {"with blank \\ and \"quote\"", "with blank \\ and \"quote\""},
        {"caf\xc3\xa9 \xe4\xb8\xad", "caf\xc3\xa9 \xe4\xb8\xad"},
        {"caf\xe9", "caf\xe9"},  // no UTF-8, but nothing breaks the line
        {"two\nlines", "\"two\\nlines\""},
        {"cr\rtab\t", "\"cr\\rtab\\t\""},
        {"esc\x1b[2J", "\"esc\\u001b[2J\""},
        {"\"quoted", "\"\\\"quoted\""},
        {"lf\n\xe9", "\"lf\\n\\udce9\""},
    };
    for (const auto& [name, shown] : cases) {
        EXPECT_EQ(cli::textName(name), shown) << testing::PrintToString(name);
    }
}

}  // namespace
