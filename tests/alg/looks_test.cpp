// The looks at a tree that write nothing: verify, the listing and the dry-run plan.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>

#include "alg/listing.h"
#include "alg/plan.h"
#include "alg/verify.h"
#include "jobrun.h"

namespace {

using jobrun::MiB;

// A source tree and its seal in parts of 1 MiB, in a scratch working directory.
class Looks : public ::testing::Test {
  protected:
    // The sizes are chosen for the sets they give at 1 MiB a part: a.txt (6 bytes) and the empty
    // file get one member each, and b.bin (2.5 MiB) gets three, of 1, 1 and 0.5 MiB. The ASSERT
    // keeps a test body from running on a tree that was not sealed.
    void SetUp() override {
        scratch::makeDir(in);
        scratch::makeDir(in + "/sub");
        scratch::writeFile(in + "/a.txt", "hello\n");
        scratch::writeFile(in + "/sub/b.bin", jobrun::randomBytes(5 * MiB / 2, 1));
        scratch::writeFile(in + "/empty", "");
        const jobrun::Job sealed = jobrun::sealTree(in, out, MiB, "pw");
        ASSERT_TRUE(sealed.ok()) << *sealed.abortText;
    }

    // jobs 0: the engine's default. echo: the log's echo, when wanted.
    std::vector<alg::VerifyRecord> verify(const std::string& key = "pw", std::size_t jobs = 0,
                                          std::string* echo = nullptr) {
        // The records are returned, while the totals go to the fixture's summary, which the next
        // call overwrites. A test that compares two runs has to copy the summary in between.
        std::vector<alg::VerifyRecord> records;
        alg::Progress progress;
        scratch::Stdout quiet;
        summary = alg::verifyTree(
            out, in, key, "", progress, [&](const alg::VerifyRecord& r) { records.push_back(r); },
            {}, nullptr, jobs);
        // Each file in the total must be counted as done by the end, whatever its verdict. An
        // abort leaves this helper by exception and never gets here.
        EXPECT_EQ(progress.jobdone.load(), progress.jobtotal.load());
        if (echo != nullptr) *echo = quiet.text();
        return records;
    }

    // Must stay declared before in and out: members are initialised in order of declaration, and
    // both paths are built from dir.
    scratch::Dir dir;
    const std::string in = dir.path("in");
    const std::string out = dir.path("sealed");
    alg::VerifySummary summary;
};

// The parts of a record the cases compare. With the defaults, a case that leaves out offset and
// member expects 0 and an empty name.
struct Expected {
    std::string path;
    alg::Verdict verdict;
    std::int64_t offset = 0;
    std::string member;
};

void cut(const std::string& path, std::int64_t size) {
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size));
}

// Changes one bit, so the byte surely differs while the file keeps its length. The position must
// lie inside the file, as the index is not checked.
void flip(const std::string& path, std::int64_t at) {
    std::string bytes = scratch::readFile(path);
    bytes[static_cast<std::size_t>(at)] =
        static_cast<char>(bytes[static_cast<std::size_t>(at)] ^ 1);
    scratch::writeFile(path, bytes);
}

TEST_F(Looks, VerifyReportsEachFileByWhatItsSetHolds) {
    using alg::Verdict;
    // The cases that damage this set capture the path by reference, so it has to outlive the loop
    // below.
    const std::string b = out + "/sub/b.bin.vorlantexium";
    const struct {
        std::string name;
        std::function<void(const std::string& in, const std::string& out)> change;
        // Offsets count through the whole file, not within a member: byte 7 of part .1 is expected
        // at 2 MiB + 7, since the base member and .0 hold 1 MiB each before it. Where lengths
        // differ, the offset is the end of the shorter side: 6 for the source grown from 6 to 7
        // bytes, 3 for the set cut to 3.
        std::vector<Expected> changed;  // records other than a match
    } cases[] = {
        {"untouched", [](auto&, auto&) {}, {}},
        {"a source byte in the second block",
         [](auto& i, auto&) { flip(i + "/sub/b.bin", MiB + 1); },
         {{"sub/b.bin", Verdict::Different, MiB + 1, ""}}},
        // The records tell damage to a set from a change to its source.
        {"a sealed byte in the last part",
         [&](auto&, auto&) { flip(b + ".1", 7); },
         {{"sub/b.bin", Verdict::Damaged, 2 * MiB + 7, ""}}},
        {"source longer",
         [](auto& i, auto&) { scratch::writeFile(i + "/a.txt", "hello\n!"); },
         {{"a.txt", Verdict::Different, 6, ""}}},
        {"set shorter",
         [](auto&, auto& o) { cut(o + "/a.txt.vorlantexium", 3); },
         {{"a.txt", Verdict::Damaged, 3, ""}}},
        {"a part missing below a higher one",
         [&](auto&, auto&) { ::unlink((b + ".0").c_str()); },
         {{"sub/b.bin", Verdict::Incomplete, 0, "b.bin.vorlantexium.0"}}},
        {"a member cut short",
         [&](auto&, auto&) { cut(b, 1000); },
         {{"sub/b.bin", Verdict::Damaged, 0, "b.bin.vorlantexium"}}},
        {"no set",
         [](auto&, auto& o) { ::unlink((o + "/empty.vorlantexium").c_str()); },
         {{"empty", Verdict::MissingSet, 0, "empty.vorlantexium"}}},
        {"a set without its source",
         [](auto&, auto& o) { scratch::writeFile(o + "/sub/gone.vorlantexium", "x"); },
         {{"sub/gone.vorlantexium", Verdict::NoSource, 0, ""}}},
    };
    // The cases share one sealed tree, so each works on it in place and puts it back from copies
    // taken before its change. Sealing anew for each case is not needed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string backupIn = dir.path("in.keep");
        const std::string backupOut = dir.path("sealed.keep");
        std::filesystem::copy(in, backupIn, std::filesystem::copy_options::recursive);
        std::filesystem::copy(out, backupOut, std::filesystem::copy_options::recursive);
        c.change(in, out);
        // Taken after the change, so that a difference found later can only come from verify.
        const auto before = scratch::treeFiles(out);

        std::vector<Expected> changed;
        for (const alg::VerifyRecord& r : verify()) {
            if (r.verdict != Verdict::Match)
                changed.push_back({r.path, r.verdict, r.offset, r.member});
        }
        // Fatal, because the loop below indexes both lists by the same count.
        ASSERT_EQ(changed.size(), c.changed.size());
        for (std::size_t i = 0; i < changed.size(); ++i) {
            EXPECT_EQ(changed[i].path, c.changed[i].path);
            EXPECT_EQ(changed[i].verdict, c.changed[i].verdict);
            EXPECT_EQ(changed[i].offset, c.changed[i].offset);
            EXPECT_EQ(changed[i].member, c.changed[i].member);
        }
        EXPECT_EQ(summary.allMatch(), c.changed.empty());
        EXPECT_TRUE(jobrun::sameFiles(scratch::treeFiles(out), before));  // nothing written

        // The changed trees have to go first: a directory cannot be renamed onto one that is not
        // empty.
        std::filesystem::remove_all(in);
        std::filesystem::remove_all(out);
        std::filesystem::rename(backupIn, in);
        std::filesystem::rename(backupOut, out);
    }
}

TEST_F(Looks, VerifyOnWorkersReportsAndLogsInTheOrderOfTheWalk) {
    // Files of sizes that end at odd times, some of them changed.
    for (int i = 0; i < 24; ++i) {
        // 7919 is no multiple of 5, so the product is one only when i is: f0, f5, f10, f15 and f20
        // get 2 MiB + 100 bytes and the others i * 1000. Large files thus stand between small
        // ones, and workers that start in order will not finish in order.
        const std::size_t size =
            static_cast<std::size_t>((i * 7919) % 5 == 0 ? 2 * MiB + 100 : i * 1000);
        scratch::writeFile(in + "/many/f" + std::to_string(i), jobrun::randomBytes(size, i));
    }
    // Seals into the same output again to give the new files their sets. The changes must follow
    // this, or they would be sealed along with the rest and match.
    const jobrun::Job sealed = jobrun::sealTree(in, out, MiB, "pw");
    ASSERT_TRUE(sealed.ok()) << *sealed.abortText;
    // Inside f5, which has 2 MiB + 100 bytes, and past its first two blocks. f13 has 13000 bytes
    // and differs at its first.
    flip(in + "/many/f5", 2 * MiB + 3);
    flip(in + "/many/f13", 0);
    ::unlink((out + "/many/f20.vorlantexium").c_str());

    // One line for each record, so that a failed comparison prints readable text and the order
    // counts. The bytes read are part of it: they may not depend on the number of workers either.
    const auto described = [](const std::vector<alg::VerifyRecord>& records) {
        std::vector<std::string> lines;
        for (const alg::VerifyRecord& r : records) {
            lines.push_back(r.path + " " + std::string(alg::verdictName(r.verdict)) + " " +
                            std::to_string(r.offset) + " " + std::to_string(r.read));
        }
        return lines;
    };
    std::string oneLog;
    // The run with one worker is the measure for the others.
    const std::vector<std::string> one = described(verify("pw", 1, &oneLog));
    const alg::VerifySummary oneSummary = summary;
    // 3 files from the fixture and 24 from here make 27, and sub and many bring it to 29.
    ASSERT_EQ(one.size(), 29u);  // the files, then two directories
    EXPECT_EQ(oneSummary.count(alg::Verdict::Different), 2);
    EXPECT_EQ(oneSummary.count(alg::Verdict::MissingSet), 1);
    for (const std::size_t jobs : {2, 4, 8}) {
        SCOPED_TRACE(jobs);
        std::string log;
        EXPECT_EQ(described(verify("pw", jobs, &log)), one);
        EXPECT_EQ(summary.files, oneSummary.files);
        EXPECT_EQ(summary.bytes, oneSummary.bytes);
        // The log must follow the walk too, not the order in which workers finish.
        EXPECT_EQ(scratch::messages(log, "INFO"), scratch::messages(oneLog, "INFO"));
    }
}

TEST_F(Looks, VerifyComparesWhatASealWouldHandleAndNothingElse) {
    scratch::writeFile(in + "/x.bin.vorlantexium.0", "part of an old seal");
    scratch::writeFile(in + "/vorlantexiumTMP", "state");
    // Opening a FIFO to read waits for a writer, so a verify that tried to compare this one would
    // hang instead of failing.
    ASSERT_EQ(::mkfifo((in + "/fifo").c_str(), 0600), 0);
    const std::vector<alg::VerifyRecord> records = verify();
    ASSERT_EQ(records.size(), 4u);  // three files and their directory
    EXPECT_EQ(records.back().kind, alg::EntryKind::Dir);
    EXPECT_TRUE(summary.allMatch());
    EXPECT_EQ(summary.passedOver.count(alg::Outcome::PartFile), 1);
    EXPECT_EQ(summary.passedOver.count(alg::Outcome::StateFile), 1);
    EXPECT_EQ(summary.passedOver.count(alg::Outcome::NotRegular), 1);
    // a.txt gives 6 bytes, b.bin 2.5 MiB and empty none. The three entries passed over add
    // nothing.
    EXPECT_EQ(summary.bytes, 6 + 5 * MiB / 2);
}

TEST_F(Looks, VerifyWithAnotherPasswordIsRefusedByTheCheckFile) {
    try {
        // Throws before the helper returns, so the next line runs only when the password was
        // accepted.
        verify("other");
        ADD_FAILURE() << "no abort";
    } catch (const alg::Abort& abort) {
        EXPECT_EQ(abort.message(), "wrong password");
    }
    // A tree sealed without a check file cannot tell: every byte differs.
    ::unlink((out + "/vorlantexiumCHECK").c_str());
    for (const alg::VerifyRecord& r : verify("other")) {
        // A file without bytes has none that could differ, whatever the password.
        if (r.path == "empty") continue;
        EXPECT_EQ(r.verdict, alg::Verdict::Different) << r.path;
        EXPECT_EQ(r.offset, 0) << r.path;
    }
}

// A FIFO takes the place of the last member, so the name is there but reading it could wait
// forever. The run has to abort with the member's full path instead of giving a verdict.
TEST_F(Looks, VerifyStopsAtAMemberThatIsNoRegularFile) {
    const std::string last = out + "/sub/b.bin.vorlantexium.1";
    ::unlink(last.c_str());
    ASSERT_EQ(::mkfifo(last.c_str(), 0600), 0);
    try {
        verify();
        ADD_FAILURE() << "no abort";
    } catch (const alg::Abort& abort) {
        EXPECT_EQ(abort.message(), "member is not a regular file " + last);
    }
}

TEST_F(Looks, VerifyAskedToStopEndsBeforeItsNextFile) {
    const struct {
        const char* name;
        std::size_t jobs;
        std::size_t stopAfter;  // records heard before the stop is asked for
        bool othersDone;        // the stop comes once the workers have compared the rest
    } cases[] = {{"asked before, one worker", 1, 0, false},
                 {"asked before, four workers", 4, 0, false},
                 {"asked after the first file", 1, 1, false},
                 {"asked after the first file, the others compared", 4, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case with stopAfter 0 starts with the flag set. Its callback could never set it, since
        // the count is at least 1 once a record is pushed.
        std::atomic<bool> stop{c.stopAfter == 0};
        std::vector<alg::VerifyRecord> records;
        alg::Progress progress;
        std::string echo;
        const std::optional<std::string> abortText = jobrun::caught(
            [&] {
                (void)alg::verifyTree(
                    out, in, "pw", "", progress,
                    [&](const alg::VerifyRecord& r) {
                        records.push_back(r);
                        if (records.size() != c.stopAfter) return;
                        // Leaves the other workers time to finish their comparisons before the
                        // stop. Even then the records must end at one: results that are ready but
                        // not yet reported are dropped.
                        if (c.othersDone) jobrun::settle();
                        stop.store(true);
                    },
                    {}, nullptr, c.jobs, &stop);
            },
            echo);
        EXPECT_EQ(abortText, alg::INTERRUPTED);
        EXPECT_EQ(records.size(), c.stopAfter);
        // The total is the three files, without the directory, and is known even when the stop
        // comes before the first of them. The done count follows the records reported, not the
        // files compared.
        EXPECT_EQ(progress.jobtotal.load(), 3);
        EXPECT_EQ(progress.jobdone.load(), static_cast<std::int32_t>(c.stopAfter));
        // Exactly one line, however many workers were stopped.
        EXPECT_EQ(scratch::messages(echo, "ERROR"), std::vector<std::string>{alg::INTERRUPTED});
    }
}

TEST_F(Looks, ListingGivesEachSetWithItsMembersInOrder) {
    std::vector<alg::SetRecord> sets;
    // Appends to sets and never empties it, so a second listing needs a clear first.
    const auto collect = [&](const alg::SetRecord& set) { sets.push_back(set); };
    alg::TreeListing tree = alg::listTree(out, collect);
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].path, "a.txt.vorlantexium");
    EXPECT_EQ(sets[1].path, "empty.vorlantexium");
    EXPECT_EQ(sets[2].path, "sub/b.bin.vorlantexium");
    const std::vector<std::pair<std::string, std::int64_t>> members = {
        {"b.bin.vorlantexium", MiB},
        {"b.bin.vorlantexium.0", MiB},
        {"b.bin.vorlantexium.1", MiB / 2}};
    ASSERT_EQ(sets[2].reading.members.size(), members.size());
    for (std::size_t k = 0; k < members.size(); ++k) {
        EXPECT_EQ(sets[2].reading.members[k].name, members[k].first);
        EXPECT_EQ(sets[2].reading.members[k].size, members[k].second);
    }
    EXPECT_EQ(sets[2].plainLength, 5 * MiB / 2);
    EXPECT_TRUE(sets[2].complete());
    EXPECT_EQ(tree.sets, 3);
    // One member each for a.txt and empty, and three for b.bin.
    EXPECT_EQ(tree.members, 5);
    EXPECT_EQ(tree.bytes, 6 + 5 * MiB / 2);
    EXPECT_FALSE(tree.unfinishedSeal);

    ::unlink((out + "/sub/b.bin.vorlantexium.0").c_str());
    // The presence of this file in the output marks a seal that has not finished; here it is
    // empty. Taking away .0 while .1 stays leaves a gap that can be named.
    scratch::writeFile(out + "/vorlantexiumDONE", "");
    // Without this, sets[2] would still be the complete set from the first listing.
    sets.clear();
    tree = alg::listTree(out, collect);
    EXPECT_FALSE(sets[2].complete());
    EXPECT_EQ(sets[2].reading.gap, "b.bin.vorlantexium.0");
    EXPECT_EQ(tree.incomplete, 1);
    EXPECT_TRUE(tree.unfinishedSeal);

    try {
        // A root that is not there is an abort with the system's reason, not an empty listing.
        alg::listTree(dir.path("missing"), collect);
        ADD_FAILURE() << "no abort";
    } catch (const alg::Abort& abort) {
        EXPECT_EQ(abort.message(), "open " + dir.path("missing") + ": No such file or directory");
    }
}

TEST_F(Looks, PlanSaysWhatTheRunDoesAndWritesNothing) {
    scratch::writeFile(in + "/x.bin.vorlantexium.0", "part");
    scratch::writeFile(in + "/old.vorlantexium", "sealed");
    scratch::writeFile(in + "/vorlantexiumTMP", "state");
    ASSERT_EQ(::mkfifo((in + "/fifo").c_str(), 0600), 0);
    const std::string target = dir.path("planned");
    scratch::makeDir(target);
    // The line holds the full source path, and it is what turns empty from handled into done in
    // the plan.
    scratch::writeFile(target + "/vorlantexiumDONE", in + "/empty\n");
    // Names only: reading the FIFO would wait for a writer.
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
            found.push_back(entry.path().string());
        }
        // The iterator gives no fixed order, so two walks of the same tree could differ without
        // this.
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<std::string> before = names();

    std::vector<alg::PlanRecord> records;
    // Planned for sealing, with the part size the fixture sealed with. The members can therefore
    // be held against those of the real seal further down.
    const alg::PlanSummary plan = alg::planRun(
        in, target, true, MiB, [&](const alg::PlanRecord& r) { records.push_back(r); });
    const alg::RunTally& tally = plan.tally;
    const std::vector<std::pair<std::string, alg::Outcome>> expected = {
        {"a.txt", alg::Outcome::Handled},
        {"empty", alg::Outcome::Done},
        {"fifo", alg::Outcome::NotRegular},
        {"old.vorlantexium", alg::Outcome::SealedFile},
        {"sub/b.bin", alg::Outcome::Handled},
        {"sub", alg::Outcome::Handled},  // the directory, after what is in it
        {"vorlantexiumTMP", alg::Outcome::StateFile},
        {"x.bin.vorlantexium.0", alg::Outcome::PartFile},
    };
    // The records follow the walk by sorted name, with sub standing after its contents and before
    // the names that begin with v. The fixed indexes used below rest on this order.
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].path, expected[i].first);
        EXPECT_EQ(records[i].outcome, expected[i].second) << records[i].path;
    }
    EXPECT_EQ(records[5].kind, alg::EntryKind::Dir);
    EXPECT_EQ(tally.dirs, 1);
    EXPECT_EQ(records[4].target, "sub/b.bin.vorlantexium");
    // The members the plan names are those the seal wrote.
    const std::vector<std::string> sealedMembers =
        jobrun::setMembers(out + "/sub/b.bin.vorlantexium");
    ASSERT_EQ(records[4].members.size(), sealedMembers.size());
    for (std::size_t k = 0; k < sealedMembers.size(); ++k) {
        EXPECT_EQ(records[4].members[k].name, alg::baseName(sealedMembers[k]));
        EXPECT_EQ(records[4].members[k].size, jobrun::fileSize(sealedMembers[k]));
    }
    // Only a.txt and b.bin: the record of sub says handled too, but directories are counted apart,
    // in dirs.
    EXPECT_EQ(tally.count(alg::Outcome::Handled), 2);
    // The sealed file, the state file and the directory are left out of this count, though each
    // has a record.
    EXPECT_EQ(plan.jobtotal, 5);  // the plain files, the done one, the FIFO and the part file
    EXPECT_EQ(plan.stop, "");
    EXPECT_EQ(tally.bytes, 6 + 5 * MiB / 2);
    // Compares the paths under the whole scratch directory, so a new file or directory anywhere in
    // it would show, not just one in the target.
    EXPECT_EQ(names(), before);  // no output, no log file

    // Opening: the sets it would read, and the one it would stop at.
    ::unlink((out + "/sub/b.bin.vorlantexium.0").c_str());
    // The word alone at the end of a name does not make a set. With no dot before it there is
    // nothing to strip, so the target expected below is the unchanged name.
    scratch::writeFile(out + "/notesvorlantexium", "no dot before the word");
    records.clear();
    const alg::PlanSummary opening = alg::planRun(
        out, dir.path("never"), false, 0, [&](const alg::PlanRecord& r) { records.push_back(r); });
    // In the run's own words, found before the first file as the run finds it.
    const std::string missing = "missing part " + out + "/sub/b.bin.vorlantexium.0";
    // stop puts the path of the set, relative to the root, before the reason; stopText is the
    // reason alone, with the full path of the missing part.
    EXPECT_EQ(opening.stop, "sub/b.bin.vorlantexium: " + missing);
    EXPECT_EQ(opening.stopText, missing);
    EXPECT_TRUE(opening.stopsBeforeFiles);
    EXPECT_EQ(opening.jobtotal, 4);
    EXPECT_FALSE(scratch::exists(dir.path("never")));
    // a.txt, empty, notesvorlantexium, sub/b.bin with its last part, the check
    // file and the integrity records; then the directory sub the records keep.
    ASSERT_EQ(records.size(), 8u);
    EXPECT_EQ(records[0].target, "a.txt");
    EXPECT_EQ(records[2].target, "notesvorlantexium");
    // The set keeps its own record with the problem in it, and the plan goes on to the end instead
    // of stopping here. Part .1, still present, follows as a part file.
    EXPECT_EQ(records[3].path, "sub/b.bin.vorlantexium");
    EXPECT_EQ(records[3].problem, missing);
    EXPECT_EQ(records[4].outcome, alg::Outcome::PartFile);
    EXPECT_EQ(records[5].path, "vorlantexiumCHECK");
    EXPECT_EQ(records[5].outcome, alg::Outcome::StateFile);
    EXPECT_EQ(records[6].path, "vorlantexiumRECORDS");
    // In a plan for opening the directory comes after all files, unlike the sealing plan above,
    // where sub came right after its contents.
    EXPECT_EQ(records[7].path, "sub");
    EXPECT_EQ(records[7].kind, alg::EntryKind::Dir);
    EXPECT_EQ(opening.tally.dirs, 1);
}

// The first member ends at the split rounded down to a whole MiB, and each later one at the split
// rounded up, but at least 1 MiB; the last takes what is left. An empty file still gets one
// member.
TEST(SealMembers, FollowTheWritingRule) {
    const struct {
        std::int64_t length;
        std::int64_t split;
        // For 3500000000 bytes split at 1000000000, which is about 953.7 MiB: the first member
        // takes 953 MiB (999292928), the next two 954 MiB each (1000341504), and 500024064 bytes
        // remain. With a split of 0 the first member is empty and each later one holds 1 MiB. A
        // length of exactly 1 MiB leaves no empty member behind it.
        std::vector<std::int64_t> sizes;
    } cases[] = {
        {0, MiB, {0}},
        {MiB, MiB, {MiB}},
        {MiB + 1, MiB, {MiB, 1}},
        {3500000000, 1000000000, {999292928, 1000341504, 1000341504, 500024064}},
        {2 * MiB, 0, {0, MiB, MiB}},
    };
    for (const auto& c : cases) {
        const std::vector<alg::SetMember> members =
            alg::sealMembers("p.vorlantexium", c.length, c.split);
        std::vector<std::int64_t> sizes;
        for (const alg::SetMember& m : members) sizes.push_back(m.size);
        EXPECT_EQ(sizes, c.sizes) << c.length << " " << c.split;
        // The first member has no number and the second is .0, so the last of n is numbered n - 2:
        // four members end at .2. A single member keeps the plain name.
        EXPECT_EQ(members.back().name,
                  members.size() == 1 ? "p.vorlantexium"
                                      : "p.vorlantexium." + std::to_string(members.size() - 2));
    }
}

}  // namespace
