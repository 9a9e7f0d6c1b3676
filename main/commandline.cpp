/*
 * Looks for the help and version options among the arguments and returns the text to print, or
 * nothing when neither is there. Other arguments are passed over without an error, wherever they
 * stand. The help text is put together on each call, because it names the settings file handed in
 * by the caller.
 */
#include "main/commandline.h"

#include <algorithm>

#include "vorl/version.h"

namespace vorlui {

namespace {

std::string helpText(std::string_view settingsFile) {
    return "Usage: vorl [--help | --version]\n"
           "\n"
           "The vorl antexium window: seals (加密) every file of an input directory tree\n"
           "into an output tree, cutting large results into part files, or opens (解密) such\n"
           "a tree back. The desktop entry starts it through vorlantexium, which runs it in\n"
           "its state directory, $XDG_STATE_HOME/vorlantexium (~/.local/state/vorlantexium):\n"
           "the window keeps its settings file (.vorlantexium.json) and its log files in\n"
           "its working directory.\n"
           "\n"
           "The password field starts with the value of DefaultPassword in\n"
           "  " +
           std::string(settingsFile) +
           "\n"
           "(VORL_DEFAULT_PASSWORD in the environment, where set, takes its place).\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "  --version      show the version and exit\n"
           "\n"
           "Without a window: vorl-cli --help. The manual: man vorl.\n";
}

}  // namespace

std::optional<std::string> commandLineAnswer(int argc, const char* const* argv,
                                             std::string_view settingsFile) {
    const auto given = [&](std::string_view option) {
        // Skips the program name; with an argc of 0 the bound becomes 0, so that the range is
        // empty and not reversed. Arguments are compared whole, so "--help=x" does not count.
        return std::any_of(argv + std::min(argc, 1), argv + argc,
                           [option](const char* arg) { return option == arg; });
    };
    // Help is asked for first, so "--version -h" prints the help.
    if (given("--help") || given("-h")) return helpText(settingsFile);
    if (given("--version")) return std::string("vorl ") + VORL_VERSION + "\n";
    return std::nullopt;
}

}  // namespace vorlui
