#include "engine/DeletionSequencer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/Walk.h"

#ifndef _WIN32
#include <sys/stat.h>

#include <filesystem>

namespace tidora {
namespace {

using test::TempTree;
using test::TestRig;

// A random tree, the same for the same seed: nested directories (empty ones
// among them), matching and other names, hidden and read-only files, names
// with spaces, line breaks and bytes that are not UTF-8.
std::vector<std::string> MakeRandomTree(TempTree& t, unsigned seed) {
    std::mt19937 random(seed);
    const std::vector<std::string> stems = {"a",           "Old",      "x y",
                                            "caf\xc3\xa9", "\xff\xfe", "new\nline",
                                            ".hid",        "~tmp",     "LONG_NAME_0123456789"};
    const std::vector<std::string> endings = {".BAK", ".bak", ".TMP", ".txt", "", ".bak.txt"};
    std::vector<std::string> files;
    std::vector<std::string> dirs = {"tree"};
    t.MakeDir("tree");
    for (int i = 0; i < 40; ++i) {
        const std::string parent = dirs[random() % dirs.size()];
        const std::string dir =
            parent + "/d" + std::to_string(i) + (random() % 5 == 0 ? " sp" : "");
        t.MakeDir(dir);
        dirs.push_back(dir);
    }
    for (int i = 0; i < 400; ++i) {
        const std::string dir = dirs[random() % dirs.size()];
        const std::string name =
            stems[random() % stems.size()] + std::to_string(i) + endings[random() % endings.size()];
        const std::string path = dir + "/" + name;
        t.MakeFile(path, std::string(random() % 3000, 'z'));
        if (random() % 6 == 0) t.SetMode(path, 0444);
        files.push_back(path);
    }
    return files;
}

struct RunResult {
    std::vector<std::string> Lines;  // with the tree's root cut off
    RunCounters Counters;
    int64_t DirsDone = 0;
    std::vector<std::string> Left;
};

RunResult RunOn(unsigned seed, size_t threads, bool hidden, bool readOnly) {
    TempTree t;
    const std::vector<std::string> files = MakeRandomTree(t, seed);
    TestRig rig;
    rig.engine.DeletionThreads = threads;
    rig.State.Options.IncludeHiddenFiles = hidden;
    rig.State.Options.IncludeReadOnlyFiles = readOnly;
    rig.State.SearchAttributeMask = hidden ? kMaskWithHidden : kMaskDirectories;
    rig.SetPatterns({"*.BAK", "~*.*", "*.TMP"});
    WalkDirectory(rig.engine, t.Path("tree"));
    RunResult result;
    for (std::string line : rig.LogLines()) result.Lines.push_back(line.substr(t.Root().size()));
    result.Counters = rig.State.Counters;
    result.DirsDone = rig.State.Progress.DirsDone;
    for (const std::string& f : files)
        if (t.Exists(f)) result.Left.push_back(f);
    return result;
}

// The run on several threads and the run on one give the same log lines in
// the same order, the same counters and leave the same files, on trees of
// every kind and with the options that change what is found and deleted.
TEST(DeletionSequencerTest, ParallelRunEqualsTheOneThreadRun) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        for (const bool hidden : {false, true}) {
            for (const bool readOnly : {false, true}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + " hidden " + std::to_string(hidden) +
                             " read-only " + std::to_string(readOnly));
                const RunResult one = RunOn(seed, 1, hidden, readOnly);
                const RunResult many = RunOn(seed, 4, hidden, readOnly);
                ASSERT_GT(one.Counters.FilesDeleted, 20);
                EXPECT_EQ(many.Lines, one.Lines);
                EXPECT_EQ(many.Counters.FilesFound, one.Counters.FilesFound);
                EXPECT_EQ(many.Counters.FilesDeleted, one.Counters.FilesDeleted);
                EXPECT_EQ(many.Counters.BytesDeleted, one.Counters.BytesDeleted);
                EXPECT_EQ(many.Counters.LogLine, one.Counters.LogLine);
                EXPECT_EQ(many.DirsDone, one.DirsDone);
                EXPECT_EQ(many.Left, one.Left);
            }
        }
    }
}

// A cancel at any moment of a parallel run: after it no deletion begins,
// and every file that is gone has its log line and is counted.
TEST(DeletionSequencerTest, CancelStopsEveryThreadAndKeepsTheLogWhole) {
    for (int stopAt : {1, 5, 20, 60, 150}) {
        SCOPED_TRACE("cancel after " + std::to_string(stopAt) + " deletions");
        TempTree t;
        const std::vector<std::string> files = MakeRandomTree(t, 7);
        TestRig rig;
        rig.engine.DeletionThreads = 4;
        rig.SetPatterns({"*.*"});
        std::atomic<int> deletions{0};
        std::atomic<int> afterCancel{0};
        SetCheckpointHook([&](Checkpoint point, const std::string&) {
            if (point != Checkpoint::BeforeDelete) return;
            if (rig.State.Flags.AbortRequested) ++afterCancel;
            if (++deletions == stopAt) rig.State.Flags.AbortRequested = true;
        });
        WalkDirectory(rig.engine, t.Path("tree"));
        SetCheckpointHook(nullptr);
        // The deletions already past their last look when the flag was set
        // finish; none begins after it (at most one per thread was under way).
        EXPECT_LE(afterCancel.load(), 4);
        int64_t gone = 0;
        for (const std::string& f : files) gone += t.Exists(f) ? 0 : 1;
        EXPECT_EQ(rig.State.Counters.FilesDeleted, gone);
        int64_t okLines = 0;
        for (const std::string& line : rig.LogLines())
            okLines += line.find("  :  OK   ( ") != std::string::npos ? 1 : 0;
        EXPECT_EQ(okLines, gone);
        EXPECT_LT(gone, static_cast<int64_t>(files.size()));
    }
}

}  // namespace
}  // namespace tidora

#endif  // !_WIN32
