#include "alg/rundirs.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "alg/abort.h"
#include "alg/path.h"

namespace alg {
namespace {

std::string workingDir() {
    struct Freer {
        void operator()(char* p) const { std::free(p); }
    };
    const std::unique_ptr<char, Freer> cwd(::getcwd(nullptr, 0));
    if (!cwd) showError(lastError("getcwd", "."));
    return cwd.get();
}

bool overlaps(const std::string& input, const std::string& output) {
    return input.find(output) != std::string::npos || output.find(input) != std::string::npos;
}

}  // namespace

std::string runDir(const std::string& dir, std::string_view role) {
    if (dir.empty()) showErrorStr(std::string(role) + " directory is empty");
    return cleanPath(dir.front() == '/' ? dir : workingDir() + "/" + dir);
}

RunDirs prepareRunDirs(const std::string& input, const std::string& output) {
    RunDirs dirs{runDir(input, "input"), runDir(output, "output")};
    if (overlaps(dirs.input, dirs.output)) showErrorStr("输入输出目录有重叠");
    return dirs;
}

}  // namespace alg
