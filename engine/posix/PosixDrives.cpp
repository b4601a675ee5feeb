// The drives of a Linux machine: its mounted file systems, read from
// /proc/self/mountinfo. Reading that file never waits on a server; every
// call that could (a stat or a path resolution below a mount point) runs
// with a time limit, and network mount points are not touched at all.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <new>
#include <optional>

#include "engine/FileSystem.h"
#include "engine/TimeLimit.h"
#include "engine/posix/MountTable.h"
#include "engine/posix/PosixDrives.h"

namespace tidora {

namespace {

// The lambda holds its own copy of path because the worker may still be inside realpath after the
// caller has stopped waiting. An empty result covers both a path that cannot be resolved and an
// answer that came too late.
std::optional<std::string> ResolvePath(const std::string& path) {
    return WithTimeLimit<std::string>([path]() -> std::optional<std::string> {
        char* resolved = realpath(path.c_str(), nullptr);
        if (resolved == nullptr) return std::nullopt;
        // Memory short: no answer, as for a path that cannot be resolved; an
        // exception would end the program on this thread.
        std::optional<std::string> result;
        try {
            result.emplace(resolved);
        } catch (const std::bad_alloc&) {
            result.reset();
        }
        // realpath allocated this buffer with malloc, so it is freed here on both outcomes; the
        // catch above makes sure this line is reached.
        std::free(resolved);
        return result;
    });
}

// Reads to the end instead of asking for the size first, since files in /proc and /sys do not
// report a useful one. Going past limit is not a failure: reading stops and the result is true,
// with at most one buffer more than limit in contents.
bool ReadSmallFile(const std::string& path, std::string& contents, size_t limit = 1 << 22) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    contents.clear();
    char buffer[8192];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return false;
        }
        if (got == 0) break;
        contents.append(buffer, static_cast<size_t>(got));
        if (contents.size() > limit) break;
    }
    close(fd);
    return true;
}

// /dev/disk/by-label writes unusual characters of a label as \xHH.
std::string DecodeLabel(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // Both digits must lie inside the name. In "My\x20Disk" the backslash is at 2 and the
        // digits at 4 and 5: a space is added, i becomes 5, and the loop goes on at the D.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            char* end = nullptr;
            const std::string hex = name.substr(i + 2, 2);
            const long value = std::strtol(hex.c_str(), &end, 16);
            // Unless strtol used up both characters this is no escape, and the backslash is copied
            // as it stands, as in "\x2g".
            if (end == hex.c_str() + 2) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(name[i]);
    }
    return out;
}

// The block device behind a mount, 0 when there is none.
dev_t BlockDeviceOf(const MountEntry& mount) {
    if (mount.Major != 0) return makedev(mount.Major, mount.Minor);
    // btrfs and a few others report an anonymous device; their source names the disk.
    if (mount.Source.compare(0, 5, "/dev/") == 0) {
        struct stat st {};
        // st_rdev is the device the node stands for; st_dev would be the file system that holds
        // the node.
        if (stat(mount.Source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) return st.st_rdev;
    }
    return 0;
}

// See RemovableFlagInSysfs.
int RemovableFlag(const std::string& sysPath, int depth) {
    // Bounds the descent through stacked devices. A volume on an encrypted partition takes depth 0
    // for the volume, 1 for the encryption and 2 for the partition, which answers.
    if (depth > 4) return -1;
    std::string text;
    if (access((sysPath + "/partition").c_str(), F_OK) == 0) {
        // The kernel follows the /sys/dev/block link before it applies "..", which leads to the
        // directory of the whole disk. Shortening the path as text would give
        // /sys/dev/block/removable instead.
        if (ReadSmallFile(sysPath + "/../removable", text)) return text.starts_with("1") ? 1 : 0;
        return -1;
    }
    DIR* slaves = opendir((sysPath + "/slaves").c_str());
    if (slaves != nullptr) {
        std::string only;
        int count = 0;
        while (struct dirent* item = readdir(slaves)) {
            if (item->d_name[0] == '.') continue;
            // Copied, because the entry is not valid after closedir and the name is needed for the
            // recursion.
            only = item->d_name;
            ++count;
        }
        closedir(slaves);
        // With several devices below, or none, no single one can answer, so the device's own flag
        // is read.
        if (count == 1) return RemovableFlag(sysPath + "/slaves/" + only, depth + 1);
    }
    if (ReadSmallFile(sysPath + "/removable", text)) return text.starts_with("1") ? 1 : 0;
    return -1;
}

class SystemMountProbe : public MountProbe {
public:
    std::string Label(const MountEntry& mount) override {
        const dev_t device = BlockDeviceOf(mount);
        if (device == 0) return {};
        DIR* labels = opendir("/dev/disk/by-label");
        if (labels == nullptr) return {};
        std::string label;
        while (struct dirent* item = readdir(labels)) {
            if (item->d_name[0] == '.') continue;
            struct stat st {};
            const std::string link = std::string("/dev/disk/by-label/") + item->d_name;
            // stat follows the link to the device node, so the match is by device number and does
            // not depend on how the mount table spells the source.
            if (stat(link.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device) {
                label = DecodeLabel(item->d_name);
                break;
            }
        }
        closedir(labels);
        return label;
    }

    bool IsDirectory(const std::string& path) override {
        const std::optional<bool> result = WithTimeLimit<bool>([path]() -> std::optional<bool> {
            struct stat st {};
            return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        });
        // A failed stat already answers false; running out of time becomes false here too.
        return result.value_or(false);
    }

    int Removable(const MountEntry& mount) override {
        const dev_t device = BlockDeviceOf(mount);
        if (device == 0) return -1;
        return RemovableFlagInSysfs("/sys/dev/block/" + std::to_string(major(device)) + ":" +
                                    std::to_string(minor(device)));
    }
};

// For the roots alone, which need no labels.
class RootsOnlyProbe : public SystemMountProbe {
public:
    std::string Label(const MountEntry&) override { return {}; }
};

// A table that parses to no entries counts as a failure, so callers can rely on at least one mount
// after true.
bool ReadMounts(std::vector<MountEntry>& mounts) {
    std::string text;
    if (!ReadSmallFile("/proc/self/mountinfo", text, size_t{64} << 20)) return false;
    mounts = ParseMountInfo(text);
    return !mounts.empty();
}

class SystemDriveServices : public DriveServices {
public:
    std::vector<DriveInfo> DriveRoots() override {
        std::vector<MountEntry> mounts;
        if (!ReadMounts(mounts)) return {};
        SystemMountProbe probe;
        return SelectDrives(mounts, probe);
    }

    // kDriveUnknown means the mount table could not be read; kDriveNoRoot means it was read but
    // nothing is mounted at root, or root could not be resolved in time.
    int GetDriveKind(const std::string& root) override {
        std::vector<MountEntry> mounts;
        if (!ReadMounts(mounts)) return kDriveUnknown;
        SystemMountProbe probe;
        // The text first: a mount point named exactly needs no system call.
        if (const MountEntry* mount = FindMountAt(mounts, root)) return DriveKindOf(*mount, probe);
        const std::optional<std::string> resolved = ResolvePath(root);
        if (!resolved) return kDriveNoRoot;
        if (const MountEntry* mount = FindMountAt(mounts, *resolved))
            return DriveKindOf(*mount, probe);
        return kDriveNoRoot;
    }

    std::string DriveRootOf(const std::string& path) override {
        std::string absolute = path;
        // realpath would accept a relative path, but the fallback below uses this text unresolved
        // and needs it absolute.
        if (absolute.empty() || absolute[0] != '/') absolute = JoinPath(CurrentDirectory(), path);
        // Links are resolved first so that a link to a directory on another disk yields that
        // disk's root. A path that does not exist yet is matched by its text.
        const std::string resolved = ResolvePath(absolute).value_or(absolute);
        std::vector<MountEntry> mounts;
        if (!ReadMounts(mounts)) return "/";
        RootsOnlyProbe probe;
        return DriveRootFor(mounts, SelectDrives(mounts, probe), resolved);
    }
};

}  // namespace

int RemovableFlagInSysfs(const std::string& deviceDir) {
    return RemovableFlag(deviceDir, 0);
}

void SilenceSystemErrorBoxes() {}

// Built on the first call and shared by all callers. The mount table is read anew in each query,
// so later mounts are seen without any refresh.
DriveServices& SystemDrives() {
    static SystemDriveServices services;
    return services;
}

}  // namespace tidora
