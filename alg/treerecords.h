// The integrity records of a tree that is read (opened or checked), as its
// check file says to expect them.
#pragma once

#include <optional>
#include <string>

#include "alg/checkfile.h"
#include "alg/integrity.h"

namespace alg {

// The records of the tree in, or none for a tree sealed before them. Records
// without a check file cannot be keyed: without their check, a wrong
// password would pass for damage, so such a tree is refused (an abort). A
// tree whose check file announces records but that holds none gets an empty
// file: every set of it goes without. file and loadError: what loadRecords
// read of in, which needs no key and is read while the key is derived.
std::optional<RecordFile> requireRecords(const std::string& in, const RunCheck& check,
                                         std::optional<RecordFile> file,
                                         const std::optional<SysError>& loadError);

}  // namespace alg
