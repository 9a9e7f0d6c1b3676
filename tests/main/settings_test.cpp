/*
 * Checks how the settings record is turned into JSON, parsed back, and saved to and loaded from a
 * fixed file name in the working directory. Two tables drive the pure text functions: one pairs
 * raw texts with their escaped form, the other pairs file contents with the expected record or
 * with none. The encoding table is used a second time for a round trip through the parser. The
 * file tests each run in a temporary directory that becomes the process's working directory, and
 * they put directories, links and FIFOs under the settings name to see that saving and loading
 * neither follow nor wait.
 */
#include "main/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

namespace vorlui {
namespace {

using namespace std::string_literals;

// Builds the whole expected text for a record in which just Input is set. The argument goes in as
// it is, so it must already be in escaped form.
std::string document(const std::string& input) {
    return R"({"Input":")" + input + R"(","Output":"","Do":"","Split":"","Pass":""})";
}

struct EncodeCase {
    const char* name;
    std::string raw;
    std::string escaped;
    bool validUtf8;  // then the text reads back unchanged
};

const std::vector<EncodeCase> encodeCases = {
    {"Plain", "/data/in/", "/data/in/", true},
    {"Empty", "", "", true},
    {"QuoteAndBackslash", R"(a"b\c)", R"(a\"b\\c)", true},
    {"ShortEscapes", "a\nb\rc\td", R"(a\nb\rc\td)", true},
    {"OtherControls", "\x01\x08\x0c\x1f", R"(\u0001\u0008\u000c\u001f)", true},
    {"Nul", "a\0b"s, R"(a\u0000b)", true},
    {"DelAndSlashAsIs", "\x7f/", "\x7f/", true},
    {"HtmlCharacters", "<a>&", R"(\u003ca\u003e\u0026)", true},
    {"LineAndParagraphSeparators", "\u2028x\u2029", R"(\u2028x\u2029)", true},
    {"NeighboursOfSeparatorsAsIs", "\u2027\u202a", "\u2027\u202a", true},
    {"NonAsciiAsIs", "加密/😀/é", "加密/😀/é", true},
    {"ReplacementCharacterAsIs", "\xEF\xBF\xBD", "\xEF\xBF\xBD", true},
    {"LongestValidSequences", "\xF4\x8F\xBF\xBF\xED\x9F\xBF\xE0\xA0\x80",
     "\xF4\x8F\xBF\xBF\xED\x9F\xBF\xE0\xA0\x80", true},
    {"StrayContinuationByte", "a\x80z", R"(a\ufffdz)", false},
    {"ByteFF", "\xff", R"(\ufffd)", false},
    {"OverlongTwoBytes", "\xC0\xAF", R"(\ufffd\ufffd)", false},
    {"OverlongThreeBytes", "\xE0\x80\x80", R"(\ufffd\ufffd\ufffd)", false},
    {"Surrogate", "\xED\xA0\x80", R"(\ufffd\ufffd\ufffd)", false},
    {"PastU10FFFF", "\xF4\x90\x80\x80", R"(\ufffd\ufffd\ufffd\ufffd)", false},
    {"LeadByteF5", "\xF5\x80", R"(\ufffd\ufffd)", false},
    {"TruncatedBeforeAscii", "\xE4\xB8z", R"(\ufffd\ufffdz)", false},
    {"TruncatedAtEnd", "x\xE4\xB8", R"(x\ufffd\ufffd)", false},
    {"InvalidThenEscaped", "\xC2<", R"(\ufffd\u003c)", false},
};

// GoogleTest finds this through the argument's namespace and prints the name in place of the raw
// bytes of the struct.
void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << c.name;
}

class EncodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, WritesTheTextEscaped) {
    Config c;
    c.Input = GetParam().raw;
    EXPECT_EQ(encodeSettings(c), document(GetParam().escaped));
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique
// within the suite, which limits what the name column may hold.
INSTANTIATE_TEST_SUITE_P(Texts, EncodeTest, testing::ValuesIn(encodeCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(EncodeSettings, ValidTextsReadBackUnchanged) {
    for (const EncodeCase& t : encodeCases) {
        if (!t.validUtf8) continue;
        Config c;
        c.Input = t.raw;
        const std::optional<Config> back = parseSettings(encodeSettings(c));
        ASSERT_TRUE(back.has_value()) << t.name;
        EXPECT_EQ(back->Input, t.raw) << t.name;
    }
}

TEST(EncodeSettings, WritesTheFiveMembersInOrderWithoutThePassword) {
    // The initialisers fill the fields by position: Input, Output, Do, Split, Pass. The password
    // is set here so that the empty "Pass" in the expected text proves it was dropped.
    const Config c{"/in/", "/out/", "解密", "20G", "123456"};
    EXPECT_EQ(encodeSettings(c),
              R"({"Input":"/in/","Output":"/out/","Do":"解密","Split":"20G","Pass":""})");
}

// An expected value of nullopt means the whole text is refused. That differs from Config{}, where
// the text is accepted and leaves all fields empty.
struct ParseCase {
    const char* name;
    std::string bytes;
    std::optional<Config> expected;
};

Config only(std::string input) {
    return Config{std::move(input), "", "", "", ""};
}

// A depth of 2 gives {"deep":[[]],"Input":"a"}. At the 100000 used below, a parser that calls
// itself once per level could run out of stack before it reaches Input.
std::string deeplyNested(std::size_t depth) {
    return R"({"deep":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"Input":"a"})";
}

const std::vector<ParseCase> parseCases = {
    {"AllFive", R"({"Input":"/i/","Output":"/o/","Do":"解密","Split":"4G","Pass":"pw"})",
     Config{"/i/", "/o/", "解密", "4G", "pw"}},
    {"EmptyObject", "{}", Config{}},
    {"TopLevelNull", "null", Config{}},
    {"MissingMembersStayEmpty", R"({"Split":"10G"})", Config{"", "", "", "10G", ""}},
    {"SurroundingWhiteSpace", " \t\r\n{\"Input\" : \"a\" }\n \r\t", only("a")},
    {"NamesInOtherCase", R"({"input":"a","OUTPUT":"b","dO":"c","sPLIT":"d","pass":"e"})",
     Config{"a", "b", "c", "d", "e"}},
    {"LaterDuplicateWinsExactFirst", R"({"Input":"a","input":"b"})", only("b")},
    {"LaterDuplicateWinsFoldedFirst", R"({"input":"b","Input":"a"})", only("a")},
    {"NullMemberLeavesFieldEmpty", R"({"Input":null})", only("")},
    {"NullDuplicateKeepsEarlierValue", R"({"Input":"a","Input":null})", only("a")},
    {"UnknownMembersOfAnyTypeIgnored",
     R"({"n":5,"b":true,"z":null,"f":-1.5e300,"a":[1,{"Input":7}],"o":{"Input":3,"x":[null]},)"
     R"("Input":"a"})",
     only("a")},
    {"NumbersPastDoubleRangeInUnknownMembersIgnored",
     R"({"x":1e400,"y":[-1e999,{"z":2E+400}],"Input":"a","w":)" + std::string(400, '9') + "}",
     only("a")},
    {"NamesCloseToFieldsIgnored", R"({"Inpu":"x","Input ":"y","İnput":"z","Ｉnput":"w"})",
     Config{}},
    {"EscapesDecoded", R"({"Input":"\u003c\u0026\"\\\/\n\u4e2d\ud83d\ude00"})",
     only("<&\"\\/\n中😀")},
    {"BrokenUtf8ReadAsReplacement", "{\"Input\":\"a\xff\xE4\xB8z\"}",
     only("a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz")},
    {"DeeplyNestedUnknownMember", deeplyNested(100000), only("a")},
    {"LoneSurrogateEscapesInUnknownMembersIgnored",
     R"({"x":"\ud800","y":["\uDFFF",{"z":"a\udbff\u0041"}],"Input":"a"})", only("a")},
    {"LoneSurrogateEscapeForFieldReadAsReplacement", R"({"Input":"a\ud800b"})", only("a\uFFFDb")},
    {"LoneSurrogateEscapesBesideAPair", R"({"Input":"\ud800\ud83d\ude00\udc00\ud800\u0041"})",
     only("\uFFFD😀\uFFFD\uFFFDA")},
    {"NumberTextsInStringsKept", R"({"Input":"1e400 \"-0.5\" 07"})", only("1e400 \"-0.5\" 07")},
    {"NumberForField", R"({"Split":5})", std::nullopt},
    {"BooleanForField", R"({"Do":true})", std::nullopt},
    {"ObjectForField", R"({"Input":{}})", std::nullopt},
    {"ArrayForField", R"({"Pass":[]})", std::nullopt},
    {"NumberForFieldInOtherCase", R"({"output":1.5})", std::nullopt},
    {"NumberForFieldAfterItsString", R"({"Input":"a","input":0})", std::nullopt},
    {"NumberPastDoubleRangeForField", R"({"Input":"a","split":-1e400})", std::nullopt},
    {"NumberPastDoubleRangeAtTopLevel", "1e400", std::nullopt},
    {"SyntaxErrorAfterNumberPastDoubleRange", R"({"x":1e400,})", std::nullopt},
    {"DoubleMinusBeforeNumber", R"({"x":[--1e400]})", std::nullopt},
    {"MinusAlone", R"({"x":-})", std::nullopt},
    {"FractionWithoutDigits", R"({"x":1.})", std::nullopt},
    {"LeadingZero", R"({"x":01})", std::nullopt},
    {"LeadingPoint", R"({"x":.5})", std::nullopt},
    {"LeadingPlus", R"({"x":+1})", std::nullopt},
    {"ExponentWithoutDigits", R"({"x":1e})", std::nullopt},
    {"HexNumber", R"({"x":0x10})", std::nullopt},
    {"TwoNumbersInARow", R"({"x":[1e400 1]})", std::nullopt},
    {"NumberGluedToNumber", R"({"x":[1.5-3]})", std::nullopt},
    {"NumberGluedToLiteral", R"({"x":[true1]})", std::nullopt},
    {"BadEscapeInUnknownMember", R"({"x":"\q"})", std::nullopt},
    {"ShortUnicodeEscapeInUnknownMember", R"({"x":"\ud80"})", std::nullopt},
    {"UnterminatedStringAfterLoneSurrogate", R"({"x":"\ud800)", std::nullopt},
    {"EmptyFile", "", std::nullopt},
    {"WhiteSpaceOnly", " \n", std::nullopt},
    {"TopLevelArray", "[]", std::nullopt},
    {"TopLevelString", R"("Input")", std::nullopt},
    {"TopLevelNumber", "1", std::nullopt},
    {"TopLevelFalse", "false", std::nullopt},
    {"SecondObject", R"({"Input":"a"}{})", std::nullopt},
    {"TrailingText", R"({"Input":"a"} x)", std::nullopt},
    {"TrailingComma", R"({"Input":"a",})", std::nullopt},
    {"SingleQuotes", "{'Input':'a'}", std::nullopt},
    {"Truncated", R"({"Input":"a")", std::nullopt},
    {"Comment", R"({/* c */"Input":"a"})", std::nullopt},
    {"RawControlInString", "{\"Input\":\"a\tb\"}", std::nullopt},
    {"ByteOrderMark", "\xEF\xBB\xBF{}", std::nullopt},
    {"NulAfterObject", "{}\0"s, std::nullopt},
    {"NulBeforeGarbage", "{}\0{"s, std::nullopt},
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, YieldsTheRecordOrNone) {
    const std::optional<Config> got = parseSettings(GetParam().bytes);
    const std::optional<Config>& want = GetParam().expected;
    // Has to stop the test on a difference, since the lines below read through got without asking
    // again.
    ASSERT_EQ(got.has_value(), want.has_value());
    if (!want) return;
    EXPECT_EQ(got->Input, want->Input);
    EXPECT_EQ(got->Output, want->Output);
    EXPECT_EQ(got->Do, want->Do);
    EXPECT_EQ(got->Split, want->Split);
    EXPECT_EQ(got->Pass, want->Pass);
}

INSTANTIATE_TEST_SUITE_P(Files, ParseTest, testing::ValuesIn(parseCases),
                         [](const auto& c) { return std::string(c.param.name); });

// Runs each test in a fresh working directory of its own.
class SettingsFileTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the six X's, so this must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/vorl-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override {
        // Leaves the directory before it is removed, so that the process is not left in a working
        // directory that no longer exists.
        ASSERT_EQ(chdir("/"), 0);
        std::filesystem::remove_all(dir);
    }

    static void writeFile(const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the caller goes on. Earlier content is truncated.
        std::ofstream(".vorlantexium.json", std::ios::binary) << bytes;
    }
    // Gives an empty string for a file that cannot be opened, so a comparison with expected text
    // fails instead of crashing.
    static std::string readFile(const char* name = ".vorlantexium.json") {
        std::ifstream in(name, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::string dir;
};

TEST_F(SettingsFileTest, SaveWritesTheEncodedRecordWithMode0666) {
    // With a usual mask such as 022 a file created with 0666 would end up as 0644. The mask
    // belongs to the whole process, so it is put back right after the save and before any check
    // can leave the test.
    const mode_t mask = umask(0);
    const Config c{"/in/<&>", "/out/", "加密", "1G", "secret"};
    saveJson(c);
    umask(mask);
    EXPECT_EQ(readFile(), encodeSettings(c));
    struct stat st {};
    ASSERT_EQ(stat(".vorlantexium.json", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST_F(SettingsFileTest, SaveReplacesLongerContent) {
    // Longer than the record that follows, so a save that wrote over the start without cutting the
    // rest would leave x's at the end.
    writeFile(std::string(4096, 'x'));
    saveJson(Config{});
    EXPECT_EQ(readFile(), encodeSettings(Config{}));
}

// Runs f, which must not wait for a partner of the FIFO in the working
// directory; if it does, the other end is opened from here to let it go.
void endsOnItsOwn(const std::function<void()>& f, int partnerFlags) {
    // Runs on its own thread so that this one can watch the clock. partnerFlags names the opposite
    // end: O_RDONLY releases an f stuck opening for writing, O_WRONLY one stuck opening for
    // reading.
    std::future<void> done = std::async(std::launch::async, f);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
        ADD_FAILURE() << "waited for the FIFO's other end";
        // Non-blocking, or this open could itself wait for a partner. It may fail, for instance
        // when writing to a FIFO that nobody reads, hence the check before close.
        const int partner = ::open(".vorlantexium.json", partnerFlags | O_NONBLOCK);
        done.wait();
        if (partner >= 0) ::close(partner);
    }
    // Passes on an exception that f threw, which would otherwise be lost with the future.
    done.get();
}

TEST_F(SettingsFileTest, SaveIntoUnwritablePlaceIsSilent) {
    const struct {
        const char* name;
        std::function<void()> make;
        // What must still stand under the name after the save, which shows that the save did not
        // replace it.
        mode_t type;
    } cases[] = {
        {"a directory", [] { ASSERT_EQ(mkdir(".vorlantexium.json", 0777), 0); }, S_IFDIR},
        // Written through, it would put the settings over what it leads to.
        {"a link planted under the name",
         [] { std::filesystem::create_symlink("victim", ".vorlantexium.json"); }, S_IFLNK},
        {"a FIFO", [] { ASSERT_EQ(mkfifo(".vorlantexium.json", 0600), 0); }, S_IFIFO},
    };
    std::ofstream("victim") << "precious\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the object of the previous round, a directory included. For the link it
        // removes the link and not the file it points to.
        std::filesystem::remove_all(".vorlantexium.json");
        c.make();
        endsOnItsOwn([] { saveJson(Config{"/in/", "", "", "", ""}); }, O_RDONLY);
        struct stat st {};
        // lstat looks at the link itself; stat would follow it and report the regular file victim.
        ASSERT_EQ(lstat(".vorlantexium.json", &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    }
    EXPECT_EQ(readFile("victim"), "precious\n");
}

TEST_F(SettingsFileTest, LoadReadsBackASavedRecordWithoutThePassword) {
    // U+2028 and the quote are both written as escapes, so this covers escaping and decoding
    // through a real file.
    saveJson(Config{"/in/\u2028", "/out/\"", "解密", "20G", "secret"});
    const std::optional<Config> c = loadJson();
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->Input, "/in/\u2028");
    EXPECT_EQ(c->Output, "/out/\"");
    EXPECT_EQ(c->Do, "解密");
    EXPECT_EQ(c->Split, "20G");
    EXPECT_EQ(c->Pass, "");
}

TEST_F(SettingsFileTest, LoadKeepsAHandWrittenPassword) {
    writeFile(R"({"Pass":"hunter2"})"
              "\n");
    const std::optional<Config> c = loadJson();
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->Pass, "hunter2");
}

TEST_F(SettingsFileTest, LoadReadsAFileLargerThanOneRead) {
    // A loader that stopped after one short read would see JSON cut off inside the string and give
    // none.
    writeFile(R"({"Input":")" + std::string(100000, 'a') + R"("})");
    const std::optional<Config> c = loadJson();
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->Input, std::string(100000, 'a'));
}

TEST_F(SettingsFileTest, LoadGivesNoneWithoutAReadableFile) {
    EXPECT_FALSE(loadJson().has_value()) << "missing file";
    writeFile("");
    EXPECT_FALSE(loadJson().has_value()) << "empty file";
    // Each obstacle has to go before the next one is made, since mkdir and mkfifo fail on a name
    // that exists.
    std::filesystem::remove(".vorlantexium.json");
    ASSERT_EQ(mkdir(".vorlantexium.json", 0777), 0);
    EXPECT_FALSE(loadJson().has_value()) << "a directory";
    std::filesystem::remove(".vorlantexium.json");
    ASSERT_EQ(mkfifo(".vorlantexium.json", 0600), 0);
    // The window reads it before it shows: a FIFO would keep it from starting.
    endsOnItsOwn([] { EXPECT_FALSE(loadJson().has_value()) << "a FIFO"; }, O_WRONLY);
}

}  // namespace
}  // namespace vorlui
