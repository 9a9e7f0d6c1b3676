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

}  // namespace

std::optional<std::int64_t> firstDifference(const std::string& ss, const File& ifile,
                                            std::int64_t size, const std::string& setDir,
                                            const std::vector<SetMember>& members,
                                            std::int64_t setLength, const Keystream& keystream,
                                            std::int64_t& read, std::atomic<std::int64_t>& filedone,
                                            rbuffergo::RBuffergo& ring) {
    SetStream stream(setDir, members);
    const auto theirs = std::make_unique_for_overwrite<std::uint8_t[]>(BLOCK_SIZE);
    std::int64_t at = 0;
    std::optional<std::int64_t> differs;
    const PumpSteps steps{
        .nextInput = [] { return std::nullopt; },
        .put =
            [&](std::span<const std::uint8_t> block) {
                // Once they differ, the rest is only read through, for the count.
                if (!differs) {
                    const std::size_t n = stream.read({theirs.get(), block.size()});
                    // memcmp for the common case; the byte is looked for only once they differ.
                    if (n < block.size() || std::memcmp(block.data(), theirs.get(), n) != 0) {
                        const auto [mine, other] = std::mismatch(
                            block.begin(), block.begin() + static_cast<long>(n), theirs.get());
                        differs = at + (mine - block.begin());
                    }
                }
                at += static_cast<std::int64_t>(block.size());
            },
    };
    read = pump(ss, keystream, ifile, size, steps, filedone, ring);
    if (!differs && setLength > read) differs = read;
    return differs;
}

}  // namespace alg
