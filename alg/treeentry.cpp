/*
 * Makes, checks and deciphers the MAC'd entries of a tree. makeEntry copies the stat fields,
 * enciphers a link's target and then takes the MAC over macFields; entryHolds computes that MAC
 * again and compares. The path goes into both the MAC and the keystream, so an entry can be used
 * only with the path it was made for.
 */
#include "alg/treeentry.h"

#include <openssl/rand.h>

#include <algorithm>

#include "alg/abort.h"

namespace alg {
namespace {

void putNumber(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
    // Eight bytes, the most significant first, whatever the machine's byte order: 0x1A4 becomes
    // six zero bytes, then 01 and A4.
    for (int shift = 56; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// The fields the MAC covers, each of fixed length but the target, which is
// preceded by its length.
std::vector<std::uint8_t> macFields(const TreeEntry& entry) {
    std::vector<std::uint8_t> bytes;
    bytes.push_back(static_cast<std::uint8_t>(entry.kind));
    putNumber(bytes, entry.mode);
    putNumber(bytes, entry.uid);
    putNumber(bytes, entry.gid);
    putNumber(bytes, static_cast<std::uint64_t>(entry.mtime.tv_sec));
    putNumber(bytes, static_cast<std::uint64_t>(entry.mtime.tv_nsec));
    bytes.insert(bytes.end(), entry.nonce.begin(), entry.nonce.end());
    putNumber(bytes, entry.target.size());
    bytes.insert(bytes.end(), entry.target.begin(), entry.target.end());
    return bytes;
}

// XORs bytes with the target's keystream: blocks of 32 bytes, each the MAC of
// the path, the nonce and the block's index.
void applyStream(const RecordMac& mac, std::string_view path, const Nonce& nonce,
                 std::span<std::uint8_t> bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += Mac{}.size()) {
        const Mac stream = mac.targetStream(path, nonce, at / Mac{}.size());
        // The last block may be cut short: a target of 40 bytes takes all 32 of block 0 and 8 of
        // block 1. XOR undoes itself, so the same call enciphers and deciphers.
        const std::size_t n = std::min(stream.size(), bytes.size() - at);
        for (std::size_t i = 0; i < n; ++i) bytes[at + i] ^= stream[i];
    }
}

}  // namespace

std::string_view entryKindName(EntryKind kind) {
    switch (kind) {
        case EntryKind::File:
            return "file";
        case EntryKind::Link:
            return "link";
        case EntryKind::Dir:
            return "directory";
    }
    return "unknown";
}

TreeEntry makeEntry(const RecordMac& mac, std::string_view path, EntryKind kind,
                    const struct stat& st, std::string_view target) {
    TreeEntry entry;
    entry.kind = kind;
    entry.mode = st.st_mode & 07777;
    entry.uid = st.st_uid;
    entry.gid = st.st_gid;
    entry.mtime = st.st_mtim;
    if (kind == EntryKind::Link) {
        if (RAND_bytes(entry.nonce.data(), static_cast<int>(entry.nonce.size())) != 1) {
            showErrorStr("RAND_bytes failed: no nonce for the link " + std::string(path));
        }
        entry.target.assign(target.begin(), target.end());
        applyStream(mac, path, entry.nonce, entry.target);
    }
    // Comes last because it covers the nonce and the enciphered target; a field changed after this
    // would make entryHolds fail.
    entry.mac = mac.entry(path, macFields(entry));
    return entry;
}

bool entryHolds(const RecordMac& mac, std::string_view path, const TreeEntry& entry) {
    return sameMac(mac.entry(path, macFields(entry)), entry.mac);
}

bool sameEntry(const RecordMac& mac, std::string_view path, const TreeEntry& recorded,
               EntryKind kind, const struct stat& st, std::string_view target) {
    // The MAC stands last in the chain, so it is computed only when all the plain fields agree. An
    // entry whose MAC fails counts as different.
    if (recorded.kind != kind || recorded.mode != (st.st_mode & 07777) ||
        recorded.uid != st.st_uid || recorded.gid != st.st_gid ||
        recorded.mtime.tv_sec != st.st_mtim.tv_sec ||
        recorded.mtime.tv_nsec != st.st_mtim.tv_nsec || !entryHolds(mac, path, recorded)) {
        return false;
    }
    // Enciphered targets cannot be compared: with a fresh nonce for each entry, the same target
    // gives other bytes. So the recorded one is deciphered first.
    return kind != EntryKind::Link || linkTarget(mac, path, recorded) == target;
}

std::string linkTarget(const RecordMac& mac, std::string_view path, const TreeEntry& entry) {
    // A copy, since applyStream works in place and the entry's MAC covers the enciphered bytes.
    std::vector<std::uint8_t> bytes = entry.target;
    applyStream(mac, path, entry.nonce, bytes);
    return {bytes.begin(), bytes.end()};
}

}  // namespace alg
