// The check file in whole runs: which runs it refuses, that a refusal changes
// nothing, and what the file never holds.
#include "alg/checkfile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "alg/check.h"
#include "alg/cipher.h"
#include "alg/hex.h"
#include "alg/pendingcheck.h"
#include "jobrun.h"
#include "loggo/loggo.h"
#include "support/damage.h"
#include "support/snapshot.h"

namespace {

namespace fs = std::filesystem;
using jobrun::MiB;
using jobrun::SPLIT_1G;

// The verdict a front end gets for a run's directories as typed.
alg::TreeCheck checkedBeforeTheRun(const std::string& input, const std::string& output, bool doen,
                                   const std::string& key, std::int64_t split) {
    // runCheckRoot picks the tree whose check file counts: the output for a seal, the input for an
    // open. The outcome is asked for at once, with no run going on beside the check.
    alg::PendingCheck check(alg::runCheckRoot(input, output, doen), doen, key, split);
    return check.outcome().tree;
}
// Above 2147483647, so it needs the 64-bit type. The tests only rely on its differing from
// SPLIT_1G, which prepare seals with.
constexpr std::int64_t SPLIT_4G = 4000000000;

// What is in the tree before the run under test.
enum class Prior {
    Nothing,      // the output does not exist yet
    Sealed,       // a complete seal with "secret" and part size 1G
    Interrupted,  // that seal with its done list back, as a killed run leaves it
    WithoutCheck  // that seal without its check file, as an earlier version leaves it
};

// A test starts with a plain tree of three files and neither sealed nor back on disk; prepare then
// brings sealed into the state asked for. Snapshots are taken of the whole scratch directory, so a
// stray write in any of the three trees shows.
class CheckFileRun : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch::makeDir(plain);
        scratch::makeDir(plain + "/sub");
        for (const auto& [name, bytes] : files) scratch::writeFile(plain + "/" + name, bytes);
    }

    // Each state but Nothing begins as a complete seal and is then taken back a step. An ASSERT in
    // here ends this method only, not the test that called it.
    void prepare(Prior prior) {
        if (prior == Prior::Nothing) return;
        ASSERT_TRUE(jobrun::sealTree(plain, sealed).ok());
        if (prior == Prior::Interrupted) {
            // An entry is the plain file's full path and a line end. With a.txt alone in the list,
            // one file of three counts as done, which the resumed run logs as 1/3.
            scratch::writeFile(sealed + "/" + alg::DONE_NAME, plain + "/a.txt\n");
        }
        // With false the check file goes too, not just the integrity records.
        if (prior == Prior::WithoutCheck) scratch::asTreeWithoutRecords(sealed, false);
    }

    std::string checkPath() const { return sealed + "/" + alg::CHECK_NAME; }

    // Temporaries left in the sealed tree, of either form.
    std::vector<std::string> temporaries() const {
        // Looks at the top directory only, where the check file lives. The first condition finds
        // names that continue the check file's own, such as one with .tmp added; the second finds
        // those beginning with vorlantexium-.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(sealed)) {
            const std::string name = entry.path().filename().string();
            if ((name.starts_with(alg::CHECK_NAME) && name != alg::CHECK_NAME) ||
                name.starts_with("vorlantexium-")) {
                names.push_back(name);
            }
        }
        return names;
    }

    // dir stands before the paths made from it, as members are initialised in the order of their
    // declaration.
    scratch::Dir dir;
    std::string plain = dir.path("plain");
    std::string sealed = dir.path("sealed");
    std::string back = dir.path("back");
    const std::map<std::string, std::string> files{
        {"a.txt", "first"},
        {"b.bin", jobrun::randomBytes(3 * MiB / 2, 1)},
        {"sub/c.txt", "third"},
    };
};

// split is given for opens as well, where it must make no difference: OpenRight passes 4G for a
// tree sealed with 1G and goes through.
struct RunCase {
    std::string name;
    Prior prior;
    bool doen;
    std::string key;
    std::int64_t split;
    std::string refusal;  // empty for a run that goes through; %s: the sealed tree
};

// gtest finds this overload by the argument's type and prints the name; otherwise a failing case
// would be shown as the raw bytes of the struct.
void PrintTo(const RunCase& c, std::ostream* out) {
    *out << c.name;
}

class CheckFileTable : public CheckFileRun, public ::testing::WithParamInterface<RunCase> {};

TEST_P(CheckFileTable, RefusesBeforeAnythingChangesOrRunsThrough) {
    const RunCase& c = GetParam();
    prepare(c.prior);
    // Taken after prepare, so it holds the state the run finds. An output directory, a lock or a
    // done list left by a refused run would make the later snapshot differ.
    const scratch::Tree before = scratch::treeState(dir.path());

    const jobrun::Job job = c.doen ? jobrun::sealTree(plain, sealed, c.split, c.key)
                                   : jobrun::Job(sealed, back, false, c.key, c.split);

    if (!c.refusal.empty()) {
        const std::string text = jobrun::expand(c.refusal, {{"%s", sealed}});
        EXPECT_EQ(job.abortText, text);
        EXPECT_EQ(job.errors(), std::vector<std::string>{text});
        EXPECT_EQ(scratch::treeState(dir.path()), before);
        return;
    }
    ASSERT_TRUE(job.ok()) << *job.abortText;
    if (c.doen) {
        // The check file stays, for this run's password and part size; the done list goes.
        EXPECT_EQ(alg::checkTree(sealed, true, c.key, c.split).verdict, alg::CheckVerdict::Matches);
        EXPECT_FALSE(scratch::exists(sealed + "/" + alg::DONE_NAME));
        // a.txt has to be sealed under this run's key. In SealOverTreeWithoutCheck it is written
        // anew with "other" over the stream of "secret"; in ResumeRight it is skipped, and the
        // earlier stream already fits.
        EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(sealed + "/a.txt.vorlantexium"),
                                      jobrun::sealedStream("first", c.key)));
    } else if (c.key == "secret") {
        EXPECT_TRUE(jobrun::sameFiles(scratch::treeFiles(back), files));
    } else {
        // Only OpenWithoutCheckWrong gets here. With no check file nothing can refuse the
        // password, so the run goes through and writes bytes that are not the plain text.
        EXPECT_NE(scratch::readFile(back + "/a.txt"), "first");
    }
    // Of the interrupted cases only ResumeRight comes this far; the others were refused above.
    if (c.prior == Prior::Interrupted) {
        const auto info = job.info();
        EXPECT_NE(
            std::find(info.begin(), info.end(), "end vorl skip done : 1/3 " + plain + "/a.txt"),
            info.end());
    }
}

const std::string OTHER_PASSWORD = "%s was sealed with another password";
// Names the size the tree has, not the one asked for, so the text gives the very option to run
// with.
const std::string OTHER_SIZE = "%s was sealed with part size 1G: run with --split 1G";

// With both password and part size wrong, a seal names the part size. An open does not compare the
// part size at all, and without a check file any password and size are taken. The names become
// part of gtest's test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Runs, CheckFileTable,
    ::testing::Values(
        RunCase{"SealNewOutput", Prior::Nothing, true, "other", SPLIT_4G, ""},
        RunCase{"SealAgainRight", Prior::Sealed, true, "secret", SPLIT_1G, ""},
        RunCase{"SealAgainWrong", Prior::Sealed, true, "other", SPLIT_1G, OTHER_PASSWORD},
        RunCase{"SealAgainOtherSize", Prior::Sealed, true, "secret", SPLIT_4G, OTHER_SIZE},
        RunCase{"SealAgainWrongAndOtherSize", Prior::Sealed, true, "other", SPLIT_4G, OTHER_SIZE},
        RunCase{"ResumeRight", Prior::Interrupted, true, "secret", SPLIT_1G, ""},
        RunCase{"ResumeWrong", Prior::Interrupted, true, "other", SPLIT_1G, OTHER_PASSWORD},
        RunCase{"ResumeOtherSize", Prior::Interrupted, true, "secret", SPLIT_4G, OTHER_SIZE},
        RunCase{"ResumeEmptyPassword", Prior::Interrupted, true, "", SPLIT_1G, OTHER_PASSWORD},
        RunCase{"SealOverTreeWithoutCheck", Prior::WithoutCheck, true, "other", SPLIT_4G, ""},
        RunCase{"OpenRight", Prior::Sealed, false, "secret", SPLIT_4G, ""},
        RunCase{"OpenWrong", Prior::Sealed, false, "other", SPLIT_1G, "wrong password"},
        RunCase{"OpenWithoutCheckRight", Prior::WithoutCheck, false, "secret", SPLIT_4G, ""},
        RunCase{"OpenWithoutCheckWrong", Prior::WithoutCheck, false, "other", SPLIT_1G, ""}),
    [](const auto& row) { return row.param.name; });

TEST_F(CheckFileRun, NeverHoldsThePasswordItsDigestOrItsKeyText) {
    for (const std::string& key :
         std::vector<std::string>{"Tr0ub4dor&3", "密码", "hunter2!", "", std::string(300, 'q')}) {
        SCOPED_TRACE(key.substr(0, 20));
        // Without this, the check file of the previous password would refuse the seal with the
        // next one.
        fs::remove_all(sealed);
        ASSERT_TRUE(jobrun::sealTree(plain, sealed, SPLIT_1G, key).ok());
        const std::string bytes = scratch::readFile(checkPath());
        const std::string keyText = alg::createHash(key);
        // The digest is looked for in three forms: the hex text as createHash gives it, the same
        // in capitals, and the raw bytes it spells.
        const std::vector<std::uint8_t> digest = *alg::hexBytes(keyText);
        std::string upper = keyText;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

        // An empty text is found at position 0 of any string, so the search would fail for that
        // password without telling anything.
        if (!key.empty()) {
            EXPECT_EQ(bytes.find(key), std::string::npos);
        }
        EXPECT_EQ(bytes.find(keyText), std::string::npos);
        EXPECT_EQ(bytes.find(upper), std::string::npos);
        EXPECT_EQ(bytes.find(std::string(digest.begin(), digest.end())), std::string::npos);
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
    }
}

TEST_F(CheckFileRun, IsNeverWrittenOverOneThatAppearedMeanwhile) {
    prepare(Prior::Sealed);
    const std::string before = scratch::readFile(checkPath());
    alg::CheckRecord record;
    alg::RecordKey recordKey{};
    // makeCheckRecord gives back no value on success, hence ASSERT_FALSE. The record only has to
    // differ from the one in place.
    ASSERT_FALSE(alg::makeCheckRecord("other", SPLIT_1G, {1024, 8, 1}, record, recordKey));

    std::string echo;
    // Called on its own, without the checks a run makes first: writeCheckFile has to notice by
    // itself that the name is taken.
    const auto abortText = jobrun::caught([&] { alg::writeCheckFile(sealed, record); }, echo);

    ASSERT_TRUE(abortText);
    EXPECT_EQ(*abortText, "another run wrote the check file " + checkPath() +
                              " while this one started; start this run again to check the "
                              "password against it");
    // Were the record of "other" in its place, the tree could no longer be opened with "secret",
    // the password it was sealed with.
    EXPECT_EQ(scratch::readFile(checkPath()), before);
    // The temporary goes with the refusal.
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

TEST_F(CheckFileRun, ASealRefusedForACheckFileWrittenMeanwhileLeavesTheTreeAsItFoundIt) {
    scratch::makeDir(sealed);
    alg::CheckRecord record;
    alg::RecordKey recordKey{};
    ASSERT_FALSE(alg::makeCheckRecord("other", SPLIT_1G, {1024, 8, 1}, record, recordKey));
    const std::string other = alg::formatCheckRecord(record);
    // Another run writes its check file while this one lists its input, after
    // this one found none and before it takes the output's lock.
    bool written = false;
    // The hook sees the log lines while the run is at work, and this one marks the moment between
    // the run's first look and its lock. written keeps it to a single write, should the line come
    // again.
    loggo::setEcho([&](std::string_view line) {
        if (!written && line.find("] get all file begin ") != std::string_view::npos) {
            scratch::writeFile(checkPath(), other);
            written = true;
        }
    });
    const jobrun::Job job = jobrun::sealTree(plain, sealed);
    // The hook refers to locals of this test, so it has to be off before they go.
    loggo::setEcho({});

    // If the wording of that log line changes, the hook never strikes; this tells so at once,
    // ahead of the checks on the refusal.
    ASSERT_TRUE(written);
    ASSERT_TRUE(job.abortText);
    EXPECT_TRUE(job.abortText->starts_with("another run wrote the check file ")) << *job.abortText;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(sealed)) {
        names.push_back(entry.path().filename().string());
    }
    // Only the top of the tree is listed, but sealed files of a.txt and b.bin or a directory sub
    // would show there as well.
    EXPECT_EQ(names, std::vector<std::string>{alg::CHECK_NAME}) << "no done list, no lock";
    EXPECT_EQ(scratch::readFile(checkPath()), other);
}

TEST_F(CheckFileRun, TemporariesLeftByKilledRunsGo) {
    scratch::makeDir(sealed);
    // Of this version where the file system gives no unnamed files, and of an earlier one.
    scratch::writeFile(sealed + "/vorlantexium-0123456789abcdef.tmp", "version=1\npart-size=");
    scratch::writeFile(checkPath() + ".tmp", "version=1\npart-size=");
    // temporaries() would list both leftovers, so an empty result means that the seal removed them
    // and left none of its own.
    ASSERT_TRUE(jobrun::sealTree(plain, sealed, SPLIT_1G, "secret").ok());
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
    // The check file is the run's own, whole.
    EXPECT_TRUE(jobrun::sealTree(plain, sealed, SPLIT_1G, "secret").ok());
    // One password passes and another is refused, which takes a check file that can be read: the
    // cut-off text of the leftovers would have stopped both runs.
    EXPECT_FALSE(jobrun::sealTree(plain, sealed, SPLIT_1G, "other").ok());
}

struct DamageCase {
    std::string name;
    std::optional<std::string> content;  // nothing: a directory takes the check file's name
    std::string message;                 // %c: the check file's path
};

void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.name;
}

class CheckFileDamaged : public CheckFileRun, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(CheckFileDamaged, IsRefusedWithItsOwnMessageInBothDirections) {
    const DamageCase& c = GetParam();
    prepare(Prior::Sealed);
    const std::string record = scratch::readFile(checkPath());
    ASSERT_TRUE(fs::remove(checkPath()));
    if (c.content) {
        scratch::writeFile(
            checkPath(),
            jobrun::expand(*c.content, {{"%whole", record},
                                        {"%half", record.substr(0, 60)},
                                        {"%cut", record.substr(0, record.size() - 1)},
                                        {"%crlf", jobrun::expand(record, {{"\n", "\r\n"}})}}));
    } else {
        scratch::makeDir(checkPath());
    }
    const std::string text = jobrun::expand(c.message, {{"%c", checkPath()}});
    // One snapshot serves both directions: neither may change anything, so the open starts from
    // the same state as the seal.
    const scratch::Tree before = scratch::treeState(dir.path());

    for (const bool doen : {true, false}) {
        SCOPED_TRACE(doen ? "seal" : "open");
        const jobrun::Job job =
            doen ? jobrun::sealTree(plain, sealed) : jobrun::openTree(sealed, back);
        EXPECT_EQ(job.abortText, text);
        EXPECT_EQ(scratch::treeState(dir.path()), before);
        // The check a front end makes ahead of the run has to give the same words as the run
        // itself.
        EXPECT_EQ(checkedBeforeTheRun(doen ? plain : sealed, doen ? sealed : back, doen, "secret",
                                      SPLIT_1G)
                      .message,
                  text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, CheckFileDamaged,
    ::testing::Values(
        DamageCase{"Empty", "", "check file %c is damaged: line 1 is not \"version=2\""},
        DamageCase{"Half", "%half", "check file %c is damaged: line 5 has no line end"},
        DamageCase{"LastByteCut", "%cut", "check file %c is damaged: line 8 has no line end"},
        DamageCase{"Doubled", "%whole%whole", "check file %c is damaged: text after line 8"},
        DamageCase{"Garbage",
                   "\x7f"
                   "ELF\x02\x01",
                   "check file %c is damaged: line 1 is not \"version=2\""},
        DamageCase{"TooLong", "%whole" + std::string(5000, '#'),
                   "check file %c is damaged: longer than 4096 bytes"},
        DamageCase{"CrlfLineEnds", "%crlf",
                   "check file %c is damaged: line 1 ends with a carriage return (CRLF line "
                   "ends): each line must end with a line feed alone"},
        DamageCase{"Directory", std::nullopt, "read %c: Is a directory"}),
    [](const auto& row) { return row.param.name; });

TEST_F(CheckFileRun, ALinkToNothingInItsPlaceStopsTheRun) {
    prepare(Prior::Sealed);
    ASSERT_TRUE(fs::remove(checkPath()));
    fs::create_symlink(dir.path("gone"), checkPath());
    const scratch::Tree before = scratch::treeState(dir.path());

    // Taken for no check file, it would let an open go ahead with any password.
    const jobrun::Job open = jobrun::openTree(sealed, back, "other");
    EXPECT_EQ(open.abortText,
              "open " + checkPath() + ": No such file or directory (a symbolic link to nothing)");
    const jobrun::Job seal = jobrun::sealTree(plain, sealed);
    EXPECT_TRUE(seal.abortText);
    // The snapshot also covers the link's target: a seal that wrote its check file through the
    // link would have created it.
    EXPECT_EQ(scratch::treeState(dir.path()), before);
}

TEST_F(CheckFileRun, FrontEndsCheckTheTreeTheRunWouldCheckFromTheDirectoriesAsTyped) {
    prepare(Prior::Sealed);
    // The rows are asked with "other", so WrongPassword shows that the sealed tree was looked at
    // and Absent that it was not: an open from plain ignores its output, and a seal into back
    // ignores its input. The messages name the tree without the slashes typed after it.
    const struct {
        std::string input;
        std::string output;
        bool doen;
        alg::CheckVerdict verdict;
        std::string message;
    } cases[] = {
        {plain, sealed + "//", true, alg::CheckVerdict::WrongPassword,
         sealed + " was sealed with another password"},
        {sealed + "/.", back, false, alg::CheckVerdict::WrongPassword, "wrong password"},
        {plain, sealed, false, alg::CheckVerdict::Absent, ""},
        {sealed, back, true, alg::CheckVerdict::Absent, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " " + c.output);
        const alg::TreeCheck check =
            checkedBeforeTheRun(c.input, c.output, c.doen, "other", SPLIT_1G);
        EXPECT_EQ(check.verdict, c.verdict);
        EXPECT_EQ(check.message, c.message);
    }
    EXPECT_EQ(checkedBeforeTheRun(plain, sealed, true, "secret", SPLIT_1G).verdict,
              alg::CheckVerdict::Matches);
    EXPECT_FALSE(scratch::exists(back));
}

// A front end's check, pending while the run walks, decides the run before
// its first write; its refusal leaves the trees and the log as they were, so
// that the front end tells it alone. The run's own refusal ends its log.
TEST_F(CheckFileRun, APendingCheckDecidesBeforeTheFirstWriteAndItsRefusalLeavesNoTrace) {
    prepare(Prior::Sealed);
    const std::string otherPassword = sealed + " was sealed with another password";
    const std::string gone = dir.path("gone");
    // The refused rows come first because they expect back not to exist; the last row, an open
    // that goes through, creates it. frontEnd tells whether the check is made here and handed to
    // the run or left to the run itself.
    const struct {
        const char* name;
        bool doen;
        std::string input;
        std::string key;
        std::int64_t split;
        bool frontEnd;
        std::string refusal;  // empty: the run goes through
    } cases[] = {
        {"seal, wrong password", true, plain, "other", SPLIT_1G, true, otherPassword},
        {"seal, other part size", true, plain, "secret", SPLIT_4G, true,
         sealed + " was sealed with part size 1G: run with --split 1G"},
        {"open, wrong password", false, sealed, "other", SPLIT_1G, true, "wrong password"},
        // The walk fails first; the password's refusal is what the run ends with.
        {"seal of a missing input, wrong password", true, gone, "other", SPLIT_1G, true,
         otherPassword},
        {"open, wrong password, the run's own check", false, sealed, "other", SPLIT_1G, false,
         "wrong password"},
        {"seal, right password", true, plain, "secret", SPLIT_1G, true, ""},
        {"open, right password", false, sealed, "secret", SPLIT_1G, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = c.doen ? sealed : back;
        // Taken anew for each row, as a seal that goes through may change the tree for the rows
        // after it.
        const scratch::Tree before = scratch::treeState(dir.path());
        // Declared ahead of the job, so that it outlives the run that is given a pointer to it.
        // Without a value, the run makes its own check.
        std::optional<alg::PendingCheck> check;
        if (c.frontEnd) {
            check.emplace(alg::runCheckRoot(c.input, output, c.doen), c.doen, c.key, c.split);
        }
        const jobrun::Job job(c.input, output, c.doen, c.key, c.split, 0,
                              [&](alg::RunSetup& setup) {
                                  if (check) setup.check = &*check;
                              });
        if (c.refusal.empty()) {
            EXPECT_TRUE(job.ok()) << *job.abortText;
            continue;
        }
        EXPECT_EQ(job.abortText, c.refusal);
        EXPECT_EQ(scratch::treeState(dir.path()), before);
        EXPECT_FALSE(scratch::exists(back));
        ASSERT_EQ(check.has_value(), c.frontEnd);
        if (check) {
            EXPECT_TRUE(check->refused());
            // After a front end's refusal not even the line "start" may be in the log; with the
            // run's own check it is there, and the refusal is the one error.
            for (const char* level : {"DEBUG", "INFO", "WARN", "ERROR"}) {
                EXPECT_EQ(scratch::messages(job.echo, level), std::vector<std::string>{}) << level;
            }
        } else {
            EXPECT_EQ(job.errors(), std::vector<std::string>{c.refusal});
            EXPECT_EQ(job.info().front(), "start");
        }
    }
    // back comes from the last row, so the tree still opens to the plain files after all the
    // refusals and the repeated seal.
    EXPECT_TRUE(jobrun::sameFiles(scratch::treeFiles(back), scratch::treeFiles(plain)));
}

// The record file is read while the key is derived; that it cannot be read
// ends an open or a check once the password holds, and a wrong password is
// refused all the same.
TEST_F(CheckFileRun, ARecordFileThatCannotBeReadCountsOnlyOnceThePasswordHolds) {
    prepare(Prior::Sealed);
    const std::string records = sealed + "/" + alg::RECORDS_NAME;
    ASSERT_TRUE(fs::remove(records));
    // Reading a directory fails for every user, whereas taking away a file's read permission would
    // not stop root.
    scratch::makeDir(records);
    const std::string unreadable = "read " + records + ": Is a directory";
    for (const bool open : {true, false}) {
        for (const std::string key : {"secret", "other"}) {
            SCOPED_TRACE((open ? "open with " : "check with ") + key);
            // The part size can be 0, as a check for opening does not compare it. The object lives
            // for the whole round, longer than the run or check that points to it.
            alg::PendingCheck check(sealed, false, key, 0);
            std::optional<std::string> abortText;
            if (open) {
                abortText =
                    jobrun::Job(sealed, back, false, key, SPLIT_1G, 0, [&](alg::RunSetup& setup) {
                        setup.check = &check;
                    }).abortText;
            } else {
                alg::CheckSetup setup;
                setup.check = &check;
                alg::Progress progress;
                std::string echo;
                abortText = jobrun::caught(
                    [&] {
                        (void)alg::checkTree(sealed, key, setup, progress,
                                             [](const alg::SetCheck&) {});
                    },
                    echo);
            }
            // With "other" two things are wrong at once, and the password's refusal comes out.
            // With "secret" the read error does, in the same words for an open and a check.
            EXPECT_EQ(abortText, key == "secret" ? unreadable : "wrong password");
            EXPECT_FALSE(scratch::exists(back));
        }
    }
}

}  // namespace

namespace {

// A front end's match spares the run a second key derivation, but only for
// the very text it matched: a check file replaced since is checked afresh.
TEST_F(CheckFileRun, AFrontEndsMatchCountsOnlyForTheTextItMatched) {
    prepare(Prior::Sealed);
    const alg::TreeCheck first = alg::checkTree(sealed, true, "secret", SPLIT_1G);
    ASSERT_EQ(first.verdict, alg::CheckVerdict::Matches);
    // matched carries the whole text of the check file rather than a yes or no; a later check can
    // compare it with what is on disk by then.
    EXPECT_EQ(first.matched.text, scratch::readFile(checkPath()));
    EXPECT_EQ(alg::checkTree(sealed, true, "other", SPLIT_1G).matched.text, "");

    EXPECT_EQ(alg::checkTree(sealed, true, "secret", SPLIT_1G, first.matched).verdict,
              alg::CheckVerdict::Matches);
    // The part size is read from the file all the same.
    EXPECT_EQ(alg::checkTree(sealed, true, "secret", SPLIT_4G, first.matched).verdict,
              alg::CheckVerdict::OtherPartSize);

    // Another seal's check file under the same name: same settings, another salt.
    fs::remove(checkPath());
    alg::CheckRecord record;
    alg::RecordKey recordKey{};
    ASSERT_EQ(alg::makeCheckRecord("another", SPLIT_1G, alg::SCRYPT_COST, record, recordKey),
              std::nullopt);
    // Works only because the old file was removed above: writeCheckFile refuses a name that is
    // taken.
    alg::writeCheckFile(sealed, record);
    // The match belongs to the old text and so does not count: "secret" is checked against the new
    // record, made from "another", and fails. A match tied to the path alone would have let it
    // through.
    const alg::TreeCheck after = alg::checkTree(sealed, true, "secret", SPLIT_1G, first.matched);
    EXPECT_EQ(after.verdict, alg::CheckVerdict::WrongPassword);
    EXPECT_EQ(after.message, sealed + " was sealed with another password");
}

}  // namespace
