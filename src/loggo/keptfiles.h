// The day's log file of each level, kept open from one message to the next,
// with the lines held back for it: opening, appending to and closing up to
// four files per line cost a run of many small files a fifth of its time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace loggo {

class KeptFiles {
  public:
    KeptFiles() = default;
    ~KeptFiles();
    KeptFiles(const KeptFiles&) = delete;
    KeptFiles& operator=(const KeptFiles&) = delete;

    // Appends line to the file called name for level: at once, or when held
    // back, at the next writeOut. The file is opened for appending (created
    // 0600: it names every file of a run) on first use, when the name changes with the day
    // or the directory, and when it has been removed; a failed open writes out
    // and closes every kept file and aborts with the open's error.
    void append(std::int64_t level, const std::string& name, std::string_view line, bool holdBack);
    // Writes the lines held back, one write per file. A file removed since it
    // was opened is made again first, so that its lines do not vanish with it.
    // Never throws.
    void writeOut();
    // How many bytes are held back.
    std::size_t heldBack() const { return heldBack_; }

  private:
    struct Kept {
        std::int64_t level;
        std::string name;
        int fd;
        std::string pending;
    };
    void writeOut(Kept& kept);
    void closeAll();

    std::vector<Kept> files_;  // one per level that has logged
    std::size_t heldBack_ = 0;
};

}  // namespace loggo
