// Getting finished outputs onto stable storage and under their final names, so
// that a crash or an abort never leaves a short file where a complete one is
// expected.
#pragma once

#include <sys/types.h>

#include <ctime>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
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
// A batch is flushed on a thread of its own while the next one fills, so the
// run waits for the disk only when it outruns it. Each flush waits for the
// disk once: the records of its batch are written before it, and the final
// names that the batch before placed reach the disk with it, so a batch of
// moved files is listed with the next one (or by a flush of its names alone
// when none follows within the longest wait).
class DurableBatch {
  public:
    // A batch is handed over when it holds maxFiles() descriptors (each file
    // holds one until its flush, and so does the directory of a temporary),
    // or when its oldest file has waited this long.
    // Each flush of a batch waits for the disk: small files go many to a batch.
    static constexpr std::size_t MAX_FILES = 2048;
    static constexpr std::chrono::milliseconds MAX_WAIT{250};

    // Done-list lines go to the done list of output. Two batches can be open
    // at once (one flushing, one filling): each takes at most half of the
    // descriptors that spareDescriptors finds now, at least one, at most
    // MAX_FILES.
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
    // A batch whose files are on disk and moved to their final names, which
    // wait for the next flush before the batch is listed.
    struct Placed {
        Batch batch;
        FileSystems systems;  // those of its final names
    };

    void add(Output file);
    bool waitedTooLong() const;
    // Hands the filling batch to the flusher; waits for a flush in progress
    // only when the batch is full. A failure of an earlier flush aborts.
    void handOver();
    void waitIdle(std::unique_lock<std::mutex>& lock);
    void raiseFailure(std::unique_lock<std::mutex>& lock);
    void flusherLoop();
    // The file system of each file of the batch, found on the flush's own
    // thread by a stat of each directory that files were made new in, and of
    // each other file; those of files on the watched one go to offWatch.
    [[nodiscard]] std::optional<SysError> findFileSystems(const Batch& batch, FileSystems& systems,
                                                          std::vector<const File*>& offWatch) const;
    // Adds dev, flushed through file, unless it is there; the watched file
    // system is flushed through the watch.
    void addFileSystem(FileSystems& systems, dev_t dev, const File* file) const;
    // syncfs(2) of each file system.
    [[nodiscard]] static std::optional<SysError> syncFileSystems(const FileSystems& systems);
    // Writes the batch's records and entries to the record file, not yet
    // flushed; records stays open on it when there were any.
    [[nodiscard]] std::optional<SysError> writeRecords(Batch& batch, File& records) const;
    // The whole flush of one batch, answering its first failure; the batch
    // is emptied either way, and placed_ takes it when it moved files.
    [[nodiscard]] std::optional<SysError> flushBatch(Batch& batch);
    // Lists placed_, whose names a flush has just taken to the disk.
    [[nodiscard]] std::optional<SysError> settledBySync();
    // The flush of placed_'s names alone, then its listing.
    [[nodiscard]] std::optional<SysError> settlePlaced();
    // flushBatch of the filling batch, then settlePlaced.
    [[nodiscard]] std::optional<SysError> flushAll();
    // Lists a batch that is on disk under its final names.
    [[nodiscard]] std::optional<SysError> listBatch(Batch& batch) const;
    // The sealed files' times, once their lines are on disk.
    [[nodiscard]] static std::optional<SysError> giveSealedTimes(const Batch& batch);

    const std::string output_;
    const std::chrono::milliseconds maxWait_;
    const std::size_t maxFiles_;
    // The output directory, opened before any output is written: a syncfs
    // through it reports every write-back error of its file system since,
    // whichever file it struck, so that a file there needs no look of its
    // own. Closed when it cannot be opened: then every file gets that look.
    File watch_;
    dev_t watchDev_ = 0;
    // Touched only by the one that flushes (busy_ set).
    std::optional<Placed> placed_;
    std::mutex fillLock_;  // taken before mutex_ where both are
    Batch filling_;
    std::chrono::steady_clock::time_point oldest_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Batch> handed_;  // waiting for the flusher
    bool busy_ = false;            // a flush is under way
    bool stop_ = false;
    // The first failure of a flush: the error it answered, or what it threw
    // (the log's abort, say) on the flusher's thread, to be raised on the run's.
    struct Failure {
        std::optional<SysError> err;
        std::exception_ptr thrown;
    };
    std::optional<Failure> failure_;
    // What flushSome answered or threw; placed_ is dropped on a failure.
    template <class F>
    std::optional<Failure> flushCaught(F flushSome);
    std::thread flusher_;  // started with the first batch handed over
};

// fsync(2) of one file that goes to disk on its own, outside any batch, as the
// check file does.
[[nodiscard]] std::optional<SysError> syncFile(const File& file);

}  // namespace alg
