#include "alg/setcompare.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "alg/abort.h"
#include "alg/inputfile.h"
#include "alg/pagecache.h"
#include "alg/pump.h"

namespace alg {

namespace {

// The members of a set read one after another as one stream.
class SetStream {
  public:
    SetStream(std::string dir, const std::vector<SetMember>& members)
        : folder(std::move(dir)), names(members) {}

    // Fills data from the stream; fewer bytes only at its end.
    std::size_t read(std::span<std::uint8_t> data) {
        std::size_t filled = 0;
        while (filled < data.size()) {
            if (!file.isOpen()) {
                if (next == names.size()) break;
                const std::string path = folder + "/" + names[next++].name;
                // A FIFO of a member's name would wait for a writer for ever.
                struct stat st {};
                if (!openInput(path, file, st)) {
                    showErrorStr("member is not a regular file " + path);
                }
                trail.emplace(file, static_cast<std::int64_t>(st.st_size));
            }
            std::size_t n = 0;
            trail->look();
            if (auto err = readSome(file, data.subspan(filled), n)) showError(*err);
            trail->passed(n);
            if (n == 0) file.close();
            filled += n;
        }
        return filled;
    }

  private:
    std::string folder;
    const std::vector<SetMember>& names;
    std::size_t next = 0;
    File file;
    // A verify of a whole backup should not push everything else out of memory.
    std::optional<ReadTrail> trail;
};

// The sealed stream held against a set's members, block after block.
class BytesMatch {
  public:
    BytesMatch(const std::string& dir, const std::vector<SetMember>& members)
        : stream_(dir, members),
          theirs_(std::make_unique_for_overwrite<std::uint8_t[]>(BLOCK_SIZE)) {}

    void next(std::span<const std::uint8_t> block) {
        // Once they differ, the rest is only read through, for the count.
        if (!differs_) {
            const std::size_t n = stream_.read({theirs_.get(), block.size()});
            // memcmp for the common case; the byte is looked for only once they differ.
            if (n < block.size() || std::memcmp(block.data(), theirs_.get(), n) != 0) {
                const auto [mine, other] = std::mismatch(
                    block.begin(), block.begin() + static_cast<long>(n), theirs_.get());
                differs_ = at_ + (mine - block.begin());
            }
        }
        at_ += static_cast<std::int64_t>(block.size());
    }
    // After the stream's last block, read bytes long, of a set of setLength.
    std::optional<std::int64_t> firstDifference(std::int64_t read, std::int64_t setLength) const {
        if (!differs_ && setLength > read) return read;
        return differs_;
    }

  private:
    SetStream stream_;
    std::unique_ptr<std::uint8_t[]> theirs_;
    std::int64_t at_ = 0;
    std::optional<std::int64_t> differs_;
};

}  // namespace

std::optional<std::int64_t> firstDifference(const std::string& ss, const File& ifile,
                                            std::int64_t size, const std::string& setDir,
                                            const std::vector<SetMember>& members,
                                            std::int64_t setLength, const Keystream& keystream,
                                            std::int64_t& read, std::atomic<std::int64_t>& filedone,
                                            rbuffergo::RBuffergo& ring,
                                            const std::atomic<bool>* stop) {
    BytesMatch bytes(setDir, members);
    const PumpSteps steps{
        .nextInput = [] { return std::nullopt; },
        .put =
            [&](std::span<const std::uint8_t> block) {
                abortIfStopped(stop);
                bytes.next(block);
            },
    };
    read = pump(ss, keystream, ifile, size, steps, filedone, ring);
    return bytes.firstDifference(read, setLength);
}

bool sealMatches(const std::string& ss, const File& ifile, std::int64_t size,
                 const Keystream& keystream, const RecordToMatch* record, const SetToMatch* set,
                 std::atomic<std::int64_t>& filedone, rbuffergo::RBuffergo& ring, PumpLine* line) {
    std::optional<BytesMatch> bytes;
    if (set != nullptr) bytes.emplace(set->dir, set->members);
    std::int64_t blocks = 0;
    bool macsHold = true;
    const PumpSteps steps{
        .nextInput = [] { return std::nullopt; },
        .put =
            [&](std::span<const std::uint8_t> block) {
                if (bytes) bytes->next(block);
            },
        .mac = record == nullptr
                   ? nullptr
                   : std::function([&](std::int64_t index, std::span<const std::uint8_t> sealed) {
                         return record->mac.block(record->path, index, sealed);
                     }),
        .macked = record == nullptr ? nullptr : std::function([&](const Mac& mac) {
            const auto& expected = record->record.blocks;
            macsHold = macsHold && blocks < std::ssize(expected) &&
                       sameMac(mac, expected[static_cast<std::size_t>(blocks)]);
            ++blocks;
        }),
    };
    const std::int64_t read = pump(ss, keystream, ifile, size, steps, filedone, ring, line);
    if (record != nullptr && (!macsHold || blocks != std::ssize(record->record.blocks) ||
                              read != record->record.length)) {
        return false;
    }
    return !bytes || !bytes->firstDifference(read, set->length);
}

}  // namespace alg
