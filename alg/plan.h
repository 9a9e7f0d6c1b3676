// What a run would do, decided by the run's own rules and written nowhere: no
// output, no directory, no done list, no log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "alg/partcheck.h"
#include "alg/runsetup.h"
#include "alg/runtally.h"
#include "alg/sealedset.h"
#include "alg/treeentry.h"

namespace alg {

struct PlanRecord {
    // A file; a link a seal keeps or an open makes; a directory a seal
    // records or an open makes, each after what is in it.
    EntryKind kind = EntryKind::File;
    std::string
        path;  // relative to the input: "sub/a.txt"; an open's link or directory: to the output
    Outcome outcome = Outcome::Handled;
    std::string target;  // relative to the output, when handled: "sub/a.txt.vorlantexium"
    // When handled: the members a seal would write with their sizes, or those an
    // open would read.
    std::vector<SetMember> members;
    std::int64_t bytes = 0;  // what the run would read
    std::string problem;     // the text the run would stop with at this file, if any
};

using PlanSink = std::function<void(const PlanRecord&)>;

struct PlanSummary {
    RunTally tally;             // as the run would count its files
    std::int32_t jobtotal = 0;  // the files of the run's own kind, as the run counts them
    // Where the run would stop, and why ("sub/a.txt: TEXT", or TEXT alone when
    // no file is the cause); empty if nowhere.
    std::string stop;
    std::string stopText;           // TEXT alone, the text the run would end with
    bool stopsBeforeFiles = false;  // the run checks what stops it before its first file
    // The sets without a source that the run would count or remove, relative to the output.
    std::vector<std::string> gone;
};

// Hands a record for every listed file of input to sink, in the run's order,
// and counts them as the run would. A refusal of the directories or a tree
// that cannot be walked ends it with an Abort that writes no log line. logDir:
// where the run would log (RunSetup), whose log files it passes over.
PlanSummary planRun(const std::string& input, const std::string& output, bool doen,
                    std::int64_t split, const PlanSink& sink, const RunChoices& choices = {},
                    const std::string& logDir = "");

}  // namespace alg
