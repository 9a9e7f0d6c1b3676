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

void requireWholeSets(const std::vector<std::string>& sealedFiles, PartListings& listings) {
    for (const std::string& listed : sealedFiles) {
        const std::string ss = cleanPath(listed);
        struct stat st {};
        // Gone since the walk, or no file: opening it reports that in its turn.
        if (::stat(ss.c_str(), &st) != 0) continue;
        requireWholeSet(ss, readSet(baseName(ss), static_cast<std::int64_t>(st.st_size),
                                    listings.partsIn(dirName(ss))));
    }
}

}  // namespace alg
