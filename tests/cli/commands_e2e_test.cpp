// verify, list and the dry run as a user runs them: their output, their exit
// status, and that they write nothing where nothing may be written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "clirun.h"
#include "support/damage.h"
#include "support/snapshot.h"

namespace fs = std::filesystem;

namespace {

using clitest::PW;

// Fixture with two trees side by side in dir: "in", the source, and "sealed", its sealed copy in
// parts of 1048576 bytes. Each test damages, adds to or replaces files in either tree and then
// runs a command on them. googletest builds a new fixture for each test, so such changes don't
// reach the next one, but the cases that loop inside one test share the tree and the log directory
// and have to reset them.
class Looks : public clitest::CliRun {
  protected:
    Looks() {
        const clitest::Finished sealed =
            run({"seal", "in", "sealed", "--split", "1048576", "-q"}, PW);
        EXPECT_EQ(sealed.status, 0) << sealed.err;
        // Logs left by this seal would make the later question whether a look wrote logs come out
        // wrong. logFiles() returns a finished list of names, so removing files while looping
        // doesn't disturb a running directory iteration.
        for (const std::string& name : logFiles()) fs::remove(logDir() + "/" + name);
    }
};

// Splits at line feeds. A line feed at the very end adds no empty last line, while one in the
// middle does: "a\n\nb\n" gives "a", "" and "b". Empty text gives an empty vector, so callers
// check for that before they use back() where output may be missing.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        // Without a closing line feed, end is npos and end - start is a huge count, which substr
        // cuts down to the rest of the text.
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// One run of vorl-cli and what it must leave behind. The expectations are loose for a run that
// succeeds, where further output is allowed, and exact for a refused one.
struct LookCase {
    std::vector<std::string> args;
    // Empty for list and for the dry runs: they have to do their work without being given a
    // password.
    std::vector<std::string> env;
    // 2 stands for a refused command and switches on the exact comparison of both streams, so such
    // a case must leave outLines and lastOut empty and give err in full.
    int status;
    std::vector<std::string> outLines;  // each a whole line of standard output
    std::string lastOut;                // how the last line of standard output begins
    std::string err;                    // standard error ends so
    bool json;                          // standard output holds JSON objects only
    bool logs;                          // the look writes log files
};

TEST_F(Looks, EachLookSaysWhatItFoundAndWritesNothing) {
    // The sizes add up from the fixture's input: 2621440 + 1048577 + 6 + 0 = 3670023 bytes. With
    // parts of 1048576 bytes, b.bin takes 3 members, .hidden 2 (one byte over the limit), a.txt
    // and the empty file 1 each, which makes 7.
    const std::string sets = "4 sets, 7 members, 3670023 bytes, 0 incomplete, 0 without a record";
    // A set's first member has no number: b.bin.vorlantexium is followed by .0 and .1, of 1048576,
    // 1048576 and 524288 bytes. Hence the open dry run passes over 3 part files, two of b.bin and
    // one of .hidden, and with the check and record files that makes 5. Overlapping directories
    // are refused with two lines on standard error, and both belong in err because a refusal is
    // compared whole.
    const LookCase cases[] = {
        {{"list", "sealed"},
         {},
         0,
         {"sub/b.bin.vorlantexium: 2621440 bytes in 3 members, complete, with a record",
          "  b.bin.vorlantexium 1048576", "  b.bin.vorlantexium.0 1048576",
          "  b.bin.vorlantexium.1 524288",
          "a.txt.vorlantexium: 6 bytes in 1 members, complete, with a record"},
         "list: " + sets + "; no unfinished seal",
         "",
         false,
         false},
        {{"list", "--json", "sealed"},
         {},
         0,
         {"{\"type\":\"set\",\"path\":\"a.txt.vorlantexium\",\"plain_length\":6,\"complete\":true,"
          "\"members\":[{\"name\":\"a.txt.vorlantexium\",\"size\":6}],\"gap\":null,\"damaged\":"
          "null,\"record\":true}"},
         "{\"type\":\"summary\",\"sets\":4,\"members\":7,\"bytes\":3670023,\"incomplete\":0,"
         "\"without_record\":0,\"unfinished_seal\":false}",
         "",
         true,
         false},
        // A missing directory is said once, on standard error only.
        {{"list", "missing"},
         {},
         2,
         {},
         "",
         "vorl-cli: SEALED 'missing' does not exist; give the directory of sealed files\n",
         false,
         false},
        {{"list", "missing", "--json"},
         {},
         2,
         {},
         "",
         "vorl-cli: SEALED 'missing' does not exist; give the directory of sealed files\n",
         true,
         false},
        {{"list", "in/a.txt"},
         {},
         2,
         {},
         "",
         "vorl-cli: SEALED 'in/a.txt' is not a directory; give the directory of sealed files, "
         "which holds the files\n",
         false,
         false},
        {{"verify", "sealed", "in"},
         PW,
         0,
         {"match: a.txt", "match: sub/b.bin", "match: .hidden", "match: sub/deeper/empty"},
         "verify: 4 match; 3.7 MB compared",
         "",
         false,
         true},
        {{"verify", "sealed", "in", "--json", "-v"},
         PW,
         0,
         {"{\"type\":\"file\",\"path\":\"a.txt\",\"status\":\"match\",\"size\":6,\"set_size\":6}"},
         "{\"type\":\"summary\",\"match\":4,\"different\":0,\"missing_set\":0,\"incomplete\":0,"
         "\"damaged\":0,\"no_source\":0,\"passed_over\":{},\"bytes\":3670023,\"seconds\":",
         "] end verify\n",
         true,
         true},
        {{"verify", "sealed", "in", "--json", "-q"},
         PW,
         0,
         {},
         "{\"type\":\"summary\"",
         "",
         true,
         true},
        {{"verify", "sealed", "in"},
         {"VORL_PASSWORD=other"},
         2,
         {},
         "",
         "vorl-cli: wrong password\n",
         false,
         false},
        {{"verify", "sealed", "sealed/sub"},
         PW,
         2,
         {},
         "",
         "输入输出目录有重叠\nvorl-cli: SOURCE " + dir / "sealed/sub" + " lies inside SEALED " +
             dir / "sealed" + "; give two directories apart from each other\n",
         false,
         false},
        {{"verify", "sealed", "gone"},
         PW,
         2,
         {},
         "",
         "vorl-cli: SOURCE 'gone' does not exist; give the directory they were sealed from\n",
         false,
         false},
        {{"seal", "in", "planned", "--split", "1048576", "--dry-run"},
         {},
         0,
         {"handle sub/b.bin -> sub/b.bin.vorlantexium (2621440 bytes)",
          "  b.bin.vorlantexium 1048576", "  b.bin.vorlantexium.1 524288",
          "handle sub/deeper/empty -> sub/deeper/empty.vorlantexium (0 bytes)",
          "  empty.vorlantexium 0", "keep directory sub/deeper"},
         "keep directory sub",
         "would seal 4 files, 3.7 MB; would keep 2 directories\n",
         false,
         false},
        {{"open", "sealed", "planned", "-n"},
         {},
         0,
         {"handle a.txt.vorlantexium -> a.txt (6 bytes)",
          "pass over sub/b.bin.vorlantexium.0: part file"},
         "",
         "would open 4 files, 3.7 MB; would make 2 directories; would pass over 5: 2 state "
         "files, 3 part files\n",
         false,
         false},
        {{"seal", "sealed", "planned", "-n"},
         {},
         0,
         {"pass over a.txt.vorlantexium: sealed file"},
         "",
         "INPUT holds only sealed files: did you mean open?\n",
         false,
         false},
        {{"seal", "in", "in/planned", "-n"},
         {},
         2,
         {},
         "",
         "输入输出目录有重叠\nvorl-cli: OUTPUT " + dir / "in/planned" + " lies inside INPUT " +
             dir / "in" + "; give two directories apart from each other\n",
         false,
         false},
    };
    for (const LookCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Taken before the run and compared after it, to catch a file that is created, changed or
        // removed. It covers dir alone; the logs lie below state and are checked separately.
        const auto before = scratch::treeState(dir.path());
        const clitest::Finished looked = run(c.args, c.env);
        EXPECT_EQ(looked.status, c.status) << looked.err;
        const std::vector<std::string> lines = linesOf(looked.out);
        // Searched for one by one, so neither the order of the lines nor further lines between
        // them matter here.
        for (const std::string& line : c.outLines) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
        }
        if (!c.lastOut.empty()) {
            // ASSERT rather than EXPECT, because back() on an empty vector is undefined; a command
            // that prints nothing has to end the test here.
            ASSERT_FALSE(lines.empty());
            EXPECT_TRUE(lines.back().starts_with(c.lastOut)) << lines.back();
        }
        // Only the end is compared, since a successful run may print more before it. An empty
        // c.err fits any text and so asks nothing of standard error.
        EXPECT_TRUE(looked.err.ends_with(c.err)) << looked.err;
        if (c.status == 2) {
            // Refused before anything is looked at: the reason alone.
            EXPECT_EQ(looked.out, "");
            EXPECT_EQ(looked.err, c.err);
        }
        // Looks at how each line begins and ends, without parsing it. A refused command prints no
        // lines, so with --json its error still has to stay off standard output.
        if (c.json) {
            for (const std::string& line : lines) {
                EXPECT_TRUE(line.starts_with("{\"type\":\"") && line.ends_with("}")) << line;
            }
        }
        EXPECT_EQ(scratch::treeState(dir.path()), before);
        // Of these cases, just the verify runs that get as far as comparing leave logs. A wrong
        // password or a refused directory must not, and neither may list or a dry run.
        EXPECT_EQ(logFiles().empty(), !c.logs);
        // All cases share one log directory, so a log left here would be counted against the next
        // case.
        for (const std::string& name : logFiles()) fs::remove(logDir() + "/" + name);
    }
}

// Gives each source file a different fate: .hidden stays a match, a.txt loses its set, b.bin loses
// its middle member, and the empty file gets 22 bytes of text. old.vorlantexium is a set with no
// source file.
TEST_F(Looks, VerifyNamesEveryDifferenceAndExitsOne) {
    fs::remove(dir / "sealed/sub/b.bin.vorlantexium.0");
    fs::remove(dir / "sealed/a.txt.vorlantexium");
    scratch::writeFile(dir / "sealed/old.vorlantexium", "x");
    scratch::writeFile(dir / "in/sub/deeper/empty", "now there is something");
    // One file after another or side by side, the report reads the same.
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        const clitest::Finished verified =
            run({"verify", "sealed", "in", "--json", "-q", "--jobs", jobs}, PW);
        EXPECT_EQ(verified.status, 1);
        EXPECT_EQ(verified.err, "");
        // For b.bin the set size is 1048576, the first member alone: what lies behind the gap
        // doesn't count, though .1 is still there. Files with a source come first, then sets
        // without one, then directories. The last line is taken from the output itself because its
        // seconds vary from run to run; the searches below check the parts of it that are fixed.
        EXPECT_EQ(
            verified.out,
            "{\"type\":\"file\",\"path\":\".hidden\",\"status\":\"match\",\"size\":1048577,"
            "\"set_size\":1048577}\n"
            "{\"type\":\"file\",\"path\":\"a.txt\",\"status\":\"missing_set\",\"size\":6,"
            "\"set_size\":0,\"member\":\"a.txt.vorlantexium\"}\n"
            "{\"type\":\"file\",\"path\":\"sub/b.bin\",\"status\":\"incomplete\",\"size\":2621440,"
            "\"set_size\":1048576,\"member\":\"b.bin.vorlantexium.0\"}\n"
            "{\"type\":\"file\",\"path\":\"sub/deeper/empty\",\"status\":\"different\",\"size\":22,"
            "\"set_size\":0,\"offset\":0}\n"
            "{\"type\":\"file\",\"path\":\"old.vorlantexium\",\"status\":\"no_source\","
            "\"set_size\":1}\n"
            "{\"type\":\"directory\",\"path\":\"sub\",\"status\":\"match\"}\n"
            "{\"type\":\"directory\",\"path\":\"sub/deeper\",\"status\":\"match\"}\n" +
                linesOf(verified.out).back() + "\n");
        EXPECT_NE(
            verified.out.find("\"match\":1,\"different\":1,\"missing_set\":1,\"incomplete\":1,"
                              "\"damaged\":0,\"no_source\":1,"),
            std::string::npos);
        EXPECT_NE(verified.out.find("\"all_match\":false}"), std::string::npos);
    }
}

TEST_F(Looks, WithoutACheckFileAnotherPasswordDiffersEverywhere) {
    // With the check file in place another password is refused with status 2 before anything is
    // compared. Without it the run goes on, and the wrong password shows as differing content and
    // status 1.
    fs::remove(dir / ("sealed/" + clitest::CHECK));
    const clitest::Finished verified = run({"verify", "sealed", "in", "-q"}, {"VORL_PASSWORD=x"});
    EXPECT_EQ(verified.status, 1);
    const std::vector<std::string> lines = linesOf(verified.out);
    // Both sizes are 6: the password changes the bytes that come out, not their number, so the
    // difference is found at byte 0 and not by length.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "different: a.txt: first difference at byte 0 (source 6 bytes, set 6)"),
              lines.end());
    // The empty file is the same under any password.
    EXPECT_TRUE(lines.back().starts_with("verify: 1 match, 3 different;")) << lines.back();
    EXPECT_TRUE(lines.back().ends_with("; DIFFERENCES FOUND")) << lines.back();
}

TEST_F(Looks, NamesThatAreNoUtf8ComeThroughJsonByteForByte) {
    // The byte 0xE9 alone is not valid UTF-8. The hex escape ends at the dot, which is no hex
    // digit; a letter from a to f in its place would be read as part of the escape.
    scratch::writeFile(dir / "latin1/caf\xe9.txt", "x");
    ASSERT_EQ(run({"seal", "latin1", "sealed1", "-q"}, PW).status, 0);
    const clitest::Finished listed = run({"list", "sealed1", "--json"});
    EXPECT_EQ(listed.status, 0);
    // A byte that can't be decoded is written as a lone low surrogate, 0xDC00 plus the byte:
    // 0xDC00 + 0xE9 = 0xDCE9. A reader can turn it back into the same byte, and the output itself
    // stays ASCII here.
    EXPECT_NE(listed.out.find("\"path\":\"caf\\udce9.txt.vorlantexium\""), std::string::npos)
        << listed.out;
}

// The sealed tree is intact, so verify would otherwise end with 0. Status 1 and the reason on
// standard error must come from the lost report alone, or a script would take a cut-off report for
// a good one.
TEST_F(Looks, AReportThatCannotBeWrittenFailsTheCommand) {
    struct Case {
        std::vector<std::string> args;
        // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default. The
        // expected exit status and message require that vorl-cli survives the signal and handles
        // the failed write as an error.
        bool closedPipe;  // else /dev/full
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{"verify", "sealed", "in", "-q"}, false, "No space left on device"},
        {{"verify", "sealed", "in", "--json", "-q"}, false, "No space left on device"},
        {{"verify", "sealed", "in", "-q"}, true, "Broken pipe"},
        {{"list", "sealed"}, false, "No space left on device"},
        {{"list", "sealed", "--json"}, true, "Broken pipe"},
        {{"check", "sealed", "-q"}, false, "No space left on device"},
        {{"check", "sealed", "--json", "-q"}, true, "Broken pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + (c.closedPipe ? " | closed" : " > full"));
        // Filled in by hand because run() offers no way to send standard output elsewhere. The
        // local name hides the fixture's launch() within this loop.
        clitest::Launch launch;
        launch.args = c.args;
        launch.cwd = dir.path();
        launch.env = PW;
        launch.stdoutToClosedPipe = c.closedPipe;
        // Linux's /dev/full opens normally and then fails writes with ENOSPC, so the error comes
        // up while the report is written, not when the command starts.
        if (!c.closedPipe) launch.stdoutFile = "/dev/full";
        const clitest::Finished f = clitest::runCli(launch);
        EXPECT_EQ(f.status, 1);
        EXPECT_TRUE(f.err.ends_with("write standard output: " + c.reason + "\n")) << f.err;
    }
}

TEST_F(Looks, VerifyJsonEndsWithASummaryThatCarriesAReadError) {
    scratch::writeFile(dir / "mem/a.txt", "a");
    // Sealed as an ordinary empty file so that the seal succeeds and a set for m exists; it is
    // replaced only afterwards. Its name sorts between a.txt and z.txt, so one file is compared
    // before the error and one would come after it.
    scratch::writeFile(dir / "mem/m", "");
    scratch::writeFile(dir / "mem/z.txt", "z");
    ASSERT_EQ(run({"seal", "mem", "sealed-mem", "-q"}, PW).status, 0);
    // Reading it fails with EIO at its first byte, as a failing disk does.
    fs::remove(dir / "mem/m");
    // "self" means the process that opens the link, here vorl-cli. Its memory file begins at
    // address 0, where nothing is mapped, so the first read fails.
    fs::create_symlink("/proc/self/mem", dir / "mem/m");

    const clitest::Finished verified = run({"verify", "sealed-mem", "mem", "--json", "-q"}, PW);

    // Not all of it could be compared: neither a match nor a difference.
    EXPECT_EQ(verified.status, 3);
    // "read …/m: Input/output error"; as another user than the owner of the
    // undumpable process's /proc files, "open …/m: Permission denied".
    ASSERT_TRUE(verified.err.ends_with("\n")) << verified.err;
    // Cut off the line feed, as the same text has to turn up again inside the JSON summary, where
    // it is compared word for word.
    const std::string error = verified.err.substr(0, verified.err.size() - 1);
    EXPECT_TRUE(error.ends_with(dir / "mem/m: Input/output error") ||
                error.ends_with(dir / "mem/m: Permission denied"))
        << error;
    const std::vector<std::string> lines = linesOf(verified.out);
    // z.txt has no line: the comparison stops at the read error, yet the summary is still written.
    ASSERT_EQ(lines.size(), 2u) << verified.out;  // a.txt and the summary
    EXPECT_EQ(lines[0],
              "{\"type\":\"file\",\"path\":\"a.txt\",\"status\":\"match\",\"size\":1,"
              "\"set_size\":1}");
    EXPECT_TRUE(lines[1].starts_with("{\"type\":\"summary\",\"match\":1,\"different\":0,"))
        << lines[1];
    // all_match must be false although no difference was counted, since the files that were not
    // compared may differ.
    EXPECT_TRUE(lines[1].ends_with(",\"all_match\":false,\"error\":\"" + error + "\"}"))
        << lines[1];
}

// A name is put in quotes, with escapes, if it holds a line feed or begins with a quote. A
// backslash or a space inside leaves it plain. So an output name that begins with a quote is known
// to be an escaped one, and a plain name can be read as it stands.
TEST_F(Looks, NamesWithLineFeedsKeepToTheirLineInTextOutput) {
    scratch::writeFile(dir / "odd/two\nlines", "x");
    scratch::writeFile(dir / "odd/\"quoted", "y");
    scratch::writeFile(dir / "odd/plain \\ name", "z");
    ASSERT_EQ(run({"seal", "odd", "sealed-odd", "-q"}, PW).status, 0);

    const clitest::Finished verified = run({"verify", "sealed-odd", "odd", "-q"}, PW);
    EXPECT_EQ(verified.status, 0) << verified.err;
    const std::vector<std::string> lines = linesOf(verified.out);
    // Three files and the summary. A line feed printed raw would make a fifth line.
    ASSERT_EQ(lines.size(), 4u) << verified.out;
    EXPECT_EQ(lines[0], "match: \"\\\"quoted\"");
    EXPECT_EQ(lines[1], "match: plain \\ name");
    EXPECT_EQ(lines[2], "match: \"two\\nlines\"");

    const clitest::Finished listed = run({"list", "sealed-odd"});
    // The leading line feed ties the match to the start of a line, so a set line must also come
    // somewhere after another line. The member line below it has to quote the name in the same
    // way.
    EXPECT_NE(listed.out.find("\n\"two\\nlines.vorlantexium\": 1 bytes in 1 members, complete, "
                              "with a record\n"
                              "  \"two\\nlines.vorlantexium\" 1\n"),
              std::string::npos)
        << listed.out;

    // The dry runs of a seal and an open, both ways a name meets them.
    const clitest::Finished planned = run({"seal", "odd", "planned", "--dry-run"}, PW);
    EXPECT_EQ(planned.status, 0) << planned.err;
    EXPECT_NE(
        planned.out.find("\nhandle \"two\\nlines\" -> \"two\\nlines.vorlantexium\" (1 bytes)\n"
                         "  \"two\\nlines.vorlantexium\" 1\n"),
        std::string::npos)
        << planned.out;
    const clitest::Finished opening = run({"open", "sealed-odd", "back", "--dry-run"}, PW);
    EXPECT_EQ(opening.status, 0) << opening.err;
    EXPECT_NE(opening.out.find("\nhandle \"two\\nlines.vorlantexium\" -> \"two\\nlines\""),
              std::string::npos)
        << opening.out;
    // A raw line feed in a name would leave a line that starts with "lines" and fits none of these
    // beginnings. The dry run's closing count goes to standard error and so needs no beginning of
    // its own here.
    for (const std::string& line : linesOf(opening.out)) {
        EXPECT_TRUE(line.starts_with("handle ") || line.starts_with("  ") ||
                    line.starts_with("pass over "))
            << line;
    }
}

// With records, verify tells damage on the medium, located to its block,
// from a source that changed since the seal.
TEST_F(Looks, VerifyTellsDamagedSetsByTheirRecordFromChangedSources) {
    const std::string records = dir / ("sealed/" + clitest::RECORDS);
    const std::string b = dir / "sealed/sub/b.bin.vorlantexium";
    // Lies beside "in" and "sealed", so that no verify run reads it.
    const std::string pristine = dir / "pristine";
    fs::copy(dir / "sealed", pristine, fs::copy_options::recursive);
    // Byte 77 of the second member is byte 1048576 + 77 = 1048653 of the whole file. With a record
    // the same flipped byte is reported as block 2, blocks being counted from 1; without one, only
    // the comparison with the source finds it, at this offset.
    const std::string bDiffers = "different: sub/b.bin: first difference at byte 1048653";
    // The last two cases differ on purpose. With just the record file gone, each set counts as
    // damaged though its bytes are intact; a tree turned into one from before records is compared
    // with its source alone, so the flipped byte reads as a difference.
    const struct {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> lines;  // besides those that match
    } cases[] = {
        {"a byte turned in a part file",
         [&] { scratch::flipByte(b + ".0", 77); },
         {"damaged: sub/b.bin: block 2 is damaged"}},
        {"two members swapped",
         [&] { scratch::swapFiles(b, b + ".0"); },
         {"damaged: sub/b.bin: blocks 1-2 are damaged"}},
        {"the source changed",
         [&] { scratch::writeFile(dir / "in/a.txt", "Hello\n"); },
         {"different: a.txt: first difference at byte 0 (source 6 bytes, set 6)"}},
        {"the record file gone",
         [&] { fs::remove(records); },
         {"damaged: .hidden: its integrity record is missing",
          "damaged: a.txt: its integrity record is missing",
          "damaged: sub/b.bin: its integrity record is missing",
          "damaged: sub/deeper/empty: its integrity record is missing"}},
        {"sealed before records, a byte turned",
         [&] {
             scratch::asTreeWithoutRecords(dir / "sealed");
             scratch::flipByte(b + ".0", 77);
         },
         {bDiffers + " (source 2621440 bytes, set 2621440)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first because fs::copy without an overwrite option fails on files that exist.
        // Together with the rewrite of a.txt, the one source file a case changes, this undoes the
        // case before; c.change() must come after both.
        fs::remove_all(dir / "sealed");
        fs::copy(pristine, dir / "sealed", fs::copy_options::recursive);
        scratch::writeFile(dir / "in/a.txt", "hello\n");
        c.change();
        const clitest::Finished verified = run({"verify", "sealed", "in", "-q"}, PW);
        // Damage and a changed source share status 1; what tells them apart is the word at the
        // start of the line.
        EXPECT_EQ(verified.status, 1) << verified.err;
        std::vector<std::string> lines = linesOf(verified.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.back().ends_with("; DIFFERENCES FOUND")) << lines.back();
        lines.pop_back();
        std::vector<std::string> notMatching;
        for (const std::string& line : lines) {
            if (!line.starts_with("match: ")) notMatching.push_back(line);
        }
        // Compares the whole list, so a file reported by mistake fails the case as much as one
        // left out.
        EXPECT_EQ(notMatching, c.lines);
    }
}

// Without a password the record is only looked up, not checked: list tells a
// tree sealed before records, or a record lost, from one that has them all.
TEST_F(Looks, ListSaysWhichSetsHaveARecord) {
    const std::string records = dir / ("sealed/" + clitest::RECORDS);
    const std::string all = scratch::readFile(records);
    // The record file without the lines for a.txt. The spaces on both sides of the name in the
    // search keep a longer name that merely contains it from being dropped too. linesOf takes off
    // the line feeds, so they are put back.
    std::string withoutA;
    for (const std::string& line : linesOf(all)) {
        if (!line.empty() && line.find(" a.txt.vorlantexium ") == std::string::npos) {
            withoutA += line + "\n";
        }
    }
    const struct {
        const char* name;
        std::function<void()> change;
        std::string aTxt;
        std::string bBin;
        std::string count;
    } cases[] = {
        {"all there", [] {}, "with a record", "with a record", "0 without a record"},
        {"one set's lines gone", [&] { scratch::writeFile(records, withoutA); }, "no record",
         "with a record", "1 without a record"},
        {"record file gone", [&] { fs::remove(records); }, "no record", "no record",
         "4 without a record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restoring this one file is enough between cases, as no case touches the sets themselves.
        scratch::writeFile(records, all);
        c.change();
        const clitest::Finished listed = run({"list", "sealed"});
        // A missing record is reported but doesn't change the exit status, unlike in verify, which
        // ends with 1 when the record file is gone.
        EXPECT_EQ(listed.status, 0) << listed.err;
        const std::vector<std::string> lines = linesOf(listed.out);
        const auto has = [&](const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
        EXPECT_TRUE(has("a.txt.vorlantexium: 6 bytes in 1 members, complete, " + c.aTxt))
            << listed.out;
        EXPECT_TRUE(has("sub/b.bin.vorlantexium: 2621440 bytes in 3 members, complete, " + c.bBin))
            << listed.out;
        // The comma and space in front and the semicolon behind fix the whole number, so that "4
        // without a record" can't be found inside a count such as 14.
        EXPECT_NE(lines.back().find(", " + c.count + ";"), std::string::npos) << lines.back();
    }
}

}  // namespace
