/*
 * Turns what readSet finds about a sealed set into a refusal text, and stops a run at the first
 * one. requireWholeSets calls firstRefusedSet, which hands each reading to wholeSetRefusal;
 * listings is shared across the loop, so sets in one directory use the same listing.
 */
#include "alg/setcheck.h"

#include <sys/stat.h>

#include "alg/abort.h"
#include "alg/cipher.h"
#include "alg/path.h"

namespace alg {

std::optional<std::string> wholeSetRefusal(const std::string& sealedPath,
                                           const SetReading& reading) {
    const std::string dir = dirName(sealedPath);
    // A gap goes before a damaged member, so a set with both reports only the gap: for /out/a with
    // gap b the text is "missing part /out/b".
    if (reading.gap) return "missing part " + dir + "/" + *reading.gap;
    if (reading.damaged) {
        return "damaged set " + sealedPath + ": " + dir + "/" + *reading.damaged +
               " is not a whole number of blocks of " + std::to_string(BLOCK_SIZE) + " bytes";
    }
    return std::nullopt;
}

std::optional<SetRefusal> firstRefusedSet(const std::vector<ListedSealed>& sealedFiles,
                                          const ListedPath& pathOf, PartListings& listings) {
    for (const ListedSealed& listed : sealedFiles) {
        const std::string path = pathOf(listed.file);
        struct stat st {};
        // A link without a target: opening it reports that in its turn.
        if (listed.isLink && ::stat(path.c_str(), &st) != 0) continue;
        // The size is the one the walk found; st only told whether a link has a target.
        const SetReading reading =
            readSet(baseName(path), listed.size, listings.partsIn(dirName(path)));
        if (auto refusal = wholeSetRefusal(path, reading)) return SetRefusal{path, *refusal};
    }
    return std::nullopt;
}

void requireWholeSets(const std::vector<ListedSealed>& sealedFiles, const ListedPath& pathOf,
                      PartListings& listings) {
    if (auto refusal = firstRefusedSet(sealedFiles, pathOf, listings)) showErrorStr(refusal->text);
}

}  // namespace alg
