// The main window's side of the cleanup run: its running and idle states,
// what it answers the run controller (RunWindow) and the engine
// (UserInterface), and how it follows a run while it goes on.
#include <QCheckBox>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <string_view>

#include "ui/DirectoryListBox.h"
#include "ui/DriveComboBox.h"
#include "ui/FormStyle.h"
#include "ui/NeatoMeterWidget.h"
#include "ui/OffThread.h"
#include "ui/RunLogModel.h"
#include "ui/RunLogView.h"
#include "ui/TidoraApplication.h"
#include "ui/TrashCommands.h"
#include "ui/unitMain.h"

namespace tidora {

namespace {

QString Latin1(std::string_view name) {
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

// Running and idle.

void TfrmMain::EnterRunningState() {
    ApplyStateSteps(RunningStateSteps());
    Trash->SetRunning(true);
}

void TfrmMain::EnterIdleState() {
    ApplyStateSteps(IdleStateSteps(state_.Options.AllDrives));
    Trash->SetRunning(false);
}

void TfrmMain::ApplyStateSteps(const std::vector<StateStep>& steps) {
    for (const StateStep& step : steps) {
        if (step.What == StateStep::DirLabelHarddrives) {
            UpdateDirLabel(LabelVariant::Harddrives);
            continue;
        }
        auto* control = findChild<QWidget*>(Latin1(step.Control));
        switch (step.What) {
            case StateStep::Show:
                control->show();
                break;
            case StateStep::Hide:
                control->hide();
                break;
            case StateStep::Enable:
            case StateStep::Disable:
                control->setEnabled(step.What == StateStep::Enable);
                break;
            case StateStep::Focus:
                control->setFocus();
                break;
            case StateStep::DirLabelHarddrives:
                break;
        }
    }
}

// The cleanup run.

void TfrmMain::cmdStartClick() {
    run_->Start();
}

void TfrmMain::cmdEndClick() {
    run_->Cancel();
}

void TfrmMain::ShowError(const std::exception& error) {
    TidoraApplication::ShowError(error);
}

void TfrmMain::ClearResults() {
    lbFilesFound->clear();
    lbFilesDeleted->clear();
    lbBytesDeleted->clear();
    SyncFromState();
}

void TfrmMain::ReloadSettings() {
    struct Release {
        bool& held;
        ~Release() { held = false; }
    } release{holdSelection_};
    holdSelection_ = true;
    frmMainShow();
}

HeldDirectory TfrmMain::HoldSelectedDirectory() {
    // The identity the directory has now, when Start is pressed: what the
    // start dialog then shows is what is confirmed, also when the directory
    // was made anew since it was selected. Taken on a thread of its own, as
    // the check after the dialog is; without an answer in time the held
    // directory is one that could not be opened.
    const std::string path = lstDirectory->Directory();
    constexpr std::chrono::milliseconds kHoldLimit{3000};
    if (std::optional<HeldDirectory> held =
            AwaitOffThread<HeldDirectory>([path] { return HoldDirectory(path); }, kHoldLimit))
        return *held;
    HeldDirectory unopened;
    unopened.Path = path;
    return unopened;
}

std::string TfrmMain::SelectedDriveRoot() {
    return cbDrive->Drive();
}

bool TfrmMain::AskStartDialog() {
    startConfirmed_ = false;
    hide();
    holdSelection_ = true;
    if (frmStart_) frmStart_->exec();
    // Whatever closed the dialog, the window must not stay hidden.
    if (!isVisible()) show();
    holdSelection_ = false;
    return startConfirmed_;
}

std::optional<StartTarget> TfrmMain::AwaitTargetCheck(std::function<StartTarget()> check,
                                                      std::chrono::milliseconds limit) {
    return AwaitOffThread<StartTarget>(std::move(check), limit);
}

void TfrmMain::ShowRunBegins() {
    setCursor(Qt::WaitCursor);
    logView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    logView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TfrmMain::ShowRunEnds() {
    logView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    logView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    unsetCursor();
    // Hiding Cancel handed the focus on to Filelist, where Enter would open
    // the editor: Start is where the user left off.
    cmdStart->setFocus(Qt::OtherFocusReason);
    if (isMinimized()) showNormal();
}

bool TfrmMain::AskCancel() {
    return QMessageBox::question(this, Text(kCancelQuestionCaption), Text(kCancelQuestionText),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

void TfrmMain::ShowCancelAnswer(bool cancelled) {
    cmdCancel->setVisible(!cancelled);
    cmdStart->setEnabled(cancelled);
    cmdFileList->setEnabled(cancelled);
    // Not running any more: the arrow comes back, as it does over the
    // window whenever no run is in progress.
    if (cancelled)
        unsetCursor();
    else
        setCursor(Qt::WaitCursor);
}

void TfrmMain::BeginExtras(Engine& engine) {
    engine.Trash = Trash->BeginRun();
    lbDeletedCaption->setText(Text(DeletedCaption(Trash->RunMovesToTrash())));
    lbBytesCaption->setText(Text(BytesCaption(Trash->RunMovesToTrash())));
}

std::optional<std::vector<uint8_t>> TfrmMain::AskReview(const ReviewList& list) {
    return Trash->AskReview(list);
}

void TfrmMain::EndExtras() {
    Trash->EndRun();
}

bool TfrmMain::MovesToTrash() const {
    return Trash->RunMovesToTrash();
}

void TfrmMain::ShowDriveTarget(const std::string& root) {
    // Entering the drive and listing it wait on its file system: here, on
    // the run's thread. The window only shows what was found.
    auto visit = std::make_shared<DirectoryVisit>(DirectoryListBox::Visit(drives_, root, {}));
    run_->OnWindowThread([this, visit, &root] {
        lstDirectory->Enter(std::move(*visit));
        cbDrive->SetDrive(root);
    });
}

void TfrmMain::FollowRun(const std::function<void(std::function<void()> ended)>& start) {
    // The window follows the run at the pace of a message run of the walk.
    QEventLoop loop;
    QTimer refresh;
    refresh.setInterval(static_cast<int>(std::max<int64_t>(1, pump_.Interval().count() / 1000)));
    connect(&refresh, &QTimer::timeout, this, [this] { SyncFromState(); });
    refresh.start();
    QPointer<QEventLoop> waiting(&loop);
    runLoop_ = &loop;
    start([waiting] {
        if (waiting) waiting->quit();
    });
    loop.exec();
    refresh.stop();
}

void TfrmMain::StopFollowing() {
    if (runLoop_) runLoop_->quit();
}

void TfrmMain::ShowResults(const ResultTexts& texts) {
    lbFilesFound->setText(Text(texts.Found));
    lbFilesDeleted->setText(Text(texts.Deleted));
    lbBytesDeleted->setText(Text(texts.Bytes));
}

void TfrmMain::AfterDelay(int ms, std::function<void()> fn) {
    QTimer::singleShot(ms, this, std::move(fn));
}

// The engine's view of the window.

void TfrmMain::SyncFromState() {
    // Read under the run's lock, shown after it: the run never waits for a repaint.
    std::string status;
    bool statusChanged = false;
    int percent = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(state_.Lock);
        if (state_.Status.Revision() != statusRevision_) {
            statusRevision_ = state_.Status.Revision();
            status = state_.Status.Text();
            statusChanged = true;
        }
        percent = state_.Progress.Meter.Percent();
    }
    if (statusChanged) StatusPanel->setText(Text(status));
    meter->SetPercent(percent);
    if (titlePending_.exchange(false)) {
        if (minimized_) SetTitle(Text(ProgressTitle()));
    }
    SyncLog(false);
}

void TfrmMain::SyncLog(bool now) {
    // Nobody reads a log faster than a few times a second, and painting its
    // view is the dearest part of a message run: during a run it follows the
    // log at that pace (the status bar and the meter still at every message
    // run). Tests with a zero interval see every line at once.
    constexpr qint64 kLogFollowMs = 250;
    if (!now && state_.Flags.Running && pump_.Interval().count() != 0 && logFollowed_.isValid() &&
        logFollowed_.elapsed() < kLogFollowMs) {
        return;
    }
    logFollowed_.start();
    if (logModel->Sync()) logView->scrollToBottom();
}

void TfrmMain::ProcessMessages() {
    SyncFromState();
    QCoreApplication::processEvents();
}

void TfrmMain::ShowProgressTitle() {
    // Every entry of the walk comes here: the flag is written only when it
    // changes, so that the walk's threads do not contend for it.
    if (!titlePending_.load(std::memory_order_relaxed)) titlePending_.store(true);
}

DeletionAnswer TfrmMain::ConfirmDeletion(const DeletionQuestion& question) {
    // The question comes with the log as it stands and the status bar naming
    // the file asked about, not the last one painted.
    SyncLog(true);
    StatusPanel->setText(Text(question.Path));
    const bool stoppable = mmStoppable->isChecked();
    QString text = Text(question.Text);
    if (stoppable && question.SymbolicLink) text += QString::fromLatin1(kLinkNote);
    for (;;) {
        QMessageBox box(QMessageBox::Warning, Text(kDeletionQuestionCaption), text,
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("DeletionQuestion"));
        QPushButton* yesToAll = nullptr;
        QPushButton* cancelRun = nullptr;
        if (stoppable) {
            yesToAll = box.addButton(Text(kYesToAllCaption), QMessageBox::YesRole);
            yesToAll->setObjectName(QStringLiteral("cmdYesToAll"));
            cancelRun = box.addButton(Text(kCancelRunCaption), QMessageBox::RejectRole);
            cancelRun->setObjectName(QStringLiteral("cmdCancelRun"));
        } else {
            // The plain question keeps its two buttons; this one is never
            // shown and only stands for Esc and the close box.
            cancelRun = box.addButton(QMessageBox::Cancel);
            cancelRun->setObjectName(QStringLiteral("cmdEscape"));
            cancelRun->hide();
        }
        // Esc and the close box mean the run's Cancel (after the cancel
        // question), not No: a confirmed run can always be stopped.
        box.setEscapeButton(cancelRun);
        // A destructive question: Enter must not delete.
        box.setDefaultButton(QMessageBox::No);
        box.exec();
        QAbstractButton* clicked = box.clickedButton();
        if (clicked == box.button(QMessageBox::Yes)) return DeletionAnswer::Yes;
        if (yesToAll != nullptr && clicked == yesToAll) return DeletionAnswer::YesToAll;
        if (clicked != cancelRun) return DeletionAnswer::No;
        // What the Cancel button does; answered No, the question comes back.
        cmdEndClick();
        if (state_.Flags.AbortRequested) return DeletionAnswer::CancelRun;
        StatusPanel->setText(Text(question.Path));
    }
}

void TfrmMain::ShowInformation(const std::string& text) {
    QMessageBox::information(this, windowTitle(), Text(text));
}

std::string TfrmMain::FormatNumber(int64_t value) {
    return run_->FormatNumber(value);
}

std::string TfrmMain::FormatNumberNow(int64_t value) {
    return QLocale().toString(static_cast<qlonglong>(value)).toStdString();
}

void TfrmMain::PostToUserInterface(std::function<void()> fn) {
    QMetaObject::invokeMethod(
        this,
        [this, fn = std::move(fn)] {
            fn();
            SyncFromState();
        },
        Qt::QueuedConnection);
}

}  // namespace tidora
