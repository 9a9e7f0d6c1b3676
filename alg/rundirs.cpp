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

std::optional<SysError> absoluteDir(const std::string& dir, std::string& out) {
    if (dir.empty() || dir.front() == '/') {
        out = dir.empty() ? dir : cleanPath(dir);
        return std::nullopt;
    }
    struct Freer {
        void operator()(char* p) const { std::free(p); }
    };
    const std::unique_ptr<char, Freer> cwd(::getcwd(nullptr, 0));
    if (!cwd) return lastError("getcwd", ".");
    out = cleanPath(std::string(cwd.get()) + "/" + dir);
    return std::nullopt;
}

std::string runDir(const std::string& dir, std::string_view role) {
    if (dir.empty()) showErrorStr(std::string(role) + " directory is empty");
    std::string out;
    if (auto err = absoluteDir(dir, out)) showError(*err);
    return out;
}

RunDirs prepareRunDirs(const std::string& input, const std::string& output) {
    RunDirs dirs{runDir(input, "input"), runDir(output, "output")};
    if (overlaps(dirs.input, dirs.output)) showErrorStr("输入输出目录有重叠");
    return dirs;
}

}  // namespace alg
