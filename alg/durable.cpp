#include "alg/durable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "alg/abort.h"
#include "alg/descriptors.h"
#include "alg/done.h"
#include "loggo/loggo.h"

namespace alg {

DurableBatch::DurableBatch(std::string output, std::chrono::milliseconds maxWait, std::size_t spare)
    : output_(std::move(output)),
      maxWait_(maxWait),
      maxFiles_(std::clamp<std::size_t>(spare / 2, 1, MAX_FILES)) {
    struct stat st {};
    if (openFile(output_, O_RDONLY | O_DIRECTORY, 0, watch_) || statFile(watch_, st)) {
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
    if (busy_ || handed_) {
        // The next batch keeps filling meanwhile, up to its size.
        if (filling_.descriptors < maxFiles_) return;
        waitIdle(lock);
        raiseFailure(lock);
    }
    handed_ = std::move(filling_);
    filling_ = Batch{};
    if (!flusher_.joinable()) flusher_ = std::thread([this] { flusherLoop(); });
    changed_.notify_all();
}

void DurableBatch::waitIdle(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return !busy_ && !handed_; });
}

void DurableBatch::raiseFailure(std::unique_lock<std::mutex>& lock) {
    if (!failure_) return;
    const Failure failure = *failure_;
    lock.unlock();
    if (failure.err) showError(*failure.err);
    std::rethrow_exception(failure.thrown);
}

void DurableBatch::flusherLoop() {
    std::unique_lock lock(mutex_);
    const auto due = [this] { return handed_ || stop_; };
    for (;;) {
        // Placed names wait for the next batch's flush, but not for long.
        bool settle = false;
        if (!busy_ && placed_ && !failure_) {
            settle = !changed_.wait_for(lock, maxWait_, due);
        } else {
            changed_.wait(lock, due);
        }
        if (!handed_ && !settle) return;
        if (settle && (busy_ || !placed_ || failure_)) continue;
        std::optional<Batch> batch;
        if (handed_) {
            batch = std::move(*handed_);
            handed_.reset();
        }
        busy_ = true;
        const bool failedBefore = failure_.has_value();
        lock.unlock();
        std::optional<Failure> failure;
        // Once a flush has failed, a later one could report success over lost
        // bytes: what follows is dropped unlisted.
        if (!failedBefore) {
            failure = flushCaught([&] { return batch ? flushBatch(*batch) : settlePlaced(); });
        }
        batch.reset();  // closes the files outside the lock
        lock.lock();
        busy_ = false;
        if (failure && !failure_) failure_ = failure;
        changed_.notify_all();
    }
}

void DurableBatch::flush() {
    std::unique_lock lock(mutex_);
    waitIdle(lock);
    raiseFailure(lock);
    busy_ = true;  // the flusher leaves placed_ alone meanwhile
    lock.unlock();
    const std::optional<Failure> failure = flushCaught([this] { return flushAll(); });
    lock.lock();
    busy_ = false;
    if (failure) failure_ = failure;
    changed_.notify_all();
    raiseFailure(lock);
}

DurableBatch::~DurableBatch() {
    std::unique_lock lock(mutex_);
    waitIdle(lock);
    stop_ = true;
    changed_.notify_all();
    const bool failed = failure_.has_value();
    lock.unlock();
    if (flusher_.joinable()) flusher_.join();
    if (failed) return;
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
    if (auto err = flushBatch(filling_)) return err;
    return settlePlaced();
}

template <class F>
std::optional<DurableBatch::Failure> DurableBatch::flushCaught(F flushSome) {
    std::optional<Failure> failure;
    try {
        if (auto err = flushSome()) failure = Failure{err, nullptr};
    } catch (...) {  // nothing may leave the flusher's thread
        failure = Failure{std::nullopt, std::current_exception()};
    }
    // Names placed before a failure are never listed.
    if (failure) placed_.reset();
    return failure;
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
    return appendRecords(output_, sets, entries, &records);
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

std::optional<SysError> DurableBatch::flushBatch(Batch& batch) {
    Batch flushed = std::move(batch);  // closes its files on every way out
    batch = Batch{};
    // Its records reach the disk with its data, before any of it is listed.
    File records;
    if (auto err = writeRecords(flushed, records)) return err;
    FileSystems own;
    std::vector<const File*> offWatch;
    if (auto err = findFileSystems(flushed, own, offWatch)) return err;
    FileSystems systems = own;
    if (records.isOpen()) {
        struct stat st {};
        if (auto err = statFile(records, st)) return err;
        addFileSystem(systems, st.st_dev, &records);
    }
    // The names that the batch before placed go to the disk with this one.
    if (placed_) {
        for (const auto& [dev, file] : placed_->systems) addFileSystem(systems, dev, file);
    }
    if (auto err = syncFileSystems(systems)) return err;
    // syncfs reports a write-back error only to descriptors opened before it
    // happened: a file off the watched file system is asked through its own.
    for (const File* file : offWatch) {
        if (::sync_file_range(file->fd(), 0, 0,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                  SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
            return lastError("sync", file->path());
        }
    }
    // On disk now: its pages need not take the room of the user's files.
    for (const Output& output : flushed.kept) {
        (void)::posix_fadvise(output.file.fd(), 0, 0, POSIX_FADV_DONTNEED);
    }
    if (auto err = settledBySync()) return err;
    bool moved = false;
    for (const Finished& file : flushed.finished) {
        if (!file.hasFile || file.target.empty()) continue;
        if (auto err = placeTemporary(file.temp, flushed.kept[file.last].file, file.target)) {
            return err;
        }
        moved = true;
    }
    if (!moved) return listBatch(flushed);
    // Moving the batch keeps its files where they are, and own's pointers to them.
    placed_.emplace(Placed{std::move(flushed), std::move(own)});
    return std::nullopt;
}

std::optional<SysError> DurableBatch::settledBySync() {
    if (!placed_) return std::nullopt;
    Placed placed = std::move(*placed_);
    placed_.reset();
    return listBatch(placed.batch);
}

std::optional<SysError> DurableBatch::settlePlaced() {
    if (!placed_) return std::nullopt;
    if (auto err = syncFileSystems(placed_->systems)) return err;
    return settledBySync();
}

std::optional<SysError> syncFile(const File& file) {
    if (::fsync(file.fd()) != 0) return lastError("fsync", file.path());
    return std::nullopt;
}

}  // namespace alg
