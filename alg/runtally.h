// What became of each file of a run, counted as the run goes, so that a front
// end can sum a run up from the run itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace alg {

// Handled, or the reason a file was passed over.
enum class Outcome {
    Handled,
    Done,          // recorded in the done list of the output
    StateFile,     // the tool's own file: done list, check file, temporary
    NotRegular,    // a FIFO, socket, device, or a link to one
    PartFile,      // a member of an earlier seal, found in a seal's input
    SealedFile,    // found by a seal
    PlainFile,     // found by an open
    Excluded,      // by an exclude pattern; a directory passed over whole counts once
    NotListed,     // missing from the list of files to take
    Unchanged,     // its set in the output was sealed from it as it is now
    LinkToDir,     // never followed, so that no walk goes round in a loop
    LinkToFile,    // passed over as links are asked to be
    DanglingLink,  // a link that leads nowhere, or round in a loop
};
inline constexpr std::size_t OUTCOME_COUNT = 13;

// "handled", "done", "state file", "not regular", "part file", "sealed file",
// "plain file", "excluded", "not listed", "unchanged", "link to directory",
// "link to file", "dangling link".
std::string_view outcomeName(Outcome outcome);

struct RunTally {
    std::int64_t bytes = 0;  // read from the files handled
    std::array<std::int64_t, OUTCOME_COUNT> files{};
    // Sealed sets of a seal's output whose plain file is gone from its input:
    // kept, or removed on request.
    std::int64_t setsWithoutSource = 0;
    std::int64_t setsRemoved = 0;
    // Opened sets of a tree sealed before it carried integrity records:
    // damage to them cannot be told.
    std::int64_t withoutRecord = 0;
    // Links kept as links (a seal) or made again (an open), and directories
    // recorded or made, besides the files.
    std::int64_t links = 0;
    std::int64_t dirs = 0;

    void add(Outcome outcome, std::int64_t readBytes = 0) {
        ++files[static_cast<std::size_t>(outcome)];
        bytes += readBytes;
    }
    std::int64_t count(Outcome outcome) const { return files[static_cast<std::size_t>(outcome)]; }
    std::int64_t passedOver() const;
};

}  // namespace alg
