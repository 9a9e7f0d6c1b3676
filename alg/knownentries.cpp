/*
 * Reads a record file's entries in the background through a future, whose result the first ask
 * moves into members under call_once.
 */
#include "alg/knownentries.h"

#include <system_error>

#include "alg/abort.h"
#include "alg/integrity.h"

namespace alg {

void KnownEntries::load(const std::string& root) {
    // Captures root by copy, as the reading can outlast load's argument.
    const auto read = [root] {
        Read result;
        std::optional<RecordFile> file;
        result.error = loadRecords(root, file, RecordsKept::Entries);
        if (file) result.entries = std::move(file->entries);
        return result;
    };
    try {
        reading_ = std::async(std::launch::async, read);
    } catch (const std::system_error&) {
        reading_ = std::async(std::launch::deferred, read);  // no thread to spare: read when asked
    }
}

const EntryMap& KnownEntries::entries() const {
    std::call_once(taken_, [this] {
        if (!reading_.valid()) return;
        Read read = reading_.get();
        error_ = std::move(read.error);
        entries_ = std::move(read.entries);
    });
    // Tested outside call_once, so a later ask meets a failed reading too.
    if (error_) showError(*error_);
    return entries_;
}

}  // namespace alg
