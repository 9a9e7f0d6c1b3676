/*
 * Reads, checks and appends the text file of integrity records kept in a root directory. Reading
 * goes in pieces through RecordReader: feed cuts them into lines, line gathers "b" lines of block
 * MACs until the matching "s" line completes the set, and takeEntry handles the "e" lines of tree
 * entries. finish or finishNames then hands over the result and must come last. Writing goes
 * through appendRecords, which first repairs a torn end and then adds lines in the layout the
 * reader expects. A line that does not read is counted and skipped, so one damaged line does not
 * stop the load.
 */
#include "alg/integrity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>

#include "alg/cipher.h"
#include "alg/decimal.h"
#include "alg/durable.h"
#include "alg/hex.h"
#include "alg/outputdir.h"

namespace alg {
namespace {

// Serves twice: as the size of one read, and as the amount of text appendRecords gathers before it
// writes.
constexpr std::size_t READ_PIECE = 1 << 20;
// Far beyond the longest line written (MACS_PER_LINE MACs and a path): a
// longer one is damage, and is not kept in memory while it lasts.
constexpr std::size_t MAX_LINE = 1 << 20;

std::string recordsPath(const std::string& root) {
    return root + "/" + RECORDS_NAME;
}

// A path as one field: blanks, line feeds, other control bytes, bytes beyond
// ASCII and "%" itself become "%" and two lowercase hex digits.
std::string escapePath(std::string_view path) {
    std::string text;
    text.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<std::uint8_t>(c);
        // "a b%" becomes "a%20b%25". Splitting lines at line feeds and fields at blanks depends on
        // no path bringing either in raw; "%" is escaped so that the way back is unambiguous.
        if (byte <= 0x20 || byte >= 0x7f || c == '%') {
            text += '%';
            text += hexText(std::span(&byte, 1));
        } else {
            text += c;
        }
    }
    return text;
}

std::optional<std::string> unescapePath(std::string_view text) {
    if (text.find('%') == std::string_view::npos) {
        if (text.empty()) return std::nullopt;
        return std::string(text);
    }
    std::string path;
    path.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            path += text[i];
            continue;
        }
        // An escape cut off by the end of the text is refused here: "a%2" leaves one digit, which
        // is no pair, and "a%" leaves none, which decodes to zero bytes rather than one.
        const std::optional<std::vector<std::uint8_t>> byte = hexBytes(text.substr(i + 1, 2));
        if (!byte || byte->size() != 1) return std::nullopt;
        path += static_cast<char>((*byte)[0]);
        i += 2;
    }
    if (path.empty()) return std::nullopt;
    return path;
}

// Decimal digits without sign or leading zero, within int64_t.
std::optional<std::int64_t> number(std::string_view text) {
    const auto value = decimal(text, std::numeric_limits<std::int64_t>::max());
    if (!value) return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

std::optional<Mac> macField(std::string_view text) {
    Mac mac{};
    // The text must have exactly two digits for each byte of the MAC; a shorter or longer field is
    // refused.
    if (!hexInto(text, mac)) return std::nullopt;
    return mac;
}

// The fields of a line into parts, split at single blanks; an empty field
// (two blanks, or one at either end) makes the line none.
bool fields(std::string_view line, std::vector<std::string_view>& parts) {
    // The parts are views into line and last only as long as its text does. An empty line yields
    // one empty field and so fails, which feed relies on to report an overlong line.
    parts.clear();
    for (;;) {
        const std::size_t blank = line.find(' ');
        parts.push_back(line.substr(0, blank));
        if (parts.back().empty()) return false;
        if (blank == std::string_view::npos) return true;
        line.remove_prefix(blank + 1);
    }
}

// Permission bits in octal, at most 07777.
std::optional<std::uint32_t> modeField(std::string_view text) {
    // A leading zero is refused, so each mode has one spelling. "644" reads as 6 * 64 + 4 * 8 + 4
    // = 420.
    if (text.empty() || text.size() > 4 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint32_t mode = 0;
    for (const char c : text) {
        if (c < '0' || c > '7') return std::nullopt;
        mode = mode * 8 + static_cast<std::uint32_t>(c - '0');
    }
    return mode;
}

std::string octal(std::uint32_t value) {
    std::string text;
    // The loop runs at least once so that 0 is written as "0", which modeField accepts; an empty
    // field would make the whole line unreadable.
    do {
        text.insert(text.begin(), static_cast<char>('0' + value % 8));
        value /= 8;
    } while (value != 0);
    return text;
}

std::optional<std::uint32_t> idField(std::string_view text) {
    const auto value = decimal(text, std::numeric_limits<std::uint32_t>::max());
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// Seconds since the epoch, before it with a "-".
std::optional<std::int64_t> secondsField(std::string_view text) {
    const bool before = text.starts_with('-');
    const std::optional<std::int64_t> value = number(before ? text.substr(1) : text);
    // "-0" is refused, which leaves zero one spelling. The negation cannot overflow, as number
    // stops at the largest int64_t.
    if (!value || (before && *value == 0)) return std::nullopt;
    return before ? -*value : *value;
}

void appendBlockLine(std::string& text, const std::string& path, std::size_t first,
                     std::span<const Mac> macs) {
    // Block numbers count from 1 in the file while first counts from 0.
    text += "b " + path + " " + std::to_string(first + 1);
    for (const Mac& mac : macs) text += " " + hexText(mac);
    text += "\n";
}

// An entry line's fields as the entry they say, or none when they do not read.
std::optional<std::pair<std::string, TreeEntry>> entryOf(
    const std::vector<std::string_view>& parts) {
    // The order must match entryLine: "e", kind, path, mode, uid, gid, seconds, nanoseconds,
    // nonce, target, MAC.
    if (parts.size() != 11 || parts[1].size() != 1) return std::nullopt;
    TreeEntry entry;
    // The enumerators are the very letters of the file, so the letter is cast first and then
    // compared with the three known kinds.
    entry.kind = static_cast<EntryKind>(parts[1][0]);
    if (entry.kind != EntryKind::File && entry.kind != EntryKind::Link &&
        entry.kind != EntryKind::Dir) {
        return std::nullopt;
    }
    const std::optional<std::string> path = unescapePath(parts[2]);
    const auto mode = modeField(parts[3]);
    const auto uid = idField(parts[4]);
    const auto gid = idField(parts[5]);
    const auto sec = secondsField(parts[6]);
    const auto nsec = number(parts[7]);
    const auto mac = macField(parts[10]);
    if (!path || !mode || !uid || !gid || !sec || !nsec || *nsec > 999999999 || !mac) {
        return std::nullopt;
    }
    // Only a link carries a nonce and a target, both in hex; the other kinds must have "-" in both
    // places, so a line that mixes the two forms is refused.
    if (entry.kind == EntryKind::Link) {
        const auto nonce = hexBytes(parts[8]);
        const auto target = hexBytes(parts[9]);
        if (!nonce || nonce->size() != entry.nonce.size() || !target || target->empty()) {
            return std::nullopt;
        }
        std::copy(nonce->begin(), nonce->end(), entry.nonce.begin());
        entry.target = *target;
    } else if (parts[8] != "-" || parts[9] != "-") {
        return std::nullopt;
    }
    entry.mode = *mode;
    entry.uid = *uid;
    entry.gid = *gid;
    entry.mtime.tv_sec = static_cast<time_t>(*sec);
    entry.mtime.tv_nsec = static_cast<long>(*nsec);
    entry.mac = *mac;
    return std::pair(std::move(*path), std::move(entry));
}

// The format whose header is line (without its line end), or none.
std::optional<RecordFormat> headerFormat(std::string_view line) {
    for (const RecordFormat format : {RecordFormat::One, RecordFormat::Two}) {
        const std::string_view header = recordsHeader(format);
        // The header text includes its line feed, which feed has already cut from line.
        if (line == header.substr(0, header.size() - 1)) return format;
    }
    return std::nullopt;
}

}  // namespace

std::string_view recordsHeader(RecordFormat format) {
    return format == RecordFormat::One ? "vorlantexium records 1\n" : "vorlantexium records 2\n";
}

bool RecordNames::hasRecord(std::string_view path) const {
    // Needs sets in sorted order, which finishNames establishes.
    return std::binary_search(sets.begin(), sets.end(), path);
}

std::int64_t blockCount(std::int64_t length) {
    // Rounds up without adding to length first, which could overflow for a length near the int64_t
    // limit read from a damaged file. A length of 0 has no blocks, BLOCK_SIZE has 1 and BLOCK_SIZE
    // + 1 has 2.
    return length / BLOCK_SIZE + (length % BLOCK_SIZE != 0 ? 1 : 0);
}

std::string recordLines(std::string_view path, const IntegrityRecord& record) {
    const std::string field = escapePath(path);
    std::string text;
    const std::span<const Mac> macs(record.blocks);
    // The block lines come first and the "s" line last, since the reader takes a set only once its
    // "s" line confirms the count. MACS_PER_LINE + 1 blocks make two "b" lines, the second with a
    // single MAC; an empty file has just the "s" line.
    for (std::size_t first = 0; first < macs.size(); first += MACS_PER_LINE) {
        appendBlockLine(text, field, first,
                        macs.subspan(first, std::min(MACS_PER_LINE, macs.size() - first)));
    }
    text += "s " + field + " " + std::to_string(record.length) + " " +
            std::to_string(record.blocks.size()) + " " + hexText(record.setMac) + "\n";
    return text;
}

std::string entryLine(std::string_view path, const TreeEntry& entry) {
    const bool link = entry.kind == EntryKind::Link;
    // The "-" stands in where there is no nonce or target, because the reader refuses a line with
    // an empty field.
    return std::string("e ") + static_cast<char>(entry.kind) + " " + escapePath(path) + " " +
           octal(entry.mode) + " " + std::to_string(entry.uid) + " " + std::to_string(entry.gid) +
           " " + std::to_string(entry.mtime.tv_sec) + " " + std::to_string(entry.mtime.tv_nsec) +
           " " + (link ? hexText(entry.nonce) : "-") + " " + (link ? hexText(entry.target) : "-") +
           " " + hexText(entry.mac) + "\n";
}

// Pieces may end anywhere: the start of an unfinished line waits in partial_, and the next call
// completes it. A line that lies whole within one piece is passed on as a view, without a copy.
void RecordReader::feed(std::string_view bytes) {
    for (std::size_t end = bytes.find('\n'); end != std::string_view::npos;
         end = bytes.find('\n')) {
        // The text of an overlong line was dropped on the way; its end is reported as one empty
        // line, so that it counts as damaged once and breaks the set it stood in.
        if (overlong_) {
            overlong_ = false;
            line({});
        } else if (partial_.empty()) {
            line(bytes.substr(0, end));
        } else {
            partial_.append(bytes.substr(0, end));
            line(partial_);
            partial_.clear();
        }
        bytes.remove_prefix(end + 1);
    }
    if (overlong_) return;
    partial_.append(bytes);
    // Checked only once per call, so partial_ can reach MAX_LINE plus one piece before it is
    // dropped.
    if (partial_.size() > MAX_LINE) {
        overlong_ = true;
        partial_.clear();
    }
}

RecordFile RecordReader::finish() {
    // Block lines still waiting have no "s" line to come, so they count as unread. Text behind the
    // last line end is not parsed at all, only reported as tornEnd. The result is moved out, which
    // leaves the reader spent.
    dropPending();
    file_.tornEnd = !partial_.empty() || overlong_;
    partial_.clear();
    return std::move(file_);
}

RecordNames RecordReader::finishNames() {
    (void)finish();
    // Most often written in the walk's order, and so sorted already.
    if (!std::is_sorted(names_.sets.begin(), names_.sets.end())) {
        std::sort(names_.sets.begin(), names_.sets.end());
    }
    // A set appended more than once has its name here more than once; unique removes only
    // neighbours and so needs the sorting above.
    names_.sets.erase(std::unique(names_.sets.begin(), names_.sets.end()), names_.sets.end());
    return std::move(names_);
}

void RecordReader::dropPending() {
    // These lines read well but belong to no complete set, so they count as unread, not as
    // damaged.
    file_.unreadLines += pendingLines_;
    pendingPath_.clear();
    pending_.clear();
    pendingBlocks_ = 0;
    pendingLines_ = 0;
}

// The last line for a path wins. In Names mode only links and directories are kept, and a later
// file line for the same path erases them. Block lines that are pending stay untouched.
void RecordReader::takeEntry() {
    const auto damaged = [&] {
        ++file_.unreadLines;
        ++file_.damagedLines;
    };
    const bool namesOnly = kept_ == RecordsKept::Names;
    if (namesOnly && parts_.size() > 2 && parts_[1] == "f") {
        // A file's owner matters here only where it ends a kept link or
        // directory of its path.
        if (names_.kept.empty()) return;
        const std::optional<std::string> path = unescapePath(parts_[2]);
        // Leaves before the costly parsing of the other fields, so a file line skipped here is not
        // counted even if the rest of it is damaged.
        if (!path || !names_.kept.contains(*path)) return;
    }
    std::optional<std::pair<std::string, TreeEntry>> entry = entryOf(parts_);
    if (!entry) return damaged();
    auto& [path, value] = *entry;
    if (!namesOnly) {
        file_.entries.set(path, value);
    } else if (value.kind == EntryKind::File) {
        names_.kept.erase(path);
    } else {
        names_.kept.insert_or_assign(std::move(path), std::move(value));
    }
}

// The first line must be a known header. If it is not, it falls through to the damaged count, and
// so does every line after it.
void RecordReader::line(std::string_view text) {
    if (!headerSeen_) {
        headerSeen_ = true;
        const std::optional<RecordFormat> format = headerFormat(text);
        file_.badHeader = !format;
        if (format) {
            file_.format = *format;
            return;
        }
    }
    // Behind a damaged header nothing is trusted to be a record of this kind.
    const auto damaged = [&] {
        ++file_.unreadLines;
        ++file_.damagedLines;
    };
    if (file_.badHeader) return damaged();
    const bool split = fields(text, parts_);
    // A bad line also ends the set being gathered: what came before it can no longer be shown to
    // be complete.
    const auto bad = [&] {
        dropPending();
        damaged();
    };
    // Entries stand between sets, never among a set's lines.
    if (split && parts_[0] == "e") return takeEntry();
    if (!split || parts_.size() < 3 || parts_[0].size() != 1) return bad();
    std::optional<std::string> path = unescapePath(parts_[1]);
    const std::optional<std::int64_t> first = number(parts_[2]);
    if (!path || !first) return bad();

    if (parts_[0] == "b") {
        // After "b" lines with 3 MACs in all, the next one for that path must start at 4. Anything
        // else drops what was gathered and must itself start a set at 1, even for the same path.
        const bool continues = *path == pendingPath_ && *first == pendingBlocks_ + 1;
        if (!continues) {
            dropPending();
            if (*first != 1) return bad();
            pendingPath_ = std::move(*path);
        }
        for (std::size_t i = 3; i < parts_.size(); ++i) {
            const std::optional<Mac> mac = macField(parts_[i]);
            // MACs already taken from this line go with the pending ones; the line is not yet in
            // pendingLines_, so it is counted once.
            if (!mac) return bad();
            // The other modes count the blocks without storing them, which still lets the "s" line
            // be checked.
            if (kept_ == RecordsKept::All) pending_.push_back(*mac);
            ++pendingBlocks_;
        }
        ++pendingLines_;
        return;
    }
    if (parts_[0] != "s" || parts_.size() != 5) return bad();
    const std::int64_t length = *first;
    const std::optional<std::int64_t> count = number(parts_[3]);
    const std::optional<Mac> setMac = macField(parts_[4]);
    // The count must follow from the length, so a set whose two numbers disagree is refused before
    // its blocks are compared.
    if (!count || !setMac || *count != blockCount(length)) return bad();
    // A set without blocks has no block lines; any other needs all of its own.
    if (*count > 0 && (*path != pendingPath_ || pendingBlocks_ != *count)) return bad();
    // Left-over block lines do not spoil an empty file's set; they are merely counted as unread.
    if (*count == 0 && pendingLines_ > 0) dropPending();
    if (kept_ == RecordsKept::Names) {
        names_.sets.push_back(std::move(*path));
    } else if (kept_ == RecordsKept::All) {
        // A later record for the same path replaces the earlier one in all its fields.
        IntegrityRecord& record = file_.records[std::move(*path)];
        record.length = length;
        record.blocks = std::move(pending_);
        record.setMac = *setMac;
    }
    // Reset by hand rather than through dropPending, which would count the lines just used as
    // unread.
    pending_ = {};
    pendingPath_.clear();
    pendingBlocks_ = 0;
    pendingLines_ = 0;
}

namespace {

// Feeds the record file of root to reader; found false when it is not there.
std::optional<SysError> readRecordFile(const std::string& root, RecordReader& reader, bool& found) {
    found = false;
    File in;
    if (auto err = openFile(recordsPath(root), O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, in)) {
        if (err->code == ENOENT) return std::nullopt;
        return err;
    }
    std::vector<std::uint8_t> piece(READ_PIECE);
    for (;;) {
        std::size_t n = 0;
        if (auto err = readSome(in, piece, n)) return err;
        if (n == 0) break;
        reader.feed({reinterpret_cast<const char*>(piece.data()), n});
    }
    // Set only after the last piece, so a caller never takes a half-read file for a whole one.
    found = true;
    return std::nullopt;
}

}  // namespace

std::optional<SysError> loadRecords(const std::string& root, std::optional<RecordFile>& file,
                                    RecordsKept kept) {
    RecordReader reader(kept);
    bool found = false;
    if (auto err = readRecordFile(root, reader, found)) return err;
    // file is left as it was when there is no record file, so a caller that passes it empty can
    // tell the two cases apart.
    if (found) file = reader.finish();
    return std::nullopt;
}

std::optional<SysError> loadRecordNames(const std::string& root,
                                        std::optional<RecordNames>& names) {
    RecordReader reader(RecordsKept::Names);
    bool found = false;
    if (auto err = readRecordFile(root, reader, found)) return err;
    if (found) names = reader.finishNames();
    return std::nullopt;
}

// Cuts a torn last piece off the file, so that size ends after its last line
// end. A piece longer than any line this tool writes is not its own: it is
// left, ended, as one damaged line.
std::optional<SysError> cutTornEnd(File& out, const std::string& path, off_t& size,
                                   std::string& text) {
    // Looks back just far enough to find the line end before any piece this tool could have left,
    // without reading the whole file.
    std::vector<char> tail(static_cast<std::size_t>(std::min<off_t>(size, MAX_LINE + 2)));
    const off_t from = size - static_cast<off_t>(tail.size());
    if (::pread(out.fd(), tail.data(), tail.size(), from) != std::ssize(tail)) {
        return lastError("read", path);
    }
    const auto end = std::find(tail.rbegin(), tail.rend(), '\n');
    if (end == tail.rbegin()) return std::nullopt;
    if (end == tail.rend() && from > 0) {
        text = "\n";
        return std::nullopt;
    }
    // With 10 bytes and the last line end at offset 6, rend - end is 7, so bytes 0 to 6 stay. A
    // short file without any line end is cut to 0, and appendRecords then writes the header anew.
    const off_t keep = from + (tail.rend() - end);
    if (::ftruncate(out.fd(), keep) != 0) return lastError("truncate", path);
    size = keep;
    return std::nullopt;
}

std::optional<SysError> recordFormatOf(const std::string& root, RecordFormat& format) {
    // Stays the answer when the file is missing, when its first 64 bytes hold no line end, or when
    // the header is unknown.
    format = NEW_RECORD_FORMAT;
    File in;
    if (auto err = openFile(recordsPath(root), O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, in)) {
        if (err->code == ENOENT) return std::nullopt;
        return err;
    }
    std::array<std::uint8_t, 64> head{};
    std::size_t n = 0;
    // One read may return less than asked for, so it repeats until the buffer is full or the file
    // ends; got starts at 1 only to enter the loop.
    for (std::size_t got = 1; got != 0 && n < head.size(); n += got) {
        if (auto err = readSome(in, std::span(head).subspan(n), got)) return err;
    }
    const std::string_view text(reinterpret_cast<const char*>(head.data()), n);
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    format = headerFormat(text.substr(0, end)).value_or(NEW_RECORD_FORMAT);
    return std::nullopt;
}

std::optional<SysError> appendRecords(const std::string& root, RecordFormat format,
                                      const RecordList& records, const EntryList& entries,
                                      File* unsynced) {
    const std::string path = recordsPath(root);
    File out;
    // Opened for reading too, because cutTornEnd looks at the tail; O_APPEND puts the writes at
    // the new end after a cut.
    if (auto err = openOutputFile(path, O_RDWR | O_APPEND | O_CREAT, 0666, out)) return err;
    struct stat st {};
    if (auto err = statFile(out, st)) return err;

    std::string text;
    // A kill in the middle of an append left its last line without its end.
    // That append never reached its flush, so no done-list line counts on it:
    // the piece is cut off, and a line that cannot be read stays a sign of
    // damage.
    off_t size = st.st_size;
    if (size > 0) {
        if (auto err = cutTornEnd(out, path, size, text)) return err;
    }
    // size is the length after the cut, so a file that held only a torn header gets a fresh one.
    if (size == 0) text = recordsHeader(format);
    const auto write = [&] {
        std::size_t written = 0;
        auto err = writeAll(out, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                            written);
        // writeAll can stop short without an error; that must not pass for success, so it is
        // reported as a full disk.
        if (!err && written < text.size()) err = SysError{"write", path, ENOSPC};
        text.clear();
        return err;
    };
    const auto flushPiece = [&]() -> std::optional<SysError> {
        if (text.size() < READ_PIECE) return std::nullopt;
        return write();
    };
    for (const auto& [set, record] : records) {
        text += recordLines(set, record);
        if (auto err = flushPiece()) return err;
    }
    for (const auto& [entryPath, entry] : entries) {
        text += entryLine(entryPath, entry);
        if (auto err = flushPiece()) return err;
    }
    // Writes what stayed below the threshold; without it a small batch would never reach the file.
    if (auto err = write()) return err;
    // The caller takes over the open file and the duty to flush it; the directory of a new file is
    // not flushed on this way either.
    if (unsynced != nullptr) {
        *unsynced = std::move(out);
        return std::nullopt;
    }
    if (auto err = syncFile(out)) return err;
    if (st.st_size != 0) return std::nullopt;
    // A new file's name, too, must survive a crash.
    File dir;
    if (auto err = openFile(root, O_RDONLY | O_DIRECTORY, 0, dir)) return err;
    return syncFile(dir);
}

bool recordHolds(const RecordMac& mac, std::string_view path, const IntegrityRecord& record) {
    // The path goes into the MAC along with the length and block MACs, so a record placed under
    // another path does not hold. This checks the record alone, not the data of the blocks.
    return sameMac(mac.set(path, record.length, record.blocks), record.setMac);
}

}  // namespace alg
