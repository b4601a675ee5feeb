// The main window: drive and directory selection, the pattern list, the
// options, Start and Cancel, the progress meter, the result labels, the
// status bar and the run log. It owns the process-wide state and hosts the
// cleanup run: cmdStartClick returns when the run has ended, while the run's
// file-system work goes on a thread of its own and this thread keeps the
// window painted, takes the user's input and asks the questions.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "engine/CleanupRun.h"
#include "engine/Count.h"
#include "engine/Engine.h"
#include "engine/EngineState.h"
#include "engine/FileSystem.h"
#include "engine/MessagePump.h"
#include "engine/RunThread.h"
#include "engine/UserInterface.h"
#include "settings/Settings.h"
#include "ui/MainWindowLink.h"
#include "ui/core/MainWindowRules.h"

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
                 public MainWindowLink {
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
    CountTasks& Counts() { return *counts_; }
    DriveServices& Drives() { return drives_; }
    bool Running() const { return state_.Flags.Running; }
    // True from the start of a run's running state until its end has been
    // completed, also while a cancelled walk still unwinds.
    bool RunActive() const { return runActive_; }
    // True while the run's thread has not ended (also after it was given up).
    bool RunThreadAlive() const { return runThread_.Running(); }
    // What ends the program when a close finds the run's thread hung for ms
    // milliseconds after a confirmed cancel; by default the process ends at
    // once, since the thread may still touch the run's state.
    void SetHungRunEnd(int ms, std::function<void()> end) {
        giveUpAfterMs_ = ms;
        endHungProgram_ = std::move(end);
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

    // Brings the status bar, meter, title and log in step with the state.
    void SyncFromState();
    void SyncLog(bool now);

    // The controls, by the names the tests and the other windows use.
    QGroupBox* GroupBox1 = nullptr;
    DriveComboBox* DriveComboBox1 = nullptr;
    DirectoryListBox* DirectoryListBox1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QCheckBox* chkSubs = nullptr;
    QCheckBox* chkAskDel = nullptr;
    QCheckBox* chkHidden = nullptr;
    QCheckBox* chkAllowReadOnly = nullptr;
    QCheckBox* chkAllDrives = nullptr;
    QCheckBox* chkHD = nullptr;
    QCheckBox* chkNW = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLabel* lbDir = nullptr;
    QGroupBox* GroupBox5 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* lbfoundfiles = nullptr;
    QLabel* lbAnzahl = nullptr;
    QLabel* lbAnzahlBytes = nullptr;
    QGroupBox* GroupBox6 = nullptr;
    NeatoMeterWidget* NM = nullptr;
    QPushButton* cmdStart = nullptr;
    QPushButton* cmdEnd = nullptr;
    QPushButton* cmdEdit = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusPanel = nullptr;  // the status bar's one simple panel
    RunLogView* Memo1 = nullptr;
    RunLogModel* Memo1Model = nullptr;
    QMenu* mmDatei = nullptr;
    QAction* mmEnd = nullptr;
    QMenu* mmEinstell = nullptr;
    QAction* mmEdit = nullptr;
    QAction* mmStoppable = nullptr;  // off: the question is the plain Yes/No
    QAction* mmFilters = nullptr;
    QMenu* mmHelp = nullptr;
    QAction* mmHilfe = nullptr;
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
    friend class TrashCommands;
    void CreateControls();
    bool CanStart();
    bool AskStartDialog();
    bool CheckTarget(const HeldDirectory& target, const std::string& driveRoot, StartTarget& found);
    void BeginRun(const HeldDirectory& target);
    void EndRun();
    void CreateSelectorsAndResults();
    void SetUpControls();
    void ApplyStateSteps(const std::vector<StateStep>& steps);
    void ConnectControls();
    void CreateMenu();
    void FormCreate();
    void frmMainShow();
    bool FormCloseQuery();
    void OpenListEditor();
    void SaveSettings();
    void SetTitle(const QString& title);
    void RunOnRunThread(RunPlan plan);
    // Runs body on the run's thread with the window following it, and
    // returns when it has ended (or the run was given up).
    void RunBodyOnRunThread(std::function<void()> body);
    void GiveUpHungRun();

    DriveServices& drives_;
    SettingsFile settings_;
    EngineState state_;
    // The window's own pump; a run copies its interval (0 in tests: the run
    // then goes in lockstep with the window).
    MessagePump pump_{*this};
    // A run works on a thread of its own and reaches the window through runUi_.
    RunThreadInterface runUi_{*this};
    MessagePump runPump_{runUi_};
    Engine engine_{state_, runUi_, runPump_};
    RunThread runThread_;
    // Last among the engine parts, so it is destroyed first: its tasks post
    // to this window until they are stopped.
    std::unique_ptr<CountTasks> counts_;

    QPointer<QDialog> frmStart_;
    QPointer<QDialog> frmList_;
    QPointer<QDialog> frmFilters_;
    QPointer<QDialog> frmInfo_;
    std::function<void()> helpCommand_;

    bool startConfirmed_ = false;
    // From Start until the start dialog has been answered: the selection is
    // the one the dialog shows and is never changed meanwhile.
    bool holdSelection_ = false;
    bool runActive_ = false;
    // While Start waits for the answer about its target.
    bool checkingTarget_ = false;
    bool closeAfterRun_ = false;
    std::atomic<bool> titlePending_{false};
    // A close asked for while a cancelled run's thread hangs in a system call
    // ends the program after this long; what it does then (tests replace it).
    int giveUpAfterMs_ = 3000;
    std::function<void()> endHungProgram_;
    bool runGivenUp_ = false;
    QPointer<QEventLoop> runLoop_;  // the loop the Start handler waits in during a run
    QElapsedTimer logFollowed_;
    // The texts of the numbers the current run formatted, by value.
    struct NumberCache {
        static constexpr size_t kMostTexts = 16384;
        std::atomic<bool> Active{false};
        std::mutex Mutex;
        std::unordered_map<int64_t, std::string> Texts;
    };
    NumberCache numbers_;
    uint64_t statusRevision_ = ~uint64_t{0};
};

}  // namespace tidora
