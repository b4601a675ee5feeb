// The main window's side of the cleanup run: what the core's run controller
// asks of it (RunWindow), and the buttons and the close that go to it.
#include "ui/win32/MainWindow.h"

#include <memory>
#include <mutex>
#include <thread>

#include "ui/win32/Dialogs.h"
#include "ui/win32/ReviewDialog.h"

namespace tidora::win32ui {

namespace {

// The window follows a run at this pace: the status bar, the meter and the log.
constexpr UINT kRefreshMs = 50;

bool IsInput(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_NCLBUTTONDOWN ||
           message == WM_NCLBUTTONDBLCLK;
}

}  // namespace

// Runs call on a thread of its own and waits for it at most limit, painting
// but holding back input; the thread is left to end by itself when no answer
// comes in time (a call that hangs on a dead server).
template <class T>
std::optional<T> MainWindow::AwaitOffThread(std::function<T()> call,
                                            std::chrono::milliseconds limit) {
    struct Answer {
        std::mutex Mutex;
        std::optional<T> Value;
    };
    auto answer = std::make_shared<Answer>();
    HWND window = window_;
    std::thread([answer, call = std::move(call), window] {
        T value = call();
        {
            std::lock_guard<std::mutex> lock(answer->Mutex);
            answer->Value = std::move(value);
        }
        PostMessageW(window, kWakeMessage, 0, 0);
    }).detach();
    const auto end = std::chrono::steady_clock::now() + limit;
    RunMessagesUntil(
        [&] {
            std::lock_guard<std::mutex> lock(answer->Mutex);
            return answer->Value.has_value() || std::chrono::steady_clock::now() >= end;
        },
        false);
    std::lock_guard<std::mutex> lock(answer->Mutex);
    return std::move(answer->Value);
}

void MainWindow::cmdStartClick() {
    run_->Start();
}

void MainWindow::cmdEndClick() {
    run_->Cancel();
}

bool MainWindow::FormCloseQuery() {
    switch (run_->RequestClose()) {
        case RunController::CloseVerdict::Allow:
            return true;
        case RunController::CloseVerdict::Refuse:
            return false;
        case RunController::CloseVerdict::AskCounts:
            break;
    }
    const int answer =
        MessageBoxW(window_, Wide(kCloseQuestionText).c_str(), Wide(kCloseQuestionCaption).c_str(),
                    MB_YESNOCANCEL | MB_ICONQUESTION);
    return answer == IDYES && run_->Counts().StopAllCounts();
}

void MainWindow::RunMessagesUntil(const std::function<bool()>& done, bool letInput) {
    MSG message;
    while (!done()) {
        // Without input, only what paints and what the run posts is taken.
        const BOOL got =
            letInput
                ? GetMessageW(&message, nullptr, 0, 0)
                : (MsgWaitForMultipleObjects(0, nullptr, FALSE, 20,
                                             QS_POSTMESSAGE | QS_PAINT | QS_SENDMESSAGE | QS_TIMER),
                   PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
        if (letInput && got <= 0) {
            // The program is ending: the outer loop gets the quit again.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (!got) continue;
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (!letInput && IsInput(message.message)) continue;
        if (PreTranslate(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void MainWindow::ShowError(const std::exception& error) {
    MessageBoxW(window_, Wide(error.what()).c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
}

void MainWindow::ClearResults() {
    for (const char* id : {"lbfoundfiles", "lbAnzahl", "lbAnzahlBytes"})
        SetText(Item(id), std::wstring());
    SyncFromState();
}

void MainWindow::ReloadSettings() {
    // As showing the window does, but the selection stays as it is.
    holdSelection_ = true;
    frmMainShow();
    holdSelection_ = false;
}

HeldDirectory MainWindow::HoldSelectedDirectory() {
    // The identity the directory has now, when Start is pressed: what the
    // start dialog shows is what is confirmed. Taken on a thread of its own;
    // without an answer in time it is a directory that could not be opened.
    const std::string path = directories_->Directory();
    constexpr std::chrono::milliseconds kHoldLimit{3000};
    if (std::optional<HeldDirectory> held =
            AwaitOffThread<HeldDirectory>([path] { return HoldDirectory(path); }, kHoldLimit))
        return *held;
    HeldDirectory unopened;
    unopened.Path = path;
    return unopened;
}

std::string MainWindow::SelectedDriveRoot() {
    return SelectedDrive();
}

bool MainWindow::AskStartDialog() {
    StartSummary summary;
    summary.AllDrives = Checked("chkAllDrives");
    summary.LokalHarddisks = Checked("chkHD");
    summary.Networkdrives = Checked("chkNW");
    summary.Drive = SelectedDrive();
    summary.Directory = directories_->Directory();
    summary.Options = state_.Options;
    summary.Patterns = state_.PatternList;
    summary.Filters = state_.Filters;

    // The selection is held while the dialog is open: showing the window
    // again reads the settings but selects nothing.
    holdSelection_ = true;
    ShowWindow(window_, SW_HIDE);
    const bool confirmed = RunStartDialog(window_, title_, summary);
    ShowAgain();
    holdSelection_ = false;
    return confirmed;
}

std::optional<StartTarget> MainWindow::AwaitTargetCheck(std::function<StartTarget()> check,
                                                        std::chrono::milliseconds limit) {
    return AwaitOffThread<StartTarget>(std::move(check), limit);
}

void MainWindow::ShowRunningState() {
    ApplySteps(RunningStateSteps());
    EnableMenus(false);
}

void MainWindow::ShowIdleState() {
    ApplySteps(IdleStateSteps(state_.Options.AllDrives));
    EnableMenus(true);
}

void MainWindow::ShowRunBegins() {
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    ShowScrollBar(Item("Memo1"), SB_BOTH, FALSE);
}

void MainWindow::ShowRunEnds() {
    ShowScrollBar(Item("Memo1"), SB_BOTH, TRUE);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    // Hiding Cancel handed the focus on: Start is where the user left off.
    SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item("cmdStart")), TRUE);
    if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
}

bool MainWindow::AskCancel() {
    // Yes is the default; Esc and the close box are No.
    return AskWithEscape(window_, Wide(kCancelQuestionText), Wide(kCancelQuestionCaption),
                         MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void MainWindow::ShowCancelAnswer(bool cancelled) {
    ShowWindow(Item("cmdEnd"), cancelled ? SW_HIDE : SW_SHOW);
    EnableWindow(Item("cmdStart"), cancelled);
    EnableWindow(Item("cmdEdit"), cancelled);
    SetCursor(LoadCursorW(nullptr, cancelled ? IDC_ARROW : IDC_WAIT));
}

void MainWindow::BeginExtras(Engine& engine) {
    // The Recycle Bin while Move to trash is on.
    // The record beside the settings file is what an undo would read.
    trashRun_.reset();
    if (state_.Options.MoveToTrash)
        trashRun_ = std::make_unique<TrashRun>(UndoRecordPath(settings_.Path()));
    engine.Trash = trashRun_.get();
    SetText(Item("Label2"), DeletedCaption(MovesToTrash()));
    SetText(Item("Label3"), BytesCaption(MovesToTrash()));
}

std::optional<std::vector<uint8_t>> MainWindow::AskReview(const ReviewList& list) {
    return RunReviewDialog(window_, list, MovesToTrash(),
                           [this](int64_t value) { return FormatNumber(value); });
}

void MainWindow::EndExtras() {
    if (!trashRun_) return;
    std::lock_guard<std::mutex> lock(trashRun_->Mutex);
    trashRun_->Record.Finish();
}

void MainWindow::ShowDriveTarget(const std::string& root) {
    // Entering the drive and listing it wait on its file system: here, on
    // the run's thread. The window only shows what was found.
    auto visit = std::make_shared<DirectoryVisit>(DirectoryList::Visit(drives_, root));
    run_->OnWindowThread([this, visit, &root] {
        directories_->Enter(std::move(*visit));
        SelectDrive(drives_.DriveRootOf(root));
    });
}

void MainWindow::FollowRun(const std::function<void(std::function<void()> ended)>& start) {
    SetTimer(window_, kRefreshTimer, kRefreshMs, nullptr);
    auto ended = std::make_shared<bool>(false);
    stopFollowing_ = false;
    start([ended] { *ended = true; });
    RunMessagesUntil([&] { return *ended || stopFollowing_; }, true);
    KillTimer(window_, kRefreshTimer);
}

void MainWindow::StopFollowing() {
    stopFollowing_ = true;
    PostMessageW(window_, kWakeMessage, 0, 0);
}

void MainWindow::ShowResults(const ResultTexts& texts) {
    SetText(Item("lbfoundfiles"), texts.Found);
    SetText(Item("lbAnzahl"), texts.Deleted);
    SetText(Item("lbAnzahlBytes"), texts.Bytes);
}

std::string MainWindow::FormatNumberNow(int64_t value) {
    return FormatWholeNumber(value);
}

void MainWindow::AfterDelay(int ms, std::function<void()> fn) {
    std::thread([this, ms, fn = std::move(fn)]() mutable {
        Sleep(static_cast<DWORD>(ms));
        PostToUserInterface(std::move(fn));
    }).detach();
}

void MainWindow::CloseWindow() {
    PostMessageW(window_, WM_CLOSE, 0, 0);
}

void MainWindow::HideWindow() {
    ShowWindow(window_, SW_HIDE);
}

}  // namespace tidora::win32ui
