// Getting finished outputs onto stable storage and under their final names, so
// that a crash or an abort never leaves a short file where a complete one is
// expected.
#pragma once

#include <string>

#include "alg/fileio.h"

namespace alg {

// fsync(2); a failure aborts the run.
void syncFile(const File& file);

// fsync(2) of a directory, so that a name just placed in it survives a crash;
// a failure aborts the run.
void syncDir(const std::string& dir);

// Where a plain file is written before it is complete: beside target, under a
// name that the walk takes for a state file in either mode and that is the same
// on every run, so that a temporary left by an interrupted run is reused.
std::string tempPathFor(const std::string& target);

// Moves the complete file tmp to target, never replacing an existing target;
// a failure, an existing target included, aborts the run.
void placeFile(const std::string& tmp, const std::string& target);

}  // namespace alg
