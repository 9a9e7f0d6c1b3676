// Checking a sealed tree against its integrity records, without the source:
// damage of every kind found and located, old trees and lost records told
// apart, and the same report whichever way the work is shared out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "alg/check.h"
#include "alg/checkfile.h"
#include "alg/integrity.h"
#include "alg/recordmac.h"
#include "cutsets.h"
#include "jobrun.h"
#include "support/damage.h"

namespace {

using jobrun::MiB;
using scratch::damageRecord;
using scratch::flipByte;
using scratch::swapFiles;
using scratch::swapRanges;
namespace fs = std::filesystem;

// One check of a tree, its log echo captured.
struct Checked {
    // All the work happens in the body, once every member exists, so both lambdas can fill them.
    // summary is assigned only if checkTree returns; after a refusal or a stop it stays
    // default-built, while sets keeps what was reported until then. Look at abortText first.
    Checked(const std::string& sealed, const alg::CheckSetup& setup,
            const std::string& key = "secret") {
        alg::Progress progress;
        abortText = jobrun::caught(
            [&] {
                summary = alg::checkTree(sealed, key, setup, progress,
                                         [&](const alg::SetCheck& set) { sets.push_back(set); });
            },
            echo);
    }

    // Each set as vorl-cli's text shows it: "damaged: a.bin.vorlantexium: block 2 is damaged";
    // the entries of links and directories are left to their own tests.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const alg::SetCheck& set : sets) {
            if (set.entry) continue;
            std::string line = std::string(alg::setStateName(set.state)) + ": " + set.path;
            if (!set.problem.empty()) line += ": " + set.problem;
            out.push_back(line);
        }
        return out;
    }

    // The reference points into sets and lasts no longer than this Checked. A path without a
    // report throws, which fails the test with that path in its message.
    const alg::SetCheck& set(const std::string& path) const {
        for (const alg::SetCheck& s : sets) {
            if (s.path == path) return s;
        }
        throw std::runtime_error("no report of " + path);
    }

    std::vector<alg::SetCheck> sets;
    alg::CheckSummary summary;
    std::optional<std::string> abortText;
    std::string echo;
};

// The cut sets and an empty one a directory down; sealed once, and copied
// afresh for each case.
class CheckedTree : public CutSets {
  protected:
    CheckedTree() : CutSets({{"sub/e", 0}}) {}

    void SetUp() override {
        sealPlain(pristine);
        // A fatal failure inside sealPlain ends only that helper; without this return the copy and
        // the check would go on with half a tree.
        if (HasFatalFailure()) return;
        // The copy carries pristine's check file text, and a match counts only for the very text
        // it was found on, so the one check below serves the later copies too.
        fs::copy(pristine, sealed, fs::copy_options::recursive);
        // The password's check done once: each check after it spares the key derivation.
        setup.matchedCheck = alg::checkTree(pristine, false, "secret", 0).matched;
    }

    // The tree as sealed, its records of format.
    void freshCopy(alg::RecordFormat format = alg::NEW_RECORD_FORMAT) {
        // Cleared first: damage may have left links or renamed parts behind, and fs::copy with
        // these options fails on a file that is already there.
        fs::remove_all(sealed);
        if (format != alg::NEW_RECORD_FORMAT) {
            // Sealed once, under the same check file: the matched check still spares its key.
            if (!fs::exists(pristineOne)) {
                // The check file goes in ahead of the seal. A seal into an empty directory would
                // write one with another salt, hence another text, and setup.matchedCheck would
                // not fit it.
                fs::create_directories(pristineOne);
                fs::copy_file(pristine + "/" + alg::CHECK_NAME,
                              pristineOne + "/" + alg::CHECK_NAME);
                sealPlain(pristineOne, format);
            }
            // Callers follow with ASSERT_FALSE(HasFatalFailure()), as a fatal failure in sealPlain
            // ends neither this method nor the test.
            fs::copy(pristineOne, sealed, fs::copy_options::recursive);
            return;
        }
        fs::copy(pristine, sealed, fs::copy_options::recursive);
    }

    // The report of every set in the walk's order, changed where a set is named.
    std::vector<std::string> report(const std::map<std::string, std::string>& changed) const {
        // The names come from sizes, so a set added to the fixture turns up in each expectation
        // built here. A path in changed has its whole line replaced; lines cannot be dropped or
        // added this way, so the case that loses a set spells out its full list.
        std::vector<std::string> lines;
        for (const auto& [name, size] : sizes) {
            const std::string path = name + ".vorlantexium";
            const auto found = changed.find(path);
            lines.push_back(found == changed.end() ? "ok: " + path : found->second);
        }
        return lines;
    }

    std::string pristine = dir.path("pristine");
    std::string pristineOne = dir.path("pristine-format-1");
    // Shared by the checks of one test: jobs and pieceBlocks, once set, stay for the next check.
    alg::CheckSetup setup;
    std::string records = sealed + "/" + alg::RECORDS_NAME;
};

TEST_F(CheckedTree, FindsAndLocatesEveryKindOfDamageAlikeForAnyWorkersAndStretches) {
    // a.bin takes 3.5 MiB in two files: blocks 1 and 2 in the first, block 3 and the half block 4
    // in the one ending in .0. A block's number is its offset divided by MiB, plus 1, plus 2 more
    // in the second file: MiB + 100 there gives 1 + 1 + 2 = 4.
    const std::string a = set("a.bin");
    const std::string aSet = "a.bin.vorlantexium";
    const std::string noRecord = ": its integrity record is missing";
    const std::string old = ": the tree was sealed without integrity records";
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::vector<std::string> lines;
    };
    // Where a file is cut decides the wording. With .0 cut to MiB, block 4 is gone whole and
    // counts as missing; cut to MiB + 7, seven bytes of it remain and it counts as damaged. Grown
    // to 2 * MiB + 1, .0 fills up block 4 and begins block 5, so both are damaged against a record
    // of 4.
    const std::vector<Case> cases = {
        {"untouched", [] {}, report({})},
        {"first byte of a block", [&] { flipByte(a, MiB); },
         report({{aSet, "damaged: " + aSet + ": block 2 is damaged"}})},
        {"middle byte of a block", [&] { flipByte(a, MiB / 2); },
         report({{aSet, "damaged: " + aSet + ": block 1 is damaged"}})},
        {"last byte of a block", [&] { flipByte(a, MiB - 1); },
         report({{aSet, "damaged: " + aSet + ": block 1 is damaged"}})},
        {"last, partial block", [&] { flipByte(a + ".0", MiB + 100); },
         report({{aSet, "damaged: " + aSet + ": block 4 is damaged"}})},
        {"part file", [&] { flipByte(a + ".0", 0); },
         report({{aSet, "damaged: " + aSet + ": block 3 is damaged"}})},
        {"three blocks, two of them in a row",
         [&] {
             // Offsets 0 and MiB lie in blocks 1 and 2, MiB + 1 of the second file in block 4.
             // Neighbours join into 1-2, and the sound block 3 keeps 4 apart.
             flipByte(a, 0);
             flipByte(a, MiB);
             flipByte(a + ".0", MiB + 1);
         },
         report({{aSet, "damaged: " + aSet + ": blocks 1-2, 4 are damaged"}})},
        {"truncated by its last block", [&] { fs::resize_file(a + ".0", MiB); },
         report({{aSet, "damaged: " + aSet +
                            ": block 4 is missing: the set holds 3 of its record's 4 blocks"}})},
        {"truncated inside its last block", [&] { fs::resize_file(a + ".0", MiB + 7); },
         report({{aSet, "damaged: " + aSet + ": block 4 is damaged"}})},
        {"last part file gone", [&] { fs::remove(a + ".0"); },
         report(
             {{aSet, "damaged: " + aSet +
                         ": blocks 3-4 are missing: the set holds 2 of its record's 4 blocks"}})},
        {"extended", [&] { fs::resize_file(a + ".0", 2 * MiB + 1); },
         report({{aSet, "damaged: " + aSet +
                            ": blocks 4-5 are damaged: the set has 5 blocks, its record 4"}})},
        {"two blocks swapped", [&] { swapRanges(a, 0, MiB, MiB); },
         report({{aSet, "damaged: " + aSet + ": blocks 1-2 are damaged"}})},
        {"two sets' files swapped", [&] { swapFiles(set("c.bin"), set("d.bin")); },
         report({{"c.bin.vorlantexium", "damaged: c.bin.vorlantexium: blocks 1-2 are damaged"},
                 {"d.bin.vorlantexium", "damaged: d.bin.vorlantexium: blocks 1-2 are damaged"}})},
        {"a member but the last not whole", [&] { fs::resize_file(a, MiB + 5); },
         report({{aSet, "damaged: " + aSet + ": " + aSet + " is not a whole number of blocks"}})},
        {"a part missing below a higher one", [&] { fs::rename(a + ".0", a + ".1"); },
         report({{aSet, "incomplete: " + aSet + ": " + aSet + ".0 is missing"}})},
        {"record file deleted",
         [&] { fs::remove(records); },
         {"no record: " + aSet + noRecord, "no record: c.bin.vorlantexium" + noRecord,
          "no record: d.bin.vorlantexium" + noRecord, "no record: sub/e.vorlantexium" + noRecord}},
        {"record damaged", [&] { damageRecord(sealed, "a.bin.vorlantexium"); },
         report({{aSet, "damaged: " + aSet + ": its integrity record is damaged"}})},
        {"a set gone, its record left",
         [&] { fs::remove(set("c.bin")); },
         {"ok: " + aSet, "ok: d.bin.vorlantexium", "ok: sub/e.vorlantexium",
          "record without a set: c.bin.vorlantexium"}},
        {"sealed before records",
         [&] { scratch::asTreeWithoutRecords(sealed); },
         {"no record: " + aSet + old, "no record: c.bin.vorlantexium" + old,
          "no record: d.bin.vorlantexium" + old, "no record: sub/e.vorlantexium" + old}},
        {"sealed before check files",
         [&] { scratch::asTreeWithoutRecords(sealed, false); },
         {"no record: " + aSet + old, "no record: c.bin.vorlantexium" + old,
          "no record: d.bin.vorlantexium" + old, "no record: sub/e.vorlantexium" + old}},
        {"a member that cannot be opened",
         [&] {
             // The name stays in the directory but leads nowhere, so the set is unreadable, which
             // is neither damaged nor incomplete.
             fs::remove(a + ".0");
             scratch::makeLink(dir.path("nowhere"), a + ".0");
         },
         report({{aSet, "unreadable: " + aSet + ": " + a + ".0 is not a regular file"}})},
    };
    // With 32 blocks to a piece, a.bin's 4 blocks fit in one; with 1 block to a piece they make
    // four, shared among three workers, and a range such as 1-2 has to be joined from separate
    // pieces.
    struct Sharing {
        std::size_t jobs;
        std::int64_t pieceBlocks;
    };
    for (const alg::RecordFormat format : {alg::RecordFormat::One, alg::RecordFormat::Two}) {
        SCOPED_TRACE("records of format " + std::to_string(static_cast<int>(format)));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // One copy per case, not per sharing: both checks read the same damaged tree, so a
            // check that altered it would show in the second report.
            freshCopy(format);
            ASSERT_FALSE(HasFatalFailure());
            c.damage();
            for (const Sharing sharing : {Sharing{1, 32}, Sharing{3, 1}}) {
                SCOPED_TRACE(sharing.jobs);
                setup.jobs = sharing.jobs;
                setup.pieceBlocks = sharing.pieceBlocks;
                const Checked checked(sealed, setup);
                // None of these cases aborts: damage is a finding in the report, not a refusal to
                // check.
                ASSERT_FALSE(checked.abortText) << *checked.abortText;
                EXPECT_EQ(checked.lines(), c.lines);
                // A record left without its set does not spoil the result, but a set without its
                // record does, as nothing vouches for its bytes.
                const bool holds =
                    std::all_of(c.lines.begin(), c.lines.end(), [](const auto& line) {
                        return line.starts_with("ok: ") ||
                               line.starts_with("record without a set: ");
                    });
                EXPECT_EQ(checked.summary.allHold(), holds);
                // Every failing set is in the log's errors or warnings, by its line.
                for (const std::string& line : c.lines) {
                    if (line.starts_with("ok: ")) continue;
                    EXPECT_NE(checked.echo.find("check " + line), std::string::npos) << line;
                }
            }
        }
    }
}

TEST_F(CheckedTree, CountsTheBlocksAndBytesItChecked) {
    // Blocks 1 and 3. Block 2 between them is sound, so two ranges of one block each are expected,
    // not 1-3.
    flipByte(set("a.bin"), 0);
    flipByte(set("a.bin") + ".0", 0);
    // d.bin has two blocks and keeps the first whole: none is damaged, one is missing.
    fs::resize_file(set("d.bin"), MiB);
    const Checked checked(sealed, setup);
    ASSERT_FALSE(checked.abortText) << *checked.abortText;
    const alg::SetCheck& a = checked.set("a.bin.vorlantexium");
    EXPECT_EQ(a.damagedBlocks, (std::vector<alg::BlockRange>{{1, 1}, {3, 3}}));
    EXPECT_EQ(a.missingBlocks, 0);
    // Damage in block 1 does not cut the reading short: all 3.5 MiB, 3670016 bytes, are read.
    EXPECT_EQ(a.read, 7 * MiB / 2);
    EXPECT_EQ(a.length, 7 * MiB / 2);
    const alg::SetCheck& d = checked.set("d.bin.vorlantexium");
    EXPECT_TRUE(d.damagedBlocks.empty());
    EXPECT_EQ(d.missingBlocks, 1);
    const alg::CheckSummary& s = checked.summary;
    EXPECT_EQ(s.count(alg::SetState::Ok), 2);
    EXPECT_EQ(s.count(alg::SetState::Damaged), 2);
    // a.bin's 3.5 MiB, c.bin's 1.5 and the 1 left of d.bin make 6 MiB, 6291456 bytes. The empty
    // sub/e adds none, and what d.bin lost is not counted.
    EXPECT_EQ(s.bytes, 7 * MiB / 2 + 3 * MiB / 2 + MiB);
    EXPECT_TRUE(s.anyFails());
    EXPECT_FALSE(s.notAllRead());
    EXPECT_TRUE(s.recordsAnnounced);
}

TEST_F(CheckedTree, AskedToStopItEndsBeforeItsNextSet) {
    const struct {
        const char* name;
        std::size_t jobs;
        std::size_t stopAfter;  // sets heard before the stop is asked for
        bool othersDone;        // the stop comes once the workers have read the rest
    } cases[] = {{"asked before, one worker", 1, 0, false},
                 {"asked before, four workers", 4, 0, false},
                 {"asked after the first set", 1, 1, false},
                 {"asked after the first set, the others read", 4, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With stopAfter 0 the flag is up before checkTree starts; the callback could not raise
        // it, since sets.size() is at least 1 there.
        std::atomic<bool> stop{c.stopAfter == 0};
        // A copy keeps the matched password check, and the pointer to this round's flag does not
        // linger in the fixture's setup.
        alg::CheckSetup stopping = setup;
        stopping.jobs = c.jobs;
        stopping.stop = &stop;
        std::vector<alg::SetCheck> sets;
        alg::Progress progress;
        std::string echo;
        const std::optional<std::string> abortText = jobrun::caught(
            [&] {
                (void)alg::checkTree(sealed, "secret", stopping, progress,
                                     [&](const alg::SetCheck& set) {
                                         sets.push_back(set);
                                         if (sets.size() != c.stopAfter) return;
                                         // Gives the other workers time to read the remaining
                                         // sets, so that work already done but not yet reported is
                                         // there when the stop comes; it must stay unreported.
                                         if (c.othersDone) jobrun::settle();
                                         stop.store(true);
                                     });
            },
            echo);
        EXPECT_EQ(abortText, alg::INTERRUPTED);
        ASSERT_EQ(sets.size(), c.stopAfter);
        if (c.stopAfter > 0) {
            EXPECT_EQ(sets[0].state, alg::SetState::Ok);
        }
        // jobdone follows the sets reported, not those read: with four workers and the others
        // read, it is still 1.
        EXPECT_EQ(progress.jobdone.load(), static_cast<std::int32_t>(c.stopAfter));
        EXPECT_EQ(scratch::messages(echo, "ERROR"), std::vector<std::string>{alg::INTERRUPTED});
    }
}

TEST_F(CheckedTree, AMemberThatCannotBeReadIsNotAFailureButLeavesTheCheckUnfinished) {
    fs::remove(set("c.bin"));
    scratch::makeLink(dir.path("nowhere"), set("c.bin"));
    const Checked checked(sealed, setup);
    ASSERT_FALSE(checked.abortText) << *checked.abortText;
    EXPECT_FALSE(checked.summary.anyFails());
    EXPECT_TRUE(checked.summary.notAllRead());
    // allHold is false although anyFails is false too, so a caller asking only for failures would
    // take an unfinished check for a good one.
    EXPECT_FALSE(checked.summary.allHold());
}

// Linux keeps one entry per thread of the process in /proc/self/task, so this also counts threads
// the test has no handle to.
std::ptrdiff_t threadCount() {
    return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
}

TEST_F(CheckedTree, RefusesWhatItCannotCheckAtAll) {
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string key;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"another password", [] {}, "wrong", "wrong password"},
        {"records without their check file", [&] { fs::remove(sealed + "/vorlantexiumCHECK"); },
         "secret",
         sealed + " carries integrity records (vorlantexiumRECORDS) but its check file "
                  "vorlantexiumCHECK is missing: the password cannot be checked"},
        {"no directory", [&] { fs::remove_all(sealed); }, "secret",
         "open " + sealed + ": No such file or directory"},
        {"a directory that is no sealed tree",
         [&] {
             // The directory is there and has files, but plain ones, so the refusal differs from
             // that for a directory that does not exist.
             fs::remove_all(sealed);
             fs::copy(plain, sealed, fs::copy_options::recursive);
         },
         "secret",
         sealed + " holds no sealed set and no check file vorlantexiumCHECK: it is no sealed tree"},
    };
    // Records of format Two are hashed by the workers while the password is
    // checked: the refusal reads, logs and leaves the process as format One's.
    alg::CheckSetup hashing;
    // matchedCheck is left unset, unlike in the fixture's setup: the key has to be derived, and
    // that is the time in which the workers hash.
    hashing.jobs = 3;
    hashing.pieceBlocks = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only level and message are kept, so the two runs can be compared although they were
        // logged at different times.
        std::map<alg::RecordFormat, std::vector<std::string>> logged;
        for (const alg::RecordFormat format : {alg::RecordFormat::One, alg::RecordFormat::Two}) {
            SCOPED_TRACE(static_cast<int>(format));
            freshCopy(format);
            ASSERT_FALSE(HasFatalFailure());
            c.change();
            // Counted again after the check: a worker still alive once the refusal is out would
            // make the two numbers differ.
            const auto threads = threadCount();
            const Checked checked(sealed, hashing, c.key);
            EXPECT_EQ(checked.abortText, c.text);
            // No set may be reported before the password holds, even if its blocks are hashed by
            // then.
            EXPECT_TRUE(checked.sets.empty());
            EXPECT_EQ(threadCount(), threads);
            for (const scratch::LogLine& line : scratch::logLines(checked.echo)) {
                logged[format].push_back(line.level + " " + line.message);
            }
            EXPECT_EQ(scratch::messages(checked.echo, "ERROR"), std::vector<std::string>{c.text});
        }
        EXPECT_EQ(logged[alg::RecordFormat::One], logged[alg::RecordFormat::Two]);
    }
}

// A tree with a set of one 32-byte block, as long as a block's digest.
class DigestSizedSet : public CutSets {
  protected:
    DigestSizedSet() : CutSets({{"f.bin", 32}}) {}
};

TEST_F(DigestSizedSet, ARecordFileTurnedToTheOtherFormatHoldsNoBlockSwappedForItsDigest) {
    // The set's block replaced by its own digest, and the records' first line
    // by format 1's: the format-2 block MAC must not read as a format-1 one.
    sealPlain(sealed);
    ASSERT_FALSE(HasFatalFailure());
    const std::string records = sealed + "/" + alg::RECORDS_NAME;
    const std::string f = set("f.bin");
    const std::string bytes = scratch::readFile(f);
    // Sealing keeps the length, so the digest written below has the size of the block it replaces
    // and the length alone gives nothing away.
    ASSERT_EQ(bytes.size(), 32U);
    const alg::BlockDigest digest =
        alg::blockDigest({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    scratch::writeFile(f, std::string(digest.begin(), digest.end()));
    std::string text = scratch::readFile(records);
    const std::string_view two = alg::recordsHeader(alg::RecordFormat::Two);
    ASSERT_TRUE(text.starts_with(two));
    // Only the header changes; the MACs under it stay those of format Two. The assertion above
    // makes sure that new seals write that format, without which this case would show nothing.
    text.replace(0, two.size(), alg::recordsHeader(alg::RecordFormat::One));
    scratch::writeFile(records, text);

    const Checked checked(sealed, alg::CheckSetup{});
    ASSERT_FALSE(checked.abortText) << *checked.abortText;
    // Damaged is the state for a bad block and for a bad record alike, and either will do here;
    // what counts is that the set is not Ok.
    EXPECT_EQ(checked.set("f.bin.vorlantexium").state, alg::SetState::Damaged);
    EXPECT_FALSE(checked.summary.allHold());
}

}  // namespace
