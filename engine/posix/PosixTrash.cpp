// The freedesktop.org trash: $XDG_DATA_HOME/Trash for the home file system,
// $topdir/.Trash/$uid or $topdir/.Trash-$uid for any other. The info file
// is created first, exclusively, and the file is then renamed into files/
// relative to the walk's directory descriptor, never replacing anything.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/Disposal.h"
#include "engine/FileSystem.h"
#include "engine/Trash.h"
#include "engine/posix/MountTable.h"
#include "engine/posix/PosixErrors.h"
#include "engine/posix/PosixIo.h"

namespace tidora {

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
constexpr size_t kNameMax = 255;
constexpr std::string_view kInfoSuffix = ".trashinfo";

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void Reset() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// The path the kernel gives an open directory; empty when it has none that
// can be reached from our root (removed, or outside a chroot).
std::string DescriptorPath(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string path(4096, '\0');
    const ssize_t length = readlink(link, path.data(), path.size());
    if (length <= 0 || static_cast<size_t>(length) >= path.size()) return {};
    path.resize(static_cast<size_t>(length));
    if (path.front() != '/') return {};
    if (path.ends_with(" (deleted)")) return {};
    return path;
}

// Opens an absolute path component by component, following no link on the
// way; with create, missing components are made with mode. Fd with errno set
// when it fails.
Fd OpenWithoutLinks(const std::string& path, bool create, mode_t mode) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return Fd();
    }
    Fd current(open("/", kDirectoryFlags));
    size_t pos = 1;
    while (current.valid() && pos < path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        const std::string component = path.substr(pos, slash - pos);
        pos = slash + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            errno = EINVAL;
            return Fd();
        }
        if (create && mkdirat(current.get(), component.c_str(), mode) != 0 && errno != EEXIST)
            return Fd();
        current = Fd(openat(current.get(), component.c_str(), kDirectoryFlags));
    }
    return current;
}

// A directory of ours on the given file system: the trash's parts must be.
bool OwnDirectoryOn(int fd, uint64_t device) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           static_cast<uint64_t>(st.st_dev) == device;
}

// Opens (making it when missing) a subdirectory of ours, never through a link.
Fd OwnSubdirectory(int parent, const char* name, uint64_t device) {
    if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return Fd();
    Fd fd(openat(parent, name, kDirectoryFlags));
    if (fd.valid() && !OwnDirectoryOn(fd.get(), device)) return Fd();
    return fd;
}

// rename that never replaces what is at the target. Where the file system
// cannot be asked for that, a hard link does the same; where that fails
// too, allowLooser permits a rename after a look (only for our own trash
// directory, which nobody else writes). 0 or an errno value.
int RenameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to,
                    bool allowLooser) {
    if (renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) == 0) {
        if (unlinkat(fromDir, from.c_str(), 0) == 0) return 0;
        const int err = errno;
        unlinkat(toDir, to.c_str(), 0);
        return err;
    }
    if (errno == EEXIST) return EEXIST;
    if (!allowLooser) return errno == EPERM ? EINVAL : errno;
    struct stat st {};
    if (fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (renameat(fromDir, from.c_str(), toDir, to.c_str()) != 0) return errno;
    return 0;
}

// The name a file gets in the trash on the given attempt: its own first,
// then with a number before the extension ("OLD.2.BAK"), always short
// enough that its info file's name fits.
std::string TrashName(const std::string& name, int attempt) {
    std::string stem = name;
    std::string extension;
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    const std::string number = attempt > 1 ? "." + std::to_string(attempt) : "";
    const size_t limit = kNameMax - kInfoSuffix.size();
    if (extension.size() + number.size() >= limit) extension.clear();
    const size_t room = limit - extension.size() - number.size();
    if (stem.size() > room) {
        stem.resize(room);
        // Not in the middle of a UTF-8 character.
        while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80)
            stem.pop_back();
        if (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0x80) != 0) stem.pop_back();
    }
    if (stem.empty()) stem = "file";
    return stem + number + extension;
}

std::string DeletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    const passwd* entry = getpwuid(geteuid());
    if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
        return entry->pw_dir;
    return {};
}

std::string DataHome() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return data;
    const std::string home = HomeDirectory();
    return home.empty() ? std::string() : home + "/.local/share";
}

// Makes a directory and its missing parents, the way mkdir -p does.
bool MakeDirectories(const std::string& path, mode_t mode) {
    if (path.empty()) return false;
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        const std::string prefix = path.substr(0, pos);
        if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// One trash: its files/ and info/ open for the life of the run.
struct TrashPlace {
    Fd Files;
    Fd Info;
    std::string Path;    // the directory holding files/ and info/
    std::string TopDir;  // where relative info paths start; empty for the home trash
    // The identities of files/ and info/, to know a walk that has come into them.
    uint64_t Device = 0;
    uint64_t FilesId = 0;
    uint64_t InfoId = 0;
    // The attempt to start with for a name this run has moved before: a
    // thousand files of one name would otherwise try every taken name again.
    std::mutex NamesMutex;
    std::unordered_map<std::string, int> NextAttempt;
};

struct TrashCan::Impl {
    std::mutex Mutex;
    bool HomeLooked = false;
    uint64_t HomeDevice = 0;
    std::unique_ptr<TrashPlace> Home;
    std::map<uint64_t, std::unique_ptr<TrashPlace>> ByDevice;  // null: that file system has none

    static bool OpenParts(int trashFd, uint64_t device, TrashPlace& place) {
        place.Files = OwnSubdirectory(trashFd, "files", device);
        place.Info = OwnSubdirectory(trashFd, "info", device);
        place.Path = DescriptorPath(trashFd);
        struct stat files {};
        struct stat info {};
        if (!place.Files.valid() || !place.Info.valid() || place.Path.empty() ||
            fstat(place.Files.get(), &files) != 0 || fstat(place.Info.get(), &info) != 0)
            return false;
        place.Device = device;
        place.FilesId = static_cast<uint64_t>(files.st_ino);
        place.InfoId = static_cast<uint64_t>(info.st_ino);
        return true;
    }

    void LookForHome() {
        HomeLooked = true;
        const std::string data = DataHome();
        // The data directory is the user's own choice of place: its path may
        // hold links. Below it, nothing is followed.
        if (data.empty() || !MakeDirectories(data, 0700)) return;
        Fd dataFd(open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dataFd.valid()) return;
        struct stat st {};
        if (fstat(dataFd.get(), &st) != 0) return;
        const uint64_t device = st.st_dev;
        Fd trash = OwnSubdirectory(dataFd.get(), "Trash", device);
        if (!trash.valid()) return;
        auto place = std::make_unique<TrashPlace>();
        if (!OpenParts(trash.get(), device, *place)) return;
        HomeDevice = device;
        Home = std::move(place);
    }

    // The trash at the top of the file system that holds dirFd.
    static std::unique_ptr<TrashPlace> LookForTop(int dirFd, uint64_t device) {
        const std::string dirPath = DescriptorPath(dirFd);
        std::string table;
        if (dirPath.empty() || !ReadFileLimited("/proc/self/mountinfo", 16 << 20, table))
            return nullptr;
        const std::vector<MountEntry> mounts = ParseMountInfo(table);
        const MountEntry* mount = FindMountHolding(mounts, dirPath);
        if (mount == nullptr) return nullptr;
        Fd top(open(mount->MountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (!top.valid() || fstat(top.get(), &st) != 0 ||
            static_cast<uint64_t>(st.st_dev) != device)
            return nullptr;
        const std::string uid = std::to_string(geteuid());

        // $topdir/.Trash, made by an administrator: a real directory with the
        // sticky bit, or it is not used at all.
        struct stat shared {};
        if (fstatat(top.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) != 0) {
            Fd sharedFd(openat(top.get(), ".Trash", kDirectoryFlags));
            struct stat opened {};
            if (sharedFd.valid() && fstat(sharedFd.get(), &opened) == 0 &&
                opened.st_ino == shared.st_ino && (opened.st_mode & S_ISVTX) != 0 &&
                static_cast<uint64_t>(opened.st_dev) == device) {
                Fd mine = OwnSubdirectory(sharedFd.get(), uid.c_str(), device);
                auto place = std::make_unique<TrashPlace>();
                if (mine.valid() && OpenParts(mine.get(), device, *place)) {
                    place->TopDir = mount->MountPoint;
                    return place;
                }
            }
        }
        const std::string own = ".Trash-" + uid;
        Fd mine = OwnSubdirectory(top.get(), own.c_str(), device);
        auto place = std::make_unique<TrashPlace>();
        if (!mine.valid() || !OpenParts(mine.get(), device, *place)) return nullptr;
        place->TopDir = mount->MountPoint;
        return place;
    }

    // The directory's path, asked of the kernel once per directory: files of
    // one directory come one after another.
    std::string PathOf(const Directory& dir, int dirFd) {
        std::lock_guard<std::mutex> lock(Mutex);
        if (dir.Device() != LastDevice || dir.Id() != LastId || dirFd != LastFd ||
            LastPath.empty()) {
            LastPath = DescriptorPath(dirFd);
            LastDevice = dir.Device();
            LastId = dir.Id();
            LastFd = dirFd;
        }
        return LastPath;
    }
    uint64_t LastDevice = 0;
    uint64_t LastId = 0;
    int LastFd = -1;
    std::string LastPath;

    TrashPlace* For(uint64_t device, int dirFd) {
        std::lock_guard<std::mutex> lock(Mutex);
        if (!HomeLooked) LookForHome();
        if (Home && device == HomeDevice) return Home.get();
        auto found = ByDevice.find(device);
        if (found == ByDevice.end())
            found = ByDevice.emplace(device, LookForTop(dirFd, device)).first;
        return found->second.get();
    }
};

TrashCan::TrashCan() : impl_(std::make_unique<Impl>()) {}
TrashCan::~TrashCan() = default;

namespace {

// The info file's text for a file of the path original. A trash at the top
// of a file system keeps paths relative to it, so that a disk mounted
// elsewhere later still knows where its files came from.
std::string InfoText(const TrashPlace& trash, const std::string& original) {
    std::string recorded = original;
    if (!trash.TopDir.empty() && PathIsWithin(original, trash.TopDir)) {
        recorded = original.substr(trash.TopDir == "/" ? 1 : trash.TopDir.size() + 1);
    }
    return "[Trash Info]\nPath=" + PercentEncodePath(recorded) +
           "\nDeletionDate=" + DeletionDate() + "\n";
}

int FirstAttempt(TrashPlace& trash, const std::string& name) {
    std::lock_guard<std::mutex> lock(trash.NamesMutex);
    auto known = trash.NextAttempt.find(name);
    return known != trash.NextAttempt.end() ? known->second : 1;
}

// rename cannot be told which inode to move: what arrived under name in
// files/ must be the listed file, a plain file or a link.
bool ArrivedIsListed(const TrashPlace& trash, const std::string& name,
                     const DirectoryEntry& entry) {
    struct stat st {};
    return fstatat(trash.Files.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           static_cast<uint64_t>(st.st_ino) == entry.Id &&
           static_cast<uint64_t>(st.st_dev) == entry.Device &&
           (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
}

// Moves the entry into the trash under name, its info file first. Nothing
// when that name is taken; otherwise 0 or the failure's code, with nothing
// left behind in the trash.
std::optional<int> MoveUnder(TrashPlace& trash, int dirFd, const DirectoryEntry& entry,
                             const std::string& name, const std::string& info) {
    const std::string infoName = name + std::string(kInfoSuffix);
    Fd infoFd(openat(trash.Info.get(), infoName.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!infoFd.valid()) {
        if (errno == EEXIST) return std::nullopt;
        return ErrorCodeFromErrno(errno);
    }
    const bool written = posix::WriteAll(infoFd.get(), info);
    const int writeErr = errno;
    infoFd.Reset();
    if (!written) {
        unlinkat(trash.Info.get(), infoName.c_str(), 0);
        return ErrorCodeFromErrno(writeErr);
    }

    detail::ReachCheckpoint(Checkpoint::BeforeTrashMove, entry.Name);
    const int err =
        RenameNoReplace(dirFd, entry.Name, trash.Files.get(), name, /*allowLooser=*/true);
    if (err != 0) {
        unlinkat(trash.Info.get(), infoName.c_str(), 0);
        if (err == EEXIST) return std::nullopt;
        if (err == EXDEV) return kTrashUnavailable;
        return ErrorCodeFromErrno(err);
    }
    // Anything but the listed file goes back to where it was found.
    if (!ArrivedIsListed(trash, name, entry)) {
        if (RenameNoReplace(trash.Files.get(), name, dirFd, entry.Name, false) == 0)
            unlinkat(trash.Info.get(), infoName.c_str(), 0);
        return kErrorFileNotFound;
    }
    return 0;
}

}  // namespace

int TrashCan::Move(const Directory& dir, const DirectoryEntry& entry, TrashedFile& moved) {
    const int dirFd = static_cast<int>(dir.NativeHandle());
    if (dirFd < 0) return ErrorCodeFromErrno(EBADF);
    if (entry.Name.empty() || entry.Name.find('/') != std::string::npos || entry.Name == "." ||
        entry.Name == "..")
        return kErrorAccessDenied;
    if (!entry.HasDetails || entry.Id == 0) return kErrorFileNotFound;
    TrashPlace* trash = impl_->For(entry.Device, dirFd);
    if (trash == nullptr) return kTrashUnavailable;
    // What the trash holds is not moved into it again: a trash this run made
    // inside the tree it walks is not among the protected ones.
    if (dir.Device() == trash->Device && (dir.Id() == trash->FilesId || dir.Id() == trash->InfoId))
        return kMatchLeftOut;

    const std::string dirPath = impl_->PathOf(dir, dirFd);
    if (dirPath.empty()) return kErrorFileNotFound;
    const std::string original = dirPath == "/" ? "/" + entry.Name : dirPath + "/" + entry.Name;
    const std::string info = InfoText(*trash, original);

    const int first = FirstAttempt(*trash, entry.Name);
    for (int attempt = first; attempt < first + 100000; ++attempt) {
        const std::string name = TrashName(entry.Name, attempt);
        const std::optional<int> code = MoveUnder(*trash, dirFd, entry, name, info);
        if (!code) continue;
        if (*code != 0) return *code;
        {
            std::lock_guard<std::mutex> lock(trash->NamesMutex);
            trash->NextAttempt[entry.Name] = attempt + 1;
        }
        moved.OriginalPath = original;
        moved.Trash = trash->Path;
        moved.Name = name;
        moved.Device = entry.Device;
        moved.Id = entry.Id;
        moved.Size = entry.Size;
        moved.DirDevice = dir.Device();
        moved.DirId = dir.Id();
        return 0;
    }
    return ErrorCodeFromErrno(EEXIST);
}

namespace {

struct OpenTrash {
    Fd Files;
    Fd Info;
};

bool OpenTrashOf(const TrashedFile& file, OpenTrash& trash) {
    Fd top = OpenWithoutLinks(file.Trash, false, 0);
    if (!top.valid()) return false;
    trash.Files = Fd(openat(top.get(), "files", kDirectoryFlags));
    trash.Info = Fd(openat(top.get(), "info", kDirectoryFlags));
    return trash.Files.valid();
}

bool HoldsFile(const OpenTrash& trash, const TrashedFile& file) {
    struct stat st {};
    return fstatat(trash.Files.get(), file.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           static_cast<uint64_t>(st.st_ino) == file.Id &&
           static_cast<uint64_t>(st.st_dev) == file.Device;
}

}  // namespace

bool IsStillInTrash(const TrashedFile& file) {
    OpenTrash trash;
    return OpenTrashOf(file, trash) && HoldsFile(trash, file);
}

RestoreOutcome RestoreFromTrash(const TrashedFile& file, int& error) {
    error = 0;
    OpenTrash trash;
    if (!OpenTrashOf(file, trash) || !HoldsFile(trash, file)) return RestoreOutcome::GoneFromTrash;
    const size_t slash = file.OriginalPath.find_last_of('/');
    if (slash == std::string::npos || slash + 1 == file.OriginalPath.size())
        return RestoreOutcome::DirectoryGone;
    const std::string dirPath = slash == 0 ? "/" : file.OriginalPath.substr(0, slash);
    const std::string name = file.OriginalPath.substr(slash + 1);
    // The directory as it was named then, through no link: a directory that
    // was replaced by a link since is not the one the file came from.
    Fd dir = OpenWithoutLinks(dirPath, false, 0);
    if (!dir.valid()) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
            return RestoreOutcome::DirectoryGone;
        error = ErrorCodeFromErrno(errno);
        return RestoreOutcome::Failed;
    }
    // Another directory that has taken its path since (someone else's, in a
    // shared /tmp) is not where the file came from.
    struct stat dirStat {};
    if (file.DirId != 0 && (fstat(dir.get(), &dirStat) != 0 ||
                            static_cast<uint64_t>(dirStat.st_dev) != file.DirDevice ||
                            static_cast<uint64_t>(dirStat.st_ino) != file.DirId))
        return RestoreOutcome::DirectoryGone;
    const int err = RenameNoReplace(trash.Files.get(), file.Name, dir.get(), name, false);
    if (err == EEXIST) return RestoreOutcome::PlaceTaken;
    if (err == ENOENT) return RestoreOutcome::GoneFromTrash;
    if (err != 0) {
        error = ErrorCodeFromErrno(err);
        return RestoreOutcome::Failed;
    }
    if (trash.Info.valid())
        unlinkat(trash.Info.get(), (file.Name + std::string(kInfoSuffix)).c_str(), 0);
    return RestoreOutcome::Restored;
}

std::vector<std::string> TrashDirectories() {
    std::vector<std::string> dirs;
    const std::string data = DataHome();
    if (!data.empty()) dirs.push_back(data + "/Trash");
    dirs.push_back(".Trash-" + std::to_string(geteuid()));
    dirs.push_back(".Trash");
    return dirs;
}

std::string UndoRecordPath(const std::string& settingsPath) {
    const size_t slash = settingsPath.find_last_of('/');
    std::string settingsDir = slash == std::string::npos ? CurrentDirectory()
                              : slash == 0               ? std::string("/")
                                                         : settingsPath.substr(0, slash);
    if (!settingsPath.empty() && settingsDir == ProgramDirectory())
        return JoinPath(settingsDir, "Tidora.UNDO");
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/tidora/last-cleanup";
    const std::string home = HomeDirectory();
    if (home.empty()) return {};
    return home + "/.local/state/tidora/last-cleanup";
}

bool MakeRecordDirectory(const std::string& recordPath) {
    const size_t slash = recordPath.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return slash == 0;
    return MakeDirectories(recordPath.substr(0, slash), 0700);
}

}  // namespace tidora
