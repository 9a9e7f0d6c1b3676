/*
 * Checks the command line parser on lists of words without the program name: a good line gives
 * options and leaves the error empty, a bad one gives no options and one exact error text. Tables
 * of lines drive the first tests, with the expected fields beside each line. Later tests walk the
 * parser's own command and option tables and hold three things against each other: what the table
 * says, what parseArgs accepts and what the command's help shows.
 */
#include "cli/args.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// Everything after args is the expected result, and fields the line does not touch must come back
// with their defaults, for a help line too.
struct GoodLine {
    Args args;
    cli::Mode mode;
    std::string input;
    std::string output;
    std::int64_t split;
    // Three outcomes are kept apart: no option at all, an empty name from "--password-file=", and
    // "-", which comes through unchanged.
    std::optional<std::string> passwordFile;
    bool quiet;
};

// Quotes each word so that empty words and words with spaces stay visible in a failure: the line
// seal, "a b" prints as 'seal' 'a b'.
void printArgs(const Args& args, std::ostream* out) {
    const char* gap = "";
    for (const std::string& arg : args) {
        *out << gap << "'" << arg << "'";
        gap = " ";
    }
}

// googletest finds this overload through the type's namespace; without it a failing row would be
// shown as raw bytes.
void PrintTo(const GoodLine& line, std::ostream* out) {
    printArgs(line.args, out);
}

class ArgsGood : public testing::TestWithParam<GoodLine> {};

TEST_P(ArgsGood, GivesTheOptions) {
    const GoodLine& line = GetParam();
    std::string error;
    const std::optional<cli::Options> options = cli::parseArgs(line.args, error);
    // Ends the test when parsing failed, since the lines below reach into the optional.
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(options->mode, line.mode);
    EXPECT_EQ(options->input, line.input);
    EXPECT_EQ(options->output, line.output);
    EXPECT_EQ(options->split, line.split);
    EXPECT_EQ(options->passwordFile, line.passwordFile);
    EXPECT_EQ(options->quiet, line.quiet);
}

// The default part size, expected wherever no --split is given. Suffixes without "i" count in
// powers of 1000, so "4G" is 4 * G and "700M" is 700000000.
constexpr std::int64_t G = 1000000000;
const std::optional<std::string> NONE;

// The rows cover the freedom in word order: options before, between and after the directories,
// values joined by "=" or given as the next word. A lone "-" is a directory name like others, and
// after "--" even "--help" is one.
INSTANTIATE_TEST_SUITE_P(
    Lines, ArgsGood,
    testing::Values(
        GoodLine{{"seal", "in", "out"}, cli::Mode::Seal, "in", "out", G, NONE, false},
        GoodLine{{"open", "/a/b/", "c"}, cli::Mode::Open, "/a/b/", "c", G, NONE, false},
        GoodLine{{"seal", "in", "out", "--split", "4G"},
                 cli::Mode::Seal,
                 "in",
                 "out",
                 4 * G,
                 NONE,
                 false},
        GoodLine{{"seal", "--split=700M", "in", "out"},
                 cli::Mode::Seal,
                 "in",
                 "out",
                 700000000,
                 NONE,
                 false},
        GoodLine{{"--quiet", "seal", "in", "out"}, cli::Mode::Seal, "in", "out", G, NONE, true},
        GoodLine{{"open", "in", "-q", "out", "--password-file", "pw.txt"},
                 cli::Mode::Open,
                 "in",
                 "out",
                 G,
                 "pw.txt",
                 true},
        GoodLine{{"seal", "in", "out", "--password-file=-"},
                 cli::Mode::Seal,
                 "in",
                 "out",
                 G,
                 "-",
                 false},
        GoodLine{
            {"seal", "in", "out", "--password-file="}, cli::Mode::Seal, "in", "out", G, "", false},
        GoodLine{{"seal", "-", "out"}, cli::Mode::Seal, "-", "out", G, NONE, false},
        GoodLine{{"seal", "", ""}, cli::Mode::Seal, "", "", G, NONE, false},
        GoodLine{
            {"open", "--", "-in", "--quiet"}, cli::Mode::Open, "-in", "--quiet", G, NONE, false},
        GoodLine{{"seal", "--", "in", "--help"}, cli::Mode::Seal, "in", "--help", G, NONE, false},
        GoodLine{{"seal", "a b", "输出"}, cli::Mode::Seal, "a b", "输出", G, NONE, false},
        // Help wins over anything beside it, mistakes included.
        GoodLine{{"--help"}, cli::Mode::Help, "", "", G, NONE, false},
        GoodLine{{"-h"}, cli::Mode::Help, "", "", G, NONE, false},
        GoodLine{{"seal", "in", "--help"}, cli::Mode::Help, "", "", G, NONE, false},
        GoodLine{{"bogus", "--split", "0", "-h"}, cli::Mode::Help, "", "", G, NONE, false}));

struct BadLine {
    Args args;
    // Compared in full, so a reworded message in the parser needs its row changed here as well.
    std::string error;
};

void PrintTo(const BadLine& line, std::ostream* out) {
    printArgs(line.args, out);
}

class ArgsBad : public testing::TestWithParam<BadLine> {};

TEST_P(ArgsBad, IsAUsageErrorWithItsReason) {
    std::string error;
    // An empty result is what marks the failure; the text only explains it.
    EXPECT_FALSE(cli::parseArgs(GetParam().args, error));
    EXPECT_EQ(error, GetParam().error);
}

// Several rows fix which rule answers. "--split" takes the next word whatever it looks like, so
// "-1" is an invalid size and not an unknown option, and "1K" is read as 1000 bytes before it is
// held against the minimum of 1048576. A valid size is still refused on open. Names must match in
// full and in case, as "--splitx" and "Seal" show, and a switch given a value, such as
// "--quiet=yes", is unknown as a whole word.
INSTANTIATE_TEST_SUITE_P(
    Lines, ArgsBad,
    testing::Values(
        BadLine{{}, "missing command: seal, open, verify, list or check"},
        BadLine{{"--quiet"}, "missing command: seal, open, verify, list or check"},
        BadLine{{"copy", "a", "b"},
                "unknown command 'copy': expected seal, open, verify, list or check"},
        BadLine{{"Seal", "a", "b"},
                "unknown command 'Seal': expected seal, open, verify, list or check"},
        BadLine{{"seal"}, "missing INPUT and OUTPUT directories"},
        BadLine{{"open", "in"}, "missing OUTPUT directory"},
        BadLine{{"seal", "a", "b", "c"}, "unexpected argument 'c'"},
        BadLine{{"seal", "a", "b", "--split"}, "--split needs a value"},
        BadLine{{"seal", "a", "b", "--split", "1K"},
                "part size '1K' is 1000 bytes, below the minimum of 1048576 bytes (1MiB): try "
                "--split 1MiB"},
        BadLine{{"seal", "a", "b", "--split=99999999999G"},
                "part size '99999999999G' is too large"},
        BadLine{{"seal", "a", "b", "--split", "-1"},
                "invalid part size '-1': expected a whole number of bytes with an optional "
                "suffix, K, M or G in powers of 1000 or KiB, MiB or GiB in powers of 1024 (1G, "
                "4G, 700M, 512MiB, 1048576)"},
        BadLine{{"open", "a", "b", "--split", "1G"}, "--split applies to seal only"},
        BadLine{{"seal", "a", "b", "--split", "1G", "--split=4G"}, "--split given more than once"},
        BadLine{{"seal", "a", "b", "--password-file"}, "--password-file needs a value"},
        BadLine{{"seal", "a", "b", "--password-file", "x", "--password-file", "y"},
                "--password-file given more than once"},
        // There is no way to put the password itself on the command line.
        BadLine{{"seal", "a", "b", "--password", "x"}, "unknown option '--password'"},
        BadLine{{"seal", "a", "b", "--password=x"}, "unknown option '--password=x'"},
        BadLine{{"seal", "a", "b", "--splitx=1G"}, "unknown option '--splitx=1G'"},
        BadLine{{"seal", "a", "b", "--quiet=yes"}, "unknown option '--quiet=yes'"},
        BadLine{{"seal", "a", "b", "-x"}, "unknown option '-x'"},
        BadLine{{"list"}, "missing SEALED directory"},
        BadLine{{"verify"}, "missing SEALED and SOURCE directories"},
        BadLine{{"verify", "s"}, "missing SOURCE directory"},
        BadLine{{"list", "a", "b"}, "unexpected argument 'b'"},
        BadLine{{"seal", "a", "b", "--json"}, "--json applies to verify, list and check only"},
        BadLine{{"verify", "a", "b", "--dry-run"}, "--dry-run applies to seal and open only"},
        BadLine{{"list", "a", "-n"}, "--dry-run applies to seal and open only"},
        BadLine{{"list", "a", "--password-file", "p"}, "list needs no password"},
        BadLine{{"verify", "a", "b", "--split", "1G"}, "--split applies to seal only"},
        BadLine{{"seal", "a", "b", "--log-dir="}, "--log-dir needs a directory"},
        BadLine{{"seal", "a", "b", "--log-dir"}, "--log-dir needs a value"},
        BadLine{{"seal", "a", "b", "--json=1"}, "unknown option '--json=1'"}));

struct CommandLine {
    Args args;
    cli::Mode mode;
    std::string input;
    // The second directory of the line, which for verify is the source; it stays empty for list,
    // which takes one directory.
    std::string output;
    bool json;
    bool dryRun;
    // Empty means not given. The two cannot be confused, since the parser refuses "--log-dir="
    // with no directory.
    std::string logDir;
};

TEST(ArgsCommands, EachCommandTakesItsDirectoriesAndOptions) {
    // The last rows fix the precedence: --version wins over an unknown option beside it, --help
    // wins over --version even when it comes second, and after "--" the word "-V" is a plain
    // directory name.
    const CommandLine lines[] = {
        {{"verify", "sealed", "src"}, cli::Mode::Verify, "sealed", "src", false, false, ""},
        {{"verify", "--json", "s", "src", "-q"}, cli::Mode::Verify, "s", "src", true, false, ""},
        {{"list", "sealed"}, cli::Mode::List, "sealed", "", false, false, ""},
        {{"list", "sealed", "--json", "--log-dir", "L"},
         cli::Mode::List,
         "sealed",
         "",
         true,
         false,
         "L"},
        {{"seal", "a", "b", "-n"}, cli::Mode::Seal, "a", "b", false, true, ""},
        {{"open", "a", "b", "--dry-run", "--log-dir=logs"},
         cli::Mode::Open,
         "a",
         "b",
         false,
         true,
         "logs"},
        {{"--version"}, cli::Mode::Version, "", "", false, false, ""},
        {{"list", "-V", "--bogus"}, cli::Mode::Version, "", "", false, false, ""},
        {{"-V", "--help"}, cli::Mode::Help, "", "", false, false, ""},
        {{"seal", "a", "--", "-V"}, cli::Mode::Seal, "a", "-V", false, false, ""},
    };
    for (const CommandLine& line : lines) {
        std::string error;
        const std::optional<cli::Options> options = cli::parseArgs(line.args, error);
        ASSERT_TRUE(options) << error;
        // The words are printed with the mode only, so a failure in a later field has to be traced
        // to its row by the values shown.
        EXPECT_EQ(options->mode, line.mode) << testing::PrintToString(line.args);
        EXPECT_EQ(options->input, line.input);
        EXPECT_EQ(options->output, line.output);
        EXPECT_EQ(options->json, line.json);
        EXPECT_EQ(options->dryRun, line.dryRun);
        EXPECT_EQ(options->logDir, line.logDir);
    }
}

// A value each kind of option value accepts.
std::string sampleValue(std::string_view kind) {
    // The kinds are the value names in the option table. A sample has to be accepted by each
    // option that uses its kind, or the table test would see a refusal where the table promises
    // acceptance.
    if (kind == "SIZE") return "4G";
    if (kind == "FILE" || kind == "DIR") return "x";
    if (kind == "PATTERN") return "*.tmp";
    if (kind == "N") return "2";
    if (kind == "HOW") return "skip";
    // Reached when the table gains a new kind of value. The failure is not fatal: the run goes on
    // with an empty value, and the kind needs a sample added above.
    ADD_FAILURE() << "no sample value for " << kind;
    return "";
}

// Every option on every command: accepted where the table puts it, refused with
// its reason elsewhere, and in that command's help exactly where it is accepted.
TEST(ArgsTable, EachCommandTakesAndShowsOnlyItsOwnOptions) {
    // One text per option, whichever command refuses it. Options missing from this map are only
    // required to be refused with some text, so a new option passes without an entry.
    const std::map<std::string_view, std::string_view> refusals = {
        {"--split", "--split applies to seal only"},
        {"--dry-run", "--dry-run applies to seal and open only"},
        {"--json", "--json applies to verify, list and check only"},
        {"--password-file", "list needs no password"},
    };
    for (const cli::CommandRow& command : cli::commandTable()) {
        const std::string help = cli::commandHelpText(command.mode);
        for (const cli::OptionRow& option : cli::optionTable()) {
            if (option.set == nullptr) continue;  // --help, --version: below
            Args args{std::string(command.name)};
            // The operand names themselves stand in as directories. The line then has just as many
            // as the command wants, which leaves the option as the one thing that can be refused.
            args.insert(args.end(), command.operands.begin(), command.operands.end());
            args.emplace_back(option.name);
            // An empty value name marks a switch, which must not be followed by a value: the extra
            // word would be read as one directory too many.
            if (!option.value.empty()) args.push_back(sampleValue(option.value));
            // The table's own word on the matter, against which both the parser and the help text
            // are then held.
            const bool takes = std::find(option.commands.begin(), option.commands.end(),
                                         command.mode) != option.commands.end();
            const std::string line = testing::PrintToString(args);
            std::string error;
            const std::optional<cli::Options> options = cli::parseArgs(args, error);
            EXPECT_EQ(options.has_value(), takes) << line << ": " << error;
            const auto refusal = refusals.find(option.name);
            if (!takes && refusal != refusals.end()) {
                EXPECT_EQ(error, refusal->second) << line;
            } else if (!takes) {
                EXPECT_NE(error, "") << line;
            }
            // The option counts as shown only where it opens a help row after two spaces or
            // follows a short name and a comma, as in "-h, --help". A mention inside a sentence,
            // after a single space, does not count.
            const bool shown = help.find("  " + std::string(option.name)) != std::string::npos ||
                               help.find(", " + std::string(option.name)) != std::string::npos;
            EXPECT_EQ(shown, takes) << option.name << " in the help of " << command.name;
        }
        // rfind with position 0 can only match at the very start, so this is a test of the prefix.
        // The space after the name keeps a longer command name from passing.
        EXPECT_EQ(help.rfind("Usage: vorl-cli " + std::string(command.name) + " ", 0), 0u);
        EXPECT_NE(help.find("-h, --help"), std::string::npos) << command.name;
    }
}

TEST(ArgsTable, HelpAfterACommandIsThatCommandsHelp) {
    // The second value is the command whose help is wanted, with Mode::Help standing for the
    // general one. Finding the command means skipping option values: in "--log-dir logs verify"
    // the word "logs" is passed over. An unknown command, or a name that comes after "--", falls
    // back to the general help.
    const std::pair<Args, cli::Mode> lines[] = {
        {{"--help"}, cli::Mode::Help},
        {{"seal", "--help"}, cli::Mode::Seal},
        {{"list", "sealed", "-h"}, cli::Mode::List},
        {{"--log-dir", "logs", "verify", "--help"}, cli::Mode::Verify},
        {{"--log-dir=logs", "open", "-h", "in"}, cli::Mode::Open},
        {{"--log-dir", "seal", "--help"}, cli::Mode::Help},  // "seal" is the log directory
        {{"bogus", "--help"}, cli::Mode::Help},
        {{"-h", "--", "list"}, cli::Mode::Help},
    };
    for (const auto& [args, helpOf] : lines) {
        std::string error;
        const std::optional<cli::Options> options = cli::parseArgs(args, error);
        ASSERT_TRUE(options) << error;
        // The mode is Help on each of these lines, even after a valid command; only helpOf tells
        // the commands apart.
        EXPECT_EQ(options->mode, cli::Mode::Help) << testing::PrintToString(args);
        EXPECT_EQ(options->helpOf, helpOf) << testing::PrintToString(args);
    }
}

TEST(Usage, HelpStartsWithTheSynopsisAndNamesEveryOption) {
    const std::string help = cli::helpText();
    // The short usage must be the literal beginning of the full help, so a change to one has to be
    // made in the other.
    EXPECT_EQ(help.rfind(cli::shortUsage(), 0), 0u);
    // These are searched for as plain substrings anywhere in the text, so the test shows that each
    // is mentioned, not where or how.
    for (const char* word : {"--split", "--password-file", "--quiet", "--help", "--version",
                             "--log-dir", "--json", "--dry-run", "verify SEALED SOURCE",
                             "list SEALED", "VORL_PASSWORD", "\"ok\"", "Exit status"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
}

}  // namespace
