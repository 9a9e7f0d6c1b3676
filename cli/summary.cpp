#include "cli/summary.h"

namespace cli {

std::string runHint(const alg::RunFigures& f) {
    if (f.tally.count(alg::Outcome::Handled) > 0) return "";
    const std::int64_t otherKind =
        f.tally.count(f.seal ? alg::Outcome::SealedFile : alg::Outcome::PlainFile);
    // A seal counts the members of sealed sets among its files, and passes them over.
    const std::int64_t ownKind = f.jobtotal - (f.seal ? f.tally.count(alg::Outcome::PartFile) : 0);
    if (ownKind == 0 && otherKind > 0) {
        return f.seal ? "INPUT holds only sealed files: did you mean open?\n"
                      : "INPUT holds only plain files: did you mean seal?\n";
    }
    if (ownKind == 0) {
        return f.seal ? "INPUT holds no file to seal\n" : "INPUT holds no sealed file to open\n";
    }
    if (f.tally.count(alg::Outcome::Done) > 0) {
        return "every file was in OUTPUT's done list from an earlier run\n";
    }
    return "";
}

}  // namespace cli
