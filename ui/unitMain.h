// The main window: drive and directory selection, the pattern list, the
// options, Start and Cancel, the progress meter, the result labels, the
// status bar and the run log. It owns the process-wide state and shows the
// cleanup run of its RunController (ui/core/RunController.h), answering the
// controller's questions as its RunWindow: cmdStartClick returns when the
// run has ended, while the run's file-system work goes on a thread of its
// own and this thread keeps the window painted, takes the user's input and
// asks the questions. Built in unitMain.cpp (the handlers),
// unitMainControls.cpp (the controls and menus from the form's table) and
// unitMainRun.cpp (the window's side of the run).
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "engine/FileSystem.h"
#include "engine/run/EngineState.h"
#include "engine/run/MessagePump.h"
#include "engine/run/UserInterface.h"
#include "engine/walking/Count.h"
#include "settings/Settings.h"
#include "ui/MainWindowLink.h"
#include "ui/core/MainWindowRules.h"
#include "ui/core/RunController.h"

class QAction;
class QCheckBox;
class QDialog;
class QEventLoop;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QStatusBar;

namespace tidora {

class DirectoryListBox;
class DriveComboBox;
class NeatoMeterWidget;
class RunLogModel;
class RunLogView;
class TrashCommands;

class TfrmMain : public QMainWindow,
                 public UserInterface,
                 public SettingsHost,
                 public MainWindowLink,
                 public RunWindow {
    Q_OBJECT
public:
    // drives: the machine's drives in the program, a fake in tests.
    TfrmMain(DriveServices& drives, std::string settingsPath, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The windows created after this one. Each may stay unset; its command
    // then does nothing.
    void SetStartDialog(QDialog* dialog) { frmStart_ = dialog; }
    void SetListEditor(QDialog* dialog) { frmList_ = dialog; }
    void SetFiltersDialog(QDialog* dialog) { frmFilters_ = dialog; }
    void SetInfoBox(QDialog* dialog) { frmInfo_ = dialog; }
    void SetHelpCommand(std::function<void()> command) { helpCommand_ = std::move(command); }

    EngineState& State() { return state_; }
    MessagePump& Pump() { return pump_; }
    RunController& Run() { return *run_; }
    CountTasks& Counts() { return run_->Counts(); }
    DriveServices& Drives() { return drives_; }
    bool Running() const { return state_.Flags.Running; }
    // Set between AppMini and AppRest.
    bool Minimized() const { return minimized_; }
    // True from the start of a run's running state until its end has been
    // completed, also while a cancelled walk still unwinds.
    bool RunActive() const { return run_->Active(); }
    // True while the run's thread has not ended (also after it was given up).
    bool RunThreadAlive() const { return run_->ThreadAlive(); }
    // What ends the program when a close finds the run's thread hung for ms
    // milliseconds after a confirmed cancel; by default the process ends at
    // once, since the thread may still touch the run's state.
    void SetHungRunEnd(int ms, std::function<void()> end) {
        run_->SetHungRunEnd(ms, std::move(end));
    }

    // The start dialog's answer; the run clears it before opening the dialog.
    bool StartConfirmed() const { return startConfirmed_; }
    void SetStartConfirmed(bool confirmed) { startConfirmed_ = confirmed; }

    // UserInterface
    void ProcessMessages() override;
    void ShowProgressTitle() override;
    DeletionAnswer ConfirmDeletion(const DeletionQuestion& question) override;
    void ShowInformation(const std::string& text) override;  // also SettingsHost
    std::string FormatNumber(int64_t value) override;
    void PostToUserInterface(std::function<void()> fn) override;

    // SettingsHost
    bool SelectDirectory(const std::string& path) override;
    std::string CurrentDriveRoot() override;

    // MainWindowLink
    QString ApplicationTitle() const override;
    QString MainCaption() const override;
    QStringList PatternEntries() const override;
    void ReplacePatternEntries(const QStringList& entries) override;
    SettingsFile& Settings() override { return settings_; }
    void ShowMainWindow() override;

    // RunWindow
    void ShowError(const std::exception& error) override;
    void ClearResults() override;
    void ReloadSettings() override;
    HeldDirectory HoldSelectedDirectory() override;
    std::string SelectedDriveRoot() override;
    bool AskStartDialog() override;
    std::optional<StartTarget> AwaitTargetCheck(std::function<StartTarget()> check,
                                                std::chrono::milliseconds limit) override;
    void ShowRunningState() override { EnterRunningState(); }
    void ShowIdleState() override { EnterIdleState(); }
    void ShowRunBegins() override;
    void ShowRunEnds() override;
    bool AskCancel() override;
    void ShowCancelAnswer(bool cancelled) override;
    void BeginExtras(Engine& engine) override;
    std::optional<std::vector<uint8_t>> AskReview(const ReviewList& list) override;
    void EndExtras() override;
    bool MovesToTrash() const override;
    void ShowDriveTarget(const std::string& root) override;
    void FollowRun(const std::function<void(std::function<void()> ended)>& start) override;
    void StopFollowing() override;
    void ShowResults(const ResultTexts& texts) override;
    // Brings the status bar, meter, title and log in step with the state.
    void SyncFromState() override;
    std::string FormatNumberNow(int64_t value) override;
    void AfterDelay(int ms, std::function<void()> fn) override;
    void CloseWindow() override { close(); }
    void HideWindow() override { hide(); }

    void SyncLog(bool now);
    void SaveSettings();

    // The controls, named after what they hold. Their object names, which
    // tests and screen readers look up, are those of the form's table
    // (MainForm(): lstPatterns is "ListBox1", logView "Memo1", chkLocalDisks
    // "chkHD" ...); the handlers keep the object names too (chkHDClick).
    QGroupBox* grpDrive = nullptr;
    DriveComboBox* cbDrive = nullptr;
    DirectoryListBox* lstDirectory = nullptr;
    QGroupBox* grpPatterns = nullptr;
    QListWidget* lstPatterns = nullptr;
    QGroupBox* grpOptions = nullptr;
    QCheckBox* chkSubs = nullptr;
    QCheckBox* chkAskDel = nullptr;
    QCheckBox* chkHidden = nullptr;
    QCheckBox* chkAllowReadOnly = nullptr;
    QCheckBox* chkAllDrives = nullptr;
    QCheckBox* chkLocalDisks = nullptr;
    QCheckBox* chkNetworkDrives = nullptr;
    QGroupBox* grpTarget = nullptr;
    QLabel* lbTarget = nullptr;
    QGroupBox* grpResults = nullptr;
    QLabel* lbFoundCaption = nullptr;
    QLabel* lbDeletedCaption = nullptr;
    QLabel* lbBytesCaption = nullptr;
    QLabel* lbFilesFound = nullptr;
    QLabel* lbFilesDeleted = nullptr;
    QLabel* lbBytesDeleted = nullptr;
    QGroupBox* grpProgress = nullptr;
    NeatoMeterWidget* meter = nullptr;
    QPushButton* cmdStart = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdFileList = nullptr;
    QStatusBar* sbStatus = nullptr;
    QLabel* StatusPanel = nullptr;  // the status bar's one simple panel
    RunLogView* logView = nullptr;
    RunLogModel* logModel = nullptr;
    QMenu* mmFile = nullptr;
    QAction* mmExit = nullptr;
    QMenu* mmSettings = nullptr;
    QAction* mmEditList = nullptr;
    QAction* mmStoppable = nullptr;  // off: the question is the plain Yes/No
    QAction* mmFilters = nullptr;
    QMenu* mmHelp = nullptr;
    QAction* mmHelpTopics = nullptr;
    QAction* mmInfo = nullptr;
    // The trash and undo commands of the menus.
    TrashCommands* Trash = nullptr;

    // Handlers.
    void cmdStartClick();
    void cmdEndClick();
    void cmdEditClick();
    void mmEditClick();
    void mmStoppableClick();
    void mmFiltersClick();
    void ListBox1DblClick();
    void mmInfoClick();
    void mmHilfeClick();
    void mmEndClick();
    void chkSubsClick();
    void chkAskDelClick();
    void chkHiddenClick();
    void chkAllowReadOnlyClick();
    void chkAllDrivesClick();
    void chkHDClick();
    void chkNWClick();
    void DriveComboBox1Change();
    void DirectoryListBox1Change();
    void AppMini();
    void AppRest();

    void EnterRunningState();
    void EnterIdleState();
    void UpdateDirLabel(LabelVariant variant);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void CreateSelectorsAndResults();
    void SetUpControls();
    void SetUpStatusAndLog();
    void ConnectControls();
    void CreateMenu();
    void FormCreate();
    void frmMainShow();
    bool FormCloseQuery();
    void OpenListEditor();
    void SetTitle(const QString& title);
    // "Tidora 1.2 - C:\ 37%" (MinimizedTitle).
    std::string ProgressTitle() const;
    void ApplyStateSteps(const std::vector<StateStep>& steps);

    DriveServices& drives_;
    SettingsFile settings_;
    EngineState state_;
    // The window's own pump; a run copies its interval (0 in tests: the run
    // then goes in lockstep with the window).
    MessagePump pump_{*this};
    std::unique_ptr<RunController> run_;

    QPointer<QDialog> frmStart_;
    QPointer<QDialog> frmList_;
    QPointer<QDialog> frmFilters_;
    QPointer<QDialog> frmInfo_;
    std::function<void()> helpCommand_;

    bool startConfirmed_ = false;
    // From Start until the start dialog has been answered: the selection is
    // the one the dialog shows and is never changed meanwhile.
    bool holdSelection_ = false;
    // The window's title: the one saved at the start, the drive of the
    // current directory shown while minimized, and whether it is.
    std::string savedTitle_;
    std::string titleDrive_;
    bool minimized_ = false;
    std::atomic<bool> titlePending_{false};
    QPointer<QEventLoop> runLoop_;  // the loop the Start handler waits in during a run
    QElapsedTimer logFollowed_;
    uint64_t statusRevision_ = ~uint64_t{0};
};

}  // namespace tidora
