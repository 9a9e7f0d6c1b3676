// Damage as vorl-cli meets it: check's report, exit status and log, and that
// it writes nothing else; open --salvage, which writes what it can read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "alg/scratch.h"
#include "clirun.h"
#include "support/damage.h"
#include "support/snapshot.h"

namespace fs = std::filesystem;

namespace {

using clitest::CHECK;
using clitest::PW;
using clitest::RECORDS;

// Tests over one sealed tree, out, that start with the seal's own log files removed. A look into
// the logs afterwards then finds what the command under test wrote and nothing older.
class Checks : public clitest::SealedOnce {
  protected:
    // The base class is constructed before this body runs, so its logs are there to be removed.
    // Were they left, ABadCommandLineOrPasswordExitsTwoAndChecksNothing would find log files that
    // its refused runs had not made.
    Checks() {
        for (const std::string& name : logFiles()) fs::remove(logDir() + "/" + name);
    }
    // Gives the absolute path of a member of the sealed tree as a string, so that a part's suffix
    // can be added to it, as in out(b + ".0").
    std::string out(const std::string& name) const { return dir / ("out/" + name); }
};

// One state of the tree and what check must say of it. With status 3 just lines[0] is looked for;
// otherwise lines must match the report whole and in order. What stands between summary and ending
// in the last line is left unchecked.
struct CheckCase {
    const char* name;
    // Run on a fresh copy of the tree and before the snapshot, so its own writes are not taken for
    // writes of the command.
    std::function<void()> change;
    // 0 when all that was checked holds, 1 when failures were found, 3 when something could not be
    // read.
    int status;
    std::vector<std::string> lines;  // standard output but its last line
    std::string summary;             // how the last line begins
    std::string ending;              // and ends
};

TEST_F(Checks, ReportsEverySetAndExitsByTheWorstItFound) {
    // The set with the most members: 2621440 bytes in parts of 1 MiB give block 1 in the sealed
    // file, block 2 in .0 and a half-size block 3 in .1. A byte turned in .0 is therefore reported
    // as block 2.
    const std::string b = "sub/b.bin.vorlantexium";
    const std::string old = ": the tree was sealed without integrity records";
    // The untouched tree reads 1048577 + 6 + 2621440 + 0 = 3670023 bytes, shown as 3.7 MB. One
    // turned byte does not lower that figure, as a damaged block is still read. Without records
    // there is nothing to compare with, so 0 B are read, and that counts as a failure, while a
    // record whose set is gone does not.
    const std::vector<CheckCase> cases = {
        {"untouched",
         [] {},
         0,
         {"ok: .hidden.vorlantexium", "ok: a.txt.vorlantexium", "ok: " + b,
          "ok: sub/deeper/empty.vorlantexium", "ok: sub: directory", "ok: sub/deeper: directory"},
         "check: 4 ok; 3.7 MB read",
         "; all hold"},
        {"a byte turned in a part file",
         [&] { scratch::flipByte(out(b + ".0"), 77); },
         1,
         {"ok: .hidden.vorlantexium", "ok: a.txt.vorlantexium",
          "damaged: " + b + ": block 2 is damaged", "ok: sub/deeper/empty.vorlantexium",
          "ok: sub: directory", "ok: sub/deeper: directory"},
         "check: 3 ok, 1 damaged; 3.7 MB read",
         "; FAILURES FOUND"},
        {"sealed before records",
         [&] { scratch::asTreeWithoutRecords(dir / "out"); },
         1,
         {"no record: .hidden.vorlantexium" + old, "no record: a.txt.vorlantexium" + old,
          "no record: " + b + old, "no record: sub/deeper/empty.vorlantexium" + old},
         "check: 0 ok, 4 no record; 0 B read",
         "; FAILURES FOUND"},
        {"a set gone, its record left",
         [&] { fs::remove(out("a.txt.vorlantexium")); },
         0,
         {"ok: .hidden.vorlantexium", "ok: " + b, "ok: sub/deeper/empty.vorlantexium",
          "record without a set: a.txt.vorlantexium", "ok: sub: directory",
          "ok: sub/deeper: directory"},
         "check: 3 ok, 1 record without a set;",
         "; all hold"},
        {"a member that cannot be read",
         [&] {
             // A link to nowhere takes the sealed file's place. The name is still there, so this
             // is not the record without a set of the case before, which exits 0; it cannot be
             // read either, which makes the status 3.
             fs::remove(out("a.txt.vorlantexium"));
             scratch::makeLink(dir / "nowhere", out("a.txt.vorlantexium"));
         },
         3,
         {"unreadable: a.txt.vorlantexium: " + out("a.txt.vorlantexium") +
          " is not a regular file"},
         "check: 3 ok, 1 unreadable;",
         "; NOT ALL READ"},
    };
    // Copied once, before the first change, as the source each case's tree is rebuilt from.
    const std::string pristine = dir / "pristine";
    fs::copy(dir / "out", pristine, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The old tree has to go first: fs::copy without an overwrite option fails on a file that
        // is already there, and damage from one case would otherwise carry over into the next.
        fs::remove_all(dir / "out");
        fs::copy(pristine, dir / "out", fs::copy_options::recursive);
        c.change();
        // Covers the whole working directory and not just out, so a file written into in or beside
        // the trees would show up as well.
        const auto before = scratch::treeState(dir.path());
        const clitest::Finished checked = run({"check", "out", "-q"}, PW);
        EXPECT_EQ(checked.status, c.status) << checked.err;
        EXPECT_EQ(checked.err, "");
        std::vector<std::string> lines = scratch::lines(checked.out);
        ASSERT_FALSE(lines.empty());
        // The summary is taken off before the comparison, so that lines holds just the report on
        // sets and directories, which is also what the log is searched for below.
        const std::string last = lines.back();
        lines.pop_back();
        // The case with status 3 names just its unreadable member; the summary's count, 3 ok and 1
        // unreadable, stands for the rest.
        if (c.status == 3) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.lines[0]), lines.end())
                << checked.out;
        } else {
            EXPECT_EQ(lines, c.lines);
        }
        EXPECT_TRUE(last.starts_with(c.summary)) << last;
        EXPECT_TRUE(last.ends_with(c.ending)) << last;
        // Nothing written but the log, and that names every set that fails.
        EXPECT_EQ(scratch::treeState(dir.path()), before);
        const std::string log = logFile("INFO");
        // The log repeats each report line with "check " in front, the lines that say ok included.
        for (const std::string& line : lines) {
            EXPECT_NE(log.find("check " + line), std::string::npos) << line;
        }
        // Without this a line that several cases share, such as "ok: sub: directory", would be
        // found in the log of an earlier run.
        for (const std::string& name : logFiles()) fs::remove(logDir() + "/" + name);
    }
}

TEST_F(Checks, JsonLinesGiveEachSetItsBlocksAndASummaryLast) {
    // Byte 0 of the sealed file lies in block 1 and byte 0 of .1 in block 3. Block 2 between them
    // holds, so the report has to give two separate ranges, [1,1] and [3,3].
    scratch::flipByte(out("sub/b.bin.vorlantexium"), 0);
    scratch::flipByte(out("sub/b.bin.vorlantexium.1"), 0);
    // Two jobs must not change the order of the lines, which are looked up by index below.
    const clitest::Finished checked = run({"check", "--json", "out", "--jobs", "2", "-v"}, PW);
    EXPECT_EQ(checked.status, 1) << checked.err;
    const std::vector<std::string> lines = scratch::lines(checked.out);
    // Four sets, two directories and the summary: 4 + 2 + 1 = 7.
    ASSERT_EQ(lines.size(), 7u) << checked.out;
    // A file one byte longer than 1 MiB, so its set has a second member of a single byte; length
    // and read count both members together.
    EXPECT_EQ(lines[0],
              "{\"type\":\"set\",\"path\":\".hidden.vorlantexium\",\"status\":\"ok\",\"length\":"
              "1048577,\"read\":1048577,\"damaged_blocks\":[],\"missing_blocks\":0,\"problem\":"
              "null}");
    // read equals length although two blocks fail: damaged blocks are read to their end, and the
    // summary's bytes stay at 3670023.
    EXPECT_EQ(lines[2],
              "{\"type\":\"set\",\"path\":\"sub/b.bin.vorlantexium\",\"status\":\"damaged\","
              "\"length\":2621440,\"read\":2621440,\"damaged_blocks\":[[1,1],[3,3]],"
              "\"missing_blocks\":0,\"problem\":\"blocks 1, 3 are damaged\"}");
    EXPECT_EQ(lines[4],
              "{\"type\":\"directory\",\"path\":\"sub\",\"status\":\"ok\",\"problem\":null}");
    // The summary is compared in pieces because the seconds in its middle differ from run to run.
    EXPECT_NE(lines[6].find(",\"links\":0,\"directories\":2,"), std::string::npos) << lines[6];
    EXPECT_TRUE(lines[6].starts_with(
        "{\"type\":\"summary\",\"ok\":3,\"damaged\":1,\"incomplete\":0,\"no_record\":0,"
        "\"unreadable\":0,\"record_without_a_set\":0,\"bytes\":3670023,\"seconds\":"))
        << lines[6];
    EXPECT_TRUE(lines[6].ends_with(
        ",\"walk_error\":null,\"records_announced\":true,\"unfinished_seal\":false,"
        "\"all_hold\":false}"))
        << lines[6];
    // With -v the log's echo goes to standard error, out of the way of the JSON.
    EXPECT_NE(checked.err.find("check damaged: sub/b.bin.vorlantexium: blocks 1, 3 are damaged"),
              std::string::npos)
        << checked.err;
}

// The links and directories the records keep are reported after the sets,
// each with its type; one whose record was changed is damage.
TEST_F(Checks, KeptLinksAndDirectoriesAreReportedWithTheirType) {
    // Both links are added to the input after the first seal, so the tree is sealed again to get
    // them into the records. That run has to name the part size the tree already has, since a seal
    // with another one is refused.
    fs::create_symlink("a.txt", dir / "in/rel");
    fs::create_symlink("sub", dir / "in/dirlink");
    ASSERT_EQ(run({"seal", "in", "out", "--split", SPLIT, "-q"}, PW).status, 0);
    const std::string records = out(RECORDS);
    const std::string pristine = scratch::readFile(records);
    // Puts an edited copy of the intact records in place, with the first occurrence of from
    // replaced. A text that is not found fails the test here, so a case cannot pass on records
    // that were never changed. ASSERT_NE returns from the lambda alone, and the loop below goes
    // on.
    const auto changeLine = [&](const std::string& from, const std::string& to) {
        std::string text = pristine;
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << text;
        scratch::writeFile(records, text.replace(at, from.size(), to));
    };
    // Changing sub/deeper to sub/deepex keeps the line readable but no longer true to its record,
    // so the directory is reported under its new name. An extra field makes the line unreadable,
    // and then the records file itself is named as damaged. In both cases the directories that
    // hold drop from 2 to 1.
    const struct {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> lines;  // each found in standard output
        std::string summary;             // found in its last line
    } cases[] = {
        {"text",
         [] {},
         {},
         0,
         {"ok: dirlink: link", "ok: rel: link", "ok: sub: directory"},
         "; 2 links and 2 directories hold; all hold"},
        {"json",
         [] {},
         {"--json"},
         0,
         {R"({"type":"link","path":"rel","status":"ok","problem":null})",
          R"({"type":"directory","path":"sub/deeper","status":"ok","problem":null})"},
         R"("links":2,"directories":2,)"},
        {"a directory's record changed",
         [&] { changeLine("e d sub/deeper ", "e d sub/deepex "); },
         {},
         1,
         {"ok: sub: directory", "damaged: sub/deepex: the record of this directory is damaged"},
         "; 2 links and 1 directory hold; FAILURES FOUND"},
        {"a directory's line made unreadable",
         [&] { changeLine("e d sub/deeper ", "e d sub/deeper x "); },
         {},
         1,
         {"ok: sub: directory",
          "damaged: vorlantexiumRECORDS: 1 of its lines cannot be read: what they kept is lost"},
         "; 2 links and 1 directory hold; FAILURES FOUND"},
        {"a link's record changed, as JSON",
         [&] { changeLine("e l rel ", "e l REL "); },
         {"--json"},
         1,
         {R"({"type":"link","path":"REL","status":"damaged","problem":"the record of this link is damaged"})"},
         R"("damaged":1,)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written back before each change, so the cases stay independent of their order.
        scratch::writeFile(records, pristine);
        c.change();
        std::vector<std::string> args = {"check", "out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const clitest::Finished checked = run(args, PW);
        EXPECT_EQ(checked.status, c.status) << checked.err;
        const std::vector<std::string> lines = scratch::lines(checked.out);
        ASSERT_FALSE(lines.empty());
        for (const std::string& line : c.lines) {
            // The search stops before the last line, so the summary cannot stand in for a report
            // line. The check for an empty output above keeps end() - 1 valid.
            EXPECT_NE(std::find(lines.begin(), lines.end() - 1, line), lines.end() - 1)
                << line << "\n"
                << checked.out;
        }
        EXPECT_NE(lines.back().find(c.summary), std::string::npos) << lines.back();
    }
}

// Records without their check file cannot be keyed: nothing of the tree can be
// proved, and the JSON report still ends in a summary that says why.
TEST_F(Checks, ATreeThatCannotBeCheckedAtAllFailsWithItsReason) {
    // The records stay behind, and that is what makes the tree fail: they announce integrity data
    // that no password can be checked for.
    fs::remove(out(CHECK));
    const clitest::Finished checked = run({"check", "out", "--json"}, PW);
    EXPECT_EQ(checked.status, 1);
    const std::string reason = (dir / "out") +
                               " carries integrity records (vorlantexiumRECORDS) but its "
                               "check file vorlantexiumCHECK is missing: the password cannot be "
                               "checked";
    // The reason goes to standard error also with --json, while standard output keeps to JSON.
    EXPECT_NE(checked.err.find(reason), std::string::npos) << checked.err;
    const std::vector<std::string> lines = scratch::lines(checked.out);
    // No set is reported on its own: the summary is the one line, with 0 ok and an error field.
    ASSERT_EQ(lines.size(), 1u) << checked.out;
    EXPECT_TRUE(lines[0].starts_with("{\"type\":\"summary\",\"ok\":0,")) << lines[0];
    EXPECT_NE(lines[0].find(",\"all_hold\":false,\"error\":\""), std::string::npos) << lines[0];
}

TEST_F(Checks, ABadCommandLineOrPasswordExitsTwoAndChecksNothing) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        // Compared as a beginning, since more text may follow: the upper bound for --jobs, for
        // one, is left open here.
        std::string err;
    } cases[] = {
        {{"check"}, PW, "vorl-cli: missing SEALED directory\n"},
        {{"check", "out", "in"}, PW, "vorl-cli: unexpected argument 'in'\n"},
        {{"check", "out", "--split", "1G"}, PW, "vorl-cli: --split applies to seal only\n"},
        {{"check", "out", "--jobs", "0"}, PW, "vorl-cli: --jobs needs a whole number from 1 to"},
        {{"check", "out"}, {"VORL_PASSWORD=other"}, "vorl-cli: wrong password\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const clitest::Finished checked = run(c.args, c.env);
        EXPECT_EQ(checked.status, 2);
        EXPECT_EQ(checked.out, "");
        EXPECT_TRUE(checked.err.starts_with(c.err)) << checked.err;
        // Neither a bad command line nor a wrong password leaves a log file.
        EXPECT_TRUE(logFiles().empty());
    }
}

TEST_F(Checks, OpenWithSalvageWritesDamagedSetsAsTheyReadAndNamesEveryDamage) {
    const std::string b = out("sub/b.bin.vorlantexium");
    // Damage in blocks 1 and 3 with a whole block 2 between them tells an open that stops at the
    // first damage from a salvage that goes on past it.
    scratch::flipByte(b, 0);
    scratch::flipByte(b + ".1", 9);
    // open names a set by its absolute path, while check's report uses the path inside the tree.
    const std::vector<std::string> damage = {b + ": block 1 is damaged",
                                             b + ": block 3 is damaged"};
    const struct {
        std::vector<std::string> args;
        bool written;  // the damaged set's plain file
    } cases[] = {
        {{"open", "out", "plain", "-q"}, false},
        {{"open", "out", "salvaged", "-q", "--salvage"}, true},
    };
    // Each run opens into a directory of its own, so what the first one wrote cannot affect the
    // second.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const clitest::Finished opened = run(c.args, PW);
        EXPECT_EQ(opened.status, 1);
        const std::vector<std::string> errLines = scratch::lines(opened.err);
        const std::string root = c.args[2];
        EXPECT_EQ(scratch::exists(dir / (root + "/sub/b.bin")), c.written);
        const std::string errors = logFile("ERROR");
        if (!c.written) {
            // A plain open gives up on the set at its first damage: block 3 goes unmentioned and
            // no file is left under the set's name.
            EXPECT_EQ(errLines, std::vector<std::string>{damage[0]});
            continue;
        }
        // One line for each damaged block, then the summary line.
        ASSERT_EQ(errLines.size(), 3u) << opened.err;
        EXPECT_EQ(std::vector<std::string>(errLines.begin(), errLines.begin() + 2), damage);
        EXPECT_TRUE(errLines[2].starts_with("salvaged with damage: 2 damages found"))
            << errLines[2];
        for (const std::string& line : damage) {
            EXPECT_NE(errors.find(line), std::string::npos) << line;
        }
        // Block 2 between the damaged ones comes out whole, and so does every other file.
        const std::string plain = scratch::readFile(dir / "in/sub/b.bin");
        const std::string salvaged = scratch::readFile(dir / (root + "/sub/b.bin"));
        ASSERT_EQ(salvaged.size(), plain.size());
        const std::size_t MiB = 1048576;
        // Block 1 is written as it reads, wrong bytes included, which keeps the blocks after it at
        // their offsets and the file at its full size. The last block, from 2 MiB on, is 524288
        // bytes long.
        EXPECT_NE(salvaged.substr(0, MiB), plain.substr(0, MiB));
        EXPECT_EQ(salvaged.substr(MiB, MiB), plain.substr(MiB, MiB));
        EXPECT_NE(salvaged.substr(2 * MiB), plain.substr(2 * MiB));
        EXPECT_EQ(scratch::readFile(dir / (root + "/a.txt")), "hello\n");
        EXPECT_EQ(scratch::readFile(dir / (root + "/.hidden")),
                  scratch::readFile(dir / "in/.hidden"));
        // An open after it still meets the damage: the salvage left nothing to pass over as done.
        const clitest::Finished again = run({"open", "out", root, "-q"}, PW);
        EXPECT_EQ(again.status, 1);
        EXPECT_EQ(scratch::lines(again.err).at(0), damage[0]) << again.err;
    }
}

}  // namespace
