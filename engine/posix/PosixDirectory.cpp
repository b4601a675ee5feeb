// Directories, listings and the operations that change or delete a listed
// entry. Every call after OpenRoot works on an open descriptor and one name
// component, follows no symbolic link and stays on the file system it
// started on; before it changes anything it checks that the name still holds
// the object that was listed.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/FileSystem.h"
#include "engine/matching/ByteScan.h"
#include "engine/posix/MountTable.h"
#include "engine/posix/PosixErrors.h"
#include "engine/run/DisplayText.h"

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace tidora {

namespace {

constexpr int kErrorInvalidName = 123;

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

// What the layer needs to know of an object, from statx or fstatat.
struct ObjectInfo {
    mode_t Mode = 0;
    uint64_t Device = 0;
    uint64_t Id = 0;
    int64_t Size = 0;
    int64_t ModifiedTime = 0;  // nanoseconds since the epoch
    int64_t AccessedTime = 0;
    uint64_t Links = 1;      // names the inode has
    bool MountRoot = false;  // known only where the kernel says so (5.8 and later)
};

void FromStat(const struct stat& st, ObjectInfo& info) {
    info.Mode = st.st_mode;
    info.Device = st.st_dev;
    info.Id = st.st_ino;
    info.Size = st.st_size;
    info.ModifiedTime = int64_t{st.st_mtim.tv_sec} * kNanosecondsPerSecond + st.st_mtim.tv_nsec;
    info.AccessedTime = int64_t{st.st_atim.tv_sec} * kNanosecondsPerSecond + st.st_atim.tv_nsec;
    info.Links = st.st_nlink;
    info.MountRoot = false;
}

int64_t StatxNanoseconds(const struct statx_timestamp& t) {
    return t.tv_sec * kNanosecondsPerSecond + t.tv_nsec;
}

// Reads an entry without following a link and without triggering an
// automount. With cheap set, network file systems answer from their cache,
// so that merely looking at a mount point does not wait on a dead server.
// An empty name means the descriptor itself. 0 or an errno value.
int Inspect(int dirFd, const char* name, ObjectInfo& info, bool cheap = false) {
    int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
    if (name[0] == '\0') flags |= AT_EMPTY_PATH;
    if (cheap) flags |= AT_STATX_DONT_SYNC;
    // Not cleared first: a successful call writes the whole structure, and
    // nothing of it is read after a failed one.
    struct statx stx;
    if (statx(dirFd, name, flags,
              STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_ATIME |
                  STATX_NLINK,
              &stx) == 0) {
        info.Mode = stx.stx_mode;
        // Where the count is not known, as if the file had other names: its mode is left alone.
        info.Links = (stx.stx_mask & STATX_NLINK) != 0 ? stx.stx_nlink : 2;
        info.Device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
        info.Id = stx.stx_ino;
        info.Size = static_cast<int64_t>(stx.stx_size);
        // A file system that keeps no such time leaves its bit out of the mask.
        info.ModifiedTime = (stx.stx_mask & STATX_MTIME) ? StatxNanoseconds(stx.stx_mtime) : 0;
        info.AccessedTime = (stx.stx_mask & STATX_ATIME) ? StatxNanoseconds(stx.stx_atime) : 0;
        info.MountRoot = (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                         (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
        return 0;
    }
    if (errno != ENOSYS && errno != EPERM) return errno;
    // No statx (an old kernel or a sandbox that filters it).
    struct stat st {};
    int statFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
    if (name[0] == '\0') statFlags |= AT_EMPTY_PATH;
    if (fstatat(dirFd, name, &st, statFlags) != 0) return errno;
    FromStat(st, info);
    return 0;
}

bool IsHiddenName(std::string_view name) {
    return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

// The Windows attribute word for an object of this mode and name.
uint32_t AttributesOf(mode_t mode, const std::string& name) {
    uint32_t attributes = IsHiddenName(name) ? faHidden : 0;
    if (S_ISDIR(mode)) {
        attributes |= faDirectory;
    } else if (S_ISREG(mode) || S_ISLNK(mode)) {
        attributes |= faArchive;
        // A link has no mode of its own (always 0777), so it is never read-only.
        if (S_ISREG(mode) && (mode & S_IWUSR) == 0) attributes |= faReadOnly;
    } else {
        attributes |= faSysFile;
    }
    return attributes;
}

// An entry's details from a look at it.
void SetDetails(DirectoryEntry& entry, const ObjectInfo& info) {
    entry.Attributes = AttributesOf(info.Mode, entry.Name);
    entry.Size = S_ISDIR(info.Mode) ? 0 : info.Size;
    entry.Id = info.Id;
    entry.Device = info.Device;
    entry.ModifiedTime = info.ModifiedTime;
    entry.AccessedTime = info.AccessedTime;
    entry.HasDetails = true;
}

// Whether a name holds a "/" or a NUL. Asked twice for every match (its
// look and its deletion): eight bytes at a time, both bytes at once.
bool HoldsSeparator(const std::string& name) {
    return FirstFlaggedByte(name, [](uint64_t word) {
               return BytesEqualTo(word, '/') | BytesEqualTo(word, '\0');
           }) != std::string_view::npos;
}

// One name component that may be acted on: never a path, never "." or "..".
int CheckName(const std::string& name) {
    if (name.empty() || HoldsSeparator(name)) return kErrorInvalidName;
    if (name[0] == '.' && (name.size() == 1 || (name.size() == 2 && name[1] == '.')))
        return kErrorAccessDenied;
    return 0;
}

void CloseQuietly(int fd) {
    if (fd >= 0) close(fd);
}

// Holds a descriptor for the length of one operation.
class ScopedFd {
public:
    explicit ScopedFd(int fd) : fd_(fd) {}
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    ~ScopedFd() { CloseQuietly(fd_); }
    int get() const { return fd_; }

private:
    int fd_;
};

// fchmodat2 (Linux 6.6) changes the mode of what an O_PATH descriptor holds
// with no path to resolve. The C library may not wrap it yet; its number is
// the same on every architecture but alpha.
#if defined(SYS_fchmodat2)
constexpr long kFchmodat2 = SYS_fchmodat2;
#elif defined(__linux__) && !defined(__alpha__)
constexpr long kFchmodat2 = 452;
#else
constexpr long kFchmodat2 = -1;
#endif
std::atomic<bool> fchmodat2Unavailable{kFchmodat2 < 0};

// Changes the permission bits of the object behind an O_PATH descriptor.
// fchmodat2 and /proc both act on the very inode the descriptor holds;
// without either the file is opened once more and checked to be the same.
int ChmodThroughDescriptor(int pathFd, int dirFd, const std::string& name, mode_t mode,
                           const ObjectInfo& expected) {
    if (!fchmodat2Unavailable.load(std::memory_order_relaxed)) {
        if (syscall(kFchmodat2, pathFd, "", mode, AT_EMPTY_PATH) == 0) return 0;
        // An older kernel, or a sandbox that filters the call (some answer
        // EPERM): /proc then. A real EPERM comes back from /proc as well.
        if (errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
            fchmodat2Unavailable.store(true, std::memory_order_relaxed);
        } else if (errno != EPERM) {
            return ErrorCodeFromErrno(errno);
        }
    }
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", pathFd);
    if (chmod(procPath, mode) == 0) return 0;
    if (errno != ENOENT && errno != ENOTDIR) return ErrorCodeFromErrno(errno);
    ScopedFd fd(
        openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return ErrorCodeFromErrno(errno);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return ErrorCodeFromErrno(errno);
    if (!S_ISREG(st.st_mode) || st.st_ino != expected.Id || st.st_dev != expected.Device)
        return kErrorFileNotFound;
    if (fchmod(fd.get(), mode) != 0) return ErrorCodeFromErrno(errno);
    return 0;
}

// Opens a listed regular file as a path descriptor and checks it is still
// that file. Sets fd to -1 and returns 0 when the entry is a link, which
// has no mode to change.
int OpenListedFile(int dirFd, const DirectoryEntry& entry, int& fd, ObjectInfo& info) {
    fd = -1;
    if (int bad = CheckName(entry.Name)) return bad;
    int pathFd = openat(dirFd, entry.Name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (pathFd < 0) return ErrorCodeFromErrno(errno);
    if (int err = Inspect(pathFd, "", info)) {
        CloseQuietly(pathFd);
        return ErrorCodeFromErrno(err);
    }
    if (entry.Id != 0 && info.Id != entry.Id) {
        CloseQuietly(pathFd);
        return kErrorFileNotFound;  // the listed file is gone; another took its name
    }
    if (entry.HasDetails && entry.Device != 0 && info.Device != entry.Device) {
        CloseQuietly(pathFd);
        return kErrorFileNotFound;
    }
    if (S_ISLNK(info.Mode)) {
        CloseQuietly(pathFd);
        return 0;
    }
    // Only files are touched; a file mounted over the listed name belongs
    // to another file system.
    if (!S_ISREG(info.Mode) || info.MountRoot) {
        CloseQuietly(pathFd);
        return kErrorAccessDenied;
    }
    fd = pathFd;
    return 0;
}

// Whether the inode number a listing gives is the one the entry reports
// when looked at. Only some file systems promise it: vfat and exfat make up
// numbers for entries not in memory, FUSE file systems commonly list no
// numbers at all, overlayfs may list the lower layer's, network file systems
// differ by server. Elsewhere the identity comes from the first stat.
bool ListingIdsMatch(int fd) {
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case RAMFS_MAGIC:
        case F2FS_SUPER_MAGIC:
        case 0x2fc12fc1:  // zfs
        case 0xca451a4e:  // bcachefs
        case 0x3153464a:  // jfs
        case REISERFS_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

// Whether a directory's link count is 2 plus its subdirectories, on the file
// system of the directory open as fd. These keep it so (a subdirectory's ".."
// is a link to its parent); others report 1, or whatever their server says.
bool LinksCountSubdirectories(int fd) {
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4
        case XFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
            return true;
        default:
            return false;
    }
}

// Whether no file system is mounted anywhere below the directory open as fd,
// going by the mount table as it is now. The path is the kernel's own for the
// descriptor, in the same terms as the table's mount points.
bool NoMountsBelow(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string path(4096, '\0');
    const ssize_t length = readlink(link, path.data(), path.size());
    if (length <= 0 || static_cast<size_t>(length) >= path.size()) return false;
    path.resize(static_cast<size_t>(length));
    if (path.front() != '/') return false;  // not reachable from our root
    std::string table;
    if (!ReadFileLimited("/proc/self/mountinfo", 16 << 20, table)) return false;
    const std::vector<MountEntry> mounts = ParseMountInfo(table);
    if (mounts.empty()) return false;
    for (const MountEntry& mount : mounts) {
        if (mount.MountPoint != path && PathIsWithin(mount.MountPoint, path)) return false;
    }
    return true;
}

// openat2 can be refused by an older kernel or a sandbox; then every child
// is looked at before it is opened.
std::atomic<bool> openat2Missing{false};

// Opens a subdirectory without crossing into another mount and without
// following any link; -1 with errno otherwise, ENOSYS when openat2 is missing.
int OpenChildDirectly(int parentFd, const char* name) {
    if (openat2Missing.load(std::memory_order_relaxed)) {
        errno = ENOSYS;
        return -1;
    }
    struct open_how how {};
    how.flags = static_cast<uint64_t>(kDirectoryFlags);
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = syscall(SYS_openat2, parentFd, name, &how, sizeof how);
    // Refusals that say nothing about the entry: the call, or these flags, are
    // not available here (an old kernel, a sandbox that filters or emulates it).
    if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == E2BIG || errno == EINVAL ||
                   errno == EOPNOTSUPP)) {
        openat2Missing.store(true, std::memory_order_relaxed);
        errno = ENOSYS;
    }
    return static_cast<int>(fd);
}

}  // namespace

// ---------------------------------------------------------------------------

struct Directory::Impl {
    int Fd = -1;
    uint64_t Device = 0;
    uint64_t Id = 0;
    bool Parked = false;
    bool ListingIdsMatch = false;           // see ListingIdsMatch()
    bool LinksCountSubdirectories = false;  // see LinksCountSubdirectories()
    // Nothing was mounted inside the tree when its root was opened: see OpenChild.
    bool NoMountsBelow = false;
    // A listing reads through Fd itself while it is the only one; a second
    // listing at the same time opens a descriptor of its own. Parking ends
    // the listing that reads through Fd (its read position is gone).
    bool FdListing = false;
    bool FdAtStart = true;  // nothing has read through Fd since it was opened
    uint64_t FdGeneration = 0;
    // Where a directory's "." is listed with its own inode number (see
    // DotNamesItself), a child is opened without a look at what was opened:
    // its first listing shows whether it is the directory listed in its
    // parent. Until then (or a look, when the listing cannot tell) nothing
    // else is done in it.
    bool DotNamesItself = false;
    bool Unconfirmed = false;

    // Whether the directory may be worked in: open, and known to be the one
    // it was opened as. One that is not is closed here and stays so.
    bool Confirm() {
        if (Fd < 0) return false;
        if (!Unconfirmed) return true;
        ObjectInfo opened;
        const bool same = Inspect(Fd, "", opened) == 0 && S_ISDIR(opened.Mode) &&
                          opened.Device == Device && !opened.MountRoot && opened.Id == Id;
        Settle(same);
        return same;
    }
    // The outcome of a check, by the listing or by a look.
    void Settle(bool same) {
        Unconfirmed = false;
        if (same) return;
        CloseQuietly(Fd);
        Fd = -1;
    }

    static std::shared_ptr<Impl> Open(int fd, uint64_t device, uint64_t id, bool listingIdsMatch,
                                      bool noMountsBelow) {
        auto impl = std::make_shared<Impl>();
        impl->Fd = fd;
        impl->Device = device;
        impl->Id = id;
        impl->ListingIdsMatch = listingIdsMatch;
        impl->NoMountsBelow = noMountsBelow;
        return impl;
    }

    ~Impl() { CloseQuietly(Fd); }
};

namespace {

bool Ready(const std::shared_ptr<Directory::Impl>& impl) {
    return impl && impl->Confirm();
}

}  // namespace

// The kernel's record for one entry, as getdents64 writes it.
struct KernelDirent {
    uint64_t Ino;
    int64_t Off;
    uint16_t Reclen;
    unsigned char Type;
};
// Where each field lies in the record; the fields are copied out one by one,
// so no struct layout of this compiler has to match the kernel's.
constexpr size_t kDirentInoOffset = 0;      // offsetof(linux_dirent64, d_ino)
constexpr size_t kDirentReclenOffset = 16;  // offsetof(linux_dirent64, d_reclen)
constexpr size_t kDirentTypeOffset = 18;    // offsetof(linux_dirent64, d_type)
constexpr size_t kDirentNameOffset = 19;    // offsetof(linux_dirent64, d_name)

struct DirectoryListing::Impl {
    std::shared_ptr<Directory::Impl> Dir;  // set while reading through the directory's Fd
    uint64_t Generation = 0;
    int OwnFd = -1;  // otherwise a descriptor of its own
    uint32_t Mask = 0;
    bool KeepIds = false;
    // One getdents64 call fills the buffer with many entries; most
    // directories come in a single call.
    std::unique_ptr<char[]> Buffer;
    size_t Used = 0;
    size_t Pos = 0;

    // Set while the directory read is not yet known to be the one it was
    // opened as: its first records must show it (see Directory::Impl).
    bool CheckDot = false;

    // The records read ahead, decoded, their names in Buffer.
    std::unique_ptr<DirectoryListing::Decoded[]> Batch;
    // A record that gave no type was looked up by its inode, and Probed
    // holds what that said; the listing's Batch::Current is then null.
    DirectoryEntry Probed;

    static constexpr size_t kBufferSize = 64 * 1024;
    static constexpr size_t kBatchSize = 256;
    // A walk lists one directory after another: the buffers of the last
    // listing closed on a thread serve that thread's next one.
    struct Spare {
        std::unique_ptr<char[]> Buffer;
        std::unique_ptr<DirectoryListing::Decoded[]> Batch;
        bool Gone = false;  // the thread is ending
        ~Spare() {
            Buffer.reset();
            Batch.reset();
            Gone = true;
        }
    };
    static thread_local Spare SpareBuffer;

    int Fd() const {
        if (OwnFd >= 0) return OwnFd;
        if (Dir && Dir->FdListing && Dir->FdGeneration == Generation) return Dir->Fd;
        return -1;
    }

    // Reads the next records once the buffer is used up. False at the end
    // or on a read error: either way nothing more can be listed.
    bool Fill() {
        if (Pos < Used) return true;
        const int fd = Fd();
        const ssize_t got = fd < 0 ? -1 : getdents64(fd, Buffer.get(), kBufferSize);
        if (got <= 0) return false;
        Used = static_cast<size_t>(got);
        Pos = 0;
        return true;
    }

    // The next record of the buffer and where its name starts; false for a
    // record that does not fit in what was read.
    bool Take(KernelDirent& head, const char*& name) {
        const char* record = Buffer.get() + Pos;
        std::memcpy(&head.Ino, record + kDirentInoOffset, sizeof head.Ino);
        std::memcpy(&head.Reclen, record + kDirentReclenOffset, sizeof head.Reclen);
        head.Type = static_cast<unsigned char>(record[kDirentTypeOffset]);
        if (head.Reclen == 0 || Pos + head.Reclen > Used) return false;
        Pos += head.Reclen;
        name = record + kDirentNameOffset;
        return true;
    }

    // The length of a record's name. The kernel pads each record with NULs
    // to a multiple of eight bytes, and a name holds no NUL, so its end is
    // the first NUL of the record's last eight bytes: found in one word
    // rather than by a scan of the name.
    static size_t NameLength(const char* name, uint16_t reclen) {
        const size_t most = reclen - kDirentNameOffset;
        if constexpr (std::endian::native == std::endian::little) {
            if (reclen % 8 == 0 && reclen >= 24) {
                uint64_t word;
                std::memcpy(&word, name + most - 8, sizeof word);
                // Bytes of the word before the name (a short record's
                // length and type) must not read as its end.
                const size_t before = reclen == 24 ? kDirentNameOffset - 16 : 0;
                word |= (uint64_t{1} << (8 * before)) - 1;
                const uint64_t zeros = BytesEqualTo(word, 0);
                if (zeros != 0) return most - 8 + static_cast<size_t>(std::countr_zero(zeros) / 8);
            }
        }
        return strnlen(name, most);
    }

    // The directory's "." among the records just read settles whether it is
    // the directory it was opened as; without one there, a look does. False
    // when it is not: nothing of it is listed.
    bool ConfirmDirectory() {
        CheckDot = false;
        for (size_t at = Pos; at + kDirentNameOffset + 2 <= Used;) {
            uint64_t ino;
            uint16_t reclen;
            std::memcpy(&ino, Buffer.get() + at + kDirentInoOffset, sizeof ino);
            std::memcpy(&reclen, Buffer.get() + at + kDirentReclenOffset, sizeof reclen);
            if (reclen == 0 || at + reclen > Used) break;
            const char* name = Buffer.get() + at + kDirentNameOffset;
            if (name[0] == '.' && name[1] == '\0') {
                Dir->Settle(ino == Dir->Id);
                return ino == Dir->Id;
            }
            at += reclen;
        }
        return Dir->Confirm();
    }

    // Decodes the records from Pos on into Batch, in their order, leaving out
    // those the mask rejects; stops at a record that gives no type (looked up
    // by its inode, one at a time) or does not fit in what was read. The
    // number decoded.
    size_t Decode(uint32_t mask);

    ~Impl() {
        if (!SpareBuffer.Gone && !SpareBuffer.Buffer) SpareBuffer.Buffer = std::move(Buffer);
        if (!SpareBuffer.Gone && !SpareBuffer.Batch) SpareBuffer.Batch = std::move(Batch);
        CloseQuietly(OwnFd);
        if (Dir && Dir->FdGeneration == Generation) Dir->FdListing = false;
    }
};

thread_local DirectoryListing::Impl::Spare DirectoryListing::Impl::SpareBuffer;

namespace {

// The attribute bits the kernel's record alone tells. False when the record
// gives no type, and only the entry's inode can tell what it is.
bool AttributesFromRecord(unsigned char type, std::string_view name, uint32_t& attributes) {
    // Asked for every record: most names have no leading dot, and are
    // decided here without the call.
    const uint32_t hidden = !name.empty() && name[0] == '.' && IsHiddenName(name) ? faHidden : 0;
    switch (type) {
        case DT_DIR:
            attributes = faDirectory | hidden;
            return true;
        case DT_REG:
        case DT_LNK:
            attributes = faArchive | hidden;
            return true;
        case DT_UNKNOWN:
            return false;
        default:
            attributes = faSysFile | hidden;
            return true;
    }
}

// The entry's kind and details from its inode. False when it has vanished.
bool FillFromInode(int dirFd, DirectoryEntry& found) {
    ObjectInfo info;
    if (Inspect(dirFd, found.Name.c_str(), info) != 0) return false;
    found.Attributes = AttributesOf(info.Mode, found.Name);
    found.Id = info.Id;
    found.Device = info.Device;
    found.Size = S_ISDIR(info.Mode) ? 0 : info.Size;
    found.ModifiedTime = info.ModifiedTime;
    found.AccessedTime = info.AccessedTime;
    found.HasDetails = true;
    return true;
}

}  // namespace

DirectoryListing::DirectoryListing() = default;
DirectoryListing::DirectoryListing(DirectoryListing&&) noexcept = default;
DirectoryListing& DirectoryListing::operator=(DirectoryListing&&) noexcept = default;
DirectoryListing::~DirectoryListing() = default;

void DirectoryListing::Close() {
    batch_ = Batch();
    impl_.reset();
}

bool DirectoryListing::Next(DirectoryEntry& entry) {
    Name name;
    if (!Peek(name)) return false;
    Take(entry);
    return true;
}

size_t DirectoryListing::Impl::Decode(uint32_t mask) {
    DirectoryListing::Decoded* const batch = Batch.get();
    const char* const buffer = Buffer.get();
    // Kept in locals: the stores into the batch could otherwise be taken to
    // change them.
    size_t pos = Pos;
    const size_t used = Used;
    size_t count = 0;
    while (count < kBatchSize && pos < used) {
        const char* record = buffer + pos;
        uint16_t reclen;
        std::memcpy(&reclen, record + kDirentReclenOffset, sizeof reclen);
        const auto type = static_cast<unsigned char>(record[kDirentTypeOffset]);
        if (reclen == 0 || reclen > used - pos || type == DT_UNKNOWN) break;
        pos += reclen;
        const char* name = record + kDirentNameOffset;
        const std::string_view text(name, NameLength(name, reclen));
        uint32_t attributes = 0;
        AttributesFromRecord(type, text, attributes);
        if (!PassesMask(attributes, mask)) continue;
        DirectoryListing::Decoded& decoded = batch[count++];
        decoded.Entry.Text = text;
        decoded.Entry.Attributes = attributes;
        std::memcpy(&decoded.Id, record + kDirentInoOffset, sizeof decoded.Id);
    }
    Pos = pos;
    return count;
}

bool DirectoryListing::PeekFurther(Name& name) {
    if (!impl_) return false;
    Impl& in = *impl_;
    for (;;) {
        if (!in.Fill() || (in.CheckDot && !in.ConfirmDirectory())) {
            Close();
            return false;
        }
        if (const size_t decoded = in.Decode(in.Mask); decoded != 0) {
            batch_.Next = in.Batch.get();
            batch_.End = batch_.Next + decoded;
            return Peek(name);
        }
        if (in.Pos == in.Used) continue;  // the mask left none of these
        KernelDirent head{};
        const char* record = nullptr;
        if (!in.Take(head, record)) {
            Close();
            return false;
        }
        // A record without a type: only the entry's inode tells what it is.
        in.Probed.Name.assign(record, Impl::NameLength(record, head.Reclen));
        if (!FillFromInode(in.Fd(), in.Probed)) continue;  // vanished
        if (!PassesMask(in.Probed.Attributes, in.Mask)) continue;
        batch_.Current = nullptr;
        detail::ReachCheckpoint(Checkpoint::AfterListing, in.Probed.Name);
        name.Text = in.Probed.Name;
        name.Attributes = in.Probed.Attributes;
        return true;
    }
}

void DirectoryListing::Take(DirectoryEntry& entry) const {
    if (!impl_) return;
    const Impl& in = *impl_;
    const Decoded* current = batch_.Current;
    if (current == nullptr) {
        entry = in.Probed;
        return;
    }
    // The caller's entry keeps its name's buffer from one entry to the next.
    entry.Name.assign(current->Entry.Text);
    entry.Size = 0;
    entry.Attributes = current->Entry.Attributes;
    entry.HasDetails = false;
    entry.Id = in.KeepIds ? current->Id : 0;
    entry.Device = 0;
    entry.ModifiedTime = 0;
    entry.AccessedTime = 0;
}

// ---------------------------------------------------------------------------

Directory::Directory() = default;
Directory::Directory(Directory&&) noexcept = default;
Directory& Directory::operator=(Directory&&) noexcept = default;
Directory::~Directory() = default;

Directory Directory::OpenRoot(const std::string& path) {
    Directory result;
    if (path.empty() || path.find('\0') != std::string::npos) return result;
    detail::ReachCheckpoint(Checkpoint::BeforeOpenRoot, path);
    int fd = open(path.c_str(), kDirectoryFlags);
    if (fd < 0) return result;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        CloseQuietly(fd);
        return result;
    }
    result.impl_ = Impl::Open(fd, st.st_dev, st.st_ino, ListingIdsMatch(fd), NoMountsBelow(fd));
    result.impl_->LinksCountSubdirectories = LinksCountSubdirectories(fd);
    // The same file systems: each lists "." with the directory's own inode
    // number, and a mount of one is one device (no subvolumes).
    result.impl_->DotNamesItself = result.impl_->LinksCountSubdirectories;
    return result;
}

namespace {

// A directory on its parent's file system that is not a mount point, and the
// one the listing gave (when the listing gives identities).
bool IsChildOf(const ObjectInfo& info, uint64_t parentDevice, const DirectoryEntry& entry) {
    return S_ISDIR(info.Mode) && info.Device == parentDevice && !info.MountRoot &&
           (entry.Id == 0 || info.Id == entry.Id);
}

}  // namespace

Directory Directory::OpenChild(const DirectoryEntry& entry, int* error) const {
    if (error != nullptr) *error = 0;
    // The caller may close handles it holds and try again.
    const auto failed = [error](int err) {
        if (error != nullptr && (err == EMFILE || err == ENFILE)) *error = kErrorTooManyOpenFiles;
        return Directory();
    };
    Directory result;
    if (!Ready(impl_)) return result;
    detail::ReachCheckpoint(Checkpoint::BeforeOpenChild, entry.Name);
    if (CheckName(entry.Name) != 0) return result;
    const int parentFd = impl_->Fd;

    // Where nothing is mounted inside the tree, the child is opened straight
    // away, refusing to cross into a mount (one that appeared since) or to
    // follow a link; what was opened is checked after. Elsewhere it is looked
    // at first: opening a mount point of a dead server would wait on it, and
    // opening an automount point would mount it.
    int fd = -1;
    ObjectInfo before;
    bool looked = false;
    if (impl_->NoMountsBelow) {
        fd = OpenChildDirectly(parentFd, entry.Name.c_str());
        if (fd < 0 && errno != ENOSYS) return failed(errno);
    }
    if (fd < 0) {
        if (Inspect(parentFd, entry.Name.c_str(), before, /*cheap=*/true) != 0) return result;
        if (!IsChildOf(before, impl_->Device, entry)) return result;
        fd = openat(parentFd, entry.Name.c_str(), kDirectoryFlags);
        if (fd < 0) return failed(errno);
        looked = true;
    }
    // Opened straight away, where the listing tells the inode of "." and the
    // entry's own was listed: the child is taken to be what was listed, on
    // the parent's device (the open stayed on its mount), until its listing
    // or a look says.
    const bool unconfirmed =
        !looked && impl_->DotNamesItself && impl_->ListingIdsMatch && entry.Id != 0;
    ObjectInfo opened;
    if (unconfirmed) {
        opened.Device = impl_->Device;
        opened.Id = entry.Id;
    } else if (Inspect(fd, "", opened) != 0 || !IsChildOf(opened, impl_->Device, entry) ||
               (looked && opened.Id != before.Id)) {
        CloseQuietly(fd);
        return result;
    }
    // A child is on its parent's file system and inside its tree.
    result.impl_ =
        Impl::Open(fd, opened.Device, opened.Id, impl_->ListingIdsMatch, impl_->NoMountsBelow);
    result.impl_->LinksCountSubdirectories = impl_->LinksCountSubdirectories;
    result.impl_->DotNamesItself = impl_->DotNamesItself;
    result.impl_->Unconfirmed = unconfirmed;
    return result;
}

bool Directory::IsOpen() const {
    return impl_ && impl_->Fd >= 0;
}

uint64_t Directory::Device() const {
    return impl_ ? impl_->Device : 0;
}

uint64_t Directory::Id() const {
    return impl_ ? impl_->Id : 0;
}

DirectoryListing Directory::List(uint32_t attributeMask) const {
    DirectoryListing listing;
    if (!IsOpen()) return listing;
    auto impl = std::make_unique<DirectoryListing::Impl>();
    const bool throughFd =
        !impl_->FdListing && (impl_->FdAtStart || lseek(impl_->Fd, 0, SEEK_SET) == 0);
    // Only the listing that reads through the directory's own handle can
    // tell what that handle holds.
    if (!throughFd && !impl_->Confirm()) return listing;
    impl->CheckDot = impl_->Unconfirmed;
    if (throughFd) {
        // The usual case: the only listing of this directory reads through
        // its own handle, which costs no further descriptor.
        impl_->FdListing = true;
        impl_->FdAtStart = false;
        impl->Dir = impl_;
        impl->Generation = impl_->FdGeneration;
    } else {
        // A second listing at the same time: a descriptor of its own, so that
        // its read position is its own too.
        int fd = openat(impl_->Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return listing;  // listable, but not searchable: only the first listing
        impl->OwnFd = fd;
    }
    DirectoryListing::Impl::Spare& spare = DirectoryListing::Impl::SpareBuffer;
    impl->Buffer =
        spare.Buffer ? std::move(spare.Buffer)
                     : std::make_unique_for_overwrite<char[]>(DirectoryListing::Impl::kBufferSize);
    impl->Batch =
        spare.Batch
            ? std::move(spare.Batch)
            : std::make_unique<DirectoryListing::Decoded[]>(DirectoryListing::Impl::kBatchSize);
    impl->Mask = attributeMask;
    impl->KeepIds = impl_->ListingIdsMatch;
    listing.impl_ = std::move(impl);
    return listing;
}

int Directory::ReadDetails(DirectoryEntry& entry) const {
    if (!Ready(impl_)) return ErrorCodeFromErrno(EBADF);
    detail::ReachCheckpoint(Checkpoint::BeforeStat, entry.Name);
    if (entry.Name == "." || entry.Name == "..") {
        // Not acted on, but read like Windows reads them: as directories.
        ObjectInfo info;
        if (int err = Inspect(impl_->Fd, entry.Name.c_str(), info)) return ErrorCodeFromErrno(err);
        entry.Attributes = faDirectory;
        entry.Size = 0;
        entry.Id = info.Id;
        entry.Device = info.Device;
        entry.ModifiedTime = info.ModifiedTime;
        entry.AccessedTime = info.AccessedTime;
        entry.HasDetails = true;
        return 0;
    }
    if (int bad = CheckName(entry.Name)) return bad;
    ObjectInfo info;
    if (int err = Inspect(impl_->Fd, entry.Name.c_str(), info)) return ErrorCodeFromErrno(err);
    if (entry.Id != 0 && info.Id != entry.Id) return kErrorFileNotFound;
    SetDetails(entry, info);
    return 0;
}

int Directory::SetFileAttributesTo(DirectoryEntry& entry, uint32_t attributes,
                                   SavedAttributes* saved) const {
    if (saved != nullptr) *saved = SavedAttributes{};
    if (!Ready(impl_)) return ErrorCodeFromErrno(EBADF);
    detail::ReachCheckpoint(Checkpoint::BeforeSetAttributes, entry.Name);
    int fd = -1;
    ObjectInfo info;
    if (int err = OpenListedFile(impl_->Fd, entry, fd, info)) return err;
    if (fd < 0) {
        // A symbolic link: nothing to clear, and nothing that could be set.
        return (attributes & faReadOnly) != 0 ? kErrorAccessDenied : 0;
    }
    ScopedFd pathFd(fd);
    if ((attributes & faReadOnly) == 0) {
        // Removing a name needs no write permission on the file, so clearing
        // read-only changes nothing: it only lets DeleteFileAt remove this
        // name of the file just checked. A mode changed for the deletion
        // would reach every other name of the file, also one linked to it
        // from outside the tree between the change and the unlink. What was
        // just looked at is the entry's details now.
        SetDetails(entry, info);
        entry.Attributes &= ~faReadOnly;
        return 0;
    }
    // Setting read-only on a file with other names would change it under
    // all of them.
    if (info.Links > 1) return kErrorAccessDenied;
    const mode_t old = info.Mode & 07777;
    const mode_t wanted = static_cast<mode_t>(old & ~(S_IWUSR | S_IWGRP | S_IWOTH));
    if (wanted != old) {
        if (int err = ChmodThroughDescriptor(pathFd.get(), impl_->Fd, entry.Name, wanted, info))
            return err;
        if (saved != nullptr) {
            saved->Valid = true;
            saved->Native = old;
        }
    }
    entry.Attributes |= faReadOnly;
    return 0;
}

void Directory::RestoreAttributes(DirectoryEntry& entry, const SavedAttributes& saved) const {
    if (!saved.Valid || !Ready(impl_)) return;
    int fd = -1;
    ObjectInfo info;
    if (OpenListedFile(impl_->Fd, entry, fd, info) != 0 || fd < 0) return;
    ScopedFd pathFd(fd);
    const mode_t mode = static_cast<mode_t>(saved.Native & 07777);
    if (ChmodThroughDescriptor(pathFd.get(), impl_->Fd, entry.Name, mode, info) != 0) return;
    entry.Attributes =
        (entry.Attributes & ~faReadOnly) | (AttributesOf(S_IFREG | mode, entry.Name) & faReadOnly);
}

bool Directory::HasNoSubdirectories(const DirectoryEntry& entry) const {
    if (!Ready(impl_) || !impl_->LinksCountSubdirectories || CheckName(entry.Name) != 0)
        return false;
    constexpr unsigned kWanted = STATX_TYPE | STATX_NLINK;
    struct statx stx {};
    if (statx(impl_->Fd, entry.Name.c_str(),
              AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, kWanted, &stx) != 0 ||
        (stx.stx_mask & kWanted) != kWanted)
        return false;
    // Another file system mounted there keeps its own rules.
    if (makedev(stx.stx_dev_major, stx.stx_dev_minor) != impl_->Device) return false;
    return S_ISDIR(stx.stx_mode) && stx.stx_nlink == 2;
}

bool Directory::IsSymbolicLink(const DirectoryEntry& entry) const {
    if (!Ready(impl_) || CheckName(entry.Name) != 0) return false;
    ObjectInfo info;
    return Inspect(impl_->Fd, entry.Name.c_str(), info) == 0 && S_ISLNK(info.Mode);
}

int Directory::DeleteFileAt(const DirectoryEntry& entry) const {
    if (!Ready(impl_)) return ErrorCodeFromErrno(EBADF);
    detail::ReachCheckpoint(Checkpoint::BeforeDelete, entry.Name);
    if (int bad = CheckName(entry.Name)) return bad;
    uint32_t attributes = entry.Attributes;
    if (!entry.HasDetails) {
        // Nobody has looked at the entry since the listing: look now.
        ObjectInfo info;
        if (int err = Inspect(impl_->Fd, entry.Name.c_str(), info)) return ErrorCodeFromErrno(err);
        if (entry.Id != 0 && info.Id != entry.Id) return kErrorFileNotFound;
        if (info.MountRoot) return kErrorSharingViolation;
        attributes = AttributesOf(info.Mode, entry.Name);
    }
    // With details, the caller has just read them (ReadDetails) and, for a
    // read-only file, cleared the bit through a checked descriptor. A second
    // look here would only move the moment of the last check by a system
    // call: unlinkat cannot be told which inode to remove. What it removes is
    // always this name in this directory: a link itself and never its target;
    // a directory or a mount point is refused by the kernel.
    if (attributes & faDirectory) return kErrorAccessDenied;
    // Windows refuses to delete a read-only file; unlink would not care.
    if (attributes & faReadOnly) return kErrorAccessDenied;
    if (unlinkat(impl_->Fd, entry.Name.c_str(), 0) != 0) return ErrorCodeFromErrno(errno);
    return 0;
}

void Directory::Park() {
    if (!IsOpen()) return;
    CloseQuietly(impl_->Fd);
    impl_->Fd = -1;
    impl_->Parked = true;
    impl_->FdListing = false;
    ++impl_->FdGeneration;
}

bool Directory::IsParked() const {
    return impl_ && impl_->Parked;
}

intptr_t Directory::NativeHandle() const {
    return Ready(impl_) ? impl_->Fd : -1;
}

bool Directory::ReopenFromChild(const Directory& child, int* error) {
    if (error != nullptr) *error = 0;
    if (!IsParked()) return IsOpen();
    if (!Ready(child.impl_)) return false;
    int fd = openat(child.impl_->Fd, "..", kDirectoryFlags);
    if (fd < 0) {
        if (error != nullptr && (errno == EMFILE || errno == ENFILE))
            *error = kErrorTooManyOpenFiles;
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != impl_->Device ||
        st.st_ino != impl_->Id) {
        CloseQuietly(fd);
        return false;
    }
    impl_->Fd = fd;
    impl_->Parked = false;
    impl_->FdAtStart = true;
    impl_->Unconfirmed = false;  // just looked at
    return true;
}

// ---------------------------------------------------------------------------

std::string JoinPath(const std::string& dir, const std::string& name) {
    const bool root = !dir.empty() && dir.back() == '/';
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path.append(dir);
    if (!root) path.push_back('/');
    path.append(name);
    return path;
}

void AppendToPath(std::string& dir, std::string_view name) {
    if (dir.empty() || dir.back() != '/') dir.push_back('/');
    dir.append(name);
}

bool NamesAreCaseInsensitive() {
    return false;
}

std::string DisplayPath(const std::string& path) {
    return EscapeForDisplay(path);
}

}  // namespace tidora
