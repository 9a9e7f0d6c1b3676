// vorl-cli check: every set of a sealed tree against its integrity record,
// without the source, as text or JSON Lines; nothing written but the log.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "alg/abort.h"
#include "alg/check.h"
#include "alg/runsummary.h"
#include "cli/checkedpassword.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "cli/json.h"
#include "cli/password.h"
#include "cli/reportend.h"
#include "cli/reportout.h"
#include "cli/secret.h"
#include "cli/selection.h"

namespace cli {

namespace {

using alg::SetState;

// One line for a set: its state, its path and at most one detail. A problem goes before the
// entry's kind, so an entry with a problem shows the problem alone. Path and problem both pass
// through textName, as a line feed in either would split the line.
std::string setText(const alg::SetCheck& set) {
    std::string text = std::string(alg::setStateName(set.state)) + ": " + textName(set.path);
    if (!set.problem.empty()) {
        text += ": " + textName(set.problem);
    } else if (set.entry) {
        text += ": " + std::string(alg::entryKindName(*set.entry));
    }
    return text + "\n";
}

// The ranges as an array of pairs: {3,5} and {9,9} give [[3,5],[9,9]], and no ranges give []. This
// is JSON already, so it goes in through addRaw, since add would quote it as a string.
std::string blocksJson(const std::vector<alg::BlockRange>& ranges) {
    std::string text = "[";
    for (const alg::BlockRange& r : ranges) {
        text += text.size() > 1 ? "," : "";
        text += "[" + std::to_string(r.first) + "," + std::to_string(r.last) + "]";
    }
    return text + "]";
}

// A set with entry filled takes its type from the entry's kind and leaves out length, read and the
// block members; the others are of type "set" and carry them. Either way problem is present, null
// when there is none, so a reader need not test for the member.
std::string setJson(const alg::SetCheck& set) {
    JsonObject object;
    if (set.entry) {
        object.add("type", alg::entryKindName(*set.entry))
            .add("path", set.path)
            .add("status", jsonName(alg::setStateName(set.state)));
        if (set.problem.empty()) {
            object.addNull("problem");
        } else {
            object.add("problem", set.problem);
        }
        return object.text() + "\n";
    }
    object.add("type", "set")
        .add("path", set.path)
        .add("status", jsonName(alg::setStateName(set.state)))
        .add("length", set.length)
        .add("read", set.read)
        .addRaw("damaged_blocks", blocksJson(set.damagedBlocks))
        .add("missing_blocks", set.missingBlocks);
    if (set.problem.empty()) {
        object.addNull("problem");
    } else {
        object.add("problem", set.problem);
    }
    return object.text() + "\n";
}

// "ok" always, the other states when there are any.
std::string stateCounts(const alg::CheckSummary& s) {
    std::string text;
    // The index is both the state's value and its place in s.sets, which needs the states numbered
    // from 0 without gaps.
    for (std::size_t i = 0; i < alg::SET_STATE_COUNT; ++i) {
        const auto state = static_cast<SetState>(i);
        if (state != SetState::Ok && s.sets[i] == 0) continue;
        text += (text.empty() ? "" : ", ") + std::to_string(s.sets[i]) + " " +
                std::string(alg::setStateName(state));
    }
    return text;
}

// "; 1 link and 2 directories hold", or nothing without such entries.
std::string entriesHeld(const alg::CheckSummary& s) {
    std::vector<std::string> kinds;
    if (s.links > 0) kinds.push_back(std::to_string(s.links) + (s.links == 1 ? " link" : " links"));
    if (s.directories > 0) {
        kinds.push_back(std::to_string(s.directories) +
                        (s.directories == 1 ? " directory" : " directories"));
    }
    if (kinds.empty()) return "";
    // The verb goes by the sum of both kinds: 1 link alone "holds", while 2 links, or 1 link and 1
    // directory, "hold".
    const bool one = kinds.size() == 1 && (s.links + s.directories) == 1;
    return "; " + kinds[0] + (kinds.size() > 1 ? " and " + kinds[1] : "") +
           (one ? " holds" : " hold");
}

// finished false: a summary of the sets checked before a signal stopped it.
std::string summaryText(const alg::CheckSummary& s, double seconds, bool finished) {
    std::string text = "check: " + stateCounts(s);
    if (s.leftOut.passedOver() > 0) text += alg::passedOverText(s.leftOut, false);
    text += "; " + alg::formatBytes(s.bytes) + " read";
    if (seconds > 0.0 && s.bytes > 0)
        text += " (" + alg::formatRate(static_cast<double>(s.bytes) / seconds) + ")";
    text += entriesHeld(s);
    if (s.walkError) text += "; not all of SEALED could be read: " + textName(*s.walkError);
    return text + summaryEnding(s.unfinishedSeal, finished,
                                s.allHold()    ? "; all hold"
                                : s.anyFails() ? "; FAILURES FOUND"
                                               : "; NOT ALL READ");
}

// The start that the finished summary and the stopped one share. Unlike stateCounts it writes
// states with a count of zero too, so both have the same state members.
JsonObject stateObject(const alg::CheckSummary& s) {
    JsonObject object;
    object.add("type", "summary");
    for (std::size_t i = 0; i < alg::SET_STATE_COUNT; ++i) {
        object.add(jsonName(alg::setStateName(static_cast<SetState>(i))), s.sets[i]);
    }
    return object;
}

std::string summaryJson(const alg::CheckSummary& s, double seconds) {
    JsonObject object = stateObject(s);
    object.add("bytes", s.bytes)
        .add("seconds", seconds)
        .add("links", s.links)
        .add("directories", s.directories)
        .addRaw("passed_over", outcomesJson(s.leftOut));
    if (s.walkError) {
        object.add("walk_error", *s.walkError);
    } else {
        object.addNull("walk_error");
    }
    return object.add("records_announced", s.recordsAnnounced)
               .add("unfinished_seal", s.unfinishedSeal)
               .add("all_hold", s.allHold())
               .text() +
           "\n";
}

}  // namespace

// Selection and password are settled first, and an error there returns before the run starts.
// checkTree then works inside runWork inside console.run, handing over set after set for the
// report. What follows sorts the result in order: refused password, failed output, then endReport.
int runCheck(const Options& options) {
    CommandSelection selection;
    std::string selectionError;
    if (!makeSelection(options, selection, selectionError)) return failUsage(selectionError, false);
    JobRequest request{options.input, "", false, "", 0, options.logDir, {}};
    CliError passwordError;
    if (!getCheckedPassword(commandSources(options.passwordFile, false), request, passwordError)) {
        return failUsage(passwordError.message, passwordError.usage);
    }
    // Installed only once the password is in hand: until then Ctrl-C keeps its earlier handling
    // instead of setting a flag that no run looks at.
    const StopOnSignals signals;
    const int echo = echoFd(options);
    Console console(echo, true);
    ReportOut out(console, echo, ReportOut::Batches::ToFiles);
    alg::CheckSummary summary;
    alg::CheckSummary reported;  // as the sets come, for a check that stops
    const RunResult result = console.run([&](const TickFn& tick) {
        return runWork(
            [&](alg::Progress& progress, alg::RunTally&) {
                alg::CheckSetup setup{options.logDir, {}, options.jobs};
                setup.selection = selection.get();
                setup.check = request.check.get();
                setup.stop = &signals.stop();
                summary = alg::checkTree(
                    options.input, request.key, setup, progress, [&](const alg::SetCheck& set) {
                        reported.add(set);
                        // A report with lines missing must not end in "all hold".
                        if (auto err = out.put(options.json ? setJson(set) : setText(set))) {
                            alg::showErrorStr(*err);
                        }
                    });
            },
            tick);
    });
    // Right after the run, so that each return below leaves with the key already wiped.
    wipe(request.key);
    // A password from a file or the environment is checked beside the run, so its refusal may be
    // known only now. It is looked at first, to be reported as a refused password and not as a
    // failed run.
    if (auto refusal = refusedPassword(request)) return failUsage(*refusal, false);
    // The flush happens in either case, but its error decides the status only after a run that
    // went well; a failed run has its own text to report.
    if (auto err = out.flush(); err && result.ok) {
        std::cerr << *err << "\n";
        return EXIT_FAILED;
    }
    // Built from reported, since summary is assigned only when checkTree returns.
    const std::string partialJson =
        options.json ? stoppedSummaryJson(stateObject(reported), reported.bytes, result.seconds,
                                          "all_hold", result.text)
                     : "";
    // A failure outranks an unread set: a tree with one of each ends with 1, not 3.
    const int finishedStatus = summary.anyFails()     ? EXIT_FAILED
                               : summary.notAllRead() ? EXIT_UNREAD
                                                      : EXIT_OK;
    return endReport(
        console, signals, result,
        {.interrupted = options.json ? partialJson : summaryText(reported, result.seconds, false),
         .failed = partialJson,
         .finished = options.json ? summaryJson(summary, result.seconds)
                                  : summaryText(summary, result.seconds, true),
         .failedStatus = EXIT_FAILED,
         .finishedStatus = finishedStatus});
}

}  // namespace cli
