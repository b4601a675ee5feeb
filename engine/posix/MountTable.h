// The mounted file systems as /proc/self/mountinfo lists them, and the rules
// that turn them into the drives of the drive selector and into drive kinds.
// Kept apart from the system calls so that the rules can be tried on fixed
// texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FileSystem.h"

namespace tidora {

struct MountEntry {
    uint64_t MountId = 0;
    uint64_t ParentId = 0;
    unsigned Major = 0;
    unsigned Minor = 0;
    std::string Root;        // the directory of the file system mounted here ("/" unless a bind)
    std::string MountPoint;  // escapes decoded
    std::string FsType;      // "ext4", "fuse.sshfs"
    std::string Source;      // "/dev/sda1", "//server/share", "server:/export"
};

// Parses the text of /proc/self/mountinfo; malformed lines are left out.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// File systems that no user would clean: kernel interfaces and images.
bool IsPseudoFileSystem(const std::string& fsType);
// File systems whose files live on another machine.
bool IsNetworkFileSystem(const std::string& fsType);

// True when path is at or below prefix, whole components only ("/home" holds
// "/home/x", not "/homes").
bool PathIsWithin(const std::string& path, const std::string& prefix);

// What the rules need from the machine beyond the mount table. The real one
// reads /dev/disk/by-label and /sys; tests give fixed answers.
class MountProbe {
public:
    virtual ~MountProbe() = default;
    // The volume label of a local file system, empty when it has none.
    virtual std::string Label(const MountEntry& mount) = 0;
    // Whether the mount point is a directory (a file can be bind-mounted).
    // Never asked for network file systems.
    virtual bool IsDirectory(const std::string& path) = 0;
    // 1 removable, 0 fixed, -1 when the mount has no block device behind it.
    virtual int Removable(const MountEntry& mount) = 0;
};

// The drives among the mounts: no pseudo file systems, nothing under /proc,
// /sys, /dev or /run (but /run/media, where removable media appear), one
// entry per file system however often it is bind-mounted, ascending by root.
std::vector<DriveInfo> SelectDrives(const std::vector<MountEntry>& mounts, MountProbe& probe);

// The kind of the file system mounted at mount.
int DriveKindOf(const MountEntry& mount, MountProbe& probe);

// The mount whose mount point is exactly path (the one on top when several
// are stacked), or nullptr.
const MountEntry* FindMountAt(const std::vector<MountEntry>& mounts, const std::string& path);
// The mount that holds path: the longest mount point it lies within.
const MountEntry* FindMountHolding(const std::vector<MountEntry>& mounts, const std::string& path);

// The drive root for a resolved path, as the drive selector can show it: the
// mount point of the mount that holds the path when that mount is one of the
// drives; otherwise (a bind mount shown under another root, a system mount
// such as /dev/shm) the longest drive root the path lies within; failing
// that the holding mount point, or "/".
std::string DriveRootFor(const std::vector<MountEntry>& mounts,
                         const std::vector<DriveInfo>& drives, const std::string& path);

}  // namespace tidora
