#include "alg/sealer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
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
#include "loggo/loggo.h"

namespace alg {
namespace {

using loggo::Info;

constexpr mode_t FILE_MODE = 0666;
constexpr mode_t DIR_MODE = 0777;

// path with its leading input directory replaced by output; any other path unchanged.
std::string mirrored(const std::string& path, const std::string& input, const std::string& output) {
    if (!path.starts_with(input + "/")) return path;
    return output + path.substr(input.size());
}

std::int32_t countDone(std::atomic<std::int32_t>& jobdone) {
    return jobdone.fetch_add(1) + 1;
}

void record(DoneSet& done, const std::string& output, const std::string& ss) {
    done.insert(ss);
    saveDone(output, ss);
}

void startFile(const struct stat& st, std::atomic<std::int64_t>& filetotal,
               std::atomic<std::int64_t>& filedone) {
    filedone.store(0);
    filetotal.store(static_cast<std::int64_t>(st.st_size));
}

}  // namespace

FileResult vorl(const std::string& key, std::int64_t split, std::string ss,
                std::atomic<std::int32_t>& jobdone, const std::atomic<std::int32_t>& jobtotal,
                DoneSet& done, const std::string& input, const std::string& output,
                std::atomic<std::int64_t>& filetotal, std::atomic<std::int64_t>& filedone) {
    ss = cleanPath(ss);
    Info("start vorl : %v", ss);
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

    const std::string outputss = mirrored(ss, input, output);
    if (auto err = mkdirAll(dirName(outputss), DIR_MODE)) showError(*err);
    if (outputss == ss) showErrorStr("filename is same " + ss);
    const std::string sealed = sealedName(outputss);
    File ofile;
    if (auto err = openFile(sealed, O_WRONLY | O_CREAT | O_TRUNC, FILE_MODE, ofile)) {
        showError(*err);
    }
    startFile(st, filetotal, filedone);

    const Keystream& keystream = keystreamFor(key);
    PartCursor cursor;
    const PumpSteps steps{
        .nextInput = [] { return false; },
        .put =
            [&](std::span<const std::uint8_t> block) {
                if (cursor.advance(static_cast<std::int64_t>(block.size()), split)) {
                    // A finished member goes to disk before the set can be listed as done.
                    syncFile(ofile);
                    ofile.close();
                    const std::string part = partName(sealed, cursor.post - 1);
                    if (auto err = openFile(part, O_WRONLY | O_CREAT | O_TRUNC, FILE_MODE, ofile)) {
                        showError(*err);
                    }
                    Info("start vorl : %v", part);
                }
                writeBlock(ofile, block);
            },
    };
    const std::int64_t bytes = pump(ss, keystream, ifile, steps, filedone);
    syncFile(ofile);
    ifile.close();
    ofile.close();
    // Parts of an earlier, longer set would be read as part of this one.
    removeStaleParts(sealed, cursor.post);

    const std::int32_t count = countDone(jobdone);
    record(done, output, ss);
    Info("end vorl : %v/%v %v", count, jobtotal.load(), ss);
    return {Outcome::Handled, bytes};
}

FileResult devorl(const std::string& key, std::int64_t /*split*/, std::string ss,
                  std::atomic<std::int32_t>& jobdone, const std::atomic<std::int32_t>& jobtotal,
                  DoneSet& done, const std::string& input, const std::string& output,
                  std::atomic<std::int64_t>& filetotal, std::atomic<std::int64_t>& filedone) {
    ss = cleanPath(ss);
    Info("start back : %v", ss);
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
    if (auto err = mkdirAll(dirName(outputss), DIR_MODE)) showError(*err);
    if (outputss == ss) showErrorStr("filename is same " + ss);

    const std::string inputfolderPath = dirName(ss);
    std::vector<DirEntry> entries;
    if (auto err = listDir(inputfolderPath, entries)) showError(*err);
    for (const DirEntry& entry : entries) {
        if (!entry.isDir && isPartName(entry.name)) Info("back add split: %v %v", ss, entry.name);
    }
    const SetReading set = readSet(baseName(ss), static_cast<std::int64_t>(st.st_size), entries);
    // Reading would stop silently at the gap and drop the rest of the data.
    if (set.gap) showErrorStr("missing part " + inputfolderPath + "/" + *set.gap);
    // Blocks would be cut across the member's end and open to wrong bytes.
    if (set.damaged) {
        showErrorStr("damaged set " + ss + ": " + inputfolderPath + "/" + *set.damaged +
                     " is not a whole number of blocks of " + std::to_string(BLOCK_SIZE) +
                     " bytes");
    }

    // The plain file is written beside its final name and moved there only when
    // complete, so the final name never holds a partial file.
    struct stat existing {};
    if (::lstat(outputss.c_str(), &existing) == 0) showError(SysError{"open", outputss, EEXIST});
    const std::string tmp = tempPathFor(outputss);
    File ofile;
    if (auto err = openFile(tmp, O_WRONLY | O_CREAT | O_TRUNC, FILE_MODE, ofile)) {
        showError(*err);
    }
    startFile(st, filetotal, filedone);

    const Keystream& keystream = keystreamFor(key);
    std::size_t member = 0;
    const PumpSteps steps{
        .nextInput =
            [&] {
                if (++member == set.members.size()) return false;
                const std::string next = inputfolderPath + "/" + set.members[member].name;
                ifile.close();
                struct stat partStat {};
                if (!openInput(next, ifile, partStat)) {
                    showErrorStr("part is not a regular file " + next);
                }
                startFile(partStat, filetotal, filedone);
                Info("start back : %v", next);
                return true;
            },
        .put = [&](std::span<const std::uint8_t> block) { writeBlock(ofile, block); },
    };
    const std::int64_t bytes = pump(ss, keystream, ifile, steps, filedone);
    syncFile(ofile);
    ifile.close();
    ofile.close();
    placeFile(tmp, outputss);

    const std::int32_t count = countDone(jobdone);
    record(done, output, ss);
    Info("end back : %v/%v %v", count, jobtotal.load(), ss);
    return {Outcome::Handled, bytes};
}

}  // namespace alg
