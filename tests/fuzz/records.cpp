// The integrity record file's reader: whatever the bytes, it ends; every
// record it keeps has as many block MACs as its length makes blocks, and
// reads back alike from the lines it is written as; a reader of the names
// alone keeps the same sets, links and directories; a file of either
// format reads back as the one its header names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "alg/integrity.h"
#include "require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    alg::RecordReader reader;
    // Fed in two pieces, cut where the first byte says: lines may span them.
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    reader.feed(bytes.substr(0, cut));
    reader.feed(bytes.substr(cut));
    const alg::RecordFile file = reader.finish();
    fuzz::require(file.unreadLines >= 0, "lines are counted up");
    alg::RecordReader namesReader(alg::RecordsKept::Names);
    namesReader.feed(bytes.substr(0, cut));
    namesReader.feed(bytes.substr(cut));
    const alg::RecordNames names = namesReader.finishNames();
    fuzz::require(names.sets.size() == file.records.size(), "the names reader keeps every set");
    for (const std::string& set : names.sets) {
        fuzz::require(file.records.contains(set), "the names reader keeps no other set");
    }
    std::size_t kept = 0;
    for (const auto& [path, entry] : file.entries) {
        if (entry.kind == alg::EntryKind::File) continue;
        ++kept;
        const auto named = names.kept.find(path);
        fuzz::require(named != names.kept.end() && named->second.mac == entry.mac,
                      "the names reader keeps every link and directory");
    }
    fuzz::require(names.kept.size() == kept, "the names reader keeps no other entry");
    for (const auto& [path, record] : file.records) {
        fuzz::require(!path.empty(), "a record names its set");
        fuzz::require(record.length >= 0, "a length is not negative");
        fuzz::require(std::ssize(record.blocks) == alg::blockCount(record.length),
                      "a record has a MAC for each block of its length");
        alg::RecordReader again;
        again.feed(std::string(alg::recordsHeader(file.format)) + alg::recordLines(path, record));
        const alg::RecordFile written = again.finish();
        fuzz::require(written.unreadLines == 0 && written.records.size() == 1,
                      "a kept record is written as lines that read back");
        const alg::IntegrityRecord& back = written.records.at(path);
        fuzz::require(back.length == record.length && back.blocks == record.blocks &&
                          back.setMac == record.setMac,
                      "a kept record reads back alike");
        fuzz::require(written.format == file.format, "the header says the format it is read as");
    }
    return 0;
}
