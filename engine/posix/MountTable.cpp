/*
 * Reads the text of Linux's mountinfo and answers questions about drives from it. ParseMountInfo
 * makes the list of mounts; SelectDrives reduces it to one entry per file system, and DriveKindOf
 * classifies a single mount, both asking a MountProbe for what the table does not tell. The Find
 * functions and DriveRootFor map a path to its mount or drive by comparing text. The list's order
 * matters, since a later mount on the same point hides an earlier one, and the returned pointers
 * lead into the caller's vector, which must outlive them unchanged.
 */
#include "engine/posix/MountTable.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>

namespace tidora {

namespace {

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string DecodeOctalEscapes(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // The first digit stops at 3 because \377 is 3 * 64 + 7 * 8 + 7 = 255, the largest byte.
        // "\040" gives 4 * 8 = 32, a space. A backslash without three such digits is kept as it
        // is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// Runs of spaces count as one separator, so no field is empty. The views point into the line's
// text. Splitting comes before decoding, so an escaped space in a mount point does not cut it in
// two.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        if (pos >= line.size()) break;
        size_t end = line.find(' ', pos);
        if (end == std::string_view::npos) end = line.size();
        fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// A false return can leave mount partly filled; ParseMountInfo uses a fresh one for each line and
// drops it then.
bool ParseLine(std::string_view line, MountEntry& mount) {
    const std::vector<std::string_view> fields = SplitFields(line);
    // Six fixed fields, any optional ones, "-", then type, source and options.
    if (fields.size() < 9) return false;
    // The number of optional fields varies, so type and source are found from the dash. In "25 1
    // 8:2 / /home rw shared:1 - ext4 /dev/sda2 rw" the dash is field 7, the type field 8 and the
    // source field 9. Starting at 6 keeps a "-" among the fixed fields from being taken for it.
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 2 >= fields.size()) return false;
    if (!ParseNumber(fields[0], mount.MountId) || !ParseNumber(fields[1], mount.ParentId))
        return false;
    const std::string_view device = fields[2];
    const size_t colon = device.find(':');
    if (colon == std::string_view::npos || !ParseNumber(device.substr(0, colon), mount.Major) ||
        !ParseNumber(device.substr(colon + 1), mount.Minor))
        return false;
    mount.Root = DecodeOctalEscapes(fields[3]);
    mount.MountPoint = DecodeOctalEscapes(fields[4]);
    mount.FsType = DecodeOctalEscapes(fields[dash + 1]);
    mount.Source = DecodeOctalEscapes(fields[dash + 2]);
    return !mount.MountPoint.empty() && mount.MountPoint[0] == '/';
}

bool OneOf(const std::string& value, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), value) != names.end();
}

bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Compares whole path components, so "/development" does not count as part of "/dev".
bool IsSystemLocation(const std::string& mountPoint) {
    for (const char* prefix : {"/proc", "/sys", "/dev"}) {
        if (PathIsWithin(mountPoint, prefix)) return true;
    }
    // /run is the system's own; desktops mount removable media under /run/media.
    return PathIsWithin(mountPoint, "/run") && !PathIsWithin(mountPoint, "/run/media");
}

bool IsDiskFileSystem(const std::string& fsType) {
    return OneOf(fsType, {"ext2",  "ext3",     "ext4",     "xfs",     "btrfs", "zfs",    "f2fs",
                          "jfs",   "reiserfs", "bcachefs", "vfat",    "msdos", "exfat",  "ntfs",
                          "ntfs3", "fuseblk",  "hfs",      "hfsplus", "apfs",  "nilfs2", "ufs"});
}

// Which of two mounts of one file system stands for it: the mount of the
// whole file system before a bind of a part, then the shorter mount point.
bool Represents(const MountEntry& a, const MountEntry& b) {
    const bool aWhole = a.Root == "/", bWhole = b.Root == "/";
    if (aWhole != bWhole) return aWhole;
    if (a.MountPoint.size() != b.MountPoint.size())
        return a.MountPoint.size() < b.MountPoint.size();
    return a.MountPoint < b.MountPoint;
}

}  // namespace

// A line that cannot be parsed is left out and the rest still counts. The last line needs no line
// break at its end.
std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> mounts;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        MountEntry mount;
        if (ParseLine(text.substr(pos, end - pos), mount)) mounts.push_back(std::move(mount));
        pos = end + 1;
    }
    return mounts;
}

// Names are matched exactly. Neither tmpfs nor overlay is listed: a tmpfs outside the system
// locations can become a drive, and SelectDrives has its own rule for overlays.
bool IsPseudoFileSystem(const std::string& fsType) {
    return OneOf(
        fsType,
        {"proc",       "sysfs",         "devtmpfs",   "devpts",          "cgroup",      "cgroup2",
         "securityfs", "debugfs",       "tracefs",    "pstore",          "bpf",         "mqueue",
         "hugetlbfs",  "configfs",      "fusectl",    "autofs",          "binfmt_misc", "squashfs",
         "nsfs",       "efivarfs",      "selinuxfs",  "rpc_pipefs",      "nfsd",        "devfs",
         "usbfs",      "sockfs",        "pipefs",     "anon_inodefs",    "cpuset",      "xenfs",
         "erofs",      "fuse.snapfuse", "fuse.lxcfs", "fuse.gvfsd-fuse", "fuse.portal", "zonefs"});
}

// A FUSE file system is recognised by its full name with the subtype, as in "fuse.sshfs". For the
// types listed here SelectDrives makes no probe calls, so a server that does not answer cannot
// hold it up there.
bool IsNetworkFileSystem(const std::string& fsType) {
    return OneOf(fsType, {"nfs",
                          "nfs4",
                          "cifs",
                          "smb3",
                          "smbfs",
                          "fuse.sshfs",
                          "9p",
                          "afs",
                          "ncpfs",
                          "glusterfs",
                          "fuse.glusterfs",
                          "ceph",
                          "fuse.ceph",
                          "coda",
                          "lustre",
                          "davfs",
                          "fuse.davfs2",
                          "fuse.rclone",
                          "fuse.s3fs",
                          "fuse.smbnetfs",
                          "fuse.curlftpfs",
                          "virtiofs",
                          "vboxsf",
                          "vmhgfs",
                          "fuse.vmhgfs-fuse",
                          "orangefs",
                          "beegfs",
                          "gpfs"});
}

// A comparison of text alone: ".." and links are not resolved, and a prefix other than "/" must
// not end in a slash. "/mnt/usb/a" is within "/mnt/usb" but "/mnt/usb2" is not, because the
// character after the prefix has to be a slash. "/" needs its own case, since its slash is already
// part of the prefix.
bool PathIsWithin(const std::string& path, const std::string& prefix) {
    if (prefix.empty()) return false;
    if (prefix == "/") return !path.empty() && path[0] == '/';
    if (!StartsWith(path, prefix)) return false;
    return path.size() == prefix.size() || path[prefix.size()] == '/';
}

std::vector<DriveInfo> SelectDrives(const std::vector<MountEntry>& mounts, MountProbe& probe) {
    // A mount point mounted over again shows only the top mount.
    std::map<std::string, const MountEntry*> top;
    // A later entry replaces an earlier one with the same mount point.
    for (const MountEntry& mount : mounts) top[mount.MountPoint] = &mount;

    std::map<std::pair<unsigned, unsigned>, const MountEntry*> byFileSystem;
    for (const auto& [point, mount] : top) {
        if (IsPseudoFileSystem(mount->FsType) || IsSystemLocation(point)) continue;
        // Outside a container, overlays are the layered trees of containers.
        if (mount->FsType == "overlay" && point != "/") continue;
        const bool network = IsNetworkFileSystem(mount->FsType);
        // A root other than "/" means that a part of a file system is mounted, which may be a
        // single file; such a mount is no drive.
        if (!network && mount->Root != "/" && !probe.IsDirectory(point)) continue;
        // Bind mounts share the device number of their file system, so this key brings them
        // together. With 8:1 mounted whole at "/home" and its "/x" bound at "/srv/x", "/home"
        // remains.
        const auto key = std::make_pair(mount->Major, mount->Minor);
        auto it = byFileSystem.find(key);
        if (it == byFileSystem.end()) {
            byFileSystem.emplace(key, mount);
        } else if (Represents(*mount, *it->second)) {
            it->second = mount;
        }
    }

    std::vector<DriveInfo> drives;
    for (const auto& [key, mount] : byFileSystem) {
        DriveInfo drive;
        drive.Root = mount->MountPoint;
        const std::string label =
            IsNetworkFileSystem(mount->FsType) ? mount->Source : probe.Label(*mount);
        drive.Text = label.empty() ? drive.Root : drive.Root + " " + label;
        drives.push_back(std::move(drive));
    }
    // The map is ordered by device number, so the drives are put in order of their paths here.
    std::sort(drives.begin(), drives.end(),
              [](const DriveInfo& a, const DriveInfo& b) { return a.Root < b.Root; });
    return drives;
}

// The order of the tests decides. An optical disc is a CD-ROM before the probe could call it
// removable, and a squashfs on "/dev/loop0" is unknown before its source could make it fixed.
int DriveKindOf(const MountEntry& mount, MountProbe& probe) {
    const std::string& type = mount.FsType;
    if (IsNetworkFileSystem(type)) return kDriveRemote;
    if (OneOf(type, {"iso9660", "udf"})) return kDriveCdRom;
    if (OneOf(type, {"tmpfs", "ramfs"})) return kDriveRamDisk;
    // The root of a container is an overlay; its user cleans it like a disk.
    if (type == "overlay") return kDriveFixed;
    if (IsPseudoFileSystem(type)) return kDriveUnknown;
    switch (probe.Removable(mount)) {
        case 1:
            return kDriveRemovable;
        case 0:
            return kDriveFixed;
        default:
            break;
    }
    // Reached when the probe gives neither 0 nor 1. The type test catches disks whose source is no
    // device path, such as a zfs pool.
    if (StartsWith(mount.Source, "/dev/") || IsDiskFileSystem(type)) return kDriveFixed;
    return kDriveUnknown;
}

// Trailing slashes are dropped, but "/" itself stays. The search runs to the end so that the last
// match, the top mount, wins; null when nothing is mounted exactly there.
const MountEntry* FindMountAt(const std::vector<MountEntry>& mounts, const std::string& path) {
    std::string wanted = path;
    while (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
    const MountEntry* found = nullptr;
    for (const MountEntry& mount : mounts) {
        if (mount.MountPoint == wanted) found = &mount;
    }
    return found;
}

const MountEntry* FindMountHolding(const std::vector<MountEntry>& mounts, const std::string& path) {
    const MountEntry* found = nullptr;
    for (const MountEntry& mount : mounts) {
        if (!PathIsWithin(path, mount.MountPoint)) continue;
        // Two mount points of equal length that both hold the path are the same one, so >= picks
        // the later mount, the one on top.
        if (found == nullptr || mount.MountPoint.size() >= found->MountPoint.size()) found = &mount;
    }
    return found;
}

// The holding mount wins when it is a drive itself. Otherwise the deepest drive around the path is
// taken: for a file under a bind at "/home/u/b" that is not listed, with drives "/" and "/home",
// the result is "/home". Without such a drive it is the holding mount's own point, and "/" when no
// mount holds the path.
std::string DriveRootFor(const std::vector<MountEntry>& mounts,
                         const std::vector<DriveInfo>& drives, const std::string& path) {
    const MountEntry* holding = FindMountHolding(mounts, path);
    const DriveInfo* within = nullptr;
    for (const DriveInfo& drive : drives) {
        if (holding != nullptr && drive.Root == holding->MountPoint) return drive.Root;
        if (PathIsWithin(path, drive.Root) &&
            (within == nullptr || drive.Root.size() > within->Root.size()))
            within = &drive;
    }
    if (within != nullptr) return within->Root;
    return holding != nullptr ? holding->MountPoint : "/";
}

}  // namespace tidora
