// Where the password of a run comes from; never from the command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/clierror.h"

namespace cli {

struct PasswordSources {
    std::optional<std::string> file;  // --password-file; "-" is standard input
    std::optional<std::string> env;   // the value of VORL_PASSWORD, when set (a secret text)
    std::string terminal = "/dev/tty";
    bool confirm = false;  // ask twice on the terminal and compare
    // False for a seal without --allow-empty-password: whatever opens its
    // output with an empty password could as well read the plain files.
    bool allowEmpty = true;
};

// The sources of a command: file as given, VORL_PASSWORD from the
// environment, the terminal asked twice when confirm is set.
PasswordSources commandSources(const std::optional<std::string>& file, bool confirm,
                               bool allowEmpty = true);

// The password from the first source that is there: the file, else the
// environment, else a prompt on the terminal without echo; an empty one is an
// error unless allowEmpty is set (the terminal never takes one). Handed on, not
// copied: the text is a secret text (cli/secret.h), and the environment's is
// moved out of sources.
[[nodiscard]] std::optional<std::string> getPassword(PasswordSources& sources, CliError& error);

// Whether getPassword asks on the terminal: neither a file nor the environment is given.
bool asksOnTerminal(const PasswordSources& sources);

// Asks on the terminal with echo off, twice when confirm is set; a notice, when
// given, is shown on a line of its own first.
[[nodiscard]] std::optional<std::string> promptPassword(const std::string& terminal, bool confirm,
                                                        CliError& error,
                                                        std::string_view notice = {});

}  // namespace cli
