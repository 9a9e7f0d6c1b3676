// Getting finished outputs onto stable storage and under their final names, so
// that a crash or an abort never leaves a short file where a complete one is
// expected.
#pragma once

#include <sys/types.h>

#include <ctime>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "alg/descriptors.h"
#include "alg/fileio.h"
#include "alg/integrity.h"
#include "alg/outputdir.h"

namespace alg {

// A sealed file's modification time, which it takes only once its set, its
// record and its done-list line are on disk: a set that carries its source's
// time is one that a seal finished, which a later run may pass over.
struct SealedTime {
    DirHandle dir;
    std::string name;  // the sealed file in dir
    struct timespec mtime {};
};

// An output file handed to a batch, and the directory it was made new in,
// when it was: then it lies on that directory's file system, which the flush
// finds by a look at the directory, not at each of its files.
struct Output {
    Output(File f = {}, DirHandle dir = {}) : file(std::move(f)), madeIn(std::move(dir)) {}
    File file;
    DirHandle madeIn;
};

// Finished files wait here and are made durable together, one flush of their
// file system for many files instead of one fsync each; only then are they
// moved to their final names and listed as done. A kill before the flush
// leaves unlisted files, done again by the next run; never a listed file that
// is not on disk. A failure of a flush aborts the run at its next call here
// and lists nothing more.
//
// A batch is flushed on a thread of its own while the next one fills, and
// moved and listed on another while the next one is flushed, so the run
// waits for the disk only when it outruns it. Each flush waits for the disk
// once: the records of its batch are written before it, and the final names
// placed before it began reach the disk with it; a batch of moved files is
// listed once such a flush has ended (the next batch's, or one of the names
// alone when none follows within the longest wait), and every batch after
// the ones before it.
class DurableBatch {
  public:
    // A batch is handed over when it holds maxFiles() descriptors (each file
    // holds one until its flush, and so does the directory of a temporary),
    // or when its oldest file has waited this long.
    // Each flush of a batch waits for the disk: small files go many to a batch.
    static constexpr std::size_t MAX_FILES = 2048;
    static constexpr std::chrono::milliseconds MAX_WAIT{250};
    static constexpr std::size_t OPEN_BATCHES = 7;

    // Done-list lines go to the done list of output. Up to OPEN_BATCHES can
    // be open at once (filling, handed over, flushed, placed, waiting for the
    // flush of its names or for its listing): each takes at most that share
    // of the descriptors that spareDescriptors finds now, at least one, at
    // most MAX_FILES.
    // spare: the descriptors the batches may take.
    explicit DurableBatch(std::string output, std::chrono::milliseconds maxWait = MAX_WAIT,
                          std::size_t spare = spareDescriptors());
    DurableBatch(const DurableBatch&) = delete;
    DurableBatch& operator=(const DurableBatch&) = delete;
    // After an abort: the files finished before it are still made durable and
    // listed, unless a flush has failed.
    ~DurableBatch();

    // keep, finish and flushIfDue may be called from several threads at once;
    // flush and the destructor only once no other call is under way.
    //
    // An output file whose bytes are all written, not the last of its input;
    // it stays open until the flush, which reads its write-back errors from it.
    void keep(Output file);
    // An input whose outputs are all written, last its final one: after the
    // flush, last, when it is the temporary temp, takes the name target in
    // temp's directory, then ss gets its done-list line (none for an empty
    // ss: a set opened with damage). A set's integrity record, given, reaches
    // the record file on stable storage before that line is written; a sealed
    // file's time, given, is set after that line.
    // Its entry (owner, link, directory), given, goes with the record.
    void finish(std::string ss, Output last, Temporary temp = {}, std::string target = {},
                std::optional<std::pair<std::string, IntegrityRecord>> record = {},
                std::optional<SealedTime> time = {},
                std::optional<std::pair<std::string, TreeEntry>> entry = {});
    // An entry that has no file of its own (a link, a directory): it reaches
    // the record file with the batch, before ss, when given, is listed.
    void finishEntry(std::string ss, std::pair<std::string, TreeEntry> entry);
    // Hands the batch over when its oldest file has waited too long.
    void flushIfDue();
    std::size_t maxFiles() const { return maxFiles_; }
    // Heard once a batch's files are under their final names, before any
    // flush that takes the names to the disk has begun; set before the first
    // file is handed in.
    void hearPlaced(std::function<void()> placed) { placed_ = std::move(placed); }
    // The format a record file made by the batches begins as; set, like
    // hearPlaced, before the first file.
    void writeRecordsAs(RecordFormat format) { recordFormat_ = format; }
    // Returns once every file is durable, moved and listed; a failure aborts.
    void flush();

  private:
    struct Finished {
        std::string ss;
        Temporary temp;
        std::string target;    // empty: last stays where it is
        std::size_t last = 0;  // its file among the batch's kept ones
        std::optional<std::pair<std::string, IntegrityRecord>> record;
        std::optional<SealedTime> time;
        std::optional<std::pair<std::string, TreeEntry>> entry;
        bool hasFile = true;
        // The directory it holds open until the flush: its temporary's or its sealed file's.
        const DirHandle* heldDir() const;
    };
    struct Batch {
        std::vector<Output> kept;
        std::vector<Finished> finished;
        // Its files' descriptors, and one for each directory that its
        // temporaries go to (counted again where the directory recurs).
        std::size_t descriptors = 0;
    };
    // The file systems to flush, each with a descriptor to flush it through.
    using FileSystems = std::vector<std::pair<dev_t, const File*>>;
    // A batch whose files are on disk, for the placer.
    struct Synced {
        Batch batch;
        FileSystems systems;                // those of its files, through them or the watch
        std::vector<const File*> offWatch;  // its files off the watched file system
    };
    // A batch whose files are under their final names, waiting for its listing.
    struct Placed {
        Batch batch;
        FileSystems systems;
        bool moved = false;       // then listed once a flush begun after syncsBegun was ended
        std::uint64_t after = 0;  // syncsBegun_ when it was placed
    };

    void add(Output file);
    bool waitedTooLong() const;
    // Hands the filling batch to the syncer; waits only when the batch is
    // full and the one before is not taken yet. A failure of an earlier
    // flush aborts.
    void handOver();
    void waitIdle(std::unique_lock<std::mutex>& lock);
    void raiseFailure(std::unique_lock<std::mutex>& lock);
    void startThreads();
    // Ends both threads, once idle; the next batch handed over starts them again.
    void stopThreads(std::unique_lock<std::mutex>& lock);
    void syncerLoop();
    void placerLoop();
    // Runs one of the loops; what it throws (memory running out outside a
    // flush, say) ends it as a failed flush instead of the process.
    void runLoop(void (DurableBatch::*loop)());
    // A placed batch whose names no flush has been begun for.
    bool namesWait() const;
    // The oldest placed batch may be listed.
    bool listable() const;
    // The file system of each file of the batch, found by a stat of each
    // directory that files were made new in, and of each other file; those
    // of files off the watched one go to offWatch.
    [[nodiscard]] std::optional<SysError> findFileSystems(const Batch& batch, FileSystems& systems,
                                                          std::vector<const File*>& offWatch) const;
    // Adds dev, flushed through file, unless it is there; the watched file
    // system is flushed through the watch.
    void addFileSystem(FileSystems& systems, dev_t dev, const File* file) const;
    // syncfs(2) of each file system.
    [[nodiscard]] static std::optional<SysError> syncFileSystems(const FileSystems& systems);
    // Waits until file's pages are written, and reads the write-back errors
    // its descriptor has not heard yet.
    [[nodiscard]] static std::optional<SysError> waitWritten(const File& file);
    // Writes the batch's records and entries to the record file, not yet
    // flushed; records stays open on it when there were any.
    [[nodiscard]] std::optional<SysError> writeRecords(Batch& batch, File& records) const;
    // Takes batch (emptying it), writes its records, and flushes its file
    // systems and names.
    [[nodiscard]] std::optional<SysError> syncBatch(Batch& batch, const FileSystems& names,
                                                    Synced& synced) const;
    // Lets a synced batch's pages go and moves its files to their final names.
    [[nodiscard]] std::optional<SysError> placeBatch(const Synced& synced, bool& moved) const;
    // The whole flush of the filling batch and of every placed one, on the
    // caller's thread once the threads have ended.
    [[nodiscard]] std::optional<SysError> flushAll();
    // Lists a batch that is on disk under its final names.
    [[nodiscard]] std::optional<SysError> listBatch(Batch& batch) const;
    // The sealed files' times, once their lines are on disk.
    [[nodiscard]] static std::optional<SysError> giveSealedTimes(const Batch& batch);

    const std::string output_;
    RecordFormat recordFormat_ = NEW_RECORD_FORMAT;
    const std::chrono::milliseconds maxWait_;
    const std::size_t maxFiles_;
    // The output directory, opened before any output is written: a syncfs
    // through it reports every write-back error of its file system since,
    // whichever file it struck, so that a file there needs no look of its
    // own. Closed when it cannot be opened, or when the kernel's syncfs does
    // not return write-back errors: then every file gets that look.
    File watch_;
    dev_t watchDev_ = 0;
    std::function<void()> placed_;
    std::mutex fillLock_;  // taken before mutex_ where both are
    Batch filling_;
    std::chrono::steady_clock::time_point oldest_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Batch> handed_;  // waiting for the syncer
    bool syncing_ = false;         // the syncer is flushing
    std::optional<Synced> ready_;  // waiting for the placer
    bool placing_ = false;         // the placer is placing or listing
    std::deque<Placed> waiting_;   // in the order of their batches
    // Flushes begun and ended, one after another on the syncer's thread.
    std::uint64_t syncsBegun_ = 0;
    std::uint64_t syncsEnded_ = 0;
    bool stop_ = false;
    // flush waits for every batch to be listed: placed names are flushed at once.
    bool draining_ = false;
    // The first failure of a flush: the error it answered, or what it threw
    // (the log's abort, say) on a thread of the batch, to be raised on the run's.
    struct Failure {
        std::optional<SysError> err;
        std::exception_ptr thrown;
    };
    std::optional<Failure> failure_;
    // Notes what the work of a thread answered or threw; after a failure
    // nothing more is listed.
    template <class F>
    void workCaught(std::unique_lock<std::mutex>& lock, F work);
    // Started with the first batch handed over.
    std::thread syncer_;
    std::thread placer_;
};

// Whether syncfs(2) of a kernel of this release (uname's) returns the
// write-back errors of its file system, as Linux does since 5.8; no for a
// release it cannot read.
bool syncfsReportsWriteErrors(std::string_view release);

// fsync(2) of one file that goes to disk on its own, outside any batch, as the
// check file does.
[[nodiscard]] std::optional<SysError> syncFile(const File& file);

}  // namespace alg
