#include "engine/walking/Count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "TestSupport.h"
#include "engine/FileSystem.h"
#include "engine/run/EngineState.h"

namespace tidora {
namespace {

using namespace std::chrono_literals;
using test::FakeUserInterface;
using test::TempTree;

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Directories the count must find: root, a, a/a1, a/a2, a/a2/deep, b, c.d.
// Beside them what it must pass over: dot names and what lies below them,
// links to directories (one pointing back into the tree, one absolute), a
// file and a fifo.
constexpr int64_t kKnownTreeDirectories = 7;

void MakeKnownTree(TempTree& tree) {
    tree.MakeDir("a/a1");
    tree.MakeDir("a/a2/deep");
    tree.MakeDir("b");
    tree.MakeDir("c.d");
    tree.MakeFile("a/file.txt", "x");
    tree.MakeDir(".hidden/inside/more");
    tree.MakeDir("a/.git/objects");
#ifndef _WIN32
    // Links on Windows are junctions and directory links, made and checked
    // by the Windows tests of the file-system layer.
    tree.MakeLink(tree.Path("a"), "link-to-a");
    tree.MakeLink("../b", "a/link-to-b");
    ASSERT_EQ(mkfifo(tree.Path("fifo").c_str(), 0600), 0);
#endif
}

TEST(CountDirectoriesTest, CountsEachDirectoryOnceWithoutDotNamesOrLinks) {
    TempTree tree;
    MakeKnownTree(tree);
    struct Row {
        const char* Root;
        int64_t Expected;
    };
    const Row rows[] = {
        {"", kKnownTreeDirectories},
        {"a", 4},
        // The root is counted and listed whatever its name; only names
        // below it are passed over when they begin with ".".
        {"a/.git", 2},
        // Nothing to list: the root alone.
        {"missing", 1},
        {"a/file.txt", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Root);
        EXPECT_EQ(CountDirectories(tree.Path(row.Root)), row.Expected);
    }
}

// A subdirectory that is gone by the time the count opens it was counted
// from its parent's listing and has nothing below: the count goes on with
// its siblings, as the walk does.
TEST(CountDirectoriesTest, ADirectoryThatCannotBeOpenedEndsNothing) {
    TempTree tree;
    TempTree elsewhere;
    for (const char* name : {"x", "y", "z"}) tree.MakeDir(std::string(name) + "/in");
    bool moved = false;
    SetCheckpointHook([&](Checkpoint point, const std::string& name) {
        if (point != Checkpoint::BeforeOpenChild || moved) return;
        moved = true;
        std::filesystem::rename(tree.Path(name), elsewhere.Path(name));
    });
    const int64_t counted = CountDirectories(tree.Root());
    SetCheckpointHook(nullptr);
    EXPECT_TRUE(moved);
    EXPECT_EQ(counted, 1 + 3 + 2);
}

#ifdef __linux__
using test::OpenDescriptors;

// A chain 400 deep. Every level holds two directories; the chain goes on in
// the one listed first and the other holds f, so the count has to come back
// up through directories whose handles it let go of to find the f's.
TEST(CountDirectoriesTest, DeepTreeIsCountedWithFewHandles) {
    TempTree tree;
    constexpr int kDepth = 400;
    std::string level;
    for (int i = 0; i < kDepth; ++i) {
        const std::string prefix = level.empty() ? "" : level + "/";
        tree.MakeDir(prefix + "x");
        tree.MakeDir(prefix + "y");
        std::vector<std::string> order;
        for (const auto& item : std::filesystem::directory_iterator(tree.Path(level))) {
            order.push_back(item.path().filename().string());
        }
        ASSERT_EQ(order.size(), 2u);
        tree.MakeDir(prefix + order[1] + "/f");
        level = prefix + order[0];
    }

    const int before = OpenDescriptors();
    auto most = std::make_shared<std::atomic<int>>(before);
    SetCheckpointHook([most](Checkpoint point, const std::string&) {
        if (point != Checkpoint::AfterListing) return;
        const int now = OpenDescriptors();
        if (now > most->load()) most->store(now);
    });
    const int64_t counted = CountDirectories(tree.Root());
    SetCheckpointHook(nullptr);

    EXPECT_EQ(counted, 1 + 3 * kDepth);
    // A count that held one handle per level would need hundreds.
    EXPECT_LT(most->load() - before, 40);
    EXPECT_EQ(OpenDescriptors(), before);
}

// A chain 200 deep with a sibling at every level, counted with only a few
// descriptors left to the process: once below the count's own budget, and
// once with the last few taken for a while by someone else (the walk and
// the window share the limit). No directory may be passed over.
TEST(CountDirectoriesTest, RunningOutOfHandlesPassesOverNoDirectory) {
    TempTree tree;
    constexpr int kDepth = 200;
    std::string level;
    for (int i = 0; i < kDepth; ++i) {
        level += level.empty() ? "d" : "/d";
        tree.MakeDir(level);
        tree.MakeDir(level + "/../s");
    }
    const struct {
        const char* name;
        int takeAllAt;  // the n-th opening of a "d" takes every free descriptor for 30 ms
    } cases[] = {{"the limit below the budget", 0}, {"descriptors held elsewhere meanwhile", 50}};
    // Its first call raises the soft limit to the hard one: done before the
    // limit is lowered here, so that it stays lowered.
    DirectoryHandleBudget();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = OpenDescriptors();
        struct rlimit saved {};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
        struct rlimit tight = saved;
        tight.rlim_cur = static_cast<rlim_t>(before + 3);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);

        // The thread that gives the descriptors back is started first: with
        // none left, starting a thread (or a sanitizer's look at memory) fails.
        struct Taken {
            std::mutex Mutex;
            std::condition_variable Changed;
            std::vector<int> Fds;
            bool Done = false;
        };
        auto taken = std::make_shared<Taken>();
        std::thread giver([taken] {
            std::unique_lock<std::mutex> lock(taken->Mutex);
            taken->Changed.wait(lock, [&] { return taken->Done; });
            std::this_thread::sleep_for(30ms);
            for (int fd : taken->Fds) close(fd);
        });
        auto opened = std::make_shared<std::atomic<int>>(0);
        SetCheckpointHook([&c, opened, taken](Checkpoint point, const std::string& name) {
            if (point != Checkpoint::BeforeOpenChild || name != "d") return;
            if (++*opened != c.takeAllAt) return;
            std::lock_guard<std::mutex> lock(taken->Mutex);
            for (int fd; (fd = dup(0)) >= 0;) taken->Fds.push_back(fd);
            taken->Done = true;
            taken->Changed.notify_all();
        });
        const int64_t counted = CountDirectories(tree.Root());
        SetCheckpointHook(nullptr);
        {
            std::lock_guard<std::mutex> lock(taken->Mutex);
            taken->Done = true;
            taken->Changed.notify_all();
        }
        giver.join();
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

        EXPECT_EQ(counted, 1 + 2 * kDepth);
        if (c.takeAllAt != 0) {
            EXPECT_FALSE(taken->Fds.empty());
        }
        EXPECT_EQ(OpenDescriptors(), before);
    }
}
#endif

// Holds a count inside its listing at every entry with this name until the
// test releases it. The state is shared with the hook, so that a thread the
// test gave up on can still leave the gate after the test has ended.
class Gate {
public:
    explicit Gate(std::string name) : state_(std::make_shared<Shared>()) {
        state_->Name = std::move(name);
        SetCheckpointHook([s = state_](Checkpoint point, const std::string& entry) {
            if (point != Checkpoint::AfterListing) return;
            std::unique_lock<std::mutex> lock(s->Mutex);
            if (s->Released) ++s->ListedAfterRelease;
            if (entry != s->Name || s->Released) return;
            ++s->Arrived;
            s->Changed.notify_all();
            s->Changed.wait(lock, [&] { return s->Released; });
            ++s->Left;
            s->Changed.notify_all();
        });
    }
    ~Gate() {
        Release();
        SetCheckpointHook(nullptr);
    }

    bool WaitArrived(int count) {
        return WaitFor([&] { return state_->Arrived >= count; });
    }
    bool WaitLeft(int count) {
        return WaitFor([&] { return state_->Left >= count; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(state_->Mutex);
        state_->Released = true;
        state_->Changed.notify_all();
    }
    // Entries listed by anyone after Release.
    int ListedAfterRelease() {
        std::lock_guard<std::mutex> lock(state_->Mutex);
        return state_->ListedAfterRelease;
    }

private:
    struct Shared {
        std::string Name;
        std::mutex Mutex;
        std::condition_variable Changed;
        bool Released = false;
        int Arrived = 0;
        int Left = 0;
        int ListedAfterRelease = 0;
    };

    template <typename Condition>
    bool WaitFor(Condition condition) {
        std::unique_lock<std::mutex> lock(state_->Mutex);
        return state_->Changed.wait_for(lock, 20s, condition);
    }

    std::shared_ptr<Shared> state_;
};

// Makes every listed entry take a while, so a count of even a small tree
// runs for seconds unless it is stopped.
class SlowListing {
public:
    SlowListing() {
        SetCheckpointHook([listed = listed_](Checkpoint point, const std::string&) {
            if (point != Checkpoint::AfterListing) return;
            ++*listed;
            std::this_thread::sleep_for(20ms);
        });
    }
    ~SlowListing() { SetCheckpointHook(nullptr); }
    int Listed() const { return listed_->load(); }

private:
    std::shared_ptr<std::atomic<int>> listed_ = std::make_shared<std::atomic<int>>(0);
};

class CountTasksTest : public ::testing::Test {
protected:
    void SetUp() override {
        MakeKnownTree(tree);
        BeginTarget();
    }
    void TearDown() override { SetCheckpointHook(nullptr); }

    // What the run does for each target around StartCount.
    void BeginTarget() {
        state.Progress.DirCountResult = 0;
        state.Progress.Meter.SetCompleted(0);
        state.Progress.Meter.SetTotal(2000);
    }

    static bool Settle(const CountTasks& tasks) {
        return WaitUntil([&] { return tasks.RunningCountTasks() == 0; });
    }

    // The meter and the result as a stopped or an ignored count leaves them.
    void ExpectMeterUntouched() {
        EXPECT_EQ(state.Progress.DirCountResult, 0);
        EXPECT_EQ(state.Progress.Meter.Total(), 2000);
    }
    void ExpectUntouched(const CountTasks& tasks) {
        ExpectMeterUntouched();
        EXPECT_EQ(tasks.CurrentResult(), 0);
    }

    TempTree tree;
    EngineState state;
    FakeUserInterface ui;
};

TEST_F(CountTasksTest, CompletionOnTheWindowThreadSetsTheTotal) {
    struct Row {
        const char* Root;
        int64_t Expected;
    };
    // A root that cannot be listed counts as the root alone: a total of 1.
    const Row rows[] = {{"", kKnownTreeDirectories}, {"missing", 1}, {"a/file.txt", 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Root);
        BeginTarget();
        CountTasks tasks(state, ui);
        tasks.StartCount(tree.Path(row.Root));
        ASSERT_TRUE(Settle(tasks));
        // The thread itself never touches the window's state.
        EXPECT_EQ(state.Progress.Meter.Total(), 2000);
        EXPECT_EQ(state.Progress.DirCountResult, 0);
        EXPECT_EQ(tasks.CurrentResult(), row.Expected);

        EXPECT_TRUE(ui.RunPosted());
        EXPECT_EQ(state.Progress.Meter.Total(), row.Expected);
        EXPECT_EQ(state.Progress.DirCountResult, row.Expected);
        EXPECT_TRUE(ui.Informations.empty());
    }
}

TEST_F(CountTasksTest, SkippedCountsLeaveTheEstimateAndPostNothing) {
    CountTasks tasks(state, ui);
    tasks.SkipCounts();
    tasks.StartCount(tree.Root());
    ASSERT_TRUE(Settle(tasks));
    EXPECT_FALSE(ui.RunPosted());
    ExpectUntouched(tasks);
}

TEST_F(CountTasksTest, StoppedCountStoresAndPostsNothingEvenWhenItEndsLate) {
    Gate gate("b");
    CountTasks tasks(state, ui);
    tasks.StartCount(tree.Root());
    ASSERT_TRUE(gate.WaitArrived(1));

    // Held inside the layer: waited for, then given up on.
    EXPECT_FALSE(tasks.StopAllCounts());
    EXPECT_EQ(tasks.RunningCountTasks(), 1);

    gate.Release();
    ASSERT_TRUE(Settle(tasks));
    EXPECT_EQ(gate.ListedAfterRelease(), 0) << "the stop is seen after the entry at hand";
    EXPECT_FALSE(ui.RunPosted());
    ExpectUntouched(tasks);
    EXPECT_TRUE(tasks.StopAllCounts());
}

TEST_F(CountTasksTest, StopAllCountsReturnsOnlyWhenNoTaskIsLeft) {
    for (int i = 0; i < 300; ++i) tree.MakeDir("many/s" + std::to_string(i));
    SlowListing slow;
    CountTasks tasks(state, ui);
    tasks.StartCount(tree.Path("many"));
    tasks.StartCount(tree.Root());
    ASSERT_TRUE(WaitUntil([&] { return slow.Listed() >= 2; }));
    EXPECT_EQ(tasks.RunningCountTasks(), 2);

    EXPECT_TRUE(tasks.StopAllCounts());
    EXPECT_EQ(tasks.RunningCountTasks(), 0);
    const int listed = slow.Listed();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(slow.Listed(), listed) << "a task still lists after StopAllCounts";
    EXPECT_FALSE(ui.RunPosted());
    ExpectUntouched(tasks);
}

TEST_F(CountTasksTest, EarlierTargetsCompletionLeavesTheLaterTargetsMeter) {
    tree.MakeDir("other/x/y");
    Gate gate("a1");
    CountTasks tasks(state, ui);
    tasks.StartCount(tree.Root());  // held inside a
    ASSERT_TRUE(gate.WaitArrived(1));

    BeginTarget();
    tasks.StartCount(tree.Path("other"));
    ASSERT_TRUE(WaitUntil([&] { return tasks.RunningCountTasks() == 1; }));
    EXPECT_TRUE(ui.RunPosted());
    EXPECT_EQ(state.Progress.Meter.Total(), 3);
    EXPECT_EQ(state.Progress.DirCountResult, 3);

    gate.Release();
    ASSERT_TRUE(Settle(tasks));
    EXPECT_TRUE(ui.RunPosted()) << "the earlier count completes too";
    EXPECT_EQ(state.Progress.Meter.Total(), 3);
    EXPECT_EQ(state.Progress.DirCountResult, 3);
    EXPECT_EQ(tasks.CurrentResult(), 3);
}

TEST_F(CountTasksTest, CurrentTargetWithoutResultIgnoresAnEarlierFinishedCount) {
    tree.MakeDir("other/x/y");
    Gate gate("a1");
    CountTasks tasks(state, ui);
    tasks.StartCount(tree.Path("other"));
    ASSERT_TRUE(Settle(tasks));  // finished, its completion still queued

    BeginTarget();
    tasks.StartCount(tree.Root());  // the same start again: a new target
    ASSERT_TRUE(gate.WaitArrived(1));
    EXPECT_TRUE(ui.RunPosted());
    ExpectUntouched(tasks);

    gate.Release();
    ASSERT_TRUE(Settle(tasks));
    EXPECT_TRUE(ui.RunPosted());
    EXPECT_EQ(state.Progress.Meter.Total(), kKnownTreeDirectories + 3);
    EXPECT_EQ(tasks.CurrentResult(), kKnownTreeDirectories + 3);
}

TEST_F(CountTasksTest, FailureShowsItsMessageAndKeepsTheEstimate) {
    SetCheckpointHook([](Checkpoint point, const std::string& name) {
        if (point == Checkpoint::AfterListing && name == "a2") {
            throw std::runtime_error("Read error on a2");
        }
    });
    CountTasks tasks(state, ui);
    tasks.StartCount(tree.Root());
    ASSERT_TRUE(Settle(tasks));
    EXPECT_TRUE(ui.Informations.empty()) << "shown on the window's thread only";

    EXPECT_TRUE(ui.RunPosted());
    EXPECT_EQ(ui.Informations, std::vector<std::string>{"Read error on a2"});
    // No result: a total of 1 would show a full meter for the rest of the walk.
    ExpectUntouched(tasks);
}

TEST_F(CountTasksTest, DestructionStopsTasksAndDropsQueuedCompletions) {
    {
        // Finished with its completion queued.
        CountTasks tasks(state, ui);
        tasks.StartCount(tree.Root());
        ASSERT_TRUE(Settle(tasks));
    }
    {
        // Still counting: stopped by the destructor.
        SlowListing slow;
        CountTasks tasks(state, ui);
        tasks.StartCount(tree.Root());
        ASSERT_TRUE(WaitUntil([&] { return slow.Listed() >= 1; }));
    }
    EXPECT_TRUE(ui.RunPosted()) << "the first completion is still queued";
    ExpectMeterUntouched();

    // Held inside the layer: given up on and left to end on its own, which
    // it must do without reaching the freed tasks or the window.
    Gate gate("b");
    {
        CountTasks tasks(state, ui);
        tasks.StartCount(tree.Root());
        ASSERT_TRUE(gate.WaitArrived(1));
    }
    gate.Release();
    ASSERT_TRUE(gate.WaitLeft(1));
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(ui.RunPosted());
    ExpectMeterUntouched();
}

}  // namespace
}  // namespace tidora
