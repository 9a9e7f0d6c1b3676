// The password's check against a tree's check file, worked out on a thread of
// its own: its key derivation takes some 0.1 s, which a run spends walking
// its input meanwhile. The run takes the verdict before its first write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "alg/checkfile.h"
#include "alg/checkrecord.h"
#include "loggo/loggo.h"

namespace alg {

// What the check of a password found, and for a seal into a tree without a
// check file, the record to write into it.
struct CheckOutcome {
    TreeCheck tree;
    std::optional<CheckRecord> toWrite;
    RecordKey newKey{};     // the records' key of toWrite
    std::string madeError;  // why toWrite could not be made
};

class PendingCheck {
  public:
    // Checks key against the check file of root, a cleaned directory, as
    // checkTree does; no root (a directory the run refuses) finds none. The
    // key is copied and the copy wiped once used.
    PendingCheck(std::string root, bool doen, const std::string& key, std::int64_t split,
                 const MatchedCheck& matched = {});
    ~PendingCheck();
    PendingCheck(const PendingCheck&) = delete;
    PendingCheck& operator=(const PendingCheck&) = delete;

    // Waits for the verdict; the same one on every call, from one thread at a time.
    const CheckOutcome& outcome();
    // A wrong password or part size, which a front end may ask about again.
    bool refused();
    const std::string& root() const { return root_; }
    bool doen() const { return doen_; }

  private:
    void work(std::int64_t split, const MatchedCheck& matched) noexcept;

    std::string root_;
    bool doen_;
    std::string key_;
    CheckOutcome outcome_;
    std::thread thread_;
};

// The start of a run that walks and lists while the check of its password is
// pending. The lines its thread logs meanwhile are held back: a refused
// password leaves the log as it found it when a front end tells the refusal
// itself (frontEnd), and else ends the log as before.
class CheckedStart {
  public:
    explicit CheckedStart(PendingCheck* frontEnd) : frontEnd_(frontEnd) {}
    ~CheckedStart();
    CheckedStart(const CheckedStart&) = delete;
    CheckedStart& operator=(const CheckedStart&) = delete;

    // The check for root: the front end's when it checked that tree, else one
    // of the run's own on key.
    void check(const std::string& root, bool doen, const std::string& key, std::int64_t split,
               const MatchedCheck& matched);
    // Runs work, the part of the run that writes nothing and needs no key. An
    // abort in it waits for the verdict, so that a refused password is what
    // the run ends with, as when it was checked first.
    template <class Work>
    void beforeVerdict(Work&& work) {
        try {
            work();
        } catch (const loggo::Abort&) {
            (void)verdict();
            throw;
        }
    }
    // Waits for the verdict and lets the held lines go; aborts with the refusal.
    RunCheck verdict();

  private:
    PendingCheck* pending();
    void release();

    PendingCheck* frontEnd_;
    std::optional<PendingCheck> own_;
    std::optional<loggo::Hold> held_{std::in_place};  // until the verdict
};

}  // namespace alg
