#include "ui/unitMain.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "engine/CleanupRun.h"
#include "engine/DisplayText.h"
#include "engine/Matcher.h"
#include "engine/ParallelWalk.h"
#include "ui/Accessibility.h"
#include "ui/DirectoryListBox.h"
#include "ui/DriveComboBox.h"
#include "ui/FormPlacement.h"
#include "ui/FormStyle.h"
#include "ui/NeatoMeterWidget.h"
#include "ui/OffThread.h"
#include "ui/PatternOrder.h"
#include "ui/RunLogModel.h"
#include "ui/RunLogView.h"
#include "ui/TidoraApplication.h"
#include "ui/TrashCommands.h"
#include "ui/core/FormTables.h"

namespace tidora {

namespace {

const int kClientWidth = MainForm().ClientWidth;
const int kClientHeight = MainForm().ClientHeight;

// The items of the table's menus that the trash commands place themselves.
bool PlacedByTrashCommands(const char* item) {
    for (const char* name : {"mmUndo", "mmTrash", "mmReview"}) {
        if (std::strcmp(item, name) == 0) return true;
    }
    return false;
}

QString Latin1(std::string_view name) {
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}
// Start's look at its target: the drive's kind and the directory opened
// again, each of them a call with its own limit on a slow server.
constexpr std::chrono::milliseconds kTargetCheckLimit{3000};

QFont SansSerif(int pixelHeight) {
    return FormFont(pixelHeight);
}

}  // namespace

TfrmMain::TfrmMain(DriveServices& drives, std::string settingsPath, QWidget* parent)
    : QMainWindow(parent), drives_(drives), settings_(std::move(settingsPath)) {
    counts_ = std::make_unique<CountTasks>(state_, *this);
    setObjectName(QStringLiteral("frmMain"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(SansSerif(11));
    CreateMenu();
    CreateControls();
    FormCreate();

    ScaleForm(*this);

    // Fixed border: the client area below the menu bar is the layout's size.
    const int menuHeight = menuBar()->sizeHint().height();
    setFixedSize(Scaled(kClientWidth), Scaled(kClientHeight) + menuHeight);
    CenterOnScreen(*this);
}

TfrmMain::~TfrmMain() {
    // The count tasks post to this window; stop them while it is whole.
    counts_.reset();
    Memo1->setModel(nullptr);
}

void TfrmMain::CreateMenu() {
    for (const Menu& menu : MainForm().Menus) {
        QMenu* added = menuBar()->addMenu(QString::fromUtf8(menu.Caption));
        added->setObjectName(QString::fromLatin1(menu.Name));
        for (const MenuItem& item : menu.Items) {
            if (PlacedByTrashCommands(item.Name)) continue;
            QAction* action = added->addAction(QString::fromUtf8(item.Caption));
            action->setObjectName(QString::fromLatin1(item.Name));
            action->setCheckable(item.Checkable);
        }
    }
    const auto action = [this](const char* name) {
        return findChild<QAction*>(QString::fromLatin1(name));
    };
    mmDatei = findChild<QMenu*>(QStringLiteral("mmDatei"));
    mmEnd = action("mmEnd");
    mmEinstell = findChild<QMenu*>(QStringLiteral("mmEinstell"));
    mmEdit = action("mmEdit");
    mmStoppable = action("mmStoppable");
    mmFilters = action("mmFilters");
    mmHelp = findChild<QMenu*>(QStringLiteral("mmHelp"));
    mmHilfe = action("mmHilfe");
    mmInfo = action("mmInfo");

    Trash = new TrashCommands(*this);
    Trash->AddToMenus(mmDatei, mmEnd, mmEinstell);

    connect(mmEnd, &QAction::triggered, this, Guard([this] { mmEndClick(); }));
    connect(mmEdit, &QAction::triggered, this, Guard([this] { mmEditClick(); }));
    connect(mmStoppable, &QAction::triggered, this, Guard([this] { mmStoppableClick(); }));
    connect(mmFilters, &QAction::triggered, this, Guard([this] { mmFiltersClick(); }));
    connect(mmHilfe, &QAction::triggered, this, Guard([this] { mmHilfeClick(); }));
    connect(mmInfo, &QAction::triggered, this, Guard([this] { mmInfoClick(); }));
}

void TfrmMain::CreateControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(Scaled(kClientWidth), Scaled(kClientHeight));
    setCentralWidget(client);

    // ListBox1 and chkSubs lie on the window itself, over the top of their
    // group boxes. The result labels are as wide as a result may need inside
    // their box.
    using Row = Binding<TfrmMain, QGroupBox, QListWidget, QCheckBox, QLabel, NeatoMeterWidget,
                        QPushButton, QStatusBar, RunLogView>;
    PlaceControls(*this, *client, MainForm(),
                  {
                      Row{&TfrmMain::GroupBox1, "GroupBox1"},
                      Row{&TfrmMain::GroupBox2, "GroupBox2"},
                      Row{&TfrmMain::ListBox1, "ListBox1"},
                      Row{&TfrmMain::GroupBox4, "GroupBox4"},
                      Row{&TfrmMain::chkAskDel, "chkAskDel"},
                      Row{&TfrmMain::chkHidden, "chkHidden"},
                      Row{&TfrmMain::chkAllowReadOnly, "chkAllowReadOnly"},
                      Row{&TfrmMain::chkAllDrives, "chkAllDrives"},
                      Row{&TfrmMain::chkHD, "chkHD"},
                      Row{&TfrmMain::chkNW, "chkNW"},
                      Row{&TfrmMain::chkSubs, "chkSubs"},
                      Row{&TfrmMain::GroupBox3, "GroupBox3"},
                      Row{&TfrmMain::lbDir, "lbDir"},
                      Row{&TfrmMain::GroupBox5, "GroupBox5"},
                      Row{&TfrmMain::Label1, "Label1"},
                      Row{&TfrmMain::Label2, "Label2"},
                      Row{&TfrmMain::Label3, "Label3"},
                      Row{&TfrmMain::GroupBox6, "GroupBox6"},
                      Row{&TfrmMain::NM, "NM"},
                      Row{&TfrmMain::cmdStart, "cmdStart"},
                      Row{&TfrmMain::cmdEnd, "cmdEnd"},
                      Row{&TfrmMain::cmdEdit, "cmdEdit"},
                      Row{&TfrmMain::StatusBar1, "StatusBar1"},
                      Row{&TfrmMain::Memo1, "Memo1"},
                  });
    CreateSelectorsAndResults();
    ApplyDesignStates(*client, MainForm());
    SetUpControls();
    ApplyTabOrder(*client, MainForm());
    ConnectControls();
}

// What the designer set beyond the place and caption of each control.
void TfrmMain::SetUpControls() {
    ListBox1->raise();
    SetItemHeight(*ListBox1, 13);
    chkSubs->raise();
    GroupBox3->setAutoFillBackground(true);
    lbDir->setFixedSize(297, 17);
    DirectoryListBox1->SetDirLabel(lbDir);

    // The hourglass never covers the Cancel button.
    cmdEnd->setCursor(Qt::ArrowCursor);
    // F1 opens the help from anywhere in the window, during a run too.
    auto* helpKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(helpKey, &QShortcut::activated, this, Guard([this] { mmHilfeClick(); }));
    auto* cancelKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(cancelKey, &QShortcut::activated, this, [this] {
        if (cmdEnd->isVisible() && cmdEnd->isEnabled()) cmdEnd->click();
    });

    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setToolTip(QStringLiteral("Aktuell bearbeitet Datei"));
    // Read aloud in place of the tooltip, in the language of the other texts.
    StatusBar1->setAccessibleDescription(QStringLiteral("The file being processed"));
    // One simple panel, sunken like the platform's status bar draws it.
    StatusPanel = new QLabel(StatusBar1);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    StatusPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatusPanel->setTextFormat(Qt::PlainText);
    StatusPanel->setMinimumWidth(1);
    StatusBar1->addWidget(StatusPanel, 1);

    Memo1Model = new RunLogModel(state_.Log, this);
    Memo1Model->SetLock(&state_.Lock);
    Memo1->setModel(Memo1Model);
    Memo1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Memo1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Menu-coloured, in the colours of whatever palette is in use.
    Memo1->viewport()->setBackgroundRole(QPalette::Window);
    Memo1->SetTextRole(QPalette::WindowText);
}

// The controls whose constructors need more than a parent: the drive and
// directory selectors, and the result labels that read their captions.
void TfrmMain::CreateSelectorsAndResults() {
    const Form& form = MainForm();
    DriveComboBox1 = PlaceFromTable(new DriveComboBox(drives_, GroupBox1), form, "DriveComboBox1");
    DirectoryListBox1 =
        PlaceFromTable(new DirectoryListBox(drives_, GroupBox1), form, "DirectoryListBox1");
    lbfoundfiles = PlaceFromTable(new ResultLabel(Label1, GroupBox5), form, "lbfoundfiles");
    lbAnzahl = PlaceFromTable(new ResultLabel(Label2, GroupBox5), form, "lbAnzahl");
    lbAnzahlBytes = PlaceFromTable(new ResultLabel(Label3, GroupBox5), form, "lbAnzahlBytes");
    // "%10.n" pads with spaces, which are narrower than digits in a
    // proportional font: aligned on the right, the digits line up whatever
    // the font.
    for (QLabel* result : {lbfoundfiles, lbAnzahl, lbAnzahlBytes}) {
        result->setAlignment(Qt::AlignRight | Qt::AlignTop);
    }
}

void TfrmMain::ConnectControls() {
    connect(cmdStart, &QPushButton::clicked, this, Guard([this] { cmdStartClick(); }));
    connect(cmdEnd, &QPushButton::clicked, this, Guard([this] { cmdEndClick(); }));
    connect(cmdEdit, &QPushButton::clicked, this, Guard([this] { cmdEditClick(); }));
    // Any double click on the list opens the editor, also below its entries or
    // on an empty list: that is where a user with no patterns yet will try.
    ListBox1->viewport()->installEventFilter(this);
    // toggled, not clicked: a state set by code runs the handler as a click does.
    connect(chkSubs, &QCheckBox::toggled, this, Guard([this] { chkSubsClick(); }));
    connect(chkAskDel, &QCheckBox::toggled, this, Guard([this] { chkAskDelClick(); }));
    connect(chkHidden, &QCheckBox::toggled, this, Guard([this] { chkHiddenClick(); }));
    connect(chkAllowReadOnly, &QCheckBox::toggled, this,
            Guard([this] { chkAllowReadOnlyClick(); }));
    connect(chkAllDrives, &QCheckBox::toggled, this, Guard([this] { chkAllDrivesClick(); }));
    connect(chkHD, &QCheckBox::toggled, this, Guard([this] { chkHDClick(); }));
    connect(chkNW, &QCheckBox::toggled, this, Guard([this] { chkNWClick(); }));
    connect(DriveComboBox1, &DriveComboBox::Change, this,
            Guard([this] { DriveComboBox1Change(); }));
    connect(DirectoryListBox1, &DirectoryListBox::Change, this,
            Guard([this] { DirectoryListBox1Change(); }));
}

void TfrmMain::FormCreate() {
    state_.SavedTitle = TidoraApplication::Title().toStdString();
    SetTitle(Text(state_.SavedTitle));
    // AppMini and AppRest follow the window's state changes (changeEvent).
    state_.Flags.AbortRequested = false;
    cmdEnd->hide();
    state_.Flags.Running = false;
    CleanupOptions& options = state_.Options;
    options.IncludeSubdirs = chkSubs->isChecked();
    options.ConfirmDelete = chkAskDel->isChecked();
    options.IncludeReadOnlyFiles = chkAllowReadOnly->isChecked();
    options.AllDrives = chkAllDrives->isChecked();
    options.LokalHarddisks = chkHD->isChecked();
    options.Networkdrives = chkNW->isChecked();
    chkHD->setEnabled(options.AllDrives);
    chkNW->setEnabled(options.AllDrives);
    state_.SearchAttributeMask = kMaskDirectories;
    options.IncludeHiddenFiles = false;
    lbfoundfiles->clear();
    lbAnzahl->clear();
    lbAnzahlBytes->clear();
    state_.Minimized = false;
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A restore from the task bar is no new showing.
    if (event->spontaneous()) return;
    Guard([this] { frmMainShow(); })();
}

void TfrmMain::frmMainShow() {
    settings_.LoadSettings(state_, *this);
    if (holdSelection_) {
        // Shown again by the start dialog: the options and the list are read
        // again, but the selection stays the one the user was asked about.
        // Falling back here (to the root, when it has vanished meanwhile)
        // would make the run go over a directory nobody confirmed.
        state_.Options.LastDirectory = DirectoryListBox1->Directory();
    }
    mmStoppable->setChecked(settings_.LoadSwitch(kStoppableSection, kStoppableKey));
    std::vector<std::string> list;
    settings_.LoadFileList(list);
    settings_.LoadFilters(state_.Filters);
    QStringList entries;
    for (const std::string& entry : list) {
        // A blank entry (a hand-edited file, or Number above the File keys)
        // is no pattern: it would match names such as ".x".
        if (!IsBlankEntry(entry)) entries.append(Text(entry));
    }
    ReplacePatternEntries(entries);

    const CleanupOptions options = state_.Options;
    chkAskDel->setChecked(options.ConfirmDelete);
    chkSubs->setChecked(options.IncludeSubdirs);
    chkHidden->setChecked(options.IncludeHiddenFiles);
    chkAllowReadOnly->setChecked(options.IncludeReadOnlyFiles);
    chkAllDrives->setChecked(options.AllDrives);
    chkHD->setChecked(options.LokalHarddisks);
    chkNW->setChecked(options.Networkdrives);

    Trash->SyncFromOptions();

    if (holdSelection_) return;
    const std::string last = state_.Options.LastDirectory;
    DirectoryListBox1->SetDirectory(last);
    DriveComboBox1->SetDrive(drives_.DriveRootOf(last));
}

void TfrmMain::SaveSettings() {
    settings_.SaveSettings(state_);
}

// Option check boxes.

void TfrmMain::chkSubsClick() {
    state_.Options.IncludeSubdirs = chkSubs->isChecked();
    SaveSettings();
}

void TfrmMain::chkAskDelClick() {
    state_.Options.ConfirmDelete = chkAskDel->isChecked();
    SaveSettings();
}

void TfrmMain::chkHiddenClick() {
    state_.Options.IncludeHiddenFiles = chkHidden->isChecked();
    state_.SearchAttributeMask = chkHidden->isChecked() ? kMaskWithHidden : kMaskDirectories;
    SaveSettings();
}

void TfrmMain::chkAllowReadOnlyClick() {
    state_.Options.IncludeReadOnlyFiles = chkAllowReadOnly->isChecked();
    SaveSettings();
}

void TfrmMain::chkAllDrivesClick() {
    if (chkAllDrives->isChecked()) {
        state_.Options.AllDrives = true;
        chkHD->setEnabled(true);
        chkNW->setEnabled(true);
        DirectoryListBox1->setEnabled(false);
        DriveComboBox1->setEnabled(false);
        UpdateDirLabel(LabelVariant::Harddisks);
    } else {
        state_.Options.AllDrives = false;
        chkHD->setEnabled(false);
        chkNW->setEnabled(false);
        DirectoryListBox1->setEnabled(true);
        DriveComboBox1->setEnabled(true);
        lbDir->setText(Text(EscapeForDisplay(DirectoryListBox1->Directory())));
    }
    SaveSettings();
}

void TfrmMain::chkHDClick() {
    state_.Options.LokalHarddisks = chkHD->isChecked();
    if (chkAllDrives->isChecked())
        UpdateDirLabel(LabelVariant::HarddisksNetworkdives);
    else
        lbDir->setText(Text(EscapeForDisplay(DirectoryListBox1->Directory())));
    SaveSettings();
}

void TfrmMain::chkNWClick() {
    state_.Options.Networkdrives = chkNW->isChecked();
    if (chkAllDrives->isChecked())
        UpdateDirLabel(LabelVariant::Harddisks);
    else
        lbDir->setText(Text(EscapeForDisplay(DirectoryListBox1->Directory())));
    SaveSettings();
}

void TfrmMain::UpdateDirLabel(LabelVariant variant) {
    lbDir->setText(
        Text(DirLabelText(variant, state_.Options.LokalHarddisks, state_.Options.Networkdrives)));
}

// Drive and directory.

void TfrmMain::DirectoryListBox1Change() {
    state_.TitleDrive = DirectoryListBox1->DriveRoot();
    if (state_.Minimized) SetTitle(Text(state_.ProgressTitle()));
    // Never cut: a cut path names another directory, which the next start
    // would select as the target.
    state_.Options.LastDirectory = DirectoryListBox1->Directory();
    SaveSettings();
}

void TfrmMain::DriveComboBox1Change() {
    if (!DirectoryListBox1->SetDrive(DriveComboBox1->Drive())) {
        ShowInformation(kDriveChangeFailed);
        DriveComboBox1->RestoreDrive(drives_.DriveRootOf(state_.Options.LastDirectory));
        SaveSettings();
        return;
    }
    state_.Options.LastDirectory = DirectoryListBox1->Directory();
    SaveSettings();
}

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
    // A cancelled run may still be unwinding below this handler: the next
    // run begins only after the previous one has reached its end.
    if (runActive_ || checkingTarget_) return;

    state_.Log.Clear();
    lbfoundfiles->clear();
    lbAnzahl->clear();
    lbAnzahlBytes->clear();
    SyncFromState();
    if (!CanStart()) return;

    // What the dialog shows is what the run goes over: the directory as it
    // was selected, not what the list or its path text names by the time of
    // the answer.
    const HeldDirectory target = DirectoryListBox1->Held();
    const std::string targetDrive = DriveComboBox1->Drive();
    if (!AskStartDialog()) return;

    StartTarget found;
    if (!state_.Options.AllDrives && !CheckTarget(target, targetDrive, found)) return;

    BeginRun(target);
    try {
        engine_.PreparePatterns();
        if (!state_.Options.AllDrives && found.CdRom) {
            ShowInformation(kCdRomRefusal);
        } else {
            RunPlan plan;
            plan.AllDrives = state_.Options.AllDrives;
            plan.Target = std::move(found.Dir);
            plan.Path = target.Path;
            if (!plan.AllDrives) {
                // Begun here, so that the run's thread walks as soon as it
                // starts instead of waiting for the window to start the count.
                BeginTarget(engine_, *counts_, plan.Path, found.Kind);
                plan.TargetBegun = true;
            }
            RunOnRunThread(std::move(plan));
        }
        Trash->FinishReview(engine_);
    } catch (const std::exception& error) {
        // The end of the run below must happen whatever went wrong, or the
        // window would stay in its running state.
        TidoraApplication::ShowError(error);
    }
    if (runGivenUp_) return;
    EndRun();
}

// The refusals before the start dialog, each with its message.
bool TfrmMain::CanStart() {
    const std::optional<std::string> refusal =
        StartRefusal(state_.Options, state_.PatternList.size());
    if (refusal) ShowInformation(*refusal);
    return !refusal;
}

// The start dialog; true when its Yes was said to what the run will do.
bool TfrmMain::AskStartDialog() {
    const CleanupOptions shownOptions = state_.Options;
    const std::vector<std::string> shownPatterns = state_.PatternList;
    const FileFilters shownFilters = state_.Filters;

    startConfirmed_ = false;
    hide();
    holdSelection_ = true;
    if (frmStart_) {
        frmStart_->exec();
    }
    // Whatever closed the dialog, the window must not stay hidden.
    if (!isVisible()) show();
    holdSelection_ = false;
    if (!startConfirmed_) return false;

    // The window read the settings file again when the dialog showed it: a
    // second instance may have changed it meanwhile. Yes was said to what
    // the dialog showed, so nothing else may run.
    if (ChangedWhileStartDialogOpen(shownOptions, state_.Options, shownPatterns, state_.PatternList,
                                    shownFilters, state_.Filters)) {
        ShowInformation(kChangedWhileStartDialogOpen);
        return false;
    }
    return true;
}

// The kind of the confirmed directory's drive and the directory itself,
// opened again and checked to be the same one. Looked at on a thread of its
// own: a directory on a file system that gives no answer within the time
// limit cannot be reached, and the window says so as for one that is gone.
bool TfrmMain::CheckTarget(const HeldDirectory& target, const std::string& driveRoot,
                           StartTarget& found) {
    checkingTarget_ = true;
    std::optional<StartTarget> checked = AwaitOffThread<StartTarget>(
        [&drives = drives_, target, driveRoot] {
            return CheckStartTarget(drives, driveRoot, target);
        },
        kTargetCheckLimit);
    checkingTarget_ = false;
    if (closeAfterRun_) {
        // The window was closed while the answer was awaited: nothing is started.
        closeAfterRun_ = false;
        close();
        return false;
    }
    const HeldCheck check = checked ? checked->Check : HeldCheck::Gone;
    if (checked) {
        found = std::move(*checked);
        if (found.CdRom) return true;
    }
    if (check != HeldCheck::Same) {
        ShowInformation(TargetRefusal(check, target.Path));
        return false;
    }
    return true;
}

// The running state, the counters and the trash or the review of this run.
void TfrmMain::BeginRun(const HeldDirectory& target) {
    runActive_ = true;
    state_.Flags.AbortRequested = false;
    state_.Flags.Running = true;
    EnterRunningState();

    state_.Counters = RunCounters{};
    setCursor(Qt::WaitCursor);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    engine_.Trash = Trash->BeginRun();
    Label2->setText(Text(DeletedCaption(Trash->RunMovesToTrash())));
    if (state_.Options.ReviewMatches) {
        engine_.Review = Trash->BeginReview(state_.Options.AllDrives
                                                ? SelectDriveTargets(drives_, state_.Options)
                                                : std::vector<std::string>{target.Path});
    }
    // The numbers are formatted as the locale is now, for this run only.
    {
        std::lock_guard<std::mutex> lock(numbers_.Mutex);
        numbers_.Texts.clear();
    }
    numbers_.Active.store(true, std::memory_order_release);
    // The window's first message run of the run, before any entry. At the
    // pace of a real run the window's event loop runs it while the run
    // begins, instead of the run waiting for the window to repaint.
    if (pump_.Interval().count() == 0) ProcessMessages();
}

// The end of a run: the log, the idle state, the results and the totals.
void TfrmMain::EndRun() {
    numbers_.Active.store(false, std::memory_order_release);
    FinishRunLog(state_);
    engine_.Review = nullptr;
    engine_.Trash = nullptr;
    Trash->EndRun();
    state_.Status.Clear();
    if (mmStoppable->isChecked() && state_.Flags.AbortRequested) {
        state_.Status.SetText(kCancelledStatus);
    }
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    unsetCursor();
    EnterIdleState();
    // Hiding Cancel handed the focus on to Filelist, where Enter would open
    // the editor: Start is where the user left off.
    cmdStart->setFocus(Qt::OtherFocusReason);
    state_.Flags.Running = false;
    if (isMinimized()) showNormal();
    ProcessMessages();

    const RunCounters counters = state_.Counters;
    const ResultTexts results =
        ResultLabelTexts(counters, [this](int64_t value) { return FormatNumber(value); });
    lbfoundfiles->setText(Text(results.Found));
    lbAnzahl->setText(Text(results.Deleted));
    lbAnzahlBytes->setText(Text(results.Bytes));
    ShowInformation(TotalsMessage(
        counters, [this](int64_t value) { return FormatNumber(value); }, Trash->RunMovesToTrash()));
    state_.Progress.Meter.SetCompleted(0);
    runActive_ = false;
    SyncFromState();
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        close();
    }
}

void TfrmMain::RunOnRunThread(RunPlan plan) {
    auto owned = std::make_shared<RunPlan>(std::move(plan));
    RunBodyOnRunThread([this, owned] {
        RunTargets(
            engine_, *counts_, drives_, std::move(*owned), [this](const std::string& target) {
                // Entering the drive and listing it wait on its file
                // system: here, on the run's thread. The window only
                // shows what was found.
                auto visit =
                    std::make_shared<DirectoryVisit>(DirectoryListBox::Visit(drives_, target, {}));
                runUi_.OnWindowThread([this, visit, &target] {
                    DirectoryListBox1->Enter(std::move(*visit));
                    DriveComboBox1->SetDrive(target);
                });
            });
    });
}

void TfrmMain::RunBodyOnRunThread(std::function<void()> body) {
    const bool lockstep = pump_.Interval().count() == 0;
    runUi_.SetLockstep(lockstep);
    // In lockstep every step waits for the window: deleting ahead of it on
    // other threads would give that up.
    engine_.DeletionThreads = lockstep ? 1 : DefaultDeletionThreads();
    runPump_.SetInterval(pump_.Interval());
    runPump_.ResetGapProbe();
    engine_.WindowThread = [this](const std::function<void()>& fn) { runUi_.OnWindowThread(fn); };

    // The window follows the run at the pace of a message run of the walk.
    QEventLoop loop;
    QTimer refresh;
    refresh.setInterval(static_cast<int>(std::max<int64_t>(1, pump_.Interval().count() / 1000)));
    connect(&refresh, &QTimer::timeout, this, [this] { SyncFromState(); });
    refresh.start();
    QPointer<QEventLoop> waiting(&loop);
    runLoop_ = &loop;
    runThread_.Start(runUi_, std::move(body), [waiting] {
        if (waiting) waiting->quit();
    });
    loop.exec();
    refresh.stop();
    engine_.WindowThread = nullptr;
    if (runGivenUp_) return;
    runThread_.Join();
}

void TfrmMain::GiveUpHungRun() {
    if (!runActive_ || !closeAfterRun_ || !runThread_.Running()) return;
    runGivenUp_ = true;
    runThread_.GiveUp();
    if (runLoop_) runLoop_->quit();
    hide();
    if (endHungProgram_) {
        endHungProgram_();
    } else {
        // The hung thread still holds the run's state: nothing may be torn
        // down under it. Everything worth keeping is on disk already.
        std::_Exit(0);
    }
}

void TfrmMain::cmdEndClick() {
    if (!state_.Flags.Running) return;
    // The run holds still while the user decides: no new deletion starts
    // before the answer, and after Yes none starts at all.
    state_.Pause.Pause();
    struct ResumeAtEnd {
        RunPause& pause;
        ~ResumeAtEnd() { pause.Resume(); }
    } resume{state_.Pause};
    const auto answer =
        QMessageBox::question(this, Text(kCancelQuestionCaption), Text(kCancelQuestionText),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer == QMessageBox::Yes) {
        state_.Flags.AbortRequested = true;
        state_.Flags.Running = false;
        cmdEnd->hide();
        cmdStart->setEnabled(true);
        cmdEdit->setEnabled(true);
        // Not running any more: the arrow comes back, as it does over the
        // window whenever no run is in progress.
        unsetCursor();
        counts_->StopAllCounts();
    } else {
        state_.Flags.AbortRequested = false;
        state_.Flags.Running = true;
        cmdEnd->show();
        cmdStart->setEnabled(false);
        cmdEdit->setEnabled(false);
        setCursor(Qt::WaitCursor);
    }
    ProcessMessages();
}

// Commands.

void TfrmMain::OpenListEditor() {
    if (state_.Flags.Running || !frmList_) return;
    frmList_->exec();
}

void TfrmMain::cmdEditClick() {
    OpenListEditor();
}
void TfrmMain::mmEditClick() {
    OpenListEditor();
}

void TfrmMain::mmFiltersClick() {
    if (state_.Flags.Running || !frmFilters_) return;
    frmFilters_->exec();
}
void TfrmMain::ListBox1DblClick() {
    OpenListEditor();
}

void TfrmMain::mmInfoClick() {
    if (state_.Flags.Running || !frmInfo_) return;
    hide();
    frmInfo_->exec();
    if (!isVisible()) show();
}

void TfrmMain::mmHilfeClick() {
    if (helpCommand_) helpCommand_();
}

void TfrmMain::mmEndClick() {
    if (state_.Flags.Running)
        cmdEndClick();
    else
        close();
}

bool TfrmMain::FormCloseQuery() {
    if (state_.Flags.Running) {
        cmdEndClick();
        return false;
    }
    if (checkingTarget_) {
        // Start is waiting for its target's answer: the window closes once it is in.
        closeAfterRun_ = true;
        return false;
    }
    if (runActive_) {
        // A cancelled walk is still unwinding inside Start: close once it is
        // done. A walk that does not come back (a call that hangs on a dead
        // server) must not keep the program alive.
        closeAfterRun_ = true;
        QTimer::singleShot(giveUpAfterMs_, this, [this] { GiveUpHungRun(); });
        return false;
    }
    if (counts_->RunningCountTasks() > 0) {
        QMessageBox box(QMessageBox::Question, Text(kCloseQuestionCaption),
                        Text(kCloseQuestionText),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        if (box.exec() != QMessageBox::Yes) return false;
        return counts_->StopAllCounts();
    }
    return true;
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    bool allowed = false;
    Guard([&] { allowed = FormCloseQuery(); })();
    if (allowed)
        event->accept();
    else
        event->ignore();
}

// Minimize and restore.

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListBox1->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Guard([this] { ListBox1DblClick(); })();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    const bool was = change->oldState().testFlag(Qt::WindowMinimized);
    const bool is = windowState().testFlag(Qt::WindowMinimized);
    if (is && !was)
        AppMini();
    else if (was && !is)
        AppRest();
}

void TfrmMain::AppMini() {
    SetTitle(Text(state_.ProgressTitle()));
    state_.Minimized = true;
}

void TfrmMain::AppRest() {
    SetTitle(Text(state_.SavedTitle));
    state_.Minimized = false;
}

void TfrmMain::SetTitle(const QString& title) {
    if (windowTitle() != title) setWindowTitle(title);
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
    NM->SetPercent(percent);
    if (titlePending_.exchange(false)) {
        if (state_.Minimized) SetTitle(Text(state_.ProgressTitle()));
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
    if (Memo1Model->Sync()) Memo1->scrollToBottom();
}

void TfrmMain::ProcessMessages() {
    SyncFromState();
    QCoreApplication::processEvents();
}

void TfrmMain::ShowProgressTitle() {
    titlePending_ = true;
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
            // Esc and the close box stop the run (after the cancel question)
            // instead of meaning No.
            box.setEscapeButton(cancelRun);
        }
        // A destructive question: Enter must not delete.
        box.setDefaultButton(QMessageBox::No);
        box.exec();
        QAbstractButton* clicked = box.clickedButton();
        if (clicked == box.button(QMessageBox::Yes)) return DeletionAnswer::Yes;
        if (yesToAll != nullptr && clicked == yesToAll) return DeletionAnswer::YesToAll;
        if (cancelRun == nullptr || clicked != cancelRun) return DeletionAnswer::No;
        // What the Cancel button does; answered No, the question comes back.
        cmdEndClick();
        if (state_.Flags.AbortRequested) return DeletionAnswer::CancelRun;
        StatusPanel->setText(Text(question.Path));
    }
}

void TfrmMain::mmStoppableClick() {
    settings_.SaveSwitch(kStoppableSection, kStoppableKey, mmStoppable->isChecked());
}

void TfrmMain::ShowInformation(const std::string& text) {
    QMessageBox::information(this, windowTitle(), Text(text));
}

std::string TfrmMain::FormatNumber(int64_t value) {
    if (!numbers_.Active.load(std::memory_order_acquire))
        return QLocale().toString(static_cast<qlonglong>(value)).toStdString();
    // A run writes one size into every log line, and sizes repeat: each is
    // formatted once, which took a few percent of the walk otherwise.
    std::lock_guard<std::mutex> lock(numbers_.Mutex);
    const auto known = numbers_.Texts.find(value);
    if (known != numbers_.Texts.end()) return known->second;
    std::string text = QLocale().toString(static_cast<qlonglong>(value)).toStdString();
    if (numbers_.Texts.size() < NumberCache::kMostTexts) numbers_.Texts.emplace(value, text);
    return text;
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

bool TfrmMain::SelectDirectory(const std::string& path) {
    // The selection is held while the start dialog's answer is taken: nothing
    // is selected, so nothing can fail and fall back (see frmMainShow).
    if (holdSelection_) return true;
    return DirectoryListBox1->SetDirectory(path);
}

std::string TfrmMain::CurrentDriveRoot() {
    return drives_.DriveRootOf(CurrentDirectory());
}

QString TfrmMain::ApplicationTitle() const {
    return windowTitle();
}
QString TfrmMain::MainCaption() const {
    return windowTitle();
}

QStringList TfrmMain::PatternEntries() const {
    return ListEntries(*ListBox1);
}

void TfrmMain::ReplacePatternEntries(const QStringList& entries) {
    QStringList sorted = entries;
    SortPatterns(sorted);
    ListBox1->clear();
    ListBox1->addItems(sorted);
    state_.PatternList.clear();
    for (const QString& entry : sorted) state_.PatternList.push_back(entry.toStdString());
}

void TfrmMain::ShowMainWindow() {
    show();
}

}  // namespace tidora
