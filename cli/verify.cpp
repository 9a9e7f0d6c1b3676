// vorl-cli verify: a sealed tree compared with its source, file by file, as
// text or JSON Lines; nothing written but the log.
#include <unistd.h>

#include "alg/abort.h"
#include "alg/runsummary.h"
#include "alg/verify.h"
#include "cli/checkedpassword.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "cli/json.h"
#include "cli/password.h"
#include "cli/reportend.h"
#include "cli/secret.h"
#include "cli/selection.h"

namespace cli {

namespace {

using alg::Verdict;

// One line of the text report. Names and the damage text go through textName, and the part after
// them depends on the verdict: a link that differs has no byte offset to show, so it leaves the
// switch early.
std::string recordText(const alg::VerifyRecord& r) {
    std::string text = std::string(alg::verdictName(r.verdict)) + ": " + textName(r.path);
    switch (r.verdict) {
        case Verdict::Match:
        case Verdict::NoSource:
            if (r.kind == alg::EntryKind::Dir) text += ": directory";
            break;
        case Verdict::Different:
            if (r.kind == alg::EntryKind::Link) {
                text += ": the link leads elsewhere";
                break;
            }
            text += ": first difference at byte " + std::to_string(r.offset) + " (source " +
                    std::to_string(r.size) + " bytes, set " + std::to_string(r.setSize) + ")";
            break;
        case Verdict::MissingSet:
            text += ": " + textName(r.member) + " is not there";
            break;
        case Verdict::Incomplete:
            text += ": " + textName(r.member) + " is missing";
            break;
        case Verdict::Damaged:
            text += ": " + textName(r.damage);
            break;
    }
    return text + "\n";
}

// One line of the JSON report. Directories carry no sizes, and a record without a source gives
// only the size of its set. The member and damage fields depend on being filled, not on the
// verdict.
std::string recordJson(const alg::VerifyRecord& r) {
    JsonObject object;
    object.add("type", alg::entryKindName(r.kind))
        .add("path", r.path)
        .add("status", jsonName(alg::verdictName(r.verdict)));
    if (r.kind != alg::EntryKind::Dir) {
        if (r.verdict != Verdict::NoSource) object.add("size", r.size);
        object.add("set_size", r.setSize);
    }
    if (r.verdict == Verdict::Different) object.add("offset", r.offset);
    if (!r.member.empty()) object.add("member", r.member);
    if (!r.damage.empty()) object.add("damage", r.damage);
    return object.text() + "\n";
}

// finished false: a summary of the files compared before a signal stopped it.
std::string summaryText(const alg::VerifySummary& s, double seconds, bool finished) {
    std::string text = "verify: ";
    const char* gap = "";
    for (std::size_t i = 0; i < alg::VERDICT_COUNT; ++i) {
        const auto verdict = static_cast<Verdict>(i);
        // The match count is shown even at zero, the others only when something was counted. With
        // three matches and one damaged file the line holds two counts, joined by the gap that is
        // set after the first.
        if (verdict != Verdict::Match && s.files[i] == 0) continue;
        text += gap + std::to_string(s.files[i]) + " " + std::string(alg::verdictName(verdict));
        gap = ", ";
    }
    if (s.passedOver.passedOver() > 0) {
        text += "; passed over " + std::to_string(s.passedOver.passedOver()) + " as a seal would";
    }
    text += "; " + alg::formatBytes(s.bytes) + " compared";
    // A run of zero seconds has no rate; the test keeps the division from being made.
    if (seconds > 0.0) text += " (" + alg::formatRate(static_cast<double>(s.bytes) / seconds) + ")";
    std::string dirs;
    for (std::size_t i = 0; i < alg::VERDICT_COUNT; ++i) {
        // Directories have counts of their own and are named only where there are some; the first
        // one brings the heading, later ones a comma.
        if (s.directories[i] == 0) continue;
        dirs += (dirs.empty() ? "; directories: " : ", ") + std::to_string(s.directories[i]) + " " +
                std::string(alg::verdictName(static_cast<Verdict>(i)));
    }
    return text + dirs +
           summaryEnding(s.unfinishedSeal, finished,
                         s.allMatch() ? "; all match" : "; DIFFERENCES FOUND");
}

// The fields that a finished summary and a stopped one share, so that both start alike. Unlike the
// text, this writes zero counts too, so a reader finds the same keys in each summary.
JsonObject verdictCounts(const alg::VerifySummary& s) {
    JsonObject object;
    object.add("type", "summary");
    for (std::size_t i = 0; i < alg::VERDICT_COUNT; ++i) {
        object.add(jsonName(alg::verdictName(static_cast<Verdict>(i))), s.files[i]);
    }
    return object;
}

std::string summaryJson(const alg::VerifySummary& s, double seconds) {
    JsonObject object = verdictCounts(s);
    JsonObject dirs;
    for (std::size_t i = 0; i < alg::VERDICT_COUNT; ++i) {
        dirs.add(jsonName(alg::verdictName(static_cast<Verdict>(i))), s.directories[i]);
    }
    return object.addRaw("passed_over", outcomesJson(s.passedOver))
               .add("bytes", s.bytes)
               .add("seconds", seconds)
               .addRaw("directories", dirs.text())
               .add("unfinished_seal", s.unfinishedSeal)
               .add("all_match", s.allMatch())
               .text() +
           "\n";
}

}  // namespace

// Runs in a fixed order: the selection and the password are settled first, then alg::verifyTree
// runs on the worker and reports each record as it comes, and endReport closes with the summary
// that fits how the run ended. Mistakes in the options return before anything is compared.
int runVerify(const Options& options) {
    CommandSelection selection;
    std::string selectionError;
    if (!makeSelection(options, selection, selectionError)) return failUsage(selectionError, false);
    // Checked as an open of SEALED would check it: against SEALED's check file.
    JobRequest request{options.input, options.output, false, "", 0, options.logDir, {}};
    CliError passwordError;
    if (!getCheckedPassword(commandSources(options.passwordFile, false), request, passwordError)) {
        return failUsage(passwordError.message, passwordError.usage);
    }
    // Declared ahead of the run and alive until the end of the function, because the run reads the
    // stop flag through a pointer and endReport asks for the signal afterwards.
    const StopOnSignals signals;
    Console console(echoFd(options), true);
    alg::VerifySummary summary;
    alg::VerifySummary reported;  // as the records come, for a verify that stops
    bool reportFailed = false;    // the report, not the trees, stopped it
    const RunResult result = console.run([&](const TickFn& tick) {
        // The tally stays unused here: verifyTree returns its counts in a summary of its own.
        return runWork(
            [&](alg::Progress& progress, alg::RunTally&) {
                // summary is assigned only when verifyTree returns. If it ends by an exception,
                // summary keeps its initial value and reported holds the counts so far.
                summary = alg::verifyTree(
                    options.input, options.output, request.key, options.logDir, progress,
                    [&](const alg::VerifyRecord& record) {
                        // Counted before the write, so a record whose line could not be written is
                        // in the partial counts as well.
                        ++reported.files[static_cast<std::size_t>(record.verdict)];
                        reported.bytes += record.read;
                        // A report with lines missing must not end in "all match".
                        if (auto err =
                                console.write(STDOUT_FILENO, options.json ? recordJson(record)
                                                                          : recordText(record))) {
                            // Set before the error is raised, since this flag alone tells a report
                            // that could not be written, EXIT_FAILED, from another failed run,
                            // EXIT_UNREAD.
                            reportFailed = true;
                            alg::showErrorStr(*err);
                        }
                    },
                    request.check.get(), selection.get(), options.jobs, &signals.stop());
            },
            tick);
    });
    // runWork knows nothing of the key, so it is wiped here, once the run has ended and before any
    // of the returns below.
    wipe(request.key);
    // The check of the password may still be pending when the run starts, so its refusal is looked
    // for afterwards and then takes the place of a summary.
    if (auto refusal = refusedPassword(request)) return failUsage(*refusal, false);
    // Empty in text mode: a failed text report gets no partial summary, while an interrupted one
    // gets its counts as text.
    const std::string partialJson =
        options.json ? stoppedSummaryJson(verdictCounts(reported), reported.bytes, result.seconds,
                                          "all_match", result.text)
                     : "";
    // A comparison that ran to its end but found differences still gives EXIT_FAILED, so a script
    // can go by the status alone.
    return endReport(
        console, signals, result,
        {.interrupted = options.json ? partialJson : summaryText(reported, result.seconds, false),
         .failed = partialJson,
         .finished = options.json ? summaryJson(summary, result.seconds)
                                  : summaryText(summary, result.seconds, true),
         .failedStatus = reportFailed ? EXIT_FAILED : EXIT_UNREAD,
         .finishedStatus = summary.allMatch() ? EXIT_OK : EXIT_FAILED});
}

}  // namespace cli
