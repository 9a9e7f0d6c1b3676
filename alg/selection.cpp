/*
 * Decides which paths of a tree a run takes, from exclude patterns and an optional list of names.
 * Patterns are checked and split into a glob and two flags when parsed, and the matcher relies on
 * that check. Paths and listed names are brought to one spelling first, so that plain byte
 * comparison is enough. Exclusion is tested before the list, so an excluded path stays out even
 * when it is listed. Reading a list file only yields its lines; they count once they are handed to
 * the selection.
 */
#include "alg/selection.h"

#include <fcntl.h>

#include <cstdint>
#include <span>

#include "alg/fileio.h"

namespace alg {

namespace {

// Byte for byte rather than fnmatch(3): fnmatch follows the locale, and a
// file name need not be valid in it.
struct Matcher {
    // Both are views, so the strings behind them must outlive the matcher.
    std::string_view glob;
    std::string_view path;

    // The end of the class that starts at g ("["), or npos when it is not closed.
    static std::size_t classEnd(std::string_view glob, std::size_t g) {
        // In "[!]a]" the "!" and the "]" after it are stepped over, so the class ends at index 4.
        // A backslash has no special meaning inside a class.
        std::size_t at = g + 1;
        if (at < glob.size() && (glob[at] == '!' || glob[at] == '^')) ++at;
        if (at < glob.size() && glob[at] == ']') ++at;  // a leading "]" is a member
        while (at < glob.size() && glob[at] != ']') ++at;
        return at < glob.size() ? at : std::string_view::npos;
    }

    // Needs the end found by classEnd, not npos. Bytes are compared unsigned so that ranges
    // reaching above 127 keep their order.
    bool inClass(std::size_t g, std::size_t end, unsigned char c) const {
        std::size_t at = g + 1;
        bool negated = false;
        if (glob[at] == '!' || glob[at] == '^') {
            negated = true;
            ++at;
        }
        bool found = false;
        while (at < end) {
            const auto lo = static_cast<unsigned char>(glob[at]);
            // A "-" just before the closing bracket is an ordinary member: "[a-]" takes "a" or
            // "-".
            if (at + 2 < end && glob[at + 1] == '-') {
                const auto hi = static_cast<unsigned char>(glob[at + 2]);
                found = found || (lo <= c && c <= hi);
                at += 3;
            } else {
                found = found || lo == c;
                ++at;
            }
        }
        return found != negated;
    }

    // True only when the glob from g on uses up the whole path from p on. Stars try each possible
    // length by recursion, shortest first; everything else advances both positions in the loop.
    bool match(std::size_t g, std::size_t p) const {
        while (g < glob.size()) {
            const char c = glob[g];
            if (c == '*') {
                const bool crosses = g + 1 < glob.size() && glob[g + 1] == '*';
                if (crosses) {
                    std::size_t rest = g + 2;
                    // "**/" may stand for no directory at all.
                    if (rest < glob.size() && glob[rest] == '/' && match(rest + 1, p)) return true;
                    // The end of the path is tried too, so a trailing "**" can take all that is
                    // left.
                    for (std::size_t at = p; at <= path.size(); ++at) {
                        if (match(rest, at)) return true;
                    }
                    return false;
                }
                for (std::size_t at = p;; ++at) {
                    if (match(g + 1, at)) return true;
                    if (at == path.size() || path[at] == '/') return false;
                }
            }
            if (p == path.size()) return false;
            if (c == '?') {
                if (path[p] == '/') return false;
            } else if (c == '[') {
                const std::size_t end = classEnd(glob, g);
                // The "/" is refused before the class is asked, since a negated class such as
                // "[!a]" would otherwise take it.
                if (path[p] == '/' || !inClass(g, end, static_cast<unsigned char>(path[p])))
                    return false;
                g = end;
            } else {
                // A backslash makes the next character literal; as the glob's last character it
                // stands for itself.
                const std::size_t lit = c == '\\' && g + 1 < glob.size() ? g + 1 : g;
                if (glob[lit] != path[p]) return false;
                g = lit;
            }
            ++g;
            ++p;
        }
        return p == path.size();
    }
};

// Empty for a name with no "/", which is what ends the loops that climb towards the root.
std::string_view parentOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

// Without "./" at the start, doubled "/" and a "/" at either end.
std::string normalised(std::string_view path) {
    std::string out;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        const std::string_view name = path.substr(at, end - at);
        // "./a//b/" becomes "a/b", but a "." further in stays: "a/./b" is unchanged.
        if (!name.empty() && !(name == "." && out.empty())) {
            if (!out.empty()) out += '/';
            out += name;
        }
        at = end + 1;
    }
    return out;
}

}  // namespace

bool globMatches(std::string_view glob, std::string_view path) {
    return Matcher{glob, path}.match(0, 0);
}

std::optional<ExcludePattern> parseExcludePattern(std::string_view text, std::string& error) {
    ExcludePattern pattern{std::string(text), std::string(text), false, false};
    std::string& glob = pattern.glob;
    if (glob.starts_with('/')) {
        pattern.anchored = true;
        glob.erase(0, 1);
    }
    if (glob.ends_with('/')) {
        pattern.dirOnly = true;
        while (glob.ends_with('/')) glob.pop_back();
    }
    // Tested after the slashes are stripped, so "/" alone is refused as well.
    if (glob.empty()) {
        error = "exclude pattern \"" + pattern.text + "\" matches no name";
        return std::nullopt;
    }
    // Steps over escapes and classes just as match does, so "\[" opens no class and every class
    // match meets is closed.
    for (std::size_t g = 0; g < glob.size(); ++g) {
        if (glob[g] == '\\') {
            ++g;
        } else if (glob[g] == '[') {
            const std::size_t end = Matcher::classEnd(glob, g);
            if (end == std::string::npos) {
                error = "exclude pattern \"" + pattern.text + "\": a \"[\" is not closed";
                return std::nullopt;
            }
            g = end;
        }
    }
    return pattern;
}

void Selection::takeListedOnly() {
    // An empty list differs from none: with none every path not excluded is taken, with an empty
    // one no file is. Names already listed are kept.
    if (!listed_) listed_.emplace();
}

void Selection::list(std::string_view relativePath) {
    takeListedOnly();
    listed_->insert(normalised(relativePath));
}

// Expects a normalised path. One matching pattern is enough, and no later pattern can take the
// path back in.
bool Selection::excludedAs(std::string_view path, bool isDir) const {
    for (const ExcludePattern& pattern : excludes_) {
        if (pattern.dirOnly && !isDir) continue;
        if (pattern.anchored) {
            if (globMatches(pattern.glob, path)) return true;
            continue;
        }
        // Any tail of whole names: "b/c" matches "a/b/c", not "a/xb/c".
        for (std::size_t at = 0; at < path.size(); ++at) {
            if ((at == 0 || path[at - 1] == '/') && globMatches(pattern.glob, path.substr(at)))
                return true;
        }
    }
    return false;
}

bool Selection::listedUnder(std::string_view path) const {
    // For "a/b/c" this looks up "a/b/c", "a/b" and "a", so listing a directory takes all below it.
    for (std::string_view at = path; !at.empty(); at = parentOf(at)) {
        if (listed_->contains(at)) return true;
    }
    return false;
}

Selected Selection::selectDir(std::string_view relativePath) const {
    const std::string path = normalised(relativePath);
    // Only the directory's own path is tested here; unlike select, its parents are not.
    if (excludedAs(path, true)) return Selected::Excluded;
    if (!listed_ || listedUnder(path)) return Selected::Taken;
    // A listed name below it: the first one that sorts after "path/".
    const std::string inside = path + "/";
    // The slash matters: "a/b-x" sorts before "a/b/", so a search for plain "a/b" could stop there
    // and miss a listed "a/b/c".
    const auto next = listed_->lower_bound(inside);
    const bool holdsListed = next != listed_->end() && next->starts_with(inside);
    return holdsListed ? Selected::Taken : Selected::NotListed;
}

Selected Selection::select(std::string_view relativePath) const {
    const std::string path = normalised(relativePath);
    if (excludedAs(path, false)) return Selected::Excluded;
    // Parents are tested as directories, so the pattern "build/" also excludes "build/x.o" when
    // that file is asked about directly.
    for (std::string_view dir = parentOf(path); !dir.empty(); dir = parentOf(dir)) {
        if (excludedAs(dir, true)) return Selected::Excluded;
    }
    if (listed_ && !listedUnder(path)) return Selected::NotListed;
    return Selected::Taken;
}

std::optional<SysError> readListFile(const std::string& path, std::vector<std::string>& lines) {
    File file;
    if (auto err = openFile(path, O_RDONLY, 0, file)) return err;
    std::string text;
    std::uint8_t buffer[65536];
    // The whole text is gathered before it is split, so a line across two reads stays whole and a
    // failed read adds nothing to lines.
    for (;;) {
        std::size_t n = 0;
        if (auto err = readSome(file, std::span(buffer), n)) return err;
        if (n == 0) break;
        text.append(reinterpret_cast<const char*>(buffer), n);
    }
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // The last line counts even without a newline.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.ends_with('\r')) line.pop_back();
        // Spaces are kept, and "#" marks a comment only as the first character; "./#x" gets such a
        // name through, as normalising drops the "./".
        if (!line.empty() && !line.starts_with('#')) lines.push_back(std::move(line));
        at = end + 1;
    }
    return std::nullopt;
}

}  // namespace alg
