/*
 * Works on the text alone, so ".." after a symbolic link drops the link's name. cleanPath splits
 * and rejoins; dirName and relativePath build on it, while baseName only trims.
 */
#include "alg/path.h"

#include <vector>

namespace alg {

std::string cleanPath(std::string_view path) {
    const bool rooted = !path.empty() && path.front() == '/';
    std::vector<std::string_view> elements;
    std::size_t start = 0;
    // The last element sets start one past the size, which ends the loop.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view element = path.substr(start, end - start);
        start = end + 1;
        if (element.empty() || element == ".") continue;
        if (element == "..") {
            // "a/../../b" pops "a", keeps the second ".." and gives "../b"; "/../b" gives "/b".
            if (!elements.empty() && elements.back() != "..") {
                elements.pop_back();
            } else if (!rooted) {
                // A relative path keeps the ".." it cannot resolve; the root has no parent.
                elements.push_back(element);
            }
            continue;
        }
        elements.push_back(element);
    }

    std::string out = rooted ? "/" : "";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) out += '/';
        out += elements[i];
    }
    return out.empty() ? "." : out;
}

std::string dirName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // The slash stays in, so "/a" yields "/" and not ".".
    return cleanPath(slash == std::string_view::npos ? std::string_view{}
                                                     : path.substr(0, slash + 1));
}

std::string baseName(std::string_view path) {
    if (path.empty()) return ".";
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.empty()) return "/";
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string relativePath(std::string_view root, std::string_view path) {
    std::string clean = cleanPath(path);
    // The closing slash keeps root "/a" from matching "/ab"; root "/" already ends in one.
    const std::string prefix = root == "/" ? "/" : std::string(root) + "/";
    // The size test leaves "/" under root "/" whole instead of empty.
    if (clean.size() > prefix.size() && clean.starts_with(prefix)) clean.erase(0, prefix.size());
    return clean;
}

}  // namespace alg
