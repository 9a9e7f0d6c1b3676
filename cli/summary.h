// What vorl-cli adds below a seal or open run's summary line.
#pragma once

#include <string>

#include "alg/runsummary.h"

namespace cli {

// For a run that handled no file, a line that says why and what the user may
// have meant; empty otherwise.
std::string runHint(const alg::RunFigures& figures);

}  // namespace cli
