#include "ui/win32/MainWindow.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <thread>

#include "engine/DisplayText.h"
#include "engine/Matcher.h"
#include "engine/ParallelWalk.h"
#include "ui/win32/ControlIds.h"
#include "ui/win32/Dialogs.h"

namespace tidora::win32ui {

namespace {

constexpr int kClientWidth = 559;
constexpr int kClientHeight = 361;
constexpr UINT kPostedMessage = WM_APP + 1;
constexpr UINT kTargetChecked = WM_APP + 2;
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 50;
// Start's look at its target: no answer within this time is a directory
// that cannot be reached.
constexpr DWORD kTargetCheckLimitMs = 3000;
constexpr const wchar_t* kQuestionCaption = L"Tidora - Question";

const Form& MainForm() {
    // The group boxes first (they take no focus), then the controls in the
    // order of the tab chain.
    static const Form form = {
        {GroupBox1, Kind::GroupBox, L"Drive / Directory:", 0, 8, 4, 169, 161},
        {GroupBox2, Kind::GroupBox, L"Filenames to delete:", 0, 184, 4, 137, 161},
        {GroupBox4, Kind::GroupBox, L"Options:", 0, 328, 4, 225, 161},
        {GroupBox3, Kind::GroupBox, L"Selected drive / directory", 0, 8, 172, 313, 37},
        {GroupBox5, Kind::GroupBox, L"Status of last Cleanup:", 0, 329, 172, 224, 81},
        {GroupBox6, Kind::GroupBox, L"Progress", 0, 8, 216, 105, 37},
        {ListBox1, Kind::ListBox, nullptr, 0, 192, 20, 121, 140},
        {DriveComboBox1, Kind::DriveSelector, nullptr, GroupBox1, 8, 16, 153, 19},
        {DirectoryListBox1, Kind::DirectoryList, nullptr, GroupBox1, 8, 40, 153, 116},
        {cmdStart, Kind::Button, L"St&art", 0, 120, 224, 61, 29},
        {cmdEnd, Kind::DefaultButton, L"&Cancel", 0, 188, 224, 65, 29},
        {cmdEdit, Kind::Button, L"File&list", 0, 260, 224, 61, 29},
        {Memo1, Kind::Log, nullptr, 0, 0, kClientHeight - 78, kClientWidth, 78},
        {chkSubs, Kind::CheckBox, L"Include subdirectories", 0, 336, 26, 177, 17},
        {chkAskDel, Kind::CheckBox, L"Confirm file deleting", GroupBox4, 8, 38, 177, 17},
        {chkHidden, Kind::CheckBox, L"Include hidden files", GroupBox4, 8, 58, 177, 17},
        {chkAllowReadOnly, Kind::CheckBox, L"Include Read-Only files", GroupBox4, 8, 78, 209, 17},
        {chkAllDrives, Kind::CheckBox, L"All drives (without Floppy/CD-ROM)", GroupBox4, 8, 99, 209,
         17},
        {chkHD, Kind::CheckBox, L"All lokal harddrives", GroupBox4, 32, 120, 137, 17},
        {chkNW, Kind::CheckBox, L"All networkdrives", GroupBox4, 32, 141, 153, 17},
        {lbDir, Kind::PathLabel, nullptr, GroupBox3, 8, 16, 297, 17},
        {Label1, Kind::Label, L"Files found :", GroupBox5, 8, 22, 100, 14},
        {Label2, Kind::Label, L"Files deleted :", GroupBox5, 9, 39, 100, 14},
        {Label3, Kind::Label, L"Bytes deleted :", GroupBox5, 9, 57, 100, 14},
        {lbfoundfiles, Kind::RightLabel, nullptr, GroupBox5, 116, 23, 100, 14},
        {lbAnzahl, Kind::RightLabel, nullptr, GroupBox5, 116, 41, 100, 14},
        {lbAnzahlBytes, Kind::RightLabel, nullptr, GroupBox5, 116, 57, 100, 14},
        {NM, Kind::Meter, nullptr, GroupBox6, 4, 16, 97, 17},
        {StatusBar1, Kind::StatusBar, nullptr, 0, 0, 259, 559, 24},
    };
    return form;
}

// Whatever a handler throws (a refused settings write) is shown as the
// application's general error message and ends that handler only.
void ShowError(HWND owner, const std::wstring& title, const std::exception& error) {
    MessageBoxW(owner, Wide(error.what()).c_str(), title.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace

std::string DirLabelText(LabelVariant variant, bool hd, bool nw) {
    if (hd && nw) {
        switch (variant) {
            case LabelVariant::Harddisks:
                return "All lokal harddisks / networkdrives";
            case LabelVariant::HarddisksNetworkdives:
                return "All lokal harddisks / networkdives";
            case LabelVariant::Harddrives:
                return "All lokal harddrives / networkdrives";
        }
    }
    if (nw) return "All networkdrives";
    if (hd)
        return variant == LabelVariant::Harddrives ? "All lokal harddrives" : "All lokal harddisks";
    return "Nothing selected";
}

MainWindow::MainWindow(DriveServices& drives, std::string settingsPath)
    : drives_(drives), settings_(std::move(settingsPath)), form_(MainForm()) {
    counts_ = std::make_unique<CountTasks>(state_, *this);
}

MainWindow::~MainWindow() {
    // The count tasks post to this window; stop them while it is whole.
    counts_.reset();
    if (accelerators_ != nullptr) DestroyAcceleratorTable(accelerators_);
}

HWND MainWindow::Create(int show) {
    title_ = kApplicationTitle;
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_SETFOREGROUND;
    window_ = CreateModeless(style, WS_EX_APPWINDOW | WS_EX_CONTROLPARENT, title_.c_str(), Proc,
                             reinterpret_cast<LPARAM>(this));
    if (window_ == nullptr) return nullptr;
    ACCEL keys[] = {{FVIRTKEY, VK_F1, static_cast<WORD>(mmHilfe)}};
    accelerators_ = CreateAcceleratorTableW(keys, 1);
    ShowWindow(window_, show);
    Guarded([this] { frmMainShow(); });
    return window_;
}

bool MainWindow::PreTranslate(MSG& message) {
    if (window_ == nullptr) return false;
    if (accelerators_ != nullptr && TranslateAcceleratorW(window_, accelerators_, &message))
        return true;
    return IsDialogMessageW(window_, &message) != FALSE;
}

INT_PTR CALLBACK MainWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<MainWindow*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->window_ = window;
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, DWLP_USER));
    if (self == nullptr) return FALSE;
    return self->Handle(message, wParam, lParam);
}

INT_PTR MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            dpi_ = DpiOf(window_);
            fonts_.Make(11, dpi_);
            CreateMenuBar();
            CreateControls(window_, form_, dpi_, fonts_);
            SetUpControls();
            FormCreate();
            SizeAndCenter(window_, kClientWidth, kClientHeight, dpi_);
            SendMessageW(window_, WM_SETICON, ICON_BIG,
                         reinterpret_cast<LPARAM>(
                             LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconId))));
            SetFocus(Item(ListBox1));
            return FALSE;
        }
        case WM_COMMAND:
            Command(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header->idFrom == static_cast<UINT_PTR>(Memo1) &&
                header->code == LVN_GETDISPINFOW) {
                LogText(*reinterpret_cast<NMLVDISPINFOW*>(lParam));
                return TRUE;
            }
            return FALSE;
        }
        case WM_MEASUREITEM: {
            auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            if (item->CtlID == static_cast<UINT>(DirectoryListBox1)) {
                MEASUREITEMSTRUCT measured = *item;
                measured.itemHeight = static_cast<UINT>(Scale(16, DpiOf(window_)));
                item->itemHeight = measured.itemHeight;
                return TRUE;
            }
            return FALSE;
        }
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            if (item->CtlID == static_cast<UINT>(DirectoryListBox1) && directories_) {
                directories_->Draw(*item);
                return TRUE;
            }
            return FALSE;
        }
        case WM_VKEYTOITEM:
            if (reinterpret_cast<HWND>(lParam) == Item(DirectoryListBox1) && directories_ &&
                LOWORD(wParam) == VK_RETURN) {
                Guarded([this] { directories_->Key(VK_RETURN); });
                return Result(window_, -2);
            }
            return Result(window_, -1);
        case WM_CTLCOLORSTATIC:
            if (reinterpret_cast<HWND>(lParam) == Item(lbDir)) {
                auto* dc = reinterpret_cast<HDC>(wParam);
                SetBkColor(dc, GetSysColor(COLOR_MENU));
                return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_MENU));
            }
            return FALSE;
        case WM_SETCURSOR:
            // The hourglass while a run is on, but never over Cancel.
            if (state_.Flags.Running && reinterpret_cast<HWND>(wParam) != Item(cmdEnd)) {
                SetCursor(LoadCursorW(nullptr, IDC_WAIT));
                return Result(window_, TRUE);
            }
            return FALSE;
        case WM_SIZE:
            if (wParam == SIZE_MINIMIZED && !state_.Minimized)
                AppMini();
            else if (wParam == SIZE_RESTORED && state_.Minimized)
                AppRest();
            return FALSE;
        case WM_TIMER:
            if (wParam == kRefreshTimer) SyncFromState();
            return TRUE;
        case kPostedMessage:
            RunPosted();
            return TRUE;
        case WM_DPICHANGED:
            ApplyDpi(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
            return TRUE;
        case WM_CLOSE: {
            bool allowed = false;
            Guarded([&] { allowed = FormCloseQuery(); });
            if (allowed) DestroyWindow(window_);
            return TRUE;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return TRUE;
        default:
            return FALSE;
    }
}

void MainWindow::Command(int id, int code) {
    switch (id) {
        case cmdStart:
            if (code == BN_CLICKED) Guarded([this] { cmdStartClick(); });
            break;
        case cmdEnd:
            if (code == BN_CLICKED) Guarded([this] { cmdEndClick(); });
            break;
        case IDCANCEL:
            // Esc is the Cancel button's, and only while it is there.
            if (IsWindowVisible(Item(cmdEnd)) && IsWindowEnabled(Item(cmdEnd)))
                Guarded([this] { cmdEndClick(); });
            break;
        case cmdEdit:
            if (code == BN_CLICKED) Guarded([this] { OpenListEditor(); });
            break;
        case mmEdit:
            Guarded([this] { OpenListEditor(); });
            break;
        case ListBox1:
            if (code == LBN_DBLCLK) Guarded([this] { OpenListEditor(); });
            break;
        case mmInfo:
            Guarded([this] { mmInfoClick(); });
            break;
        case mmHilfe:
            Guarded([this] { mmHilfeClick(); });
            break;
        case mmEnd:
            Guarded([this] { mmEndClick(); });
            break;
        case mmStoppable:
            Guarded([this] {
                const bool on =
                    (GetMenuState(settingsMenu_, mmStoppable, MF_BYCOMMAND) & MF_CHECKED) == 0;
                CheckMenuItem(settingsMenu_, mmStoppable,
                              MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
                settings_.SaveSwitch(kStoppableSection, kStoppableKey, on);
            });
            break;
        case chkSubs:
        case chkAskDel:
        case chkHidden:
        case chkAllowReadOnly:
        case chkAllDrives:
        case chkHD:
        case chkNW:
            if (code == BN_CLICKED) {
                Guarded([this, id] {
                    switch (id) {
                        case chkSubs:
                            chkSubsClick();
                            break;
                        case chkAskDel:
                            chkAskDelClick();
                            break;
                        case chkHidden:
                            chkHiddenClick();
                            break;
                        case chkAllowReadOnly:
                            chkAllowReadOnlyClick();
                            break;
                        case chkAllDrives:
                            chkAllDrivesClick();
                            break;
                        case chkHD:
                            chkHDClick();
                            break;
                        default:
                            chkNWClick();
                            break;
                    }
                });
            }
            break;
        case DriveComboBox1:
            if (code == CBN_SELCHANGE) Guarded([this] { DriveComboBox1Change(); });
            break;
        case DirectoryListBox1:
            if (directories_)
                Guarded([this, code] { directories_->Command(static_cast<WORD>(code)); });
            break;
        default:
            break;
    }
}

void MainWindow::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowError(window_, title_, error);
    }
}

bool MainWindow::Checked(int id) const {
    return SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// A state set by code runs the check box's handler as a click does.
void MainWindow::SetChecked(int id, bool checked) {
    if (Checked(id) == checked) return;
    SendMessageW(Item(id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    Command(id, BN_CLICKED);
}

void MainWindow::CreateMenuBar() {
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, mmEnd, L"&Exit");
    settingsMenu_ = CreatePopupMenu();
    AppendMenuW(settingsMenu_, MF_STRING, mmEdit, L"&Edit filelist");
    AppendMenuW(settingsMenu_, MF_STRING, mmStoppable,
                L"Stoppable &questions (Yes to all, Cancel run)");
    HMENU help = CreatePopupMenu();
    AppendMenuW(help, MF_STRING, mmHilfe, L"&Help\tF1");
    AppendMenuW(help, MF_STRING, mmInfo, L"&Info");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(settingsMenu_), L"&Settings");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"&?");
    SetMenu(window_, bar);
}

// What the designer set beyond the place and caption of each control.
void MainWindow::SetUpControls() {
    directories_ = std::make_unique<DirectoryList>(drives_, Item(DirectoryListBox1), Item(lbDir));
    directories_->OnChange([this] { Guarded([this] { DirectoryListBox1Change(); }); });
    SendMessageW(Item(ListBox1), LB_SETITEMHEIGHT, 0, Scale(13, dpi_));
    // Checked at design: no handler runs before the settings are read.
    SendMessageW(Item(chkSubs), BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(Item(chkAskDel), BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(window_, DM_SETDEFID, cmdEnd, 0);

    HWND status = Item(StatusBar1);
    SendMessageW(status, SB_SIMPLE, TRUE, 0);
    // The tooltip names what the status bar shows.
    HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0,
                               window_, nullptr, GetModuleHandleW(nullptr), nullptr);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(status);
    std::wstring tipText = L"Aktuell bearbeitet Datei";
    tool.lpszText = tipText.data();
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));

    HWND log = Item(Memo1);
    SendMessageW(log, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER,
                 LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH | LVCF_TEXT;
    std::wstring columnName = L"Log";
    column.pszText = columnName.data();
    column.cx = Scale(2000, dpi_);
    SendMessageW(log, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    SendMessageW(log, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_MENU)));
    SendMessageW(log, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_MENU)));
    SendMessageW(log, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(RGB(0, 0, 0)));
    FillDrives();
}

void MainWindow::FormCreate() {
    state_.SavedTitle = Utf8(title_);
    SetTitle(title_);
    state_.Flags.AbortRequested = false;
    ShowWindow(Item(cmdEnd), SW_HIDE);
    state_.Flags.Running = false;
    CleanupOptions& options = state_.Options;
    options.IncludeSubdirs = Checked(chkSubs);
    options.ConfirmDelete = Checked(chkAskDel);
    options.IncludeReadOnlyFiles = Checked(chkAllowReadOnly);
    options.AllDrives = Checked(chkAllDrives);
    options.LokalHarddisks = Checked(chkHD);
    options.Networkdrives = Checked(chkNW);
    EnableWindow(Item(chkHD), options.AllDrives);
    EnableWindow(Item(chkNW), options.AllDrives);
    state_.SearchAttributeMask = kMaskDirectories;
    options.IncludeHiddenFiles = false;
    for (int id : {lbfoundfiles, lbAnzahl, lbAnzahlBytes}) SetText(Item(id), std::wstring());
    state_.Minimized = false;
}

void MainWindow::frmMainShow() {
    settings_.LoadSettings(state_, *this);
    if (holdSelection_) {
        // Shown again by the start dialog: the selection stays the one the
        // user was asked about, whatever the file says now.
        state_.Options.LastDirectory = directories_->Directory();
    }
    CheckMenuItem(
        settingsMenu_, mmStoppable,
        MF_BYCOMMAND |
            (settings_.LoadSwitch(kStoppableSection, kStoppableKey) ? MF_CHECKED : MF_UNCHECKED));
    std::vector<std::string> list;
    settings_.LoadFileList(list);
    settings_.LoadFilters(state_.Filters);
    std::vector<std::string> entries;
    for (const std::string& entry : list) {
        // A blank entry (a hand-edited file) is no pattern.
        if (!IsBlankEntry(entry)) entries.push_back(entry);
    }
    ReplacePatternEntries(std::move(entries));

    const CleanupOptions options = state_.Options;
    SetChecked(chkAskDel, options.ConfirmDelete);
    SetChecked(chkSubs, options.IncludeSubdirs);
    SetChecked(chkHidden, options.IncludeHiddenFiles);
    SetChecked(chkAllowReadOnly, options.IncludeReadOnlyFiles);
    SetChecked(chkAllDrives, options.AllDrives);
    SetChecked(chkHD, options.LokalHarddisks);
    SetChecked(chkNW, options.Networkdrives);

    if (holdSelection_) return;
    const std::string last = state_.Options.LastDirectory;
    directories_->SetDirectory(last);
    SelectDrive(drives_.DriveRootOf(last));
}

void MainWindow::ShowAgain() {
    if (IsWindowVisible(window_)) return;
    ShowWindow(window_, SW_SHOW);
    Guarded([this] { frmMainShow(); });
}

void MainWindow::SaveSettings() {
    settings_.SaveSettings(state_);
}

// Option check boxes.

void MainWindow::chkSubsClick() {
    state_.Options.IncludeSubdirs = Checked(chkSubs);
    SaveSettings();
}

void MainWindow::chkAskDelClick() {
    state_.Options.ConfirmDelete = Checked(chkAskDel);
    SaveSettings();
}

void MainWindow::chkHiddenClick() {
    state_.Options.IncludeHiddenFiles = Checked(chkHidden);
    state_.SearchAttributeMask = Checked(chkHidden) ? kMaskWithHidden : kMaskDirectories;
    SaveSettings();
}

void MainWindow::chkAllowReadOnlyClick() {
    state_.Options.IncludeReadOnlyFiles = Checked(chkAllowReadOnly);
    SaveSettings();
}

void MainWindow::chkAllDrivesClick() {
    const bool all = Checked(chkAllDrives);
    state_.Options.AllDrives = all;
    EnableWindow(Item(chkHD), all);
    EnableWindow(Item(chkNW), all);
    EnableWindow(Item(DirectoryListBox1), !all);
    EnableWindow(Item(DriveComboBox1), !all);
    if (all)
        UpdateDirLabel(LabelVariant::Harddisks);
    else
        directories_->ShowInLabel();
    SaveSettings();
}

void MainWindow::chkHDClick() {
    state_.Options.LokalHarddisks = Checked(chkHD);
    if (Checked(chkAllDrives))
        UpdateDirLabel(LabelVariant::HarddisksNetworkdives);
    else
        directories_->ShowInLabel();
    SaveSettings();
}

void MainWindow::chkNWClick() {
    state_.Options.Networkdrives = Checked(chkNW);
    if (Checked(chkAllDrives))
        UpdateDirLabel(LabelVariant::Harddisks);
    else
        directories_->ShowInLabel();
    SaveSettings();
}

void MainWindow::UpdateDirLabel(LabelVariant variant) {
    SetText(Item(lbDir),
            DirLabelText(variant, state_.Options.LokalHarddisks, state_.Options.Networkdrives));
}

// Drive and directory.

void MainWindow::FillDrives() {
    HWND combo = Item(DriveComboBox1);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    driveRoots_.clear();
    for (const DriveInfo& drive : drives_.DriveRoots()) {
        std::wstring text = Wide(drive.Text);
        CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        driveRoots_.push_back(drive.Root);
    }
}

std::string MainWindow::SelectedDrive() const {
    const auto index = SendMessageW(Item(DriveComboBox1), CB_GETCURSEL, 0, 0);
    if (index < 0 || static_cast<size_t>(index) >= driveRoots_.size()) return {};
    return driveRoots_[static_cast<size_t>(index)];
}

void MainWindow::SelectDrive(const std::string& root) {
    const std::wstring wanted = Wide(root);
    for (size_t i = 0; i < driveRoots_.size(); ++i) {
        if (_wcsicmp(Wide(driveRoots_[i]).c_str(), wanted.c_str()) == 0) {
            SendMessageW(Item(DriveComboBox1), CB_SETCURSEL, i, 0);
            return;
        }
    }
}

void MainWindow::DirectoryListBox1Change() {
    state_.TitleDrive = directories_->DriveRoot();
    if (state_.Minimized) SetTitle(Wide(state_.ProgressTitle()));
    // Never cut: a cut path names another directory.
    state_.Options.LastDirectory = directories_->Directory();
    if (!holdSelection_) SaveSettings();
}

void MainWindow::DriveComboBox1Change() {
    if (!directories_->SetDrive(SelectedDrive())) {
        ShowInformation("The last drive / directory will be selected.");
        SelectDrive(drives_.DriveRootOf(state_.Options.LastDirectory));
        SaveSettings();
        return;
    }
    state_.Options.LastDirectory = directories_->Directory();
    SaveSettings();
}

bool MainWindow::SelectDirectory(const std::string& path) {
    if (holdSelection_) return true;
    return directories_->SetDirectory(path);
}

std::string MainWindow::CurrentDriveRoot() {
    return drives_.DriveRootOf(CurrentDirectory());
}

// Running and idle.

void MainWindow::EnterRunningState() {
    ShowWindow(Item(cmdEnd), SW_SHOW);
    for (int id : {cmdStart, cmdEdit, chkAskDel, chkSubs, chkHidden, chkAllowReadOnly,
                   DriveComboBox1, DirectoryListBox1, ListBox1, chkAllDrives}) {
        EnableWindow(Item(id), FALSE);
    }
    SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(cmdEnd)), TRUE);
    EnableWindow(Item(chkHD), FALSE);
    EnableWindow(Item(chkNW), FALSE);
}

void MainWindow::EnterIdleState() {
    EnableWindow(Item(chkAskDel), TRUE);
    ShowWindow(Item(cmdEnd), SW_HIDE);
    for (int id : {cmdStart, cmdEdit, chkSubs, chkHidden, chkAllowReadOnly}) {
        EnableWindow(Item(id), TRUE);
    }
    const bool all = state_.Options.AllDrives;
    EnableWindow(Item(DriveComboBox1), !all);
    EnableWindow(Item(DirectoryListBox1), !all);
    if (all) UpdateDirLabel(LabelVariant::Harddrives);
    EnableWindow(Item(ListBox1), TRUE);
    EnableWindow(Item(chkAllDrives), TRUE);
    EnableWindow(Item(chkHD), all);
    EnableWindow(Item(chkNW), all);
}

// The cleanup run.

void MainWindow::cmdStartClick() {
    // A cancelled run may still be unwinding: the next one begins only after
    // it has reached its end.
    if (runActive_ || checkingTarget_) return;
    state_.Log.Clear();
    for (int id : {lbfoundfiles, lbAnzahl, lbAnzahlBytes}) SetText(Item(id), std::wstring());
    SyncFromState();
    if (!CanStart()) return;

    // The run goes over the directory as it was selected when the dialog
    // showed it.
    const HeldDirectory target = directories_->Held();
    const std::string driveRoot = SelectedDrive();
    if (!AskStartDialog()) return;
    if (state_.Options.AllDrives) {
        ContinueStart(target, StartTarget{});
        return;
    }

    // The drive's kind and the directory opened again, on a thread of their
    // own: the window never waits on a file system.
    checkingTarget_ = true;
    struct Check {
        std::mutex Mutex;
        bool Taken = false;
    };
    auto check = std::make_shared<Check>();
    const auto taken = [check] {
        std::lock_guard<std::mutex> lock(check->Mutex);
        return std::exchange(check->Taken, true);
    };
    std::thread([this, taken, target, driveRoot, &drives = drives_] {
        auto found = std::make_shared<StartTarget>(CheckStartTarget(drives, driveRoot, target));
        PostToUserInterface([this, taken, target, found] {
            if (!taken()) ContinueStart(target, std::move(*found));
        });
    }).detach();
    // A timer of its own, taken by whichever comes first.
    std::thread([this, taken, target] {
        Sleep(kTargetCheckLimitMs);
        PostToUserInterface([this, taken, target] {
            if (taken()) return;
            StartTarget gone;
            gone.Check = HeldCheck::Gone;
            ContinueStart(target, std::move(gone));
        });
    }).detach();
}

bool MainWindow::CanStart() {
    if (state_.PatternList.empty()) {
        ShowInformation("The filelist is still empty. Please edit first the filelist.");
        return false;
    }
    if (state_.Options.AllDrives && !state_.Options.LokalHarddisks &&
        !state_.Options.Networkdrives) {
        ShowInformation(
            "Please select a drivetype to cleanup.\n(lokal drives and/or networkdrives)");
        return false;
    }
    return true;
}

bool MainWindow::AskStartDialog() {
    const CleanupOptions shownOptions = state_.Options;
    const std::vector<std::string> shownPatterns = state_.PatternList;
    const FileFilters shownFilters = state_.Filters;

    StartSummary summary;
    summary.AllDrives = Checked(chkAllDrives);
    summary.LokalHarddisks = Checked(chkHD);
    summary.Networkdrives = Checked(chkNW);
    summary.Drive = SelectedDrive();
    summary.Directory = directories_->Directory();
    summary.Options = state_.Options;
    summary.Patterns = state_.PatternList;
    summary.Filters = state_.Filters;

    holdSelection_ = true;
    ShowWindow(window_, SW_HIDE);
    const bool confirmed = RunStartDialog(window_, title_, summary);
    // Whatever closed the dialog, the window shows again and reads the settings.
    ShowAgain();
    holdSelection_ = false;
    if (!confirmed) return false;

    // Yes was said to what the dialog showed; a second instance may have
    // changed the settings file meanwhile.
    CleanupOptions reloaded = state_.Options;
    reloaded.LastDirectory = shownOptions.LastDirectory;
    if (!(reloaded == shownOptions) || state_.PatternList != shownPatterns ||
        !(state_.Filters == shownFilters)) {
        ShowInformation(
            "The options or the filelist were changed while the start dialog was open.\n"
            "Nothing was deleted.");
        return false;
    }
    return true;
}

void MainWindow::ContinueStart(const HeldDirectory& target, StartTarget found) {
    checkingTarget_ = false;
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        PostMessageW(window_, WM_CLOSE, 0, 0);
        return;
    }
    const bool all = state_.Options.AllDrives;
    if (!all && !found.CdRom && found.Check != HeldCheck::Same) {
        const std::string shown = DisplayPath(target.Path);
        ShowInformation(found.Check == HeldCheck::Gone
                            ? "The directory  " + shown +
                                  "  does not exist any more.\nNothing was deleted."
                            : "The directory  " + shown +
                                  "  is not the one you confirmed any more: it was moved "
                                  "or replaced.\nNothing was deleted.");
        return;
    }
    BeginRun();
    try {
        engine_.PreparePatterns();
        if (!all && found.CdRom) {
            ShowInformation("CD-ROM drives couldn't be cleaned.");
        } else {
            RunPlan plan;
            plan.AllDrives = all;
            plan.Target = std::move(found.Dir);
            plan.Path = target.Path;
            if (!all) {
                BeginTarget(engine_, *counts_, plan.Path, found.Kind);
                plan.TargetBegun = true;
            }
            RunOnRunThread(std::move(plan));
            return;
        }
    } catch (const std::exception& error) {
        ShowError(window_, title_, error);
    }
    EndRun();
}

void MainWindow::BeginRun() {
    runActive_ = true;
    state_.Flags.AbortRequested = false;
    state_.Flags.Running = true;
    EnterRunningState();
    state_.Counters = RunCounters{};
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    ShowScrollBar(Item(Memo1), SB_BOTH, FALSE);
}

void MainWindow::RunOnRunThread(RunPlan plan) {
    engine_.DeletionThreads = DefaultDeletionThreads();
    engine_.WindowThread = [this](const std::function<void()>& fn) { runUi_.OnWindowThread(fn); };
    SetTimer(window_, kRefreshTimer, kRefreshMs, nullptr);
    auto owned = std::make_shared<RunPlan>(std::move(plan));
    runThread_.Start(
        *this,
        [this, owned] {
            RunTargets(
                engine_, *counts_, drives_, std::move(*owned), [this](const std::string& target) {
                    // Entering the drive and listing it wait on its file
                    // system: here, on the run's thread.
                    auto visit =
                        std::make_shared<DirectoryVisit>(DirectoryList::Visit(drives_, target));
                    runUi_.OnWindowThread([this, visit, &target] {
                        directories_->Enter(std::move(*visit));
                        SelectDrive(drives_.DriveRootOf(target));
                    });
                });
        },
        [this] { RunEnded(); });
}

void MainWindow::RunEnded() {
    KillTimer(window_, kRefreshTimer);
    engine_.WindowThread = nullptr;
    try {
        runThread_.Join();
    } catch (const std::exception& error) {
        ShowError(window_, title_, error);
    }
    EndRun();
}

void MainWindow::EndRun() {
    FinishRunLog(state_);
    state_.Status.Clear();
    ShowScrollBar(Item(Memo1), SB_BOTH, TRUE);
    EnterIdleState();
    SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(cmdStart)), TRUE);
    state_.Flags.Running = false;
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
    SyncFromState();

    const RunCounters counters = state_.Counters;
    SetText(Item(lbfoundfiles), RightAligned10(FormatNumber(counters.FilesFound)));
    SetText(Item(lbAnzahl), RightAligned10(FormatNumber(counters.FilesDeleted)));
    SetText(Item(lbAnzahlBytes), RightAligned10(FormatNumber(counters.BytesDeleted)));
    ShowInformation(TotalsMessage(counters, [this](int64_t value) { return FormatNumber(value); }));
    state_.Progress.Meter.SetCompleted(0);
    runActive_ = false;
    SyncFromState();
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        PostMessageW(window_, WM_CLOSE, 0, 0);
    }
}

void MainWindow::cmdEndClick() {
    if (!state_.Flags.Running) return;
    // The run holds still while the user decides.
    state_.Pause.Pause();
    struct ResumeAtEnd {
        RunPause& pause;
        ~ResumeAtEnd() { pause.Resume(); }
    } resume{state_.Pause};
    const int answer = MessageBoxW(window_, L"Do you really want to cancel ?", kQuestionCaption,
                                   MB_YESNO | MB_ICONQUESTION);
    if (answer == IDYES) {
        state_.Flags.AbortRequested = true;
        state_.Flags.Running = false;
        ShowWindow(Item(cmdEnd), SW_HIDE);
        EnableWindow(Item(cmdStart), TRUE);
        EnableWindow(Item(cmdEdit), TRUE);
        counts_->StopAllCounts();
    } else {
        state_.Flags.AbortRequested = false;
        state_.Flags.Running = true;
        ShowWindow(Item(cmdEnd), SW_SHOW);
        EnableWindow(Item(cmdStart), FALSE);
        EnableWindow(Item(cmdEdit), FALSE);
    }
    SyncFromState();
}

// Commands.

void MainWindow::OpenListEditor() {
    if (state_.Flags.Running) return;
    RunListEditor(*this);
}

void MainWindow::mmInfoClick() {
    if (state_.Flags.Running) return;
    ShowWindow(window_, SW_HIDE);
    RunAboutBox(window_, title_);
    ShowAgain();
}

void MainWindow::mmHilfeClick() {
    OpenHelp(window_, title_);
}

void MainWindow::mmEndClick() {
    if (state_.Flags.Running)
        cmdEndClick();
    else
        PostMessageW(window_, WM_CLOSE, 0, 0);
}

bool MainWindow::FormCloseQuery() {
    if (state_.Flags.Running) {
        cmdEndClick();
        return false;
    }
    if (checkingTarget_ || runActive_) {
        // A cancelled walk is still unwinding: close once it is done.
        closeAfterRun_ = true;
        return false;
    }
    if (counts_->RunningCountTasks() > 0) {
        const int answer = MessageBoxW(window_, L"One prozess is still running. Kill it ?",
                                       L"Confirm", MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer != IDYES) return false;
        return counts_->StopAllCounts();
    }
    return true;
}

void MainWindow::AppMini() {
    SetTitle(Wide(state_.ProgressTitle()));
    state_.Minimized = true;
}

void MainWindow::AppRest() {
    SetTitle(title_);
    state_.Minimized = false;
}

void MainWindow::SetTitle(const std::wstring& title) {
    SetText(window_, title);
}

// The engine's view of the window.

void MainWindow::SyncFromState() {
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
        percent = static_cast<int>(state_.Progress.Meter.Percent());
    }
    if (statusChanged) {
        const std::wstring text = Wide(status);
        SendMessageW(Item(StatusBar1), SB_SETTEXTW, SB_SIMPLEID,
                     reinterpret_cast<LPARAM>(text.c_str()));
    }
    SendMessageW(Item(NM), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    if (titlePending_.exchange(false) && state_.Minimized) SetTitle(Wide(state_.ProgressTitle()));
    SyncLog();
}

void MainWindow::SyncLog() {
    size_t rows = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(state_.Lock);
        rows = state_.Log.Count();
    }
    HWND log = Item(Memo1);
    if (rows == logRows_) {
        InvalidateRect(log, nullptr, FALSE);
        return;
    }
    logRows_ = rows;
    SendMessageW(log, LVM_SETITEMCOUNT, rows, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
    InvalidateRect(log, nullptr, FALSE);
    if (rows > 0) SendMessageW(log, LVM_ENSUREVISIBLE, rows - 1, FALSE);
}

void MainWindow::LogText(NMLVDISPINFOW& info) {
    if ((info.item.mask & LVIF_TEXT) == 0) return;
    std::string line;
    {
        std::lock_guard<std::recursive_mutex> lock(state_.Lock);
        const auto row = static_cast<size_t>(info.item.iItem);
        if (row < state_.Log.Count()) line = state_.Log.Line(row);
    }
    logLine_ = Wide(line);
    info.item.pszText = logLine_.data();
}

void MainWindow::ProcessMessages() {
    SyncFromState();
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (!PreTranslate(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

void MainWindow::ShowProgressTitle() {
    titlePending_ = true;
}

DeletionAnswer MainWindow::ConfirmDeletion(const DeletionQuestion& question) {
    SyncLog();
    const std::wstring path = Wide(question.Path);
    SendMessageW(Item(StatusBar1), SB_SETTEXTW, SB_SIMPLEID,
                 reinterpret_cast<LPARAM>(path.c_str()));
    // A destructive question: Enter must not delete.
    const int answer = MessageBoxW(window_, Wide(question.Text).c_str(), L"Tidora - Confirmation",
                                   MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    return answer == IDYES ? DeletionAnswer::Yes : DeletionAnswer::No;
}

void MainWindow::ShowInformation(const std::string& text) {
    Inform(window_, WindowText(window_), text);
}

std::string MainWindow::FormatNumber(int64_t value) {
    return FormatWholeNumber(value);
}

void MainWindow::PostToUserInterface(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(postedMutex_);
        posted_.push_back(std::move(fn));
    }
    PostMessageW(window_, kPostedMessage, 0, 0);
}

void MainWindow::RunPosted() {
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(postedMutex_);
            if (posted_.empty()) break;
            fn = std::move(posted_.front());
            posted_.pop_front();
        }
        Guarded(fn);
        SyncFromState();
    }
}

std::vector<std::string> MainWindow::PatternEntries() const {
    return ListEntries(Item(ListBox1));
}

void MainWindow::ReplacePatternEntries(std::vector<std::string> entries) {
    HWND list = Item(ListBox1);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const std::string& entry : entries) {
        const std::wstring wide = Wide(entry);
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    }
    // The list box's order is the pattern list's.
    state_.PatternList = ListEntries(list);
}

void MainWindow::ApplyDpi(UINT dpi, const RECT* suggested) {
    dpi_ = dpi;
    fonts_.Make(11, dpi_);
    PlaceControls(window_, form_, dpi_, fonts_);
    SendMessageW(Item(ListBox1), LB_SETITEMHEIGHT, 0, Scale(13, dpi_));
    SendMessageW(Item(DirectoryListBox1), LB_SETITEMHEIGHT, 0, Scale(16, dpi_));
    if (suggested != nullptr) SizeForDpi(window_, kClientWidth, kClientHeight, dpi_, *suggested);
}

}  // namespace tidora::win32ui
