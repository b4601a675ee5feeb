/*
 * Turns directory paths into the forms by which they can be compared: canonical path, chain of
 * parents, last name, other mounted paths, and device with inode. The functions share no state,
 * and a failure shows only as an empty result or false. PathAndParents and OtherMountedPaths work
 * on the path's text, so links and dots must be resolved first, as ResolveDirectoryPath does.
 */
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/FileSystem.h"
#include "engine/Places.h"
#include "engine/posix/MountTable.h"

namespace tidora {

std::string ResolveDirectoryPath(const std::string& path) {
    // c_str() would end at an embedded null byte and a shorter, different path would be resolved.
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
    // "/a/b" gives "/", "/a" and "/a/b"; a doubled or trailing slash makes end equal pos and adds
    // nothing.
    for (size_t pos = 1; pos < resolved.size();) {
        size_t end = resolved.find('/', pos);
        if (end == std::string::npos) end = resolved.size();
        if (end > pos) result.push_back(resolved.substr(0, end));
        pos = end + 1;
    }
    return result;
}

std::string LastComponent(const std::string& path) {
    // For "/a/b//" end is 3 and begin is 3, giving "b"; a path of slashes alone gives an empty
    // string.
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return {};
    const size_t slash = path.rfind('/', end);
    const size_t begin = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(begin, end + 1 - begin);
}

bool IsBareName(const std::string& text) {
    return !text.empty() && text.find('/') == std::string::npos && text != "." && text != "..";
}

std::vector<std::string> OtherMountedPaths(const std::string& resolved) {
    std::vector<std::string> paths;
    std::string table;
    if (resolved.empty() || !ReadFileLimited("/proc/self/mountinfo", 16 << 20, table)) return paths;
    const std::vector<MountEntry> mounts = ParseMountInfo(table);
    const MountEntry* holding = FindMountHolding(mounts, resolved);
    if (holding == nullptr) return paths;
    // The directory's path inside its file system: the mount's root, then
    // the rest of the path below the mount point.
    const auto below = [](const std::string& path, const std::string& top) {
        return top == "/" ? path : path.substr(top.size());
    };
    const auto join = [](const std::string& top, const std::string& rest) {
        std::string path = top == "/" ? rest : top + rest;
        return path.empty() ? std::string("/") : path;
    };
    // With root /vol mounted at /mnt, /mnt/x is /vol/x inside; a second mount with root / at /disk
    // then shows it as /disk/vol/x.
    const std::string inside = join(holding->Root, below(resolved, holding->MountPoint));
    for (const MountEntry& mount : mounts) {
        if (&mount == holding || mount.Major != holding->Major || mount.Minor != holding->Minor ||
            !PathIsWithin(inside, mount.Root))
            continue;
        std::string path = join(mount.MountPoint, below(inside, mount.Root));
        if (path != resolved) paths.push_back(std::move(path));
    }
    return paths;
}

// Inode numbers are unique only within one file system, so both values are needed; neither is
// written on failure.
bool DirectoryIdentity(const std::string& resolved, uint64_t& device, uint64_t& id) {
    // Looked at, not opened: opening needs read permission, going through does not.
    struct stat st {};
    if (resolved.empty() || stat(resolved.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    device = static_cast<uint64_t>(st.st_dev);
    id = static_cast<uint64_t>(st.st_ino);
    return true;
}

}  // namespace tidora
