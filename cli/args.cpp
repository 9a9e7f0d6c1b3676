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
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg == "-" || arg.empty() || arg.front() != '-') {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--quiet" || arg == "-q") {
            quiet = true;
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
    if (positional.empty()) {
        error = "missing command: seal or open";
        return std::nullopt;
    }
    if (positional[0] == "seal") {
        options.mode = Mode::Seal;
    } else if (positional[0] == "open") {
        options.mode = Mode::Open;
    } else {
        error = "unknown command '" + positional[0] + "': expected seal or open";
        return std::nullopt;
    }
    if (positional.size() < 3) {
        error = positional.size() == 1 ? "missing INPUT and OUTPUT directories"
                                       : "missing OUTPUT directory";
        return std::nullopt;
    }
    if (positional.size() > 3) {
        error = "unexpected argument '" + positional[3] + "'";
        return std::nullopt;
    }
    options.input = positional[1];
    options.output = positional[2];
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
    if (logDir && logDir->empty()) {
        error = "--log-dir needs a directory";
        return std::nullopt;
    }
    options.passwordFile = passwordFile;
    options.quiet = quiet;
    options.logDir = logDir.value_or("");
    return options;
}

std::string shortUsage() {
    return "Usage: vorl-cli seal INPUT OUTPUT [--split SIZE] [OPTIONS]\n"
           "       vorl-cli open INPUT OUTPUT [OPTIONS]\n"
           "       vorl-cli --help | --version\n";
}

std::string helpText() {
    return shortUsage() +
           "\n"
           "Seals every file of the INPUT tree into the OUTPUT tree (seal), or opens the\n"
           "sealed files of INPUT back into plain files under OUTPUT (open). A run that\n"
           "stopped half way resumes when started again with the same OUTPUT.\n"
           "\n"
           "Options:\n"
           "  --split SIZE          the size each member of a sealed set aims at: 1G\n"
           "                        (default), 4G, 10G, 20G, or any whole number of bytes\n"
           "                        of at least 1048576 with an optional K, M or G suffix\n"
           "                        in powers of 1000 (700M). Members are cut at 1 MiB\n"
           "                        blocks, so each differs from SIZE by less than 1 MiB.\n"
           "  --password-file FILE  read the password from the first line of FILE;\n"
           "                        - reads it from standard input\n"
           "  --log-dir DIR         write the log files into DIR, which must exist\n"
           "                        (default: the current directory)\n"
           "  -q, --quiet           no log echo and no summary (the log files are\n"
           "                        written all the same)\n"
           "  -h, --help            show this text\n"
           "  -V, --version         show the version\n"
           "\n"
           "The password is taken from --password-file, else from the environment\n"
           "variable VORL_PASSWORD, else asked on the terminal (twice for seal). When\n"
           "the tree holds a check file, a wrong password is refused before the run; at\n"
           "the terminal it is asked for again, three tries in all.\n"
           "\n"
           "Standard output carries the log's lines and, after a run that succeeded,\n"
           "the line \"ok\". Standard error carries the progress (when it is a terminal),\n"
           "the summary of the run (files handled and passed over, bytes, time, rate)\n"
           "and the reason of a failure. The log files vorl_<LEVEL>_<date>.log are\n"
           "written in the current directory unless --log-dir says otherwise.\n"
           "\n"
           "Exit status: 0 success, 1 the run failed, 2 bad command line or password.\n";
}

std::string versionText() {
    return std::string("vorl-cli ") + VORL_VERSION + "\n";
}

}  // namespace cli
