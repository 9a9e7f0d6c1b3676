// Process-wide settings both programs make first thing, before any password
// is read or typed.
#pragma once

namespace alg {

// No core dump and no ptrace by others of the same user, so that a crash or
// a kill -ABRT never writes the password to disk; and no death by SIGPIPE when
// standard output is a pipe that nobody reads: such writes just fail, and the
// log's echo ignores that. And as many open descriptors as the system allows,
// for the files a run keeps open until they are on disk.
void guardProcess();

}  // namespace alg
