// Reaching and writing the output tree without following a link: directories
// element by element, files refused at a link, temporaries that nothing can
// have prepared, and the leftovers of dead runs told from everything else.
#include "alg/outputdir.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "alg/sealedset.h"
#include "scratch.h"

namespace {

// Exercises reaching, opening and placing files in an output tree, on two sibling scratch
// directories: out, opened as root, which the calls may write, and outside, which links lead to
// and which must stay as it was. Real files are used, and the tests compare returned errors, file
// contents and sorted listings. The placing tests can pass FAULTY in place of the real system
// calls. It takes the errno values to fail with from the global faults and logs the calls there,
// so faults has to be set afresh before such a placement.
class OutputDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch::makeDir(out);
        scratch::makeDir(outside);
        // A false result means success. A fatal failure here keeps the test body from running with
        // an unset root.
        ASSERT_FALSE(alg::openOutputRoot(out, root));
    }

    // Directory order is unspecified, so the names are sorted before they are compared with a
    // literal vector.
    std::vector<std::string> names(const std::string& path) const {
        std::vector<std::string> found = scratch::entriesOtherThanLogs(path);
        std::sort(found.begin(), found.end());
        return found;
    }

    // Declaration order matters: out and outside are initialised from dir, so dir must come first.
    // Members are destroyed in reverse, so root goes before dir.
    scratch::Dir dir;
    std::string out = dir.path("out");
    std::string outside = dir.path("outside");
    alg::DirHandle root;
};

// One row of the table: setUp builds what stands at out/a, then path is opened from root. A row
// expects either an error or an opened directory, and made is compared only in the second case.
struct DirCase {
    const char* name;
    std::function<void(const std::string& out, const std::string& outside)> setUp;
    const char* path;   // below out
    const char* error;  // {out} for the output; empty: opened
    // True when something had to be created: for a/b/c with nothing there, and for a/b with only a
    // there. False when the whole path stood already.
    bool made;
};

TEST_F(OutputDirTest, DirectoriesAreReachedWithoutFollowingALink) {
    // Rows that need something in place put it at out/a, the one name the loop clears before the
    // next row.
    const DirCase cases[] = {
        {"there already", [](auto& o, auto&) { scratch::makeDir(o + "/a"); }, "a", "", false},
        {"there already, two deep",
         [](auto& o, auto&) {
             scratch::makeDir(o + "/a");
             scratch::makeDir(o + "/a/b");
         },
         "a/b", "", false},
        {"made with its parents", [](auto&, auto&) {}, "a/b/c", "", true},
        {"a parent made, the last there", [](auto& o, auto&) { scratch::makeDir(o + "/a"); }, "a/b",
         "", true},
        {"a link on the way",
         [](auto& o, auto& x) {
             // b exists behind the link, so an opening that followed a would succeed. The row
             // passes only if the link itself is refused.
             scratch::makeDir(x + "/b");
             scratch::makeLink(x, o + "/a");
         },
         "a/b", "{out}/a is a symbolic link: not writing through it", false},
        {"a link at the end", [](auto& o, auto& x) { scratch::makeLink(x, o + "/a"); }, "a",
         "{out}/a is a symbolic link: not writing through it", false},
        {"a dangling link", [](auto& o, auto& x) { scratch::makeLink(x + "/none", o + "/a"); },
         "a/b", "{out}/a is a symbolic link: not writing through it", false},
        {"a file on the way", [](auto& o, auto&) { scratch::writeFile(o + "/a", "f"); }, "a/b",
         "mkdir {out}/a: Not a directory", false},
    };
    for (const DirCase& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all takes away a link itself, not what it leads to, and does nothing where a is
        // absent.
        std::filesystem::remove_all(out + "/a");
        c.setUp(out, outside);
        // Taken after setUp, because a row may itself put something into outside.
        const std::vector<std::string> before = names(outside);
        alg::DirHandle opened;
        bool made = false;
        const auto err = alg::openDirBelow(root, out + "/" + c.path, 0777, opened, made);
        if (*c.error != '\0') {
            ASSERT_TRUE(err);
            std::string expected = c.error;
            // The 5 is the length of {out}. An error without that marker would make find return
            // npos and replace throw, so a new error row must contain it.
            expected.replace(expected.find("{out}"), 5, out);
            EXPECT_EQ(err->message(), expected);
        } else {
            ASSERT_FALSE(err) << err->message();
            EXPECT_EQ(opened->path(), out + "/" + c.path);
            EXPECT_EQ(made, c.made);
            struct stat st {};
            // Asks the descriptor, not the path, so it is the opened object itself that is shown
            // to be a directory.
            ASSERT_EQ(::fstat(opened->fd(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
        }
        // Whatever a link leads to is never written.
        EXPECT_EQ(names(outside), before);
        // Empties outside again, or the b made by the row with a link on the way would still be
        // there for the rows after it.
        std::filesystem::remove_all(outside);
        scratch::makeDir(outside);
    }
}

TEST_F(OutputDirTest, ADirectoryBelowAnOpenOneIsReachedFromIt) {
    alg::DirHandle a;
    bool made = false;
    ASSERT_FALSE(alg::openDirBelow(root, out + "/a", 0777, a, made));
    // Moved away: only the descriptor still leads to it.
    ASSERT_EQ(::rename((out + "/a").c_str(), (out + "/moved").c_str()), 0);
    alg::DirHandle b;
    // The path still spells out/a/b although a has been moved. b has to be made relative to a's
    // descriptor, so it turns up under moved.
    ASSERT_FALSE(alg::openDirBelow(a, out + "/a/b", 0777, b, made));
    EXPECT_TRUE(made);
    EXPECT_TRUE(scratch::exists(out + "/moved/b"));
    alg::DirHandle same;
    // The path asked for is the handle's own, so the same handle comes back. By name out/a no
    // longer exists, and a fresh lookup would fail.
    ASSERT_FALSE(alg::openDirBelow(a, out + "/a", 0777, same, made));
    EXPECT_EQ(same, a);
}

TEST_F(OutputDirTest, FilesAreOpenedOnlyWhereNoLinkStands) {
    // Left to the kernel, these flags treat a link differently: O_CREAT with O_EXCL fails with
    // EEXIST, while a plain O_RDONLY follows it. The loop expects one and the same message for all
    // four.
    const struct {
        const char* name;
        int flags;
    } opens[] = {
        {"create and truncate", O_WRONLY | O_CREAT | O_TRUNC},
        {"create exclusively", O_WRONLY | O_CREAT | O_EXCL},
        {"append", O_WRONLY | O_APPEND | O_CREAT},
        {"read", O_RDONLY},
    };
    scratch::writeFile(outside + "/victim", "precious");
    scratch::makeLink(outside + "/victim", out + "/link");
    // Opened with O_CREAT and followed, this link would create outside/none, which the listing of
    // outside below would show.
    scratch::makeLink(outside + "/none", out + "/dangling");
    for (const auto& o : opens) {
        SCOPED_TRACE(o.name);
        for (const std::string name : {"link", "dangling"}) {
            alg::File file;
            const auto err = alg::openIn(*root, name, o.flags, 0666, file);
            ASSERT_TRUE(err);
            EXPECT_EQ(err->message(),
                      out + "/" + name + " is a symbolic link: not writing through it");
            // The same request by whole path instead of by open directory and name must give the
            // same text.
            const auto byPath = alg::openOutputFile(out + "/" + name, o.flags, 0666, file);
            ASSERT_TRUE(byPath);
            EXPECT_EQ(byPath->message(), err->message());
        }
    }
    // The content shows that nothing was truncated or appended through link, the listing that
    // nothing was created through dangling.
    EXPECT_EQ(scratch::readFile(outside + "/victim"), "precious");
    EXPECT_EQ(names(outside), std::vector<std::string>{"victim"});

    alg::File file;
    // A name that is simply missing is reported as an ordinary open failure, so the message about
    // links is kept for links.
    const auto missing = alg::openIn(*root, "none", O_RDONLY, 0, file);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->message(), "open " + out + "/none: No such file or directory");
}

// Any may yield a temporary without a name, which is placed by linking its descriptor. Named has a
// name from the start and is placed by renaming or linking that name. The test below runs the same
// steps with both.
const struct {
    const char* name;
    alg::TempKind kind;
} KINDS[] = {{"unnamed where it can be", alg::TempKind::Any}, {"named", alg::TempKind::Named}};

TEST_F(OutputDirTest, TemporariesArePlacedNeverOverWhatIsThere) {
    scratch::writeFile(outside + "/victim", "precious");
    for (const auto& k : KINDS) {
        SCOPED_TRACE(k.name);
        alg::Temporary temp;
        alg::File file;
        ASSERT_FALSE(alg::createTemporary(root, temp, file, k.kind));
        ASSERT_EQ(::write(file.fd(), "new", 3), 3);

        scratch::makeLink(outside + "/victim", out + "/target");
        // One temporary goes through three attempts: refused at a link, refused at a file, then
        // placed. A refusal must therefore leave it and its content fit for another try.
        const auto onLink = alg::placeTemporary(temp, file, "target");
        ASSERT_TRUE(onLink);
        EXPECT_EQ(onLink->message(), out + "/target is a symbolic link: not writing through it");
        ASSERT_EQ(::unlink((out + "/target").c_str()), 0);

        scratch::writeFile(out + "/target", "theirs");
        const auto onFile = alg::placeTemporary(temp, file, "target");
        ASSERT_TRUE(onFile);
        // The code is compared, not the text, because the message names the call that failed, and
        // that differs between the two kinds.
        EXPECT_EQ(onFile->code, EEXIST);
        EXPECT_EQ(scratch::readFile(out + "/target"), "theirs");
        ASSERT_EQ(::unlink((out + "/target").c_str()), 0);

        EXPECT_FALSE(alg::placeTemporary(temp, file, "target"));
        EXPECT_EQ(scratch::readFile(out + "/target"), "new");
        struct stat st {};
        // lstat describes the target itself, so a link left there would not pass for the file it
        // leads to.
        ASSERT_EQ(::lstat((out + "/target").c_str(), &st), 0);
        // The mask drops the file type bits. A placed temporary is readable and writable by its
        // owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::unlink((out + "/target").c_str()), 0);
        // Placed, a temporary leaves no name of its own behind.
        EXPECT_EQ(names(out), std::vector<std::string>{});
    }
    EXPECT_EQ(scratch::readFile(outside + "/victim"), "precious");
}

// The placing calls as the tests hand them over: each one noted, the real one
// made unless the case fails it with its errno.
struct Faults {
    // 0 lets the real call run. Any other value is the errno to fail with, and the file system is
    // then not touched.
    int renameat2 = 0;
    int link = 0;      // of one name to another
    int linkByFd = 0;  // of an unnamed file by its descriptor
    std::vector<std::string> calls;
};
// The functions in FAULTY capture nothing, so their settings and their log reach them through this
// global. Tests assign a whole new Faults just before placing, which also empties the log.
Faults faults;

// Fails the way a system call does, so the placing code reads the reason from errno.
int failWith(int code) {
    errno = code;
    return -1;
}

const alg::PlaceCalls FAULTY{
    [](int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
        // Noted before the fault is applied, so a call that is made to fail still appears in the
        // log.
        faults.calls.emplace_back("renameat2");
        if (faults.renameat2 != 0) return failWith(faults.renameat2);
        return ::renameat2(fromDir, from, toDir, to, flags);
    },
    [](int fromDir, const char* from, int toDir, const char* to, int flags) {
        // The flags tell the three uses of linkat apart: AT_EMPTY_PATH links a bare descriptor,
        // AT_SYMLINK_FOLLOW goes through the /proc link to it, and neither means one name linked
        // to another.
        const bool byFd = (flags & AT_EMPTY_PATH) != 0;
        const bool proc = (flags & AT_SYMLINK_FOLLOW) != 0;
        faults.calls.emplace_back(byFd ? "linkat fd" : proc ? "linkat proc" : "linkat");
        // The way through /proc has no fault setting. With linkByFd at ENOENT, the first linkat
        // fails and the one through /proc is really made.
        const int code = byFd ? faults.linkByFd : proc ? 0 : faults.link;
        if (code != 0) return failWith(code);
        return ::linkat(fromDir, from, toDir, to, flags);
    },
    [](int dirFd, const char* name, struct stat* st, int flags) {
        faults.calls.emplace_back("fstatat");
        return ::fstatat(dirFd, name, st, flags);
    },
    [](int fromDir, const char* from, int toDir, const char* to) {
        faults.calls.emplace_back("renameat");
        return ::renameat(fromDir, from, toDir, to);
    },
};

// Each way a named temporary gets its name where the file system lacks a
// call, and each refusal on the way: never over what is there.
TEST_F(OutputDirTest, ANamedTemporaryIsPlacedByWhateverCallsTheFileSystemHas) {
    using Calls = std::vector<std::string>;
    // The whole chain in the order it is tried, for a file system that offers neither a rename
    // that refuses to replace nor hard links.
    const Calls fallbacks = {"renameat2", "linkat", "fstatat", "renameat"};
    struct Case {
        const char* what;
        int renameat2;
        int link;
        bool taken;  // the target is there already
        // Compared exactly, so a row also proves that no further call follows a success or a
        // refusal.
        Calls calls;
        std::string error;  // "op", the pair of names and this; empty: placed
    };
    // Which errno moves on and which ends the attempt: EINVAL and ENOSYS from renameat2 lead to
    // linkat, and EPERM and EOPNOTSUPP from linkat lead to the check and rename. EACCES, EMLINK
    // and an existing target are reported at once.
    const Case cases[] = {
        {"renameat2 without replacing", 0, 0, false, {"renameat2"}, ""},
        {"renameat2 refuses", 0, 0, true, {"renameat2"}, "rename: File exists"},
        {"renameat2 fails otherwise", EACCES, 0, false, {"renameat2"}, "rename: Permission denied"},
        {"no RENAME_NOREPLACE: a link, the temporary's name removed",
         EINVAL,
         0,
         false,
         {"renameat2", "linkat"},
         ""},
        {"no renameat2 at all: a link", ENOSYS, 0, false, {"renameat2", "linkat"}, ""},
        {"the link refuses", EOPNOTSUPP, 0, true, {"renameat2", "linkat"}, "link: File exists"},
        {"the link fails otherwise",
         EINVAL,
         EMLINK,
         false,
         {"renameat2", "linkat"},
         "link: Too many links"},
        {"no links either: a check, then a rename", EINVAL, EPERM, false, fallbacks, ""},
        {"the check refuses",
         EINVAL,
         EOPNOTSUPP,
         true,
         {"renameat2", "linkat", "fstatat"},
         "rename: File exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alg::Temporary temp;
        alg::File file;
        ASSERT_FALSE(alg::createTemporary(root, temp, file, alg::TempKind::Named));
        ASSERT_EQ(::write(file.fd(), "new", 3), 3);
        if (c.taken) scratch::writeFile(out + "/target", "theirs");
        faults = Faults{c.renameat2, c.link, 0, {}};

        const auto err = alg::placeTemporary(temp, file, "target", FAULTY);
        EXPECT_EQ(faults.calls, c.calls);
        if (c.error.empty()) {
            EXPECT_FALSE(err) << err->message();
            EXPECT_EQ(scratch::readFile(out + "/target"), "new");
            // After a link the file has two names for a moment. The temporary's own must be gone
            // by now, and its removal is not among the calls logged.
            EXPECT_EQ(names(out), std::vector<std::string>{"target"});
        } else {
            ASSERT_TRUE(err);
            // Splits the error at its colon to put both paths in between: "link: File exists"
            // becomes "link", the temporary's path, the target's path, then ": File exists".
            const std::size_t colon = c.error.find(':');
            EXPECT_EQ(err->message(), c.error.substr(0, colon) + " " + out + "/" + temp.name + " " +
                                          out + "/target" + c.error.substr(colon));
            // A refusal leaves a file that was there untouched and creates none where there was
            // none.
            EXPECT_EQ(scratch::readFileIfAny(out + "/target"), c.taken ? "theirs" : "");
            // A name left in out would show up in the listing of the next row that succeeds.
            alg::dropTemporary(temp);
        }
        // Does nothing when the target is absent, as after a failure with nothing in the way.
        std::filesystem::remove(out + "/target");
    }
}

// A caller who may not link by descriptor alone names the file through /proc.
TEST_F(OutputDirTest, AnUnnamedTemporaryIsNamedThroughProcWhereItCannotBeLinkedByItsDescriptor) {
    alg::Temporary temp;
    alg::File file;
    ASSERT_FALSE(alg::createTemporary(root, temp, file, alg::TempKind::Any));
    // An empty name marks an unnamed temporary. Where Any had to fall back to a named one, the
    // path under test is never taken.
    if (!temp.name.empty()) GTEST_SKIP() << "this file system has no unnamed files";
    ASSERT_EQ(::write(file.fd(), "new", 3), 3);
    // ENOENT is what Linux gives for AT_EMPTY_PATH to a caller without CAP_DAC_READ_SEARCH.
    // Forcing it makes the test behave alike for root and for others.
    faults = Faults{0, 0, ENOENT, {}};
    EXPECT_FALSE(alg::placeTemporary(temp, file, "target", FAULTY));
    EXPECT_EQ(faults.calls, (std::vector<std::string>{"linkat fd", "linkat proc"}));
    EXPECT_EQ(scratch::readFile(out + "/target"), "new");
}

TEST_F(OutputDirTest, NamedTemporariesCannotBeForeseen) {
    std::vector<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        alg::Temporary temp;
        alg::File file;
        ASSERT_FALSE(alg::createTemporary(root, temp, file, alg::TempKind::Named));
        // Only the length is compared with this sample: prefix, hyphen, sixteen digits and suffix.
        EXPECT_EQ(temp.name.size(), std::string("vorlantexium-0123456789abcdef.tmp").size());
        // The walks pass it over in either direction.
        EXPECT_EQ(alg::classify(temp.name), alg::FileClass::State);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), temp.name), 0) << temp.name;
        seen.push_back(temp.name);
    }
}

TEST_F(OutputDirTest, OnlyTheToolsOwnLeftoversAreRemoved) {
    const std::vector<std::string> leftovers = {
        "vorlantexium-0123456789abcdef.tmp",
        // The forms of earlier versions.
        "vorlantexium-a5e54d1fd7bb69a228ef0dcd2431367e.tmp",
        "vorlantexiumCHECK.tmp",
    };
    for (const std::string& name : leftovers) scratch::writeFile(out + "/" + name, "x");
    // Near misses, in order: too few digits, capital digits, another name with the prefix,
    // something after the suffix, and an ordinary file.
    std::vector<std::string> kept = {"vorlantexium-0123.tmp", "vorlantexium-0123456789ABCDEF.tmp",
                                     "vorlantexiumDONE", "vorlantexium-fedcba9876543210.tmp.keep",
                                     "a.txt"};
    for (const std::string& name : kept) scratch::writeFile(out + "/" + name, "x");
    kept.push_back("vorlantexium-1111111111111111.tmp");
    // The name fits but it is a link, and names alone must not decide. The directory below makes
    // the same point.
    scratch::makeLink(outside + "/victim", out + "/" + kept.back());
    kept.push_back("vorlantexium-2222222222222222.tmp");
    scratch::makeDir(out + "/" + kept.back());
    // Only root may give a file to another user, so this case is left out for other callers.
    if (::geteuid() == 0) {
        // Another user's, though named like one: not this run's to remove.
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        kept.push_back("vorlantexium-3333333333333333.tmp");
        scratch::writeFile(out + "/" + kept.back(), "theirs");
        ASSERT_EQ(::chown((out + "/" + kept.back()).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }

    scratch::Stdout capture;
    alg::removeLeftovers(*root);
    capture.text();

    // The names were collected by kind, while names() returns them sorted.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names(out), kept);
}

}  // namespace
