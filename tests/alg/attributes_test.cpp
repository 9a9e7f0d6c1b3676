// What a run keeps of each file besides its bytes: the permission bits and the
// modification time, from plain file to every member and back.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "jobrun.h"

namespace {

using jobrun::MiB;

struct Attributes {
    mode_t bits = 0;
    struct timespec mtime {};
};

Attributes attributesOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {static_cast<mode_t>(st.st_mode & 07777), st.st_mtim};
}

::testing::AssertionResult sameAttributes(const std::string& path, mode_t bits,
                                          const struct timespec& mtime) {
    const Attributes a = attributesOf(path);
    if (a.bits == bits && a.mtime.tv_sec == mtime.tv_sec && a.mtime.tv_nsec == mtime.tv_nsec) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << path << ": bits " << std::oct << a.bits << " time "
                                         << std::dec << a.mtime.tv_sec << "." << a.mtime.tv_nsec;
}

TEST(Attributes, BitsAndTimeGoFromPlainFileToEveryMemberAndBack) {
    const struct timespec past { 1000000000, 123456789 };
    for (const mode_t bits : {0600, 0400, 0640, 0755, 0777}) {
        SCOPED_TRACE(std::to_string(bits));
        scratch::Dir dir;
        const std::string plain = dir.path("plain");
        const std::string sealed = dir.path("sealed");
        scratch::makeDir(plain);
        const std::string file = plain + "/a.bin";
        const std::string data = jobrun::randomBytes(5 * MiB / 2, bits);
        scratch::writeFile(file, data);
        const struct timespec times[2] = {past, past};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        ASSERT_EQ(::chmod(file.c_str(), bits), 0);

        // Twice: a later seal replaces members whose bits forbid writing.
        for (int round = 0; round < 2; ++round) {
            const jobrun::Job job = jobrun::sealTree(plain, sealed, MiB);
            ASSERT_TRUE(job.ok()) << *job.abortText;
        }
        const auto members = jobrun::setMembers(sealed + "/a.bin.vorlantexium");
        ASSERT_EQ(members.size(), 3U);
        for (const std::string& member : members) {
            EXPECT_TRUE(sameAttributes(member, bits, past));
        }

        // The opened file takes its sealed file's, whatever they have become.
        const struct timespec later { 1200000000, 5 };
        const std::string first = members.front();
        const struct timespec laterTimes[2] = {later, later};
        ASSERT_EQ(::utimensat(AT_FDCWD, first.c_str(), laterTimes, 0), 0);
        const jobrun::Job opened = jobrun::openTree(sealed, dir.path("back"));
        ASSERT_TRUE(opened.ok()) << *opened.abortText;
        EXPECT_TRUE(sameAttributes(dir.path("back/a.bin"), bits, later));
        EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(dir.path("back/a.bin")), data));
    }
}

// A default ACL that gives the group at most r-x and others nothing: what a
// new file gets in a directory that has it, whatever the umask.
bool setDefaultAcl(const std::string& dir) {
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    constexpr std::uint32_t none = 0xffffffff;
    const std::uint32_t version = 2;
    const Entry entries[] = {{0x01, 07, none}, {0x04, 05, none}, {0x20, 00, none}};
    std::vector<char> value(sizeof version + sizeof entries);
    std::memcpy(value.data(), &version, sizeof version);
    std::memcpy(value.data() + sizeof version, entries, sizeof entries);
    return ::setxattr(dir.c_str(), "system.posix_acl_default", value.data(), value.size(), 0) == 0;
}

// Restores the process's umask when dropped.
struct Umask {
    explicit Umask(mode_t mask) : old(::umask(mask)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

// A small ext4 file system mounted with grpid, which gives every new file its
// directory's group: as root, where loop devices and mkfs.ext4 are there.
class GrpidMount {
  public:
    explicit GrpidMount(const scratch::Dir& dir)
        : image_(dir.path("grpid.img")), at_(dir.path("grpid")) {
        scratch::makeDir(at_);
        const std::string make = "truncate -s 8M '" + image_ + "' && mkfs.ext4 -q -F '" + image_ +
                                 "' >/dev/null 2>&1 && mount -o loop,grpid '" + image_ + "' '" +
                                 at_ + "' >/dev/null 2>&1";
        mounted_ = ::geteuid() == 0 && std::system(make.c_str()) == 0;
    }
    GrpidMount(const GrpidMount&) = delete;
    GrpidMount& operator=(const GrpidMount&) = delete;
    ~GrpidMount() {
        if (mounted_) {
            EXPECT_EQ(std::system(("umount -l '" + at_ + "'").c_str()), 0);
        }
    }
    bool mounted() const { return mounted_; }
    const std::string& path() const { return at_; }

  private:
    std::string image_;
    std::string at_;
    bool mounted_ = false;
};

TEST(Attributes, BitsComeOutWhateverTheUmaskADefaultAclOrTheDirectorysGroupWouldGive) {
    struct Case {
        const char* name;
        mode_t umask;
        mode_t bits;
        bool acl = false;       // a default ACL on the output directories
        bool setGroup = false;  // set-group-ID output directories of another group (root)
        bool grpid = false;     // output directories of another group on a grpid mount (root)
    };
    const Case cases[] = {
        {"the umask takes nothing", 022, 0644},
        {"the umask would take the group's and others' write", 022, 0777},
        {"the umask would take all but the owner's", 077, 0755},
        {"no umask", 0, 0666},
        {"no bits at all", 022, 0},
        {"a default ACL would take the group's write and others' read", 022, 0664, true},
        {"a default ACL, no umask", 0, 0644, true},
        {"set-group-ID directories", 022, 0644, false, true},
        {"a file system that gives files their directory's group", 022, 0644, false, false, true},
    };
    const struct timespec past { 1000000000, 123456789 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setGroup && ::geteuid() != 0) {
            GTEST_LOG_(INFO) << c.name << ": only root can give a directory another group";
            continue;
        }
        const Umask mask(c.umask);
        scratch::Dir dir;
        std::optional<GrpidMount> grpid;
        if (c.grpid && !grpid.emplace(dir).mounted()) {
            GTEST_LOG_(INFO) << c.name << ": no grpid mount here (root, a loop device, mkfs.ext4)";
            continue;
        }
        // The outputs on the mount, where there is one.
        const auto output = [&](const std::string& name) {
            return grpid ? grpid->path() + "/" + name : dir.path(name);
        };
        const std::string plain = dir.path("plain");
        const std::string sealed = output("sealed");
        const std::string back = output("back");
        for (const std::string& d : {plain, sealed, back}) scratch::makeDir(d);
        if (c.acl && !setDefaultAcl(sealed)) {
            ASSERT_EQ(errno, EOPNOTSUPP);
            GTEST_LOG_(INFO) << c.name << ": no ACLs on this file system";
            continue;
        }
        if (c.acl) {
            ASSERT_TRUE(setDefaultAcl(back));
        }
        if (c.setGroup || c.grpid) {
            for (const std::string& d : {sealed, back}) {
                ASSERT_EQ(::chown(d.c_str(), 0, 4242), 0);
                ASSERT_EQ(::chmod(d.c_str(), c.setGroup ? 02777 : 0777), 0);
            }
        }
        // Below the output root as well: a directory the run makes takes the ACL and group.
        scratch::makeDir(plain + "/sub");
        // One file in three members, one small.
        for (const char* name : {"/a.bin", "/sub/b.bin"}) {
            const std::string file = plain + name;
            const std::size_t size = name[1] == 'a' ? 5 * MiB / 2 : 5000;
            scratch::writeFile(file, jobrun::randomBytes(size, c.bits));
            const struct timespec times[2] = {past, past};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
            ASSERT_EQ(::chmod(file.c_str(), c.bits), 0);
        }

        const jobrun::Job job = jobrun::sealTree(plain, sealed, MiB);
        ASSERT_TRUE(job.ok()) << *job.abortText;
        const jobrun::Job opened = jobrun::openTree(sealed, back);
        ASSERT_TRUE(opened.ok()) << *opened.abortText;
        for (const char* name : {"/a.bin", "/sub/b.bin"}) {
            const auto members = jobrun::setMembers(sealed + name + ".vorlantexium");
            ASSERT_EQ(members.size(), name[1] == 'a' ? 3U : 1U);
            for (const std::string& member : members) {
                EXPECT_TRUE(sameAttributes(member, c.bits, past));
            }
            EXPECT_TRUE(sameAttributes(back + name, c.bits, past));
            struct stat st {};
            ASSERT_EQ(::stat((back + name).c_str(), &st), 0);
            // The recorded group, not the directory's; as root, the opened
            // files take their recorded owners.
            if (c.setGroup || c.grpid) {
                EXPECT_EQ(st.st_gid, 0U) << name;
            }
        }
    }
}

}  // namespace
