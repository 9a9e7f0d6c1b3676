// The entries of OUTPUT's records that a seal does not write again while they
// hold. A tree of many files has as many entries, and a nightly seal passes
// most files over without asking for one: they are read on a thread of their
// own while the seal goes on.
#pragma once

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "alg/entrymap.h"
#include "alg/syserror.h"

namespace alg {

class KnownEntries {
  public:
    KnownEntries() = default;  // none
    KnownEntries(const KnownEntries&) = delete;
    KnownEntries& operator=(const KnownEntries&) = delete;
    // Waits for a reading still going on.
    ~KnownEntries() = default;

    // Starts reading the record file of root; none when it is not there.
    // Called once, before any ask, as take is.
    void load(const std::string& root);
    // Entries read already.
    void take(EntryMap entries) { entries_ = std::move(entries); }

    // The entries, once read; a record file that cannot be read ends the
    // run here, in whoever asks. Workers ask at once.
    [[nodiscard]] const EntryMap& entries() const;

  private:
    struct Read {
        std::optional<SysError> error;
        EntryMap entries;
    };

    // Taken from the reading at the first ask, by whichever thread makes it.
    mutable std::future<Read> reading_;
    mutable std::once_flag taken_;
    mutable std::optional<SysError> error_;
    mutable EntryMap entries_;
};

}  // namespace alg
