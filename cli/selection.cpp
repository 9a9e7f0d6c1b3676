/*
 * Builds one alg::Selection from three sources in turn: patterns on the command line, patterns
 * read from files, and a list of paths to take. The first pattern that does not parse or list that
 * cannot be read ends the work with false and a message naming the option it came from. By then
 * out may hold the patterns added so far, so a caller must not use it after a failure.
 */
#include "cli/selection.h"

#include <vector>

namespace cli {

namespace {

bool addPattern(alg::Selection& selection, const std::string& text, const std::string& origin,
                std::string& error) {
    std::optional<alg::ExcludePattern> pattern = alg::parseExcludePattern(text, error);
    if (!pattern) {
        error = origin + error;
        return false;
    }
    // Reached only with a parsed pattern, so a refused text leaves the selection as it was.
    selection.exclude(std::move(*pattern));
    return true;
}

}  // namespace

bool makeSelection(const Options& options, CommandSelection& out, std::string& error) {
    for (const std::string& text : options.excludes) {
        if (!addPattern(out.selection, text, "--exclude: ", error)) return false;
    }
    for (const std::string& file : options.excludeFrom) {
        std::vector<std::string> lines;
        if (auto err = alg::readListFile(file, lines)) {
            error = "--exclude-from: " + err->message();
            return false;
        }
        for (const std::string& line : lines) {
            if (!addPattern(out.selection, line, "--exclude-from " + file + ": ", error))
                return false;
        }
    }
    if (options.filesFrom) {
        std::vector<std::string> lines;
        if (auto err = alg::readListFile(*options.filesFrom, lines)) {
            error = "--files-from: " + err->message();
            return false;
        }
        // An empty list takes nothing, as the user asked.
        out.selection.takeListedOnly();
        for (const std::string& line : lines) out.selection.list(line);
    }
    return true;
}

}  // namespace cli
