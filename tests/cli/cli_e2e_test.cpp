// vorl-cli as a user runs it: the real binary in a scratch working directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "clirun.h"
#include "pty.h"
#include "spawn.h"
#include "support/tempdir.h"
#include "vorl/version.h"

namespace fs = std::filesystem;

namespace {

using clitest::CHECK;
using clitest::CliRun;
using clitest::PW;
using clitest::RECORDS;

TEST_F(CliRun, SealThenOpenGivesTheTreeBack) {
    // 1048576 bytes is the smallest part size the command accepts, which lets files of a few
    // megabytes split into several parts.
    const clitest::Finished sealed =
        run({"seal", "in", "sealed", "--split", "1048576", "--quiet"}, PW);
    EXPECT_EQ(sealed.status, 0) << sealed.err;
    EXPECT_EQ(sealed.out, "ok\n");
    EXPECT_EQ(sealed.err, "");

    const std::map<std::string, std::string> set = tree("sealed");
    // The map hands the names out in byte order, so the expected list is sorted too: the leading
    // dot comes first, and the two state files, whose names begin with "vorlantexium", come after
    // "sub/". The file .hidden is one byte longer than a part, hence its .0.
    std::vector<std::string> names;
    for (const auto& [name, bytes] : set) {
        names.push_back(name);
    }
    // 2.5 MiB in parts of 1 MiB: the sealed file and two part files.
    EXPECT_EQ(names,
              (std::vector<std::string>{".hidden.vorlantexium", ".hidden.vorlantexium.0",
                                        "a.txt.vorlantexium", "sub/b.bin.vorlantexium",
                                        "sub/b.bin.vorlantexium.0", "sub/b.bin.vorlantexium.1",
                                        "sub/deeper/empty.vorlantexium", CHECK, RECORDS}));
    EXPECT_NE(set.at("a.txt.vorlantexium"), "hello\n");

    const clitest::Finished opened = run({"open", "sealed", "plain", "--quiet"}, PW);
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(opened.out, "ok\n");
    // Compares names and bytes at once, so a missing file, an extra one or a changed one fails
    // alike.
    EXPECT_EQ(tree("plain"), tree("in"));
    EXPECT_FALSE(fs::exists(dir / ".vorlantexium.json"));  // the window's settings
}

// Records without their check file cannot be keyed: such a tree is refused
// rather than opened to garbage. Without either, as an earlier version left
// it, the format alone cannot tell a wrong password.
TEST_F(CliRun, OpenWithAnotherPasswordWithoutACheckFileGivesOtherBytes) {
    // The tree is stripped in two steps, first of its check file and then of its records, and a
    // wrong password is tried after each.
    ASSERT_EQ(run({"seal", "in", "sealed", "-q"}, PW).status, 0);
    ASSERT_TRUE(fs::remove(dir / ("sealed/" + CHECK)));
    const clitest::Finished refused =
        run({"open", "sealed", "plain", "-q"}, {"VORL_PASSWORD=wrong"});
    // Status 1 and not 2: without the check file the run cannot say that the password is wrong,
    // just that the tree cannot be opened.
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("carries integrity records (vorlantexiumRECORDS) but its check file "
                               "vorlantexiumCHECK is missing"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(dir / "plain/a.txt"));

    ASSERT_TRUE(fs::remove(dir / ("sealed/" + RECORDS)));
    // With both state files gone the run succeeds, and nothing in its status tells that the
    // password was wrong.
    ASSERT_EQ(run({"open", "sealed", "plain", "-q"}, {"VORL_PASSWORD=wrong"}).status, 0);
    EXPECT_NE(scratch::readFile(dir / "plain/a.txt"), "hello\n");
    // The length of "hello\n" is kept; the bytes alone differ.
    EXPECT_EQ(scratch::readFile(dir / "plain/a.txt").size(), 6u);
}

TEST_F(CliRun, ACheckFileRefusalExitsTwoAndLeavesTheTreesAlone) {
    // Absolute, because the messages below name the tree by the path it was given on the command
    // line.
    const std::string sealed = dir / "sealed";
    ASSERT_EQ(run({"seal", "in", sealed, "-q"}, PW).status, 0);
    scratch::writeFile(dir / "wrong.txt", "wrong\n");
    const std::map<std::string, std::string> before = tree("sealed");
    const std::string otherPassword = "vorl-cli: " + sealed + " was sealed with another password\n";
    // Drops the seal's own logs, so that the empty list expected after each refusal speaks for the
    // refused runs alone.
    for (const std::string& name : logFiles()) fs::remove(logDir() + "/" + name);
    // The same wrong password is worded differently by the two commands: open calls it wrong, seal
    // says that the tree has another one. An empty password is tried on open like any other. The
    // tree was sealed without --split, which gave it parts of 1G, so a seal with 4G is refused
    // even with the right password.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string stdinText;
        std::string err;
    } cases[] = {
        {{"open", sealed, "plain"}, {"VORL_PASSWORD=wrong"}, "", "vorl-cli: wrong password\n"},
        {{"open", sealed, "plain", "--password-file", "wrong.txt"},
         {},
         "",
         "vorl-cli: wrong password\n"},
        {{"open", sealed, "plain", "--password-file", "-"},
         {},
         "wrong\n",
         "vorl-cli: wrong password\n"},
        {{"open", sealed, "plain"}, {"VORL_PASSWORD="}, "", "vorl-cli: wrong password\n"},
        {{"seal", "in", sealed}, {"VORL_PASSWORD=wrong"}, "", otherPassword},
        {{"seal", "in", sealed, "--split", "4G"},
         PW,
         "",
         "vorl-cli: " + sealed + " was sealed with part size 1G: run with --split 1G\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const clitest::Finished refused = run(c.args, c.env, c.stdinText);
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err, c.err);
        EXPECT_EQ(refused.out, "");
        // Names and bytes of the whole sealed tree, the state files included, must be as before.
        EXPECT_EQ(tree("sealed"), before);
        EXPECT_FALSE(fs::exists(dir / "plain"));
        // The run walked INPUT while the password was checked; it logged nothing.
        EXPECT_EQ(logFiles(), std::vector<std::string>{});
    }
}

TEST_F(CliRun, DamagedCheckFileEndsTheRunWithItsOwnMessage) {
    ASSERT_EQ(run({"seal", "in", "sealed", "-q"}, PW).status, 0);
    // Cut off inside its second line: without the final line end the file counts as damaged before
    // the part size in it is looked at.
    scratch::writeFile(dir / ("sealed/" + CHECK), "version=1\npart-size=1000");
    // The run names it by its absolute path, as it names every path.
    const std::string text =
        "check file " + (dir / "sealed/") + CHECK +
        " is damaged: line 2 has no line end\n"
        "vorl-cli: the check file of %s is what a password and a part size are checked "
        "against, and it was changed or cut short since the seal: put back a copy of it from a "
        "backup, or seal the plain files again into a new directory\n";
    // Both commands read the check file, open from its INPUT and seal from its OUTPUT, so both
    // must stop on it.
    for (const auto& args : {std::vector<std::string>{"open", "sealed", "plain", "-q"},
                             std::vector<std::string>{"seal", "in", "sealed", "-q"}}) {
        const clitest::Finished failed = run(args, PW);
        // A damaged tree is a failure of the run, status 1, and not a refusal like the wrong
        // password's 2.
        EXPECT_EQ(failed.status, 1) << args[0];
        std::string expected = text;
        // Puts in the word for the directory that holds the damaged file, seen from the command in
        // question.
        expected.replace(expected.find("%s"), 2, args[0] == "seal" ? "OUTPUT" : "INPUT");
        EXPECT_EQ(failed.err, expected) << args[0];
    }
    EXPECT_FALSE(fs::exists(dir / "plain"));
}

TEST_F(CliRun, EchoesTheLogOnStandardOutputOnlyWhenVerbose) {
    // The empty string stands for a run without the flag. It is also part of the output's name, so
    // the three runs seal into three new directories and none finds its work already done.
    for (const std::string flag : {"-v", "--verbose", ""}) {
        SCOPED_TRACE(flag);
        // The log is compared whole with standard output below, so it must hold this one run and
        // nothing from the one before.
        for (const std::string& name : logFiles()) fs::remove(logDir() + "/" + name);
        std::vector<std::string> args = {"seal", "in", "sealed-" + flag};
        if (!flag.empty()) args.push_back(flag);
        const clitest::Finished sealed = run(args, PW);
        EXPECT_EQ(sealed.status, 0) << sealed.err;
        // The DEBUG log is the one that holds all levels, and so the one the echo has to equal.
        const std::string debugLog = logFile("DEBUG");
        ASSERT_NE(debugLog.find("] start\n"), std::string::npos) << debugLog;
        // Every line of the log and nothing else, in one run of a fresh process;
        // without the flag, what the command reports alone.
        EXPECT_EQ(sealed.out, (flag.empty() ? "" : debugLog) + "ok\n");
    }
    // The two flags contradict each other and are refused together, before any work.
    const clitest::Finished both = run({"seal", "in", "out", "-q", "-v"}, PW);
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(both.err.starts_with("vorl-cli: --quiet and --verbose exclude each other\n"))
        << both.err;
}

TEST_F(CliRun, QuietKeepsStandardOutputFreeOfTheLogButWritesItsFiles) {
    // Here the option stands before the command, which is accepted as well as after it.
    const clitest::Finished sealed = run({"--quiet", "seal", "in", "sealed"}, PW);
    EXPECT_EQ(sealed.status, 0) << sealed.err;
    EXPECT_EQ(sealed.out, "ok\n");
    // Being quiet concerns the terminal: the log files still get the start of the run and the
    // names of the files it handled.
    for (const std::string level : {"INFO", "DEBUG"}) {
        EXPECT_NE(logFile(level).find("] start\n"), std::string::npos) << level;
        EXPECT_NE(logFile(level).find("a.txt"), std::string::npos) << level;
    }
}

TEST_F(CliRun, HelpGoesToStandardOutput) {
    for (const std::string flag : {"--help", "-h"}) {
        // No password is passed: help comes before one would be needed, and before a log is
        // opened.
        const clitest::Finished help = run({flag});
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(help.out.starts_with("Usage: vorl-cli seal INPUT OUTPUT")) << help.out;
        EXPECT_NE(help.out.find("VORL_PASSWORD"), std::string::npos);
        EXPECT_EQ(help.err, "");
    }
    EXPECT_TRUE(logFiles().empty());
}

TEST_F(CliRun, VersionComesFromTheProject) {
    // The last form is a complete seal command with -V at its end. The version wins: nothing is
    // sealed and no password is asked for.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"-V"}, {"seal", "in", "out", "-V"}}) {
        const clitest::Finished version = run(args);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string("vorl-cli ") + VORL_VERSION + "\n");
        EXPECT_EQ(version.err, "");
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_TRUE(logFiles().empty());
}

TEST_F(CliRun, LogDirHoldsTheLogFiles) {
    // The directory has to exist beforehand; the second run below shows that the command does not
    // create one.
    fs::create_directory(dir / "logs");
    const clitest::Finished sealed = run({"seal", "in", "sealed", "--log-dir", "logs"}, PW);
    EXPECT_EQ(sealed.status, 0) << sealed.err;
    // No log file may remain in the usual place once another directory is named.
    EXPECT_TRUE(logFiles().empty());
    std::size_t inLogs = 0;
    for (const auto& entry : fs::directory_iterator(dir / "logs")) {
        inLogs += entry.path().filename().string().starts_with("vorl_") ? 1 : 0;
    }
    EXPECT_EQ(inLogs, 3u);  // WARN, INFO, DEBUG

    // The form with an equals sign is taken too. The directory is checked before the seal starts,
    // so out is not made.
    const clitest::Finished missing = run({"seal", "in", "out", "--log-dir=nope"}, PW);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "vorl-cli: --log-dir 'nope' is not a directory\n");
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(CliRun, ARunThatHandlesNothingSaysWhatWasMeant) {
    // Small parts are needed here, so that the tree also holds part files for the next run to
    // count.
    ASSERT_EQ(run({"seal", "in", "sealed", "--split", "1048576", "-q"}, PW).status, 0);
    // Of the 9 files sealed, 4 are sealed files, one for each plain file, 3 are parts (.hidden.0,
    // b.bin.0 and b.bin.1 with the suffix before the number) and 2 are state files. The input
    // holds 4 plain files, which an open passes over.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"seal", "sealed", "again"},
         "passed over 9: 2 state files, 3 part files, 4 sealed files\n"
         "INPUT holds only sealed files: did you mean open?\n"},
        {{"open", "in", "back"},
         "passed over 4: 4 plain files\nINPUT holds only plain files: did you mean seal?\n"},
    };
    for (const auto& c : cases) {
        const clitest::Finished nothing = run(c.args, PW);
        // Doing nothing is no error: the hint goes to standard error and the status stays 0.
        EXPECT_EQ(nothing.status, 0);
        EXPECT_TRUE(nothing.err.ends_with(c.err)) << nothing.err;
        EXPECT_TRUE(nothing.out.ends_with("ok\n"));
    }
    // With -q the hint and the counts are left out as well.
    const clitest::Finished quiet = run({"open", "in", "back2", "-q"}, PW);
    EXPECT_EQ(quiet.err, "");
}

TEST_F(CliRun, UsageErrorsExitTwoWithTheReasonAndTheSynopsis) {
    // M and G are decimal and MiB is binary, so 1M is 1000000 bytes and falls 48576 short of the
    // minimum of 1048576.
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {{}, "missing command: seal, open, verify, list or check"},
        {{"seal", "in"}, "missing OUTPUT directory"},
        {{"move", "in", "out"},
         "unknown command 'move': expected seal, open, verify, list or check"},
        {{"seal", "in", "out", "--split", "1M"},
         "part size '1M' is 1000000 bytes, below the minimum of 1048576 bytes (1MiB): try "
         "--split 1MiB"},
        {{"seal", "in", "out", "--split", "99999999999G"}, "part size '99999999999G' is too large"},
        {{"open", "in", "out", "--split", "1G"}, "--split applies to seal only"},
        {{"seal", "in", "out", "--password", "pw"}, "unknown option '--password'"},
    };
    for (const auto& c : cases) {
        // A valid password is given throughout, so a missing one cannot be the reason for the
        // failure.
        const clitest::Finished failed = run(c.args, PW);
        EXPECT_EQ(failed.status, 2) << c.reason;
        // The reason must be followed at once by the synopsis, with no other message between them.
        EXPECT_TRUE(failed.err.starts_with("vorl-cli: " + c.reason + "\nUsage: vorl-cli seal"))
            << failed.err;
        EXPECT_EQ(failed.out, "");
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_TRUE(logFiles().empty());
}

TEST_F(CliRun, DirectoriesThatCannotWorkAreRefusedBeforeThePassword) {
    // No password anywhere: a command that asked for one would fail on that.
    const struct {
        // Relative arguments are resolved before they are compared, so ./in and in are found to be
        // the same directory. The overlap of in/out is seen although that directory does not exist
        // yet. A missing INPUT is quoted as it was typed.
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"seal", "in", "in/out"},
         "输入输出目录有重叠\nvorl-cli: OUTPUT " + dir / "in/out" + " lies inside INPUT " +
             dir / "in" + "; give two directories apart from each other\n"},
        {{"open", "in", "./in"},
         "输入输出目录有重叠\nvorl-cli: INPUT " + dir / "in" + " and OUTPUT " + dir / "in" +
             " are the same directory; give two directories apart from each other\n"},
        {{"seal", "missing", "out"},
         "vorl-cli: INPUT 'missing' does not exist; give the directory to seal\n"},
        {{"open", "in/a.txt", "out"},
         "vorl-cli: INPUT 'in/a.txt' is not a directory; give the directory of sealed files to "
         "open, which holds the files\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const clitest::Finished refused = run(c.args);
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err, c.err);
        EXPECT_EQ(refused.out, "");
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
    // The refused output inside INPUT must not have been created while it was being looked at.
    EXPECT_FALSE(fs::exists(dir / "in/out"));
    EXPECT_TRUE(logFiles().empty());
}

TEST_F(CliRun, AnAbortExitsOneWithTheSummaryItsTextAndWhatToDo) {
    ASSERT_EQ(run({"seal", "in", "sealed", "-q"}, PW).status, 0);
    // Takes the name that a.txt would be opened to, with other content, so the open meets a
    // conflict and not a file already done.
    scratch::writeFile(dir / "back/a.txt", "not what was sealed\n");
    const clitest::Finished failed = run({"open", "sealed", "back"}, PW);
    EXPECT_EQ(failed.status, 1);
    // The system's message for a file that exists, with the absolute path although back was given
    // as a relative one.
    const std::string text = "open " + dir / "back/a.txt" + ": File exists";
    // The summary of what was done before the abort, its reason, then what to do.
    EXPECT_TRUE(failed.err.starts_with("opened ")) << failed.err;
    // How much was opened before the abort depends on the run, so just the beginning and the end
    // of the text are fixed.
    EXPECT_TRUE(failed.err.ends_with(
        "\n" + text +
        "\nvorl-cli: a file already there differs from the one sealed under its name, and an "
        "open never overwrites: move it away, or open into an empty directory\n"))
        << failed.err;
    EXPECT_EQ(failed.out, "");
    // The log has the run's own text.
    EXPECT_NE(logFile("ERROR").find("] " + text + "\n"), std::string::npos) << logFile("ERROR");
    EXPECT_EQ(scratch::readFile(dir / "back/a.txt"), "not what was sealed\n");
}

TEST_F(CliRun, EveryPasswordSourceSealsTheSameBytes) {
    // The password is the first line without its CR LF. If the carriage return or the second line
    // counted, the seals from this file would differ from the one by environment.
    scratch::writeFile(dir / "pw.txt", "pw\r\nignored\n");
    // In the third source the file and the variable disagree. Its result has to equal the others,
    // which shows that --password-file takes precedence.
    const struct {
        std::string output;
        std::vector<std::string> extra;
        std::vector<std::string> env;
        std::string stdinText;
    } sources[] = {
        {"by-env", {}, PW, ""},
        {"by-file", {"--password-file", "pw.txt"}, {}, ""},
        {"file-over-env", {"--password-file=pw.txt"}, {"VORL_PASSWORD=other"}, ""},
        {"by-pipe", {"--password-file", "-"}, {}, "pw\n"},
    };
    for (const auto& s : sources) {
        std::vector<std::string> args = {"seal", "in", s.output, "-q"};
        args.insert(args.end(), s.extra.begin(), s.extra.end());
        const clitest::Finished sealed = run(args, s.env, s.stdinText);
        EXPECT_EQ(sealed.status, 0) << s.output << ": " << sealed.err;
    }
    // The counterpart: it shows that equal bytes come from an equal password, and not from bytes
    // that ignore it.
    EXPECT_EQ(run({"seal", "in", "by-other", "-q"}, {"VORL_PASSWORD=other"}).status, 0);

    // Four entries, one for each plain file: with the default part size nothing is split, and the
    // state files are not among them.
    const std::map<std::string, std::string> expected = sealedSets("by-env");
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(sealedSets("by-file"), expected);
    EXPECT_EQ(sealedSets("file-over-env"), expected);
    EXPECT_EQ(sealedSets("by-pipe"), expected);
    EXPECT_NE(tree("by-other").at("a.txt.vorlantexium"), expected.at("a.txt.vorlantexium"));
}

TEST_F(CliRun, EmptyPasswordSealsOnlyWhenAllowedAndAlwaysOpens) {
    // An empty password arrives in two ways, as an empty variable and as an empty first line on
    // standard input. Both runs get the same environment and input, and the option decides which
    // is used.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"seal", "in", "empty", "-q"},
          {"seal", "in", "empty", "-q", "--password-file", "-"}}) {
        const clitest::Finished refused = run(args, {"VORL_PASSWORD="}, "\n");
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err,
                  "vorl-cli: empty password: anyone could open what a seal with it makes; give "
                  "--allow-empty-password to seal with it all the same\n");
        EXPECT_FALSE(fs::exists(dir / "empty"));
    }
    // The option belongs to seal: an open takes an empty password without it, as the end of this
    // test shows, and refuses the option itself.
    const clitest::Finished refused = run({"open", "in", "x", "--allow-empty-password"}, PW);
    EXPECT_EQ(refused.status, 2);
    ASSERT_EQ(
        run({"seal", "in", "empty", "-q", "--allow-empty-password"}, {"VORL_PASSWORD="}).status, 0);
    ASSERT_EQ(run({"seal", "in", "pw", "-q"}, PW).status, 0);
    // An empty password still gives a seal of its own, different from the one made with another
    // password.
    EXPECT_NE(tree("empty").at("a.txt.vorlantexium"), tree("pw").at("a.txt.vorlantexium"));
    ASSERT_EQ(run({"open", "empty", "plain", "-q"}, {"VORL_PASSWORD="}).status, 0);
    EXPECT_EQ(tree("plain"), tree("in"));
}

TEST_F(CliRun, MissingPasswordFileExitsTwo) {
    // The password file is missing although the environment holds a good password: the run fails
    // and does not fall back to the variable.
    const clitest::Finished failed = run({"seal", "in", "out", "--password-file", "nope"}, PW);
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.err, "vorl-cli: open nope: No such file or directory\n");
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(CliRun, NoPasswordSourceAndNoTerminalIsAUsageError) {
    // Standard input carries a line that would do as a password, but it is read just when
    // --password-file - asks for it.
    const clitest::Finished failed = run({"seal", "in", "out"}, {}, "pw\n");
    EXPECT_EQ(failed.status, 2);
    EXPECT_TRUE(
        failed.err.starts_with("vorl-cli: no password: give --password-file FILE or set "
                               "VORL_PASSWORD (there is no terminal to ask on)\nUsage:"))
        << failed.err;
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_TRUE(logFiles().empty());
}

// The child's controlling terminal is a pseudo-terminal driven by the test.
class CliPrompt : public CliRun {
  protected:
    // Leaves the environment without a password, so the command has to ask on the terminal.
    // Standard output and standard error are still captured apart from it, unless a test sets
    // stdoutOnTerminal or stderrOnTerminal.
    clitest::Launch onTerminal(std::vector<std::string> args) {
        clitest::Launch launch;
        launch.args = std::move(args);
        launch.cwd = dir.path();
        launch.terminal = pty.slaveName;
        return launch;
    }
    // Waits until the prompt is on the terminal before it types, which keeps question and answer
    // in step. A failed ASSERT_TRUE leaves this function alone, with nothing typed, and the
    // calling test goes on.
    void answer(const std::string& prompt, const std::string& text) {
        const std::string shown = pty.readUntil(prompt);
        ASSERT_TRUE(shown.ends_with(prompt)) << shown;
        pty.type(text + "\n");
    }

    // Belongs to the fixture, so it outlives the Child objects, which are local to the tests.
    clitest::Pty pty;
};

TEST_F(CliPrompt, SealAsksTwiceAndSealsWithTheAnswer) {
    // The child runs while the test answers it; wait comes last, since the child cannot end before
    // it has both answers.
    clitest::Child child(onTerminal({"seal", "in", "asked", "-q"}));
    answer("Password: ", "pw");
    answer("Repeat password: ", "pw");
    const clitest::Finished sealed = child.wait();
    EXPECT_EQ(sealed.status, 0) << sealed.err;
    EXPECT_EQ(sealed.out, "ok\n");
    // The prompt turns the echo off for typing and has to turn it back on before the run ends.
    EXPECT_TRUE(pty.echoOn());
    ASSERT_EQ(run({"seal", "in", "by-env", "-q"}, PW).status, 0);
    EXPECT_EQ(sealedSets("asked"), sealedSets("by-env"));
}

TEST_F(CliPrompt, SealRefusesTwoDifferentAnswers) {
    clitest::Child child(onTerminal({"seal", "in", "asked"}));
    answer("Password: ", "pw");
    answer("Repeat password: ", "wp");
    const clitest::Finished failed = child.wait();
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.err, "vorl-cli: the two passwords do not match\n");
    // The echo must be restored on the way out through a refusal too.
    EXPECT_TRUE(pty.echoOn());
    EXPECT_FALSE(fs::exists(dir / "asked"));
}

TEST_F(CliPrompt, OpenAsksOnce) {
    ASSERT_EQ(run({"seal", "in", "sealed", "-q"}, PW).status, 0);
    clitest::Child child(onTerminal({"open", "sealed", "plain", "-q"}));
    // One answer is typed and no more: an open that asked for a repeat, as seal does, would be
    // left waiting.
    answer("Password: ", "pw");
    const clitest::Finished opened = child.wait();
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(tree("plain"), tree("in"));
}

TEST_F(CliPrompt, OpenAsksAgainAfterAWrongPassword) {
    ASSERT_EQ(run({"seal", "in", "sealed", "-q"}, PW).status, 0);
    clitest::Child child(onTerminal({"open", "sealed", "plain", "-q"}));
    answer("Password: ", "bad");
    // Read here and not through answer, because the text before the second prompt matters too: it
    // has to give the reason for asking again. The terminal turns each line end into \r\n.
    const std::string shown = pty.readUntil("Password: ");
    EXPECT_TRUE(shown.ends_with("wrong password\r\nPassword: ")) << shown;
    pty.type("pw\n");
    const clitest::Finished opened = child.wait();
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_TRUE(pty.echoOn());
    EXPECT_EQ(tree("plain"), tree("in"));
}

TEST_F(CliPrompt, ThirdWrongPasswordExitsTwo) {
    ASSERT_EQ(run({"seal", "in", "sealed", "-q"}, PW).status, 0);
    clitest::Child child(onTerminal({"open", "sealed", "plain", "-q"}));
    // Three different wrong answers, bad0 to bad2, each typed after a prompt of its own.
    for (int i = 0; i < 3; ++i) {
        answer("Password: ", "bad" + std::to_string(i));
    }
    const clitest::Finished failed = child.wait();
    EXPECT_EQ(failed.status, 2);
    // Exactly one message on standard error, for the last attempt; the refusals before it were
    // shown on the terminal.
    EXPECT_EQ(failed.err, "vorl-cli: wrong password\n");
    // Asked three times, not a fourth.
    EXPECT_EQ(pty.readUntil("", std::chrono::milliseconds(200)).find("Password: "),
              std::string::npos);
    EXPECT_TRUE(pty.echoOn());
    EXPECT_FALSE(fs::exists(dir / "plain"));
}

TEST_F(CliPrompt, SealIntoATreeOfAnotherPasswordAsksAgain) {
    ASSERT_EQ(run({"seal", "in", "sealed", "-q"}, PW).status, 0);
    const std::map<std::string, std::string> before = sealedSets("sealed");
    clitest::Child child(onTerminal({"seal", "in", "sealed", "-q"}));
    // seal compares the password with the tree after both prompts, so a wrong one has to be typed
    // twice before it is refused. The new round then asks for both again.
    answer("Password: ", "bad");
    answer("Repeat password: ", "bad");
    const std::string shown = pty.readUntil("Password: ");
    EXPECT_TRUE(shown.ends_with("sealed was sealed with another password\r\nPassword: ")) << shown;
    pty.type("pw\n");
    answer("Repeat password: ", "pw");
    const clitest::Finished sealed = child.wait();
    EXPECT_EQ(sealed.status, 0) << sealed.err;
    // The refused password changed nothing, and sealing the same input again with the right one
    // leaves the sets as they were.
    EXPECT_EQ(sealedSets("sealed"), before);
}

TEST_F(CliPrompt, ProgressIsDrawnWhenStandardErrorIsATerminal) {
    clitest::Launch launch = onTerminal({"seal", "in", "sealed", "-q"});
    // The password comes from the environment, so no prompt mixes with the progress line on the
    // terminal.
    launch.env = PW;
    launch.stderrOnTerminal = true;
    const clitest::Finished sealed = clitest::Child(launch).wait();
    EXPECT_EQ(sealed.status, 0);
    EXPECT_EQ(sealed.out, "ok\n");
    // The child has ended by now; what it drew is still waiting to be read from the terminal.
    const std::string shown = pty.readUntil("", std::chrono::milliseconds(500));
    // The last drawing: all four files, the last file's bytes, a line end.
    EXPECT_NE(shown.find("\r4/4 files  "), std::string::npos) << shown;
    EXPECT_TRUE(shown.ends_with("\x1b[K\r\n")) << shown;
}

// Each line that begins with marker starts a line of its own on the terminal:
// a progress line drawn before it was cleared first.
void expectLinesAbove(const std::string& shown, const std::string& marker, int atLeast) {
    // Back to the start of the line, then erase to its end: this is how a progress line is taken
    // away before other text is written.
    const std::string clear = "\r\x1b[K";
    // Without a progress line there would be nothing for the other lines to collide with, and the
    // checks below would prove nothing.
    EXPECT_NE(shown.find(clear), std::string::npos) << "no progress line was drawn during the run";
    int lines = 0;
    // Goes from one occurrence of marker to the next and counts them. Each has to stand at the
    // very beginning, after a line end, or right after a cleared progress line.
    for (std::size_t at = shown.find(marker); at != std::string::npos;
         at = shown.find(marker, at + 1), ++lines) {
        const std::string before = shown.substr(0, at);
        ASSERT_TRUE(before.empty() || before.ends_with("\n") || before.ends_with(clear))
            << shown.substr(before.size() > 200 ? before.size() - 200 : 0, 300);
    }
    EXPECT_GE(lines, atLeast);
}

// Enough files for a run to outlast several ticks of the progress line, also
// on a fast machine: a run of 200 could end before the first.
constexpr int MANY_FILES = 2000;

TEST_F(CliPrompt, LogLinesStayAboveTheProgressLineOnOneTerminal) {
    constexpr int FILES = MANY_FILES;
    for (int i = 0; i < FILES; ++i) {
        // 2000 files of 1000 bytes make 2000000 bytes, the 2.0 MB in the summary below. The index
        // as seed gives each file its own content.
        scratch::writeFile(dir / ("many/f" + std::to_string(i)), scratch::noise(1000, i));
    }
    clitest::Launch launch = onTerminal({"seal", "many", "sealed", "-v"});
    launch.env = PW;
    launch.stderrOnTerminal = true;
    // With standard output there too, the log's echo from -v and the progress line share one
    // terminal, the arrangement in which they could run into each other.
    launch.stdoutOnTerminal = true;
    clitest::Child child(launch);
    // The terminal is read while the child runs. It buffers a limited amount, so a child that
    // writes this much would block if the test waited for its end first.
    const std::string shown = pty.readUntil("ok\r\n", std::chrono::seconds(60));
    EXPECT_EQ(child.wait().status, 0);

    // At least one INFO line for each file.
    expectLinesAbove(shown, "[INFO]", FILES);
    // The final figures below the log, the summary, then ok.
    EXPECT_NE(shown.find("\r2000/2000 files  "), std::string::npos);
    EXPECT_NE(shown.find("\x1b[K\r\nsealed 2000 files, 2.0 MB in "), std::string::npos);
    EXPECT_TRUE(shown.ends_with(")\r\nok\r\n")) << shown.substr(shown.size() - 300);
}

TEST_F(CliPrompt, VerifyLinesStayAboveTheProgressLineOnOneTerminal) {
    constexpr int FILES = MANY_FILES;
    for (int i = 0; i < FILES; ++i) {
        scratch::writeFile(dir / ("many/f" + std::to_string(i)), scratch::noise(1000, i));
    }
    // Sealed without the terminal, so that what is shown later comes from verify alone.
    ASSERT_EQ(run({"seal", "many", "sealed", "-q"}, PW).status, 0);
    // Without the log's echo, whose lines name the files as well.
    clitest::Launch launch = onTerminal({"verify", "sealed", "many", "-q"});
    launch.env = PW;
    launch.stderrOnTerminal = true;
    launch.stdoutOnTerminal = true;
    clitest::Child child(launch);
    // The last words of verify's summary mark the end of its output; the 60 seconds are a limit
    // and not a delay.
    const std::string shown = pty.readUntil("all match\r\n", std::chrono::seconds(60));
    EXPECT_EQ(child.wait().status, 0);
    expectLinesAbove(shown, "match: f", FILES);
    // The summary, too, has to begin on a line of its own.
    EXPECT_NE(shown.find("\r\nverify: 2000 match; "), std::string::npos);
}

TEST_F(CliRun, NoProgressWhenStandardErrorIsNotATerminal) {
    const clitest::Finished sealed = run({"seal", "in", "sealed"}, PW);
    EXPECT_EQ(sealed.status, 0);
    EXPECT_TRUE(sealed.err.starts_with("sealed 4 files, 3.7 MB in ")) << sealed.err;
    // "files" with two spaces after it occurs in the progress line, as in "4/4 files  ". The
    // summary has a comma there, "4 files, 3.7 MB", and so does not match.
    EXPECT_EQ(sealed.err.find("files  "), std::string::npos);
    EXPECT_EQ(sealed.out.find("files  "), std::string::npos);
}

}  // namespace
