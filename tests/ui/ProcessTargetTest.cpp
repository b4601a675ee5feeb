// The steps of one target, without a window: what the meter holds when the
// walk begins, and that the window's selection comes before the walk.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "UiTestSupport.h"
#include "engine/CleanupRun.h"
#include "engine/walking/Count.h"

namespace tidora {
namespace {

// Stands in for the window in both target tests: it drops events, messages and posted functions
// and answers a deletion question with No. No test here may therefore rely on work handed to the
// window's thread, and both switch ConfirmDelete off so that the answer doesn't matter.
class QuietWindow : public UserInterface {
public:
    void ProcessMessages() override {}
    void ShowProgressTitle() override {}
    DeletionAnswer ConfirmDeletion(const DeletionQuestion&) override { return DeletionAnswer::No; }
    void ShowInformation(const std::string&) override {}
    std::string FormatNumber(int64_t value) override { return std::to_string(value); }
    void PostToUserInterface(std::function<void()>) override {}
};

TEST(ProcessTarget, ResetsTheProgressStartsTheCountAndSetsTheEstimateBeforeTheWalk) {
    test::TempDir temp;
    // The drive kind decides the estimate: 2000 for a fixed drive, 4000 for a remote one. The file
    // is made anew in each pass because the pass before deleted it.
    for (const auto& [kind, estimate] :
         std::vector<std::pair<int, int64_t>>{{kDriveFixed, 2000}, {kDriveRemote, 4000}}) {
        temp.MakeFile("a/OLD.BAK", "x");
        EngineState state;
        state.Options.ConfirmDelete = false;
        state.PatternList = {"*.BAK"};
        // Leftovers of an earlier run, 7 directories and a meter at 5 of 10. They are not zero, so
        // that a reset left out shows.
        state.Progress.DirsDone = 7;
        state.Progress.DirCountResult = 9;
        state.Progress.Meter.SetTotal(10);
        state.Progress.Meter.SetCompleted(5);
        QuietWindow ui;
        MessagePump pump(ui);
        Engine engine(state, ui, pump);
        engine.PreparePatterns();
        CountTasks counts(state, ui);

        bool selected = false;
        ProcessTarget(engine, counts, temp.Path("a"), kind, [&](const std::string& dir) {
            selected = true;
            EXPECT_EQ(dir, temp.Path("a"));
            EXPECT_EQ(state.Progress.CountRoot, temp.Path("a"));
            EXPECT_EQ(state.Progress.DirsDone, 0);
            EXPECT_EQ(state.Progress.Meter.Completed(), 0);
            EXPECT_EQ(state.Progress.Meter.Total(), estimate);
            EXPECT_TRUE(temp.Exists("a/OLD.BAK"));  // not walked yet
        });
        // Without this, a callback that is never called would skip the checks inside it unnoticed.
        EXPECT_TRUE(selected);
        EXPECT_FALSE(temp.Exists("a/OLD.BAK"));
        // "a" has no subdirectories, so the walk finishes exactly one directory.
        EXPECT_EQ(state.Progress.DirsDone, 1);
        EXPECT_EQ(state.Progress.Meter.Completed(), state.Progress.DirCountResult);
        EXPECT_TRUE(counts.StopAllCounts());
    }
}

// A cancel ends the run's targets: in all-drives mode no further drive is
// selected or begun, and a target begun after it starts no count (the
// window stops only the counts that run when the cancel comes).
TEST(ProcessTarget, AfterACancelNoFurtherDriveIsTakenAndNoCountStarts) {
    test::TempDir temp;
    test::FakeDrives drives;
    for (const char* name : {"d1", "d2", "d3"}) {
        temp.MakeFile(std::string(name) + "/OLD.BAK", "x");
        drives.Add(temp.Path(name), kDriveFixed);
    }
    EngineState state;
    state.Options.ConfirmDelete = false;
    state.Options.AllDrives = true;
    state.Options.LokalHarddisks = true;
    state.PatternList = {"*.BAK"};
    QuietWindow ui;
    MessagePump pump(ui);
    Engine engine(state, ui, pump);
    engine.PreparePatterns();
    CountTasks counts(state, ui);
    std::vector<std::string> selected;
    RunPlan plan;
    plan.AllDrives = true;
    // Cancelling inside the selection of d1 leaves d2 and d3 as witnesses: their files must stay,
    // and CountRoot must still name d1.
    RunTargets(engine, counts, drives, std::move(plan), [&](const std::string& dir) {
        selected.push_back(dir);
        state.Flags.AbortRequested = true;  // the user cancels on the first drive
    });
    EXPECT_EQ(selected, std::vector<std::string>{temp.Path("d1")});
    EXPECT_EQ(state.Progress.CountRoot, temp.Path("d1"));
    EXPECT_TRUE(temp.Exists("d2/OLD.BAK"));
    EXPECT_TRUE(temp.Exists("d3/OLD.BAK"));
    EXPECT_TRUE(counts.StopAllCounts());

    // AbortRequested is still set in state; a fresh CountTasks shows that the flag alone keeps a
    // new target from counting.
    CountTasks later(state, ui);
    BeginTarget(engine, later, temp.Path("d2"), kDriveFixed);
    // Waiting first gives a count started by mistake the time to end and leave its result for the
    // next check.
    EXPECT_TRUE(test::WaitUntil([&] { return later.RunningCountTasks() == 0; }));
    EXPECT_EQ(later.CurrentResult(), 0);
    // The estimate for a fixed drive is set even after the cancel.
    EXPECT_EQ(state.Progress.Meter.Total(), 2000);
}

TEST(FinishRunLog, BlanksTheOneSpaceLineAtTheBottom) {
    EngineState state;
    state.Log.SetLine(0, "/t/A.BAK  :  OK   ( 1 Bytes )");
    state.Log.Append(" ");
    // Row 1 is the one-space line. It is blanked in place, so the log keeps two lines.
    state.Counters.LogLine = 1;
    FinishRunLog(state);
    ASSERT_EQ(state.Log.Count(), 2u);
    EXPECT_EQ(state.Log.Line(1), "");
    // A state in which nothing was logged ends with a single empty line.
    EngineState empty;
    FinishRunLog(empty);
    ASSERT_EQ(empty.Log.Count(), 1u);
    EXPECT_EQ(empty.Log.Line(0), "");
}

}  // namespace
}  // namespace tidora
