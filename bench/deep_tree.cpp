// Memory of the walk on a deep tree: a chain of LEVELS directories, each name
// NAME_LENGTH bytes long, with one match at the bottom, made relative to the
// level above (the paths are far longer than the system accepts), then
// walked and deleted by the engine. Prints the peak resident size.
//
//   bench_deep_tree DIR [LEVELS [NAME_LENGTH]]     (defaults 10000 and 255)
//
// TIDORA_BENCH_THREADS=N walks with N threads, as a run of the window does
// (default 1, the one-thread walk).
//
// DIR must not exist yet; the program removes the chain afterwards.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchTree.h"
#include "engine/run/Engine.h"
#include "engine/run/MessagePump.h"
#include "engine/walking/Walk.h"

namespace {

class Silent : public tidora::UserInterface {
public:
    void ProcessMessages() override {}
    void ShowProgressTitle() override {}
    tidora::DeletionAnswer ConfirmDeletion(const tidora::DeletionQuestion&) override {
        return tidora::DeletionAnswer::Yes;
    }
    void ShowInformation(const std::string&) override {}
    std::string FormatNumber(int64_t value) override { return std::to_string(value); }
    void PostToUserInterface(std::function<void()>) override {}
};

bool MakeChain(const std::string& root, int levels, const std::string& name) {
    if (mkdir(root.c_str(), 0755) != 0) return false;
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; fd >= 0 && i < levels; ++i) {
        if (mkdirat(fd, name.c_str(), 0755) != 0) return false;
        const int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = child;
    }
    if (fd < 0) return false;
    const int file = openat(fd, "bottom.bak", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    close(fd);
    if (file < 0) return false;
    close(file);
    return true;
}

// The directories themselves, deepest first, relative to their parents,
// holding one handle per level (the soft limit is raised for it).
void RemoveChain(const std::string& root, int levels, const std::string& name) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::vector<int> chain{open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    while (chain.back() >= 0 && static_cast<int>(chain.size()) <= levels)
        chain.push_back(openat(chain.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (chain.back() < 0) chain.pop_back();
    while (!chain.empty()) {
        close(chain.back());
        chain.pop_back();
        if (!chain.empty()) unlinkat(chain.back(), name.c_str(), AT_REMOVEDIR);
    }
    rmdir(root.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: bench_deep_tree DIR [LEVELS [NAME_LENGTH]]\n");
        return 2;
    }
    const std::string root = argv[1];
    const int levels = argc > 2 ? std::atoi(argv[2]) : 10000;
    const size_t nameLength = argc > 3 ? static_cast<size_t>(std::atoi(argv[3])) : 255;
    const std::string name(nameLength, 'd');
    if (!MakeChain(root, levels, name)) {
        std::fprintf(stderr, "cannot make the chain below %s\n", root.c_str());
        return 1;
    }

    Silent window;
    tidora::EngineState state;
    state.Options.ConfirmDelete = false;
    state.PatternList = {"*.BAK"};
    tidora::MessagePump pump(window);
    tidora::Engine engine(state, window, pump);
    if (const char* threads = std::getenv("TIDORA_BENCH_THREADS"))
        engine.DeletionThreads = static_cast<size_t>(std::max(1, std::atoi(threads)));
    engine.PreparePatterns();

    tidora_bench::Stopwatch watch;
    tidora::WalkDirectory(engine, root);
    watch.Stop();
    char extra[192];
    std::snprintf(
        extra, sizeof extra, "levels=%d name_length=%zu threads=%zu dirs_done=%lld deleted=%lld",
        levels, nameLength, engine.DeletionThreads, static_cast<long long>(state.Progress.DirsDone),
        static_cast<long long>(state.Counters.FilesDeleted));
    watch.Print("deep_tree", extra);
    RemoveChain(root, levels, name);
    return state.Counters.FilesDeleted == 1 ? 0 : 1;
}
