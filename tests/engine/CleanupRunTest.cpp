#include "engine/CleanupRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "TestSupport.h"
#include "engine/walking/Count.h"

namespace tidora {
namespace {

using test::TempTree;
using test::TestRig;

// Keeps every posted completion waiting, as a window busy in a long walk does.
class HoldingUi : public test::FakeUserInterface {
public:
    void PostToUserInterface(std::function<void()> fn) override { held.push_back(std::move(fn)); }
    std::vector<std::function<void()>> held;
};

// A target whose count finishes during the walk, with the completion still
// waiting in the queue when the walk ends: the meter must show the finished
// target as done, not the count clamped to the estimate.
TEST(CleanupRunTest, FinishedTargetShowsFullMeterWhileItsCompletionWaits) {
    TempTree t;
    constexpr int kDirectories = 2100;  // more than the estimate of 2000
    for (int i = 0; i < kDirectories - 1; ++i) t.MakeDir("tree/d" + std::to_string(i));
    const std::string root = t.Path("tree");

    EngineState state;
    state.Options.IncludeSubdirs = false;
    state.Options.ConfirmDelete = false;
    HoldingUi ui;
    MessagePump pump(ui);
    pump.SetInterval(std::chrono::microseconds(0));
    Engine engine(state, ui, pump);
    CountTasks counts(state, ui);
    ui.OnProcessMessages = [&](int64_t call) {
        if (call != 1) return;
        // Only a bound for a count that never ends: under Wine on a busy
        // machine 2,100 directories have taken over 40 s.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        while (counts.RunningCountTasks() > 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    ProcessTarget(engine, counts, root, kDriveFixed, nullptr);

    ASSERT_EQ(ui.held.size(), 1u);
    EXPECT_EQ(state.Progress.DirCountResult, kDirectories);
    EXPECT_EQ(state.Progress.Meter.Total(), kDirectories);
    EXPECT_EQ(state.Progress.Meter.Percent(), 100);
}

// The held directory is known by its device and inode together: the same
// inode number on another device is another directory.
TEST(CleanupRunTest, TheHeldDirectoryIsKnownByItsDeviceAndInodeTogether) {
    TempTree t;
    t.MakeDir("tree");
    const HeldDirectory held = HoldDirectory(t.Path("tree"));
    ASSERT_TRUE(held.Opened);
    struct Case {
        const char* what;
        uint64_t deviceChange;
        uint64_t idChange;
        HeldCheck check;
    };
    const Case cases[] = {
        {"the same", 0, 0, HeldCheck::Same},
        {"the same inode on another device", 1, 0, HeldCheck::Replaced},
        {"another inode on the same device", 0, 1, HeldCheck::Replaced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeldDirectory seen = held;
        seen.Device ^= c.deviceChange;
        seen.Id ^= c.idChange;
        Directory dir;
        EXPECT_EQ(ReopenHeldDirectory(seen, dir), c.check);
        EXPECT_EQ(dir.IsOpen(), c.check == HeldCheck::Same);
    }
}

}  // namespace
}  // namespace tidora
