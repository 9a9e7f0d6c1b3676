// Writing inside the output tree only. Every directory below the output root
// is reached from a directory's descriptor without following a link, and every
// file there is opened without following one, so a link planted in the tree
// never sends a write outside it: it stops the run instead. Links in the path
// the user gave, up to the root itself, are the user's own and are followed.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "alg/fileio.h"

namespace alg {

// A directory of the output tree, open for the *at calls and named by its
// whole path in errors; shared by the files written in it until each is placed.
using DirHandle = std::shared_ptr<const File>;

// The output root, made already.
[[nodiscard]] std::optional<SysError> openOutputRoot(const std::string& root, DirHandle& dir);

// The directory path, which is base's own or lies below it, with every missing
// element made with mode. Each element is reached from the one before it
// without following a link. made tells whether the last element was made here.
[[nodiscard]] std::optional<SysError> openDirBelow(const DirHandle& base, const std::string& path,
                                                   mode_t mode, DirHandle& dir, bool& made);

// openat(2) of the entry name of dir, O_NOFOLLOW and O_CLOEXEC added: a link
// there is refused.
[[nodiscard]] std::optional<SysError> openIn(const File& dir, const std::string& name, int flags,
                                             mode_t mode, File& file);
// The same for a state file at the top of the output (done list, lock), by its path.
[[nodiscard]] std::optional<SysError> openOutputFile(const std::string& path, int flags,
                                                     mode_t mode, File& file);
// fstatat(2) of the entry name of dir, a link described as itself.
[[nodiscard]] std::optional<SysError> statIn(const File& dir, const std::string& name,
                                             struct stat& st);

// What a file made new in a directory is given without being asked for it:
// the process's user as its owner, the process's group or, below a set-group-ID
// directory, the directory's, and the bits its creation asks for less the
// umask, unless a default ACL of the directory decides them instead.
// Where either is not known, a created file has its owner and bits given after.
struct NewFiles {
    std::optional<std::pair<uid_t, gid_t>> owner;
    std::optional<mode_t> mask;  // the bits a creation loses
    // Whether a file made with mode comes out with exactly these bits.
    bool keeps(mode_t mode) const { return mask && (mode & *mask) == 0; }
    bool ownedBy(uid_t user, gid_t group) const {
        return owner && owner->first == user && owner->second == group;
    }
};
// The process's umask as the kernel shows it, read without changing it
// (umask(2) would change it for every thread at once); none where it cannot be read.
[[nodiscard]] std::optional<mode_t> processUmask();
// For dir in a process whose umask is mask, as far as a file made there
// without a name bears it out.
[[nodiscard]] NewFiles newFilesIn(const File& dir, std::optional<mode_t> mask);

// A file written before it is complete, and put under its final name only
// then. Where the file system allows, it has no name at all until then, and
// a killed run leaves nothing; else a name that no one can foresee, that the
// walks pass over as a state file.
struct Temporary {
    DirHandle dir;
    std::string name;  // empty while the file has no name
};

enum class TempKind { Any, Named };

// A new file in dir, open for writing, made with mode (0600 unless the
// caller knows better), that nothing else can have prepared.
[[nodiscard]] std::optional<SysError> createTemporary(const DirHandle& dir, Temporary& temp,
                                                      File& file, TempKind kind = TempKind::Any,
                                                      mode_t mode = 0600);
// The system calls that give a temporary its name. Where a file system lacks
// renameat2's RENAME_NOREPLACE, a hard link does the same, and where it lacks
// links as well, a check comes before a plain rename; tests replace the calls
// to take each way.
struct PlaceCalls {
    int (*renameat2)(int, const char*, int, const char*, unsigned) = &::renameat2;
    int (*linkat)(int, const char*, int, const char*, int) = &::linkat;
    int (*fstatat)(int, const char*, struct stat*, int) = &::fstatat;
    int (*renameat)(int, const char*, int, const char*) = &::renameat;
};

// Gives the complete temporary, open as file, the name target in its
// directory, never replacing what is there.
[[nodiscard]] std::optional<SysError> placeTemporary(const Temporary& temp, const File& file,
                                                     const std::string& target,
                                                     const PlaceCalls& calls = {});
// Removes a named temporary that will not be placed; a failure is ignored.
void dropTemporary(const Temporary& temp);
// Removes the named temporaries that interrupted runs left in dir: regular
// files named like one and owned by this process's user. A link is left alone.
void removeLeftovers(const File& dir);

}  // namespace alg
