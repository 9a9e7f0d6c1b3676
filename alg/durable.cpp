#include "alg/durable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "alg/abort.h"
#include "alg/descriptors.h"
#include "alg/done.h"
#include "loggo/loggo.h"

namespace alg {

namespace {

// A synced batch's files are let go and moved by up to PLACERS threads at
// once, each taking a run of at least PLACE_RUN of them: one thread alone
// moves them slower than the workers finish them, and the run's end waits
// for the last batch's moves.
constexpr std::size_t PLACERS = 4;
constexpr std::size_t PLACE_RUN = 128;

// Calls step(i) for each i below count, in runs on up to PLACERS threads, each
// run in order until its first error; answers the error of the lowest i that
// failed, and rethrows what a step threw.
template <class Step>
std::optional<SysError> eachInRuns(std::size_t count, const Step& step) {
    const std::size_t runs = std::clamp<std::size_t>(count / PLACE_RUN, 1, PLACERS);
    struct Outcome {
        std::optional<SysError> err;
        std::exception_ptr thrown;
    };
    std::vector<Outcome> outcomes(runs);
    const auto doRun = [&](std::size_t run) {
        try {  // nothing may leave a thread
            for (std::size_t i = count * run / runs; i < count * (run + 1) / runs; ++i) {
                outcomes[run].err = step(i);
                if (outcomes[run].err) return;
            }
        } catch (...) {
            outcomes[run].thrown = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(runs);
    std::size_t run = 1;
    for (; run < runs; ++run) {
        try {
            threads.emplace_back(doRun, run);
        } catch (const std::system_error&) {
            break;  // the runs left are done here
        }
    }
    doRun(0);
    for (; run < runs; ++run) doRun(run);
    for (std::thread& thread : threads) thread.join();
    for (Outcome& outcome : outcomes) {
        if (outcome.thrown) std::rethrow_exception(outcome.thrown);
        if (outcome.err) return outcome.err;
    }
    return std::nullopt;
}

}  // namespace

DurableBatch::DurableBatch(std::string output, std::chrono::milliseconds maxWait, std::size_t spare)
    : output_(std::move(output)),
      maxWait_(maxWait),
      maxFiles_(std::clamp<std::size_t>(spare / OPEN_BATCHES, 1, MAX_FILES)) {
    struct stat st {};
    struct utsname host {};
    const bool reports = ::uname(&host) == 0 && syncfsReportsWriteErrors(host.release);
    if (!reports || openFile(output_, O_RDONLY | O_DIRECTORY, 0, watch_) || statFile(watch_, st)) {
        watch_.close();
    } else {
        watchDev_ = st.st_dev;
    }
}

void DurableBatch::keep(Output file) {
    const std::lock_guard fill(fillLock_);
    add(std::move(file));
    if (filling_.descriptors >= maxFiles_) handOver();
}

const DirHandle* DurableBatch::Finished::heldDir() const {
    if (temp.dir) return &temp.dir;
    if (time) return &time->dir;
    return nullptr;
}

void DurableBatch::finish(std::string ss, Output last, Temporary temp, std::string target,
                          std::optional<std::pair<std::string, IntegrityRecord>> record,
                          std::optional<SealedTime> time,
                          std::optional<std::pair<std::string, TreeEntry>> entry) {
    // Kept in the same batch as its entry, the last file's descriptor also
    // reaches the file system of the final name.
    const std::lock_guard fill(fillLock_);
    add(std::move(last));
    Finished file{std::move(ss),     std::move(temp), std::move(target), filling_.kept.size() - 1,
                  std::move(record), std::move(time), std::move(entry)};
    const DirHandle* dir = file.heldDir();
    const DirHandle* before =
        filling_.finished.empty() ? nullptr : filling_.finished.back().heldDir();
    if (dir != nullptr && (before == nullptr || *before != *dir)) ++filling_.descriptors;
    filling_.finished.push_back(std::move(file));
    if (filling_.descriptors >= maxFiles_ || waitedTooLong()) handOver();
}

void DurableBatch::finishEntry(std::string ss, std::pair<std::string, TreeEntry> entry) {
    const std::lock_guard fill(fillLock_);
    Finished& finished = filling_.finished.emplace_back();
    finished.ss = std::move(ss);
    finished.entry = std::move(entry);
    finished.hasFile = false;
    if (waitedTooLong()) handOver();
}

void DurableBatch::flushIfDue() {
    const std::lock_guard fill(fillLock_);
    if (waitedTooLong()) handOver();
}

void DurableBatch::add(Output file) {
    if (filling_.kept.empty()) oldest_ = std::chrono::steady_clock::now();
    filling_.kept.push_back(std::move(file));
    ++filling_.descriptors;
}

bool DurableBatch::waitedTooLong() const {
    return !filling_.kept.empty() && std::chrono::steady_clock::now() - oldest_ >= maxWait_;
}

void DurableBatch::handOver() {
    std::unique_lock lock(mutex_);
    raiseFailure(lock);
    if (handed_) {
        // The next batch keeps filling meanwhile, up to its size.
        if (filling_.descriptors < maxFiles_) return;
        changed_.wait(lock, [this] { return !handed_ || failure_; });
        raiseFailure(lock);
    }
    handed_ = std::move(filling_);
    filling_ = Batch{};
    startThreads();
    changed_.notify_all();
}

void DurableBatch::startThreads() {
    if (syncer_.joinable()) return;
    stop_ = false;
    syncer_ = std::thread([this] { runLoop(&DurableBatch::syncerLoop); });
    placer_ = std::thread([this] { runLoop(&DurableBatch::placerLoop); });
}

void DurableBatch::runLoop(void (DurableBatch::*loop)()) {
    try {
        (this->*loop)();
    } catch (...) {  // nothing may leave the thread
        const std::lock_guard lock(mutex_);
        if (!failure_) failure_ = Failure{std::nullopt, std::current_exception()};
        changed_.notify_all();
    }
}

void DurableBatch::waitIdle(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock,
                  [this] { return failure_ || (!handed_ && !syncing_ && !ready_ && !placing_); });
    // After a failure the threads only drop what they hold.
    changed_.wait(lock, [this] { return !syncing_ && !placing_; });
}

void DurableBatch::raiseFailure(std::unique_lock<std::mutex>& lock) {
    if (!failure_) return;
    const Failure failure = *failure_;
    lock.unlock();
    if (failure.err) showError(*failure.err);
    std::rethrow_exception(failure.thrown);
}

void DurableBatch::stopThreads(std::unique_lock<std::mutex>& lock) {
    waitIdle(lock);
    stop_ = true;
    changed_.notify_all();
    lock.unlock();
    if (syncer_.joinable()) syncer_.join();
    if (placer_.joinable()) placer_.join();
    lock.lock();
}

bool DurableBatch::namesWait() const {
    return std::any_of(waiting_.begin(), waiting_.end(), [this](const Placed& placed) {
        return placed.moved && placed.after == syncsBegun_;
    });
}

bool DurableBatch::listable() const {
    return !waiting_.empty() && (!waiting_.front().moved || syncsEnded_ > waiting_.front().after);
}

template <class F>
void DurableBatch::workCaught(std::unique_lock<std::mutex>& lock, F work) {
    // Once a flush has failed, a later one could report success over lost
    // bytes: what follows is dropped unlisted.
    const bool failedBefore = failure_.has_value();
    lock.unlock();
    std::optional<Failure> failure;
    if (!failedBefore) {
        try {
            if (auto err = work()) failure = Failure{err, nullptr};
        } catch (...) {  // nothing may leave the thread
            failure = Failure{std::nullopt, std::current_exception()};
        }
    }
    lock.lock();
    if (failure && !failure_) failure_ = failure;
}

void DurableBatch::syncerLoop() {
    std::unique_lock lock(mutex_);
    const auto batchDue = [this] { return stop_ || (handed_ && !ready_); };
    for (;;) {
        changed_.wait(lock, [&] { return batchDue() || (!failure_ && namesWait()); });
        if (stop_) return;
        // Placed names wait for the next batch's flush, but not for long,
        // and once the last batch is in, only until the placer takes the
        // batch before it.
        const auto namesDue = [this] { return draining_ && !handed_; };
        if (!batchDue() && !namesDue() &&
            changed_.wait_for(lock, maxWait_, [&] { return batchDue() || namesDue(); })) {
            continue;
        }
        std::optional<Batch> batch;
        if (handed_ && !ready_) {
            batch = std::move(*handed_);
            handed_.reset();
        }
        // The names placed before this flush begins reach the disk with it;
        // their batches stay where they are until it has ended.
        FileSystems names;
        for (const Placed& placed : waiting_) {
            if (!placed.moved || placed.after != syncsBegun_) continue;
            for (const auto& [dev, file] : placed.systems) addFileSystem(names, dev, file);
        }
        const std::uint64_t begun = ++syncsBegun_;
        syncing_ = true;
        changed_.notify_all();
        std::optional<Synced> synced;
        workCaught(lock, [&]() -> std::optional<SysError> {
            synced.emplace();
            Batch empty;
            return syncBatch(batch ? *batch : empty, names, *synced);
        });
        syncing_ = false;
        // After a failure, what waits is dropped once the threads have ended.
        if (!failure_) {
            syncsEnded_ = begun;
            if (batch) ready_ = std::move(synced);
        }
        changed_.notify_all();
    }
}

void DurableBatch::placerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || ready_ || listable(); });
        if (stop_) return;
        std::vector<Placed> toList;
        while (listable()) {
            toList.push_back(std::move(waiting_.front()));
            waiting_.pop_front();
        }
        std::optional<Synced> synced = std::move(ready_);
        ready_.reset();
        placing_ = true;
        changed_.notify_all();
        bool moved = false;
        workCaught(lock, [&]() -> std::optional<SysError> {
            for (Placed& placed : toList) {
                if (auto err = listBatch(placed.batch)) return err;
            }
            toList.clear();  // closes their files outside the lock
            return synced ? placeBatch(*synced, moved) : std::nullopt;
        });
        placing_ = false;
        if (!failure_ && synced) {
            waiting_.push_back(
                Placed{std::move(synced->batch), std::move(synced->systems), moved, syncsBegun_});
        }
        changed_.notify_all();
    }
}

void DurableBatch::flush() {
    std::unique_lock lock(mutex_);
    raiseFailure(lock);
    // The threads take the last batch too, and flush and place it beside the
    // ones before it.
    if (!filling_.kept.empty() || !filling_.finished.empty()) {
        changed_.wait(lock, [this] { return !handed_ || failure_; });
        raiseFailure(lock);
        handed_ = std::move(filling_);
        filling_ = Batch{};
        startThreads();
    }
    draining_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] {
        return failure_ || (!handed_ && !syncing_ && !ready_ && !placing_ && waiting_.empty());
    });
    draining_ = false;
    stopThreads(lock);
    raiseFailure(lock);
    workCaught(lock, [this] { return flushAll(); });
    raiseFailure(lock);
}

DurableBatch::~DurableBatch() {
    std::unique_lock lock(mutex_);
    stopThreads(lock);
    if (failure_) return;
    lock.unlock();
    // Runs while an abort unwinds: a log line that cannot be written must not
    // end the process. What the flush has not listed is redone by the next run.
    try {
        if (auto err = flushAll()) {
            loggo::Warn("not listed as done, done again by the next run: %v", *err);
        }
    } catch (...) {
    }
}

std::optional<SysError> DurableBatch::flushAll() {
    FileSystems names;
    for (const Placed& placed : waiting_) {
        if (!placed.moved) continue;
        for (const auto& [dev, file] : placed.systems) addFileSystem(names, dev, file);
    }
    Synced synced;
    if (auto err = syncBatch(filling_, names, synced)) return err;
    for (; !waiting_.empty(); waiting_.pop_front()) {
        if (auto err = listBatch(waiting_.front().batch)) return err;
    }
    bool moved = false;
    if (auto err = placeBatch(synced, moved)) return err;
    if (moved) {
        if (auto err = syncFileSystems(synced.systems)) return err;
    }
    return listBatch(synced.batch);
}

void DurableBatch::addFileSystem(FileSystems& systems, dev_t dev, const File* file) const {
    if (std::any_of(systems.begin(), systems.end(),
                    [&](const auto& system) { return system.first == dev; })) {
        return;
    }
    systems.emplace_back(dev, watch_.isOpen() && dev == watchDev_ ? &watch_ : file);
}

std::optional<SysError> DurableBatch::findFileSystems(const Batch& batch, FileSystems& systems,
                                                      std::vector<const File*>& offWatch) const {
    // The directories looked at, mostly one after another for many files.
    std::vector<std::pair<const File*, dev_t>> dirs;
    for (const Output& output : batch.kept) {
        const File* looked = output.madeIn ? output.madeIn.get() : &output.file;
        const auto seen = std::find_if(dirs.rbegin(), dirs.rend(),
                                       [&](const auto& dir) { return dir.first == looked; });
        dev_t dev = 0;
        if (seen != dirs.rend()) {
            dev = seen->second;
        } else {
            struct stat st {};
            if (auto err = statFile(*looked, st)) return err;
            dev = st.st_dev;
            if (output.madeIn) dirs.emplace_back(looked, dev);
        }
        if (!watch_.isOpen() || dev != watchDev_) offWatch.push_back(&output.file);
        addFileSystem(systems, dev, &output.file);
    }
    return std::nullopt;
}

std::optional<SysError> DurableBatch::syncFileSystems(const FileSystems& systems) {
    for (const auto& [dev, file] : systems) {
        if (::syncfs(file->fd()) != 0) return lastError("syncfs", file->path());
    }
    return std::nullopt;
}

std::optional<SysError> DurableBatch::writeRecords(Batch& batch, File& records) const {
    RecordList sets;
    EntryList entries;
    for (Finished& file : batch.finished) {
        if (file.record) sets.push_back(std::move(*file.record));
        if (file.entry) entries.push_back(std::move(*file.entry));
    }
    if (sets.empty() && entries.empty()) return std::nullopt;
    return appendRecords(output_, recordFormat_, sets, entries, &records);
}

std::optional<SysError> DurableBatch::syncBatch(Batch& batch, const FileSystems& names,
                                                Synced& synced) const {
    // Moving the batch keeps its files where they are, and pointers to them.
    synced.batch = std::move(batch);
    batch = Batch{};
    // Its records reach the disk with its data, before any of it is listed.
    File records;
    if (auto err = writeRecords(synced.batch, records)) return err;
    if (auto err = findFileSystems(synced.batch, synced.systems, synced.offWatch)) return err;
    FileSystems systems = synced.systems;
    bool recordsOffWatch = false;
    if (records.isOpen()) {
        struct stat st {};
        if (auto err = statFile(records, st)) return err;
        addFileSystem(systems, st.st_dev, &records);
        recordsOffWatch = !watch_.isOpen() || st.st_dev != watchDev_;
    }
    for (const auto& [dev, file] : names) addFileSystem(systems, dev, file);
    if (auto err = syncFileSystems(systems)) return err;
    // Off the watch, only their own descriptor hears the records' write-back errors.
    if (recordsOffWatch) return waitWritten(records);
    return std::nullopt;
}

std::optional<SysError> DurableBatch::waitWritten(const File& file) {
    if (::sync_file_range(file.fd(), 0, 0,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                              SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
        return lastError("sync", file.path());
    }
    return std::nullopt;
}

std::optional<SysError> DurableBatch::placeBatch(const Synced& synced, bool& moved) const {
    // syncfs reports a write-back error only to descriptors opened before it
    // happened: a file off the watched file system is asked through its own.
    for (const File* file : synced.offWatch) {
        if (auto err = waitWritten(*file)) return err;
    }
    // On disk now: its pages need not take the room of the user's files.
    const std::vector<Output>& kept = synced.batch.kept;
    (void)eachInRuns(kept.size(), [&](std::size_t i) -> std::optional<SysError> {
        (void)::posix_fadvise(kept[i].file.fd(), 0, 0, POSIX_FADV_DONTNEED);
        return std::nullopt;
    });
    const std::vector<Finished>& finished = synced.batch.finished;
    std::atomic<bool> anyMoved = false;
    auto err = eachInRuns(finished.size(), [&](std::size_t i) -> std::optional<SysError> {
        const Finished& file = finished[i];
        if (!file.hasFile || file.target.empty()) return std::nullopt;
        if (auto failed = placeTemporary(file.temp, kept[file.last].file, file.target)) {
            return failed;
        }
        anyMoved = true;
        return std::nullopt;
    });
    moved = anyMoved;
    if (err) return err;
    if (moved && placed_) placed_();
    return std::nullopt;
}

std::optional<SysError> DurableBatch::giveSealedTimes(const Batch& batch) {
    for (const Finished& file : batch.finished) {
        if (!file.time) continue;
        const SealedTime& t = *file.time;
        const struct timespec times[2] = {{0, UTIME_OMIT}, t.mtime};
        if (::utimensat(t.dir->fd(), t.name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0) continue;
        const SysError err = lastError("utimens", t.dir->path() + "/" + t.name);
        if (!attributesUnsupported(err.code)) return err;
        loggo::Info("modification time not kept: %v", err);
    }
    return std::nullopt;
}

std::optional<SysError> DurableBatch::listBatch(Batch& batch) const {
    std::vector<std::string> entries;
    for (Finished& file : batch.finished) {
        if (!file.ss.empty()) entries.push_back(std::move(file.ss));
    }
    if (!entries.empty()) {
        if (auto err = saveDone(output_, entries)) return err;
    }
    return giveSealedTimes(batch);
}

bool syncfsReportsWriteErrors(std::string_view release) {
    const char* const end = release.data() + release.size();
    int major = 0;
    int minor = 0;
    const auto [afterMajor, majorErr] = std::from_chars(release.data(), end, major);
    if (majorErr != std::errc{} || afterMajor == end || *afterMajor != '.') return false;
    if (std::from_chars(afterMajor + 1, end, minor).ec != std::errc{}) return false;
    return major > 5 || (major == 5 && minor >= 8);
}

std::optional<SysError> syncFile(const File& file) {
    if (::fsync(file.fd()) != 0) return lastError("fsync", file.path());
    return std::nullopt;
}

}  // namespace alg
