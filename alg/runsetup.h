// What every run and every look at a tree that logs like a run set up first.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "alg/checkfile.h"
#include "alg/decide.h"
#include "alg/runtally.h"
#include "alg/selection.h"
#include "loggo/loggo.h"

namespace alg {

class PendingCheck;

enum class GoneSetsPolicy { Ignore, Count, Remove };

// What a run and its dry run take beyond the window's arguments alike.
struct RunChoices {
    const Selection* selection = nullptr;  // the files to take; none: all of them
    // What a seal does about sets of OUTPUT whose plain file is gone from
    // INPUT: nothing (the window), count them, or remove them once the run's
    // files are on disk.
    GoneSetsPolicy goneSets = GoneSetsPolicy::Ignore;
    // Whether a seal passes over a file whose set in OUTPUT it made already.
    SealCompare compare = SealCompare::All;
    std::size_t jobs = 0;  // files at work at once; 0: defaultJobs()
    // What a seal does with links; the window follows them.
    LinkPolicy links = LinkPolicy::Follow;
    // Whether an open that runs as root gives back the recorded owners.
    bool owners = true;
    // Whether a big file's outputs bypass the page cache, for a disk that
    // other heavy writers share; else they go through it as always.
    bool direct = false;
};

// What a front end adds to a run beyond the window's arguments.
struct RunSetup {
    std::string logDir;         // where the log files go; empty: the working directory
    RunTally* tally = nullptr;  // counts every listed file as the run decides on it
    RunChoices choices{};
    // Hears of each set removed for having no source, by its sealed file's
    // path relative to OUTPUT.
    std::function<void(const std::string& path)> removed{};
    // An open writes what it can read of damaged sets, reports each damage
    // here and ends by an abort that counts them; unset, damage ends the run.
    std::function<void(const std::string& damage)> salvage = nullptr;
    bool integrityRecords = true;  // off only to measure what they cost
    // Heard on the worker after an open has read and checked each block of a
    // set (its sealed file, the block from 1): a test changes the set there,
    // or starts another run, at a point it knows.
    std::function<void(const std::string& ss, std::int64_t block)> blockRead = nullptr;
    // Heard on the durable batch's thread once an open has moved a batch of
    // files to their final names, before the flush that takes the names to
    // the disk has begun: a test takes the tree that a kill there would leave.
    std::function<void()> namesPlaced = nullptr;
    // Once set (from another thread, or a signal handler), the run ends by an
    // abort with INTERRUPTED before its next file or block: what is in the
    // done list stays, and the same run started again resumes.
    const std::atomic<bool>* stop = nullptr;
    // A front end's check of key against the tree, pending or settled, which
    // the run takes instead of its own; the front end tells its refusal.
    PendingCheck* check = nullptr;
};

// Why a walk under selection left an entry out, as a run counts it.
Outcome leftOutAs(Selected why);

// The log of every run: level DEBUG, prefix "vorl", two days kept, in logDir.
loggo::Config runLogConfig(const std::string& logDir);

// A done list in the root of a sealed tree is left by a seal that did not
// finish: opening it would give back part of the files as if they were whole.
// The refusal of an open of in, or none when in holds no done list.
std::optional<std::string> unfinishedSeal(const std::string& in);

}  // namespace alg
