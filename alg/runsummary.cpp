/*
 * Builds the closing line of a run from its figures. runSummary starts with the handled files and
 * their bytes, then appends one clause after another, each opening with "; " and left out when its
 * count is zero. The helpers that write a clause do not check for an empty one themselves, so the
 * caller's tests decide whether it appears. A dry run takes the same path with "would" verbs and
 * no time or rate.
 */
#include "alg/runsummary.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace alg {

namespace {

std::string plural(std::int64_t n, std::string_view word) {
    // "2 links to file", "2 dangling links".
    if (n != 1 && word.starts_with("link to ")) {
        // The plural goes inside the phrase: for 2 and "link to file", substr(4) leaves " to
        // file", which gives "2 links to file".
        return std::to_string(n) + " links" + std::string(word.substr(4));
    }
    // Only words ending in a noun take an "s": 2 gives "2 part files" but "2 done" and "2 not
    // regular".
    const bool noun = word.ends_with("file") || word.ends_with("link");
    return std::to_string(n) + " " + std::string(word) + (noun && n != 1 ? "s" : "");
}

// "; kept 2 links, 3 directories" after a seal, "; made ..." after an open.
std::string treeEntries(const RunFigures& f) {
    const char* verb =
        f.dryRun ? (f.seal ? "; would keep " : "; would make ") : (f.seal ? "; kept " : "; made ");
    std::string text = verb;
    if (f.tally.links > 0) {
        text += std::to_string(f.tally.links) + (f.tally.links == 1 ? " link" : " links");
    }
    if (f.tally.dirs > 0) {
        // The comma is needed only when links were written before; directories alone follow the
        // verb directly.
        if (f.tally.links > 0) text += ", ";
        text += std::to_string(f.tally.dirs) + (f.tally.dirs == 1 ? " directory" : " directories");
    }
    return text;
}

}  // namespace

std::string passedOverText(const RunTally& tally, bool dryRun) {
    std::string text = std::string(dryRun ? "; would pass over " : "; passed over ") +
                       std::to_string(tally.passedOver());
    const char* gap = ": ";
    for (std::size_t i = 0; i < OUTCOME_COUNT; ++i) {
        const auto outcome = static_cast<Outcome>(i);
        // Handled is an outcome like the others in the array but no reason for passing over, so it
        // is skipped here just as passedOver() subtracts it.
        if (outcome == Outcome::Handled || tally.count(outcome) == 0) continue;
        text += gap + plural(tally.count(outcome), outcomeName(outcome));
        gap = ", ";
    }
    return text;
}

std::string formatBytes(std::int64_t bytes) {
    if (bytes > -1000 && bytes < 1000) {
        return std::to_string(bytes) + " B";
    }
    constexpr std::array<const char*, 6> units = {"kB", "MB", "GB", "TB", "PB", "EB"};
    // The first division is done here, so units[0] is already kB. Even the largest 64-bit count,
    // about 9.2 EB, stays within the table.
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // Move up while the figure would print as 1000.0 or more.
    while (unit + 1 < units.size() && std::fabs(value) >= 999.95) {
        // 999,949 bytes stay at "999.9 kB", while 999,950 would round to "1000.0 kB" and so become
        // "1.0 MB".
        value /= 1000.0;
        ++unit;
    }
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f %s", value, units[unit]);
    return text.data();
}

std::string formatRate(double bytesPerSecond) {
    // Rounded to whole bytes before the unit is chosen: 999.6 becomes 1000 and prints as "1.0
    // kB/s".
    return formatBytes(std::llround(bytesPerSecond)) + "/s";
}

std::string runSummary(const RunFigures& f) {
    const std::int64_t handled = f.tally.count(Outcome::Handled);
    std::array<char, 32> seconds{};
    std::snprintf(seconds.data(), seconds.size(), "%.1f s", f.seconds);
    const char* verb =
        f.dryRun ? (f.seal ? "would seal " : "would open ") : (f.seal ? "sealed " : "opened ");
    std::string text = verb + plural(handled, "file") + ", " + formatBytes(f.tally.bytes);
    if (!f.dryRun) text += std::string(" in ") + seconds.data();
    // A run too short to measure has no rate, which also keeps the division away from zero.
    if (!f.dryRun && f.seconds > 0.0) {
        text += " (" + formatRate(static_cast<double>(f.tally.bytes) / f.seconds) + ")";
    }
    if (f.tally.links > 0 || f.tally.dirs > 0) text += treeEntries(f);
    if (f.tally.passedOver() > 0) text += passedOverText(f.tally, f.dryRun);
    if (f.tally.setsRemoved > 0) {
        text += (f.dryRun ? "; would remove " : "; removed ") +
                std::to_string(f.tally.setsRemoved) + " sealed " +
                (f.tally.setsRemoved == 1 ? "set" : "sets") + " without a source";
    }
    if (f.tally.setsWithoutSource > 0) {
        text += "; " + std::to_string(f.tally.setsWithoutSource) + " no source";
    }
    if (f.tally.withoutRecord > 0) {
        // Said where the user looks, not only in the log: without records an
        // open cannot tell damaged bytes from sound ones.
        text += "; " + std::to_string(f.tally.withoutRecord) +
                (f.tally.withoutRecord == 1 ? " set" : " sets") +
                " without an integrity record: damage cannot be detected";
    }
    return text + "\n";
}

}  // namespace alg
