/*
 * Checks path cleaning and splitting as pure text work, with no file system behind it, over one
 * table of inputs and a path with a NUL inside.
 */
#include "alg/path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// dir is cleaned after the cut at the last slash, while base is the last name as written:
// "/a/b/../../.." cleans to "/" but its base is "..". A trailing slash ends the dir of "a/" at "a"
// and is dropped for its base.
struct PathCase {
    std::string path;
    std::string clean;
    std::string dir;
    std::string base;
};

TEST(Path, CleanDirAndBaseAgreeWithLexicalRules) {
    const std::vector<PathCase> cases = {
        {"", ".", ".", "."},
        {"/", "/", "/", "/"},
        {"//", "/", "/", "/"},
        {"a", "a", ".", "a"},
        {"a/", "a", "a", "a"},
        {"/in/", "/in", "/in", "in"},
        {"/in//a.txt", "/in/a.txt", "/in", "a.txt"},
        {"/in//sub/b.bin", "/in/sub/b.bin", "/in/sub", "b.bin"},
        {"./a/./b/", "a/b", "a/b", "b"},
        {"a/b/c/../../d", "a/d", "a", "d"},
        {"a/../..", "..", ".", ".."},
        {"../../x", "../../x", "../..", "x"},
        {"/../a", "/a", "/", "a"},
        {"/a/b/../../..", "/", "/", ".."},
        {"...", "...", ".", "..."},
        {".hidden/..", ".", ".hidden", ".."},
        {"/in//.a.txt.vorlantexium", "/in/.a.txt.vorlantexium", "/in", ".a.txt.vorlantexium"},
        // Names are bytes: nothing here is valid UTF-8, and nothing may be altered.
        {"/in//\xff\xfe/./x\x80", "/in/\xff\xfe/x\x80", "/in/\xff\xfe", "x\x80"},
        {"\xc3/..\xc3/", "\xc3/..\xc3", "\xc3/..\xc3", "..\xc3"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE("path \"" + c.path + "\"");
        EXPECT_EQ(alg::cleanPath(c.path), c.clean);
        // Cleaning a clean path must change nothing.
        EXPECT_EQ(alg::cleanPath(alg::cleanPath(c.path)), c.clean);
        EXPECT_EQ(alg::dirName(c.path), c.dir);
        EXPECT_EQ(alg::baseName(c.path), c.base);
    }
}

TEST(Path, CleanKeepsEmbeddedNulBytes) {
    // The explicit lengths keep the bytes after the NUL, where a plain literal would end.
    const std::string path("/in//a\0b/", 9);
    EXPECT_EQ(alg::cleanPath(path), std::string("/in/a\0b", 7));
    EXPECT_EQ(alg::baseName(path), std::string("a\0b", 3));
}

}  // namespace
