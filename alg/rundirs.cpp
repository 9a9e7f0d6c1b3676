/*
 * Turns the directories given for a run into absolute, cleaned paths and refuses a pair that
 * overlaps. The try functions do the work and hand back a reason on refusal; runDir and
 * prepareRunDirs wrap them and abort with that reason. Overlap is judged on paths with links
 * resolved, while the caller gets back the unresolved ones.
 */
#include "alg/rundirs.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "alg/abort.h"
#include "alg/path.h"

namespace alg {
namespace {

// realpath and getcwd, when given no buffer, allocate the result with malloc, so it has to go back
// through free.
struct Freer {
    void operator()(char* p) const { std::free(p); }
};

// path with its longest existing leading part resolved by realpath(3) and the
// rest appended as it is.
std::string resolveExisting(const std::string& path) {
    // Expects an absolute path, so that the climb ends at "/". For /data/link/new/sub, where link
    // points to /mnt/x and new does not exist, tail grows to "new/sub", head falls back to
    // /data/link, and the answer is /mnt/x/new/sub.
    std::string head = path;
    std::string tail;
    for (;;) {
        if (const std::unique_ptr<char, Freer> real(::realpath(head.c_str(), nullptr)); real) {
            return tail.empty() ? std::string(real.get()) : cleanPath(real.get() + ("/" + tail));
        }
        if (head == "/") return path;
        tail = tail.empty() ? baseName(head) : baseName(head) + "/" + tail;
        head = dirName(head);
    }
}

// Whether inner lies below outer by whole path elements.
bool liesInside(const std::string& inner, const std::string& outer) {
    // The root already ends in its slash, so the test below, which looks for one just after outer,
    // would miss "/x".
    if (outer == "/") return inner != "/";
    // The size test comes first and keeps the index in range; "/a/bc" is not inside "/a/b", as the
    // character at 4 is "c".
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
}

std::string named(std::string_view role, const std::string& given, const std::string& resolved) {
    std::string text = std::string(role) + " " + given;
    return resolved == given ? text : text + " (" + resolved + ")";
}

}  // namespace

OverlapCheck checkOverlap(const std::string& input, const std::string& output) {
    OverlapCheck check{Overlap::None, resolveExisting(input), resolveExisting(output)};
    if (check.input == check.output) {
        check.overlap = Overlap::Same;
    } else if (liesInside(check.output, check.input)) {
        check.overlap = Overlap::OutputInsideInput;
    } else if (liesInside(check.input, check.output)) {
        check.overlap = Overlap::InputInsideOutput;
    }
    return check;
}

std::string overlapDetail(const RunDirs& given, const OverlapCheck& check,
                          std::string_view inputRole, std::string_view outputRole) {
    const std::string in = named(inputRole, given.input, check.input);
    const std::string out = named(outputRole, given.output, check.output);
    switch (check.overlap) {
        case Overlap::None:
            break;
        case Overlap::Same:
            return in + " and " + out + " are the same directory";
        case Overlap::OutputInsideInput:
            return out + " lies inside " + in;
        case Overlap::InputInsideOutput:
            return in + " lies inside " + out;
    }
    return {};
}

std::optional<std::string> tryRunDir(const std::string& dir, std::string_view role,
                                     std::string& refusal) {
    // Must precede front(), which needs a non-empty string.
    if (dir.empty()) {
        refusal = std::string(role) + " directory is empty";
        return std::nullopt;
    }
    if (dir.front() == '/') return cleanPath(dir);
    const std::unique_ptr<char, Freer> cwd(::getcwd(nullptr, 0));
    if (!cwd) {
        refusal = lastError("getcwd", ".").message();
        return std::nullopt;
    }
    return cleanPath(std::string(cwd.get()) + "/" + dir);
}

std::optional<RunDirs> tryRunDirs(const std::string& input, const std::string& output,
                                  Refusal& refusal) {
    std::optional<std::string> in = tryRunDir(input, "input", refusal.text);
    if (!in) return std::nullopt;
    std::optional<std::string> out = tryRunDir(output, "output", refusal.text);
    if (!out) return std::nullopt;
    // Both paths are absolute and cleaned by now, as checkOverlap requires.
    RunDirs dirs{std::move(*in), std::move(*out)};
    const OverlapCheck check = checkOverlap(dirs.input, dirs.output);
    if (check.overlap != Overlap::None) {
        refusal.text = "输入输出目录有重叠";
        refusal.detail = overlapDetail(dirs, check, "the input directory", "the output directory");
        return std::nullopt;
    }
    return dirs;
}

std::string runDir(const std::string& dir, std::string_view role) {
    std::string refusal;
    std::optional<std::string> clean = tryRunDir(dir, role, refusal);
    if (!clean) showErrorStr(refusal);
    // Dereferenced without a test, since showErrorStr does not return.
    return std::move(*clean);
}

RunDirs prepareRunDirs(const std::string& input, const std::string& output) {
    Refusal refusal;
    std::optional<RunDirs> dirs = tryRunDirs(input, output, refusal);
    if (!dirs) showErrorStr(refusal.text, refusal.detail);
    return std::move(*dirs);
}

}  // namespace alg
