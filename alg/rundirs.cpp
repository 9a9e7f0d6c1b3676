#include "alg/rundirs.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "alg/abort.h"
#include "alg/path.h"

namespace alg {
namespace {

bool overlaps(const std::string& input, const std::string& output) {
    return input.find(output) != std::string::npos || output.find(input) != std::string::npos;
}

}  // namespace

std::optional<std::string> tryRunDir(const std::string& dir, std::string_view role,
                                     std::string& refusal) {
    if (dir.empty()) {
        refusal = std::string(role) + " directory is empty";
        return std::nullopt;
    }
    if (dir.front() == '/') return cleanPath(dir);
    struct Freer {
        void operator()(char* p) const { std::free(p); }
    };
    const std::unique_ptr<char, Freer> cwd(::getcwd(nullptr, 0));
    if (!cwd) {
        refusal = lastError("getcwd", ".").message();
        return std::nullopt;
    }
    return cleanPath(std::string(cwd.get()) + "/" + dir);
}

std::optional<RunDirs> tryRunDirs(const std::string& input, const std::string& output,
                                  std::string& refusal) {
    std::optional<std::string> in = tryRunDir(input, "input", refusal);
    if (!in) return std::nullopt;
    std::optional<std::string> out = tryRunDir(output, "output", refusal);
    if (!out) return std::nullopt;
    if (overlaps(*in, *out)) {
        refusal = "输入输出目录有重叠";
        return std::nullopt;
    }
    return RunDirs{std::move(*in), std::move(*out)};
}

std::string runDir(const std::string& dir, std::string_view role) {
    std::string refusal;
    std::optional<std::string> clean = tryRunDir(dir, role, refusal);
    if (!clean) showErrorStr(refusal);
    return std::move(*clean);
}

RunDirs prepareRunDirs(const std::string& input, const std::string& output) {
    std::string refusal;
    std::optional<RunDirs> dirs = tryRunDirs(input, output, refusal);
    if (!dirs) showErrorStr(refusal);
    return std::move(*dirs);
}

}  // namespace alg
