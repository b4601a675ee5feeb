/*
 * Handles the main window's life from construction to close: start-up, loading on show, the check
 * boxes, the drive and directory selectors, the menu commands and the title. Start-up fills the
 * state from the controls; each programmatic show then runs frmMainShow, which loads the saved
 * settings into the state and pushes them back into the controls. A user's change travels the
 * other way, from control to handler to state_.Options and on to the settings file. Closing is
 * decided by the run controller, and commands that open a dialog do nothing while a run is on.
 */
#include "ui/unitMain.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindowStateChangeEvent>

#include "engine/matching/Matcher.h"
#include "engine/run/DisplayText.h"
#include "ui/DirectoryListBox.h"
#include "ui/DriveComboBox.h"
#include "ui/FormPlacement.h"
#include "ui/FormStyle.h"
#include "ui/PatternOrder.h"
#include "ui/RunLogView.h"
#include "ui/TidoraApplication.h"
#include "ui/TrashCommands.h"
#include "ui/core/FormTables.h"

namespace tidora {

TfrmMain::TfrmMain(DriveServices& drives, std::string settingsPath, QWidget* parent)
    : QMainWindow(parent), drives_(drives), settings_(std::move(settingsPath)) {
    run_ = std::make_unique<RunController>(state_, *this, pump_, drives_, *this);
    setObjectName(QStringLiteral("frmMain"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(FormFont(MainForm().FontHeight));
    CreateMenu();
    CreateControls();
    // Must follow CreateControls: it reads the check boxes and clears the result labels made
    // there.
    FormCreate();

    ScaleForm(*this);

    // Fixed border: the client area below the menu bar is the layout's size.
    const int menuHeight = menuBar()->sizeHint().height();
    setFixedSize(Scaled(MainForm().ClientWidth), Scaled(MainForm().ClientHeight) + menuHeight);
    CenterOnScreen(*this);
}

TfrmMain::~TfrmMain() {
    // The run's count tasks post to this window; stop them while it is whole.
    run_.reset();
    // The log model reads state_.Log under state_.Lock. Both are members and die before the base
    // class deletes the child widgets, so the view has to let go of the model here.
    logView->setModel(nullptr);
}

void TfrmMain::FormCreate() {
    savedTitle_ = TidoraApplication::Title().toStdString();
    SetTitle(Text(savedTitle_));
    // AppMini and AppRest follow the window's state changes (changeEvent).
    state_.Flags.AbortRequested = false;
    cmdCancel->hide();
    state_.Flags.Running = false;
    CleanupOptions& options = state_.Options;
    // The boxes still show the form table's states at this point. They give the state defined
    // values until the first show loads the saved settings.
    options.IncludeSubdirs = chkSubs->isChecked();
    options.ConfirmDelete = chkAskDel->isChecked();
    options.IncludeReadOnlyFiles = chkAllowReadOnly->isChecked();
    options.AllDrives = chkAllDrives->isChecked();
    options.LokalHarddisks = chkLocalDisks->isChecked();
    options.Networkdrives = chkNetworkDrives->isChecked();
    chkLocalDisks->setEnabled(options.AllDrives);
    chkNetworkDrives->setEnabled(options.AllDrives);
    // The mask and IncludeHiddenFiles belong together: this is the pair chkHiddenClick sets for an
    // unchecked box.
    state_.SearchAttributeMask = kMaskDirectories;
    options.IncludeHiddenFiles = false;
    lbFilesFound->clear();
    lbFilesDeleted->clear();
    lbBytesDeleted->clear();
    minimized_ = false;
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
        state_.Options.LastDirectory = lstDirectory->Directory();
    }
    // The action is connected through triggered, which setChecked does not emit, so loading the
    // switch does not write it back.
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

    // The boxes are connected through toggled, so each setChecked that changes a box runs its
    // handler, which writes state_.Options and saves. The values therefore come from a copy taken
    // beforehand. A box that already has the loaded value emits nothing, and its handler does not
    // run.
    const CleanupOptions options = state_.Options;
    chkAskDel->setChecked(options.ConfirmDelete);
    chkSubs->setChecked(options.IncludeSubdirs);
    chkHidden->setChecked(options.IncludeHiddenFiles);
    chkAllowReadOnly->setChecked(options.IncludeReadOnlyFiles);
    // Set before the two drive-type boxes, because their handlers look at chkAllDrives to choose
    // between the drive summary and the directory as the target label.
    chkAllDrives->setChecked(options.AllDrives);
    chkLocalDisks->setChecked(options.LokalHarddisks);
    chkNetworkDrives->setChecked(options.Networkdrives);

    Trash->SyncFromOptions();

    if (holdSelection_) return;
    // A copy, since a Change from the list box makes DirectoryListBox1Change overwrite
    // LastDirectory while the string is still needed for the drive box.
    const std::string last = state_.Options.LastDirectory;
    lstDirectory->SetDirectory(last);
    cbDrive->SetDrive(drives_.DriveRootOf(last));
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
    // The mask is derived from the box here, so code that sets only the option leaves the two out
    // of step.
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
        chkLocalDisks->setEnabled(true);
        chkNetworkDrives->setEnabled(true);
        // With all drives chosen the single directory is no target, so its selectors are locked;
        // the other branch unlocks them and shows the directory again.
        lstDirectory->setEnabled(false);
        cbDrive->setEnabled(false);
        UpdateDirLabel(LabelVariant::Harddisks);
    } else {
        state_.Options.AllDrives = false;
        chkLocalDisks->setEnabled(false);
        chkNetworkDrives->setEnabled(false);
        lstDirectory->setEnabled(true);
        cbDrive->setEnabled(true);
        lbTarget->setText(Text(EscapeForDisplay(lstDirectory->Directory())));
    }
    SaveSettings();
}

void TfrmMain::chkHDClick() {
    state_.Options.LokalHarddisks = chkLocalDisks->isChecked();
    if (chkAllDrives->isChecked())
        UpdateDirLabel(LabelVariant::HarddisksNetworkdives);
    else
        lbTarget->setText(Text(EscapeForDisplay(lstDirectory->Directory())));
    SaveSettings();
}

void TfrmMain::chkNWClick() {
    state_.Options.Networkdrives = chkNetworkDrives->isChecked();
    if (chkAllDrives->isChecked())
        UpdateDirLabel(LabelVariant::Harddisks);
    else
        lbTarget->setText(Text(EscapeForDisplay(lstDirectory->Directory())));
    SaveSettings();
}

// Reads the options, not the boxes, so a handler has to store its new value before calling this.
void TfrmMain::UpdateDirLabel(LabelVariant variant) {
    lbTarget->setText(
        Text(DirLabelText(variant, state_.Options.LokalHarddisks, state_.Options.Networkdrives)));
}

// Drive and directory.

void TfrmMain::DirectoryListBox1Change() {
    titleDrive_ = lstDirectory->DriveRoot();
    // The drive appears only in the minimized title; otherwise the stored value waits for the next
    // AppMini.
    if (minimized_) SetTitle(Text(ProgressTitle()));
    // Never cut: a cut path names another directory, which the next start
    // would select as the target.
    state_.Options.LastDirectory = lstDirectory->Directory();
    SaveSettings();
}

void TfrmMain::DriveComboBox1Change() {
    // On failure LastDirectory has not been assigned here yet, so it still leads back to the
    // previous drive. With "C:\Temp" stored and a failed switch to D:, the box returns to the root
    // of "C:\Temp".
    if (!lstDirectory->SetDrive(cbDrive->Drive())) {
        ShowInformation(kDriveChangeFailed);
        cbDrive->RestoreDrive(drives_.DriveRootOf(state_.Options.LastDirectory));
        SaveSettings();
        return;
    }
    state_.Options.LastDirectory = lstDirectory->Directory();
    SaveSettings();
}

// Commands.

void TfrmMain::OpenListEditor() {
    // The dialog pointers are QPointers: they are null when never set and also once the dialog has
    // been destroyed.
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
    // Showing the window again is a programmatic show, so frmMainShow reloads the settings and the
    // pattern list. The check skips this if something has already shown the window during the
    // dialog.
    if (!isVisible()) show();
}

void TfrmMain::mmHilfeClick() {
    // Calling an empty std::function would throw, so an unset help command is skipped.
    if (helpCommand_) helpCommand_();
}

void TfrmMain::mmEndClick() {
    // During a run this takes the same path as the Cancel button and does not itself close the
    // window.
    if (state_.Flags.Running)
        cmdEndClick();
    else
        close();
}

// Allow and Refuse settle the matter at once. AskCounts puts the question to the user, and only
// Yes goes on to stop the counts; No, Cancel or dismissing the box keeps the window open. Even
// after Yes, the result of StopAllCounts decides.
bool TfrmMain::FormCloseQuery() {
    switch (run_->RequestClose()) {
        case RunController::CloseVerdict::Allow:
            return true;
        case RunController::CloseVerdict::Refuse:
            return false;
        case RunController::CloseVerdict::AskCounts:
            break;
    }
    QMessageBox box(QMessageBox::Question, Text(kCloseQuestionCaption), Text(kCloseQuestionText),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    if (box.exec() != QMessageBox::Yes) return false;
    return run_->Counts().StopAllCounts();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // Starts as false so that the window stays open unless FormCloseQuery completes and agrees.
    bool allowed = false;
    Guard([&] { allowed = FormCloseQuery(); })();
    if (allowed)
        event->accept();
    else
        event->ignore();
}

// Minimize and restore.

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    // The event type is tested before the cast, which is valid only for mouse events. Returning
    // true consumes the double click, so the list does not handle it as well.
    if (watched == lstPatterns->viewport() && event->type() == QEvent::MouseButtonDblClick &&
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
    // Comparing the old and new states picks out the minimize edge alone: minimized to normal
    // gives was = true and is = false, hence AppRest, while normal to maximized calls neither.
    const bool was = change->oldState().testFlag(Qt::WindowMinimized);
    const bool is = windowState().testFlag(Qt::WindowMinimized);
    if (is && !was)
        AppMini();
    else if (was && !is)
        AppRest();
}

void TfrmMain::AppMini() {
    SetTitle(Text(ProgressTitle()));
    minimized_ = true;
}

void TfrmMain::AppRest() {
    SetTitle(Text(savedTitle_));
    minimized_ = false;
}

std::string TfrmMain::ProgressTitle() const {
    int percent = 0;
    {
        // Progress is shared with the run's thread, so the lock covers just the read of the
        // percentage; the text is put together after it is released.
        std::lock_guard<std::recursive_mutex> lock(state_.Lock);
        percent = state_.Progress.Meter.Percent();
    }
    return MinimizedTitle(savedTitle_, titleDrive_, percent);
}

void TfrmMain::SetTitle(const QString& title) {
    if (windowTitle() != title) setWindowTitle(title);
}

void TfrmMain::mmStoppableClick() {
    settings_.SaveSwitch(kStoppableSection, kStoppableKey, mmStoppable->isChecked());
}

bool TfrmMain::SelectDirectory(const std::string& path) {
    // The selection is held while the start dialog's answer is taken: nothing
    // is selected, so nothing can fail and fall back (see frmMainShow).
    if (holdSelection_) return true;
    return lstDirectory->SetDirectory(path);
}

std::string TfrmMain::CurrentDriveRoot() {
    return drives_.DriveRootOf(CurrentDirectory());
}

QString TfrmMain::ApplicationTitle() const {
    // While the window is minimized this is the progress title with drive and percentage, not the
    // plain saved one.
    return windowTitle();
}
QString TfrmMain::MainCaption() const {
    return windowTitle();
}

QStringList TfrmMain::PatternEntries() const {
    return ListEntries(*lstPatterns);
}

// Sorts a copy, then fills the list box and state_.PatternList from it, so that row n on screen is
// entry n of the state. Change both together. Nothing is saved here, and blank entries are not
// filtered out; frmMainShow does that before calling.
void TfrmMain::ReplacePatternEntries(const QStringList& entries) {
    QStringList sorted = entries;
    SortPatterns(sorted);
    lstPatterns->clear();
    lstPatterns->addItems(sorted);
    state_.PatternList.clear();
    for (const QString& entry : sorted) state_.PatternList.push_back(entry.toStdString());
}

void TfrmMain::ShowMainWindow() {
    // If the window was hidden, this also runs frmMainShow and so reloads the settings.
    show();
}

}  // namespace tidora
