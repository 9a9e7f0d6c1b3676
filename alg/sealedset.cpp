/*
 * Builds and recognises the names of a sealed set's members and works out how blocks spread over
 * them. The splitting rule lives in PartCursor::advance alone: vorl follows it while writing and
 * sealMembers replays it on lengths, so planned and written members agree.
 */
#include "alg/sealedset.h"

#include <algorithm>

#include "alg/cipher.h"

namespace alg {

std::string_view plainNameOf(std::string_view sealedPath) {
    if (sealedPath.ends_with(SEALED_SUFFIX)) sealedPath.remove_suffix(SEALED_SUFFIX.size());
    return sealedPath;
}

std::string sealedName(std::string_view outputPath) {
    std::string name(outputPath);
    name += SEALED_SUFFIX;
    return name;
}

std::string partName(std::string_view sealedPath, std::int64_t k) {
    std::string name(sealedPath);
    name += '.';
    name += std::to_string(k);
    return name;
}

bool isPartName(std::string_view base) {
    return base.find(PART_MARK) != std::string_view::npos;
}

FileClass classify(std::string_view base) {
    // Tested first, because a name that is exactly the state word also ends with it.
    if (base.starts_with(STATE_WORD)) return FileClass::State;
    if (base.ends_with(STATE_WORD)) return FileClass::Sealed;
    return FileClass::Plain;
}

Outcome passedOverAs(std::string_view base) {
    switch (classify(base)) {
        case FileClass::State:
            return Outcome::StateFile;
        case FileClass::Sealed:
            return Outcome::SealedFile;
        case FileClass::Plain:
            break;
    }
    // "x.vorlantexium.3" is Plain to classify, so the part mark has to be looked for here.
    return isPartName(base) ? Outcome::PartFile : Outcome::PlainFile;
}

// With split 10 and blocks of 4, the third block brings cur to 12: it goes whole into a new part,
// and cur goes on from 2.
bool PartCursor::advance(std::int64_t blockLength, std::int64_t split) {
    cur += blockLength;
    if (cur <= split) {
        return false;  // a block ending exactly at the part size stays in the current file
    }
    cur -= split;  // by the part size, not to the block's length
    ++post;
    return true;
}

std::vector<SetMember> sealMembers(const std::string& sealedBase, std::int64_t length,
                                   std::int64_t split) {
    // The sealed file is a member from the start, so a length of 0 still yields one empty member.
    std::vector<SetMember> members{{sealedBase, 0}};
    PartCursor cursor;
    for (std::int64_t at = 0; at < length; at += BLOCK_SIZE) {
        const std::int64_t block = std::min(BLOCK_SIZE, length - at);
        if (cursor.advance(block, split))
            members.push_back({partName(sealedBase, cursor.post - 1), 0});
        members.back().size += block;
    }
    return members;
}

}  // namespace alg
