// The settings file ".vorlantexium.json" in the working directory: the
// window's control values from one start of the program to the next.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlui {

struct Config {
    std::string Input;
    std::string Output;
    std::string Do;
    std::string Split;
    std::string Pass;
};

// The process-wide record; touched on the interface thread only.
extern Config gConfig;

// The file's bytes for c: a compact object with the five members in order,
// "Pass" always empty, escaped the way Go's encoding/json escapes text.
std::string encodeSettings(const Config& c);

// The record a file with these bytes yields, or none when they are invalid.
std::optional<Config> parseSettings(std::string_view bytes);

// Writes the file from c; failures are silent.
void saveJson(Config c);

// Reads the file; none when it is missing, unreadable or invalid.
std::optional<Config> loadJson();

}  // namespace vorlui
