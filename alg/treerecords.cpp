/*
 * Decides whether a run can go on with the record file loaded for in: a load error, or records
 * without the key to check them, aborts, while damage inside the file only warns.
 */
#include "alg/treerecords.h"

#include "alg/abort.h"
#include "loggo/loggo.h"

namespace alg {

std::optional<RecordFile> requireRecords(const std::string& in, const RunCheck& check,
                                         std::optional<RecordFile> file,
                                         const std::optional<SysError>& loadError) {
    if (loadError) showError(*loadError);
    if (file && !check.recordKey) {
        showErrorStr(in + " carries integrity records (" + RECORDS_NAME + ") but its check file " +
                     CHECK_NAME + " is missing: the password cannot be checked");
    }
    // The check file announces records but none were found: an empty RecordFile takes their place,
    // so the caller can tell this from a tree without records, which gives nullopt.
    if (!file && check.announcesRecords) file.emplace();
    if (file && file->badHeader) {
        loggo::Warn("%v/%v does not begin as a record file: none of its records is read", in,
                    RECORDS_NAME);
    }
    // Skipped after a bad header, so one file gets one warning at most.
    if (file && !file->badHeader && file->damagedLines > 0) {
        loggo::Warn("%v/%v: %v of its lines cannot be read: they are damaged", in, RECORDS_NAME,
                    file->damagedLines);
    }
    return file;
}

}  // namespace alg
