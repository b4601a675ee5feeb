// The floor: the least work a cleanup of the benchmark tree can do. Lists each
// directory once with getdents64, unlinks the names that end in .bak or .tmp
// (any case) relative to the directory's descriptor, and descends into the
// subdirectories whose names do not begin with "." - the same directories the
// program walks. No stat of any entry, no path text.
//
// With --stat it also reads each match's size and mode (one statx, as the
// program must for the log line and the read-only rule) before the unlink:
// the least work for what the program has to know.
//
//   bench_floor [--stat] DIR
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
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

long g_deleted = 0, g_failed = 0, g_dirs = 0;
long long g_bytes = 0;
bool g_stat = false;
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
                if (e->d_name[0] != '.') subdirs.emplace_back(e->d_name);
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
                if (unlinkat(fd, e->d_name, 0) == 0)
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

}  // namespace

int main(int argc, char** argv) {
    g_stat = argc == 3 && std::strcmp(argv[1], "--stat") == 0;
    if (argc != 2 && !g_stat) {
        std::fprintf(stderr, "usage: bench_floor [--stat] DIR\n");
        return 2;
    }
    const char* root = argv[argc - 1];
    tidora_bench::Stopwatch watch;
    const int fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(root);
        return 1;
    }
    Clean(fd);
    close(fd);
    watch.Stop();
    watch.Print(g_stat ? "floor_stat" : "floor",
                "deleted=" + std::to_string(g_deleted) + " failed=" + std::to_string(g_failed) +
                    " dirs=" + std::to_string(g_dirs) +
                    (g_stat ? " bytes=" + std::to_string(g_bytes) : std::string()));
    return g_failed == 0 ? 0 : 1;
}
