// --exclude, --exclude-from and --files-from as a user gives them to seal,
// open, verify, check and the dry run.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "alg/scratch.h"
#include "clirun.h"
#include "support/damage.h"

namespace {

using clitest::PW;

class Selecting : public clitest::CliRun {
  protected:
    // Names keep the order in which sealedSets gives them, and the cases compare whole vectors, so
    // an extra set file fails a case as surely as a missing one.
    std::vector<std::string> names(const std::string& root) const {
        std::vector<std::string> out;
        for (const auto& [name, bytes] : sealedSets(root)) out.push_back(name);
        return out;
    }
};

struct SealCase {
    std::vector<std::string> options;
    std::vector<std::string> sealed;  // what the sealed tree holds afterwards
    std::string summary;              // standard error holds this
};

TEST_F(Selecting, SealTakesOnlyWhatThePatternsAndTheListLeave) {
    // Holds the same two patterns as the first case's options, with a comment and a blank line
    // that must count for nothing, so both cases expect the same files. The slash in front ties
    // .hidden to the top of the tree; *.bin has none and reaches sub/b.bin.
    scratch::writeFile(dir / "patterns", "# build output\n*.bin\n\n/.hidden\n");
    // The leading "./" and the trailing slash are part of what is tested: the first line has to
    // match a.txt, and the second to take in what lies below sub/deeper, here the file empty. The
    // input's other two files, .hidden and sub/b.bin, become the "2 not listed".
    scratch::writeFile(dir / "list", "./a.txt\nsub/deeper/\n");
    const std::vector<SealCase> cases = {
        {{"--exclude", "*.bin", "--exclude", "/.hidden"},
         {"a.txt.vorlantexium", "sub/deeper/empty.vorlantexium"},
         "passed over 2: 2 excluded"},
        // A directory left out whole is counted once, and not read at all.
        {{"--exclude", "sub/"},
         {".hidden.vorlantexium", ".hidden.vorlantexium.0", "a.txt.vorlantexium"},
         "1 excluded"},
        {{"--exclude=deeper"},
         {".hidden.vorlantexium", ".hidden.vorlantexium.0", "a.txt.vorlantexium",
          "sub/b.bin.vorlantexium", "sub/b.bin.vorlantexium.0", "sub/b.bin.vorlantexium.1"},
         "1 excluded"},
        {{"--exclude-from", "patterns"},
         {"a.txt.vorlantexium", "sub/deeper/empty.vorlantexium"},
         "2 excluded"},
        {{"--files-from", "list"},
         {"a.txt.vorlantexium", "sub/deeper/empty.vorlantexium"},
         "2 not listed"},
        {{"--files-from", "list", "--exclude", "empty"}, {"a.txt.vorlantexium"}, "1 excluded"},
    };
    int n = 0;
    for (const SealCase& c : cases) {
        // Each case seals into a directory of its own, out0, out1 and so on, so that what an
        // earlier one sealed cannot pass for its result.
        const std::string out = "out" + std::to_string(n++);
        std::vector<std::string> args = {"seal", "in", out, "--split", "1048576"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const clitest::Finished sealed = run(args, PW);
        ASSERT_EQ(sealed.status, 0) << c.options[0] << "\n" << sealed.err;
        EXPECT_EQ(names(out), c.sealed) << c.options[0];
        EXPECT_NE(sealed.err.find(c.summary), std::string::npos) << c.options[0] << "\n"
                                                                 << sealed.err;
    }
}

TEST_F(Selecting, OpenAndVerifyMatchASetByItsPlainName) {
    ASSERT_EQ(run({"seal", "in", "sealed", "-q"}, PW).status, 0);

    // The file sealed/a.txt.vorlantexium does not end in .txt, so the pattern can match it just
    // through the plain name a.txt.
    const clitest::Finished opened = run({"open", "sealed", "back", "--exclude", "*.txt"}, PW);
    ASSERT_EQ(opened.status, 0) << opened.err;
    std::map<std::string, std::string> expected = tree("in");
    expected.erase("a.txt");
    EXPECT_EQ(tree("back"), expected);

    // A source file left out is not compared, and its set is no set without a source.
    scratch::writeFile(dir / "in/sub/b.bin", "changed since the seal");
    // b.bin no longer matches its set, so status 0 needs both sides of the pair left out; with one
    // alone left out, the other would be reported.
    const clitest::Finished verified =
        run({"verify", "sealed", "in", "--exclude", "b.bin", "-q"}, PW);
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    EXPECT_EQ(verified.out.find("b.bin"), std::string::npos) << verified.out;
}

struct CheckCase {
    std::vector<std::string> options;
    int status;
    std::string summary;  // the last line of standard output begins so
};

// A set is left out by its plain file's name, as a seal leaves the file out:
// the damaged set below is not read when left out, and is found when taken.
TEST_F(Selecting, CheckLeavesOutTheSetsWhosePlainFileIsLeftOut) {
    ASSERT_EQ(run({"seal", "in", "sealed", "-q", "--split", "1048576"}, PW).status, 0);
    // The damage sits in the second member of b.bin's set, so a check has to read that member to
    // find it.
    scratch::flipByte(dir / "sealed/sub/b.bin.vorlantexium.1", 5);
    std::filesystem::remove(dir / "sealed/a.txt.vorlantexium");  // its record stays
    scratch::writeFile(dir / "patterns", "# nothing big\n*.bin\n");
    scratch::writeFile(dir / "list", "./.hidden\nsub/deeper/\n");
    // With no option the four files come out as .hidden and sub/deeper/empty ok, sub/b.bin damaged
    // and a.txt a record without a set. It is the damage that makes the status 1: leaving out
    // b.bin gives 0 although a.txt's set is still gone. "/b.bin" names a file at the top, which
    // sub/b.bin is not, so its counts are those of no option.
    const std::vector<CheckCase> cases = {
        {{}, 1, "check: 2 ok, 1 damaged, 1 record without a set; 3.7 MB read"},
        {{"--exclude", "b.bin"},
         0,
         "check: 2 ok, 1 record without a set; passed over 1: 1 excluded;"},
        {{"--exclude", "sub/", "--exclude", "/a.txt"},
         0,
         "check: 1 ok; passed over 2: 2 excluded;"},
        {{"--exclude", "/b.bin"}, 1, "check: 2 ok, 1 damaged, 1 record without a set; 3.7 MB"},
        {{"--exclude-from", "patterns"}, 0, "check: 2 ok, 1 record without a set; passed over 1:"},
        {{"--files-from", "list"}, 0, "check: 2 ok; passed over 1: 1 not listed;"},
    };
    for (const CheckCase& c : cases) {
        std::vector<std::string> args = {"check", "sealed", "-q"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const std::string shown = c.options.empty() ? "no option" : c.options[1];
        const clitest::Finished checked = run(args, PW);
        EXPECT_EQ(checked.status, c.status) << shown << "\n" << checked.out << checked.err;
        const std::vector<std::string> lines = scratch::lines(checked.out);
        // Has to stop the test here, since back() on an empty vector is undefined.
        ASSERT_FALSE(lines.empty()) << shown;
        EXPECT_TRUE(lines.back().starts_with(c.summary)) << shown << "\n" << lines.back();
    }

    // A directory the records keep is left out as a walk leaves it out.
    for (const auto& [options, shown] : std::vector<std::pair<std::vector<std::string>, bool>>{
             {{}, true}, {{"--exclude", "sub/"}, false}}) {
        // Runs without -q, because the lines for single entries are what is looked for. Leaving
        // out sub/ must hide sub/deeper as well.
        std::vector<std::string> args = {"check", "sealed"};
        args.insert(args.end(), options.begin(), options.end());
        const std::string out = run(args, PW).out;
        EXPECT_EQ(out.find("ok: sub: directory\n") != std::string::npos, shown) << out;
        EXPECT_EQ(out.find("ok: sub/deeper: directory\n") != std::string::npos, shown) << out;
    }

    // The list leaves sub/b.bin out, and the pattern then takes empty from what the list let in,
    // which makes one of each count.
    const clitest::Finished json =
        run({"check", "sealed", "--json", "--files-from", "list", "--exclude", "empty"}, PW);
    EXPECT_EQ(json.status, 0) << json.out << json.err;
    EXPECT_NE(json.out.find("\"passed_over\":{\"excluded\":1,\"not_listed\":1}"), std::string::npos)
        << json.out;
}

TEST_F(Selecting, TheDryRunNamesWhatIsLeftOut) {
    const clitest::Finished planned = run({"seal", "in", "out", "-n", "--exclude", "*.bin"});
    ASSERT_EQ(planned.status, 0) << planned.err;
    EXPECT_NE(planned.out.find("pass over sub/b.bin: excluded\n"), std::string::npos)
        << planned.out;
    EXPECT_NE(planned.out.find("handle a.txt"), std::string::npos) << planned.out;
}

struct RefusalCase {
    std::vector<std::string> options;
    std::string message;  // standard error holds it
};

TEST_F(Selecting, RefusesPatternsAndListsItCannotUse) {
    // The first line is a good pattern, so the error can come just from reading on to the second.
    scratch::writeFile(dir / "bad", "*.tmp\n[abc\n");
    const std::vector<RefusalCase> cases = {
        {{"--exclude", "[abc"},
         "vorl-cli: --exclude: exclude pattern \"[abc\": a \"[\" is not closed"},
        {{"--exclude", "/"}, "vorl-cli: --exclude: exclude pattern \"/\" matches no name"},
        {{"--exclude-from", "bad"}, "vorl-cli: --exclude-from bad: exclude pattern \"[abc\""},
        {{"--exclude-from", "missing"},
         "vorl-cli: --exclude-from: open missing: No such file or directory"},
        {{"--files-from", "missing"},
         "vorl-cli: --files-from: open missing: No such file or directory"},
    };
    for (const RefusalCase& c : cases) {
        std::vector<std::string> args = {"seal", "in", "out"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const clitest::Finished refused = run(args, PW);
        // Status 2 and the absence of out together show that patterns and lists are read before
        // the run makes its output directory.
        EXPECT_EQ(refused.status, 2) << c.options[1];
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out")) << c.options[1];
    }
}

}  // namespace
