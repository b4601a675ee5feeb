// Small helpers shared by the benchmark programs: the name rule of the
// benchmark tree and the figures every program prints in the same form.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace tidora_bench {

inline char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// find's -iname '*.bak' -o -iname '*.tmp': the last four characters, any case.
inline bool IsBenchMatch(std::string_view name) {
    if (name.size() < 4) return false;
    const char* e = name.data() + name.size() - 4;
    if (e[0] != '.') return false;
    const char a = Lower(e[1]), b = Lower(e[2]), c = Lower(e[3]);
    return (a == 'b' && b == 'a' && c == 'k') || (a == 't' && b == 'm' && c == 'p');
}

// Regular files left anywhere below dirFd (hidden directories included) that
// the cleanup should have deleted; -1 when the tree cannot be read.
inline int64_t CountBenchMatchesAt(int dirFd) {
    DIR* d = fdopendir(dirFd);
    if (!d) {
        close(dirFd);
        return -1;
    }
    int64_t n = 0;
    while (dirent* e = readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        if (e->d_type == DT_DIR) {
            const int child =
                openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int64_t sub = child < 0 ? -1 : CountBenchMatchesAt(child);
            if (sub < 0) {
                closedir(d);
                return -1;
            }
            n += sub;
        } else if (e->d_type == DT_REG && IsBenchMatch(name)) {
            ++n;
        }
    }
    closedir(d);
    return n;
}

inline int64_t CountBenchMatches(const std::string& root) {
    const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(root.c_str());
        return -1;
    }
    return CountBenchMatchesAt(fd);
}

// Wall, user and system time of the measured part of a program, and the
// process's peak memory. Printed as one line "BENCH name wall=.. user=..
// sys=.. maxrss_kb=.." that run_all.sh reads.
class Stopwatch {
public:
    Stopwatch() { Start(); }
    void Start() {
        clock_gettime(CLOCK_MONOTONIC, &wall_);
        getrusage(RUSAGE_SELF, &usage_);
    }
    void Stop() {
        timespec w;
        rusage u;
        clock_gettime(CLOCK_MONOTONIC, &w);
        getrusage(RUSAGE_SELF, &u);
        wallSeconds_ = Seconds(w) - Seconds(wall_);
        userSeconds_ = Seconds(u.ru_utime) - Seconds(usage_.ru_utime);
        sysSeconds_ = Seconds(u.ru_stime) - Seconds(usage_.ru_stime);
        maxRssKb_ = u.ru_maxrss;
    }
    double Wall() const { return wallSeconds_; }
    // When the measured part ends at a moment noted elsewhere (a window shown).
    void SetWall(double seconds) { wallSeconds_ = seconds; }
    // name and any further "key=value" figures.
    void Print(const char* name, const std::string& extra = {}) const {
        std::printf("BENCH %s wall=%.6f user=%.6f sys=%.6f maxrss_kb=%ld%s%s\n", name, wallSeconds_,
                    userSeconds_, sysSeconds_, maxRssKb_, extra.empty() ? "" : " ", extra.c_str());
        std::fflush(stdout);
    }

    static double Now() {
        timespec w;
        clock_gettime(CLOCK_MONOTONIC, &w);
        return Seconds(w);
    }

private:
    static double Seconds(const timespec& t) {
        return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
    }
    static double Seconds(const timeval& t) {
        return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6;
    }
    timespec wall_{};
    rusage usage_{};
    double wallSeconds_ = 0, userSeconds_ = 0, sysSeconds_ = 0;
    long maxRssKb_ = 0;
};

// The current resident size of this process, in KiB.
inline long CurrentRssKb() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
    std::fclose(f);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace tidora_bench
