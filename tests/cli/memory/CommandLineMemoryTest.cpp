// The command line when memory runs out: the allocation that fails is chosen
// among all those a run makes, one at a time, by an allocator that fails
// exactly that one, or that one and those after it for a while. Wherever it falls, the program ends
// with a status that is no success and says why, and every file that is gone has its line. Its own
// program, since it replaces the allocator of the whole process. Linux only.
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
#include "app/CommandLine.h"

namespace {

using failing_allocator::allocations;
using failing_allocator::armed;
using failing_allocator::failing;
using failing_allocator::failingFor;

}  // namespace

namespace {

using tidora::test::TempTree;

// Four directories of 25 matches each, and as many other files.
std::vector<std::string> MakeTree(TempTree& t) {
    std::vector<std::string> matches;
    for (int d = 0; d < 4; ++d) {
        const std::string dir = "tree/d" + std::to_string(d);
        for (int f = 0; f < 25; ++f) {
            matches.push_back(dir + "/f" + std::to_string(f) + ".bak");
            t.MakeFile(matches.back(), "xy");
            t.MakeFile(dir + "/f" + std::to_string(f) + ".txt", "keep");
        }
    }
    t.MakeFile("empty.ini", "");
    // No question to answer: the walk deletes on several threads.
    t.MakeFile("parallel.ini", "[Options]\nConfirmDelete=0\n");
    return matches;
}

struct Outcome {
    int Status = -1;
    std::string Trouble;  // empty when every gone file has its one line
};

// One run with the n-th allocation failing (0: none), and the `span` - 1 after it
// too; how many allocations it made.
Outcome RunFailingAt(bool json, long n, long* made = nullptr, long span = 1,
                     const char* settings = "empty.ini") {
    TempTree t;
    const std::vector<std::string> matches = MakeTree(t);
    std::vector<std::string> args = {"tidora",       "--run",          "--yes",
                                     "--settings",   t.Path(settings), "--dir",
                                     t.Path("tree"), "--pattern",      "*.BAK"};
    if (json) args.push_back("--json");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Outcome outcome;
    allocations = 0;
    failing = n;
    failingFor = span;
    armed = true;
    try {
        outcome.Status = tidora::RunCommandLine(args);
    } catch (...) {
        armed = false;
        outcome.Trouble += "the run let an exception out\n";
    }
    armed = false;
    if (made != nullptr) *made = allocations;
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();

    int gone = 0;
    for (const std::string& match : matches) {
        const std::string line =
            json ? "\"path\":\"" + t.Path(match) + "\"" : t.Path(match) + "  :  OK   ( 2 Bytes )\n";
        size_t lines = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1))
            ++lines;
        if (t.Exists(match)) {
            if (lines != 0) outcome.Trouble += "printed but there: " + match + "\n";
            continue;
        }
        ++gone;
        if (lines != 1)
            outcome.Trouble += "gone with " + std::to_string(lines) + " lines: " + match + "\n";
    }
    if (outcome.Status == 0 && gone != static_cast<int>(matches.size()))
        outcome.Trouble += "a success that left files\n";
    if (outcome.Status != 0 && err.find("not enough memory") == std::string::npos)
        outcome.Trouble += "status " + std::to_string(outcome.Status) + " with " + err;
    return outcome;
}

TEST(CommandLineMemory, EveryFileGoneHasItsLineAndTheStatusSaysWhy) {
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "log lines");
        long made = 0;
        const Outcome whole = RunFailingAt(json, 0, &made);
        ASSERT_EQ(whole.Status, 0);
        ASSERT_EQ(whole.Trouble, "");
        ASSERT_GT(made, 100);
        // The first allocations, then points all over the run, then its last ones.
        std::set<long> points;
        for (long n = 1; n <= 30; ++n) points.insert(n);
        for (long step = 0; step <= 60; ++step) points.insert(1 + step * (made - 1) / 60);
        for (long n = made - 20; n <= made; ++n) points.insert(n);
        int stopped = 0;
        for (const long n : points) {
            if (n < 1) continue;
            SCOPED_TRACE("allocation " + std::to_string(n) + " of about " + std::to_string(made));
            const Outcome failed = RunFailingAt(json, n);
            EXPECT_EQ(failed.Trouble, "");
            stopped += failed.Status != 0 ? 1 : 0;
        }
        EXPECT_GT(stopped, static_cast<int>(points.size() / 2));
    }
}

// Memory that stays short for a while, as it does when the system runs out,
// on either walk: a file deleted just before still gets its line.
TEST(CommandLineMemory, MemoryShortForAWhileLeavesNoGoneFileWithoutItsLine) {
    for (const char* settings : {"empty.ini", "parallel.ini"}) {
        for (const bool json : {false, true}) {
            SCOPED_TRACE(std::string(settings) + (json ? " --json" : " log lines"));
            long made = 0;
            ASSERT_EQ(RunFailingAt(json, 0, &made, 1, settings).Status, 0);
            for (const long span : {10L, 200L}) {
                for (long step = 1; step <= 12; ++step) {
                    const long n = step * made / 13;
                    SCOPED_TRACE("allocations " + std::to_string(n) + " to " +
                                 std::to_string(n + span - 1) + " of about " +
                                 std::to_string(made));
                    EXPECT_EQ(RunFailingAt(json, n, nullptr, span, settings).Trouble, "");
                }
            }
        }
    }
}

}  // namespace

#endif  // !_WIN32
