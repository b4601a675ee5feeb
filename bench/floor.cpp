// The floor: the least work a cleanup of the benchmark tree can do. Lists each
// directory once with getdents64, unlinks the names that end in .bak or .tmp
// (any case) relative to the directory's descriptor, and descends into every
// subdirectory - the same directories the program walks with hidden files
// included. No stat of any entry, no path text.
//
// With --stat it also reads each match's size and mode (one statx, as the
// program must for the log line and the read-only rule) before the unlink:
// the least work for what the program has to know.
//
// With --threads N it is the parallel floor: N threads share a stack of open
// directories; each takes one, lists it, does statx (with --stat) and unlinkat
// on its matches and puts its subdirectories on the stack.
//
// With --list nothing is deleted: each match is only counted (and, with
// --stat, its size read), the least work of a dry run that lists every
// match. The tree stays as it was.
//
//   bench_floor [--stat] [--list] [--threads N] DIR
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchTree.h"

namespace {

struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];  // the name runs on to the end of the record
};

// Every subdirectory is gone into, those whose names begin with "." too:
// the program goes into them with hidden files included, as
// bench_engine_run runs it, and so does find.
bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

long g_deleted = 0, g_failed = 0, g_dirs = 0;
long long g_bytes = 0;
bool g_stat = false;
bool g_list = false;  // count the matches, delete none
alignas(8) char g_buffer[1 << 16];

void Clean(int fd) {
    ++g_dirs;
    std::vector<std::string> subdirs;
    for (;;) {
        const long n = syscall(SYS_getdents64, fd, g_buffer, sizeof g_buffer);
        if (n <= 0) break;
        for (long pos = 0; pos < n;) {
            const auto* e = reinterpret_cast<const LinuxDirent64*>(g_buffer + pos);
            pos += e->d_reclen;
            if (e->d_type == DT_DIR) {
                if (!IsDotOrDotDot(e->d_name)) subdirs.emplace_back(e->d_name);
            } else if (tidora_bench::IsBenchMatch(e->d_name)) {
                if (g_stat) {
                    struct statx stx {};
                    if (statx(fd, e->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                              STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE, &stx) != 0) {
                        ++g_failed;
                        continue;
                    }
                    g_bytes += static_cast<long long>(stx.stx_size);
                }
                if (g_list || unlinkat(fd, e->d_name, 0) == 0)
                    ++g_deleted;
                else
                    ++g_failed;
            }
        }
    }
    for (const std::string& name : subdirs) {
        const int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;
        Clean(child);
        close(child);
    }
}

// The parallel floor's shared stack of open directories.
class SharedStack {
public:
    void Push(int fd) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fds_.push_back(fd);
        }
        ready_.notify_one();
    }
    // The next directory; -1 when none is left and no thread can add one.
    // done: the caller has finished the directory it took before.
    int Pop(bool done) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (done) --busy_;
        if (fds_.empty() && busy_ == 0) ready_.notify_all();
        ready_.wait(lock, [this] { return !fds_.empty() || busy_ == 0; });
        if (fds_.empty()) return -1;
        const int fd = fds_.back();
        fds_.pop_back();
        ++busy_;
        return fd;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<int> fds_;
    int busy_ = 0;
};

std::atomic<long> a_deleted{0}, a_failed{0}, a_dirs{0};
std::atomic<long long> a_bytes{0};

void CleanShared(SharedStack& stack) {
    alignas(8) static thread_local char buffer[1 << 16];
    long deleted = 0, failed = 0, dirs = 0;
    long long bytes = 0;
    bool done = false;
    for (int fd; (fd = stack.Pop(done)) >= 0; done = true) {
        ++dirs;
        for (;;) {
            const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (long pos = 0; pos < n;) {
                const auto* e = reinterpret_cast<const LinuxDirent64*>(buffer + pos);
                pos += e->d_reclen;
                if (e->d_type == DT_DIR) {
                    if (IsDotOrDotDot(e->d_name)) continue;
                    const int child =
                        openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (child >= 0) stack.Push(child);
                } else if (tidora_bench::IsBenchMatch(e->d_name)) {
                    if (g_stat) {
                        struct statx stx {};
                        if (statx(fd, e->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                                  STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE, &stx) != 0) {
                            ++failed;
                            continue;
                        }
                        bytes += static_cast<long long>(stx.stx_size);
                    }
                    if (g_list || unlinkat(fd, e->d_name, 0) == 0)
                        ++deleted;
                    else
                        ++failed;
                }
            }
        }
        close(fd);
    }
    a_deleted += deleted;
    a_failed += failed;
    a_dirs += dirs;
    a_bytes += bytes;
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 0;
    const char* root = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stat") == 0) {
            g_stat = true;
        } else if (std::strcmp(argv[i], "--list") == 0) {
            g_list = true;
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
        } else if (root == nullptr) {
            root = argv[i];
        } else {
            root = nullptr;
            break;
        }
    }
    if (root == nullptr || threads < 0) {
        std::fprintf(stderr, "usage: bench_floor [--stat] [--list] [--threads N] DIR\n");
        return 2;
    }
    tidora_bench::Stopwatch watch;
    const int fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(root);
        return 1;
    }
    std::string name = std::string(g_stat ? "floor_stat" : "floor") + (g_list ? "_list" : "");
    if (threads > 0) {
        SharedStack stack;
        stack.Push(fd);
        std::vector<std::thread> pool;
        for (int i = 0; i < threads; ++i) pool.emplace_back([&stack] { CleanShared(stack); });
        for (std::thread& t : pool) t.join();
        g_deleted = a_deleted;
        g_failed = a_failed;
        g_dirs = a_dirs;
        g_bytes = a_bytes;
        name += "_threads" + std::to_string(threads);
    } else {
        Clean(fd);
        close(fd);
    }
    watch.Stop();
    watch.Print(name.c_str(), (g_list ? "matched=" : "deleted=") + std::to_string(g_deleted) +
                                  " failed=" + std::to_string(g_failed) +
                                  " dirs=" + std::to_string(g_dirs) +
                                  (g_stat ? " bytes=" + std::to_string(g_bytes) : std::string()));
    return g_failed == 0 ? 0 : 1;
}
