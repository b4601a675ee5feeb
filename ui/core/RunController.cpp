#include "ui/core/RunController.h"

#include <cstdlib>

#include "engine/walking/ParallelWalk.h"

namespace tidora {

namespace {

// Start's look at its target: the drive's kind and the directory opened
// again, each of them a call with its own limit on a slow server.
constexpr std::chrono::milliseconds kTargetCheckLimit{3000};

}  // namespace

RunController::RunController(EngineState& state, UserInterface& ui, MessagePump& pump,
                             DriveServices& drives, RunWindow& window)
    : state_(state), windowPump_(pump), drives_(drives), window_(window), runUi_(ui) {
    counts_ = std::make_unique<CountTasks>(state_, ui);
}

RunController::~RunController() {
    // The count tasks post to the window; stop them while it is whole.
    counts_.reset();
}

void RunController::Start() {
    // A cancelled run may still be unwinding below this call: the next run
    // begins only after the previous one has reached its end.
    if (active_ || checkingTarget_) return;

    state_.Log.Clear();
    window_.ClearResults();
    // What the file holds now is what the dialog shows and what is compared
    // after it: an edit made before Start is no change during the dialog.
    window_.ReloadSettings();
    if (const auto refusal = StartRefusal(state_.Options, state_.PatternList.size())) {
        window_.ShowInformation(*refusal);
        return;
    }
    // What the dialog shows is what the run goes over: the directory as it
    // was selected, not what the list or its path text names by the time of
    // the answer.
    const HeldDirectory target = window_.HoldSelectedDirectory();
    const std::string targetDrive = window_.SelectedDriveRoot();
    if (!ConfirmStart()) return;

    StartTarget found;
    if (!state_.Options.AllDrives && !CheckTarget(target, targetDrive, found)) return;

    BeginRun(target);
    try {
        WalkTargets(target, found);
        FinishReview();
    } catch (const std::exception& error) {
        // The end of the run below must happen whatever went wrong, or the
        // window would stay in its running state.
        window_.ShowError(error);
    }
    if (givenUp_) return;
    EndRun();
}

// The start dialog; true when its Yes was said to what the run will do.
bool RunController::ConfirmStart() {
    const CleanupOptions shownOptions = state_.Options;
    const std::vector<std::string> shownPatterns = state_.PatternList;
    const FileFilters shownFilters = state_.Filters;
    if (!window_.AskStartDialog()) return false;
    // The window read the settings file again when the dialog showed it: a
    // second instance may have changed it meanwhile. Yes was said to what
    // the dialog showed, so nothing else may run.
    if (ChangedWhileStartDialogOpen(shownOptions, state_.Options, shownPatterns, state_.PatternList,
                                    shownFilters, state_.Filters)) {
        window_.ShowInformation(kChangedWhileStartDialogOpen);
        return false;
    }
    return true;
}

// The kind of the confirmed directory's drive and the directory itself,
// opened again and checked to be the same one. Looked at on a thread of its
// own: a directory on a file system that gives no answer within the time
// limit cannot be reached, and the window says so as for one that is gone.
bool RunController::CheckTarget(const HeldDirectory& target, const std::string& driveRoot,
                                StartTarget& found) {
    checkingTarget_ = true;
    std::optional<StartTarget> checked = window_.AwaitTargetCheck(
        [&drives = drives_, target, driveRoot] {
            return CheckStartTarget(drives, driveRoot, target);
        },
        kTargetCheckLimit);
    checkingTarget_ = false;
    if (closeAfterRun_) {
        // The window was closed while the answer was awaited: nothing is started.
        closeAfterRun_ = false;
        window_.CloseWindow();
        return false;
    }
    const HeldCheck check = checked ? checked->Check : HeldCheck::Gone;
    if (checked) {
        found = std::move(*checked);
        if (found.CdRom) return true;
    }
    if (check != HeldCheck::Same) {
        window_.ShowInformation(TargetRefusal(check, target.Path));
        return false;
    }
    return true;
}

// The running state, the counters and the trash or the review of this run.
void RunController::BeginRun(const HeldDirectory& target) {
    active_ = true;
    state_.Flags.AbortRequested = false;
    state_.Flags.Running = true;
    window_.ShowRunningState();
    state_.Counters = RunCounters{};
    window_.ShowRunBegins();

    window_.BeginExtras(engine_);
    review_.reset();
    if (state_.Options.ReviewMatches) {
        // The walk collects its matches instead of handling them.
        review_ = std::make_shared<ReviewCollector>(
            state_.Options.AllDrives ? SelectDriveTargets(drives_, state_.Options)
                                     : std::vector<std::string>{target.Path});
    }
    engine_.Review = review_.get();
    // The numbers are formatted as the locale is now, for this run only.
    {
        std::lock_guard<std::mutex> lock(numbers_.Mutex);
        numbers_.Texts.clear();
    }
    numbers_.Active.store(true, std::memory_order_release);
    // The window's first message run of the run, before any entry. At the
    // pace of a real run the window's event loop runs it while the run
    // begins, instead of the run waiting for the window to repaint.
    if (windowPump_.Interval().count() == 0) window_.ProcessMessages();
}

void RunController::WalkTargets(const HeldDirectory& target, StartTarget& found) {
    engine_.PreparePatterns();
    if (!state_.Options.AllDrives && found.CdRom) {
        window_.ShowInformation(kCdRomRefusal);
        return;
    }
    auto plan = std::make_shared<RunPlan>();
    plan->AllDrives = state_.Options.AllDrives;
    plan->Target = std::move(found.Dir);
    plan->Path = target.Path;
    if (!plan->AllDrives) {
        // Begun here, so that the run's thread walks as soon as it starts
        // instead of waiting for the window to start the count.
        BeginTarget(engine_, *counts_, plan->Path, found.Kind);
        plan->TargetBegun = true;
    }
    RunBody([this, plan] {
        RunTargets(engine_, *counts_, drives_, std::move(*plan),
                   [this](const std::string& root) { window_.ShowDriveTarget(root); });
    });
}

// The review of what the walk found, and the run over what the user kept:
// on the run's thread, as the walk was, so that the window stays free and
// Cancel works meanwhile. The user's marks are the confirmation.
void RunController::FinishReview() {
    // A walk given up while stuck may still add to the list: it stays.
    if (givenUp_) return;
    engine_.Review = nullptr;
    std::shared_ptr<ReviewCollector> review = std::move(review_);
    if (!review || state_.Flags.AbortRequested || review->List().Matches.empty()) return;
    window_.SyncFromState();
    std::optional<std::vector<uint8_t>> kept = window_.AskReview(review->List());
    if (!kept) return;
    auto checked = std::make_shared<const std::vector<uint8_t>>(std::move(*kept));
    RunBody([this, review, checked] { HandleReviewedMatches(engine_, review->List(), *checked); });
}

// The end of a run: the log, the idle state, the results and the totals.
void RunController::EndRun() {
    numbers_.Active.store(false, std::memory_order_release);
    FinishRunLog(state_);
    engine_.Review = nullptr;
    engine_.Trash = nullptr;
    window_.EndExtras();
    state_.Status.Clear();
    // A cancelled run says so, whatever kind of question stopped it.
    if (state_.Flags.AbortRequested) state_.Status.SetText(kCancelledStatus);
    window_.ShowIdleState();
    state_.Flags.Running = false;
    window_.ShowRunEnds();
    window_.ProcessMessages();

    const RunCounters counters = state_.Counters;
    const auto format = [this](int64_t value) { return FormatNumber(value); };
    window_.ShowResults(ResultLabelTexts(counters, format));
    window_.ShowInformation(TotalsMessage(counters, format, window_.MovesToTrash()));
    if (const auto unopened = UnopenedDirsMessage(counters.UnopenedDirs, format))
        window_.ShowInformation(*unopened);
    state_.Progress.Meter.SetCompleted(0);
    active_ = false;
    window_.SyncFromState();
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        window_.CloseWindow();
    }
}

bool RunController::RunTask(std::function<void()> body) {
    active_ = true;
    state_.Flags.AbortRequested = false;
    state_.Flags.Running = true;
    window_.ShowRunningState();
    RunBody(std::move(body));
    if (givenUp_) return false;
    window_.ShowIdleState();
    state_.Flags.Running = false;
    active_ = false;
    return true;
}

void RunController::RunBody(std::function<void()> body) {
    const bool lockstep = windowPump_.Interval().count() == 0;
    runUi_.SetLockstep(lockstep);
    // In lockstep every step waits for the window: deleting ahead of it on
    // other threads would give that up.
    engine_.DeletionThreads = lockstep ? 1 : DefaultDeletionThreads();
    runPump_.SetInterval(windowPump_.Interval());
    engine_.WindowThread = [this](const std::function<void()>& fn) { runUi_.OnWindowThread(fn); };
    window_.FollowRun([this, &body](std::function<void()> ended) {
        thread_.Start(runUi_, std::move(body), std::move(ended));
    });
    engine_.WindowThread = nullptr;
    if (givenUp_) return;
    thread_.Join();
}

void RunController::GiveUpHungRun() {
    if (!active_ || !closeAfterRun_ || !thread_.Running()) return;
    givenUp_ = true;
    thread_.GiveUp();
    window_.StopFollowing();
    window_.HideWindow();
    if (endHungProgram_) {
        endHungProgram_();
    } else {
        // The hung thread still holds the run's state: nothing may be torn
        // down under it. Everything worth keeping is on disk already.
        std::_Exit(0);
    }
}

void RunController::Cancel() {
    if (!state_.Flags.Running) return;
    // The run holds still while the user decides: no new deletion starts
    // before the answer, and after Yes none starts at all.
    state_.Pause.Pause();
    struct ResumeAtEnd {
        RunPause& pause;
        ~ResumeAtEnd() { pause.Resume(); }
    } resume{state_.Pause};
    if (window_.AskCancel()) {
        state_.Flags.AbortRequested = true;
        state_.Flags.Running = false;
        window_.ShowCancelAnswer(true);
        counts_->StopAllCounts();
    } else {
        state_.Flags.AbortRequested = false;
        state_.Flags.Running = true;
        window_.ShowCancelAnswer(false);
    }
    window_.ProcessMessages();
}

RunController::CloseVerdict RunController::RequestClose() {
    if (state_.Flags.Running) {
        Cancel();
        return CloseVerdict::Refuse;
    }
    if (checkingTarget_) {
        // Start is waiting for its target's answer: the window closes once it is in.
        closeAfterRun_ = true;
        return CloseVerdict::Refuse;
    }
    if (active_) {
        // A cancelled walk is still unwinding inside Start: close once it is
        // done. A walk that does not come back (a call that hangs on a dead
        // server) must not keep the program alive.
        closeAfterRun_ = true;
        window_.AfterDelay(giveUpAfterMs_, [this] { GiveUpHungRun(); });
        return CloseVerdict::Refuse;
    }
    if (counts_->RunningCountTasks() > 0) return CloseVerdict::AskCounts;
    return CloseVerdict::Allow;
}

std::string RunController::FormatNumber(int64_t value) {
    if (!numbers_.Active.load(std::memory_order_acquire)) return window_.FormatNumberNow(value);
    // A run writes one size into every log line, and sizes repeat: each is
    // formatted once, which took a few percent of the walk otherwise.
    std::lock_guard<std::mutex> lock(numbers_.Mutex);
    const auto known = numbers_.Texts.find(value);
    if (known != numbers_.Texts.end()) return known->second;
    std::string text = window_.FormatNumberNow(value);
    if (numbers_.Texts.size() < NumberCache::kMostTexts) numbers_.Texts.emplace(value, text);
    return text;
}

}  // namespace tidora
