// Sealing one plain file into its set, and opening one set back into a plain file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

#include "alg/cipher.h"
#include "alg/decide.h"
#include "alg/done.h"
#include "alg/durable.h"
#include "alg/integrity.h"
#include "alg/outputdir.h"
#include "alg/partlistings.h"
#include "alg/pump.h"
#include "alg/runtally.h"

namespace alg {

// What one call did with its file, and the bytes it read when it handled it.
struct FileResult {
    Outcome outcome = Outcome::Handled;
    std::int64_t bytes = 0;
};

// The run's integrity records: their MAC when the run writes or checks them,
// and for an open the records of its tree.
struct RunRecords {
    std::optional<RecordMac> mac;
    std::optional<RecordFile> file;  // an open's: the records found
    bool announced = false;          // the tree's check file says every set has one
    // When set, an open writes what it can read of a damaged set and reports
    // each damage here instead of ending the run.
    std::function<void(const std::string& damage)> salvage;
    std::int64_t damaged = 0;  // damage reported to salvage
};

// What the calls of one run share besides the done set.
struct RunShared {
    explicit RunShared(const std::string& output) : batch(output) {}
    DurableBatch batch;
    PartListings listings;
    rbuffergo::RBuffergo ring = pumpRing();
    // Every output directory is reached from here; opened with the first.
    DirHandle root;
    // The output directory the last file went to, made or found already, and
    // whether this run made it: then nothing in it is older than the run.
    std::string outputDir;
    DirHandle outputDirHandle;
    bool outputDirMade = false;
    // The directories whose dead runs' temporaries the opener has looked for.
    std::unordered_set<std::string> swept;
    SealCompare compare = SealCompare::All;
    RunRecords records;
};

FileResult vorl(const Keystream& keystream, std::int64_t split, std::string ss,
                std::atomic<std::int32_t>& jobdone, const std::atomic<std::int32_t>& jobtotal,
                DoneSet& done, const std::string& input, const std::string& output,
                std::atomic<std::int64_t>& filetotal, std::atomic<std::int64_t>& filedone,
                RunShared& shared);

FileResult devorl(const Keystream& keystream, std::int64_t split, std::string ss,
                  std::atomic<std::int32_t>& jobdone, const std::atomic<std::int32_t>& jobtotal,
                  DoneSet& done, const std::string& input, const std::string& output,
                  std::atomic<std::int64_t>& filetotal, std::atomic<std::int64_t>& filedone,
                  RunShared& shared);

}  // namespace alg
