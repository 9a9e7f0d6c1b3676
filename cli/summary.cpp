#include "cli/summary.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "cli/progressline.h"

namespace cli {

namespace {

std::string plural(std::int64_t n, std::string_view word) {
    const bool noun = word.ends_with("file");
    return std::to_string(n) + " " + std::string(word) + (noun && n != 1 ? "s" : "");
}

std::string passedOver(const alg::RunTally& tally, bool dryRun) {
    std::string text = std::string(dryRun ? "; would pass over " : "; passed over ") +
                       std::to_string(tally.passedOver());
    const char* gap = ": ";
    for (std::size_t i = 0; i < alg::OUTCOME_COUNT; ++i) {
        const auto outcome = static_cast<alg::Outcome>(i);
        if (outcome == alg::Outcome::Handled || tally.count(outcome) == 0) continue;
        text += gap + plural(tally.count(outcome), alg::outcomeName(outcome));
        gap = ", ";
    }
    return text;
}

}  // namespace

std::string runHint(const RunFigures& f) {
    if (f.tally.count(alg::Outcome::Handled) > 0) return "";
    const std::int64_t otherKind =
        f.tally.count(f.seal ? alg::Outcome::SealedFile : alg::Outcome::PlainFile);
    // A seal counts the members of sealed sets among its files, and passes them over.
    const std::int64_t ownKind = f.jobtotal - (f.seal ? f.tally.count(alg::Outcome::PartFile) : 0);
    if (ownKind == 0 && otherKind > 0) {
        return f.seal ? "INPUT holds only sealed files: did you mean open?\n"
                      : "INPUT holds only plain files: did you mean seal?\n";
    }
    if (ownKind == 0) {
        return f.seal ? "INPUT holds no file to seal\n" : "INPUT holds no sealed file to open\n";
    }
    if (f.tally.count(alg::Outcome::Done) > 0) {
        return "every file was in OUTPUT's done list from an earlier run\n";
    }
    return "";
}

std::string runSummary(const RunFigures& f) {
    const std::int64_t handled = f.tally.count(alg::Outcome::Handled);
    std::array<char, 32> seconds{};
    std::snprintf(seconds.data(), seconds.size(), "%.1f s", f.seconds);
    const char* verb =
        f.dryRun ? (f.seal ? "would seal " : "would open ") : (f.seal ? "sealed " : "opened ");
    std::string text = verb + plural(handled, "file") + ", " + formatBytes(f.tally.bytes);
    if (!f.dryRun) text += std::string(" in ") + seconds.data();
    if (!f.dryRun && f.seconds > 0.0) {
        text += " (" + formatRate(static_cast<double>(f.tally.bytes) / f.seconds) + ")";
    }
    if (f.tally.passedOver() > 0) text += passedOver(f.tally, f.dryRun);
    return text + "\n";
}

}  // namespace cli
