// Where vorl-cli writes its log: $XDG_STATE_HOME/vorlantexium by default, as
// other tools keep their state, or the directory --log-dir names.
#pragma once

#include <optional>
#include <string>

namespace cli {

// $XDG_STATE_HOME/vorlantexium, or home/.local/state/vorlantexium when
// stateHome is unset, empty or relative; empty when home is empty too.
std::string defaultLogDir(const char* stateHome, const std::string& home);

// The home directory: $HOME, else the user's entry in the password database.
std::string homeDir();

// Makes the default log directory where it is missing (mode 0700, as the
// state of one user), then checks that log files can be made in dir. chosen:
// dir came from --log-dir, which must exist. The reason it cannot be used,
// naming dir and --log-dir, or none.
[[nodiscard]] std::optional<std::string> prepareLogDir(const std::string& dir, bool chosen);

}  // namespace cli
