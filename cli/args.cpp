/*
 * Turns the words of the command line into an Options value and writes the help from the same two
 * tables, one of commands and one of options. parseArgs first looks for help or version, then
 * sorts the words into positional ones and options with their values, and applies the options
 * last, because which ones are allowed depends on a command that may stand after them. Each setter
 * stores its value or fills in the error. Option rows are told apart by their address, so lookups
 * must hand out pointers or references into the table and not copies.
 */
#include "cli/args.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

#include "vorl/version.h"

namespace cli {

namespace {

// More workers than this only wait for the disk.
constexpr unsigned long MAX_JOBS = 256;

// Used by rows of OPTIONS, so it has to be defined above them: these objects are initialised from
// top to bottom, and a row built earlier would copy a vector not yet constructed.
const std::vector<Mode> ALL = {Mode::Seal, Mode::Open, Mode::Verify, Mode::List, Mode::Check};

// The operands stand in the order they are typed, and their number is the number of directories
// takeCommand demands. The order of rows is the order in the help and in error texts, and the
// first row is what commandOf falls back on.
const CommandRow COMMANDS[] = {
    {"seal",
     Mode::Seal,
     {"INPUT", "OUTPUT"},
     "seal every file of the INPUT tree into the OUTPUT tree"},
    {"open",
     Mode::Open,
     {"INPUT", "OUTPUT"},
     "open the sealed files of INPUT back into plain files under OUTPUT"},
    {"verify",
     Mode::Verify,
     {"SEALED", "SOURCE"},
     "encipher every file of SOURCE in memory and compare it with its set\n"
     "in SEALED; writes nothing but the log"},
    {"list",
     Mode::List,
     {"SEALED"},
     "show each sealed set of SEALED with its members, their sizes, the\n"
     "plain length and whether it looks complete; no password, no log"},
    {"check",
     Mode::Check,
     {"SEALED"},
     "check every sealed set of SEALED against its integrity record,\n"
     "block by block, without the source; writes nothing but the log"},
};

// The member is a template argument, so each use, such as setFlag<&Options::json>, is a function
// of its own with the signature OptionRow::set needs. The value goes unnamed because a flag has
// none.
template <bool Options::*flag>
bool setFlag(Options& options, const std::string&, std::string&) {
    options.*flag = true;
    return true;
}

// The value as given, of an option given once.
template <std::optional<std::string> Options::*field>
bool setValue(Options& options, const std::string& value, std::string&) {
    options.*field = value;
    return true;
}

// Each value as given, of an option that may be given again.
template <std::vector<std::string> Options::*field>
bool addValue(Options& options, const std::string& value, std::string&) {
    (options.*field).push_back(value);
    return true;
}

// --full and --checksum: two answers to what a seal compares, so only one of them.
bool setCompare(Options& options, bool Options::*flag, std::string& error) {
    // The same flag set before is accepted; the next test then only sees the other one, whichever
    // of the two came first.
    if (options.*flag) return true;
    if (options.full || options.checksum) {
        error = "--full and --checksum exclude each other";
        return false;
    }
    options.*flag = true;
    return true;
}

// --quiet and --verbose: one says less, the other more.
bool setTalk(Options& options, bool Options::*flag, std::string& error) {
    if (options.quiet || options.verbose) {
        if (options.*flag) return true;
        error = "--quiet and --verbose exclude each other";
        return false;
    }
    options.*flag = true;
    return true;
}

bool setSplit(Options& options, const std::string& value, std::string& error) {
    const std::optional<std::int64_t> bytes = parseSplitSize(value, error);
    if (bytes) options.split = *bytes;
    return bytes.has_value();
}

bool setJobs(Options& options, const std::string& value, std::string& error) {
    // stoul accepts trailing text, so end records how far it read: for "8x" it is 1 while the size
    // is 2, and the value is refused.
    std::size_t end = 0;
    unsigned long jobs = 0;
    try {
        jobs = std::stoul(value, &end);
    } catch (const std::exception&) {
        end = 0;
    }
    // The order of the tests matters: an empty value makes stoul throw, leaves end at 0 and is
    // refused before front() is reached. The minus sign needs its own test because stoul takes it
    // and wraps the number round. The limit is inclusive: 256 passes and 257 does not.
    if (end == 0 || end != value.size() || value.front() == '-' || jobs < 1 || jobs > MAX_JOBS) {
        error = "--jobs needs a whole number from 1 to " + std::to_string(MAX_JOBS) + ": " + value;
        return false;
    }
    options.jobs = jobs;
    return true;
}

bool setLinks(Options& options, const std::string& value, std::string& error) {
    const std::map<std::string, alg::LinkPolicy> policies = {{"keep", alg::LinkPolicy::Keep},
                                                             {"follow", alg::LinkPolicy::Follow},
                                                             {"skip", alg::LinkPolicy::Skip}};
    const auto found = policies.find(value);
    if (found == policies.end()) {
        error = "--links takes keep, follow or skip: " + value;
        return false;
    }
    options.links = found->second;
    return true;
}

bool setLogDir(Options& options, const std::string& value, std::string& error) {
    // An empty logDir in Options stands for the default directory, so an empty value let through
    // would be taken as if the option had not been given.
    if (value.empty()) {
        error = "--log-dir needs a directory";
        return false;
    }
    options.logDir = value;
    return true;
}

// One row drives parsing, refusals and help. Fields are given by position, in the order OptionRow
// declares them, and the last two may be left off. parseArgs applies the options in this order,
// not in the order typed, so an error about two options that exclude each other is raised by the
// lower row.
const OptionRow OPTIONS[] = {
    {"--split",
     "",
     "SIZE",
     {Mode::Seal},
     true,
     "the size each member of a sealed set aims at: 1G\n"
     "(default), 4G, 10G, 20G, or any whole number of bytes\n"
     "of at least 1048576 (1MiB) with an optional suffix in\n"
     "any case: K, M, G in powers of 1000 (700M), KiB, MiB,\n"
     "GiB in powers of 1024 (512MiB). Members are cut at\n"
     "1 MiB blocks, so for a SIZE that is not a whole number\n"
     "of MiB they alternate around it, each but the last\n"
     "less than 1 MiB below or above (1G: 999292928 or\n"
     "1000341504 bytes).",
     setSplit},
    {"--dry-run",
     "-n",
     "",
     {Mode::Seal, Mode::Open},
     true,
     "seal, open: print what the run would do with each file\n"
     "(handle it, with the set's members, or pass it over and\n"
     "why) and write nothing, not even a log",
     setFlag<&Options::dryRun>},
    {"--json",
     "",
     "",
     {Mode::Verify, Mode::List, Mode::Check},
     true,
     "verify, list, check: one JSON object per line on standard\n"
     "output, a summary object last; the log's echo goes to\n"
     "standard error",
     setFlag<&Options::json>},
    {"--password-file",
     "",
     "FILE",
     {Mode::Seal, Mode::Open, Mode::Verify, Mode::Check},
     false,
     "read the password from the first line of FILE;\n"
     "- reads it from standard input",
     setValue<&Options::passwordFile>,
     "list needs no password"},
    {"--allow-empty-password",
     "",
     "",
     {Mode::Seal},
     false,
     "seal even with an empty password, which anyone can\n"
     "open (open and verify always take an empty one)",
     setFlag<&Options::allowEmptyPassword>,
     "--allow-empty-password applies to seal only: open and verify take an empty password as "
     "it is"},
    {"--exclude",
     "",
     "PATTERN",
     {Mode::Seal, Mode::Open, Mode::Verify, Mode::Check},
     false,
     "leave out the files and directories PATTERN matches\n"
     "(may be given again): * and ? within a name, [...],\n"
     "** across directories; a leading / anchors it at\n"
     "INPUT, a trailing / matches directories only",
     addValue<&Options::excludes>,
     {},
     true},
    {"--exclude-from",
     "",
     "FILE",
     {Mode::Seal, Mode::Open, Mode::Verify, Mode::Check},
     false,
     "read exclude patterns from FILE, one a line; empty\n"
     "lines and lines that begin with # are passed over",
     addValue<&Options::excludeFrom>,
     {},
     true},
    {"--files-from",
     "",
     "FILE",
     {Mode::Seal, Mode::Open, Mode::Verify, Mode::Check},
     false,
     "take only the files FILE names, one path relative to\n"
     "INPUT a line, and all that is below a directory it names",
     [](Options& options, const std::string& value, std::string& error) {
         if (options.filesFrom) {
             error = "--files-from may be given once";
             return false;
         }
         options.filesFrom = value;
         return true;
     }},
    {"--full",
     "",
     "",
     {Mode::Seal},
     false,
     "seal every file again; without it a file whose set in\n"
     "OUTPUT is whole and has its length and modification\n"
     "time is passed over as unchanged",
     [](Options& options, const std::string&, std::string& error) {
         return setCompare(options, &Options::full, error);
     }},
    {"--checksum",
     "",
     "",
     {Mode::Seal},
     false,
     "compare each file's contents, enciphered, with its set\n"
     "in OUTPUT instead of its length and modification time,\n"
     "and pass it over as unchanged only when they agree",
     [](Options& options, const std::string&, std::string& error) {
         return setCompare(options, &Options::checksum, error);
     }},
    {"--delete",
     "",
     "",
     {Mode::Seal},
     false,
     "remove the sealed sets of OUTPUT whose plain file is\n"
     "gone from INPUT, once the run's files are on disk, and\n"
     "name each one; without it they stay, counted as\n"
     "\"no source\"",
     setFlag<&Options::deleteGone>},
    {"--direct",
     "",
     "",
     {Mode::Seal, Mode::Open},
     false,
     "write the outputs of big files past the page cache, for\n"
     "a disk that other heavy writers share; without it they\n"
     "go through the cache",
     setFlag<&Options::direct>},
    {"--salvage",
     "",
     "",
     {Mode::Open},
     false,
     "write what can be read of damaged sets, their damaged\n"
     "blocks deciphered as they are, name every damaged\n"
     "block on standard error and exit 1; without it the\n"
     "first damage stops the run before its set is written",
     setFlag<&Options::salvage>},
    {"--links",
     "",
     "HOW",
     {Mode::Seal},
     false,
     "what becomes of symbolic links: keep (default) seals\n"
     "each as a link, its target enciphered in the records,\n"
     "and open makes it again; follow seals the file it\n"
     "leads to; skip passes it over. A link to a directory\n"
     "is never followed",
     setLinks},
    {"--no-owner",
     "",
     "",
     {Mode::Open},
     false,
     "leave each file, link and directory owned by the user\n"
     "who runs open; as root, open otherwise gives back the\n"
     "owners and groups the seal recorded",
     setFlag<&Options::noOwner>},
    {"--jobs",
     "-j",
     "N",
     {Mode::Seal, Mode::Open, Mode::Verify, Mode::Check},
     false,
     "seal, open or verify N files at once (default: one per\n"
     "core, at most 8), or check N stretches of 8 MiB (at most 32);\n"
     "the log reads the same for any N. On a spinning disk 1\n"
     "is faster: the disk seeks less",
     setJobs},
    {"--log-dir", "", "DIR", ALL, false,
     "write the log files into DIR, which must exist\n"
     "(default: $XDG_STATE_HOME/vorlantexium, else\n"
     "~/.local/state/vorlantexium, made when missing)",
     setLogDir},
    {"--verbose", "-v", "", ALL, false,
     "echo the log's lines to standard output as they are\n"
     "written (to standard error with --json)",
     [](Options& options, const std::string&, std::string& error) {
         return setTalk(options, &Options::verbose, error);
     }},
    {"--quiet", "-q", "", ALL, false,
     "seal and open print no summary (the log files are\n"
     "written all the same)",
     [](Options& options, const std::string&, std::string& error) {
         return setTalk(options, &Options::quiet, error);
     }},
    {"--help", "-h", "", ALL, false, "show this text", nullptr},
    {"--version", "-V", "", ALL, false, "show the version", nullptr},
};

bool takes(const OptionRow& option, Mode command) {
    return std::find(option.commands.begin(), option.commands.end(), command) !=
           option.commands.end();
}

const CommandRow* commandNamed(std::string_view name) {
    for (const CommandRow& command : COMMANDS) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

// Help and Version have no row and get the first one, seal's, so callers should pass the mode of a
// real command.
const CommandRow& commandOf(Mode mode) {
    for (const CommandRow& command : COMMANDS) {
        if (command.mode == mode) return command;
    }
    return COMMANDS[0];
}

// "seal, open or verify", as errors list choices.
template <typename Range, typename Name>
std::string choices(const Range& range, Name name, std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < std::size(range); ++i) {
        // Testing for the first element before the last keeps a single choice free of separators.
        // With " or " as last, the five commands read "seal, open, verify, list or check".
        text += i == 0 ? "" : i + 1 == std::size(range) ? std::string(last) : ", ";
        text += name(range[i]);
    }
    return text;
}

std::string commandNames() {
    return choices(
        COMMANDS, [](const CommandRow& c) { return std::string(c.name); }, " or ");
}

// A row's own wording wins; otherwise the text is built from its commands, so --dry-run gives
// "--dry-run applies to seal and open only".
std::string refusal(const OptionRow& option) {
    if (!option.refusal.empty()) return std::string(option.refusal);
    return std::string(option.name) + " applies to " +
           choices(
               option.commands, [](Mode mode) { return std::string(commandOf(mode).name); },
               " and ") +
           " only";
}

// One word of the command line matched against an option: the option, and
// its value when given as "--name=VALUE".
struct Match {
    const OptionRow* option = nullptr;
    std::optional<std::string> inlineValue;
};

// Tries the rows in turn for the long name, the short name, or the long name followed by = and a
// value. Short names have no such form, so "-j=4" and "-j4" match nothing, and neither does
// "--json=1", as a flag takes no value.
Match matchOption(std::string_view arg) {
    for (const OptionRow& option : OPTIONS) {
        if (arg == option.name || (!option.shortName.empty() && arg == option.shortName)) {
            return {&option, std::nullopt};
        }
        // One name may begin another: for "--exclude-from=x" the row --exclude agrees in its first
        // 9 characters, but the next is - and not =, so the search goes on. The first comparison
        // also makes sure that arg is long enough for the second substr, which would throw on a
        // start past the end.
        if (!option.value.empty() && arg.substr(0, option.name.size()) == option.name &&
            arg.substr(option.name.size(), 1) == "=") {
            return {&option, std::string(arg.substr(option.name.size() + 1))};
        }
    }
    return {};
}

// Dereferenced without a test, so OPTIONS must keep a row of each name and must be defined above.
// earlyExit compares addresses with these.
const OptionRow& HELP = *matchOption("--help").option;
const OptionRow& VERSION = *matchOption("--version").option;

// A lone "-" counts as a word, while "--" counts as an option and has to be singled out by the
// caller.
bool isOption(std::string_view arg) {
    return arg.size() > 1 && arg.front() == '-';
}

// The first word before "--" that is neither an option nor an option's value.
std::optional<std::string> firstWord(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        if (!isOption(args[i])) return args[i];
        const Match match = matchOption(args[i]);
        // Steps over the value of an option written as two words, so "--jobs 4 seal" yields seal
        // and not 4. With "--jobs=4" there is nothing to step over, and an unknown option is taken
        // to have no value.
        if (match.option != nullptr && !match.option->value.empty() && !match.inlineValue) ++i;
    }
    return std::nullopt;
}

// --help or --version anywhere before "--" wins over everything else on the
// line, mistakes included; --help over --version.
std::optional<Options> earlyExit(const std::vector<std::string>& args) {
    // The outer loop runs over the two options and not the words, which is what puts --help first
    // even when --version stands before it.
    for (const OptionRow* wanted : {&HELP, &VERSION}) {
        for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
            if (matchOption(args[i]).option != wanted) continue;
            Options options;
            if (wanted == &VERSION) {
                options.mode = Mode::Version;
            } else if (const std::optional<std::string> word = firstWord(args)) {
                // An unknown word leaves helpOf at Mode::Help, which shows the full help instead
                // of an error.
                if (const CommandRow* command = commandNamed(*word)) options.helpOf = command->mode;
            }
            return options;
        }
    }
    return std::nullopt;
}

// The command and its directories from the words that are not options.
bool takeCommand(const std::vector<std::string>& positional, Options& options, std::string& error) {
    if (positional.empty()) {
        error = "missing command: " + commandNames();
        return false;
    }
    const CommandRow* command = commandNamed(positional[0]);
    if (command == nullptr) {
        error = "unknown command '" + positional[0] + "': expected " + commandNames();
        return false;
    }
    options.mode = command->mode;
    // The command word itself is not counted. For "seal a" given is 1 and wanted 2, so the loop
    // starts at OUTPUT and the error reads "missing OUTPUT directory"; for "seal" alone it is
    // "missing INPUT and OUTPUT directories".
    const std::size_t given = positional.size() - 1;
    const std::size_t wanted = command->operands.size();
    if (given < wanted) {
        error = "missing ";
        for (std::size_t i = given; i < wanted; ++i) {
            error += i > given ? " and " : "";
            error += command->operands[i];
        }
        error += wanted - given > 1 ? " directories" : " directory";
        return false;
    }
    if (given > wanted) {
        // Index 0 is the command, so the first word too many is at wanted + 1: for "list a b" that
        // is 2, the b.
        error = "unexpected argument '" + positional[wanted + 1] + "'";
        return false;
    }
    // Each row of COMMANDS has one operand at least, and the counts agree by now, so index 1
    // exists; with one operand output stays empty.
    options.input = positional[1];
    if (wanted > 1) options.output = positional[2];
    return true;
}

std::string usageLine(const CommandRow& command) {
    std::string line = "vorl-cli " + std::string(command.name);
    for (std::string_view operand : command.operands) {
        line += " " + std::string(operand);
    }
    bool more = false;
    for (const OptionRow& option : OPTIONS) {
        // Rows without a setter, --help and --version, are left out here; shortUsage gives them a
        // line of their own.
        if (!takes(option, command.mode) || option.set == nullptr) continue;
        // The rest are folded into one [OPTIONS] at the end, so list shows as "vorl-cli list
        // SEALED [--json] [OPTIONS]".
        if (!option.inSynopsis) {
            more = true;
            continue;
        }
        line += " [" + std::string(option.name);
        line += option.value.empty() ? "]" : " " + std::string(option.value) + "]";
    }
    return line + (more ? " [OPTIONS]" : "");
}

// Where the text of a command's and of an option's line begins in the help.
constexpr std::size_t COMMAND_COLUMN = 10;
constexpr std::size_t OPTION_COLUMN = 24;

// The text's lines, the first after a label padded to width, the rest indented to it.
std::string labelled(std::string_view label, std::string_view text, std::size_t width) {
    std::string out = "  " + std::string(label);
    // With width 24, "--password-file FILE" makes 22 characters with its indent and just fits,
    // while "--allow-empty-password" makes 24 and sends its text to the next line.
    if (out.size() + 2 > width) {  // two blanks at least before the text
        out += "\n" + std::string(width, ' ');
    } else {
        out.resize(width, ' ');
    }
    for (char c : text) {
        out += c;
        if (c == '\n') out += std::string(width, ' ');
    }
    return out + "\n";
}

std::string optionLines(std::optional<Mode> command) {
    std::string text = "Options:\n";
    for (const OptionRow& option : OPTIONS) {
        if (command && !takes(option, *command)) continue;
        std::string label = option.shortName.empty() ? "" : std::string(option.shortName) + ", ";
        label += option.name;
        if (!option.value.empty()) label += " " + std::string(option.value);
        text += labelled(label, option.help, OPTION_COLUMN);
    }
    return text;
}

}  // namespace

std::span<const CommandRow> commandTable() {
    return COMMANDS;
}

std::span<const OptionRow> optionTable() {
    return OPTIONS;
}

std::optional<Options> parseArgs(const std::vector<std::string>& args, std::string& error) {
    error.clear();
    if (std::optional<Options> early = earlyExit(args)) {
        return early;
    }
    std::vector<std::string> positional;
    // Each option given, in the table's order, with its values (one empty value for a flag).
    std::map<const OptionRow*, std::vector<std::string>> given;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--" a word that begins with a dash is a directory name, as in "list -- -old".
        if (optionsEnded || !isOption(arg)) {
            positional.push_back(arg);
            continue;
        }
        // Has to come before matchOption, which has no row for "--" and would have it refused as
        // unknown.
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const auto [option, inlineValue] = matchOption(arg);
        if (option == nullptr) {
            error = "unknown option '" + arg + "'";
            return std::nullopt;
        }
        if (option->value.empty()) {
            // Assigned and not appended, so a flag given twice still has one empty value and its
            // setter runs once.
            given[option] = {""};
            continue;
        }
        if (given.count(option) != 0 && !option->repeatable) {
            error = std::string(option->name) + " given more than once";
            return std::nullopt;
        }
        // Only the end of the line counts as a missing value. The next word is taken whatever it
        // looks like, which lets "--password-file -" through but also makes "--links --full" read
        // --full as the value.
        if (!inlineValue && i + 1 == args.size()) {
            error = std::string(option->name) + " needs a value";
            return std::nullopt;
        }
        // The increment consumes the following word only when no inline value was given, so that
        // word is not parsed again as an option or a directory.
        given[option].push_back(inlineValue ? *inlineValue : args[++i]);
    }

    Options options;
    // Must precede the loop below, which needs options.mode. It also means that a missing command
    // or directory is reported before an option that does not belong.
    if (!takeCommand(positional, options, error)) {
        return std::nullopt;
    }
    for (const OptionRow& option : OPTIONS) {
        const auto it = given.find(&option);
        if (it == given.end()) continue;
        if (!takes(option, options.mode)) {
            error = refusal(option);
            return std::nullopt;
        }
        for (const std::string& value : it->second) {
            if (!option.set(options, value, error)) return std::nullopt;
        }
    }
    return options;
}

std::string shortUsage() {
    std::string text;
    // The first line opens with "Usage: " and the rest with seven blanks, the same width, so the
    // commands line up.
    for (const CommandRow& command : COMMANDS) {
        text += (text.empty() ? "Usage: " : "       ") + usageLine(command) + "\n";
    }
    return text + "       vorl-cli " + std::string(HELP.name) + " | " + std::string(VERSION.name) +
           "\n";
}

std::string helpText() {
    std::string commands = "Commands:\n";
    for (const CommandRow& command : COMMANDS) {
        commands += labelled(command.name, command.summary, COMMAND_COLUMN);
    }
    // The tables supply the synopsis, commands and options; the paragraphs after them are fixed
    // text, so a change in the password rules, the log's place or the exit statuses has to be made
    // here by hand as well.
    return shortUsage() + "\n" + commands +
           "\n"
           "A seal or open that stopped half way resumes when started again with the\n"
           "same OUTPUT.\n"
           "\n" +
           optionLines(std::nullopt) +
           "\n"
           "The password is taken from --password-file, else from the environment\n"
           "variable VORL_PASSWORD, else asked on the terminal (twice for seal). When\n"
           "the tree holds a check file, a wrong password is refused before the run; at\n"
           "the terminal it is asked for again, three tries in all.\n"
           "\n"
           "Standard output carries, after a seal or open that succeeded, the line\n"
           "\"ok\"; for verify, list and check their report, a summary line last; with\n"
           "-v the log's lines as well. Standard error carries the progress (when it\n"
           "is a terminal), the summary of a seal or open (files handled and passed\n"
           "over, bytes, time, rate) and the reason of a failure, its last line\n"
           "\"vorl-cli: \" and what to do where there is something to do. The log files\n"
           "vorl_<LEVEL>_<date>.log go into $XDG_STATE_HOME/vorlantexium (or\n"
           "~/.local/state/vorlantexium) unless --log-dir says otherwise.\n"
           "\n"
           "Ctrl-C or SIGTERM stops a seal or open before its next file or block; the\n"
           "files already on disk stay in OUTPUT's done list, and the same command\n"
           "resumes. A verify or check stops alike, after the report of the files so\n"
           "far; it changes nothing, and the same command starts over.\n"
           "\n"
           "Exit status:\n"
           "  0    success; verify: every file matches; check: every set holds\n"
           "  1    the run failed; verify: a difference or damage was found; check: a\n"
           "       set fails; a dry run found a file the run would stop at\n"
           "  2    the command line was refused: a bad option, a missing, empty or\n"
           "       overlapping directory, a log directory that cannot be used, a wrong\n"
           "       or empty password\n"
           "  3    verify or check could not read all it had to\n"
           "  130  a seal, open, verify or check stopped by Ctrl-C (SIGINT); 143 by\n"
           "       SIGTERM\n";
}

// A mode without a row would get seal's text through commandOf; runCli sends Mode::Help to
// helpText instead.
std::string commandHelpText(Mode command) {
    const CommandRow& row = commandOf(command);
    return "Usage: " + usageLine(row) + "\n\n" + labelled(row.name, row.summary, COMMAND_COLUMN) +
           "\n" + optionLines(command) +
           "\nTry 'vorl-cli --help' for the password, the output and " + "the exit status.\n";
}

std::string versionText() {
    return std::string("vorl-cli ") + VORL_VERSION + "\n";
}

}  // namespace cli
