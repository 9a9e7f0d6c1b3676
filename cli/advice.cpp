/*
 * Builds the standard error text of a failed run by matching the run's own message against two
 * known wordings and adding a remedy when one fits. Only the text is matched, so a reworded
 * message would silently lose its advice.
 */
#include "cli/advice.h"

#include <cerrno>
#include <cstring>

namespace cli {

namespace {

std::string advice(const std::string& text, std::string_view sealedRole, bool seal) {
    const std::string role(sealedRole);
    if (text.starts_with("check file ") && text.find(" is damaged: ") != std::string::npos) {
        return "the check file of " + role +
               " is what a password and a part size are checked against, and it was changed "
               "or cut short since the seal: put back a copy of it from a backup, or seal the "
               "plain files again into a new directory";
    }
    // The message must end in the system's own wording for EEXIST, as strerror gives it here; a
    // seal gets no such advice.
    if (!seal && text.ends_with(std::string(": ") + std::strerror(EEXIST))) {
        return "a file already there differs from the one sealed under its name, and an open "
               "never overwrites: move it away, or open into an empty directory";
    }
    return "";
}

}  // namespace

std::string failureLines(const alg::RunResult& result, std::string_view sealedRole, bool seal) {
    std::string lines = result.text + "\n";
    if (!result.detail.empty()) lines += "vorl-cli: " + result.detail + "\n";
    const std::string more = advice(result.text, sealedRole, seal);
    if (!more.empty()) lines += "vorl-cli: " + more + "\n";
    return lines;
}

}  // namespace cli
