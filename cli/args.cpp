#include "cli/args.h"

#include <string_view>

#include "vorl/version.h"

namespace cli {

namespace {

// An option that takes a value, given as "--name VALUE" or "--name=VALUE".
// Returns true when arg is that option; then value is set, or error when the
// value is missing.
bool takeValue(std::string_view name, const std::vector<std::string>& args, std::size_t& i,
               std::optional<std::string>& value, std::string& error) {
    const std::string_view arg = args[i];
    if (arg.substr(0, name.size()) != name) {
        return false;
    }
    const std::string_view rest = arg.substr(name.size());
    if (!rest.empty() && rest.front() != '=') {
        return false;
    }
    if (value) {
        error = std::string(name) + " given more than once";
    } else if (!rest.empty()) {
        value = std::string(rest.substr(1));
    } else if (i + 1 < args.size()) {
        value = args[++i];
    } else {
        error = std::string(name) + " needs a value";
    }
    return true;
}

bool isHelp(std::string_view arg) {
    return arg == "--help" || arg == "-h";
}

bool isVersion(std::string_view arg) {
    return arg == "--version" || arg == "-V";
}

struct Command {
    std::string_view name;
    Mode mode;
    std::vector<std::string_view> operands;
};

const Command COMMANDS[] = {
    {"seal", Mode::Seal, {"INPUT", "OUTPUT"}},
    {"open", Mode::Open, {"INPUT", "OUTPUT"}},
    {"verify", Mode::Verify, {"SEALED", "SOURCE"}},
    {"list", Mode::List, {"SEALED"}},
};

// The command and its directories from the words that are not options.
bool commandOf(const std::vector<std::string>& positional, Options& options, std::string& error) {
    if (positional.empty()) {
        error = "missing command: seal, open, verify or list";
        return false;
    }
    const Command* command = nullptr;
    for (const Command& c : COMMANDS) {
        if (positional[0] == c.name) command = &c;
    }
    if (command == nullptr) {
        error = "unknown command '" + positional[0] + "': expected seal, open, verify or list";
        return false;
    }
    options.mode = command->mode;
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
        error = "unexpected argument '" + positional[wanted + 1] + "'";
        return false;
    }
    options.input = positional[1];
    if (wanted > 1) options.output = positional[2];
    return true;
}

}  // namespace

std::optional<Options> parseArgs(const std::vector<std::string>& args, std::string& error) {
    error.clear();
    for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        if (isHelp(args[i])) {
            return Options{};
        }
    }
    for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        if (isVersion(args[i])) {
            Options version;
            version.mode = Mode::Version;
            return version;
        }
    }
    std::vector<std::string> positional;
    std::optional<std::string> split;
    std::optional<std::string> passwordFile;
    std::optional<std::string> logDir;
    bool quiet = false;
    bool json = false;
    bool dryRun = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg == "-" || arg.empty() || arg.front() != '-') {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--quiet" || arg == "-q") {
            quiet = true;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--dry-run" || arg == "-n") {
            dryRun = true;
        } else if (!takeValue("--split", args, i, split, error) &&
                   !takeValue("--password-file", args, i, passwordFile, error) &&
                   !takeValue("--log-dir", args, i, logDir, error)) {
            error = "unknown option '" + arg + "'";
        }
    }
    if (!error.empty()) {
        return std::nullopt;
    }

    Options options;
    if (!commandOf(positional, options, error)) {
        return std::nullopt;
    }
    if (split) {
        if (options.mode != Mode::Seal) {
            error = "--split applies to seal only";
            return std::nullopt;
        }
        const std::optional<std::int64_t> bytes = parseSplitSize(*split, error);
        if (!bytes) {
            return std::nullopt;
        }
        options.split = *bytes;
    }
    const bool look = options.mode == Mode::Verify || options.mode == Mode::List;
    if (json && !look) {
        error = "--json applies to verify and list only";
        return std::nullopt;
    }
    if (dryRun && look) {
        error = "--dry-run applies to seal and open only";
        return std::nullopt;
    }
    if (passwordFile && options.mode == Mode::List) {
        error = "list needs no password";
        return std::nullopt;
    }
    if (logDir && logDir->empty()) {
        error = "--log-dir needs a directory";
        return std::nullopt;
    }
    options.passwordFile = passwordFile;
    options.quiet = quiet;
    options.json = json;
    options.dryRun = dryRun;
    options.logDir = logDir.value_or("");
    return options;
}

std::string shortUsage() {
    return "Usage: vorl-cli seal INPUT OUTPUT [--split SIZE] [--dry-run] [OPTIONS]\n"
           "       vorl-cli open INPUT OUTPUT [--dry-run] [OPTIONS]\n"
           "       vorl-cli verify SEALED SOURCE [--json] [OPTIONS]\n"
           "       vorl-cli list SEALED [--json]\n"
           "       vorl-cli --help | --version\n";
}

std::string helpText() {
    return shortUsage() +
           "\n"
           "Commands:\n"
           "  seal    seal every file of the INPUT tree into the OUTPUT tree\n"
           "  open    open the sealed files of INPUT back into plain files under OUTPUT\n"
           "  verify  encipher every file of SOURCE in memory and compare it with its set\n"
           "          in SEALED; writes nothing but the log\n"
           "  list    show each sealed set of SEALED with its members, their sizes, the\n"
           "          plain length and whether it looks complete; no password, no log\n"
           "\n"
           "A seal or open that stopped half way resumes when started again with the\n"
           "same OUTPUT.\n"
           "\n"
           "Options:\n"
           "  --split SIZE          the size each member of a sealed set aims at: 1G\n"
           "                        (default), 4G, 10G, 20G, or any whole number of bytes\n"
           "                        of at least 1048576 with an optional K, M or G suffix\n"
           "                        in powers of 1000 (700M). Members are cut at 1 MiB\n"
           "                        blocks, so each but the last differs from SIZE by\n"
           "                        less than 1 MiB.\n"
           "  -n, --dry-run         seal, open: print what the run would do with each file\n"
           "                        (handle it, with the set's members, or pass it over and\n"
           "                        why) and write nothing, not even a log\n"
           "  --json                verify, list: one JSON object per line on standard\n"
           "                        output, a summary object last; the log's echo goes to\n"
           "                        standard error\n"
           "  --password-file FILE  read the password from the first line of FILE;\n"
           "                        - reads it from standard input\n"
           "  --log-dir DIR         write the log files into DIR, which must exist\n"
           "                        (default: the current directory)\n"
           "  -q, --quiet           no log echo; seal and open print no summary either\n"
           "                        (the log files are written all the same)\n"
           "  -h, --help            show this text\n"
           "  -V, --version         show the version\n"
           "\n"
           "The password is taken from --password-file, else from the environment\n"
           "variable VORL_PASSWORD, else asked on the terminal (twice for seal). When\n"
           "the tree holds a check file, a wrong password is refused before the run; at\n"
           "the terminal it is asked for again, three tries in all.\n"
           "\n"
           "Standard output carries the log's lines and, after a seal or open that\n"
           "succeeded, the line \"ok\"; for verify and list their report, a summary line\n"
           "last. Standard error carries the progress (when it is a terminal), the\n"
           "summary of a seal or open (files handled and passed over, bytes, time,\n"
           "rate) and the reason of a failure. The log files vorl_<LEVEL>_<date>.log\n"
           "are written in the current directory unless --log-dir says otherwise.\n"
           "\n"
           "Exit status: 0 success (verify: everything matches); 1 the run failed, or\n"
           "verify found a difference, or a dry run found a file the run would stop\n"
           "at; 2 bad command line or password.\n";
}

std::string versionText() {
    return std::string("vorl-cli ") + VORL_VERSION + "\n";
}

}  // namespace cli
