// The run controller without a display: a window of its own that answers
// the controller's questions from the test, on a temporary tree.
#include "ui/core/RunController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "TestSupport.h"

namespace tidora {
namespace {

using test::TempTree;

// Every root is a fixed disk.
class OneDisk : public DriveServices {
public:
    // The same root answers DriveRoots and DriveRootOf, so whatever path is asked about belongs to
    // the one drive listed.
    explicit OneDisk(std::string root) : root_(std::move(root)) {}
    std::vector<DriveInfo> DriveRoots() override { return {{root_, root_}}; }
    int GetDriveKind(const std::string&) override { return kDriveFixed; }
    std::string DriveRootOf(const std::string&) override { return root_; }

private:
    std::string root_;
};

// A window that records what it is asked to show, and whose answers the
// test sets. Its event loop runs what the run's thread posts to it.
class ScriptedWindow : public UserInterface, public RunWindow {
public:
    // The window passes itself to the controller twice, once as the UserInterface the engine talks
    // to and once as the RunWindow that Start drives.
    ScriptedWindow(EngineState& state, DriveServices& drives, std::string selected)
        : selected_(std::move(selected)), run(state, *this, pump, drives, *this) {}

    // UserInterface
    void ProcessMessages() override { RunPosted(); }
    void ShowProgressTitle() override {}
    // The path is recorded before the answer is worked out, so Questions counts a file even when
    // OnQuestion cancels the run. Without OnQuestion the answer is No, and a test that leaves
    // confirmation on deletes nothing by accident.
    DeletionAnswer ConfirmDeletion(const DeletionQuestion& question) override {
        Questions.push_back(question.Path);
        return OnQuestion ? OnQuestion() : DeletionAnswer::No;
    }
    void ShowInformation(const std::string& text) override { Messages.push_back(text); }
    std::string FormatNumber(int64_t value) override { return run.FormatNumber(value); }
    // May be called from the run's threads and from checkpoint hooks while the window's thread
    // takes functions out, so the queue is touched only under the mutex.
    void PostToUserInterface(std::function<void()> fn) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            posted_.push_back(std::move(fn));
        }
        // Notified after the lock is released, so the waiter in FollowRun does not wake just to
        // block on the mutex.
        wake_.notify_all();
    }

    // RunWindow
    void ShowError(const std::exception& error) override { Messages.push_back(error.what()); }
    void ClearResults() override { Events.push_back("clear"); }
    // The directory is opened by path at the moment of the call. A later rename of that path does
    // not change which directory the returned value stands for.
    HeldDirectory HoldSelectedDirectory() override { return HoldDirectory(selected_); }
    std::string SelectedDriveRoot() override { return selected_; }
    // The hook runs after the dialog is recorded and before the answer is read, so a test can
    // change options or the tree at the point where a user would still be looking at the dialog.
    bool AskStartDialog() override {
        Events.push_back("start dialog");
        if (WhileDialogOpen) WhileDialogOpen();
        return AnswerYes;
    }
    // Runs the check directly on the calling thread and ignores the time limit, so the result
    // always holds a target and a slow disk cannot turn a test into a timeout.
    std::optional<StartTarget> AwaitTargetCheck(std::function<StartTarget()> check,
                                                std::chrono::milliseconds) override {
        return check();
    }
    void ShowRunningState() override { Events.push_back("running"); }
    void ShowIdleState() override { Events.push_back("idle"); }
    void ShowRunBegins() override { Events.push_back("begins"); }
    void ShowRunEnds() override { Events.push_back("ends"); }
    // WhileCancelAsked runs before CancelYes is read, which keeps the question open for as long as
    // the hook takes.
    bool AskCancel() override {
        Events.push_back("cancel question");
        if (WhileCancelAsked) WhileCancelAsked();
        return CancelYes;
    }
    void ShowCancelAnswer(bool cancelled) override {
        Events.push_back(cancelled ? "cancelled" : "not cancelled");
    }
    void BeginExtras(Engine&) override {}
    // The number of matches goes into the event text, so a test of the event order also checks how
    // much was collected. With no ReviewAnswer set the result is nullopt, which counts as Cancel.
    std::optional<std::vector<uint8_t>> AskReview(const ReviewList& list) override {
        Events.push_back("review of " + std::to_string(list.Matches.size()));
        return ReviewAnswer ? ReviewAnswer(list) : std::nullopt;
    }
    void EndExtras() override {}
    bool MovesToTrash() const override { return false; }
    void ShowDriveTarget(const std::string&) override {}
    // Stands in for the window's event loop: it starts the run, then blocks and executes posted
    // functions until the end callback has been called. The flag is a plain local without a lock,
    // so the callback has to run on this thread, inside start or as a posted function; set from
    // elsewhere it would not wake the wait.
    void FollowRun(const std::function<void(std::function<void()>)>& start) override {
        bool ended = false;
        start([&ended] { ended = true; });
        while (!ended) {
            std::function<void()> next;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // The predicate covers a function posted before the wait began as well as a
                // spurious wake, so front() is not reached on an empty queue.
                wake_.wait(lock, [this] { return !posted_.empty(); });
                next = std::move(posted_.front());
                posted_.pop_front();
            }
            // Called with the mutex released, because the function may itself post or drain the
            // queue, and locking this mutex twice on one thread is not allowed.
            next();
        }
    }
    void StopFollowing() override {}
    void ShowResults(const ResultTexts& texts) override { Results = texts; }
    void SyncFromState() override {}
    std::string FormatNumberNow(int64_t value) override { return std::to_string(value); }
    void AfterDelay(int, std::function<void()>) override {}
    void CloseWindow() override { Events.push_back("close"); }
    void HideWindow() override {}

    // Drains the queue without waiting, including functions posted by those it runs, and returns
    // once it finds the queue empty. Entered through ProcessMessages, it can run nested inside a
    // function that FollowRun took out.
    void RunPosted() {
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (posted_.empty()) return;
                next = std::move(posted_.front());
                posted_.pop_front();
            }
            next();
        }
    }

    bool AnswerYes = true;
    bool CancelYes = true;
    // Left empty unless a test sets them; the callers check for that before calling.
    std::function<void()> WhileDialogOpen;
    std::function<void()> WhileCancelAsked;
    std::function<DeletionAnswer()> OnQuestion;
    std::function<std::optional<std::vector<uint8_t>>(const ReviewList&)> ReviewAnswer;
    // Events keeps the order of the calls, and several tests compare it as a whole, so a new entry
    // in one of the methods above changes their expected lists.
    std::vector<std::string> Events, Messages, Questions;
    ResultTexts Results;

private:
    std::string selected_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> posted_;

public:
    MessagePump pump{*this};  // interval 0: the run goes in lockstep with the window
    // Declared last: its constructor takes the pump, which must exist by then, and it is destroyed
    // first, while the queue, the mutex and the recorded lists it may still reach are alive.
    RunController run;
};

// Gives a test one tree with two matching files and one that must stay. The window is declared
// after the state, the drives and the tree, because it keeps using them and so has to be destroyed
// before them.
class RunControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sizes differ so that the totals tell which files went: 4 + 2 = 6 bytes for both, 2
        // for b.bak alone.
        temp_.MakeFile("t/a.bak", "aaaa");
        temp_.MakeFile("t/b.bak", "bb");
        temp_.MakeFile("t/keep.txt", "k");
        // Otherwise every match would be asked about, and the window's default answer of No would
        // keep it.
        state_.Options.ConfirmDelete = false;
        // Upper case on purpose against lower-case file names: the tests expect the match to
        // ignore case on every platform.
        state_.PatternList = {"*.BAK"};
    }

    TempTree temp_;
    OneDisk drives_{temp_.Root()};
    EngineState state_;
    ScriptedWindow window_{state_, drives_, temp_.Path("t")};
};

TEST_F(RunControllerTest, ConfirmedRunDeletesAndReportsItsTotals) {
    // Start comes back after FollowRun has seen the end of the run, so the results can be checked
    // right away without waiting.
    window_.run.Start();
    EXPECT_FALSE(temp_.Exists("t/a.bak"));
    EXPECT_FALSE(temp_.Exists("t/b.bak"));
    EXPECT_TRUE(temp_.Exists("t/keep.txt"));
    EXPECT_EQ(window_.Events, (std::vector<std::string>{"clear", "start dialog", "running",
                                                        "begins", "idle", "ends"}));
    ASSERT_EQ(window_.Messages.size(), 1u);
    EXPECT_EQ(window_.Messages[0],
              "Files found      :          2\n"
              "Files deleted    :          2\n"
              "Bytes deleted  :          6");
    EXPECT_EQ(window_.Results.Bytes, "         6");
    EXPECT_FALSE(window_.run.Running());
    EXPECT_FALSE(window_.run.Active());
    // The background count may still be on its way out after the run; once
    // it has ended, nothing holds the window.
    for (int i = 0; i < 1000 && window_.run.Counts().RunningCountTasks() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(window_.run.RequestClose(), RunController::CloseVerdict::Allow);
}

// Each way Start stops before anything is touched, with what it says.
TEST_F(RunControllerTest, RefusalsTouchNothing) {
    // arrange changes an otherwise runnable setup in one respect, so the refusal can come from
    // nothing else. An empty messages list means that Start must stay silent.
    struct Case {
        const char* what;
        std::function<void(ScriptedWindow&, EngineState&, TempTree&)> arrange;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"empty list",
         [](ScriptedWindow&, EngineState& s, TempTree&) { s.PatternList.clear(); },
         {"The filelist is still empty. Please edit first the filelist."}},
        {"no drive kind",
         [](ScriptedWindow&, EngineState& s, TempTree&) { s.Options.AllDrives = true; },
         {"Please select a drivetype to cleanup.\n(lokal drives and/or networkdrives)"}},
        {"answered No",
         [](ScriptedWindow& w, EngineState&, TempTree&) { w.AnswerYes = false; },
         {}},
        {"options changed meanwhile",
         [](ScriptedWindow& w, EngineState& s, TempTree&) {
             // Runs inside AskStartDialog, after the dialog was opened with the old options, and
             // the answer is still Yes; the refusal therefore rests on the comparison alone.
             w.WhileDialogOpen = [&s] { s.Options.IncludeHiddenFiles = true; };
         },
         {"The options or the filelist were changed while the start dialog was open.\n"
          "Nothing was deleted."}},
        {"directory replaced meanwhile",
         [](ScriptedWindow& w, EngineState&, TempTree& t) {
             // The path stays valid but now names a different directory. The new c.bak matches the
             // pattern too, so it would be deleted if the run went by the path instead of the held
             // directory.
             w.WhileDialogOpen = [&t] {
                 std::filesystem::rename(t.Path("t"), t.Path("moved"));
                 t.MakeFile("t/c.bak");
             };
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree temp;
        temp.MakeFile("t/a.bak");
        OneDisk drives(temp.Root());
        EngineState state;
        state.Options.ConfirmDelete = false;
        state.PatternList = {"*.BAK"};
        ScriptedWindow window(state, drives, temp.Path("t"));
        c.arrange(window, state, temp);
        window.run.Start();
        // In the replacement case the original file has moved along with its directory, so either
        // place proves that it survived.
        EXPECT_TRUE(temp.Exists("t/a.bak") || temp.Exists("moved/a.bak"));
        EXPECT_EQ(std::count(window.Events.begin(), window.Events.end(), "running"), 0);
        // This message contains the path of the temporary tree, which the table cannot know in
        // advance, so it is put together here.
        if (std::string(c.what) == "directory replaced meanwhile") {
            EXPECT_TRUE(temp.Exists("t/c.bak"));
            ASSERT_EQ(window.Messages.size(), 1u);
            EXPECT_EQ(window.Messages[0], "The directory  " + DisplayPath(temp.Path("t")) +
                                              "  is not the one you confirmed any more: it was "
                                              "moved or replaced.\nNothing was deleted. Select "
                                              "the directory again and press Start.");
        } else {
            EXPECT_EQ(window.Messages, c.messages);
        }
        EXPECT_FALSE(window.run.Active());
    }
}

// Cancel from inside a question: Yes stops the run before the next file;
// No lets it go on.
TEST_F(RunControllerTest, CancelDuringAQuestion) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        TempTree temp;
        temp.MakeFile("t/a.bak");
        temp.MakeFile("t/b.bak");
        OneDisk drives(temp.Root());
        EngineState state;
        state.PatternList = {"*.BAK"};  // each file asked about
        ScriptedWindow window(state, drives, temp.Path("t"));
        window.CancelYes = yes;
        std::vector<RunController::CloseVerdict> verdicts;
        // Called from ConfirmDeletion in the middle of the run, so RequestClose is nested inside
        // the file's own question. The file is answered No in both passes, which leaves the number
        // of questions to show whether the run went on.
        window.OnQuestion = [&] {
            // The close box during a run asks the cancel question.
            verdicts.push_back(window.run.RequestClose());
            return DeletionAnswer::No;
        };
        window.run.Start();
        EXPECT_EQ(verdicts.front(), RunController::CloseVerdict::Refuse);
        // After Yes the second file is not reached, giving one question; after No both files are
        // asked about, giving two.
        EXPECT_EQ(window.Questions.size(), yes ? 1u : 2u);
        EXPECT_TRUE(temp.Exists("t/a.bak"));
        EXPECT_TRUE(temp.Exists("t/b.bak"));
        // One cancel question at each file's question.
        EXPECT_EQ(std::count(window.Events.begin(), window.Events.end(),
                             yes ? "cancelled" : "not cancelled"),
                  yes ? 1 : 2);
        // A cancelled run says so in the status bar, whatever the question was.
        EXPECT_EQ(state.Status.Text(), yes ? "The cleanup was cancelled." : "");
        EXPECT_FALSE(window.run.Running());
        EXPECT_FALSE(window.run.Active());
    }
}

// The Cancel button while the run really runs on its own thread (a pump
// interval, not in lockstep, and on several threads where the machine has
// the cores): the run holds still while the question is up, whatever the
// moment; after Yes no deletion begins, after No it deletes everything. In
// both, every file that is gone is counted.
TEST_F(RunControllerTest, CancelHoldsARunThatRunsOnItsThread) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        TempTree temp;
        constexpr int kFiles = 1000;
        // Spread over 30 directories by remainder, so file 31 becomes t/d1/f31.bak and there is
        // work for several threads.
        for (int i = 0; i < kFiles; ++i)
            temp.MakeFile("t/d" + std::to_string(i % 30) + "/f" + std::to_string(i) + ".bak", "x");
        OneDisk drives(temp.Root());
        EngineState state;
        state.Options.ConfirmDelete = false;
        state.PatternList = {"*.BAK"};
        ScriptedWindow window(state, drives, temp.Path("t"));
        // A non-zero interval takes the run out of lockstep, so deletions could go on while the
        // window's thread is busy with the question.
        window.pump.SetInterval(std::chrono::milliseconds(1));
        window.CancelYes = yes;
        // Atomic because the hook below runs on the threads that delete, while the window's thread
        // sets asking and reads the totals.
        std::atomic<int> deletions{0};
        std::atomic<bool> asking{false};
        std::atomic<int> whileAsked{0};
        std::atomic<int> afterYes{0};
        SetCheckpointHook([&](Checkpoint point, const std::string&) {
            if (point != Checkpoint::BeforeDelete) return;
            if (asking) ++whileAsked;
            if (state.Flags.AbortRequested) ++afterYes;
            // The button is pressed a little way into the run.
            if (++deletions == 100) window.PostToUserInterface([&] { window.run.Cancel(); });
        });
        // The 200 ms give a run that was not held plenty of time to begin more deletions, which
        // whileAsked would then count.
        window.WhileCancelAsked = [&] {
            asking = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            asking = false;
        };
        window.run.Start();
        // The hook refers to locals of this pass, so it is removed before the ASSERT below, which
        // can leave the function early.
        SetCheckpointHook(nullptr);
        ASSERT_EQ(std::count(window.Events.begin(), window.Events.end(), "cancel question"), 1);
        // Those under way when the question came (one a thread) finish.
        EXPECT_LE(whileAsked.load(), 9);
        EXPECT_EQ(afterYes.load(), 0);
        // Counted from the disk and not from the hook, so the engine's own counter is compared
        // with what really happened.
        int gone = 0;
        for (int i = 0; i < kFiles; ++i)
            gone += temp.Exists("t/d" + std::to_string(i % 30) + "/f" + std::to_string(i) + ".bak")
                        ? 0
                        : 1;
        EXPECT_EQ(state.Counters.FilesDeleted, gone);
        if (yes) {
            EXPECT_LT(gone, kFiles);
        } else {
            EXPECT_EQ(gone, kFiles);
        }
    }
}

// With the review on, the walk only collects; the window's marks decide
// what is deleted afterwards, on the run's thread, and its Cancel deletes
// nothing.
TEST_F(RunControllerTest, TheReviewHandsOverOnlyWhatStaysChecked) {
    state_.Options.ReviewMatches = true;
    // Cancel has to come first: both passes share one tree, and the Delete pass removes b.bak.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "Delete" : "Cancel");
        window_.Events.clear();
        window_.Messages.clear();
        bool allThereWhenAsked = false;
        window_.ReviewAnswer = [&](const ReviewList& list) -> std::optional<std::vector<uint8_t>> {
            allThereWhenAsked = temp_.Exists("t/a.bak") && temp_.Exists("t/b.bak");
            if (!confirm) return std::nullopt;
            // One mark for each match, in the order of the list; 1 deletes and 0 keeps. Unticking
            // a.bak leaves b.bak, hence one file and 2 bytes in the totals.
            std::vector<uint8_t> checked(list.Matches.size(), 1);
            for (size_t i = 0; i < list.Matches.size(); ++i)
                if (list.NameOf(list.Matches[i]) == "a.bak") checked[i] = 0;
            return checked;
        };
        window_.run.Start();
        EXPECT_TRUE(allThereWhenAsked);
        EXPECT_EQ(window_.Events,
                  (std::vector<std::string>{"clear", "start dialog", "running", "begins",
                                            "review of 2", "idle", "ends"}));
        EXPECT_TRUE(temp_.Exists("t/a.bak"));
        EXPECT_EQ(temp_.Exists("t/b.bak"), !confirm);
        ASSERT_EQ(window_.Messages.size(), 1u);
        // After Cancel even the files found are reported as 0, although the review had listed 2.
        EXPECT_EQ(window_.Messages[0], confirm ? "Files found      :          2\n"
                                                 "Files deleted    :          1\n"
                                                 "Bytes deleted  :          2"
                                               : "Files found      :          0\n"
                                                 "Files deleted    :          0\n"
                                                 "Bytes deleted  :          0");
        // The engine must not keep pointing at a review list once the run that filled it is over.
        EXPECT_EQ(window_.run.RunEngine().Review, nullptr);
    }
}

// A walk cancelled before its end shows no review: nothing of it is deleted.
TEST_F(RunControllerTest, ACancelledReviewWalkShowsNoReview) {
    state_.Options.ReviewMatches = true;
    std::atomic<bool> posted{false};
    SetCheckpointHook([&](Checkpoint point, const std::string&) {
        // exchange returns the earlier value, so just the first listed entry posts the cancel,
        // even if several threads get here together.
        if (point == Checkpoint::AfterListing && !posted.exchange(true))
            window_.PostToUserInterface([&] { window_.run.Cancel(); });
    });
    window_.run.Start();
    SetCheckpointHook(nullptr);
    EXPECT_EQ(std::count(window_.Events.begin(), window_.Events.end(), "cancel question"), 1);
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix of events such as "review of 2".
    for (const std::string& event : window_.Events)
        EXPECT_EQ(event.rfind("review", 0), std::string::npos);
    EXPECT_TRUE(temp_.Exists("t/a.bak"));
    EXPECT_TRUE(temp_.Exists("t/b.bak"));
}

}  // namespace
}  // namespace tidora
