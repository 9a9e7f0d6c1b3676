#include "alg/done.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "alg/abort.h"
#include "alg/fileio.h"
#include "alg/outputdir.h"
#include "loggo/loggo.h"

namespace alg {

namespace {

std::string donePath(const std::string& output) {
    return output + "/" + DONE_NAME;
}

// UTF-8 encodings of the white space characters outside ASCII.
constexpr std::array<std::string_view, 19> WIDE_SPACES = {
    "\xC2\x85",      // U+0085
    "\xC2\xA0",      // U+00A0
    "\xE1\x9A\x80",  // U+1680
    "\xE2\x80\x80",  // U+2000 ... U+200A
    "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8",  // U+2028
    "\xE2\x80\xA9",  // U+2029
    "\xE2\x80\xAF",  // U+202F
    "\xE2\x81\x9F",  // U+205F
    "\xE3\x80\x80",  // U+3000
};

bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Length of the white space character (Unicode's, in UTF-8) that text begins
// (atFront) or ends with; 0 for none.
std::size_t spaceAt(std::string_view text, bool atFront) {
    if (text.empty()) return 0;
    if (isAsciiSpace(atFront ? text.front() : text.back())) return 1;
    auto matches = [&](std::string_view space) {
        return atFront ? text.starts_with(space) : text.ends_with(space);
    };
    for (std::string_view space : WIDE_SPACES) {
        if (matches(space)) return space.size();
    }
    return 0;
}

// The whole list; a read error ends it where it happened.
std::string readList(const File& file) {
    std::string bytes;
    struct stat st {};
    if (!statFile(file, st)) bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::array<char, 65536> buffer{};
    for (;;) {
        std::size_t n = 0;
        const std::span<std::uint8_t> into(reinterpret_cast<std::uint8_t*>(buffer.data()),
                                           buffer.size());
        if (readSome(file, into, n) || n == 0) break;
        bytes.append(buffer.data(), n);
    }
    return bytes;
}

// A crash in the middle of an append leaves a piece without its line feed;
// the next append would join onto it, making one wrong entry of two. Cut back
// to the whole lines before anything is appended.
void cutTornLine(const std::string& path, const std::string& bytes) {
    const std::size_t whole = bytes.rfind('\n') + 1;  // npos + 1 is 0: no whole line
    loggo::Info("load Done cut a torn last line: %v", bytes.substr(whole));
    File file;
    if (auto err = openOutputFile(path, O_WRONLY, 0, file)) showError(*err);
    if (::ftruncate(file.fd(), static_cast<off_t>(whole)) != 0) {
        showError(lastError("truncate", path));
    }
}

}  // namespace

std::string_view whyNotListed(std::string_view ss) {
    if (ss.find('\n') != std::string_view::npos) return "the name holds a line feed";
    if (ss.find('\r') != std::string_view::npos) return "the name holds a carriage return";
    if (spaceAt(ss, true) != 0 || spaceAt(ss, false) != 0) {
        return "the name begins or ends with white space";
    }
    return {};
}

std::vector<std::string> parseDone(std::string_view bytes) {
    std::vector<std::string> entries;
    for (std::size_t end = bytes.find('\n'); end != std::string_view::npos;
         end = bytes.find('\n')) {
        entries.emplace_back(bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
    }
    return entries;
}

// Read-only opens of the done list do not wait for a writer of a FIFO planted
// under its name.
constexpr int READ_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY;

DoneSet peekDone(const std::string& output) {
    DoneSet done;
    File file;
    if (openFile(donePath(output), READ_FLAGS, 0, file)) return done;
    for (std::string& entry : parseDone(readList(file))) done.insert(std::move(entry));
    return done;
}

void loadDone(const std::string& output, DoneSet& done) {
    if (auto err = mkdirAll(output, 0777)) showError(*err);
    const std::string path = donePath(output);
    File file;
    if (openOutputFile(path, READ_FLAGS, 0, file)) {
        if (auto err = openOutputFile(path, O_RDWR | O_CREAT | O_TRUNC, 0666, file)) {
            showError(*err);
        }
    }
    // Its appends would wait for a reader of a FIFO, or write into a device.
    struct stat st {};
    if (auto err = statFile(file, st)) showError(*err);
    if (!S_ISREG(st.st_mode)) showErrorStr("done list " + path + " is not a regular file");
    const std::string bytes = readList(file);
    for (std::string& entry : parseDone(bytes)) {
        loggo::Info("load Done %v", entry);
        done.insert(std::move(entry));
    }
    if (!bytes.empty() && bytes.back() != '\n') cutTornLine(path, bytes);
}

std::optional<SysError> saveDone(const std::string& output,
                                 const std::vector<std::string>& entries) {
    File file;
    if (auto err = openOutputFile(donePath(output), O_WRONLY | O_APPEND | O_CREAT, 0666, file)) {
        return err;
    }
    struct stat before {};
    if (auto err = statFile(file, before)) return err;
    std::string lines;
    std::vector<const std::string*> saved;
    for (const std::string& ss : entries) {
        // Such a name could load back as another file's entry (split at its line
        // feed, or trimmed by an earlier version of this program) and get that
        // file skipped unsealed. Left out, it is only done again.
        if (const std::string_view why = whyNotListed(ss); !why.empty()) {
            loggo::Info("save Done left out, %v: %v", why, ss);
            continue;
        }
        lines += ss;
        lines += '\n';
        saved.push_back(&ss);
    }
    // One write, so the lines land whole.
    std::size_t written = 0;
    std::optional<SysError> err = writeAll(
        file, {reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size()}, written);
    // A write that makes no progress and names no cause.
    if (!err && written < lines.size()) err = SysError{"write", file.path(), EIO};
    if (err) {
        // A torn line would join the next one appended. Should the cut fail as
        // well, the next run's load cuts it.
        if (written > 0 && ::ftruncate(file.fd(), before.st_size) != 0) {
            loggo::Warn("save Done left a torn line: %v", lastError("truncate", file.path()));
        }
        return err;
    }
    for (const std::string* ss : saved) loggo::Info("save Done %v", *ss);
    return std::nullopt;
}

void delDone(const std::string& output) {
    (void)::unlink(donePath(output).c_str());
}

}  // namespace alg
