// The engine's only door to the operating system. One implementation per
// system (posix/, win32/), chosen by the build; nothing else in the engine may
// include a system header.
//
// Everything that deletes works relative to an open directory handle and a
// single name component: full paths exist only as text for the user, built
// with JoinPath and never cut. Symbolic links are never followed, and a walk
// never leaves the file system it started on.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tidora {

// Attribute bits, with the meaning they have on Windows.
inline constexpr uint32_t faReadOnly = 0x01;
inline constexpr uint32_t faHidden = 0x02;
inline constexpr uint32_t faSysFile = 0x04;
inline constexpr uint32_t faVolumeID = 0x08;
inline constexpr uint32_t faDirectory = 0x10;
inline constexpr uint32_t faArchive = 0x20;

// Masks the callers use: the walk (16, or 18 with hidden entries) and the count (22).
inline constexpr uint32_t kMaskDirectories = 0x10;
inline constexpr uint32_t kMaskWithHidden = 0x12;
inline constexpr uint32_t kMaskWithHiddenAndSystem = 0x16;

// System error codes with their Windows meaning; the POSIX layer maps errno onto them.
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorSharingViolation = 32;
inline constexpr int kErrorTooManyOpenFiles = 4;

// One entry of a directory listing.
//
// A listing fills Name and the attribute bits it can know without reading the
// entry's inode (directory, hidden, system; on Windows everything). Size and
// the read-only bit are only valid once HasDetails is set: the disposal asks
// for them through Directory::ReadDetails for the few names that match, so a
// name that matches no pattern costs no stat.
struct DirectoryEntry {
    std::string
        Name;  // one name component, as the system stores it (bytes on POSIX, UTF-8 on Windows)
    int64_t Size = 0;  // full 64-bit size, valid with HasDetails
    uint32_t Attributes = 0;
    // Windows: the reparse tag of an entry that is a reparse point (which
    // kind of link, placeholder or other object it is), 0 otherwise.
    uint32_t ReparseTag = 0;
    bool HasDetails = false;
    // Identity as listed (inode or file index; 0 when the listing does not
    // say, or says it unreliably, as vfat, FUSE and overlay listings do on
    // Linux). ReadDetails fills it in. The layer compares it before it opens,
    // changes or deletes.
    uint64_t Id = 0;
    // Device or volume, valid with HasDetails (0 when unknown). On Windows,
    // where a file ID has 128 bits, the pair Device and Id holds all of them:
    // the volume's serial with the ID's upper half mixed in, and the lower half.
    uint64_t Device = 0;
    // Last modification and last access, in nanoseconds since 1970-01-01 UTC,
    // valid with HasDetails (0 when the file system keeps no such time). The
    // access time is only as fresh as the mount lets it be: with relatime
    // (Linux's default) it moves at most once a day, with noatime never.
    int64_t ModifiedTime = 0;
    int64_t AccessedTime = 0;
};

inline constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

// The mask rule: an entry is skipped when it carries any of the bits hidden,
// system, volume label or directory that the mask lacks.
inline bool PassesMask(uint32_t attributes, uint32_t mask) {
    constexpr uint32_t filtered = faHidden | faSysFile | faVolumeID | faDirectory;
    return (attributes & filtered & ~mask) == 0;
}

// Remembers what SetFileAttributesTo changed, so that a failed deletion can put it back.
struct SavedAttributes {
    bool Valid = false;
    uint32_t Native = 0;  // st_mode bits on POSIX, attribute word on Windows
};

class Directory;

// A listing of one open directory, read entry by entry in the system's order.
// "." and ".." come back like any directory. The listing is closed when the
// object goes away.
class DirectoryListing {
public:
    DirectoryListing();
    DirectoryListing(DirectoryListing&&) noexcept;
    DirectoryListing& operator=(DirectoryListing&&) noexcept;
    ~DirectoryListing();

    // The next entry that passes the mask; false at the end (or when the
    // directory could not be listed at all, which looks like an empty one).
    bool Next(DirectoryEntry& entry);

    // The same entry as Next, named where it lies in the listing's own
    // buffer: a walk looks at every name but keeps few, and builds an entry
    // (Take) only for those. What Peek gives stays valid until the listing's
    // next call.
    struct Name {
        std::string_view Text;
        uint32_t Attributes = 0;  // as DirectoryEntry::Attributes
    };
    // Inline: a walk asks for every entry, and most come from records the
    // listing has already read in a batch.
    inline bool Peek(Name& name);
    // The entry last peeked, as Next would have given it.
    void Take(DirectoryEntry& entry) const;

    void Close();

    struct Impl;

private:
    friend class Directory;
    // A record read ahead of its Peek: its name, its attributes and the
    // identity the listing gave (0 where it gives none).
    struct Decoded {
        Name Entry;
        uint64_t Id = 0;
    };
    // Reads the next records (the listing's own, per system) and gives the
    // first of them; what Peek does once the batch is used up.
    bool PeekFurther(Name& name);

    // Where the listing stands in its batch. Moving a listing moves it, and
    // the listing moved from is left at the end.
    struct Batch {
        const Decoded* Next = nullptr;
        const Decoded* End = nullptr;
        const Decoded* Current = nullptr;  // the entry Peek gave last; null when not from a batch
        Batch() = default;
        Batch(Batch&& other) noexcept { *this = std::move(other); }
        Batch& operator=(Batch&& other) noexcept {
            Next = std::exchange(other.Next, nullptr);
            End = std::exchange(other.End, nullptr);
            Current = std::exchange(other.Current, nullptr);
            return *this;
        }
    };
    std::unique_ptr<Impl> impl_;
    Batch batch_;
};

// An open directory. Children are opened relative to their parent, without
// following links, only on the same file system, and only when they are still
// the directory that was listed. A Directory that failed to open is empty:
// listing it yields nothing, every operation on its entries fails with an
// error code.
class Directory {
public:
    Directory();
    Directory(Directory&&) noexcept;
    Directory& operator=(Directory&&) noexcept;
    ~Directory();

    // The start of a walk or a count: the only call that receives a full path.
    static Directory OpenRoot(const std::string& path);

    // A subdirectory listed in this directory. Fails (IsOpen false) when the
    // entry is now something else (a link, another directory, a file), when it
    // is a mount point, or when it cannot be opened. Where the listing tells
    // (POSIX, on the usual local file systems), another directory under the
    // name may be found out only by the child's own first listing, or by a
    // look before anything else is done in it: its listing is then empty,
    // every operation fails, and IsOpen turns false. error, when given, is
    // set to kErrorTooManyOpenFiles when the process ran out of handles (the
    // caller can close some and try again), else to 0.
    Directory OpenChild(const DirectoryEntry& entry, int* error = nullptr) const;

    bool IsOpen() const;

    // Identity of the directory itself (device and inode / volume and index).
    uint64_t Device() const;
    uint64_t Id() const;

    DirectoryListing List(uint32_t attributeMask) const;

    // Reads Size and the full attributes of an entry without following links.
    // 0 on success, else a system error code (2 when the entry vanished, or
    // when its name now holds another object than the one listed).
    int ReadDetails(DirectoryEntry& entry) const;

    // Sets the attributes of a listed file; only the read-only bit is acted
    // on (the disposal passes 0x20, archive only, to clear it). Works on the
    // file itself, never through a link, and only when it is still the file
    // that was listed. 0 or a system error code; on success the entry's
    // read-only bit says what DeleteFileAt is to act as if the file had.
    // Where removing a name needs no write permission on the file (POSIX),
    // clearing read-only changes nothing on disk and only lets the deletion
    // remove this one name; elsewhere it changes the file, except one with
    // more than one name, whose attributes belong to all its names. Setting
    // read-only on a file with other names is refused with 5.
    int SetFileAttributesTo(DirectoryEntry& entry, uint32_t attributes,
                            SavedAttributes* saved = nullptr) const;
    // Puts back what SetFileAttributesTo changed (after a failed deletion),
    // the entry's read-only bit with it.
    void RestoreAttributes(DirectoryEntry& entry, const SavedAttributes& saved) const;

    // Deletes a listed file (a link is removed, never its target). A file
    // that is still read-only is refused with 5, as on Windows. The identity
    // check is that of the entry's details: read them with ReadDetails right
    // before (an entry without details is looked at here first). Windows
    // checks once more through the handle it deletes with; POSIX has no way
    // to unlink a name only if it still holds a given inode, so there the
    // name is removed as it stands. 0 or a system error code.
    int DeleteFileAt(const DirectoryEntry& entry) const;

    // True when a listed subdirectory is known to hold no directory at all,
    // from its link count and without opening it: only where the file system
    // keeps a directory's count as 2 plus its subdirectories (ext2/3/4, XFS,
    // tmpfs) and the entry is on this directory's file system. False where
    // that cannot be told. The count need not list such a directory.
    bool HasNoSubdirectories(const DirectoryEntry& entry) const;

    // True when the listed entry is a symbolic link (on Windows a reparse
    // point that stands for another name: a symbolic link or a junction, not
    // a cloud placeholder or a deduplicated file), so that a question can say
    // that the link is removed and not what it points to. Looks at the entry as it is now; false
    // when that cannot be read.
    bool IsSymbolicLink(const DirectoryEntry& entry) const;

    // Releases the system handle while keeping the identity, and opens it
    // again later from an open child ("..") after checking that it is the same
    // directory. Lets a walk of a very deep tree hold a bounded number of
    // handles. A parked directory is not open: listing it yields nothing and
    // operations on its entries fail. Reopen returns false when the directory
    // is no longer reachable as itself; error as for OpenChild.
    void Park();
    bool IsParked() const;
    bool ReopenFromChild(const Directory& child, int* error = nullptr);

    // The system's handle of the open directory (a descriptor on POSIX, a
    // HANDLE on Windows), -1 when it is not open. For the layer's own parts
    // that move entries elsewhere (the trash); the directory keeps owning it.
    intptr_t NativeHandle() const;

    struct Impl;

private:
    // Shared with the listings of the directory, which may read through its handle.
    std::shared_ptr<Impl> impl_;
};

// How many directory handles one walker may keep open at once, worked out
// from the process's limit on open files. The first call raises the soft
// limit to the hard one. Never below a few, so that any walk can go on.
size_t DirectoryHandleBudget();

// Lowers the calling thread's scheduling priority below the others of the
// process, for work nobody waits on: on a busy machine the threads at
// normal priority then go first. Does nothing where it is not allowed.
void LowerThisThreadsPriority();

// The directory text for a name inside it, never cut: "/" (or "\") between
// the two unless dir already ends in the separator (a root).
std::string JoinPath(const std::string& dir, const std::string& name);
// The same in place: dir becomes JoinPath(dir, name), reusing its buffer.
void AppendToPath(std::string& dir, std::string_view name);

// True where names are compared without regard to case (Windows). Displayed
// paths are upper-cased there only: elsewhere an upper-cased path names
// another file.
bool NamesAreCaseInsensitive();

// The path as the user is shown it in the status bar, the questions and the
// messages: control characters and bytes that are not UTF-8 escaped (EscapeForDisplay).
std::string DisplayPath(const std::string& path);

// Drive services. On Linux a drive is a mounted file system and its root the mount point.
// Kinds: 0 unknown, 1 no such root, 2 removable, 3 fixed, 4 remote, 5 CD-ROM, 6 RAM disk.
inline constexpr int kDriveUnknown = 0;
inline constexpr int kDriveNoRoot = 1;
inline constexpr int kDriveRemovable = 2;
inline constexpr int kDriveFixed = 3;
inline constexpr int kDriveRemote = 4;
inline constexpr int kDriveCdRom = 5;
inline constexpr int kDriveRamDisk = 6;

struct DriveInfo {
    std::string Root;  // "/", "/home", "/mnt/share"; "C:\" on Windows
    std::string Text;  // Root, then the volume label or the network source
};

class DriveServices {
public:
    virtual ~DriveServices() = default;
    // The drives present, ascending by root.
    virtual std::vector<DriveInfo> DriveRoots() = 0;
    virtual int GetDriveKind(const std::string& root) = 0;
    // The root of the drive that holds path (the mount point on Linux, "C:\" on Windows).
    virtual std::string DriveRootOf(const std::string& path) = 0;
};

// The drives of this machine. Never hangs for long on a dead network mount.
DriveServices& SystemDrives();

// On Windows, turns off the system's own message boxes for a drive without a
// disk and for a file that cannot be opened, for the whole process: the call
// just fails and the program says what it has to say. Called first thing in
// main. Nothing to do elsewhere.
void SilenceSystemErrorBoxes();

// The process's current directory and the directory of the program file.
std::string CurrentDirectory();
bool SetCurrentDirectoryTo(const std::string& path);  // false when it cannot be entered
std::string ProgramDirectory();
bool DirectoryExists(const std::string& path);
bool FileExists(const std::string& path);

// Replaces a file's contents atomically: a temporary file in the same
// directory, flushed to disk, renamed over the old one, the directory flushed.
// On failure the old file is untouched and the result is a system error code.
// When path is a symbolic link (or a chain of them, or a dangling one), the
// file it ends at is replaced, in that file's own directory, and the link
// stays. No temporary file outlives the call, not even when the process is
// killed during it; copies left by writers that died are removed.
int ReplaceFileAtomically(const std::string& path, std::string_view contents);

// An exclusive advisory lock over one read-modify-write of a settings file,
// so that two instances saving at once do not lose each other's changes.
// It is taken on a lock file beside the file the path's links end at: that
// file is never replaced, so every writer waits on the same one. Waits at
// most kFileLockWaitMs for a writer that holds it.
class FileUpdateLock {
public:
    explicit FileUpdateLock(const std::string& path);
    ~FileUpdateLock();
    FileUpdateLock(const FileUpdateLock&) = delete;
    FileUpdateLock& operator=(const FileUpdateLock&) = delete;

    // 0 when the lock is held, and when the file system offers no lock there
    // (the write then goes on as before); otherwise the system error code
    // (the lock did not come in time).
    int Error() const { return error_; }

private:
    intptr_t handle_ = -1;
    int error_ = 0;
};
inline constexpr int kFileLockWaitMs = 10000;
// Reads a whole file, at most maxBytes of it; false when it cannot be read.
bool ReadFileLimited(const std::string& path, size_t maxBytes, std::string& contents);

// Test hook at every check-then-use point of the layer, so that tests can
// swap entries at exactly that moment. Never set outside tests.
enum class Checkpoint {
    AfterListing,     // an entry was just read from a listing
    BeforeOpenChild,  // a subdirectory is about to be opened
    BeforeStat,       // an entry's details are about to be read
    BeforeSetAttributes,
    BeforeDelete,
    BeforeTrashMove,       // a file's info is written to the trash, the file not yet moved
    InsideReplace,         // a settings file's temporary copy is written, not yet renamed
    BeforeEnterDirectory,  // the process's current directory is about to be changed
    BeforeOpenRoot,        // a directory is about to be opened by its path
};
using CheckpointHook = std::function<void(Checkpoint, const std::string& name)>;
void SetCheckpointHook(CheckpointHook hook);

namespace detail {
extern std::atomic<bool> checkpointHookSet;
void CallCheckpointHook(Checkpoint point, const std::string& name);

// Without a hook a checkpoint is one relaxed load of a flag.
inline void ReachCheckpoint(Checkpoint point, std::string_view name) {
    if (checkpointHookSet.load(std::memory_order_relaxed))
        CallCheckpointHook(point, std::string(name));
}
}  // namespace detail

bool DirectoryListing::Peek(Name& name) {
    if (batch_.Next == batch_.End) return PeekFurther(name);
    batch_.Current = batch_.Next++;
    name = batch_.Current->Entry;
    detail::ReachCheckpoint(Checkpoint::AfterListing, name.Text);
    return true;
}

}  // namespace tidora
