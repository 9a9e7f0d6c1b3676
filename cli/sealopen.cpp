// vorl-cli seal and open: one run of the engine, or with --dry-run what the
// run would do, and its summary.
#include <unistd.h>

#include <iostream>

#include "alg/abort.h"
#include "alg/plan.h"
#include "cli/advice.h"
#include "cli/checkedpassword.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "cli/json.h"
#include "cli/password.h"
#include "cli/secret.h"
#include "cli/selection.h"
#include "cli/summary.h"
#include "loggo/loggo.h"

namespace cli {

namespace {

// "handle a.txt -> a.txt.vorlantexium (6 B)", its members below it,
// "pass over x.bin.vorlantexium.0: part file", or "keep link etc/localtime".
std::string planLine(const alg::PlanRecord& record, bool seal) {
    // Names are quoted as verify and list quote them, so that each line of the
    // report stays one line whatever a name holds.
    const std::string path = textName(record.path);
    if (record.kind != alg::EntryKind::File && record.outcome == alg::Outcome::Handled) {
        return std::string(seal ? "keep " : "make ") +
               std::string(alg::entryKindName(record.kind)) + " " + path + "\n";
    }
    if (record.outcome != alg::Outcome::Handled) {
        return "pass over " + path + ": " + std::string(alg::outcomeName(record.outcome)) + "\n";
    }
    std::string text = "handle " + path;
    if (!record.problem.empty()) return text + ": would stop the run: " + record.problem + "\n";
    text += " -> " + textName(record.target) + " (" + std::to_string(record.bytes) + " bytes)\n";
    for (const alg::SetMember& member : record.members) {
        text += "  " + textName(member.name) + " " + std::to_string(member.size) + "\n";
    }
    return text;
}

// What vorl-cli asks of a seal or open beyond the directories, for the run and its dry run.
alg::RunChoices choicesOf(const Options& options, const CommandSelection& selection) {
    alg::RunChoices choices{selection.get()};
    choices.jobs = options.jobs;
    choices.links = options.links;
    choices.owners = !options.noOwner;
    choices.direct = options.direct;
    if (options.mode == Mode::Seal) {
        choices.goneSets =
            options.deleteGone ? alg::GoneSetsPolicy::Remove : alg::GoneSetsPolicy::Count;
        choices.compare = options.full       ? alg::SealCompare::All
                          : options.checksum ? alg::SealCompare::Contents
                                             : alg::SealCompare::SizeAndTime;
    }
    return choices;
}

void printRemoved(const std::vector<std::string>& paths, bool dryRun) {
    for (const std::string& path : paths) {
        std::cout << (dryRun ? "would remove " : "removed ") << loggo::escapeControls(path)
                  << ": no source\n";
    }
}

int dryRun(const Options& options, const CommandSelection& selection) {
    const bool seal = options.mode == Mode::Seal;
    alg::PlanSummary plan;
    try {
        plan = alg::planRun(
            options.input, options.output, seal, options.split,
            [&](const alg::PlanRecord& record) { std::cout << planLine(record, seal); },
            choicesOf(options, selection), options.logDir);
        if (options.deleteGone) printRemoved(plan.gone, true);
    } catch (const alg::Abort& abort) {
        std::cout.flush();
        std::cerr << abort.message() << "\n";
        return EXIT_FAILED;
    }
    std::cout.flush();
    if (!options.quiet) {
        const alg::RunFigures figures{seal, plan.tally, plan.jobtotal, 0.0, true};
        std::cerr << alg::runSummary(figures) << runHint(figures);
    }
    if (!plan.stop.empty()) {
        std::cerr << (plan.stopsBeforeFiles ? "the run would stop before its first file: "
                                            : "the run would stop at ")
                  << plan.stop << "\n";
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

}  // namespace

int runSealOpen(const Options& options) {
    CommandSelection selection;
    std::string selectionError;
    if (!makeSelection(options, selection, selectionError)) return failUsage(selectionError, false);
    if (options.dryRun) return dryRun(options, selection);
    const bool seal = options.mode == Mode::Seal;
    JobRequest request{options.input, options.output, seal, "", options.split, options.logDir, {}};
    request.choices = choicesOf(options, selection);
    CliError passwordError;
    const bool allowEmpty = !seal || options.allowEmptyPassword;
    if (!getCheckedPassword(commandSources(options.passwordFile, seal, allowEmpty), request,
                            passwordError)) {
        return failUsage(passwordError.message, passwordError.usage);
    }
    const StopOnSignals signals;
    request.stop = &signals.stop();
    const RunResult result = [&] {
        Console console(echoFd(options), true);
        if (options.salvage) {
            request.salvage = [&console](const std::string& damage) {
                // The run goes on; its end says how many there were.
                (void)console.write(STDERR_FILENO, damage + "\n");
            };
        }
        return console.run([&](const TickFn& tick) { return runJob(request, tick); });
    }();
    // The run wiped the password; what a shortened line left past its end goes too.
    wipe(request.key);
    if (auto refusal = refusedPassword(request)) return failUsage(*refusal, false);
    printRemoved(request.removed, false);
    const alg::RunFigures figures{seal, result.tally, result.last.jobtotal, result.seconds};
    if (!options.quiet) {
        std::cerr << alg::runSummary(figures) << (result.ok ? runHint(figures) : "");
    }
    if (stoppedBySignal(signals, result.ok, result.text)) {
        std::cerr << "interrupted: run the same command again to resume\n";
        return interruptedStatus(signals.signal());
    }
    if (!result.ok) {
        std::cerr << failureLines(result, seal ? "OUTPUT" : "INPUT", seal);
        return EXIT_FAILED;
    }
    std::cout << result.text << "\n";
    return EXIT_OK;
}

}  // namespace cli
