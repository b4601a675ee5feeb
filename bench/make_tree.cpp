// Writes the benchmark tree: the same tree for the same seed, fast enough to
// write a fresh one before every round.
//
//   bench_make_tree [--seed N] [--files N] [--dirs N] [--match-percent P] [--threads N]
//                   [--quiet] DIR
//   bench_make_tree --count DIR     (prints the files left that the cleanup must delete)
//
// DIR must not exist yet. The tree: about --dirs directories (leaves at depth 3
// to 5, fan-out varying per directory), --files files spread unevenly over them,
// 10% of the files (--match-percent) named *.bak / *.tmp in mixed case, sizes 0 to 4096 bytes
// (set with ftruncate: no data is written), about 2% read-only, about 1% of the
// files and of the directories hidden.
//
// The names are chosen so that every cleanup in bench/ deletes exactly the same
// files: the program's own wildcard rules differ from find's -iname on names
// with several dots, on one trailing extra character (x.bakx) and inside
// directories whose names begin with ".", so such names never carry a match.
//
// With --threads N the files are written by N threads, each a directory at
// a time: the same names, sizes and modes (all drawn before any is
// written), in another order of creation.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchTree.h"

namespace {

// splitmix64: the same numbers everywhere, unlike the standard distributions.
struct Random {
    uint64_t state;
    uint64_t Next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // [lo, hi]
    int Between(int lo, int hi) {
        return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1));
    }
    bool Percent(int p) { return static_cast<int>(Next() % 100) < p; }
};

struct Dir {
    int parent;
    int depth;
    bool hidden;
    std::string name;
    int files = 0;
};

const char* const kMatchExt[] = {"bak", "BAK", "Bak", "bAk", "tmp", "TMP", "Tmp", "tmP"};
// Near misses included: none of them matches either rule set.
const char* const kOtherExt[] = {"txt", "c",   "h",   "cpp", "log", "dat", "jpg", "ba", "tm",  "bk",
                                 "TXT", "Doc", "ini", "xml", "bmp", "mp",  "tak", "b",  "old", "o"};
const char* const kWords[] = {"report", "data",  "img",  "notes", "build", "cache",
                              "main",   "setup", "file", "copy",  "draft", "Mail"};

void Fail(const char* what, const std::string& path) {
    std::fprintf(stderr, "bench_make_tree: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
    std::exit(1);
}

// Plans the directories: per directory a fan-out drawn from a range that
// depends on its depth, which gives about 4,500 directories with leaves at
// depth 3 to 5; then leaves picked at random are dropped (or added) until the
// wanted count is reached, so the tree keeps its shape everywhere.
std::vector<Dir> PlanDirectories(Random& rnd, int wanted) {
    std::vector<Dir> dirs;
    dirs.push_back({-1, 0, false, ""});
    // About 12 / 60 / 480 / 2000 / 2000 directories at depths 1 to 5.
    const int lo[] = {12, 4, 7, 0, 0};
    const int hi[] = {12, 6, 9, 8, 2};
    std::vector<int> children(1, 0);
    auto add = [&](int parent) {
        Dir d{parent, dirs[parent].depth + 1, false, ""};
        // Hidden directories are leaves: the cleanup never descends into them.
        d.hidden = d.depth >= 2 && rnd.Percent(1);
        dirs.push_back(d);
        children.push_back(0);
        ++children[parent];
    };
    for (size_t i = 0; i < dirs.size(); ++i) {
        if (dirs[i].hidden || dirs[i].depth >= 5) continue;
        int fan = rnd.Between(lo[dirs[i].depth], hi[dirs[i].depth]);
        // Depth 3 must not be a dead end too often, or few leaves would reach depth 5.
        if (dirs[i].depth == 3 && fan == 0 && rnd.Percent(50)) fan = 1;
        for (int k = 0; k < fan; ++k) add(static_cast<int>(i));
    }
    std::vector<bool> dropped(dirs.size(), false);
    int count = static_cast<int>(dirs.size());
    for (int tries = 0; count > wanted && tries < 100000000; ++tries) {
        const int i = rnd.Between(1, static_cast<int>(dirs.size()) - 1);
        if (dropped[i] || children[i] != 0 || dirs[i].depth < 4) continue;
        dropped[i] = true;
        --children[dirs[i].parent];
        --count;
    }
    // Keeps the order (parents before children) and renumbers the parents.
    std::vector<Dir> kept;
    std::vector<int> newIndex(dirs.size(), -1);
    for (size_t i = 0; i < dirs.size(); ++i) {
        if (dropped[i]) continue;
        newIndex[i] = static_cast<int>(kept.size());
        kept.push_back(dirs[i]);
        if (kept.back().parent >= 0) kept.back().parent = newIndex[kept.back().parent];
    }
    while (static_cast<int>(kept.size()) < wanted) {
        const int parent = rnd.Between(0, static_cast<int>(kept.size()) - 1);
        if (kept[parent].hidden || kept[parent].depth >= 5) continue;
        kept.push_back({parent, kept[parent].depth + 1, false, ""});
    }
    // Names last: unique among siblings by the running number.
    std::vector<int> serial(kept.size(), 0);
    for (size_t i = 1; i < kept.size(); ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%s_%d", kept[i].hidden ? "." : "",
                      kWords[rnd.Next() % std::size(kWords)], serial[kept[i].parent]++);
        kept[i].name = name;
    }
    return kept;
}

// Spreads the files unevenly: weights 1 to 96, some directories hold a handful
// of files, some several hundred.
void PlanFileCounts(Random& rnd, std::vector<Dir>& dirs, int files) {
    std::vector<uint64_t> weight(dirs.size());
    uint64_t sum = 0;
    for (size_t i = 0; i < dirs.size(); ++i) {
        weight[i] = (1ULL << rnd.Between(0, 5)) + static_cast<uint64_t>(rnd.Between(0, 32));
        sum += weight[i];
    }
    int given = 0;
    for (size_t i = 0; i < dirs.size(); ++i) {
        dirs[i].files = static_cast<int>(weight[i] * static_cast<uint64_t>(files) / sum);
        given += dirs[i].files;
    }
    for (size_t i = 0; given < files; i = (i + 7) % dirs.size(), ++given) ++dirs[i].files;
}

// One file as drawn: written later, by whichever thread takes its directory.
struct File {
    std::string name;
    bool match;
    bool readOnly;
    int size;
};

struct Written {
    std::atomic<int64_t> matches{0}, readOnly{0}, hidden{0};
};

void WriteFiles(int dirFd, const std::vector<File>& files, Written& written) {
    int64_t matches = 0, readOnly = 0, hidden = 0;
    for (const File& file : files) {
        const int fd = openat(dirFd, file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              file.readOnly ? 0444 : 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // the hidden names may repeat in one directory
            Fail("cannot create", file.name);
        }
        if (file.size > 0 && ftruncate(fd, file.size) != 0) Fail("cannot size", file.name);
        close(fd);
        matches += file.match;
        readOnly += file.readOnly;
        hidden += file.name[0] == '.';
    }
    written.matches += matches;
    written.readOnly += readOnly;
    written.hidden += hidden;
}

int Generate(const std::string& root, uint64_t seed, int files, int dirCount, int matchPercent,
             int threads, bool quiet) {
    Random rnd{seed};
    std::vector<Dir> dirs = PlanDirectories(rnd, dirCount);
    PlanFileCounts(rnd, dirs, files);

    // Every directory stays open until its files are written.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (mkdir(root.c_str(), 0755) != 0) Fail("cannot create", root);
    std::vector<int> fds(dirs.size(), -1);
    fds[0] = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fds[0] < 0) Fail("cannot open", root);

    std::vector<std::vector<File>> planned(dirs.size());
    // The plan lists every parent before its children.
    for (size_t i = 0; i < dirs.size(); ++i) {
        const Dir& d = dirs[i];
        if (i > 0) {
            const int parentFd = fds[d.parent];
            if (mkdirat(parentFd, d.name.c_str(), 0755) != 0) Fail("cannot create", d.name);
            fds[i] = openat(parentFd, d.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fds[i] < 0) Fail("cannot open", d.name);
        }
        bool hiddenMatchDone = false;
        planned[i].reserve(static_cast<size_t>(d.files));
        for (int f = 0; f < d.files; ++f) {
            const bool match = !d.hidden && rnd.Percent(matchPercent);
            const bool dot = rnd.Percent(1);
            char buf[96];
            if (dot && match && !hiddenMatchDone) {
                // The only hidden name both rule sets delete: nothing before the dot.
                std::snprintf(buf, sizeof buf, ".%s", kMatchExt[rnd.Next() % std::size(kMatchExt)]);
                hiddenMatchDone = true;
            } else if (dot) {
                std::snprintf(buf, sizeof buf, ".%s%d", kWords[rnd.Next() % std::size(kWords)], f);
            } else if (match) {
                std::snprintf(buf, sizeof buf, "%s%05d.%s", kWords[rnd.Next() % std::size(kWords)],
                              f, kMatchExt[rnd.Next() % std::size(kMatchExt)]);
            } else if (rnd.Percent(5)) {
                std::snprintf(buf, sizeof buf, "%s%05d", kWords[rnd.Next() % std::size(kWords)], f);
            } else {
                std::snprintf(buf, sizeof buf, "%s%05d.%s", kWords[rnd.Next() % std::size(kWords)],
                              f, kOtherExt[rnd.Next() % std::size(kOtherExt)]);
            }
            File file{buf, false, false, 0};
            file.match = tidora_bench::IsBenchMatch(file.name) && !d.hidden;
            file.readOnly = rnd.Percent(2);
            file.size = rnd.Between(0, 4096);
            planned[i].push_back(std::move(file));
        }
    }
    Written written;
    std::atomic<size_t> next{0};
    auto writer = [&] {
        for (size_t i; (i = next++) < dirs.size();) WriteFiles(fds[i], planned[i], written);
    };
    if (threads <= 1) {
        writer();
    } else {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) pool.emplace_back(writer);
        for (std::thread& t : pool) t.join();
    }
    const int64_t matches = written.matches, readOnly = written.readOnly, hidden = written.hidden;
    for (int fd : fds) close(fd);
    if (!quiet) {
        int64_t hiddenDirs = 0;
        int maxDepth = 0;
        for (const Dir& d : dirs) {
            hiddenDirs += d.hidden;
            maxDepth = d.depth > maxDepth ? d.depth : maxDepth;
        }
        std::printf(
            "tree %s: seed %llu, %zu directories (%lld hidden, depth up to %d), %d files, "
            "%lld to delete, %lld read-only, %lld hidden\n",
            root.c_str(), static_cast<unsigned long long>(seed), dirs.size(),
            static_cast<long long>(hiddenDirs), maxDepth, files, static_cast<long long>(matches),
            static_cast<long long>(readOnly), static_cast<long long>(hidden));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t seed = 1;
    int files = 200000, dirs = 4000, matchPercent = 10, threads = 1;
    bool quiet = false, count = false;
    std::string root;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seed" && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--files" && i + 1 < argc) {
            files = std::atoi(argv[++i]);
        } else if (a == "--dirs" && i + 1 < argc) {
            dirs = std::atoi(argv[++i]);
        } else if (a == "--match-percent" && i + 1 < argc) {
            matchPercent = std::atoi(argv[++i]);
        } else if (a == "--threads" && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--count") {
            count = true;
        } else if (!a.empty() && a[0] != '-' && root.empty()) {
            root = a;
        } else {
            root.clear();
            break;
        }
    }
    if (root.empty() || files < 0 || dirs < 1 || matchPercent < 0 || matchPercent > 100 ||
        threads < 1) {
        std::fprintf(stderr,
                     "usage: bench_make_tree [--seed N] [--files N] [--dirs N] [--match-percent P] "
                     "[--threads N] [--quiet] DIR\n"
                     "       bench_make_tree --count DIR\n");
        return 2;
    }
    if (count) {
        const int64_t left = tidora_bench::CountBenchMatches(root);
        if (left < 0) return 1;
        std::printf("%lld\n", static_cast<long long>(left));
        return 0;
    }
    return Generate(root, seed, files, dirs, matchPercent, threads, quiet);
}
