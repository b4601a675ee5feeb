// The floor: the least work a cleanup of the benchmark tree can do. Lists each
// directory once with getdents64, unlinks the names that end in .bak or .tmp
// (any case) relative to the directory's descriptor, and descends into the
// subdirectories whose names do not begin with "." - the same directories the
// program walks. No stat of any entry, no path text.
//
//   bench_floor DIR
#include <dirent.h>
#include <fcntl.h>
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
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_floor DIR\n");
        return 2;
    }
    tidora_bench::Stopwatch watch;
    const int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    Clean(fd);
    close(fd);
    watch.Stop();
    watch.Print("floor", "deleted=" + std::to_string(g_deleted) + " failed=" +
                             std::to_string(g_failed) + " dirs=" + std::to_string(g_dirs));
    return g_failed == 0 ? 0 : 1;
}
