#include "alg/decide.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "alg/cipher.h"
#include "alg/path.h"
#include "alg/sealedset.h"
#include "alg/setcheck.h"

namespace alg {

namespace {

// The room left for the plain file's base name by the longest name of its set,
// its last member's: a part's name is longer than the sealed file's.
std::size_t baseNameRoom(std::int64_t size, std::int64_t split) {
    PartCursor cursor;
    for (std::int64_t at = 0; at < size; at += BLOCK_SIZE) {
        cursor.advance(std::min(BLOCK_SIZE, size - at), split);
    }
    const std::string last =
        cursor.post == 0 ? sealedName("") : partName(sealedName(""), cursor.post - 1);
    return NAME_MAX - last.size();
}

// path with its leading input directory replaced by output; any other path unchanged.
std::string mirrored(const std::string& path, const std::string& input, const std::string& output) {
    if (!path.starts_with(input + "/")) return path;
    return output + path.substr(input.size());
}

// The opened input's part of a decision: handled, no regular file, or the
// open's failure.
Decision openedDecision(const InputOpen& opened) {
    if (opened.error) return {Outcome::Handled, opened.error->message()};
    if (!opened.regular) return {Outcome::NotRegular, ""};
    return {};
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the output holds the whole set that a seal of the plain file ss
// would write, sealed from it as it is now as far as its length and
// modification time tell (the seal gives the sealed file the source's time).
bool sealedAlready(const std::string& ss, const std::string& outputss, const DecideContext& context,
                   const Walked* walked) {
    struct stat source {};
    if (walked != nullptr && !S_ISLNK(walked->mode)) {
        source.st_mode = walked->mode;
        source.st_size = walked->size;
        source.st_mtim = walked->mtime;
    } else if (::stat(ss.c_str(), &source) != 0) {
        return false;
    }
    if (!S_ISREG(source.st_mode)) return false;
    const Listing listing =
        context.outputs != nullptr ? context.outputs->entriesOf(dirName(outputss)) : nullptr;
    return wholeSealedSet(outputss, static_cast<std::int64_t>(source.st_size), context.split,
                          &source.st_mtim, listing.get())
        .has_value();
}

// What the link ss leads to, as a link passed over is counted.
Outcome linkKind(const std::string& ss) {
    struct stat st {};
    if (::stat(ss.c_str(), &st) != 0) return Outcome::DanglingLink;
    if (S_ISDIR(st.st_mode)) return Outcome::LinkToDir;
    return S_ISREG(st.st_mode) ? Outcome::LinkToFile : Outcome::NotRegular;
}

bool isLink(const std::string& ss, struct stat& st) {
    return ::lstat(ss.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

template <class Start>
Start passedOver(Outcome outcome) {
    Start start;
    start.decision.outcome = outcome;
    return start;
}

template <class Start>
Start stopped(Start start, std::string abort) {
    start.decision.abort = std::move(abort);
    return start;
}

}  // namespace

std::optional<std::vector<SetMember>> wholeSealedSet(const std::string& outputss,
                                                     std::int64_t length, std::int64_t split,
                                                     const struct timespec* mtime,
                                                     const std::vector<DirEntry>* listing) {
    const std::string dir = dirName(outputss);
    // A member's type, size and time as a listing or a look finds it.
    const auto status = [&](const std::string& name, struct stat& st) {
        if (listing == nullptr) return ::lstat((dir + "/" + name).c_str(), &st) == 0;
        const DirEntry* entry = findEntry(*listing, name);
        if (entry == nullptr) return false;
        st.st_mode = entry->mode;
        st.st_size = entry->size;
        st.st_mtim = entry->mtime;
        return true;
    };
    const std::string sealed = sealedName(baseName(outputss));
    std::vector<SetMember> members = sealMembers(sealed, length, split);
    for (std::size_t i = 0; i < members.size(); ++i) {
        struct stat member {};
        if (!status(members[i].name, member) || !S_ISREG(member.st_mode) ||
            member.st_size != members[i].size) {
            return std::nullopt;
        }
        if (i == 0 && mtime != nullptr && !sameTime(member.st_mtim, *mtime)) return std::nullopt;
    }
    // A part past the set's last would be read as part of it: then it is not whole.
    struct stat past {};
    if (status(partName(sealed, static_cast<std::int64_t>(members.size()) - 1), past)) {
        return std::nullopt;
    }
    return members;
}

Walked walkedOf(const DirEntry& entry) {
    return {entry.mode, entry.size, entry.mtime};
}

std::optional<Outcome> passedOverByName(bool doen, std::string_view base) {
    const FileClass wanted = doen ? FileClass::Plain : FileClass::Sealed;
    if (classify(base) == wanted) return std::nullopt;
    return passedOverAs(base);
}

InputOpen lookOnly(const std::string& path, File& /*file*/, struct stat& st) {
    return lookAtInput(path, st);
}

FileStart decideSeal(const std::string& ss, const DecideContext& context, const InputOpener& open,
                     const Walked* walked) {
    if (context.done.contains(ss)) return passedOver<FileStart>(Outcome::Done);
    const std::string base = baseName(ss);
    if (isPartName(base)) return passedOver<FileStart>(Outcome::PartFile);
    FileStart start;
    // The walk saw what is no link as it is; only a link is looked at again.
    const bool maybeLink = walked == nullptr || S_ISLNK(walked->mode);
    if (context.links != LinkPolicy::Follow && maybeLink && isLink(ss, start.st)) {
        if (context.links == LinkPolicy::Skip) return passedOver<FileStart>(linkKind(ss));
        std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t n = ::readlink(ss.c_str(), target.data(), target.size());
        if (n < 0) return stopped(std::move(start), lastError("readlink", ss).message());
        target.resize(static_cast<std::size_t>(n));
        start.link = true;
        start.linkTarget = std::move(target);
        return start;
    }
    std::string outputss = mirrored(ss, context.input, context.output);
    if (context.compare == SealCompare::SizeAndTime &&
        sealedAlready(ss, outputss, context, walked)) {
        return passedOver<FileStart>(Outcome::Unchanged);
    }
    start.decision = openedDecision(open(ss, start.ifile, start.st));
    // Followed, a link that leads to no regular file is counted by what it leads to.
    struct stat linkStat {};
    if (start.decision.outcome == Outcome::NotRegular && isLink(ss, linkStat)) {
        start.decision.outcome = linkKind(ss);
    }
    if (!start.decision.handled()) return start;
    // Stopped before anything is written, not at the first part that cannot be made.
    const std::size_t room =
        baseNameRoom(static_cast<std::int64_t>(start.st.st_size), context.split);
    if (base.size() > room) {
        return stopped(std::move(start), "file name too long to seal: " + ss + " (" +
                                             std::to_string(base.size()) +
                                             " bytes; the names of its set leave room for " +
                                             std::to_string(room) + ")");
    }
    start.outputss = std::move(outputss);
    if (start.outputss == ss) return stopped(std::move(start), "filename is same " + ss);
    return start;
}

OpenStart decideOpen(const std::string& ss, const DecideContext& context, PartListings& listings,
                     const InputOpener& open) {
    if (context.done.contains(ss)) return passedOver<OpenStart>(Outcome::Done);
    OpenStart start;
    start.decision = openedDecision(open(ss, start.ifile, start.st));
    if (!start.decision.handled()) return start;
    start.outputss = mirrored(std::string(plainNameOf(ss)), context.input, context.output);
    if (start.outputss == ss) return stopped(std::move(start), "filename is same " + ss);
    // Checked before the run began; the sealed file's size is taken again now it is open.
    start.set = readSet(baseName(ss), static_cast<std::int64_t>(start.st.st_size),
                        listings.partsIn(dirName(ss)));
    if (auto refusal = wholeSetRefusal(ss, start.set)) return stopped(std::move(start), *refusal);
    return start;
}

std::optional<SysError> existingPlainRefusal(const std::string& outputss,
                                             const struct stat* existing,
                                             std::int64_t plainLength) {
    if (existing == nullptr) return std::nullopt;
    if (S_ISLNK(existing->st_mode)) return linkRefusal(outputss);
    if (S_ISREG(existing->st_mode) && existing->st_size == plainLength) return std::nullopt;
    return SysError{"open", outputss, EEXIST};
}

std::optional<std::string> partRefusal(const std::string& path, const InputOpen& opened) {
    if (opened.error) return opened.error->message();
    if (!opened.regular) return "part is not a regular file " + path;
    return std::nullopt;
}

std::optional<SysError> foreseeOutputs(const std::string& output, const std::string& dir,
                                       const std::vector<std::string>& names) {
    struct stat st {};
    // Each element below the output as the run reaches it, without following a link.
    for (std::size_t slash = output.size(); slash < dir.size();) {
        const std::size_t end = std::min(dir.find('/', slash + 1), dir.size());
        const std::string element = dir.substr(0, end);
        if (::lstat(element.c_str(), &st) != 0) return std::nullopt;  // made from here on
        if (S_ISLNK(st.st_mode)) return linkRefusal(element);
        if (!S_ISDIR(st.st_mode)) return SysError{"mkdir", element, ENOTDIR};
        slash = end;
    }
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) return linkRefusal(path);
        if (S_ISDIR(st.st_mode)) return SysError{"open", path, EISDIR};
    }
    return std::nullopt;
}

}  // namespace alg
