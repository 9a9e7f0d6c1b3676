// Open descriptors: a run keeps a batch of finished files open until their
// flush, so it needs more of them than most programs, and must know how many
// it may take.
#pragma once

#include <cstddef>

namespace alg {

// What a run opens beside its batches, at most, at any one time: the log's
// four files, the input and output of the file at hand, the done list, the
// lock, a directory being listed or synced, the check file, the log's
// retention sweep, the crypto library's random source, and room to spare.
inline constexpr std::size_t RUN_RESERVE = 16;

// The descriptors a run may hold at the most: its batches at their largest,
// its workers' files and its own, rounded up to the next size the kernel
// gives its descriptor table.
inline constexpr std::size_t RUN_DESCRIPTORS = 16384;

// Raises the soft limit on open descriptors to the hard limit, where the
// system allows it, and sizes the process's descriptor table for a run;
// called once at start by both programs, before threads are started.
void raiseDescriptorLimit();

// Grows the descriptor table to hold the numbers below count (or below the
// soft limit, when that is lower) at once. A table that grows later, while
// threads run, stalls every thread that opens a file for a grace period of
// the kernel's, each time it doubles.
void reserveDescriptorTable(std::size_t count);

// How many more descriptors the process may open now: its soft limit less
// those open, less RUN_RESERVE; 0 when there is no such room.
std::size_t spareDescriptors();

// Of wanted workers, as many as the spare descriptors hold when each keeps
// perWorker open at once; at least one, which RUN_RESERVE covers.
std::size_t workersThatFit(std::size_t wanted, std::size_t perWorker);

}  // namespace alg
