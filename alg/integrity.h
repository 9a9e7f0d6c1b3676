// Integrity records: for every sealed set of a tree, its plain length, a MAC
// of each 1 MiB block and one of the whole set, kept in one append-only state
// file at the tree's root. Lines are only ever appended; the last record of a
// path wins, and a torn or damaged line takes no record with it but its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alg/entrymap.h"
#include "alg/fileio.h"
#include "alg/pathmap.h"
#include "alg/recordmac.h"
#include "alg/treeentry.h"

namespace alg {

inline constexpr const char* RECORDS_NAME = "vorlantexiumRECORDS";
// The first line of a record file of format, with its line end.
std::string_view recordsHeader(RecordFormat format);
// The block MACs one line holds at most, so that no line grows without end.
inline constexpr std::size_t MACS_PER_LINE = 1024;

struct IntegrityRecord {
    std::int64_t length = 0;  // of the plain file, which the set's members add up to
    std::vector<Mac> blocks;  // block 1 first
    Mac setMac{};
};

// The sets' records by the sealed file's path relative to the tree root
// ("sub/a.bin.vorlantexium").
using RecordMap = PathMap<IntegrityRecord>;

struct RecordFile {
    RecordMap records;
    EntryMap entries;  // links, directories and owners; the last of a path wins
    std::int64_t unreadLines =
        0;  // lines that gave no record: damaged, or a set's unfinished lines
    // Of those, the lines that are not what this tool writes, or contradict
    // their neighbours: damage. A kill leaves only unfinished lines.
    std::int64_t damagedLines = 0;
    bool tornEnd = false;    // a last piece without its line end, as a kill leaves it
    bool badHeader = false;  // the first line is not the header: nothing else is read
    // As the header says; the block MACs of every record follow it.
    RecordFormat format = NEW_RECORD_FORMAT;
};

// The format of root's record file, as its first line says; NEW_RECORD_FORMAT
// for none, an empty one, or one whose first line is no header of a format
// (whose lines nothing reads). A writer appends in the format it finds.
[[nodiscard]] std::optional<SysError> recordFormatOf(const std::string& root, RecordFormat& format);

// The blocks a plain length makes: ceil(length / 1 MiB).
std::int64_t blockCount(std::int64_t length);

// The lines of one record, without the header.
std::string recordLines(std::string_view path, const IntegrityRecord& record);

// The line of one entry: "e KIND PATH MODE UID GID SEC NSEC NONCE TARGET MAC".
std::string entryLine(std::string_view path, const TreeEntry& entry);

using RecordList = std::vector<std::pair<std::string, IntegrityRecord>>;
using EntryList = std::vector<std::pair<std::string, TreeEntry>>;

// What a reader without the password needs of a record file: which sets
// have a record, and the links and directories it keeps.
struct RecordNames {
    std::vector<std::string> sets;  // in byte order, each once
    // Links and directories by path, in byte order: the entries of the
    // whole file of another kind, less the paths whose last entry is a file's.
    std::map<std::string, TreeEntry, std::less<>> kept;
    bool hasRecord(std::string_view path) const;
};

// What a reader keeps of the lines it reads; every line is read alike.
enum class RecordsKept {
    All,
    Names,    // for finishNames: no MAC of a set and no file's owner
    Entries,  // the entries alone, for a seal that holds its files against them
};

// Reads a record file's bytes piece by piece, so that the file never lies in
// memory whole beside its records.
class RecordReader {
  public:
    explicit RecordReader(RecordsKept kept = RecordsKept::All) : kept_(kept) {}
    void feed(std::string_view bytes);
    RecordFile finish();
    RecordNames finishNames();

  private:
    void line(std::string_view text);
    void dropPending();
    void takeEntry();

    const RecordsKept kept_;
    RecordFile file_;
    RecordNames names_;
    std::string partial_;    // the bytes of a line not ended yet
    bool overlong_ = false;  // the line going on is too long to be one: dropped at its end
    bool headerSeen_ = false;
    std::vector<std::string_view> parts_;  // the fields of the line at hand
    std::string pendingPath_;  // the set whose block lines came so far, without its set line
    std::vector<Mac> pending_;
    std::int64_t pendingBlocks_ = 0;
    std::int64_t pendingLines_ = 0;
};

// The record file of root, or none when it is not there; of its sets'
// records none with RecordsKept::Entries.
[[nodiscard]] std::optional<SysError> loadRecords(const std::string& root,
                                                  std::optional<RecordFile>& file,
                                                  RecordsKept kept = RecordsKept::All);
// The same for a reader without the password: the names only, much quicker
// for a tree of many sets.
[[nodiscard]] std::optional<SysError> loadRecordNames(const std::string& root,
                                                      std::optional<RecordNames>& names);

// Appends the lines of records to root's record file, making it with its
// header of format where missing, after cutting off a torn last piece; then flushes
// it (and root, when it made the file) to stable storage. Given unsynced,
// it flushes nothing and hands the file back open instead, for a flush of
// its file system that the caller makes before it relies on the lines.
// The entries' lines follow the records'.
[[nodiscard]] std::optional<SysError> appendRecords(const std::string& root, RecordFormat format,
                                                    const RecordList& records,
                                                    const EntryList& entries = {},
                                                    File* unsynced = nullptr);

// Whether the record's set MAC holds for path: a record damaged anywhere, or
// moved to another path, does not.
bool recordHolds(const RecordMac& mac, std::string_view path, const IntegrityRecord& record);

}  // namespace alg
