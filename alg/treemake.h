// Making an opened tree's links and directories again from its entries, once
// its files are written: a directory takes its bits, owner and time last, so
// that nothing written into it afterwards changes its time.
#pragma once

#include <functional>
#include <string>
#include <unordered_set>

#include "alg/integrity.h"
#include "alg/outputdir.h"
#include "alg/runtally.h"
#include "alg/selection.h"

namespace alg {

struct TreeMaking {
    const RecordFile& file;
    const RecordMac& mac;
    const DirHandle& root;   // the output root
    const std::string& out;  // its path, cleaned
    bool owners = false;     // give each entry its recorded owner
    const Selection* selection = nullptr;
    // Plain paths of the tree's sets (those that an entry names will do): a
    // link or directory entry of such a path is older than the file sealed
    // there since, and is not made.
    const std::unordered_set<std::string>* files = nullptr;
    // Hears of an entry whose MAC fails: it is not made.
    std::function<void(const std::string& damage)> damaged;
};

// Makes every link and directory of the entries below out, never through a
// link, and counts them in tally; a failure aborts. A link already there
// with the same target is taken as made (a resumed run).
void makeTreeEntries(const TreeMaking& making, RunTally& tally);

}  // namespace alg
