// What a tree holds beyond its files' bytes: its links, its directories and
// every entry's owner, kept as entries of the record file beside the sets'
// records. Each entry is MAC'd under the record key; a link's target is
// enciphered there, so that no target stands on disk as a plain name.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "alg/recordmac.h"

namespace alg {

enum class EntryKind : char { File = 'f', Link = 'l', Dir = 'd' };

using Nonce = std::array<std::uint8_t, 16>;

struct TreeEntry {
    EntryKind kind = EntryKind::File;
    std::uint32_t mode = 0;  // the permission bits, 07777 at most
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    struct timespec mtime {};
    Nonce nonce{};                     // a link's: fresh for each entry
    std::vector<std::uint8_t> target;  // a link's target, enciphered
    Mac mac{};
};

// "file", "link", "directory".
std::string_view entryKindName(EntryKind kind);

// The entry of path (relative to the tree) with st's owner, bits and time;
// a link's target is enciphered under a fresh nonce. Aborts when the crypto
// library gives no random bytes.
TreeEntry makeEntry(const RecordMac& mac, std::string_view path, EntryKind kind,
                    const struct stat& st, std::string_view target = {});

// Whether the entry's MAC holds for path: an entry changed anywhere, or moved
// to another path, does not.
bool entryHolds(const RecordMac& mac, std::string_view path, const TreeEntry& entry);

// Whether recorded, whose MAC holds for path, says what an entry made now
// from st (and target) would say: then it need not be written again.
bool sameEntry(const RecordMac& mac, std::string_view path, const TreeEntry& recorded,
               EntryKind kind, const struct stat& st, std::string_view target = {});

// A link entry's target, deciphered.
std::string linkTarget(const RecordMac& mac, std::string_view path, const TreeEntry& entry);

}  // namespace alg
