// The drives on Linux: the mount table's fields and the rules that turn
// mounts into drives and drive kinds.
// Linux only; the Windows layer has tests of its own.
#ifndef _WIN32

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "PosixFileSystemSupport.h"
#include "TestSupport.h"
#include "engine/FileSystem.h"
#include "engine/TimeLimit.h"
#include "engine/posix/MountTable.h"
#include "engine/posix/PosixDrives.h"
#include "engine/posix/PosixErrors.h"
#include "engine/walking/Walk.h"

namespace tidora {
namespace {

using test::TempTree;

// The mount table.

constexpr const char* kHostMountInfo =
    "22 28 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "23 28 0:22 / /sys rw,nosuid shared:2 - sysfs sysfs rw\n"
    "24 28 0:5 / /dev rw,nosuid shared:8 - devtmpfs udev rw,size=8g\n"
    "25 24 0:23 / /dev/pts rw - devpts devpts rw\n"
    "26 28 0:24 / /run rw,nosuid shared:5 - tmpfs tmpfs rw,mode=755\n"
    "28 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "29 23 0:26 / /sys/fs/cgroup rw shared:9 - cgroup2 cgroup2 rw\n"
    "30 28 8:1 / /boot/efi rw,relatime shared:13 - vfat /dev/sda1 rw\n"
    "31 28 0:30 / /snap/core/123 ro,nodev,relatime shared:14 - squashfs /dev/loop0 ro\n"
    "32 28 0:31 / /tmp rw shared:15 - tmpfs tmpfs rw\n"
    "33 28 8:2 /srv/data /srv/data rw shared:1 - ext4 /dev/sda2 rw\n"
    "34 26 0:40 / /run/user/1000 rw shared:20 - tmpfs tmpfs rw\n"
    "35 34 0:41 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "36 26 8:17 / /run/media/ann/USB\\040STICK rw shared:30 - vfat /dev/sdb1 rw\n"
    "37 28 0:50 / /mnt/share rw shared:40 - cifs //server/share rw\n"
    "38 28 0:51 / /home/ann/remote rw - fuse.sshfs ann@host:/home rw\n"
    "39 28 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
    "40 28 0:60 / /var/lib/docker/overlay2/abc/merged rw - overlay overlay rw,lowerdir=x\n"
    "41 28 0:61 / /mnt/nfs rw master:7 - nfs4 nas:/export rw\n"
    "not a mount line\n"
    "42 28 8:3 / /home rw shared:2 - btrfs /dev/sda3 rw\n"
    "43 28 8:3 / /home rw shared:2 - btrfs /dev/sda3 rw\n";

// A container's view: an overlay as root, two single files bound over /etc/hosts and
// /etc/hostname, and a project directory bound to /work. The last three share device 254:1, which
// has no mount of its own root here.
constexpr const char* kContainerMountInfo =
    "600 500 0:90 / / rw,relatime - overlay overlay rw,lowerdir=/l1:/l2,upperdir=/u\n"
    "601 600 0:92 / /proc rw - proc proc rw\n"
    "602 600 0:93 / /dev rw - tmpfs tmpfs rw\n"
    "603 600 254:1 /docker/containers/x/hosts /etc/hosts rw - ext4 /dev/vda1 rw\n"
    "604 600 254:1 /docker/containers/x/hostname /etc/hostname rw - ext4 /dev/vda1 rw\n"
    "605 600 254:1 /home/ann/project /work rw - ext4 /dev/vda1 rw\n";

// Answers from tables instead of /dev and /sys.
class FakeProbe : public MountProbe {
public:
    // Labels are looked up by the mount's source, and a source not in the table has an empty
    // label.
    std::string Label(const MountEntry& mount) override {
        auto it = Labels.find(mount.Source);
        return it == Labels.end() ? "" : it->second;
    }
    // Every path is a directory unless it is listed in Files. The path is noted first, so a test
    // can tell which mount points were looked at.
    bool IsDirectory(const std::string& path) override {
        Asked.push_back(path);
        return Files.count(path) == 0;
    }
    // Gives 1 for removable, 0 for fixed and -1 for no answer; a source missing from the table
    // must not pass for a fixed disk.
    int Removable(const MountEntry& mount) override {
        auto it = RemovableBySource.find(mount.Source);
        return it == RemovableBySource.end() ? -1 : it->second;
    }
    std::map<std::string, std::string> Labels;
    std::set<std::string> Files;
    std::map<std::string, int> RemovableBySource;
    std::vector<std::string> Asked;
};

// Checks the parser on whole lines, on the octal escapes of the mount table and on lines that lack
// fields.
TEST(MountTable, ParsesMountInfoFields) {
    const auto mounts = ParseMountInfo(kHostMountInfo);
    ASSERT_EQ(mounts.size(), 21u);  // the malformed line is left out
    // Indexes follow the order of the lines. The ids start at 22 and skip 27, so id 36 is entry
    // 13. Its mount point is written with \040, the octal code of a space, and must come back
    // decoded.
    const MountEntry& usb = mounts[13];
    EXPECT_EQ(usb.MountId, 36u);
    EXPECT_EQ(usb.ParentId, 26u);
    EXPECT_EQ(usb.Major, 8u);
    EXPECT_EQ(usb.Minor, 17u);
    EXPECT_EQ(usb.Root, "/");
    EXPECT_EQ(usb.MountPoint, "/run/media/ann/USB STICK");
    EXPECT_EQ(usb.FsType, "vfat");
    EXPECT_EQ(usb.Source, "/dev/sdb1");
    const MountEntry& nfs = mounts[18];  // an optional field before the separator
    EXPECT_EQ(nfs.MountPoint, "/mnt/nfs");
    EXPECT_EQ(nfs.FsType, "nfs4");
    EXPECT_EQ(nfs.Source, "nas:/export");
    EXPECT_EQ(mounts[10].Root, "/srv/data");

    EXPECT_TRUE(ParseMountInfo("").empty());
    EXPECT_TRUE(ParseMountInfo("1 2 8:1 / /x rw - ext4\n").empty());  // no source
    // \011 is the octal code of a tab.
    EXPECT_EQ(ParseMountInfo("1 2 8:1 /a\\134b /tab\\011x rw - ext4 /dev/x rw")[0].MountPoint,
              "/tab\tx");
}

// Feeds a desktop's mount table through the selection and compares the texts a user would see, in
// order of their mount points.
TEST(MountTable, SelectsDrivesAUserWouldClean) {
    FakeProbe probe;
    probe.Labels = {{"/dev/sda2", "System"}, {"/dev/sdb1", "USB STICK"}, {"/dev/sda3", "Data"}};
    const auto drives = SelectDrives(ParseMountInfo(kHostMountInfo), probe);
    std::vector<std::string> texts;
    for (const DriveInfo& drive : drives) {
        // The text is the root, followed by a space and a label if there is one, so it has to
        // start with the root exactly.
        EXPECT_EQ(drive.Text.compare(0, drive.Root.size(), drive.Root), 0);
        texts.push_back(drive.Text);
    }
    // Left out are the kernel's own file systems, /run and what belongs to the session under it,
    // the squashfs image, the container overlay and /srv/data, which is a bind of the root's
    // device 8:2. /home is mounted twice but listed once. /tmp stays although it is a tmpfs like
    // /run. Network mounts have their source as label, and /boot/efi has none in the probe, so its
    // text is the bare root.
    const std::vector<std::string> expected = {
        "/ System",
        "/boot/efi",
        "/home Data",
        "/home/ann/remote ann@host:/home",
        "/media/cdrom",
        "/mnt/nfs nas:/export",
        "/mnt/share //server/share",
        "/run/media/ann/USB STICK USB STICK",
        "/tmp",
    };
    EXPECT_EQ(texts, expected);
    // Network mount points are never looked at.
    for (const std::string& asked : probe.Asked) {
        // Looking at a mount point whose server is dead can block, so the selection has to judge
        // these by their type alone.
        EXPECT_NE(asked, "/mnt/share");
        EXPECT_NE(asked, "/mnt/nfs");
    }
}

TEST(MountTable, ContainerRootIsADriveAndFileBindsAreNot) {
    FakeProbe probe;
    // These two make the probe answer that the bind targets are files, which rules them out as
    // drives.
    probe.Files = {"/etc/hosts", "/etc/hostname"};
    const auto mounts = ParseMountInfo(kContainerMountInfo);
    const auto drives = SelectDrives(mounts, probe);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].Root, "/");
    EXPECT_EQ(drives[1].Root, "/work");  // a bound directory of a file system not otherwise seen
    EXPECT_EQ(DriveKindOf(mounts[0], probe), kDriveFixed);
}

TEST(MountTable, DriveKinds) {
    FakeProbe probe;
    probe.RemovableBySource = {{"/dev/sdb1", 1}, {"/dev/sda2", 0}};
    // Fills in only the type, the source and a mount point; the expected kinds rest on the first
    // two.
    auto mount = [](const char* type, const char* source) {
        MountEntry entry;
        entry.FsType = type;
        entry.Source = source;
        entry.MountPoint = "/x";
        return entry;
    };
    // The type settles most rows by itself. For vfat and ext4 the probe decides: /dev/sdb1 answers
    // 1 and is removable, /dev/sda2 answers 0 and is fixed. A fuse type counts as remote by its
    // full name, so fuse.sshfs is remote while fuse.mystery stays unknown.
    const std::vector<std::tuple<const char*, const char*, int>> table = {
        {"nfs", "nas:/e", kDriveRemote},
        {"nfs4", "nas:/e", kDriveRemote},
        {"cifs", "//s/x", kDriveRemote},
        {"smb3", "//s/x", kDriveRemote},
        {"fuse.sshfs", "u@h:/", kDriveRemote},
        {"9p", "share", kDriveRemote},
        {"ceph", "mon:/", kDriveRemote},
        {"iso9660", "/dev/sr0", kDriveCdRom},
        {"udf", "/dev/sr0", kDriveCdRom},
        {"tmpfs", "tmpfs", kDriveRamDisk},
        {"ramfs", "ramfs", kDriveRamDisk},
        {"vfat", "/dev/sdb1", kDriveRemovable},
        {"ext4", "/dev/sda2", kDriveFixed},
        {"btrfs", "/dev/mapper/root", kDriveFixed},  // no answer from /sys, but a disk
        {"zfs", "rpool/home", kDriveFixed},
        {"overlay", "overlay", kDriveFixed},
        {"proc", "proc", kDriveUnknown},
        {"fuse.mystery", "mystery", kDriveUnknown},
    };
    for (const auto& [type, source, kind] : table) {
        EXPECT_EQ(DriveKindOf(mount(type, source), probe), kind) << type << " " << source;
    }
}

TEST(MountTable, RemovableFlagFollowsPartitionsAndMappedDevices) {
    // A /sys/block lookalike: a removable stick with a partition, a fixed
    // disk, an encrypted device on the stick's partition, one on two disks.
    TempTree sys;
    sys.MakeFile("sdb/removable", "1\n");
    sys.MakeFile("sdb/sdb1/partition", "1\n");
    sys.MakeFile("sda/removable", "0\n");
    sys.MakeFile("sda/sda2/partition", "2\n");
    sys.MakeFile("dm-0/removable", "0\n");
    // The link leads to the partition inside sdb, and from there to the disk that holds the flag.
    sys.MakeLink(sys.Path("sdb/sdb1"), "dm-0/slaves/sdb1");
    sys.MakeFile("md0/removable", "0\n");
    sys.MakeLink(sys.Path("sdb/sdb1"), "md0/slaves/sdb1");
    sys.MakeLink(sys.Path("sda/sda2"), "md0/slaves/sda2");
    sys.MakeDir("loop9");
    // A partition has no removable file and takes its disk's answer, so sdb/sdb1 gives 1. dm-0
    // says 0 itself, but the device under it is removable, which makes it 1. md0 lies on one
    // removable and one fixed disk and stays 0. Without any flag to read, as for loop9 or a
    // missing device, the result is -1.
    const std::vector<std::pair<const char*, int>> table = {
        {"sdb", 1},  {"sdb/sdb1", 1}, {"sda", 0},    {"sda/sda2", 0},
        {"dm-0", 1}, {"md0", 0},      {"loop9", -1}, {"missing", -1},
    };
    for (const auto& [device, flag] : table) {
        EXPECT_EQ(RemovableFlagInSysfs(sys.Path(device)), flag) << device;
    }
}

TEST(MountTable, FindsTheMountOfAPath) {
    const auto mounts = ParseMountInfo(kHostMountInfo);
    // Turns the null result for a path that no mount holds into "none", so it can be compared as
    // text.
    auto holding = [&](const std::string& path) {
        const MountEntry* mount = FindMountHolding(mounts, path);
        return mount ? mount->MountPoint : std::string("none");
    };
    EXPECT_EQ(holding("/home/ann/notes.txt"), "/home");
    // Only whole path components count: /homes begins with the letters of /home but lies outside
    // it.
    EXPECT_EQ(holding("/homes/x"), "/");
    // Of the mounts that contain a path, here /, /home and /home/ann/remote, the deepest one holds
    // it.
    EXPECT_EQ(holding("/home/ann/remote/deep/file"), "/home/ann/remote");
    EXPECT_EQ(holding("/"), "/");
    EXPECT_EQ(holding("relative"), "none");
    // The slash at the end is ignored. The check has to stop the test, because the next line
    // follows the pointer.
    ASSERT_NE(FindMountAt(mounts, "/home/"), nullptr);
    EXPECT_EQ(FindMountAt(mounts, "/home/")->MountId, 43u);  // the one on top
    EXPECT_EQ(FindMountAt(mounts, "/home/ann"), nullptr);
    // The root that the drive selector can show.
    FakeProbe probe;
    const auto drives = SelectDrives(mounts, probe);
    // The answer has to be one of the selected drives, so a path on a mount that was not selected
    // goes to a drive that was.
    EXPECT_EQ(DriveRootFor(mounts, drives, "/home/ann/x"), "/home");
    EXPECT_EQ(DriveRootFor(mounts, drives, "/srv/data/x"),
              "/");  // a bind of the root's file system
    EXPECT_EQ(DriveRootFor(mounts, drives, "/run/user/1000/x"), "/");  // not a drive
    EXPECT_EQ(DriveRootFor(mounts, drives, "/mnt/share/a/b"), "/mnt/share");
    // With no drives to choose from, the mount point itself is the answer.
    EXPECT_EQ(DriveRootFor(mounts, {}, "/run/user/1000/x"), "/run/user/1000");
    EXPECT_TRUE(PathIsWithin("/a/b", "/a"));
    EXPECT_FALSE(PathIsWithin("/ab", "/a"));
}

// Runs the real drive services, so it checks only relations that hold whatever the machine has
// mounted.
TEST(MountTable, ThisMachine) {
    // Reads only the mount table; nothing is changed.
    TempTree tree;
    DriveServices& drives = SystemDrives();
    // The mount table holds resolved paths, while the temporary directory may be reached through a
    // link.
    const std::string real = std::filesystem::canonical(tree.Root()).string();
    const std::string root = drives.DriveRootOf(tree.Root());
    EXPECT_TRUE(PathIsWithin(real, root)) << root;
    EXPECT_EQ(drives.GetDriveKind(tree.Path("no/such/dir")), kDriveNoRoot);
    EXPECT_EQ(drives.GetDriveKind(tree.Root()), kDriveNoRoot);  // a directory, not a mount point
    const auto list = drives.DriveRoots();
    // Strictly rising roots prove both the order and that no root appears twice.
    for (size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1].Root, list[i].Root);
    for (const DriveInfo& drive : list) {
        EXPECT_FALSE(PathIsWithin(drive.Root, "/proc")) << drive.Root;
        EXPECT_FALSE(PathIsWithin(drive.Root, "/sys")) << drive.Root;
    }
}

TEST(MountTable, ACallThatHangsIsGivenUp) {
    // Stands in for a stat on a dead server: a read nobody answers in time.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const int readEnd = pipeFds[0];
    const auto hung = WithTimeLimit<int>(
        [readEnd]() -> std::optional<int> {
            char byte = 0;
            return static_cast<int>(read(readEnd, &byte, 1));
        },
        std::chrono::milliseconds(50));
    // After 50 milliseconds the pipe is still empty, so the wait ends without a value while the
    // read goes on in its thread.
    EXPECT_FALSE(hung.has_value());
    ASSERT_EQ(write(pipeFds[1], "x", 1), 1);  // lets the abandoned thread end
    close(pipeFds[1]);
    EXPECT_EQ(WithTimeLimit<int>([]() -> std::optional<int> { return 7; }), 7);
    // A call that ends in time but has no value looks the same to the caller as one that was given
    // up.
    EXPECT_FALSE(WithTimeLimit<int>([]() -> std::optional<int> { return std::nullopt; }));
}

}  // namespace
}  // namespace tidora

#endif  // _WIN32
