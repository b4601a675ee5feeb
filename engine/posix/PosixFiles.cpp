// Process directories and the small whole-file reads and writes of the
// settings file.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/FileSystem.h"
#include "engine/TimeLimit.h"
#include "engine/posix/PosixErrors.h"
#include "engine/posix/PosixIo.h"

namespace tidora {

namespace {

std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string LastComponent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// How much of the file's name a temporary copy's name keeps.
constexpr size_t kTemporaryBaseLength = 180;

// A name for the temporary copy that no other writer picks at the same time.
// It holds the writer's pid, so that a copy left by a writer that died can be
// told from one that is being written.
std::string TemporaryName(const std::string& base) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 random(
        std::random_device{}() ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%d.%u.%08llx.tmp", static_cast<int>(getpid()),
                  counter.fetch_add(1), static_cast<unsigned long long>(random() & 0xffffffffu));
    // Hidden, and short enough to stay within the name limit.
    return "." + base.substr(0, kTemporaryBaseLength) + suffix;
}

}  // namespace

std::string CurrentDirectory() {
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
}

bool SetCurrentDirectoryTo(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    // Opening is where a server that went away holds the caller: it is done
    // on a thread of its own with a time limit, and the directory then entered
    // through the handle. An answer that comes too late closes its handle and
    // changes nothing.
    const auto answer = StartOffThread<int>(
        [path] {
            detail::ReachCheckpoint(Checkpoint::BeforeEnterDirectory, path);
            return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        },
        [](int& late) {
            if (late >= 0) close(late);
        });
    // No thread to be had: as it always was.
    if (!answer) return chdir(path.c_str()) == 0;
    answer->WaitFor(kCallTimeLimit);
    const std::optional<int> opened = answer->Take();
    if (!opened) return false;
    const int fd = *opened;
    if (fd < 0) return false;
    const bool entered = fchdir(fd) == 0;
    close(fd);
    return entered;
}

std::string ProgramDirectory() {
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return CurrentDirectory();
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            return ParentOf(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

// The type bits of what path names, links followed; 0 when nothing is there
// or the answer does not come in time (a remembered directory on a server
// that went away must not hold the window).
mode_t TypeAt(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return 0;
    return WithTimeLimit<mode_t>([path]() -> std::optional<mode_t> {
               struct stat st {};
               if (stat(path.c_str(), &st) != 0) return std::nullopt;
               return st.st_mode & S_IFMT;
           })
        .value_or(0);
}

}  // namespace

bool DirectoryExists(const std::string& path) {
    return S_ISDIR(TypeAt(path));
}

bool FileExists(const std::string& path) {
    const mode_t type = TypeAt(path);
    return type != 0 && !S_ISDIR(type);
}

namespace {

std::string InDirectory(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// The file a write through path reaches: symbolic links in the last
// component followed, relative ones from the link's own directory, up to
// the file or to where a dangling link points. 0 or a system error code.
int FollowLinks(const std::string& path, std::string& target) {
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(target.c_str(), &st) != 0) return errno == ENOENT ? 0 : ErrorCodeFromErrno(errno);
        if (!S_ISLNK(st.st_mode)) return 0;
        // Only the user's own links (or root's) are followed: a link someone
        // else put in a directory both can write would otherwise make this
        // save overwrite any file of the user's.
        if (st.st_uid != geteuid() && st.st_uid != 0) return ErrorCodeFromErrno(EACCES);
        std::string link(PATH_MAX, '\0');
        const ssize_t length = readlink(target.c_str(), link.data(), link.size());
        if (length < 0) return ErrorCodeFromErrno(errno);
        if (length == 0 || static_cast<size_t>(length) >= link.size()) {
            return ErrorCodeFromErrno(ENAMETOOLONG);
        }
        link.resize(static_cast<size_t>(length));
        target = link.front() == '/' ? link : InDirectory(ParentOf(target), link);
    }
    return ErrorCodeFromErrno(ELOOP);
}

// The pid in a temporary copy's name made by TemporaryName for base
// (".<base>.<pid>.<counter>.<8 hex digits>.tmp"), or 0 when name is no such copy.
pid_t WriterOf(std::string_view name, const std::string& base) {
    const std::string prefix = "." + base.substr(0, kTemporaryBaseLength) + ".";
    if (name.substr(0, prefix.size()) != prefix) return 0;
    name.remove_prefix(prefix.size());
    // Digits up to a "." that follows them; their value, when it is small enough.
    const auto number = [&name](bool hex, size_t exactly) -> std::optional<long long> {
        size_t i = 0;
        long long value = 0;
        while (
            i < name.size() && i < 12 &&
            ((name[i] >= '0' && name[i] <= '9') || (hex && ((name[i] >= 'a' && name[i] <= 'f'))))) {
            value = value * (hex ? 16 : 10) + (name[i] <= '9' ? name[i] - '0' : name[i] - 'a' + 10);
            ++i;
        }
        if (i == 0 || i == 12 || (exactly != 0 && i != exactly) || i >= name.size() ||
            name[i] != '.') {
            return std::nullopt;
        }
        name.remove_prefix(i + 1);
        return value;
    };
    const std::optional<long long> pid = number(false, 0);
    if (!pid || !number(false, 0) || !number(true, 8) || name != "tmp") return 0;
    return *pid > 0 && *pid <= INT_MAX ? static_cast<pid_t>(*pid) : 0;
}

// Copies left behind by writers that were killed between naming their copy
// and renaming it (or that had no unnamed temporary files). A copy of a
// process that still runs, or of one this process cannot tell about, stays.
void RemoveDeadWritersCopies(int dirFd, const std::string& base) {
    const int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* dir = fdopendir(listFd);
    if (dir == nullptr) {
        close(listFd);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(dir)) {
        const pid_t pid = WriterOf(entry->d_name, base);
        if (pid == 0 || pid == getpid()) continue;
        if (kill(pid, 0) == 0 || errno != ESRCH) continue;
        stale.emplace_back(entry->d_name);
    }
    closedir(dir);
    for (const std::string& name : stale) {
        struct stat st {};
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            unlinkat(dirFd, name.c_str(), 0);
        }
    }
}

// An unnamed file in the directory, which vanishes by itself when the
// writer dies before it is given a name; -1 where the file system has none.
int OpenUnnamed(int dirFd) {
#ifdef O_TMPFILE
    return openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
    (void)dirFd;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// Gives the unnamed file fd a name in the directory: through /proc, which
// needs no privilege (AT_EMPTY_PATH does).
bool NameUnnamed(int fd, int dirFd, const std::string& name) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, self, dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// One save of ReplaceFileAtomically in the directory dirFd, which it closes:
// the old file's state, and the copy that takes its name.
class Replacement {
public:
    Replacement(int dirFd, std::string base, std::string_view contents)
        : dirFd_(dirFd), base_(std::move(base)), contents_(contents) {}
    ~Replacement() { close(dirFd_); }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // The old file keeps its permissions; a read-only one is refused as
    // Windows refuses to write it.
    int CheckOld() {
        if (fstatat(dirFd_, base_.c_str(), &old_, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? 0 : ErrorCodeFromErrno(errno);
        if (S_ISDIR(old_.st_mode)) return ErrorCodeFromErrno(EISDIR);
        if (S_ISREG(old_.st_mode) && (old_.st_mode & S_IWUSR) == 0)
            return ErrorCodeFromErrno(EACCES);
        haveOld_ = S_ISREG(old_.st_mode);
        return 0;
    }

    // The copy is written unnamed where the file system allows it, and named
    // only right before the rename; elsewhere it is named from the start.
    int Write(const std::string& path) {
        std::string temporary;
        int fd = OpenUnnamed(dirFd_);
        const bool unnamed = fd >= 0;
        if (!unnamed) fd = OpenNamed(temporary);
        if (fd < 0) return ErrorCodeFromErrno(errno);
        int code = WriteCopy(fd);
        if (code == 0) detail::ReachCheckpoint(Checkpoint::InsideReplace, path);
        if (code == 0 && unnamed) code = NameCopy(fd, temporary);
        return Commit(fd, temporary, code);
    }

private:
    // A new file beside the old one, named temporary; -1 with errno set.
    int OpenNamed(std::string& temporary) const {
        int out = -1;
        for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
            temporary = TemporaryName(base_);
            // 0666 lets the umask decide, as for any new file.
            out = openat(dirFd_, temporary.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
            if (out < 0 && errno != EEXIST) break;
        }
        return out;
    }

    // The contents, the old file's owner and permissions, on the disk.
    int WriteCopy(int out) const {
        if (!posix::WriteAll(out, contents_)) return ErrorCodeFromErrno(errno);
        if (haveOld_) {
            // Keep the owner where that is allowed (root writing a user's file);
            // where it is not, the file becomes the writer's, as any new file would.
            if (old_.st_uid != geteuid() || old_.st_gid != getegid()) {
                [[maybe_unused]] const int ignored = fchown(out, old_.st_uid, old_.st_gid);
            }
            if (fchmod(out, old_.st_mode & 07777) != 0) return ErrorCodeFromErrno(errno);
        }
        return fsync(out) != 0 ? ErrorCodeFromErrno(errno) : 0;
    }

    // Names the unnamed copy fd; where it cannot be named (no /proc), writes
    // a named copy after all, which fd then is (or -1).
    int NameCopy(int& fd, std::string& temporary) const {
        for (int attempt = 0; attempt < 100; ++attempt) {
            temporary = TemporaryName(base_);
            if (NameUnnamed(fd, dirFd_, temporary)) return 0;
            if (errno != EEXIST) break;
        }
        close(fd);
        fd = OpenNamed(temporary);
        if (fd < 0) {
            const int code = ErrorCodeFromErrno(errno);
            temporary.clear();
            return code;
        }
        return WriteCopy(fd);
    }

    // Puts the copy in the old file's place, or removes it after a failure.
    int Commit(int fd, const std::string& temporary, int code) const {
        const auto fail = [&code](int err) {
            if (code == 0) code = ErrorCodeFromErrno(err);
        };
        if (fd >= 0 && close(fd) != 0) fail(errno);
        if (code == 0 && renameat(dirFd_, temporary.c_str(), dirFd_, base_.c_str()) != 0)
            fail(errno);
        if (code != 0) {
            if (!temporary.empty()) unlinkat(dirFd_, temporary.c_str(), 0);
        } else {
            // The new name must reach the disk too, not only the contents.
            fsync(dirFd_);
        }
        return code;
    }

    const int dirFd_;
    const std::string base_;
    const std::string_view contents_;
    bool haveOld_ = false;
    struct stat old_ {};
};

}  // namespace

int ReplaceFileAtomically(const std::string& path, std::string_view contents) {
    if (path.find('\0') != std::string::npos) return ErrorCodeFromErrno(EINVAL);
    std::string target;
    if (const int code = FollowLinks(path, target); code != 0) return code;
    const std::string base = LastComponent(target);
    if (base.empty() || base == "." || base == "..") return ErrorCodeFromErrno(EISDIR);
    const int dirFd = open(ParentOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return ErrorCodeFromErrno(errno);
    Replacement replacement(dirFd, base, contents);
    if (const int code = replacement.CheckOld(); code != 0) return code;
    RemoveDeadWritersCopies(dirFd, base);
    return replacement.Write(path);
}

FileUpdateLock::FileUpdateLock(const std::string& path) {
    std::string target;
    if (path.find('\0') != std::string::npos || FollowLinks(path, target) != 0) return;
    const std::string lockPath =
        InDirectory(ParentOf(target), "." + LastComponent(target).substr(0, 200) + ".lock");
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
    // A lock file someone else made is locked through a read-only handle.
    if (fd < 0 && errno == EACCES) fd = open(lockPath.c_str(), O_RDONLY | kFlags);
    // No lock file can be made here: the write cannot make its copy either,
    // and fails on its own.
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kFileLockWaitMs);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            handle_ = fd;
            return;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            // The file system keeps no locks (ENOLCK, EOPNOTSUPP...).
            close(fd);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error_ = ErrorCodeFromErrno(EWOULDBLOCK);
            close(fd);
            return;
        }
        usleep(2000);
    }
}

FileUpdateLock::~FileUpdateLock() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
}

bool ReadFileLimited(const std::string& path, size_t maxBytes, std::string& contents) {
    contents.clear();
    // Non-blocking, so that a fifo put in the file's place cannot hold the window.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    char buffer[16384];
    while (contents.size() < maxBytes) {
        const size_t want = std::min(sizeof buffer, maxBytes - contents.size());
        const ssize_t got = read(fd, buffer, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            close(fd);
            contents.clear();
            return false;
        }
        if (got == 0) break;
        contents.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return true;
}

}  // namespace tidora
