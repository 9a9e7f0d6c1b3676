// vorl-cli and links: kept by default and made again, followed or passed
// over on request, each kind counted in the summary and shown by a dry run.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "alg/scratch.h"
#include "clirun.h"

namespace fs = std::filesystem;

namespace {

class CliLinks : public clitest::CliRun {
  protected:
    // One link for each way a link can lead: relative to a file, absolute to a file, to nothing,
    // and to a directory. With sub and sub/deeper, the added empty directory makes the three
    // directories that the summaries below count.
    CliLinks() {
        fs::create_directories(dir / "in/empty");
        fs::create_symlink("a.txt", dir / "in/rel");
        fs::create_symlink(dir / "in/a.txt", dir / "in/abs");
        fs::create_symlink("nowhere", dir / "in/dangling");
        fs::create_symlink("sub", dir / "in/dirlink");
    }

    // The summary, the last line of standard error.
    static std::string summary(const clitest::Finished& finished) {
        // Empty output gives an empty string, so a caller's find fails with a readable message
        // instead of back() being called on an empty vector.
        const std::vector<std::string> lines = scratch::lines(finished.err);
        return lines.empty() ? "" : lines.back();
    }
};

TEST_F(CliLinks, KeptByDefaultAndMadeAgainWithTheEmptyDirectories) {
    const clitest::Finished sealed = run({"seal", "in", "out", "-q"}, clitest::PW);
    ASSERT_EQ(sealed.status, 0) << sealed.err;
    const clitest::Finished opened = run({"open", "out", "back"}, clitest::PW);
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_NE(summary(opened).find("; made 4 links, 3 directories"), std::string::npos)
        << opened.err;
    // read_symlink compares the stored target text and never follows it, so the dangling link is
    // tested like the others. The absolute link must still name the path under in, not one under
    // back.
    for (const char* link : {"rel", "abs", "dangling", "dirlink"}) {
        EXPECT_EQ(fs::read_symlink(dir / "back/" + link), fs::read_symlink(dir / "in/" + link))
            << link;
    }
    // symlink_status does not follow links, so a link to a directory put in its place would fail
    // here.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir / "back/empty")));
    // A comparison of both trees catches what the checks by name miss. Without --no-dereference
    // diff would follow the links, and the dangling one would then count as trouble.
    const std::string diff =
        "diff -r --no-dereference '" + dir / "in" + "' '" + dir / "back" + "' >/dev/null";
    EXPECT_EQ(std::system(diff.c_str()), 0);
}

TEST_F(CliLinks, ListShowsTheLinksAndDirectoriesAfterTheSets) {
    // The mode is set by hand because the one a new directory gets depends on the umask, and the
    // listing is compared with an exact 755.
    ASSERT_EQ(::chmod((dir / "in/sub/deeper").c_str(), 0755), 0);
    ASSERT_EQ(run({"seal", "in", "out", "-q"}, clitest::PW).status, 0);
    // The second seal into the same output meets a changed mode, so the directory has an older and
    // a newer entry. The listing must show 750, the newer one.
    ASSERT_EQ(::chmod((dir / "in/empty").c_str(), 0750), 0);
    ASSERT_EQ(run({"seal", "in", "out", "-q"}, clitest::PW).status, 0);
    // No password is given here: links and directories can be listed without one. The target of a
    // link is not part of that listing, which the search for "nowhere" below confirms.
    const clitest::Finished text = run({"list", "out"});
    ASSERT_EQ(text.status, 0) << text.err;
    const std::string owner = std::to_string(::geteuid()) + ":" + std::to_string(::getegid());
    const std::vector<std::string> lines = scratch::lines(text.out);
    // The last entry of a path is the one that holds.
    for (const std::string& line :
         {"dangling: link, owner " + owner, "empty: directory 750, owner " + owner,
          "sub/deeper: directory 755, owner " + owner}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
    EXPECT_EQ(text.out.find("nowhere"), std::string::npos);
    const clitest::Finished json = run({"list", "out", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("{\"type\":\"link\",\"path\":\"dirlink\","), std::string::npos)
        << json.out;
    // JSON gives the mode as a decimal number: octal 750 is 7*64 + 5*8 + 0 = 488.
    EXPECT_NE(json.out.find("{\"type\":\"directory\",\"path\":\"empty\",\"mode\":488,"),
              std::string::npos)
        << json.out;
}

// A link that was kept has no file content to compare, so its target decides. Pointing dangling at
// another missing name is enough to make verify end with status 1, although neither target exists.
TEST_F(CliLinks, VerifyComparesAKeptLinkByItsTarget) {
    ASSERT_EQ(run({"seal", "in", "out", "-q"}, clitest::PW).status, 0);
    const clitest::Finished same = run({"verify", "out", "in"}, clitest::PW);
    EXPECT_EQ(same.status, 0) << same.out << same.err;
    EXPECT_NE(same.out.find("match: abs\n"), std::string::npos) << same.out;
    fs::remove(dir / "in/dangling");
    fs::create_symlink("elsewhere", dir / "in/dangling");
    const clitest::Finished moved = run({"verify", "out", "in"}, clitest::PW);
    EXPECT_EQ(moved.status, 1);
    EXPECT_NE(moved.out.find("different: dangling: the link leads elsewhere\n"), std::string::npos)
        << moved.out;
    const clitest::Finished json = run({"verify", "out", "in", "--json"}, clitest::PW);
    EXPECT_NE(json.out.find("{\"type\":\"link\",\"path\":\"dangling\",\"status\":\"different\""),
              std::string::npos)
        << json.out;
}

TEST_F(CliLinks, VerifyComparesTheDirectoriesWithTheirEntries) {
    ASSERT_EQ(run({"seal", "in", "out", "-q"}, clitest::PW).status, 0);
    const struct {
        const char* name;
        // Each case alters the source with change and puts it back with undo, because all cases
        // are verified against the one seal made above.
        std::function<void()> change, undo;
        std::vector<std::string> args;
        int status;
        // Must equal a whole line, whereas summary need only occur somewhere within the last line.
        std::string line;     // found in standard output
        std::string summary;  // found in its last line
    } cases[] = {
        {"untouched",
         [] {},
         [] {},
         {},
         0,
         "match: empty: directory",
         "; directories: 3 match; all match"},
        {"as JSON",
         [] {},
         [] {},
         {"--json"},
         0,
         R"({"type":"directory","path":"sub/deeper","status":"match"})",
         R"("directories":{"match":3,"different":0,"missing_set":0,)"},
        {"a directory gone from the source",
         [&] { fs::remove(dir / "in/empty"); },
         [&] { fs::create_directory(dir / "in/empty"); },
         {},
         1,
         "no source: empty: directory",
         "; directories: 2 match, 1 no source; DIFFERENCES FOUND"},
        {"a directory made since the seal",
         [&] { fs::create_directory(dir / "in/new"); },
         [&] { fs::remove(dir / "in/new"); },
         {"--json"},
         1,
         R"({"type":"directory","path":"new","status":"missing_set","member":"its entry"})",
         R"("all_match":false)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        std::vector<std::string> args = {"verify", "out", "in"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const clitest::Finished verified = run(args, clitest::PW);
        // Undone before any assertion, so a failing case cannot leave its change behind for the
        // next one.
        c.undo();
        EXPECT_EQ(verified.status, c.status) << verified.err;
        const std::vector<std::string> lines = scratch::lines(verified.out);
        ASSERT_FALSE(lines.empty());
        // The search stops before the last line, which is the summary and is checked separately.
        // Taking end() - 1 needs at least one line, hence the assertion just before.
        EXPECT_NE(std::find(lines.begin(), lines.end() - 1, c.line), lines.end() - 1)
            << verified.out;
        EXPECT_NE(lines.back().find(c.summary), std::string::npos) << lines.back();
    }
}

TEST_F(CliLinks, CheckFindsAnEntryChangedWithoutThePassword) {
    // Fixes the mode that the search in the record text relies on, whatever the umask gave the
    // directory.
    ASSERT_EQ(::chmod((dir / "in/empty").c_str(), 0755), 0);
    ASSERT_EQ(run({"seal", "in", "out", "-q"}, clitest::PW).status, 0);
    const clitest::Finished held = run({"check", "out"}, clitest::PW);
    EXPECT_EQ(held.status, 0) << held.out << held.err;
    const std::string records = dir / "out/vorlantexiumRECORDS";
    std::string text = scratch::readFile(records);
    const std::size_t at = text.find("e d empty 755 ");
    ASSERT_NE(at, std::string::npos) << text;
    // Both texts are 14 characters long, so only the mode digits change and the rest of the
    // records file keeps its place. The entry still reads as well formed; check, which is given
    // the password, must notice that it is not what was sealed.
    text.replace(at, 14, "e d empty 777 ");
    scratch::writeFile(records, text);
    const clitest::Finished changed = run({"check", "out"}, clitest::PW);
    EXPECT_EQ(changed.status, 1);
    EXPECT_NE((changed.out + changed.err).find("empty: the record of this directory is damaged"),
              std::string::npos)
        << changed.out << changed.err;
}

// The same four links are counted differently by each choice. With follow, rel and abs are sealed
// as files and the other two are passed over; with skip all four are, as 1 + 2 + 1. Directories
// are kept in every case.
TEST_F(CliLinks, EachWayTheSummaryAndTheDryRunTell) {
    struct Case {
        std::vector<std::string> args;
        std::string summaryPart;
        std::vector<std::string> planLines;  // of a dry run
    };
    // The 6 bytes shown for rel are the size of the file it leads to; the link itself would
    // measure 5, the length of "a.txt".
    const std::vector<Case> cases = {
        {{}, "; kept 4 links, 3 directories", {"keep link dirlink", "keep directory empty"}},
        {{"--links", "follow"},
         "; kept 3 directories; passed over 2: 1 link to directory, 1 dangling link",
         {"pass over dirlink: link to directory", "handle rel -> rel.vorlantexium (6 bytes)"}},
        {{"--links", "skip"},
         "; kept 3 directories; passed over 4: 1 link to directory, 2 links to file, 1 dangling "
         "link",
         {"pass over abs: link to file", "pass over dangling: dangling link"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // A seal left by the case before would be continued, and the summary would then not count
        // a whole first run.
        fs::remove_all(dir / "out");
        std::vector<std::string> plan = {"seal", "in", "out", "--dry-run"};
        plan.insert(plan.end(), c.args.begin(), c.args.end());
        // The dry run is given no password, and it must still succeed and name what would happen
        // to each link.
        const clitest::Finished planned = run(plan);
        ASSERT_EQ(planned.status, 0) << planned.err;
        const std::vector<std::string> lines = scratch::lines(planned.out);
        for (const std::string& line : c.planLines) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
        }
        std::vector<std::string> seal = {"seal", "in", "out"};
        seal.insert(seal.end(), c.args.begin(), c.args.end());
        const clitest::Finished sealed = run(seal, clitest::PW);
        ASSERT_EQ(sealed.status, 0) << sealed.err;
        EXPECT_NE(summary(sealed).find(c.summaryPart), std::string::npos) << summary(sealed);
    }
    // An unknown choice is a usage error with status 2, distinct from the status 1 of a check that
    // finds differences.
    const clitest::Finished refused = run({"seal", "in", "out", "--links", "copy"}, clitest::PW);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--links takes keep, follow or skip: copy"), std::string::npos)
        << refused.err;
}

TEST_F(CliLinks, AnOpenAsRootGivesBackTheOwnersUnlessToldNot) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give files to other users";
    // lchown changes the link itself, where chown would change a.txt behind it. Each user and
    // group number is used once, so swapped or mixed-up owners cannot pass.
    ASSERT_EQ(::lchown((dir / "in/rel").c_str(), 1234, 5678), 0);
    ASSERT_EQ(::chown((dir / "in/a.txt").c_str(), 4321, 8765), 0);
    ASSERT_EQ(::chown((dir / "in/empty").c_str(), 99, 98), 0);
    ASSERT_EQ(run({"seal", "in", "out", "-q"}, clitest::PW).status, 0);
    struct Case {
        std::vector<std::string> extra;
        bool owners;
    };
    for (const Case& c : {Case{{}, true}, Case{{"--no-owner"}, false}}) {
        SCOPED_TRACE(c.owners ? "owners" : "--no-owner");
        // Both cases open the same seal, so the earlier result has to go first; otherwise owners
        // restored by the first case could still stand in the second.
        fs::remove_all(dir / "back");
        std::vector<std::string> args = {"open", "out", "back", "-q"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(run(args, clitest::PW).status, 0);
        const std::vector<std::tuple<std::string, uid_t, gid_t>> owners = {
            {"rel", 1234, 5678}, {"a.txt", 4321, 8765}, {"empty", 99, 98}};
        for (const auto& [name, uid, gid] : owners) {
            struct stat st {};
            // lstat reads the owner of rel itself instead of the owner of a.txt. With --no-owner
            // everything belongs to user and group 0, the root that runs the open.
            ASSERT_EQ(::lstat((dir / "back/" + name).c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, c.owners ? uid : 0) << name;
            EXPECT_EQ(st.st_gid, c.owners ? gid : 0) << name;
        }
    }
}

}  // namespace
