// The worker thread of a run: saves the settings and runs the job.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "main/runstate.h"
#include "main/settings.h"

namespace vorlui {

// The part size a part-size text stands for: every trailing 'G' removed, the
// rest read as a signed decimal count of 1,000,000,000 bytes. A text that does
// not read as a number, or a product outside 64 bits, gives 0.
std::int64_t splitBytes(std::string_view split);

// Runs the job for c and leaves its result text in state; never throws. The
// one copy of the settings is the worker's own, so that the run can wipe its
// password.
void runWorker(std::unique_ptr<Config> c, std::shared_ptr<RunState> state);

}  // namespace vorlui
