// The walk, on one thread and on several, when memory runs out: the
// allocation that fails is chosen among all those a run makes, one at a
// time, by an allocator that fails exactly that one. Wherever it falls (a
// worker, the commit, the log), the run ends as on a failure, and every file
// that is gone has its log line and is counted. Its own program, since it
// replaces the allocator of the whole process. Linux only.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "FailingAllocator.h"
#include "TestSupport.h"
#include "engine/walking/Walk.h"

namespace {

using failing_allocator::allocations;
using failing_allocator::armed;
using failing_allocator::failing;

}  // namespace

namespace tidora {
namespace {

using test::TempTree;
using test::TestRig;

// Six directories of 30 matches each (and as many other files), two levels deep.
std::vector<std::string> MakeTree(TempTree& t) {
    std::vector<std::string> matches;
    for (int d = 0; d < 6; ++d) {
        const std::string dir = "tree/d" + std::to_string(d) + (d % 2 == 0 ? "" : "/e");
        for (int f = 0; f < 30; ++f) {
            const std::string match = dir + "/f" + std::to_string(f) + ".bak";
            t.MakeFile(match, "xy");
            t.MakeFile(dir + "/f" + std::to_string(f) + ".txt", "keep");
            matches.push_back(match);
        }
    }
    return matches;
}

struct Outcome {
    bool Threw = false;
    std::string Trouble;  // empty when every gone file has its one line and is counted
};

// One run with the n-th allocation failing (0: none); how many allocations it made.
Outcome RunFailingAt(size_t threads, long n, long* made = nullptr) {
    TempTree t;
    const std::vector<std::string> matches = MakeTree(t);
    TestRig rig;
    rig.engine.DeletionThreads = threads;
    rig.SetPatterns({"*.BAK"});
    Outcome outcome;
    allocations = 0;
    failing = n;
    armed = true;
    try {
        WalkDirectory(rig.engine, t.Path("tree"));
    } catch (const std::bad_alloc&) {
        outcome.Threw = true;
    }
    armed = false;
    if (made != nullptr) *made = allocations;

    const std::vector<std::string> lines = rig.LogLines();
    const std::multiset<std::string> written(lines.begin(), lines.end());
    int64_t gone = 0;
    for (const std::string& match : matches) {
        const std::string line = t.Path(match) + "  :  OK   ( 2 Bytes )";
        if (t.Exists(match)) {
            if (written.count(line) != 0) outcome.Trouble += "logged but there: " + match + "\n";
            if (!outcome.Threw) outcome.Trouble += "left by a run that went on: " + match + "\n";
            continue;
        }
        ++gone;
        if (written.count(line) != 1) outcome.Trouble += "gone without its line: " + match + "\n";
    }
    const RunCounters& counters = rig.State.Counters;
    if (counters.FilesDeleted != gone || counters.BytesDeleted != 2 * gone ||
        counters.FilesFound != static_cast<int64_t>(lines.size()) ||
        counters.LogLine != counters.FilesFound) {
        outcome.Trouble += "counted " + std::to_string(counters.FilesDeleted) + " deleted, " +
                           std::to_string(counters.FilesFound) + " found; " + std::to_string(gone) +
                           " gone, " + std::to_string(lines.size()) + " lines\n";
    }
    return outcome;
}

TEST(ParallelWalkMemoryTest, EveryFileGoneHasItsLineWhereverMemoryRunsOut) {
    for (const size_t threads : {size_t{1}, size_t{4}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        long made = 0;
        const Outcome whole = RunFailingAt(threads, 0, &made);
        ASSERT_FALSE(whole.Threw);
        ASSERT_EQ(whole.Trouble, "");
        ASSERT_GT(made, 100);
        // The first allocations, then points all over the run, then its last ones.
        std::set<long> points;
        for (long n = 1; n <= 40; ++n) points.insert(n);
        for (long step = 0; step <= 60; ++step) points.insert(1 + step * (made - 1) / 60);
        for (long n = made - 20; n <= made + 20; ++n) points.insert(n);
        int threw = 0;
        for (const long n : points) {
            if (n < 1) continue;
            SCOPED_TRACE("allocation " + std::to_string(n) + " of about " + std::to_string(made));
            const Outcome failed = RunFailingAt(threads, n);
            EXPECT_EQ(failed.Trouble, "");
            threw += failed.Threw ? 1 : 0;
        }
        // Most failures are the run's own, and end it.
        EXPECT_GT(threw, static_cast<int>(points.size() / 2));
    }
}

}  // namespace
}  // namespace tidora

#endif  // !_WIN32
