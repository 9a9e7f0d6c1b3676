/*
 * Checks the directories of a command and words the refusal. operandRefusal gets the list for the
 * mode from operandsOf, tries each operand by itself with refusalOf, and only when all pass
 * compares a pair with overlapRefusal. The first problem found ends the check, so the user is told
 * of one at a time.
 */
#include "cli/operands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "alg/rundirs.h"

namespace cli {

namespace {

// An operand of a command: its name in the usage line, the path given, what
// it is for, and whether it must already be a directory.
struct Operand {
    std::string_view role;
    // Refers to the string inside Options, so the Options given to operandsOf must outlive the
    // list.
    const std::string& path;
    std::string_view purpose;
    bool mustExist;
};

// The length of the list matters to operandRefusal: two entries are also compared for overlap, one
// is checked alone, and none, for Help and Version, lets the command go on.
std::vector<Operand> operandsOf(const Options& o) {
    switch (o.mode) {
        case Mode::Seal:
            return {{"INPUT", o.input, "the directory to seal", true},
                    {"OUTPUT", o.output, "the directory the sealed files go into", false}};
        case Mode::Open:
            return {{"INPUT", o.input, "the directory of sealed files to open", true},
                    {"OUTPUT", o.output, "the directory the opened files go into", false}};
        case Mode::Verify:
            return {{"SEALED", o.input, "the directory of sealed files", true},
                    {"SOURCE", o.output, "the directory they were sealed from", true}};
        case Mode::List:
        case Mode::Check:
            return {{"SEALED", o.input, "the directory of sealed files", true}};
        case Mode::Help:
        case Mode::Version:
            break;
    }
    return {};
}

std::string quoted(std::string_view role, const std::string& path) {
    return std::string(role) + " '" + path + "'";
}

std::optional<std::string> refusalOf(const Operand& operand) {
    const std::string giveInstead = "; give " + std::string(operand.purpose);
    if (operand.path.empty()) {
        return "vorl-cli: no " + std::string(operand.role) + " directory given" + giveInstead;
    }
    // An output directory may still be missing, so a path that is not empty is enough for it at
    // this point.
    if (!operand.mustExist) return std::nullopt;
    struct stat st {};
    if (::stat(operand.path.c_str(), &st) != 0) {
        // Only a missing path gets the advice to give another one; other errors, such as a parent
        // without search permission, carry the system's reason instead.
        if (errno == ENOENT) {
            return "vorl-cli: " + quoted(operand.role, operand.path) + " does not exist" +
                   giveInstead;
        }
        return "vorl-cli: cannot reach " + quoted(operand.role, operand.path) + ": " +
               std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        return "vorl-cli: " + quoted(operand.role, operand.path) + " is not a directory" +
               giveInstead + ", which holds the files";
    }
    return std::nullopt;
}

// The engine's own refusal of two directories of which one holds the other,
// with the English line that names them.
std::optional<std::string> overlapRefusal(const Operand& first, const Operand& second) {
    std::string ignored;
    const std::optional<std::string> a = alg::tryRunDir(first.path, first.role, ignored);
    const std::optional<std::string> b = alg::tryRunDir(second.path, second.role, ignored);
    // A path that tryRunDir gives no result for ends the comparison without a refusal, and
    // whatever was put into ignored is dropped.
    if (!a || !b) return std::nullopt;
    const alg::OverlapCheck check = alg::checkOverlap(*a, *b);
    if (check.overlap == alg::Overlap::None) return std::nullopt;
    return "输入输出目录有重叠\nvorl-cli: " +
           alg::overlapDetail({*a, *b}, check, first.role, second.role) +
           "; give two directories apart from each other";
}

}  // namespace

std::optional<std::string> operandRefusal(const Options& options) {
    const std::vector<Operand> operands = operandsOf(options);
    for (const Operand& operand : operands) {
        if (auto refusal = refusalOf(operand)) return *refusal + "\n";
    }
    if (operands.size() == 2) {
        if (auto refusal = overlapRefusal(operands[0], operands[1])) return *refusal + "\n";
    }
    return std::nullopt;
}

}  // namespace cli
