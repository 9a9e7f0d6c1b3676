// The files a command takes, from its --exclude, --exclude-from and --files-from.
#pragma once

#include <optional>
#include <string>

#include "alg/selection.h"
#include "cli/args.h"

namespace cli {

// What the options ask for, or an error naming the pattern or file at fault.
// A command line without any of them takes every file.
struct CommandSelection {
    alg::Selection selection;
    // The selection to hand to the engine; none when every file is taken, so
    // that a run without these options logs and counts as it always has.
    const alg::Selection* get() const { return selection.empty() ? nullptr : &selection; }
};

[[nodiscard]] bool makeSelection(const Options& options, CommandSelection& out, std::string& error);

}  // namespace cli
