/*
 * Checks which paths a selection takes, excludes or finds missing from its list, first on single
 * paths and then on a real directory tree. Tables of globs go straight to globMatches; exclude
 * patterns pass through parseExcludePattern and Selection::exclude before select gives its
 * verdict. The walk tests hand a selection to walkTree inside a WalkFilter and record, in the
 * order the callbacks come, the paths visited and the ones left out with their reason.
 */
#include "alg/selection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "alg/scratch.h"
#include "alg/treewalk.h"

namespace {

using alg::Selected;

// A glob is held against the whole path, with no anchor or directory rule applied: "*.o" fails on
// "d/a.o" here, while an exclude pattern without a slash also reaches names at depth.
struct GlobCase {
    std::string glob;
    std::string path;
    bool matches;
};

TEST(Selection, GlobsFollowTheRulesUsersKnow) {
    const std::vector<GlobCase> cases = {
        {"*.o", "a.o", true},
        {"*.o", "a.c", false},
        {"*.o", "d/a.o", false},  // "*" stays within a name
        {"*", ".hidden", true},   // and takes a leading dot, as rsync's does
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"?", "/", false},
        {"[abc].txt", "b.txt", true},
        {"[abc].txt", "d.txt", false},
        {"[!abc].txt", "d.txt", true},
        {"[^abc].txt", "a.txt", false},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"[]]", "]", true},
        {"[a-]", "-", true},
        {"a[/]b", "a/b", false},  // a class never takes "/"
        {"**/cache", "cache", true},
        {"**/cache", "a/b/cache", true},
        {"a/**/b", "a/b", true},
        {"a/**/b", "a/x/y/b", true},
        {"a/**/b", "a/xb", false},
        {"a/**", "a/x/y", true},
        {"a/**", "a", false},
        {"**", "any/thing/at/all", true},
        {"a**z", "a/b/z", true},
        {"\\*.txt", "*.txt", true},
        {"\\*.txt", "a.txt", false},
        {"\xff*", "\xff\xfe", true},  // names are bytes, whatever the locale
        {"[\x80-\xff]", "\xc3", true},
        {"", "", true},
        {"a", "", false},
    };
    for (const GlobCase& c : cases) {
        // Glob first, path second: both are strings, so swapped arguments would still compile and
        // many rows would then fail for no visible reason.
        EXPECT_EQ(alg::globMatches(c.glob, c.path), c.matches)
            << '"' << c.glob << "\" against \"" << c.path << '"';
    }
}

struct SelectCase {
    // All of a row's patterns go into one selection, and a match with one of them is enough:
    // "x.tmp" is excluded by the second of "*.o" and "*.tmp". With no patterns at all the path is
    // taken.
    std::vector<std::string> patterns;
    std::string path;
    Selected selected;
};

TEST(Selection, ExcludesByPatternAnchorAndDirectoryRules) {
    const std::vector<SelectCase> cases = {
        {{"*.tmp"}, "a.tmp", Selected::Excluded},
        {{"*.tmp"}, "deep/down/a.tmp", Selected::Excluded},  // unanchored: at any depth
        {{"*.tmp"}, "a.txt", Selected::Taken},
        {{"/a.tmp"}, "a.tmp", Selected::Excluded},
        {{"/a.tmp"}, "d/a.tmp", Selected::Taken},  // anchored at the root
        {{"b/c"}, "a/b/c", Selected::Excluded},    // a tail of whole names
        {{"b/c"}, "a/xb/c", Selected::Taken},
        {{"/b/c"}, "a/b/c", Selected::Taken},
        {{"cache/"}, "cache/x", Selected::Excluded},  // everything in the directory
        {{"cache/"}, "a/cache/b/x", Selected::Excluded},
        {{"cache/"}, "cache", Selected::Taken},  // a file of that name is no directory
        {{"cache"}, "cache", Selected::Excluded},
        {{"cache"}, "cache/x", Selected::Excluded},
        {{"/build/"}, "build/x.o", Selected::Excluded},
        {{"/build/"}, "src/build/x.o", Selected::Taken},
        {{"**/node_modules/"}, "web/app/node_modules/x/y.js", Selected::Excluded},
        {{"*.o", "*.tmp"}, "x.tmp", Selected::Excluded},
        {{}, "anything", Selected::Taken},
    };
    for (const SelectCase& c : cases) {
        // Each row needs its own selection, since exclude adds to what is there and an earlier
        // row's "*.tmp" would spoil a later one.
        alg::Selection selection;
        for (const std::string& text : c.patterns) {
            std::string error;
            auto pattern = alg::parseExcludePattern(text, error);
            // ASSERT_TRUE leaves the test at once, so the dereference below is not reached without
            // a parsed pattern.
            ASSERT_TRUE(pattern) << text << ": " << error;
            selection.exclude(*pattern);
        }
        // The failure text shows the first pattern only, and the check for an empty list is needed
        // because indexing an empty vector is undefined.
        EXPECT_EQ(selection.select(c.path), c.selected)
            << (c.patterns.empty() ? "" : c.patterns[0]) << " against " << c.path;
    }
}

TEST(Selection, RefusesPatternsThatMatchNothingOrAreUnclosed) {
    // Two kinds of refusal: an empty text or slashes alone leave no name to match, and "[abc" and
    // "a[!" open a class that is never closed.
    for (const std::string text : {"", "/", "//", "[abc", "a[!"}) {
        std::string error;
        EXPECT_FALSE(alg::parseExcludePattern(text, error)) << text;
        // The error must quote the pattern just as it was typed, so "//" has to appear with both
        // its slashes.
        EXPECT_NE(error.find("exclude pattern \"" + text + "\""), std::string::npos) << error;
    }
    // A backslash makes the bracket an ordinary character, so there is no class left to close.
    std::string error;
    EXPECT_TRUE(alg::parseExcludePattern("\\[abc", error)) << error;
}

TEST(Selection, AListTakesItsFilesAndWhatIsBelowItsDirectories) {
    alg::Selection selection;
    // List entries are tidied before they are compared: the leading "./", the trailing slash and
    // the doubled slash below do not keep "photos/2026/x.jpg" and "notes/a.txt" from matching.
    selection.list("./photos/");
    selection.list("notes//a.txt");
    EXPECT_EQ(selection.select("photos/2026/x.jpg"), Selected::Taken);
    EXPECT_EQ(selection.select("notes/a.txt"), Selected::Taken);
    EXPECT_EQ(selection.select("notes/b.txt"), Selected::NotListed);
    // Listed directories match by whole names: "photos2" merely begins with the same letters as
    // "photos".
    EXPECT_EQ(selection.select("photos2/x.jpg"), Selected::NotListed);
    // An exclude wins over the list.
    std::string error;
    selection.exclude(*alg::parseExcludePattern("*.jpg", error));
    EXPECT_EQ(selection.select("photos/2026/x.jpg"), Selected::Excluded);
}

TEST(Selection, ListFilesDropCommentsBlankLinesAndWindowsLineEnds) {
    scratch::Dir dir;
    const std::string path = dir.path() + "/list";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // it is read. The comment and the blank line go, "*.tmp" loses its carriage return, the spaces
    // around "spaced name" stay, and "last" counts without a line end.
    std::ofstream(path) << "# caches\n*.tmp\r\n\n  spaced name \nlast";
    std::vector<std::string> lines;
    // The result is an optional error, so an empty one means success.
    ASSERT_FALSE(alg::readListFile(path, lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"*.tmp", "  spaced name ", "last"}));

    const auto err = alg::readListFile(dir.path() + "/missing", lines);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message(), "open " + dir.path() + "/missing: No such file or directory");
}

}  // namespace

namespace {

// Both lists are compared unsorted, so the tests also pin the order of the walk:
// "/b.txt.vorlantexium" comes before "/src/main.c".
struct WalkResult {
    std::vector<std::string> visited;
    std::vector<std::string> leftOut;  // "path why"
};

WalkResult walk(const std::string& root, const alg::Selection& selection) {
    WalkResult result;
    const alg::WalkFilter filter{
        selection, [&](const std::string& path, Selected why) {
            // The root ends in a slash and the walk puts another before the name, so cutting
            // root.size() characters leaves "/a.txt" with its slash. A root without the trailing
            // slash would give the same text only if the walk joined it the same way.
            result.leftOut.push_back(path.substr(root.size()) +
                                     (why == Selected::Excluded ? " excluded" : " not listed"));
        }};
    const auto err = alg::walkTree(
        root,
        [&](const std::string& path, const alg::DirEntry&, const std::vector<alg::DirEntry>&) {
            result.visited.push_back(path.substr(root.size()));
        },
        &filter);
    // The text after << is evaluated only when the expectation fails, so an empty err is not
    // dereferenced on success.
    EXPECT_FALSE(err) << err->message();
    return result;
}

// Parse results are dereferenced unchecked, so the patterns passed in must be well formed; a
// refused one belongs in the test of refusals.
alg::Selection excluding(std::initializer_list<const char*> patterns) {
    alg::Selection selection;
    for (const char* text : patterns) {
        std::string error;
        selection.exclude(*alg::parseExcludePattern(text, error));
    }
    return selection;
}

class SelectionWalk : public ::testing::Test {
  protected:
    void SetUp() override {
        // create_directory makes a single level, so parents stand before their children, and the
        // directories must exist before the files below are written into them.
        for (const char* d : {"src", "src/build", "cache", "cache/deep"}) {
            std::filesystem::create_directory(dir.path(d));
        }
        for (const char* f : {"a.txt", "a.tmp", "src/main.c", "src/build/main.o", "cache/deep/x",
                              "b.txt.vorlantexium"}) {
            std::ofstream(dir.path(f)) << f;
        }
    }
    scratch::Dir dir;
    std::string root() const { return dir.path() + "/"; }
};

TEST_F(SelectionWalk, PassesExcludedDirectoriesOverWholeAndNamesEachEntryLeftOut) {
    // Each pattern removes one entry: "*.tmp" the file, "build/" the directory at depth, "/cache"
    // the one at the root. What lies inside, such as "cache/deep/x", shows up in neither list,
    // because an excluded directory is reported once and not entered.
    const WalkResult result = walk(root(), excluding({"*.tmp", "build/", "/cache"}));
    EXPECT_EQ(result.visited,
              (std::vector<std::string>{"/a.txt", "/b.txt.vorlantexium", "/src/main.c"}));
    EXPECT_EQ(result.leftOut, (std::vector<std::string>{"/a.tmp excluded", "/cache excluded",
                                                        "/src/build excluded"}));
}

TEST_F(SelectionWalk, MatchesASealedFileByItsPlainName) {
    // The pattern is anchored and names no suffix, so it can only match if the sealed suffix is
    // dropped first; the entry is still reported under its name on disk.
    const WalkResult result = walk(root(), excluding({"/b.txt"}));
    EXPECT_EQ(result.leftOut, (std::vector<std::string>{"/b.txt.vorlantexium excluded"}));
}

TEST_F(SelectionWalk, AListLeavesOutDirectoriesThatHoldNothingListed) {
    alg::Selection selection;
    selection.list("src/build/main.o");
    selection.list("a.txt");
    const WalkResult result = walk(root(), selection);
    // "src" and "src/build" appear in neither list: the walk has to enter them to reach the listed
    // file, whereas "cache" holds nothing listed and is passed over as one entry.
    EXPECT_EQ(result.visited, (std::vector<std::string>{"/a.txt", "/src/build/main.o"}));
    EXPECT_EQ(result.leftOut,
              (std::vector<std::string>{"/a.tmp not listed", "/b.txt.vorlantexium not listed",
                                        "/cache not listed", "/src/main.c not listed"}));
}

}  // namespace
