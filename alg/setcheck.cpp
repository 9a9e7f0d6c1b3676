#include "alg/setcheck.h"

#include <sys/stat.h>

#include "alg/abort.h"
#include "alg/cipher.h"
#include "alg/path.h"

namespace alg {

void requireWholeSet(const std::string& sealedPath, const SetReading& reading) {
    const std::string dir = dirName(sealedPath);
    if (reading.gap) showErrorStr("missing part " + dir + "/" + *reading.gap);
    if (reading.damaged) {
        showErrorStr("damaged set " + sealedPath + ": " + dir + "/" + *reading.damaged +
                     " is not a whole number of blocks of " + std::to_string(BLOCK_SIZE) +
                     " bytes");
    }
}

void requireWholeSets(const std::vector<ListedSealed>& sealedFiles, PartListings& listings) {
    for (const ListedSealed& listed : sealedFiles) {
        struct stat st {};
        // A link without a target: opening it reports that in its turn.
        if (listed.entry.isLink && ::stat(listed.path.c_str(), &st) != 0) continue;
        requireWholeSet(listed.path, readSet(baseName(listed.path), listed.entry.size,
                                             listings.partsIn(dirName(listed.path))));
    }
}

}  // namespace alg
