#include "cli/json.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
