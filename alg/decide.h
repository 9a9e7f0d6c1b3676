// What a run does with one listed file, and why. The run and its dry run ask
// the same questions here in the same order, so that the dry run foresees
// what the run meets; only what needs the password stays unforeseen.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alg/done.h"
#include "alg/fileio.h"
#include "alg/inputfile.h"
#include "alg/linkpolicy.h"
#include "alg/outputlistings.h"
#include "alg/partcheck.h"
#include "alg/partlistings.h"
#include "alg/runtally.h"
#include "alg/syserror.h"

namespace alg {

// Handled, passed over for a reason, or the abort the run stops with.
struct Decision {
    Outcome outcome = Outcome::Handled;
    std::string abort;  // not empty: the run stops at the file with this text
    bool handled() const { return outcome == Outcome::Handled && abort.empty(); }
};

// Why a seal (doen) or an open passes a file of this base name over without
// looking at it, or none when it hands the file on.
[[nodiscard]] std::optional<Outcome> passedOverByName(bool doen, std::string_view base);

// How a decision opens its input: the run keeps what it opened, the dry run
// only looks (lookAtInput).
using InputOpener = std::function<InputOpen(const std::string& path, File& file, struct stat& st)>;
InputOpen lookOnly(const std::string& path, File& file, struct stat& st);

// Which files a seal seals: every one, or those whose set in the output is
// not complete, or was sealed from another length or modification time, or
// (Contents) holds other bytes than a seal of the file would write.
enum class SealCompare { All, SizeAndTime, Contents };

// The members of the set that a seal of a plain file of length bytes writes at
// outputss (the path P of the set), when each is there as a regular file of
// its size, no part past the last is there, and, with mtime, the sealed file
// carries that modification time; else none. With listing, the listing of
// outputss's directory tells, and nothing is looked up.
[[nodiscard]] std::optional<std::vector<SetMember>> wholeSealedSet(
    const std::string& outputss, std::int64_t length, std::int64_t split,
    const struct timespec* mtime, const std::vector<DirEntry>* listing = nullptr);

// A file as the walk saw it, a link as itself: what a seal trusts of an
// unchanged file without looking at it again.
struct Walked {
    mode_t mode = 0;
    std::int64_t size = 0;
    struct timespec mtime {};
};
Walked walkedOf(const DirEntry& entry);

// The run's own state that a decision reads.
struct DecideContext {
    const DoneSet& done;
    const std::string& input;   // cleaned
    const std::string& output;  // cleaned
    std::int64_t split = 0;
    SealCompare compare = SealCompare::All;
    // Where given, the seal's output directories are read from here.
    OutputListings* outputs = nullptr;
    LinkPolicy links = LinkPolicy::Follow;
};

// A file handed on, up to the first byte written: the decision, and when
// handled, the input as opened and the output path.
struct FileStart {
    Decision decision;
    File ifile;
    struct stat st {};
    std::string outputss;  // seal: the path P of the set; open: the plain file
    // A link a seal keeps: st describes the link itself, and nothing is opened.
    bool link = false;
    std::string linkTarget;
};

// The seal of ss (cleaned, a plain file by its name): done, a part file, a
// link passed over by its kind or kept, no regular file, a failed open, a
// name its set cannot carry, or handled.
// walked: ss as the walk saw it, trusted for its length and time unless a
// link; else ss is looked at again.
[[nodiscard]] FileStart decideSeal(const std::string& ss, const DecideContext& context,
                                   const InputOpener& open, const Walked* walked = nullptr);

// The open of the sealed file ss (cleaned): done, no regular file, a failed
// open, or handled; set then holds its members as its directory's listing
// has them, the sealed file's size as opened. A set that would give wrong
// bytes stops it.
struct OpenStart : FileStart {
    SetReading set;
};
[[nodiscard]] OpenStart decideOpen(const std::string& ss, const DecideContext& context,
                                   PartListings& listings, const InputOpener& open);

// What stands at the plain output of an open, described without following a
// link: nothing (nullptr) or a file that an open only reads back and
// compares, or something that stops it, a link above all.
// A file of another length than the set's data is another file; one of the
// same length is compared block by block, which takes the password.
[[nodiscard]] std::optional<SysError> existingPlainRefusal(const std::string& outputss,
                                                           const struct stat* existing,
                                                           std::int64_t plainLength);

// Why a member of a set after the sealed file cannot be read, as opened.
[[nodiscard]] std::optional<std::string> partRefusal(const std::string& path,
                                                     const InputOpen& opened);

// The failures the run's creations would meet, foreseen by looking: the
// directory dir made below output element by element, then each of names
// created in it, never through a link.
[[nodiscard]] std::optional<SysError> foreseeOutputs(const std::string& output,
                                                     const std::string& dir,
                                                     const std::vector<std::string>& names);

}  // namespace alg
