#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/Places.h"

namespace tidora {

std::string ResolveDirectoryPath(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return {};
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return {};
    struct stat st {};
    if (stat(resolved.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return resolved.get();
}

std::vector<std::string> PathAndParents(const std::string& resolved) {
    std::vector<std::string> result;
    if (resolved.empty() || resolved[0] != '/') return result;
    result.emplace_back("/");
    for (size_t pos = 1; pos < resolved.size();) {
        size_t end = resolved.find('/', pos);
        if (end == std::string::npos) end = resolved.size();
        if (end > pos) result.push_back(resolved.substr(0, end));
        pos = end + 1;
    }
    return result;
}

std::string LastComponent(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return {};
    const size_t slash = path.rfind('/', end);
    const size_t begin = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(begin, end + 1 - begin);
}

bool IsBareName(const std::string& text) {
    return !text.empty() && text.find('/') == std::string::npos && text != "." && text != "..";
}

}  // namespace tidora
