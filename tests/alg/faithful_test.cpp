// Trees that come back as they were: links, empty directories, owners, odd
// modes and times, kept in the record file's entries.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "alg/hex.h"
#include "alg/integrity.h"
#include "alg/treeentry.h"
#include "jobrun.h"
#include "support/damage.h"

namespace {

namespace fs = std::filesystem;
using alg::EntryKind;
using alg::Outcome;

// Only with effective uid 0 can files be given to other users, so the fixture and several tests
// choose their owners and expectations by this.
bool asRoot() {
    return ::geteuid() == 0;
}

// Every entry below root but the log's files: kind, bits, owner, time, and
// a link's target or a file's bytes. What diff -r --no-dereference compares,
// and what it does not.
std::map<std::string, std::string> looks(const std::string& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string base = entry.path().filename().string();
        if (base.starts_with("vorl_") && base.ends_with(".log")) continue;
        // lstat describes a link itself, so a dangling link gets a look too, with its own owner
        // and time.
        struct stat st {};
        EXPECT_EQ(::lstat(entry.path().c_str(), &st), 0) << entry.path();
        // st_mode holds the file type beside the permission bits, so a link and a file never look
        // alike even where their permissions agree.
        std::string look = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" +
                           std::to_string(st.st_gid) + " " + std::to_string(st.st_mtim.tv_sec) +
                           "." + std::to_string(st.st_mtim.tv_nsec);
        if (S_ISLNK(st.st_mode)) look += " -> " + fs::read_symlink(entry.path()).string();
        // Short on failure, and as different as the bytes.
        if (S_ISREG(st.st_mode)) {
            look +=
                " #" + std::to_string(std::hash<std::string>{}(scratch::readFile(entry.path())));
        }
        // fs::relative would follow a link.
        entries[entry.path().lexically_relative(root).string()] = look;
    }
    return entries;
}

// Sets only the modification time: UTIME_OMIT leaves the access time alone. AT_SYMLINK_NOFOLLOW
// puts the time on a link itself, which a dangling link needs, having nothing behind it to change.
void setTime(const std::string& path, time_t seconds, long nanoseconds) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Turns a policy, whichever it is, into the setup step a Job takes as its last argument. The
// policy is captured by value, so the step may outlive this call.
std::function<void(alg::RunSetup&)> keeping(alg::LinkPolicy links) {
    return [links](alg::RunSetup& setup) { setup.choices.links = links; };
}

// Each test seals the tree plain into sealed and opens that into back, then compares back with
// plain or looks at what stopped the run. GoogleTest makes a new fixture for each test, so every
// test starts from a freshly built plain and may change it freely.
class Faithful : public ::testing::Test {
  protected:
    // Links of every kind, empty directories, odd modes, times before the
    // epoch; as root, owners that are not root's.
    void SetUp() override {
        for (const char* path : {"/etc/empty", "/usr/share/doc/pkg", "/tmp"}) {
            fs::create_directories(plain + path);
        }
        scratch::writeFile(plain + "/etc/shadow", "root:*:1::::::\n");
        scratch::writeFile(plain + "/usr/share/doc/pkg/README", "read me\n");
        scratch::writeFile(plain + "/usr/bin-tool", jobrun::randomBytes(jobrun::MiB + 7, 3));
        scratch::makeLink(plain + "/usr/share/doc/pkg/README", plain + "/etc/localtime");
        scratch::makeLink("../usr/share/doc/pkg/README", plain + "/etc/readme");
        // Reaches README in two steps, through readme: a seal that follows links must resolve the
        // whole chain, and one that keeps them must store just "readme".
        scratch::makeLink("readme", plain + "/etc/chain");
        scratch::makeLink("nowhere at all", plain + "/etc/dangling");
        scratch::makeLink("pkg", plain + "/usr/share/doc/pkg-alias");
        // Both the name and the target hold a byte that is not valid UTF-8, and the target a line
        // feed as well, which would split a record line if it were written as it is.
        scratch::makeLink("line\nfeed \xff", plain + "/odd \xfe name");
        ASSERT_EQ(::chmod((plain + "/etc/shadow").c_str(), 0640), 0);
        ASSERT_EQ(::chmod((plain + "/usr/bin-tool").c_str(), asRoot() ? 04755 : 0755), 0);
        ASSERT_EQ(::chmod((plain + "/tmp").c_str(), 01777), 0);
        ASSERT_EQ(::chmod((plain + "/etc/empty").c_str(), 0500), 0);
        if (asRoot()) {
            ASSERT_EQ(::chown((plain + "/etc/shadow").c_str(), 0, 42), 0);
            ASSERT_EQ(::lchown((plain + "/etc/readme").c_str(), 1234, 5678), 0);
            ASSERT_EQ(::chown((plain + "/usr/share/doc").c_str(), 65534, 65534), 0);
            // chown cleared it
            ASSERT_EQ(::chmod((plain + "/usr/bin-tool").c_str(), 04755), 0);
            ASSERT_EQ(::chown((plain + "/etc/empty").c_str(), 7, 7), 0);
        }
        // Times are set last, because making an entry in a directory updates that directory's own
        // time. The -86400 of etc/empty is one day before the epoch, so negative seconds have to
        // survive the round trip.
        setTime(plain + "/etc/dangling", 1000000000, 5);
        setTime(plain + "/etc/empty", -86400, 0);
        setTime(plain + "/usr/share/doc/pkg", 1234567890, 123456789);
        setTime(plain + "/usr/share/doc", 1234567000, 0);
    }

    // The third argument gives the direction: true seals plain into sealed, false opens. A test
    // may call this repeatedly, and a later call then meets the sealed tree of the one before.
    jobrun::Job seal(alg::LinkPolicy links) {
        return jobrun::Job(plain, sealed, true, "secret", jobrun::SPLIT_1G, 0, keeping(links));
    }

    // Must stay the first member: the three paths below are initialised from it, in the order of
    // declaration.
    scratch::Dir dir;
    std::string plain = dir.path("plain");
    std::string sealed = dir.path("sealed");
    std::string back = dir.path("back");
};

TEST_F(Faithful, KeptLinksDirectoriesOwnersAndModesComeBackAsTheyWere) {
    if (!asRoot()) {
        GTEST_LOG_(INFO) << "not root: the owners are the user's own, the rest is compared";
    }
    const jobrun::Job sealing = seal(alg::LinkPolicy::Keep);
    ASSERT_TRUE(sealing.ok()) << *sealing.abortText;
    // The links are localtime, readme, chain, dangling, pkg-alias and the oddly named one. The
    // seven directories are etc, etc/empty, tmp, usr, usr/share, usr/share/doc and
    // usr/share/doc/pkg; the root itself is not counted. The three files are shadow, README and
    // bin-tool.
    EXPECT_EQ(sealing.tally.links, 6);
    EXPECT_EQ(sealing.tally.dirs, 7);
    EXPECT_EQ(sealing.tally.count(Outcome::Handled), 3);
    // Nothing of a link stands in the sealed tree, and no target as a plain name.
    const std::string records = scratch::readFile(sealed + "/" + alg::RECORDS_NAME);
    // "nowhere" begins the dangling link's target, and the path of plain begins localtime's
    // absolute one. Finding either in the records would mean a target was written readably.
    EXPECT_EQ(records.find("nowhere"), std::string::npos);
    EXPECT_EQ(records.find(plain), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::symlink_status(sealed + "/etc/localtime")));
    EXPECT_FALSE(fs::exists(sealed + "/etc/localtime.vorlantexium"));

    const jobrun::Job opening = jobrun::openTree(sealed, back);
    ASSERT_TRUE(opening.ok()) << *opening.abortText;
    EXPECT_EQ(opening.tally.links, 6);
    EXPECT_EQ(opening.tally.dirs, 7);
    // Compares whole maps, so an entry missing from back or added to it fails as well as one that
    // looks different.
    EXPECT_EQ(looks(back), looks(plain));
    // A second opinion that does not rest on looks: diff exits with 0 only when it finds no
    // difference.
    const std::string diff = "diff -r --no-dereference '" + plain + "' '" + back + "' >/dev/null";
    EXPECT_EQ(std::system(diff.c_str()), 0);
}

TEST_F(Faithful, AnOpenWithoutOwnersLeavesTheRunsOwn) {
    // For any other user the opened files would belong to that user either way, and the test would
    // prove nothing.
    if (!asRoot()) GTEST_SKIP() << "only root can give files to other users";
    ASSERT_TRUE(seal(alg::LinkPolicy::Keep).ok());
    const jobrun::Job opened =
        jobrun::Job(sealed, back, false, "secret", jobrun::SPLIT_1G, 0,
                    [](alg::RunSetup& setup) { setup.choices.owners = false; });
    ASSERT_TRUE(opened.ok()) << *opened.abortText;
    // The four paths SetUp gave to another user or group. Since etc/shadow kept uid 0 and only its
    // group became 42, both ids are checked.
    for (const char* path : {"etc/shadow", "etc/readme", "usr/share/doc", "etc/empty"}) {
        struct stat st {};
        ASSERT_EQ(::lstat((back + "/" + path).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u) << path;
        EXPECT_EQ(st.st_gid, 0u) << path;
    }
    // The bits a change of owner could give away stay off.
    struct stat tool {};
    // Sealed as 04755, the tool comes back as 0755: the set-user-ID bit is gone and the ordinary
    // permissions stay.
    ASSERT_EQ(::stat((back + "/usr/bin-tool").c_str(), &tool), 0);
    EXPECT_EQ(tool.st_mode & 07777, 0755u);
}

TEST_F(Faithful, EachLinkPolicyAndWhatTheSummaryCounts) {
    struct Case {
        const char* name;
        alg::LinkPolicy links;
        std::int64_t kept;
        std::int64_t handled;  // files sealed
        // How many links are passed over for each reason. An outcome that is not named here is
        // expected to count zero.
        std::map<Outcome, std::int64_t> passed;
    };
    // Each row accounts for all six links. Followed, three become files, making 3 + 3 = 6 handled,
    // pkg-alias leads to a directory, and dangling and the oddly named link lead nowhere. Skipped,
    // the same six are counted as 1 + 3 + 2.
    const std::vector<Case> cases = {
        {"keep", alg::LinkPolicy::Keep, 6, 3, {}},
        // Followed: the three links to README are sealed as its contents.
        {"follow",
         alg::LinkPolicy::Follow,
         0,
         6,
         {{Outcome::LinkToDir, 1}, {Outcome::DanglingLink, 2}}},
        {"skip",
         alg::LinkPolicy::Skip,
         0,
         3,
         {{Outcome::LinkToDir, 1}, {Outcome::LinkToFile, 3}, {Outcome::DanglingLink, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each policy seals into an empty place, so neither the counts nor the files looked for
        // below come from the case before.
        fs::remove_all(sealed);
        const jobrun::Job job = seal(c.links);
        ASSERT_TRUE(job.ok()) << *job.abortText;
        EXPECT_EQ(job.tally.links, c.kept);
        EXPECT_EQ(job.tally.count(Outcome::Handled), c.handled);
        for (const Outcome outcome : {Outcome::LinkToDir, Outcome::LinkToFile,
                                      Outcome::DanglingLink, Outcome::NotRegular}) {
            // NotRegular stands in no case, so it must be zero under every policy.
            const auto found = c.passed.find(outcome);
            EXPECT_EQ(job.tally.count(outcome), found == c.passed.end() ? 0 : found->second)
                << alg::outcomeName(outcome);
        }
        EXPECT_EQ(fs::exists(sealed + "/etc/readme.vorlantexium"),
                  c.links == alg::LinkPolicy::Follow);
        // The directory a link leads to is never walked through it.
        EXPECT_FALSE(fs::exists(sealed + "/usr/share/doc/pkg-alias"));
    }
}

// Parses record text held in memory, so the tests below can try single lines without sealing a
// tree.
alg::RecordFile readRecords(const std::string& text) {
    alg::RecordReader reader;
    reader.feed(text);
    return reader.finish();
}

TEST(EntryLines, ReadBackAsWrittenAndHoldOnlyForTheirOwnPath) {
    const alg::RecordMac mac(alg::RecordKey{7}, alg::NEW_RECORD_FORMAT);
    struct stat st {};
    // The largest usable uid: the next value, 4294967295, is (uid_t)-1, which chown takes as
    // "leave unchanged". The time below is one nanosecond before the epoch, stored as -1 second
    // plus 999999999 nanoseconds.
    st.st_uid = 4294967294u;
    st.st_gid = 42;
    st.st_mtim = {-1, 999999999};
    struct Case {
        std::string path;
        EntryKind kind;
        mode_t mode;
        std::string target;
    };
    const std::vector<Case> cases = {
        {"etc/shadow", EntryKind::File, 0100640, ""},
        {"tmp", EntryKind::Dir, 041777, ""},
        {"odd name\n\xff%", EntryKind::Link, 0120777, "line\nfeed \xfe"},
        {"etc/localtime", EntryKind::Link, 0120777, std::string(1000, 't')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The mode goes in with its type bits, as stat gives it, and the entry keeps only the
        // lower twelve: 041777 for tmp is read back as 01777.
        st.st_mode = c.mode;
        const alg::TreeEntry made = alg::makeEntry(mac, c.path, c.kind, st, c.target);
        const std::string line = alg::entryLine(c.path, made);
        // Four characters are enough to notice a readable target: "line" for the odd link, "tttt"
        // for the long one.
        if (c.kind == EntryKind::Link) {
            EXPECT_EQ(line.find(c.target.substr(0, 4)), std::string::npos)
                << "the target stands in the line: " << line;
        }
        const alg::RecordFile file =
            readRecords(std::string(alg::recordsHeader(alg::NEW_RECORD_FORMAT)) + line);
        // Both checks end the test at once, since without an entry for the path the lookup after
        // them has nothing to return.
        ASSERT_EQ(file.unreadLines, 0) << line;
        ASSERT_TRUE(file.entries.contains(c.path));
        const alg::TreeEntry read = file.entries.at(c.path);
        EXPECT_EQ(read.kind, c.kind);
        EXPECT_EQ(read.mode, c.mode & 07777);
        EXPECT_EQ(read.uid, st.st_uid);
        EXPECT_EQ(read.gid, 42u);
        EXPECT_EQ(read.mtime.tv_sec, -1);
        EXPECT_EQ(read.mtime.tv_nsec, 999999999);
        EXPECT_TRUE(alg::entryHolds(mac, c.path, read));
        // The MAC covers the path too: an entry moved unchanged from tmp to tmpx no longer holds.
        EXPECT_FALSE(alg::entryHolds(mac, c.path + "x", read));
        // Compares the entry with a file's present state and plain target, although the entry
        // carries its target enciphered only.
        EXPECT_TRUE(alg::sameEntry(mac, c.path, read, c.kind, st, c.target));
        if (c.kind == EntryKind::Link) {
            EXPECT_EQ(alg::linkTarget(mac, c.path, read), c.target);
            EXPECT_FALSE(alg::sameEntry(mac, c.path, read, c.kind, st, c.target + "x"));
            // A fresh nonce for each entry: the same target enciphers differently.
            EXPECT_NE(alg::makeEntry(mac, c.path, c.kind, st, c.target).target, made.target);
        }
    }
}

// The lines of docs/FORMAT.md's example, under the record key it gives.
TEST(EntryLines, TheDocumentedExampleHolds) {
    const auto key =
        alg::hexBytes("cc6a099f063e3cbe9f7dc680b7ba8f5ab618d813ba43646966180840b09b059d");
    ASSERT_TRUE(key);
    alg::RecordKey recordKey{};
    // The copy is bounded by the decoded text and not by the key, so the hex digits above must not
    // make more bytes than a RecordKey holds.
    std::copy(key->begin(), key->end(), recordKey.begin());
    const alg::RecordMac mac(recordKey, alg::NEW_RECORD_FORMAT);
    // After the e come kind, path, octal bits, uid, gid, seconds, nanoseconds, nonce, target and
    // MAC; a directory has a dash for both nonce and target. The link's enciphered target is 46
    // hex digits, 23 bytes, as long as the plain target expected below.
    const alg::RecordFile file =
        readRecords(std::string(alg::recordsHeader(alg::NEW_RECORD_FORMAT)) +
                    "e l localtime 777 0 0 1798200000 0 000102030405060708090a0b0c0d0e0f "
                    "3d6e55f248be6a77c7055c6ed411f3fb6d46da8a037706 "
                    "f0073f3be700dfa8207a0cfc6e696bc7b7f029bbacd5a769e4d91f52d8eed83d\n"
                    "e d empty 755 0 0 978307200 0 - - "
                    "5a1621b96c98e9c073283e7e60c350bbace5ec4022d9b250e98b3253f90aa55b\n");
    ASSERT_EQ(file.unreadLines, 0);
    ASSERT_EQ(file.entries.size(), 2u);
    const alg::TreeEntry& link = file.entries.at("localtime");
    EXPECT_TRUE(alg::entryHolds(mac, "localtime", link));
    EXPECT_EQ(alg::linkTarget(mac, "localtime", link), "/usr/share/zoneinfo/UTC");
    EXPECT_TRUE(alg::entryHolds(mac, "empty", file.entries.at("empty")));
}

TEST(EntryLines, ALineThatDoesNotReadIsLostAloneAndTakesNoSetWithIt) {
    // Has a MAC's length but was computed from nothing. Reading checks only a line's form; whether
    // a MAC is right is asked separately, through entryHolds.
    const std::string mac(64, 'a');
    // A well-formed set record placed after each bad line, to show that the reader carries on.
    const std::string set = "s a.vorlantexium 0 0 " + mac + "\n";
    // Each line breaks one rule of the form. 4294967296 is 2^32, one more than 32 bits hold; 648
    // has a digit that octal lacks; and refusing -0 leaves zero a single spelling.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"an unknown kind", "e x a 644 0 0 1 0 - - " + mac},
        {"a field missing", "e d a 644 0 0 1 0 - " + mac},
        {"bits beyond 07777", "e d a 17777 0 0 1 0 - - " + mac},
        {"bits not in octal", "e d a 648 0 0 1 0 - - " + mac},
        {"an owner beyond 32 bits", "e d a 644 4294967296 0 1 0 - - " + mac},
        {"nanoseconds past a second", "e d a 644 0 0 1 1000000000 - - " + mac},
        {"minus zero seconds", "e d a 644 0 0 -0 0 - - " + mac},
        {"a directory with a target", "e d a 644 0 0 1 0 00 00 " + mac},
        {"a link without one", "e l a 777 0 0 1 0 - - " + mac},
        {"a short nonce", "e l a 777 0 0 1 0 00 61 " + mac},
        {"a short MAC", "e d a 644 0 0 1 0 - - " + mac.substr(2)},
    };
    for (const auto& [name, line] : cases) {
        SCOPED_TRACE(name);
        const alg::RecordFile file = readRecords(
            std::string(alg::recordsHeader(alg::NEW_RECORD_FORMAT)) + line + "\n" + set);
        EXPECT_EQ(file.unreadLines, 1);
        EXPECT_TRUE(file.entries.empty());
        EXPECT_TRUE(file.records.contains("a.vorlantexium"));
    }
}

// The record file's lines of kind e, without the rest.
std::vector<std::string> entryLines(const std::string& sealed) {
    // Keeps the lines in file order, which the tests on added entries rely on.
    std::vector<std::string> lines =
        scratch::lines(scratch::readFile(sealed + "/" + alg::RECORDS_NAME));
    std::erase_if(lines, [](const std::string& line) { return !line.starts_with("e "); });
    return lines;
}

// Passes the whole text of the record file through f and writes back what it returns, leaving the
// rest of the sealed tree alone.
void replaceRecords(const std::string& sealed, const std::function<std::string(std::string)>& f) {
    const std::string path = sealed + "/" + alg::RECORDS_NAME;
    scratch::writeFile(path, f(scratch::readFile(path)));
}

TEST_F(Faithful, ATreeSealedWithoutEntriesOpensAsBefore) {
    ASSERT_TRUE(seal(alg::LinkPolicy::Follow).ok());
    // What a seal wrote before it kept entries: its sets' records alone.
    replaceRecords(sealed, [](std::string text) {
        std::string kept;
        for (const std::string& line : scratch::lines(text)) {
            if (!line.starts_with("e ")) kept += line + "\n";
        }
        return kept;
    });
    const jobrun::Job opened = jobrun::openTree(sealed, back);
    ASSERT_TRUE(opened.ok()) << *opened.abortText;
    // Links and directories are counted from entries, so without any both counts stay zero.
    EXPECT_EQ(opened.tally.links, 0);
    EXPECT_EQ(opened.tally.dirs, 0);
    // Followed, the links to README were sealed as its bytes.
    scratch::Tree files = scratch::treeFiles(plain);
    for (const char* link : {"etc/chain", "etc/localtime", "etc/readme"}) files[link] = "read me\n";
    EXPECT_EQ(scratch::treeFiles(back), files);
    // Nothing made that the sets do not carry: no link, no empty directory.
    EXPECT_FALSE(fs::exists(fs::symlink_status(back + "/etc/dangling")));
    // An empty directory is known only from its entry, while those that hold files are made along
    // with the files.
    EXPECT_FALSE(fs::exists(back + "/etc/empty"));

    // The second round starts without an output and takes the record file away altogether; the
    // same files must come back.
    fs::remove_all(back);
    scratch::asTreeWithoutRecords(sealed);
    const jobrun::Job older = jobrun::openTree(sealed, back);
    ASSERT_TRUE(older.ok()) << *older.abortText;
    EXPECT_EQ(scratch::treeFiles(back), files);
}

TEST_F(Faithful, AnEntryChangedOrLeadingOutOfTheTreeStopsTheOpen) {
    struct Case {
        const char* name;
        std::function<std::string(std::string)> damage;
        // Empty where the open must succeed in spite of the change.
        std::string text;  // OUT stands for the output
    };
    // Returns an edit of the first place where from stands. Both strings are captured by value,
    // because the edit is kept in the table and runs after this call has returned. The expectation
    // catches a pattern that no longer matches the record's form.
    const auto replaced = [](std::string from, std::string to) {
        return [from, to](std::string text) {
            const std::size_t at = text.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            return text.replace(at, from.size(), to);
        };
    };
    // Each edit leaves a line that still reads but keeps its old MAC, so it is the check of the
    // MAC that has to notice. With etc/empty, 500 becomes 777 under a MAC made for 500.
    const std::vector<Case> cases = {
        {"a link's path changed", replaced("e l etc/dangling ", "e l etc/danglinG "),
         "OUT/etc/danglinG: the record of this link is damaged"},
        {"a directory's bits changed", replaced("e d etc/empty 500 ", "e d etc/empty 777 "),
         "OUT/etc/empty: the record of this directory is damaged"},
        {"a path out of the tree", replaced("e d etc/empty ", "e d ../escaped "),
         "OUT/../escaped: the record of this directory is damaged"},
        {"a file's owner changed", replaced("e f etc/shadow 640 0 ", "e f etc/shadow 640 1 "),
         asRoot() ? "SEALED/etc/shadow.vorlantexium: the record of its owner is damaged" : ""},
    };
    ASSERT_TRUE(seal(alg::LinkPolicy::Keep).ok());
    const std::string original = scratch::readFile(sealed + "/" + alg::RECORDS_NAME);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Always damages the original text, so the cases do not add up.
        scratch::writeFile(sealed + "/" + alg::RECORDS_NAME, c.damage(original));
        fs::remove_all(back);
        const jobrun::Job opened = jobrun::openTree(sealed, back);
        EXPECT_EQ(opened.abortText.value_or(""),
                  jobrun::expand(c.text, {{"OUT", back}, {"SEALED", sealed}}));
        // back lies directly in dir, so this is where ../escaped would have been made.
        EXPECT_FALSE(fs::exists(dir.path("escaped")));
    }
}

TEST_F(Faithful, NoEntryIsMadeThroughALinkPlantedInTheOutput) {
    ASSERT_TRUE(seal(alg::LinkPolicy::Keep).ok());
    const std::string elsewhere = dir.path("elsewhere");
    scratch::makeDir(elsewhere);
    scratch::makeDir(back);
    // The sealed tree has tmp as a directory with mode 01777. An open that followed this link
    // would put its changes on elsewhere.
    scratch::makeLink(elsewhere, back + "/tmp");
    const jobrun::Job opened = jobrun::openTree(sealed, back);
    EXPECT_EQ(opened.abortText.value_or(""), alg::linkRefusal(back + "/tmp").message());
    EXPECT_TRUE(fs::is_empty(elsewhere));
    struct stat st {};
    ASSERT_EQ(::stat(elsewhere.c_str(), &st), 0);
    // Would read 01777 had tmp's bits been applied through the link.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(Faithful, AnUnchangedTreeAddsNoEntriesAndAChangedOneOnlyItsOwn) {
    ASSERT_TRUE(seal(alg::LinkPolicy::Keep).ok());
    const std::vector<std::string> first = entryLines(sealed);
    ASSERT_EQ(first.size(), 3u + 6u + 7u);  // files, links, directories
    const jobrun::Job again = seal(alg::LinkPolicy::Keep);
    ASSERT_TRUE(again.ok()) << *again.abortText;
    // Equal line for line: entries that did not change are not written a second time.
    EXPECT_EQ(entryLines(sealed), first);
    // The files are sealed again (the run compares nothing); a link has nothing to seal.
    EXPECT_EQ(again.tally.count(Outcome::Unchanged), 6);

    // Moves the time from a day before the epoch to a day after it and leaves the bits alone, so a
    // changed time by itself must bring a new line.
    setTime(plain + "/etc/empty", 86400, 0);
    ::unlink((plain + "/etc/dangling").c_str());
    scratch::makeLink("elsewhere", plain + "/etc/dangling");
    ASSERT_TRUE(seal(alg::LinkPolicy::Keep).ok());
    const std::vector<std::string> after = entryLines(sealed);
    // The link, then the directories after their contents: etc changed with its link.
    ASSERT_EQ(after.size(), first.size() + 3);
    // New lines are appended, so the first size, 16, is the index of the first new one: 16 is the
    // link, 17 etc/empty and 18 etc.
    EXPECT_TRUE(after[first.size()].starts_with("e l etc/dangling ")) << after[first.size()];
    EXPECT_TRUE(after[first.size() + 1].starts_with("e d etc/empty 500 ")) << after[1];
    EXPECT_TRUE(after[first.size() + 2].starts_with("e d etc ")) << after.back();
    ASSERT_TRUE(jobrun::openTree(sealed, back).ok());
    // The older line for etc/dangling is still in the file; the later one has to win.
    EXPECT_EQ(fs::read_symlink(back + "/etc/dangling"), "elsewhere");
}

TEST_F(Faithful, AResumedSealKeepsTheLinksTheStoppedOneListed) {
    // Stops the seal once etc/ and the odd link are done, before usr/.
    const std::string tooLong = plain + "/u" + std::string(250, 'n');
    scratch::writeFile(tooLong, "x");
    const jobrun::Job stopped = jobrun::Job(plain, sealed, true, "secret", jobrun::SPLIT_1G, 1,
                                            keeping(alg::LinkPolicy::Keep));
    ASSERT_FALSE(stopped.ok());
    const std::string done = scratch::readFile(sealed + "/" + alg::DONE_NAME);
    EXPECT_NE(done.find(plain + "/etc/localtime\n"), std::string::npos) << done;
    // The five links are the four in etc and the oddly named one; pkg-alias lies below usr. No
    // directory has a line yet.
    EXPECT_EQ(entryLines(sealed).size(), 1u + 5u);  // etc/shadow and the links before usr/

    fs::remove(tooLong);
    const jobrun::Job resumed = jobrun::Job(plain, sealed, true, "secret", jobrun::SPLIT_1G, 1,
                                            keeping(alg::LinkPolicy::Keep));
    ASSERT_TRUE(resumed.ok()) << *resumed.abortText;
    // The same one file and five links are now passed over as done, while their entries from the
    // stopped run must still count for the open below.
    EXPECT_EQ(resumed.tally.count(Outcome::Done), 1 + 5);
    ASSERT_TRUE(jobrun::openTree(sealed, back).ok());
    EXPECT_EQ(looks(back), looks(plain));
}

TEST_F(Faithful, AFileThatBecameALinkAndALinkThatBecameAFileOpenAsTheyAreNow) {
    ASSERT_TRUE(seal(alg::LinkPolicy::Keep).ok());
    ASSERT_EQ(::unlink((plain + "/etc/shadow").c_str()), 0);
    scratch::makeLink("gshadow", plain + "/etc/shadow");
    // Removed before it is written: an ordinary write to etc/chain would follow the link through
    // readme and overwrite README instead.
    ASSERT_EQ(::unlink((plain + "/etc/chain").c_str()), 0);
    scratch::writeFile(plain + "/etc/chain", "a file now\n");
    ASSERT_TRUE(seal(alg::LinkPolicy::Keep).ok());
    // The sealed file of the former etc/shadow has to go, or the tree would hold both a file and a
    // link for one path.
    EXPECT_FALSE(fs::exists(sealed + "/etc/shadow.vorlantexium"));
    const jobrun::Job opened = jobrun::openTree(sealed, back);
    ASSERT_TRUE(opened.ok()) << *opened.abortText;
    // Kind and content are compared for both paths, so an entry left from the first seal would
    // show here.
    EXPECT_EQ(looks(back), looks(plain));
}

}  // namespace
