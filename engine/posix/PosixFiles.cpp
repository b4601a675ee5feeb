// Process directories and the small whole-file reads and writes of the
// settings file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <random>
#include <string>

#include "engine/FileSystem.h"
#include "engine/Checkpoints.h"
#include "engine/posix/PosixErrors.h"
#include "engine/posix/TimeLimit.h"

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

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// A name for the temporary copy that no other writer picks at the same time.
std::string TemporaryName(const std::string& base) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 random(
        std::random_device{}() ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%d.%u.%08llx.tmp", static_cast<int>(getpid()),
                  counter.fetch_add(1), static_cast<unsigned long long>(random() & 0xffffffffu));
    // Hidden, and short enough to stay within the name limit.
    return "." + base.substr(0, 180) + suffix;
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
    return !path.empty() && chdir(path.c_str()) == 0;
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

int ReplaceFileAtomically(const std::string& path, std::string_view contents) {
    if (path.find('\0') != std::string::npos) return ErrorCodeFromErrno(EINVAL);
    const std::string base = LastComponent(path);
    if (base.empty() || base == "." || base == "..") return ErrorCodeFromErrno(EISDIR);
    const int dirFd = open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return ErrorCodeFromErrno(errno);

    // The old file keeps its permissions; a read-only one is refused as
    // Windows refuses to write it.
    bool haveOld = false;
    struct stat old {};
    if (fstatat(dirFd, base.c_str(), &old, 0) == 0) {
        if (S_ISDIR(old.st_mode)) {
            close(dirFd);
            return ErrorCodeFromErrno(EISDIR);
        }
        if (S_ISREG(old.st_mode) && (old.st_mode & S_IWUSR) == 0) {
            close(dirFd);
            return ErrorCodeFromErrno(EACCES);
        }
        haveOld = S_ISREG(old.st_mode);
    } else if (errno != ENOENT) {
        const int code = ErrorCodeFromErrno(errno);
        close(dirFd);
        return code;
    }

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = TemporaryName(base);
        // 0666 lets the umask decide, as for any new file.
        fd = openat(dirFd, temporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int code = ErrorCodeFromErrno(errno);
        close(dirFd);
        return code;
    }

    int code = 0;
    auto fail = [&](int err) {
        if (code == 0) code = ErrorCodeFromErrno(err);
    };
    if (!WriteAll(fd, contents)) fail(errno);
    if (code == 0 && haveOld) {
        // Keep the owner where that is allowed (root writing a user's file);
        // where it is not, the file becomes the writer's, as any new file would.
        if (old.st_uid != geteuid() || old.st_gid != getegid()) {
            [[maybe_unused]] const int ignored = fchown(fd, old.st_uid, old.st_gid);
        }
        if (fchmod(fd, old.st_mode & 07777) != 0) fail(errno);
    }
    if (code == 0 && fsync(fd) != 0) fail(errno);
    if (close(fd) != 0) fail(errno);
    if (code == 0) {
        detail::ReachCheckpoint(Checkpoint::InsideReplace, path);
        if (renameat(dirFd, temporary.c_str(), dirFd, base.c_str()) != 0) fail(errno);
    }
    if (code != 0) {
        unlinkat(dirFd, temporary.c_str(), 0);
    } else {
        // The new name must reach the disk too, not only the contents.
        fsync(dirFd);
    }
    close(dirFd);
    return code;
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
