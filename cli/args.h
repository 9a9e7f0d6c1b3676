// The command line of vorl-cli.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "alg/linkpolicy.h"
#include "cli/splitsize.h"

namespace cli {

enum class Mode { Help, Version, Seal, Open, Verify, List, Check };

struct Options {
    Mode mode = Mode::Help;
    // Help: the command whose help was asked for ("seal --help"); Help for all.
    Mode helpOf = Mode::Help;
    // As typed; the engine cleans them. verify: SEALED and SOURCE; list, check: SEALED.
    std::string input;
    std::string output;
    std::int64_t split = DEFAULT_SPLIT;
    std::optional<std::string> passwordFile;  // "-" reads standard input
    bool quiet = false;                       // no summary
    bool verbose = false;                     // the log's lines echoed as they are written
    std::string logDir;                       // empty: the default (cli/logdir.h)
    bool json = false;                        // verify, list, check: JSON Lines on standard output
    bool dryRun = false;                      // seal, open: say what would be done
    bool allowEmptyPassword = false;          // seal: take an empty password
    // Which files to take: patterns, files of patterns, and a list of files.
    std::vector<std::string> excludes;
    std::vector<std::string> excludeFrom;
    std::optional<std::string> filesFrom;
    bool deleteGone = false;  // seal: remove the sets whose plain file is gone
    bool full = false;        // seal: every file, also those whose set is up to date
    bool checksum = false;    // seal: up to date by contents, not by length and time
    bool salvage = false;     // open: write damaged sets as they can be read
    bool direct = false;      // seal, open: big files' outputs past the page cache
    std::size_t jobs = 0;     // seal, open, verify, check: work at once; 0: the engine's default
    alg::LinkPolicy links = alg::LinkPolicy::Keep;  // seal: as tar and restic do
    bool noOwner = false;  // open: leave the owners as the run's own, even as root
};

// A command: its word, its directories and the line of --help that says what it does.
struct CommandRow {
    std::string_view name;
    Mode mode;
    std::vector<std::string_view> operands;
    std::string_view summary;
};

// An option, the commands that take it and its text in --help. Parsing, both
// kinds of help and (through the help) the shell completion are made from these.
struct OptionRow {
    std::string_view name;       // "--split"
    std::string_view shortName;  // "-n", or empty
    std::string_view value;      // the value's name in the help ("SIZE"); empty for a flag
    std::vector<Mode> commands;  // the commands that take it
    bool inSynopsis;             // named on the command's usage line
    std::string_view help;       // lines after the first are indented under it
    // Sets the option in options from its value (empty for a flag); false and
    // error set when the value is bad. Empty for --help and --version, which
    // are taken before anything else.
    bool (*set)(Options& options, const std::string& value, std::string& error);
    // The reason given when another command is given it; empty for the usual
    // "--split applies to seal only".
    std::string_view refusal = {};
    bool repeatable = false;  // each value is set in turn, as --exclude's are
};

std::span<const CommandRow> commandTable();
std::span<const OptionRow> optionTable();

// args are the process arguments after the program name. On a bad command line
// returns nothing and says why in error.
[[nodiscard]] std::optional<Options> parseArgs(const std::vector<std::string>& args,
                                               std::string& error);

// The synopsis shown after a usage error.
std::string shortUsage();
// The full text of --help.
std::string helpText();
// The text of "COMMAND --help": its usage line and only the options it takes.
std::string commandHelpText(Mode command);
// The line of --version: "vorl-cli " and the project's version.
std::string versionText();

}  // namespace cli
