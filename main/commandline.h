// The window's command line: "--help" and "--version" print and end the
// program before any window is made; anything else is left to Qt.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlui {

// The text to print for the command line, or none to start the window.
// settingsFile is the settings file this program reads its default password from.
std::optional<std::string> commandLineAnswer(int argc, const char* const* argv,
                                             std::string_view settingsFile);

}  // namespace vorlui
