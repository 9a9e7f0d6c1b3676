// Sealing one plain file into its set, and opening one set back into a plain file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "alg/cipher.h"
#include "alg/decide.h"
#include "alg/done.h"
#include "alg/durable.h"
#include "alg/integrity.h"
#include "alg/knownentries.h"
#include "alg/outputdir.h"
#include "alg/outputlistings.h"
#include "alg/partlistings.h"
#include "alg/pump.h"
#include "alg/pumpline.h"
#include "alg/runtally.h"

namespace alg {

// What one call did with its file, and the bytes it read when it handled it.
// A handled file's outputs are written but not yet listed: its members are
// in the run's durable batch, and finishFile hands it its last output in the
// order of the walk.
struct FileResult {
    Outcome outcome = Outcome::Handled;
    std::int64_t bytes = 0;
    std::string ss;
    Output last;
    Temporary temp;      // an open's plain file until it is placed
    std::string target;  // the name temp is placed at
    std::optional<std::pair<std::string, IntegrityRecord>> record;
    std::optional<SealedTime> time;  // a seal's: its sealed file's, set once it is listed
    // The file's owner, or the link kept in its place, for the record file.
    std::optional<std::pair<std::string, TreeEntry>> entry;
    bool link = false;  // a link kept: it has an entry and no output
};

// The run's integrity records: their MAC when the run writes or checks them,
// and for an open the records of its tree.
struct RunRecords {
    std::optional<RecordMac> mac;
    // The records found: an open's, and a seal's that compares contents.
    std::optional<RecordFile> file;
    KnownEntries known;      // a seal's: the entries in OUTPUT's records
    bool announced = false;  // the tree's check file says every set has one
    // When set, an open writes what it can read of a damaged set and reports
    // each damage here instead of ending the run.
    std::function<void(const std::string& damage)> salvage;
    std::int64_t damaged = 0;  // damage reported to salvage
    // An open gives its files their recorded owners (it runs as root and was not told otherwise).
    bool owners = false;
};

// What the files of a run share; read by every worker at once.
struct RunShared {
    // spare: the descriptors the durable batches may take.
    RunShared(const std::string& output, std::size_t spare = spareDescriptors())
        : batch(output, DurableBatch::MAX_WAIT, spare) {}
    // Members go in from the workers, finished files from finishFile only.
    DurableBatch batch;
    PartListings listings;
    // Every output directory is reached from here; opened before the first file.
    DirHandle root;
    std::mutex dirsLock;  // for swept, made and newFiles
    // The directories whose dead runs' temporaries the opener has looked for.
    std::unordered_set<std::string> swept;
    // The output directories this run made, by any of its workers.
    std::unordered_set<std::string> made;
    // What a file made in each output directory is given unasked, learnt
    // once per directory, with the umask it depends on.
    std::unordered_map<std::string, NewFiles> newFiles;
    std::optional<mode_t> umask = processUmask();
    // Whether a seal passes over a file whose set in OUTPUT it made already.
    SealCompare compare = SealCompare::All;
    // What stood in the seal's output directories, listed once each.
    OutputListings outputs;
    LinkPolicy links = LinkPolicy::Follow;
    // Whether each worker starts the write-back of the outputs it wrote.
    bool workersStartWriteBack = false;
    RunRecords records;
    std::function<void(const std::string& ss, std::int64_t block)> blockRead;  // RunSetup's
    const std::atomic<bool>* stop = nullptr;                                   // RunSetup::stop
};

// What one worker keeps from one file to the next.
struct WorkerState {
    // wantDirect: the run asks for outputs past the page cache, which a
    // worker gives where its ring leaves room for several writes in flight.
    explicit WorkerState(std::int64_t ringSize = RING_SIZE, std::size_t helpers = 0,
                         bool wantDirect = false)
        : ring(pumpRing(ringSize)),
          direct(wantDirect && writesDirect(ringSize)),
          line(std::make_unique<PumpLine>(helpers, this->direct ? writersFor(ringSize) : 1)) {}
    rbuffergo::RBuffergo ring;
    bool direct;  // long outputs bypass the page cache
    std::unique_ptr<PumpLine> line;
    // The output directory the last file went to, made or found already, and
    // whether this run made it: then nothing in it is older than the run.
    std::string outputDir;
    DirHandle outputDirHandle;
    bool outputDirMade = false;
    NewFiles outputDirNew;  // of outputDir
};

// The file's place in the run, counted from 1 in the order of the walk, and
// the files of the run: its "end" line says place/total.
struct FilePlace {
    std::int32_t place = 0;
    std::int32_t total = 0;
};

// walked: ss as the walk saw it, when it did.
FileResult vorl(const Keystream& keystream, std::int64_t split, std::string ss, FilePlace place,
                const DoneSet& done, const std::string& input, const std::string& output,
                std::atomic<std::int64_t>& filetotal, std::atomic<std::int64_t>& filedone,
                RunShared& shared, WorkerState& worker, const Walked* walked = nullptr);

FileResult devorl(const Keystream& keystream, std::int64_t split, std::string ss, FilePlace place,
                  const DoneSet& done, const std::string& input, const std::string& output,
                  std::atomic<std::int64_t>& filetotal, std::atomic<std::int64_t>& filedone,
                  RunShared& shared, WorkerState& worker);

// Hands a file's outputs to the batch, to be listed once they are on disk,
// and counts it in jobdone; in the order of the walk, on the run's thread.
void finishFile(FileResult& result, RunShared& shared, std::atomic<std::int32_t>& jobdone);

}  // namespace alg
