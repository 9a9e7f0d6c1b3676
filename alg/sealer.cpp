#include "alg/sealer.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>
#include <vector>

#include "alg/abort.h"
#include "alg/cipher.h"
#include "alg/durable.h"
#include "alg/fileio.h"
#include "alg/inputfile.h"
#include "alg/partcheck.h"
#include "alg/path.h"
#include "alg/pump.h"
#include "alg/sealedset.h"
#include "alg/setcheck.h"
#include "loggo/loggo.h"

namespace alg {
namespace {

using loggo::Info;

// Outputs stay private until they are complete and take their source's bits.
constexpr mode_t FILE_MODE = 0600;
constexpr mode_t DIR_MODE = 0777;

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

// Whether file's next bytes are expected, and at its end when expected is
// empty; a read error counts as a difference.
bool holdsNext(const File& file, std::span<const std::uint8_t> expected) {
    std::vector<std::uint8_t> bytes(std::max<std::size_t>(expected.size(), 1));
    std::size_t have = 0;
    while (have < bytes.size()) {
        std::size_t n = 0;
        if (readSome(file, std::span(bytes).subspan(have), n)) return false;
        if (n == 0) break;
        have += n;
    }
    return have == expected.size() && std::equal(expected.begin(), expected.end(), bytes.begin());
}

std::int32_t countDone(std::atomic<std::int32_t>& jobdone) {
    return jobdone.fetch_add(1) + 1;
}

// Opens name in dir for writing from its start. A file of the name that cannot
// be written, such as a member that took a read-only file's bits, is replaced.
[[nodiscard]] std::optional<SysError> createOutput(const File& dir, const std::string& name,
                                                   File& file) {
    auto err = openIn(dir, name, O_WRONLY | O_CREAT | O_TRUNC, FILE_MODE, file);
    if (!err || err->code != EACCES || ::unlinkat(dir.fd(), name.c_str(), 0) != 0) return err;
    return openIn(dir, name, O_WRONLY | O_CREAT | O_EXCL, FILE_MODE, file);
}

// A file system without Unix bits (FAT and the like) keeps the data all the same.
bool attributesUnsupported(int code) {
    return code == EPERM || code == EOPNOTSUPP || code == ENOTSUP;
}

void checkAttributeStep(int rc, const char* op, const File& file, const char* what) {
    if (rc == 0) return;
    const SysError err = lastError(op, file.path());
    if (!attributesUnsupported(err.code)) showError(err);
    Info("%v not kept: %v", what, err);
}

// Gives an output its source's permission bits and modification time; done
// after the last write, which would set the time anew.
void carryAttributes(const File& file, const struct stat& source) {
    checkAttributeStep(::fchmod(file.fd(), source.st_mode & 0777), "chmod", file,
                       "permission bits");
    const struct timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
    checkAttributeStep(::futimens(file.fd(), times), "utimens", file, "modification time");
}

bool isBelow(const std::string& path, const std::string& dir) {
    return dir == "/" ? path.size() > 1 && path.front() == '/' : path.starts_with(dir + "/");
}

// The files of a directory come one after another: the directory is opened
// once for all of them, from the last one where it lies below that, as it
// mostly does in a walk depth first.
const File& requireOutputDir(const std::string& dir, const std::string& output, RunShared& shared) {
    if (dir == shared.outputDir) return *shared.outputDirHandle;
    if (!shared.root) {
        if (auto err = openOutputRoot(output, shared.root)) showError(*err);
    }
    const bool belowLast = shared.outputDirHandle && isBelow(dir, shared.outputDir);
    DirHandle handle;
    bool made = false;
    if (auto err = openDirBelow(belowLast ? shared.outputDirHandle : shared.root, dir, DIR_MODE,
                                handle, made)) {
        showError(*err);
    }
    shared.outputDir = dir;
    shared.outputDirHandle = std::move(handle);
    shared.outputDirMade = made;
    return *shared.outputDirHandle;
}

// A temporary a dead run left in the directory would stay there for good:
// looked for once, before this run writes temporaries of its own there.
void sweepOnce(RunShared& shared) {
    if (shared.swept.insert(shared.outputDir).second && !shared.outputDirMade) {
        removeLeftovers(*shared.outputDirHandle);
    }
}

void startFile(const struct stat& st, std::atomic<std::int64_t>& filetotal,
               std::atomic<std::int64_t>& filedone) {
    filedone.store(0);
    filetotal.store(static_cast<std::int64_t>(st.st_size));
}

}  // namespace

FileResult vorl(const Keystream& keystream, std::int64_t split, std::string ss,
                std::atomic<std::int32_t>& jobdone, const std::atomic<std::int32_t>& jobtotal,
                DoneSet& done, const std::string& input, const std::string& output,
                std::atomic<std::int64_t>& filetotal, std::atomic<std::int64_t>& filedone,
                RunShared& shared) {
    ss = cleanPath(ss);
    Info("start vorl : %v", ss);
    shared.batch.flushIfDue();
    if (done.contains(ss)) {
        Info("end vorl skip done : %v/%v %v", countDone(jobdone), jobtotal.load(), ss);
        return {Outcome::Done};
    }
    if (isPartName(baseName(ss))) {
        Info("end vorl skip split: %v/%v %v", countDone(jobdone), jobtotal.load(), ss);
        return {Outcome::PartFile};
    }
    File ifile;
    struct stat st {};
    if (!openInput(ss, ifile, st)) {
        Info("end vorl skip not regular: %v/%v %v", countDone(jobdone), jobtotal.load(), ss);
        return {Outcome::NotRegular};
    }
    // Stopped before anything is written, not at the first part that cannot be made.
    const std::size_t room = baseNameRoom(static_cast<std::int64_t>(st.st_size), split);
    if (baseName(ss).size() > room) {
        showErrorStr("file name too long to seal: " + ss + " (" +
                     std::to_string(baseName(ss).size()) +
                     " bytes; the names of its set leave room for " + std::to_string(room) + ")");
    }

    const std::string outputss = mirrored(ss, input, output);
    const File& outDir = requireOutputDir(dirName(outputss), output, shared);
    if (outputss == ss) showErrorStr("filename is same " + ss);
    const std::string sealed = sealedName(baseName(outputss));
    File ofile;
    if (auto err = createOutput(outDir, sealed, ofile)) showError(*err);
    startFile(st, filetotal, filedone);

    PartCursor cursor;
    const PumpSteps steps{
        .nextInput = [] { return std::nullopt; },
        .put =
            [&](std::span<const std::uint8_t> block) {
                if (cursor.advance(static_cast<std::int64_t>(block.size()), split)) {
                    // A finished member goes to disk before the set can be listed as done.
                    carryAttributes(ofile, st);
                    shared.batch.keep(std::move(ofile));
                    const std::string part = partName(sealed, cursor.post - 1);
                    if (auto err = createOutput(outDir, part, ofile)) showError(*err);
                    Info("start vorl : %v", ofile.path());
                }
                writeBlock(ofile, block);
            },
    };
    const std::int64_t bytes = pump(ss, keystream, ifile, st.st_size, steps, filedone, shared.ring);
    carryAttributes(ofile, st);
    ifile.close();
    // Parts of an earlier, longer set would be read as part of this one.
    if (!shared.outputDirMade) removeStaleParts(outDir, sealed, cursor.post);

    const std::int32_t count = countDone(jobdone);
    done.insert(ss);
    shared.batch.finish(ss, std::move(ofile));
    Info("end vorl : %v/%v %v", count, jobtotal.load(), ss);
    return {Outcome::Handled, bytes};
}

FileResult devorl(const Keystream& keystream, std::int64_t /*split*/, std::string ss,
                  std::atomic<std::int32_t>& jobdone, const std::atomic<std::int32_t>& jobtotal,
                  DoneSet& done, const std::string& input, const std::string& output,
                  std::atomic<std::int64_t>& filetotal, std::atomic<std::int64_t>& filedone,
                  RunShared& shared) {
    ss = cleanPath(ss);
    Info("start back : %v", ss);
    shared.batch.flushIfDue();
    if (done.contains(ss)) {
        Info("end back skip done : %v/%v %v", countDone(jobdone), jobtotal.load(), ss);
        return {Outcome::Done};
    }
    File ifile;
    struct stat st {};
    if (!openInput(ss, ifile, st)) {
        Info("end back skip not regular: %v/%v %v", countDone(jobdone), jobtotal.load(), ss);
        return {Outcome::NotRegular};
    }

    std::string plain = ss;
    if (plain.ends_with(SEALED_SUFFIX)) plain.resize(plain.size() - SEALED_SUFFIX.size());
    const std::string outputss = mirrored(plain, input, output);
    const File& outDir = requireOutputDir(dirName(outputss), output, shared);
    if (outputss == ss) showErrorStr("filename is same " + ss);
    sweepOnce(shared);

    const std::string inputfolderPath = dirName(ss);
    const std::vector<DirEntry>& entries = shared.listings.partsIn(inputfolderPath);
    for (const DirEntry& entry : entries) Info("back add split: %v %v", ss, entry.name);
    // Checked before the run began; the sealed file's size is taken again now it is open.
    const SetReading set = readSet(baseName(ss), static_cast<std::int64_t>(st.st_size), entries);
    requireWholeSet(ss, set);

    // The plain file is written beside its final name and moved there only when
    // complete, so the final name never holds a partial file. A file already
    // there is only read: a run killed after the move but before the listing
    // left it complete. A directory this run made holds nothing of the kind.
    const std::string plainName = baseName(outputss);
    struct stat existing {};
    const bool alreadyThere = !shared.outputDirMade && !statIn(outDir, plainName, existing);
    Temporary temp;
    File ofile;
    if (alreadyThere) {
        if (S_ISLNK(existing.st_mode)) showError(linkRefusal(outputss));
        if (!S_ISREG(existing.st_mode)) showError(SysError{"open", outputss, EEXIST});
        if (auto err = openIn(outDir, plainName, O_RDONLY, 0, ofile)) showError(*err);
    } else {
        // Errors name the file the user asked for, and a temporary's name
        // where it has one.
        if (auto err = createTemporary(shared.outputDirHandle, temp, ofile)) {
            showError(SysError{err->op, outputss, err->code});
        }
        if (!temp.name.empty()) {
            ofile.describeAs(outputss + " (temporary " + outDir.path() + "/" + temp.name + ")");
        } else {
            ofile.describeAs(outputss);
        }
    }
    startFile(st, filetotal, filedone);

    std::size_t member = 0;
    const PumpSteps steps{
        .nextInput = [&]() -> std::optional<std::int64_t> {
            if (++member == set.members.size()) return std::nullopt;
            const std::string next = inputfolderPath + "/" + set.members[member].name;
            ifile.close();
            struct stat partStat {};
            if (!openInput(next, ifile, partStat)) {
                showErrorStr("part is not a regular file " + next);
            }
            startFile(partStat, filetotal, filedone);
            Info("start back : %v", next);
            return partStat.st_size;
        },
        .put =
            [&](std::span<const std::uint8_t> block) {
                if (!alreadyThere) return writeBlock(ofile, block);
                if (!holdsNext(ofile, block)) showError(SysError{"open", outputss, EEXIST});
            },
    };
    const std::int64_t bytes = pump(ss, keystream, ifile, st.st_size, steps, filedone, shared.ring);
    ifile.close();
    if (alreadyThere) {
        // Any byte more and the file is another one, which stays as it is.
        if (!holdsNext(ofile, {})) showError(SysError{"open", outputss, EEXIST});
    } else {
        carryAttributes(ofile, st);
    }

    const std::int32_t count = countDone(jobdone);
    done.insert(ss);
    shared.batch.finish(ss, std::move(ofile), std::move(temp), alreadyThere ? "" : plainName);
    Info("end back : %v/%v %v", count, jobtotal.load(), ss);
    return {Outcome::Handled, bytes};
}

}  // namespace alg
