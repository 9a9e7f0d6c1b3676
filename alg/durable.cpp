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
      maxFiles_(std::clamp<std::size_t>(spare / 2, 1, MAX_FILES)) {}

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
    for (;;) {
        changed_.wait(lock, [this] { return handed_ || stop_; });
        if (!handed_) return;
        Batch batch = std::move(*handed_);
        handed_.reset();
        busy_ = true;
        const bool failedBefore = failure_.has_value();
        lock.unlock();
        std::optional<Failure> failure;
        // Once a flush has failed, a later one could report success over lost
        // bytes: what follows is dropped unlisted.
        if (!failedBefore) {
            try {
                if (auto err = flushBatch(batch)) failure = Failure{err, nullptr};
            } catch (...) {  // nothing may leave the thread
                failure = Failure{std::nullopt, std::current_exception()};
            }
        }
        batch = Batch{};  // closes the files outside the lock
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
    lock.unlock();
    if (auto err = flushBatch(filling_)) {
        lock.lock();
        failure_ = Failure{err, nullptr};
        raiseFailure(lock);
    }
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
        if (auto err = flushBatch(filling_)) {
            loggo::Warn("not listed as done, done again by the next run: %v", *err);
        }
    } catch (...) {
    }
}

std::optional<SysError> DurableBatch::findFileSystems(const Batch& batch,
                                                      std::vector<const File*>& oneEach) {
    std::vector<dev_t> found;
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
        if (std::find(found.begin(), found.end(), dev) != found.end()) continue;
        found.push_back(dev);
        oneEach.push_back(&output.file);
    }
    return std::nullopt;
}

std::optional<SysError> DurableBatch::syncFileSystems(const std::vector<const File*>& oneEach) {
    for (const File* file : oneEach) {
        if (::syncfs(file->fd()) != 0) return lastError("syncfs", file->path());
    }
    return std::nullopt;
}

std::optional<SysError> DurableBatch::makeDurable(const Batch& batch) {
    std::vector<const File*> oneEach;
    if (auto err = findFileSystems(batch, oneEach)) return err;
    if (auto err = syncFileSystems(oneEach)) return err;
    // syncfs reports a write-back error only to descriptors opened before it
    // happened; each file's own descriptor sees every error of its pages.
    for (const Output& output : batch.kept) {
        const File& file = output.file;
        if (::sync_file_range(file.fd(), 0, 0,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                  SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
            return lastError("sync", file.path());
        }
        // On disk now: its pages need not take the room of the user's files.
        (void)::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_DONTNEED);
    }
    bool moved = false;
    for (const Finished& file : batch.finished) {
        if (!file.hasFile || file.target.empty()) continue;
        if (auto err = placeTemporary(file.temp, batch.kept[file.last].file, file.target))
            return err;
        moved = true;
    }
    // The final names are on disk before any of them is listed.
    if (moved) return syncFileSystems(oneEach);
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

std::optional<SysError> DurableBatch::flushBatch(Batch& batch) const {
    std::optional<SysError> err;
    if (!batch.kept.empty()) err = makeDurable(batch);
    if (!err && !batch.finished.empty()) {
        RecordList records;
        EntryList entries;
        for (Finished& file : batch.finished) {
            if (file.record) records.push_back(std::move(*file.record));
            if (file.entry) entries.push_back(std::move(*file.entry));
        }
        if (!records.empty() || !entries.empty()) err = appendRecords(output_, records, entries);
    }
    if (!err && !batch.finished.empty()) {
        std::vector<std::string> entries;
        for (Finished& file : batch.finished) {
            if (!file.ss.empty()) entries.push_back(std::move(file.ss));
        }
        if (!entries.empty()) err = saveDone(output_, entries);
    }
    if (!err) err = giveSealedTimes(batch);
    batch = Batch{};
    return err;
}

std::optional<SysError> syncFile(const File& file) {
    if (::fsync(file.fd()) != 0) return lastError("fsync", file.path());
    return std::nullopt;
}

}  // namespace alg
