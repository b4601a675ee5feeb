// The cleanup run, for every window alike: one controller owns the engine,
// the run's thread, the background counts and the number cache, and goes
// through Start, Cancel and the end of a run. The window only shows the run
// and answers the controller's questions (RunWindow below). No toolkit.
//
// Contract for a window built on the controller:
// - Everything here is called on the window's thread, except where a method
//   says otherwise. Start returns when the run has ended (or was given up);
//   meanwhile the window keeps painting and taking input in FollowRun, and
//   the run reaches it through the UserInterface it gave the controller
//   (questions carried over to the window's thread, see engine/run/RunThread.h).
// - The window's Start button calls Start; its Cancel button, Exit and Esc
//   call Cancel; its close request asks RequestClose.
// - The window's UserInterface::FormatNumber answers FormatNumber (the
//   numbers of one run are formatted once each).
// - Running() is the Running flag: true from the running state until a
//   confirmed Cancel or the end. Active() is true from the running state
//   until the end has been completed, also while a cancelled walk unwinds:
//   no second run begins meanwhile.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/CleanupRun.h"
#include "engine/FileSystem.h"
#include "engine/disposal/Review.h"
#include "engine/run/Engine.h"
#include "engine/run/EngineState.h"
#include "engine/run/MessagePump.h"
#include "engine/run/RunThread.h"
#include "engine/run/UserInterface.h"
#include "engine/walking/Count.h"
#include "ui/core/MainWindowRules.h"

namespace tidora {

// What the controller asks of the window it runs in. Called on the window's
// thread unless said otherwise.
class RunWindow {
public:
    virtual ~RunWindow() = default;

    // The information message: OK, captioned with the application title.
    virtual void ShowInformation(const std::string& text) = 0;
    // An error that ended a step of the run, shown as the program's general
    // error message.
    virtual void ShowError(const std::exception& error) = 0;

    // Start: the log is empty already; empties the three result labels and
    // shows the empty log.
    virtual void ClearResults() = 0;
    // Start: reads the settings file again as showing the window does (the
    // options, the list, the filters), without selecting another directory,
    // so that the start dialog shows what the file holds when Start is
    // pressed. A window that keeps no copy of its own need not.
    virtual void ReloadSettings() {}
    // The directory selected now, held by the identity it has now
    // (HoldDirectory, on a thread of its own with a time limit), and the root
    // of the drive the drive selector shows.
    virtual HeldDirectory HoldSelectedDirectory() = 0;
    virtual std::string SelectedDriveRoot() = 0;
    // Hides the window, opens the start dialog modally and shows the window
    // again; true when the user answered Yes. The selection must not change
    // while the dialog is open (showing the window again reloads the
    // settings, but never selects another directory).
    virtual bool AskStartDialog() = 0;
    // Runs check on a thread of its own and waits for it at most limit,
    // painting but holding back input; nullopt when no answer came in time.
    virtual std::optional<StartTarget> AwaitTargetCheck(std::function<StartTarget()> check,
                                                        std::chrono::milliseconds limit) = 0;

    // The control steps of the running and the idle state
    // (RunningStateSteps, IdleStateSteps), and the menu commands that change
    // the options or the files disabled and enabled with them.
    virtual void ShowRunningState() = 0;
    virtual void ShowIdleState() = 0;
    // Beside the running state of a cleanup: the hourglass, the log without
    // scroll bars. At its end: the scroll bars and the arrow back, the focus
    // on Start, and a minimized window restored.
    virtual void ShowRunBegins() = 0;
    virtual void ShowRunEnds() = 0;

    // The cancel question (kCancelQuestionCaption, kCancelQuestionText; Yes
    // and No, Yes the default); true for Yes.
    virtual bool AskCancel() = 0;
    // After the answer: Yes hides Cancel and enables Start and Filelist, the
    // arrow comes back; No shows Cancel, disables Start and Filelist, the
    // hourglass again.
    virtual void ShowCancelAnswer(bool cancelled) = 0;

    // The trash of a run: sets engine.Trash for this run, and Label2's
    // caption (DeletedCaption).
    virtual void BeginExtras(Engine& engine) = 0;
    // With the review on, after a walk that found matches and was not
    // cancelled: the review window over them (ReviewRules.h), modal, the
    // window painted and answering meanwhile. The marks in the walk's order
    // when its Delete button closed it; nothing for Cancel, Esc and the
    // close box. The controller then handles what was kept on the run's
    // thread, as it walked.
    virtual std::optional<std::vector<uint8_t>> AskReview(const ReviewList& list) = 0;
    // At the end: keeps what the run moved to the trash for the undo.
    virtual void EndExtras() = 0;
    virtual bool MovesToTrash() const = 0;

    // All-drives mode, on the run's thread: shows root in the drive and
    // directory selectors before its walk. What it looks up on the file
    // system it looks up on that thread; the selection itself goes to the
    // window's thread (RunController::OnWindowThread).
    virtual void ShowDriveTarget(const std::string& root) = 0;

    // Calls start(ended), then keeps the window painted and answering, and
    // following the run's progress at the pace of the pump, until ended has
    // been called (on the window's thread) or StopFollowing.
    virtual void FollowRun(const std::function<void(std::function<void()> ended)>& start) = 0;
    virtual void StopFollowing() = 0;

    // The results in the three result labels (and their captions by
    // DeletedCaption and BytesCaption).
    virtual void ShowResults(const ResultTexts& texts) = 0;
    // Brings the status bar, the meter, the title and the log in step with
    // the state; ProcessMessages also lets pending messages run.
    virtual void SyncFromState() = 0;
    virtual void ProcessMessages() = 0;
    // The number in the user's locale ("%.n"); safe on any thread.
    virtual std::string FormatNumberNow(int64_t value) = 0;

    // Runs fn on the window's thread after ms milliseconds.
    virtual void AfterDelay(int ms, std::function<void()> fn) = 0;
    // Closes the window: a close asked for while the run went on.
    virtual void CloseWindow() = 0;
    // Hides the window before a hung run ends the program.
    virtual void HideWindow() = 0;
};

class RunController {
public:
    // state: the process-wide state the window owns; ui: the window as the
    // engine sees it; pump: the window's pump, whose interval the run takes
    // (0 in tests: the run then goes in lockstep with the window).
    RunController(EngineState& state, UserInterface& ui, MessagePump& pump, DriveServices& drives,
                  RunWindow& window);
    ~RunController();

    // The cleanup run of the Start button: the refusals, the start dialog,
    // the target's check, the running state, the targets, the review, the
    // end and the totals. Returns when the run has ended.
    void Start();
    // The Cancel button: asks whether to cancel a run in progress; does
    // nothing otherwise. The run holds still while the user decides.
    void Cancel();

    // The window's close request while a run may be in progress.
    enum class CloseVerdict {
        Allow,      // nothing runs
        Refuse,     // refused: a run is cancelled, or the window closes once it ended
        AskCounts,  // a count still runs: ask (kCloseQuestionText); Yes closes exactly
                    // when Counts().StopAllCounts() succeeds
    };
    CloseVerdict RequestClose();

    // A task that is no cleanup (the undo) on the run's thread, with the
    // window in its running state meanwhile; false when it was given up.
    bool RunTask(std::function<void()> body);
    // Runs body on the run's thread with the window following it, and
    // returns when it has ended (or the run was given up).
    void RunBody(std::function<void()> body);
    // From the run's thread: fn on the window's thread, waited for.
    void OnWindowThread(const std::function<void()>& fn) { runUi_.OnWindowThread(fn); }

    bool Running() const { return state_.Flags.Running; }
    bool Active() const { return active_; }
    bool ThreadAlive() const { return thread_.Running(); }
    bool GivenUp() const { return givenUp_; }
    // The window closes after a cancelled run that did not come back in ms
    // milliseconds; end is what then ends the program (by default the
    // process ends at once, since the thread may still touch the run's state).
    void SetHungRunEnd(int ms, std::function<void()> end) {
        giveUpAfterMs_ = ms;
        endHungProgram_ = std::move(end);
    }

    // Any thread: value as the window formats it, once per value in a run.
    std::string FormatNumber(int64_t value);

    Engine& RunEngine() { return engine_; }
    CountTasks& Counts() { return *counts_; }

private:
    bool ConfirmStart();
    bool CheckTarget(const HeldDirectory& target, const std::string& driveRoot, StartTarget& found);
    void BeginRun(const HeldDirectory& target);
    void WalkTargets(const HeldDirectory& target, StartTarget& found);
    void FinishReview();
    void EndRun();
    void GiveUpHungRun();

    EngineState& state_;
    MessagePump& windowPump_;
    DriveServices& drives_;
    RunWindow& window_;
    // The run works on a thread of its own and reaches the window through runUi_.
    RunThreadInterface runUi_;
    MessagePump runPump_{runUi_};
    Engine engine_{state_, runUi_, runPump_};
    RunThread thread_;
    // The matches of the run under way, while the review is on. Shared with
    // the run's thread: a run given up while stuck keeps it alive with it.
    std::shared_ptr<ReviewCollector> review_;
    // Last, so that it is destroyed first: its tasks post to the window
    // until they are stopped.
    std::unique_ptr<CountTasks> counts_;

    bool active_ = false;
    bool checkingTarget_ = false;  // Start waits for the answer about its target
    bool closeAfterRun_ = false;
    bool givenUp_ = false;
    int giveUpAfterMs_ = 3000;
    std::function<void()> endHungProgram_;
    // The texts of the numbers the current run formatted, by value.
    struct NumberCache {
        static constexpr size_t kMostTexts = 16384;
        std::atomic<bool> Active{false};
        std::mutex Mutex;
        std::unordered_map<int64_t, std::string> Texts;
    };
    NumberCache numbers_;
};

}  // namespace tidora
