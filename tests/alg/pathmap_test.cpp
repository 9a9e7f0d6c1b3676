// Values by path held compactly: every path is found again with its own
// value, whatever its bytes and however many there are.
#include "alg/pathmap.h"

#include "alg/pathlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Iteration follows the order in which paths were first set. Setting x, y and x again must give x
// with 3 and then y with 2: the second set replaces the value but does not move the entry or add
// to the size.
TEST(PathMap, EachPathFindsItsOwnValueAndTheLastSetWins) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> set;  // in this order
        std::vector<std::pair<std::string, int>> held;
        std::vector<std::string> absent;
    };
    // The length counts the bytes d, ff, fe, slash and f.
    const std::string notUtf8("d\xff\xfe/f", 5);
    const std::vector<Case> cases = {
        {"none", {}, {}, {"a", ""}},
        {"prefixes of each other",
         {{"a", 1}, {"a/b", 2}, {"ab", 3}},
         {{"a", 1}, {"a/b", 2}, {"ab", 3}},
         {"a/", "b", "a/b/c"}},
        {"set again", {{"x", 1}, {"y", 2}, {"x", 3}}, {{"x", 3}, {"y", 2}}, {}},
        {"odd bytes", {{notUtf8, 1}, {"a b\nc", 2}}, {{notUtf8, 1}, {"a b\nc", 2}}, {"d"}},
        {"an empty path is a path", {{"", 7}}, {{"", 7}}, {"a"}},
    };
    for (const Case& c : cases) {
        alg::PathMap<int> map;
        for (const auto& [path, value] : c.set) map[path] = value;
        EXPECT_EQ(map.size(), c.held.size()) << c.name;
        EXPECT_EQ(map.empty(), c.held.empty()) << c.name;
        std::vector<std::pair<std::string, int>> iterated;
        for (const auto& [path, value] : map) iterated.emplace_back(path, value);
        EXPECT_EQ(iterated, c.held) << c.name << ": in the order first set";
        for (const auto& [path, value] : c.held) {
            ASSERT_TRUE(map.contains(path)) << c.name << ": " << path;
            const auto found = map.find(path);
            ASSERT_NE(found, map.end()) << c.name;
            EXPECT_EQ(found->first, path) << c.name;
            EXPECT_EQ(found->second, value) << c.name;
            EXPECT_EQ(map.at(path), value) << c.name;
        }
        // An absent path must be refused alike by contains, find and at. The lists hold near
        // misses, such as "a/" beside "a" and "a/b".
        for (const std::string& path : c.absent) {
            EXPECT_FALSE(map.contains(path)) << c.name << ": " << path;
            EXPECT_EQ(map.find(path), map.end()) << c.name;
            EXPECT_THROW((void)map.at(path), std::out_of_range) << c.name;
        }
    }
}

TEST(PathMap, ManyPathsKeepTheirValuesWhereTheyAreAsTheMapGrows) {
    alg::PathMap<std::string> map;
    map["first"] = "one";
    // The address is taken before the map grows and compared afterwards, so growth must not move
    // the values already held.
    const std::string* first = &map.at("first");
    constexpr int COUNT = 20000;
    // The paths share 97 directories, so many have a long common beginning and differ in their
    // last digits alone.
    for (int i = 0; i < COUNT; ++i)
        map["d" + std::to_string(i % 97) + "/f" + std::to_string(i)] = std::to_string(i);
    EXPECT_EQ(map.size(), COUNT + 1U);
    EXPECT_EQ(&map.at("first"), first);
    EXPECT_EQ(*first, "one");
    for (int i = 0; i < COUNT; ++i) {
        const std::string path = "d" + std::to_string(i % 97) + "/f" + std::to_string(i);
        ASSERT_EQ(map.at(path), std::to_string(i)) << path;
    }
    EXPECT_FALSE(map.contains("d1/f0"));  // f0 is in d0
}

TEST(PathMap, ReleasedBySwapWithAnEmptyOne) {
    alg::PathMap<int> map{{"a", 1}, {"b", 2}};
    ASSERT_EQ(map.size(), 2U);
    // The temporary takes over the contents and frees them when the statement ends; map is left
    // empty and must still accept new paths.
    alg::PathMap<int>().swap(map);
    EXPECT_TRUE(map.empty());
    EXPECT_FALSE(map.contains("a"));
    map["a"] = 3;
    EXPECT_EQ(map.at("a"), 3);
}

TEST(PathList, GivesBackEachPathAsPushed) {
    struct Case {
        const char* name;
        std::string prefix;
        std::vector<std::string> paths;
    };
    // Unlike a map, the list keeps duplicates and their places. The second case also pushes the
    // prefix itself, which leaves an empty rest to store.
    const std::vector<Case> cases = {
        {"no prefix",
         "",
         {"/in//a", "", std::string("d\0\xff", 3), "/in//a", "a b\nc", std::string(5000, 'x')}},
        {"a shared beginning", "/in//", {"/in//a", "/in//", "/in//d/b", "/in//a"}},
    };
    for (const Case& c : cases) {
        alg::PathList list(c.prefix);
        EXPECT_TRUE(list.empty()) << c.name;
        for (const std::string& path : c.paths) list.push_back(path);
        ASSERT_EQ(list.size(), c.paths.size()) << c.name;
        for (std::size_t i = 0; i < c.paths.size(); ++i) EXPECT_EQ(list[i], c.paths[i]) << c.name;
        alg::PathList().swap(list);
        EXPECT_TRUE(list.empty()) << c.name;
    }
}

TEST(PathList, RefusesAPathWithoutItsPrefixAndKeepsTheOthers) {
    alg::PathList list("/in//");
    list.push_back("/in//a");
    // "/in/b" is as long as the prefix but differs in its last byte; "/i" is shorter than the
    // prefix. Both must be refused before anything is stored, as the size of 1 below checks.
    EXPECT_THROW(list.push_back("/in/b"), std::invalid_argument);
    EXPECT_THROW(list.push_back("/i"), std::invalid_argument);
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0], "/in//a");
}

}  // namespace
