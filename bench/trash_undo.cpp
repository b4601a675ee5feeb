// The move into the trash and Undo, file for file, without the walk around
// them: what each costs per file, and how the two compare.
//
//   bench_trash_undo DIR [FILES [DIRS]]     all three steps, timed
//   bench_trash_undo make|move|undo DIR [FILES [DIRS]]   one step, for strace -c
//
// make: FILES files (default 20,000) spread over DIRS directories (default
// 200) below DIR/tree, three levels down. move: each file into the trash of
// DIR/data (the home trash of the run) as a trash run moves it, its
// record line included. undo: the record read back, every file looked at in
// the trash as the Undo dialog counts them, then put back.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchTree.h"
#include "engine/FileSystem.h"
#include "engine/disposal/Trash.h"
#include "engine/run/EngineState.h"

namespace {

std::string DirOf(const std::string& base, int dir) {
    return base + "/tree/level" + std::to_string(dir % 10) + "/group" + std::to_string(dir % 7) +
           "/dir" + std::to_string(dir);
}

void Make(const std::string& base, int files, int dirs) {
    for (int d = 0; d < dirs; ++d) {
        const std::string dir = DirOf(base, d);
        std::string prefix;
        for (size_t pos = 1; pos <= dir.size(); ++pos) {
            if (pos == dir.size() || dir[pos] == '/') mkdir(dir.substr(0, pos).c_str(), 0755);
        }
        for (int f = d; f < files; f += dirs)
            std::ofstream(dir + "/file" + std::to_string(f) + ".bak") << "x";
    }
    mkdir((base + "/data").c_str(), 0700);
}

int64_t Move(const std::string& base, int dirs) {
    tidora::EngineState state;
    state.Options.IncludeReadOnlyFiles = true;
    tidora::TrashRun run(base + "/state/last-cleanup");
    int64_t moved = 0;
    for (int d = 0; d < dirs; ++d) {
        tidora::Directory dir = tidora::Directory::OpenRoot(DirOf(base, d));
        tidora::DirectoryListing listing = dir.List(tidora::kMaskWithHidden);
        tidora::DirectoryEntry entry;
        while (listing.Next(entry)) {
            if ((entry.Attributes & tidora::faDirectory) != 0) continue;
            if (dir.ReadDetails(entry) != 0) continue;
            if (tidora::MoveMatchToTrash(run, state, dir, entry).IsDone()) ++moved;
        }
    }
    run.Record.Finish();
    return moved;
}

int64_t Undo(const std::string& base, int64_t& inTrash) {
    // As the window's Undo does it: the record read line by line, each file
    // looked at in the trash, then those still there put back.
    tidora::TrashRestorer restorer;
    tidora::TrashRecord record;
    std::vector<tidora::TrashedFile> found;
    if (!tidora::ReadTrashRecord(base + "/state/last-cleanup", record,
                                 [&](tidora::TrashedFile& file) {
                                     if (restorer.Check(file) == tidora::RestoreOutcome::Restored)
                                         found.push_back(std::move(file));
                                     return true;
                                 }))
        return -1;
    inTrash = static_cast<int64_t>(found.size());
    int64_t back = 0;
    for (const tidora::TrashedFile& file : found) {
        int error = 0;
        if (restorer.Restore(file, error) == tidora::RestoreOutcome::Restored) ++back;
    }
    return back;
}

}  // namespace

int main(int argc, char** argv) {
    std::string step = "all";
    int first = 1;
    if (argc > 1 && (std::strcmp(argv[1], "make") == 0 || std::strcmp(argv[1], "move") == 0 ||
                     std::strcmp(argv[1], "undo") == 0)) {
        step = argv[1];
        first = 2;
    }
    if (argc <= first) {
        std::fprintf(stderr, "usage: bench_trash_undo [make|move|undo] DIR [FILES [DIRS]]\n");
        return 2;
    }
    const std::string base = argv[first];
    const int files = argc > first + 1 ? std::atoi(argv[first + 1]) : 20000;
    const int dirs = argc > first + 2 ? std::atoi(argv[first + 2]) : 200;
    setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);

    if (step == "make" || step == "all") Make(base, files, dirs);
    double moveSeconds = 0;
    if (step == "move" || step == "all") {
        tidora_bench::Stopwatch watch;
        const int64_t moved = Move(base, dirs);
        watch.Stop();
        moveSeconds = watch.Wall();
        watch.Print("trash_move", "files=" + std::to_string(moved) +
                                      " us_per_file=" + std::to_string(watch.Wall() * 1e6 / moved));
    }
    if (step == "undo" || step == "all") {
        tidora_bench::Stopwatch watch;
        int64_t inTrash = 0;
        const int64_t back = Undo(base, inTrash);
        watch.Stop();
        std::string figures = "files=" + std::to_string(back) +
                              " in_trash=" + std::to_string(inTrash) +
                              " us_per_file=" + std::to_string(watch.Wall() * 1e6 / back);
        if (step == "all") figures += " undo_to_move=" + std::to_string(watch.Wall() / moveSeconds);
        watch.Print("trash_undo", figures);
    }
    return 0;
}
