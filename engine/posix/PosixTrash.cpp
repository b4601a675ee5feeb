// The freedesktop.org trash: $XDG_DATA_HOME/Trash for the home file system,
// $topdir/.Trash/$uid or $topdir/.Trash-$uid for any other. The info file
// is created first, exclusively, and the file is then renamed into files/
// relative to the walk's directory descriptor, never replacing anything.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/FileSystem.h"
#include "engine/Places.h"
#include "engine/disposal/Trash.h"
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

// Opens (making it when missing and asked to) a subdirectory of ours,
// never through a link.
Fd OwnSubdirectory(int parent, const char* name, uint64_t device, bool create) {
    if (create && mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return Fd();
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
    // The identities of the trash, its files/ and its info/: a walk that has
    // come into them is known, and so is a record that names another place.
    uint64_t Device = 0;
    uint64_t TrashId = 0;
    uint64_t FilesId = 0;
    uint64_t InfoId = 0;
    // The attempt to start with for a name this run has moved before: a
    // thousand files of one name would otherwise try every taken name again.
    std::mutex NamesMutex;
    std::unordered_map<std::string, int> NextAttempt;
};

struct TrashCan::Impl {
    // False for the restore, which only looks for the trashes there are.
    bool Create = true;
    std::mutex Mutex;
    bool HomeLooked = false;
    // The home trash's file system is known even where its trash cannot be
    // used (a link, someone else's): its files then have no trash at all,
    // rather than the one at the top of that file system.
    bool HomeKnown = false;
    uint64_t HomeDevice = 0;
    std::unique_ptr<TrashPlace> Home;
    std::map<uint64_t, std::unique_ptr<TrashPlace>> ByDevice;  // null: that file system has none

    bool OpenParts(int trashFd, uint64_t device, TrashPlace& place) const {
        place.Files = OwnSubdirectory(trashFd, "files", device, Create);
        place.Info = OwnSubdirectory(trashFd, "info", device, Create);
        place.Path = DescriptorPath(trashFd);
        struct stat trash {};
        struct stat files {};
        struct stat info {};
        if (!place.Files.valid() || !place.Info.valid() || place.Path.empty() ||
            fstat(trashFd, &trash) != 0 || fstat(place.Files.get(), &files) != 0 ||
            fstat(place.Info.get(), &info) != 0)
            return false;
        place.Device = device;
        place.TrashId = static_cast<uint64_t>(trash.st_ino);
        place.FilesId = static_cast<uint64_t>(files.st_ino);
        place.InfoId = static_cast<uint64_t>(info.st_ino);
        return true;
    }

    // The file system of the home trash: that of the data directory, or of
    // the home directory where the data directory cannot be made.
    bool FindHomeDevice(const std::string& data, Fd& dataFd) {
        if (Create) MakeDirectories(data, 0700);
        dataFd = Fd(open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        const std::string home = HomeDirectory();
        const bool known = dataFd.valid() ? fstat(dataFd.get(), &st) == 0
                                          : !home.empty() && stat(home.c_str(), &st) == 0;
        if (!known) return false;
        HomeKnown = true;
        HomeDevice = st.st_dev;
        return dataFd.valid();
    }

    void LookForHome() {
        HomeLooked = true;
        const std::string data = DataHome();
        if (data.empty()) return;
        // The data directory is the user's own choice of place: its path may
        // hold links. Below it, nothing is followed.
        Fd dataFd;
        if (!FindHomeDevice(data, dataFd)) return;
        Fd trash = OwnSubdirectory(dataFd.get(), "Trash", HomeDevice, Create);
        if (!trash.valid()) return;
        auto place = std::make_unique<TrashPlace>();
        if (!OpenParts(trash.get(), HomeDevice, *place)) return;
        Home = std::move(place);
    }

    // The administrator's $topdir/.Trash: a real directory with the sticky
    // bit, or it is not used at all; then our own directory in it.
    std::unique_ptr<TrashPlace> SharedTopTrash(int top, uint64_t device,
                                               const std::string& uid) const {
        struct stat shared {};
        if (fstatat(top, ".Trash", &shared, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(shared.st_mode) ||
            (shared.st_mode & S_ISVTX) == 0)
            return nullptr;
        Fd sharedFd(openat(top, ".Trash", kDirectoryFlags));
        struct stat opened {};
        if (!sharedFd.valid() || fstat(sharedFd.get(), &opened) != 0 ||
            opened.st_ino != shared.st_ino || (opened.st_mode & S_ISVTX) == 0 ||
            static_cast<uint64_t>(opened.st_dev) != device)
            return nullptr;
        Fd mine = OwnSubdirectory(sharedFd.get(), uid.c_str(), device, Create);
        auto place = std::make_unique<TrashPlace>();
        if (!mine.valid() || !OpenParts(mine.get(), device, *place)) return nullptr;
        return place;
    }

    // The trash at the top of the file system that holds dirFd.
    std::unique_ptr<TrashPlace> LookForTop(int dirFd, uint64_t device) const {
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
        std::unique_ptr<TrashPlace> place = SharedTopTrash(top.get(), device, uid);
        if (!place) {
            const std::string own = ".Trash-" + uid;
            Fd mine = OwnSubdirectory(top.get(), own.c_str(), device, Create);
            place = std::make_unique<TrashPlace>();
            if (!mine.valid() || !OpenParts(mine.get(), device, *place)) return nullptr;
        }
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

    // The trash for a file of the file system device; dirFd is a directory on it.
    TrashPlace* For(uint64_t device, int dirFd) {
        std::lock_guard<std::mutex> lock(Mutex);
        if (!HomeLooked) LookForHome();
        if (HomeKnown && device == HomeDevice) return Home.get();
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

// Moves the entry into the trash under moved.Name, its info file first,
// then the notice, then the file. Nothing when that name is taken;
// otherwise the outcome, with nothing left behind in the trash on failure.
std::optional<Outcome> MoveUnder(TrashPlace& trash, int dirFd, const DirectoryEntry& entry,
                                 const TrashedFile& moved, const std::string& info,
                                 const TrashMoveNotice& notice) {
    // The record names the file before its info file is made: a run killed
    // at any later point leaves a line whose info file (if any) has no file,
    // which the next look removes. A line whose info file was never made, or
    // whose name another item took first, names nothing Undo would accept:
    // the file it names in the trash is not the one the line describes.
    const std::string infoName = moved.Name + std::string(kInfoSuffix);
    // A name the trash already holds is passed over before the record hears
    // of it; only another program taking it in between leaves such a line.
    if (faccessat(trash.Info.get(), infoName.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0)
        return std::nullopt;
    if (notice) {
        if (const int refused = notice(moved)) return Outcome::FromError(refused);
    }
    Fd infoFd(openat(trash.Info.get(), infoName.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!infoFd.valid()) {
        if (errno == EEXIST) return std::nullopt;
        return Outcome::FromError(ErrorCodeFromErrno(errno));
    }
    const bool written = posix::WriteAll(infoFd.get(), info);
    const int writeErr = errno;
    infoFd.Reset();
    if (!written) {
        unlinkat(trash.Info.get(), infoName.c_str(), 0);
        return Outcome::FromError(ErrorCodeFromErrno(writeErr));
    }

    detail::ReachCheckpoint(Checkpoint::BeforeTrashMove, entry.Name);
    const int err =
        RenameNoReplace(dirFd, entry.Name, trash.Files.get(), moved.Name, /*allowLooser=*/true);
    if (err != 0) {
        unlinkat(trash.Info.get(), infoName.c_str(), 0);
        if (err == EEXIST) return std::nullopt;
        if (err == EXDEV) return Outcome::Of(Outcome::Kind::NoTrash);
        return Outcome::FromError(ErrorCodeFromErrno(err));
    }
    // Anything but the listed file goes back to where it was found.
    if (!ArrivedIsListed(trash, moved.Name, entry)) {
        if (RenameNoReplace(trash.Files.get(), moved.Name, dirFd, entry.Name, false) == 0)
            unlinkat(trash.Info.get(), infoName.c_str(), 0);
        return Outcome::FromError(kErrorFileNotFound);
    }
    return Outcome{};
}

}  // namespace

Outcome TrashCan::Move(const Directory& dir, const DirectoryEntry& entry, TrashedFile& moved,
                       const TrashMoveNotice& notice) {
    const int dirFd = static_cast<int>(dir.NativeHandle());
    if (dirFd < 0) return Outcome::FromError(ErrorCodeFromErrno(EBADF));
    if (entry.Name.empty() || entry.Name.find('/') != std::string::npos || entry.Name == "." ||
        entry.Name == "..")
        return Outcome::FromError(kErrorAccessDenied);
    if (!entry.HasDetails || entry.Id == 0) return Outcome::FromError(kErrorFileNotFound);
    TrashPlace* trash = impl_->For(entry.Device, dirFd);
    if (trash == nullptr) return Outcome::Of(Outcome::Kind::NoTrash);
    // What the trash holds is not moved into it again: a trash this run made
    // inside the tree it walks is not among the protected ones.
    if (dir.Device() == trash->Device && (dir.Id() == trash->FilesId || dir.Id() == trash->InfoId))
        return Outcome::Of(Outcome::Kind::LeftOut);

    const std::string dirPath = impl_->PathOf(dir, dirFd);
    if (dirPath.empty()) return Outcome::FromError(kErrorFileNotFound);
    moved.OriginalPath = dirPath == "/" ? "/" + entry.Name : dirPath + "/" + entry.Name;
    moved.Trash = trash->Path;
    moved.Device = entry.Device;
    moved.Id = entry.Id;
    moved.Size = entry.Size;
    moved.DirDevice = dir.Device();
    moved.DirId = dir.Id();
    const std::string info = InfoText(*trash, moved.OriginalPath);

    const int first = FirstAttempt(*trash, entry.Name);
    for (int attempt = first; attempt < first + 100000; ++attempt) {
        moved.Name = TrashName(entry.Name, attempt);
        const std::optional<Outcome> outcome = MoveUnder(*trash, dirFd, entry, moved, info, notice);
        if (!outcome) continue;
        if (!outcome->IsDone()) return *outcome;
        std::lock_guard<std::mutex> lock(trash->NamesMutex);
        trash->NextAttempt[entry.Name] = attempt + 1;
        return *outcome;
    }
    return Outcome::FromError(ErrorCodeFromErrno(EEXIST));
}

namespace {

bool IsSingleName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// The directories of the paths last opened, one per component from the
// root, each opened from the one before through no link. A path that
// shares its start with the one before opens only the rest.
class HeldPath {
public:
    // The directory at path; -1 with errno set when it cannot be opened.
    // st is its identity, looked at once for each time it is opened.
    int Open(const std::string& path, struct stat& st) {
        std::vector<std::string> names;
        if (!Split(path, names)) return -1;
        alone_.Reset();
        if (fds_.empty()) {
            Fd root(open("/", kDirectoryFlags));
            if (!root.valid()) return -1;
            fds_.push_back(std::move(root));
        }
        size_t common = 0;
        while (common < names_.size() && common < names.size() && names_[common] == names[common])
            ++common;
        if (common == names.size() && common == names_.size() && lastValid_) {
            st = last_;
            return fds_.back().get();
        }
        names_.resize(common);
        fds_.resize(common + 1);
        lastValid_ = false;
        for (size_t i = common; i < names.size(); ++i) {
            Fd next(openat(fds_.back().get(), names[i].c_str(), kDirectoryFlags));
            if (!next.valid()) {
                // Out of handles on a very deep path: this one is walked
                // with one handle at a time, and held alone.
                if (errno == EMFILE) return OpenAlone(path, st);
                return -1;
            }
            names_.push_back(names[i]);
            fds_.push_back(std::move(next));
        }
        if (fstat(fds_.back().get(), &last_) != 0) return -1;
        lastValid_ = true;
        st = last_;
        return fds_.back().get();
    }

    void Clear() {
        names_.clear();
        fds_.clear();
        lastValid_ = false;
    }

private:
    int OpenAlone(const std::string& path, struct stat& st) {
        Clear();
        alone_ = OpenWithoutLinks(path, false, 0);
        if (!alone_.valid() || fstat(alone_.get(), &st) != 0) return -1;
        return alone_.get();
    }

    static bool Split(const std::string& path, std::vector<std::string>& names) {
        if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
            errno = EINVAL;
            return false;
        }
        size_t pos = 1;
        while (pos < path.size()) {
            size_t slash = path.find('/', pos);
            if (slash == std::string::npos) slash = path.size();
            std::string component = path.substr(pos, slash - pos);
            pos = slash + 1;
            if (component.empty() || component == ".") continue;
            if (component == "..") {
                errno = EINVAL;
                return false;
            }
            names.push_back(std::move(component));
        }
        return true;
    }

    std::vector<std::string> names_;
    std::vector<Fd> fds_;  // fds_[i]: the directory after the first i names
    Fd alone_;
    struct stat last_ {};
    bool lastValid_ = false;
};

// The origin an info file gives, as an absolute path; false when it has none.
bool ReadInfoOrigin(const TrashPlace& trash, const std::string& infoName, std::string& origin) {
    Fd fd(openat(trash.Info.get(), infoName.c_str(),
                 O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return false;
    // An encoded path of the longest length fits; a regular file gives it
    // in one read.
    std::string text(65536, '\0');
    const ssize_t got = read(fd.get(), text.data(), text.size());
    if (got <= 0) return false;
    text.resize(static_cast<size_t>(got));
    if (!text.starts_with("[Trash Info]\n")) return false;
    const size_t key = text.find("\nPath=");
    if (key == std::string::npos) return false;
    const size_t start = key + 6;
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) return false;
    origin = PercentDecode(std::string_view(text).substr(start, end - start));
    if (origin.empty()) return false;
    if (origin.front() != '/') {
        if (trash.TopDir.empty()) return false;
        origin = trash.TopDir == "/" ? "/" + origin : trash.TopDir + "/" + origin;
    }
    return true;
}

}  // namespace

struct TrashRestorer::Impl {
    Impl() { Finder.Create = false; }

    // The trash at path, when it is the one this program itself uses for
    // its file system and user; null otherwise.
    TrashPlace* Accept(const std::string& path) {
        const auto known = Accepted.find(path);
        if (known != Accepted.end()) return known->second;
        TrashPlace* accepted = nullptr;
        Fd fd = OpenWithoutLinks(path, false, 0);
        struct stat st {};
        if (fd.valid() && fstat(fd.get(), &st) == 0) {
            TrashPlace* place = Finder.For(static_cast<uint64_t>(st.st_dev), fd.get());
            if (place != nullptr && place->Device == static_cast<uint64_t>(st.st_dev) &&
                place->TrashId == static_cast<uint64_t>(st.st_ino))
                accepted = place;
        }
        Accepted.emplace(path, accepted);
        return accepted;
    }

    RestoreOutcome Check(const TrashedFile& file, TrashPlace*& place) {
        place = nullptr;
        if (!IsSingleName(file.Name) || file.DirId == 0 || !file.OriginalPath.starts_with('/'))
            return RestoreOutcome::NotATrashItem;
        place = Accept(file.Trash);
        if (place == nullptr || place->Device != file.Device) return RestoreOutcome::NotATrashItem;
        struct stat st {};
        const bool present =
            fstatat(place->Files.get(), file.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        const int presentErr = errno;
        const std::string infoName = file.Name + std::string(kInfoSuffix);
        std::string origin;
        const bool infoNamesIt =
            ReadInfoOrigin(*place, infoName, origin) && origin == file.OriginalPath;
        if (!present) {
            // The info file of a move that never happened; a run killed
            // right after making it may have left it empty, and an empty
            // info file of a name the record gives is nobody else's item.
            struct stat info {};
            const bool empty =
                fstatat(place->Info.get(), infoName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(info.st_mode) && info.st_size == 0;
            if (presentErr == ENOENT && (infoNamesIt || empty))
                unlinkat(place->Info.get(), infoName.c_str(), 0);
            return RestoreOutcome::GoneFromTrash;
        }
        if (static_cast<uint64_t>(st.st_dev) != file.Device ||
            static_cast<uint64_t>(st.st_ino) != file.Id)
            return RestoreOutcome::GoneFromTrash;
        return infoNamesIt ? RestoreOutcome::Restored : RestoreOutcome::NotATrashItem;
    }

    RestoreOutcome Restore(const TrashedFile& file, int& error) {
        TrashPlace* place = nullptr;
        const RestoreOutcome check = Check(file, place);
        if (check != RestoreOutcome::Restored) return check;
        const size_t slash = file.OriginalPath.find_last_of('/');
        if (slash + 1 == file.OriginalPath.size()) return RestoreOutcome::DirectoryGone;
        const std::string dirPath = slash == 0 ? "/" : file.OriginalPath.substr(0, slash);
        const std::string name = file.OriginalPath.substr(slash + 1);
        // The directory as it was named then, through no link: a directory
        // that was replaced by a link since is not the one the file came
        // from, nor is another one that has taken its path since (someone
        // else's, in a shared /tmp).
        struct stat dirStat {};
        const int dir = Directories.Open(dirPath, dirStat);
        if (dir < 0) {
            if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EINVAL)
                return RestoreOutcome::DirectoryGone;
            error = ErrorCodeFromErrno(errno);
            return RestoreOutcome::Failed;
        }
        if (static_cast<uint64_t>(dirStat.st_dev) != file.DirDevice ||
            static_cast<uint64_t>(dirStat.st_ino) != file.DirId)
            return RestoreOutcome::DirectoryGone;
        const int err = RenameNoReplace(place->Files.get(), file.Name, dir, name, false);
        if (err == EEXIST) return RestoreOutcome::PlaceTaken;
        if (err == ENOENT) {
            // Either end may be gone: the file, or its directory, removed
            // while it was held open.
            struct stat st {};
            return fstatat(place->Files.get(), file.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                       ? RestoreOutcome::DirectoryGone
                       : RestoreOutcome::GoneFromTrash;
        }
        if (err != 0) {
            error = ErrorCodeFromErrno(err);
            return RestoreOutcome::Failed;
        }
        unlinkat(place->Info.get(), (file.Name + std::string(kInfoSuffix)).c_str(), 0);
        return RestoreOutcome::Restored;
    }

    TrashCan::Impl Finder;
    std::unordered_map<std::string, TrashPlace*> Accepted;
    HeldPath Directories;
};

TrashRestorer::TrashRestorer() : impl_(std::make_unique<Impl>()) {}
TrashRestorer::~TrashRestorer() = default;

RestoreOutcome TrashRestorer::Check(const TrashedFile& file) {
    TrashPlace* place = nullptr;
    return impl_->Check(file, place);
}

RestoreOutcome TrashRestorer::Restore(const TrashedFile& file, int& error) {
    error = 0;
    return impl_->Restore(file, error);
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

// The lock is a byte of a file beside the record that is never replaced,
// held as an open file description's lock: turning it from exclusive to
// shared lets no one in between.
UndoRecordLock::UndoRecordLock(const std::string& recordPath) {
    const size_t slash = recordPath.find_last_of('/');
    const std::string lockPath =
        slash == std::string::npos
            ? "." + recordPath + ".runs"
            : recordPath.substr(0, slash + 1) + "." + recordPath.substr(slash + 1) + ".runs";
    const int fd = open(lockPath.c_str(),
                        O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        return;
    }
    handle_ = fd;
}

UndoRecordLock::~UndoRecordLock() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
}

namespace {

int LockByte(intptr_t handle, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return fcntl(static_cast<int>(handle), F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

}  // namespace

bool UndoRecordLock::TryAlone() {
    if (handle_ < 0 || noLocks_) return true;
    const int err = LockByte(handle_, F_WRLCK);
    if (err == 0) return true;
    if (err == EAGAIN || err == EACCES || err == EINTR) return false;
    noLocks_ = true;  // ENOLCK, EINVAL: the file system keeps none
    return true;
}

bool UndoRecordLock::Share() {
    if (handle_ < 0 || noLocks_) return true;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kFileLockWaitMs);
    for (;;) {
        const int err = LockByte(handle_, F_RDLCK);
        if (err == 0) return true;
        if (err != EAGAIN && err != EACCES && err != EINTR) {
            noLocks_ = true;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        usleep(2000);
    }
}

AppendFile::~AppendFile() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
}

int AppendFile::Open(const std::string& path, bool& empty) {
    const int fd =
        open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) return ErrorCodeFromErrno(errno);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return kErrorAccessDenied;
    }
    empty = st.st_size == 0;
    if (handle_ >= 0) close(static_cast<int>(handle_));
    handle_ = fd;
    return 0;
}

int AppendFile::Write(std::string_view text) {
    if (handle_ < 0) return ErrorCodeFromErrno(EBADF);
    return posix::WriteAll(static_cast<int>(handle_), text) ? 0 : ErrorCodeFromErrno(errno);
}

void AppendFile::Sync() {
    if (handle_ >= 0) fdatasync(static_cast<int>(handle_));
}

bool RemoveRecordFile(const std::string& path) {
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace tidora
