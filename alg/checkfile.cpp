#include "alg/checkfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>

#include "alg/abort.h"
#include "alg/durable.h"
#include "alg/fileio.h"
#include "alg/outputdir.h"
#include "alg/partsize.h"
#include "alg/rundirs.h"
#include "loggo/loggo.h"

namespace alg {
namespace {

// A record is some 250 bytes; anything much longer is not one.
constexpr std::size_t MAX_CHECK_SIZE = 4096;

std::string checkPath(const std::string& root) {
    return root + "/" + CHECK_NAME;
}

// The file's bytes, up to one more than MAX_CHECK_SIZE; text is left unset
// when there is no such file; the error's text when it cannot be read. In an
// output (doen) a link of the name is refused: the seal would write the check
// file through it.
[[nodiscard]] std::optional<std::string> readCheckText(const std::string& path, bool doen,
                                                       std::optional<std::string>& text) {
    File file;
    // O_NONBLOCK: a FIFO planted under the name cannot hang the run.
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
    if (auto err = doen ? openOutputFile(path, flags, 0, file) : openFile(path, flags, 0, file)) {
        if (err->code != ENOENT && err->code != ENOTDIR) return err->message();
        // A root that is missing or no directory holds no check file; the run's
        // next steps say what is wrong with it. A name that is there all the
        // same (a link to nothing) is a check file that cannot be read: taken
        // for none, any password would go.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
        return err->message() + (S_ISLNK(st.st_mode) ? " (a symbolic link to nothing)" : "");
    }
    std::string bytes;
    std::array<std::uint8_t, MAX_CHECK_SIZE + 1> buffer{};
    while (bytes.size() <= MAX_CHECK_SIZE) {
        std::size_t n = 0;
        if (auto err = readSome(file, buffer, n)) return err->message();
        if (n == 0) break;
        bytes.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
    text = std::move(bytes);
    return std::nullopt;
}

// A check file's temporary that is not placed is removed, where it has a name.
class UnplacedTemporary {
  public:
    explicit UnplacedTemporary(const Temporary& temp) : temp_(temp) {}
    ~UnplacedTemporary() {
        if (!placed_) dropTemporary(temp_);
    }
    UnplacedTemporary(const UnplacedTemporary&) = delete;
    UnplacedTemporary& operator=(const UnplacedTemporary&) = delete;

    void placed() { placed_ = true; }

  private:
    const Temporary& temp_;
    bool placed_ = false;
};

TreeCheck refused(CheckVerdict verdict, std::string message) {
    return {verdict, std::move(message), {}, false};
}

}  // namespace

TreeCheck checkTree(const std::string& root, bool doen, const std::string& key, std::int64_t split,
                    const MatchedCheck& matched) {
    const std::string path = checkPath(root);
    std::optional<std::string> text;
    if (auto err = readCheckText(path, doen, text)) return refused(CheckVerdict::Unusable, *err);
    if (!text) return {};

    const std::string damaged = "check file " + path + " is damaged: ";
    if (text->size() > MAX_CHECK_SIZE) {
        return refused(CheckVerdict::Unusable,
                       damaged + "longer than " + std::to_string(MAX_CHECK_SIZE) + " bytes");
    }
    std::string why;
    const std::optional<CheckRecord> record = parseCheckRecord(*text, why);
    if (!record) return refused(CheckVerdict::Unusable, damaged + why);

    // Before the password: it costs no key derivation and tells the user what to type.
    if (doen && record->split != split) {
        const std::string size = partSizeText(record->split);
        return refused(CheckVerdict::OtherPartSize,
                       root + " was sealed with part size " + size + ": run with --split " + size);
    }
    // Some 0.1 s of work; once per run is enough.
    if (!matched.text.empty() && *text == matched.text) {
        return {CheckVerdict::Matches, "", matched, announcesRecords(*record)};
    }
    bool matches = false;
    MatchedCheck found{*text, {}};
    if (auto err = passwordMatches(*record, key, matches, found.recordKey)) {
        return refused(CheckVerdict::Unusable, "check file " + path + ": " + *err);
    }
    if (!matches) {
        return refused(CheckVerdict::WrongPassword,
                       doen ? root + " was sealed with another password" : "wrong password");
    }
    return {CheckVerdict::Matches, "", std::move(found), announcesRecords(*record)};
}

std::string runCheckRoot(const std::string& input, const std::string& output, bool doen) {
    std::string refusal;
    return tryRunDir(doen ? output : input, doen ? "output" : "input", refusal).value_or("");
}

void writeCheckFile(const std::string& root, const CheckRecord& record) {
    const std::string text = formatCheckRecord(record);

    DirHandle dir;
    if (auto err = openOutputRoot(root, dir)) showError(*err);
    removeLeftovers(*dir);
    Temporary temp;
    File file;
    if (auto err = createTemporary(dir, temp, file)) showError(*err);
    UnplacedTemporary unplaced(temp);
    writeBlock(file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    if (auto err = syncFile(file)) showError(*err);
    if (auto err = placeTemporary(temp, file, CHECK_NAME)) {
        // A run that held the output before this one wrote it after this run
        // found none: this run's password was never checked against it.
        if (err->code == EEXIST) {
            showErrorStr("another run wrote the check file " + checkPath(root) +
                         " while this one started; start this run again to check the password "
                         "against it");
        }
        showError(*err);
    }
    unplaced.placed();
    // So that the name just placed survives a crash.
    if (auto err = syncFile(*dir)) showError(*err);
    loggo::Info("check file written %v", checkPath(root));
}

}  // namespace alg
