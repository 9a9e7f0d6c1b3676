/*
 * Checks a password beside the start of a run and settles what becomes of the log lines held
 * meanwhile. PendingCheck fills its outcome on a worker thread, which outcome() joins before
 * handing the result out. CheckedStart uses its own check or else the front end's, and its
 * verdict() either drops the held lines with a refusal or writes them out before it goes on.
 */
#include "alg/pendingcheck.h"

#include <openssl/crypto.h>

#include <exception>
#include <system_error>
#include <utility>

#include "alg/abort.h"

namespace alg {

PendingCheck::PendingCheck(std::string root, bool doen, const std::string& key, std::int64_t split,
                           const MatchedCheck& matched)
    : root_(std::move(root)), doen_(doen), key_(key) {
    if (root_.empty()) {
        OPENSSL_cleanse(key_.data(), key_.size());
        return;
    }
    try {
        // matched is captured by copy, since the caller's object may be gone before the thread
        // reads it.
        thread_ = std::thread([this, split, matched] { work(split, matched); });
    } catch (const std::system_error&) {
        // No thread could be started: the check runs right here, and outcome() later finds nothing
        // to join.
        work(split, matched);
    }
}

PendingCheck::~PendingCheck() {
    if (thread_.joinable()) thread_.join();
}

void PendingCheck::work(std::int64_t split, const MatchedCheck& matched) noexcept {
    const auto failed = [this](const std::string& why) {
        // Clears a half-filled outcome, so that no record or key from before the failure is left
        // in it.
        outcome_ = {};
        outcome_.tree.verdict = CheckVerdict::Unusable;
        outcome_.tree.message = "check file of " + root_ + ": " + why;
    };
    try {
        outcome_.tree = checkTree(root_, doen_, key_, split, matched);
        if (doen_ && outcome_.tree.verdict == CheckVerdict::Absent) {
            CheckRecord record;
            if (auto err = makeCheckRecord(key_, split, SCRYPT_COST, record, outcome_.newKey)) {
                outcome_.madeError = *err;
            } else {
                outcome_.toWrite = record;
            }
        }
    } catch (const Abort& abort) {
        failed(abort.message());
    } catch (const std::exception& e) {
        failed(e.what());
    } catch (...) {
        failed("unknown failure");
    }
    OPENSSL_cleanse(key_.data(), key_.size());
}

const CheckOutcome& PendingCheck::outcome() {
    // The join makes the worker's writes visible to the caller; later calls find nothing to join
    // and return the same outcome.
    if (thread_.joinable()) thread_.join();
    return outcome_;
}

bool PendingCheck::refused() {
    const CheckVerdict verdict = outcome().tree.verdict;
    return verdict == CheckVerdict::WrongPassword || verdict == CheckVerdict::OtherPartSize;
}

CheckedStart::~CheckedStart() {
    // Only when something other than an abort unwinds the start: its lines
    // are not lost.
    try {
        release();
    } catch (...) {
    }
}

void CheckedStart::check(const std::string& root, bool doen, const std::string& key,
                         std::int64_t split, const MatchedCheck& matched) {
    if (frontEnd_ != nullptr && frontEnd_->root() == root && frontEnd_->doen() == doen) return;
    own_.emplace(root, doen, key, split, matched);
}

PendingCheck* CheckedStart::pending() {
    return own_ ? &*own_ : frontEnd_;
}

void CheckedStart::release() {
    if (!held_) return;
    const std::vector<loggo::HeldLine> lines = held_->take();
    // Emptied before the writing, so that a second release, such as the destructor's after
    // verdict(), writes nothing.
    held_.reset();
    loggo::writeHeld(lines);
}

RunCheck CheckedStart::verdict() {
    PendingCheck* const pending = this->pending();
    // The run stopped before it knew its tree, and no front end checked one.
    if (pending == nullptr) {
        release();
        return {};
    }
    const CheckOutcome& outcome = pending->outcome();
    const TreeCheck& tree = outcome.tree;
    if (tree.verdict == CheckVerdict::Matches) {
        release();
        loggo::Info("check file matches %v/%v", pending->root(), CHECK_NAME);
        return {std::nullopt, tree.matched.recordKey, tree.announcesRecords};
    }
    if (tree.verdict != CheckVerdict::Absent) {
        // Only a refusal by the front end's check drops the held lines; an unusable check file, or
        // a refusal by the run's own check, writes them first.
        if (pending == frontEnd_ && pending->refused()) {
            held_.reset();
            throw Abort(tree.message);
        }
        release();
        showErrorStr(tree.message);
    }
    release();
    if (!outcome.madeError.empty()) showErrorStr(outcome.madeError);
    if (!outcome.toWrite) return {};
    return {outcome.toWrite, outcome.newKey, true};
}

}  // namespace alg
