/*
 * Drives the main window: it turns the dialog's messages into handlers, carries settings between
 * the file, the controls and state_, and shows the progress of a run. Proc finds the object
 * through DWLP_USER, Handle sorts the messages, and commands pass through Command and Clicked to
 * their handlers inside Guarded. The run controller is given this object and works on the same
 * state_, whose status, log and percentage are read here under state_.Lock. Create has to come
 * first, and the message loop must offer its messages to PreTranslate. During a run
 * ProcessMessages pumps messages itself, so handlers can be entered while the run is still under
 * way.
 */
#include "ui/win32/MainWindow.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <exception>

#include "engine/matching/Matcher.h"
#include "engine/run/DisplayText.h"
#include "ui/core/PatternListRules.h"
#include "ui/win32/ControlIds.h"
#include "ui/win32/Dialogs.h"

namespace tidora::win32ui {

MainWindow::MainWindow(DriveServices& drives, std::string settingsPath)
    : drives_(drives), settings_(std::move(settingsPath)), form_(MainForm()) {
    // Made in the constructor's body, when the members handed to it have been constructed.
    run_ = std::make_unique<RunController>(state_, *this, pump_, drives_, *this);
}

MainWindow::~MainWindow() {
    // The run and its counts post to this window; stop them while it is whole.
    run_.reset();
    // Null when Create was never called or failed. A table made by CreateAcceleratorTableW belongs
    // to the program and not to the window, so it is freed here.
    if (accelerators_ != nullptr) DestroyAcceleratorTable(accelerators_);
}

HWND MainWindow::Create(int show) {
    title_ = kApplicationTitle;
    // WM_INITDIALOG is handled inside this call: Proc has set window_ and InitDialog has built the
    // controls by the time it returns.
    window_ = CreateModeless(form_, title_, Proc, reinterpret_cast<LPARAM>(this));
    if (window_ == nullptr) return nullptr;
    // F1 helps from anywhere, during a run too (Esc is the dialog's own).
    ACCEL keys[] = {{FVIRTKEY, VK_F1, static_cast<WORD>(MenuId(form_, "mmHilfe"))}};
    // The key arrives as WM_COMMAND with the menu item's id, so F1 runs through Command and
    // Clicked just as the menu item does.
    accelerators_ = CreateAcceleratorTableW(keys, 1);
    // Shown with the settings read, so that the first paint shows them.
    Guarded([this] { frmMainShow(); });
    ShowWindow(window_, show);
    return window_;
}

bool MainWindow::PreTranslate(MSG& message) {
    // True means that the message has been dealt with and must not be dispatched again. The
    // accelerators come before IsDialogMessageW, which could otherwise take the key for itself.
    if (window_ == nullptr) return false;
    if (accelerators_ != nullptr && TranslateAcceleratorW(window_, accelerators_, &message))
        return true;
    return IsDialogMessageW(window_, &message) != FALSE;
}

INT_PTR CALLBACK MainWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<MainWindow*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        // Set here and not only from CreateModeless's result, because InitDialog needs the handle
        // before that call returns.
        self->window_ = window;
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, DWLP_USER));
    // Messages that come before WM_INITDIALOG have no object yet and are left to the default
    // handling.
    if (self == nullptr) return FALSE;
    return self->Handle(message, wParam, lParam);
}

INT_PTR MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            InitDialog();
            // FALSE keeps the focus that InitDialog has set; TRUE would let the dialog manager
            // choose the control.
            return FALSE;
        case WM_COMMAND:
            Command(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            // The log's list view holds no text of its own: it asks for each row when it paints
            // it, and LogText answers from state_.Log.
            if (header->idFrom == static_cast<UINT_PTR>(ControlId(form_, "Memo1")) &&
                header->code == LVN_GETDISPINFOW) {
                LogText(*reinterpret_cast<NMLVDISPINFOW*>(lParam));
                return TRUE;
            }
            return FALSE;
        }
        case WM_MEASUREITEM:
            // Can arrive while CreateControls is still making the controls, so MeasureItem uses
            // only form_ and window_ and not directories_.
            return MeasureItem(*reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)) ? TRUE : FALSE;
        case WM_DRAWITEM:
            return DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)) ? TRUE : FALSE;
        case WM_VKEYTOITEM:
            return Result(window_, KeyToItem(reinterpret_cast<HWND>(lParam), LOWORD(wParam)));
        case WM_CTLCOLORSTATIC:
            if (reinterpret_cast<HWND>(lParam) == Item("lbDir")) {
                auto* dc = reinterpret_cast<HDC>(wParam);
                // The background colour is painted behind the letters and the brush over the rest
                // of the label, so both must be the same. The brush is returned directly and not
                // through Result, because the dialog manager takes the return value itself as the
                // answer to this message.
                SetBkColor(dc, GetSysColor(COLOR_MENU));
                return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_MENU));
            }
            return FALSE;
        case WM_SETCURSOR:
            // The hourglass while a run is on, but never over Cancel.
            if (state_.Flags.Running && reinterpret_cast<HWND>(wParam) != Item("cmdEnd")) {
                SetCursor(LoadCursorW(nullptr, IDC_WAIT));
                // TRUE as the message's result stops further handling, which would otherwise set
                // the arrow again.
                return Result(window_, TRUE);
            }
            return FALSE;
        case WM_SIZE:
            Resized(wParam);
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
        case WM_CLOSE:
            Close();
            // TRUE keeps the dialog's default handling away, which would turn the close box into
            // an IDCANCEL command, and that is the Cancel button's here.
            return TRUE;
        case kWakeMessage:
            // There is nothing to do: a message in the queue is enough to make a waiting message
            // loop return.
            return TRUE;
        case WM_DESTROY:
            PostQuitMessage(0);
            return TRUE;
        default:
            return FALSE;
    }
}

void MainWindow::InitDialog() {
    // The order matters. The DPI is needed to make and scale the controls, SetUpControls and
    // FormCreate need the controls to exist, and the menu bar is in place before SizeAndCenter,
    // since it takes height from the client area.
    dpi_ = DpiOf(window_);
    CreateMenuBar();
    CreateControls(window_, form_, dpi_, fonts_);
    SetUpControls();
    FormCreate();
    SizeAndCenter(window_, form_, dpi_);
    SendMessageW(
        window_, WM_SETICON, ICON_BIG,
        reinterpret_cast<LPARAM>(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconId))));
    SetFocus(Item("ListBox1"));
}

// Enter in the directory list opens the directory, as a double click does.
int MainWindow::KeyToItem(HWND list, WORD key) {
    if (list != Item("DirectoryListBox1") || !directories_ || key != VK_RETURN) return -1;
    Guarded([this] { directories_->Key(VK_RETURN); });
    return -2;
}

void MainWindow::Resized(WPARAM kind) {
    // SIZE_RESTORED comes with ordinary size changes too, so minimized_ tells a real return from
    // the task bar; it also keeps a repeated SIZE_MINIMIZED from running AppMini twice.
    if (kind == SIZE_MINIMIZED && !minimized_)
        AppMini();
    else if (kind == SIZE_RESTORED && minimized_)
        AppRest();
}

void MainWindow::Close() {
    // Stays false when FormCloseQuery throws: Guarded shows the error and the window remains open.
    bool allowed = false;
    Guarded([&] { allowed = FormCloseQuery(); });
    if (allowed) DestroyWindow(window_);
}

bool MainWindow::MeasureItem(MEASUREITEMSTRUCT& item) const {
    if (item.CtlID == static_cast<UINT>(ControlId(form_, "DirectoryListBox1"))) {
        // 16 pixels at 96 DPI, 24 at 144.
        item.itemHeight = static_cast<UINT>(Scale(16, DpiOf(window_)));
        return true;
    }
    // An itemID of -1 asks for the selection field, any other for a row of the list: 13 and 16
    // pixels at 96 DPI, 20 and 24 at 144.
    if (item.CtlID == static_cast<UINT>(ControlId(form_, "DriveComboBox1"))) {
        // The selection field keeps the design's height of 19.
        item.itemHeight = static_cast<UINT>(
            Scale(item.itemID == static_cast<UINT>(-1) ? 13 : 16, DpiOf(window_)));
        return true;
    }
    return false;
}

bool MainWindow::DrawItem(const DRAWITEMSTRUCT& item) const {
    // directories_ is null until SetUpControls has run; a request to draw before then is left
    // unanswered.
    if (item.CtlID == static_cast<UINT>(ControlId(form_, "DirectoryListBox1")) && directories_) {
        directories_->Draw(item);
        return true;
    }
    if (item.CtlID == static_cast<UINT>(ControlId(form_, "DriveComboBox1"))) {
        DrawDrive(item);
        return true;
    }
    return false;
}

void MainWindow::Command(int id, int code) {
    // Returns whether or not the button could be pressed, so Esc never closes the window.
    if (id == IDCANCEL) {
        // Esc is the Cancel button's, and only while it is there.
        if (IsWindowVisible(Item("cmdEnd")) && IsWindowEnabled(Item("cmdEnd")))
            Guarded([this] { cmdEndClick(); });
        return;
    }
    // Menu items are looked up before the notification code is tested, because a menu choice comes
    // with code 0 and an accelerator with code 1.
    const std::string_view item = MenuName(form_, id);
    if (!item.empty()) {
        Clicked(item);
        return;
    }
    const std::string_view name = ControlName(form_, id);
    if (name == "ListBox1") {
        if (code == LBN_DBLCLK) Guarded([this] { OpenListEditor(); });
    } else if (name == "DriveComboBox1") {
        if (code == CBN_SELCHANGE) Guarded([this] { DriveComboBox1Change(); });
    } else if (name == "DirectoryListBox1") {
        // The list box can send notifications before SetUpControls has made directories_.
        if (directories_) Guarded([this, code] { directories_->Command(static_cast<WORD>(code)); });
    } else if (code == BN_CLICKED) {
        Clicked(name);
    }
}

// A button, check box or menu command, by its object name.
void MainWindow::Clicked(std::string_view name) {
    // Guarded runs the handler before it returns, so the captured view still points to valid text.
    // A name that no branch matches does nothing.
    Guarded([this, name] {
        if (name == "cmdStart") {
            cmdStartClick();
        } else if (name == "cmdEnd") {
            cmdEndClick();
        } else if (name == "cmdEdit" || name == "mmEdit") {
            OpenListEditor();
        } else if (name == "mmFilters") {
            mmFiltersClick();
        } else if (name == "mmInfo") {
            mmInfoClick();
        } else if (name == "mmHilfe") {
            mmHilfeClick();
        } else if (name == "mmEnd") {
            mmEndClick();
        } else if (name == "mmStoppable") {
            // The menu's check mark itself holds this switch: StoppableQuestions reads it back for
            // each question, so a change made during a run counts from the next question on.
            const bool on = !StoppableQuestions();
            CheckMenu("mmStoppable", on);
            settings_.SaveSwitch(kStoppableSection, kStoppableKey, on);
        } else if (name == "mmTrash") {
            // The option is changed first and the mark is set from it, so the two cannot disagree.
            state_.Options.MoveToTrash = !state_.Options.MoveToTrash;
            CheckMenu("mmTrash", state_.Options.MoveToTrash);
            SaveSettings();
        } else if (name == "mmReview") {
            state_.Options.ReviewMatches = !state_.Options.ReviewMatches;
            CheckMenu("mmReview", state_.Options.ReviewMatches);
            SaveSettings();
        } else if (name == "chkSubs") {
            chkSubsClick();
        } else if (name == "chkAskDel") {
            chkAskDelClick();
        } else if (name == "chkHidden") {
            chkHiddenClick();
        } else if (name == "chkAllowReadOnly") {
            chkAllowReadOnlyClick();
        } else if (name == "chkAllDrives") {
            chkAllDrivesClick();
        } else if (name == "chkHD") {
            chkHDClick();
        } else if (name == "chkNW") {
            chkNWClick();
        }
    });
}

void MainWindow::CheckMenu(std::string_view name, bool checked) {
    // settingsMenu_ is set by CreateMenuBar, which must therefore have run before this.
    CheckMenuItem(settingsMenu_, MenuId(form_, name),
                  MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

// The commands that change how the run under way disposes of its files,
// off during a run. Edit filelist stays on, as in the Linux window: its
// handler does nothing while a run is on.
void MainWindow::EnableMenus(bool enabled) {
    for (const char* name : {"mmTrash", "mmReview"}) {
        EnableMenuItem(settingsMenu_, MenuId(form_, name),
                       MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    }
}

bool MainWindow::StoppableQuestions() const {
    return (GetMenuState(settingsMenu_, MenuId(form_, "mmStoppable"), MF_BYCOMMAND) & MF_CHECKED) !=
           0;
}

// Handlers run inside Windows callbacks, and an exception must not travel through the system's
// frames. Only types derived from std::exception are caught, so handlers should throw nothing
// else.
void MainWindow::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        // Whatever a handler throws (a refused settings write) ends that
        // handler only, shown as the program's general error message.
        ShowError(error);
    }
}

bool MainWindow::Checked(std::string_view name) const {
    return SendMessageW(Item(name), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// A state set by code runs the check box's handler as a click does.
void MainWindow::SetChecked(std::string_view name, bool checked) {
    // An unchanged box runs no handler and so causes no save. BM_SETCHECK sends no click of its
    // own, which is why Clicked is called after it.
    if (Checked(name) == checked) return;
    SendMessageW(Item(name), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    Clicked(name);
}

// The menu bar of the form's table. The items this window does not offer
// are left out rather than shown without a use: Undo, since the Recycle Bin
// gives files back only through its own Restore (the trash layer puts
// nothing back on Windows).
void MainWindow::CreateMenuBar() {
    static constexpr std::string_view kNotOffered[] = {
        "mmUndo",
    };
    HMENU bar = CreateMenu();
    for (const Menu& menu : form_.Menus) {
        HMENU popup = CreatePopupMenu();
        for (const MenuItem& item : menu.Items) {
            // A left out item has no entry in the menu, but the table and the ids that MenuId
            // gives stay as they are.
            if (std::find(std::begin(kNotOffered), std::end(kNotOffered), item.Name) !=
                std::end(kNotOffered)) {
                continue;
            }
            std::wstring caption = Wide(item.Caption);
            // The key that acts as this item, beside it.
            for (const KeyCommand& key : form_.Keys) {
                if (std::string_view(key.Command) == item.Name) caption += L"\t" + Wide(key.Key);
            }
            AppendMenuW(popup, MF_STRING, static_cast<UINT_PTR>(MenuId(form_, item.Name)),
                        caption.c_str());
        }
        // CheckMenu, EnableMenus and StoppableQuestions work on this popup later.
        if (std::string_view(menu.Name) == "mmEinstell") settingsMenu_ = popup;
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), Wide(menu.Caption).c_str());
    }
    // From here on the window owns the bar with its popups and destroys them with itself.
    SetMenu(window_, bar);
}

// What the designer set beyond the place and caption of each control.
void MainWindow::SetUpControls() {
    directories_ =
        std::make_unique<DirectoryList>(drives_, Item("DirectoryListBox1"), Item("lbDir"));
    // Guarded here as well, because a change can also come from SetDirectory: an error in the
    // handler is then shown without cutting short the steps of whoever called it.
    directories_->OnChange([this] { Guarded([this] { DirectoryListBox1Change(); }); });
    SendMessageW(Item("ListBox1"), LB_SETITEMHEIGHT, 0, Scale(13, dpi_));
    // The results line up on the right: "%10.n" pads with spaces, which are
    // narrower than digits in a proportional font.
    for (const char* result : {"lbfoundfiles", "lbAnzahl", "lbAnzahlBytes"}) {
        // The alignment is a number in the style's low bits and not a flag, so the old value is
        // cleared first: SS_LEFTNOWORDWRAP (0x0C) combined with SS_RIGHT (0x02) would give 0x0E,
        // which is SS_BITMAP.
        HWND label = Item(result);
        SetWindowLongPtrW(label, GWL_STYLE,
                          (GetWindowLongPtrW(label, GWL_STYLE) & ~SS_LEFTNOWORDWRAP) | SS_RIGHT);
    }
    // The target is shortened in the middle when it does not fit.
    HWND target = Item("lbDir");
    // Only the drawing is shortened; the label's window text remains the full path.
    SetWindowLongPtrW(target, GWL_STYLE, GetWindowLongPtrW(target, GWL_STYLE) | SS_PATHELLIPSIS);

    HWND status = Item("StatusBar1");
    // In simple mode the bar shows one text over its whole width, which SyncFromState and
    // ConfirmDeletion set under SB_SIMPLEID.
    SendMessageW(status, SB_SIMPLE, TRUE, 0);
    // The tooltip names what the status bar shows.
    HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0,
                               window_, nullptr, GetModuleHandleW(nullptr), nullptr);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    // TTF_SUBCLASS lets the tooltip watch the mouse over the status bar itself, so no messages
    // need to be relayed to it; TTF_IDISHWND says that uId is a window handle.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(status);
    std::wstring tipText = L"Aktuell bearbeitet Datei";
    tool.lpszText = tipText.data();
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));

    HWND log = Item("Memo1");
    // SyncLog invalidates the whole log each time it runs; double buffering keeps that from
    // flickering.
    SendMessageW(log, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER,
                 LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH | LVCF_TEXT;
    std::wstring columnName = L"Log";
    column.pszText = columnName.data();
    // One very wide column, so that long lines are not cut at the window's edge: 2000 pixels at 96
    // DPI, 3000 at 144.
    column.cx = Scale(2000, dpi_);
    SendMessageW(log, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    SendMessageW(log, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_MENU)));
    SendMessageW(log, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_MENU)));
    SendMessageW(log, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(RGB(0, 0, 0)));
    // The drives must be in the combo box before frmMainShow selects one of them.
    FillDrives();
}

void MainWindow::FormCreate() {
    // Kept in UTF-8, the form in which MinimizedTitle takes it.
    savedTitle_ = Utf8(title_);
    SetTitle(title_);
    state_.Flags.AbortRequested = false;
    ShowWindow(Item("cmdEnd"), SW_HIDE);
    state_.Flags.Running = false;
    CleanupOptions& options = state_.Options;
    // The options start from the design states of the check boxes, so that controls and state_
    // agree before the settings are read. SetChecked relies on this, since it skips a box that
    // already shows the wanted value.
    options.IncludeSubdirs = Checked("chkSubs");
    options.ConfirmDelete = Checked("chkAskDel");
    options.IncludeReadOnlyFiles = Checked("chkAllowReadOnly");
    options.AllDrives = Checked("chkAllDrives");
    options.LokalHarddisks = Checked("chkHD");
    options.Networkdrives = Checked("chkNW");
    EnableWindow(Item("chkHD"), options.AllDrives);
    EnableWindow(Item("chkNW"), options.AllDrives);
    // The mask and the hidden files option always change together: here to their starting values,
    // later in chkHiddenClick.
    state_.SearchAttributeMask = kMaskDirectories;
    options.IncludeHiddenFiles = false;
    for (const char* id : {"lbfoundfiles", "lbAnzahl", "lbAnzahlBytes"})
        SetText(Item(id), std::wstring());
    minimized_ = false;
}

void MainWindow::frmMainShow() {
    settings_.LoadSettings(state_, *this);
    if (holdSelection_) {
        // Shown again by the start dialog: the selection stays the one the
        // user was asked about, whatever the file says now.
        state_.Options.LastDirectory = directories_->Directory();
    }
    CheckMenu("mmStoppable", settings_.LoadSwitch(kStoppableSection, kStoppableKey));
    CheckMenu("mmTrash", state_.Options.MoveToTrash);
    CheckMenu("mmReview", state_.Options.ReviewMatches);
    std::vector<std::string> list;
    settings_.LoadFileList(list);
    settings_.LoadFilters(state_.Filters);
    std::vector<std::string> entries;
    for (const std::string& entry : list) {
        // A blank entry (a hand-edited file) is no pattern.
        if (!IsBlankEntry(entry)) entries.push_back(entry);
    }
    ReplacePatternEntries(std::move(entries));

    // A copy, because SetChecked runs the click handlers, which write to state_.Options and save
    // it while the remaining values are still to be applied.
    const CleanupOptions options = state_.Options;
    SetChecked("chkAskDel", options.ConfirmDelete);
    SetChecked("chkSubs", options.IncludeSubdirs);
    SetChecked("chkHidden", options.IncludeHiddenFiles);
    SetChecked("chkAllowReadOnly", options.IncludeReadOnlyFiles);
    // Set before chkHD and chkNW, whose handlers look at this box to decide what the target label
    // shows.
    SetChecked("chkAllDrives", options.AllDrives);
    SetChecked("chkHD", options.LokalHarddisks);
    SetChecked("chkNW", options.Networkdrives);

    if (holdSelection_) return;
    // A copy again: SetDirectory can run DirectoryListBox1Change, which assigns LastDirectory, and
    // the value read is still needed for SelectDrive.
    const std::string last = state_.Options.LastDirectory;
    directories_->SetDirectory(last);
    SelectDrive(drives_.DriveRootOf(last));
}

void MainWindow::ShowAgain() {
    // Does nothing for a visible window. A hidden one is shown and then goes through frmMainShow
    // again, which reads the settings anew.
    if (IsWindowVisible(window_)) return;
    ShowWindow(window_, SW_SHOW);
    Guarded([this] { frmMainShow(); });
}

void MainWindow::SaveSettings() {
    settings_.SaveSettings(state_);
}

// Option check boxes.

void MainWindow::chkSubsClick() {
    // The box already has its new state when the handler runs, whether from the user's click or
    // from SetChecked.
    state_.Options.IncludeSubdirs = Checked("chkSubs");
    SaveSettings();
}

void MainWindow::chkAskDelClick() {
    state_.Options.ConfirmDelete = Checked("chkAskDel");
    SaveSettings();
}

void MainWindow::chkHiddenClick() {
    state_.Options.IncludeHiddenFiles = Checked("chkHidden");
    // Must follow the option on the line above, as the mask is a second form of the same choice.
    state_.SearchAttributeMask = Checked("chkHidden") ? kMaskWithHidden : kMaskDirectories;
    SaveSettings();
}

void MainWindow::chkAllowReadOnlyClick() {
    state_.Options.IncludeReadOnlyFiles = Checked("chkAllowReadOnly");
    SaveSettings();
}

void MainWindow::chkAllDrivesClick() {
    const bool all = Checked("chkAllDrives");
    state_.Options.AllDrives = all;
    // The two drive kinds can be chosen only when all drives are searched; the single drive and
    // directory only when they are not.
    EnableWindow(Item("chkHD"), all);
    EnableWindow(Item("chkNW"), all);
    EnableWindow(Item("DirectoryListBox1"), !all);
    EnableWindow(Item("DriveComboBox1"), !all);
    if (all)
        UpdateDirLabel(LabelVariant::Harddisks);
    else
        directories_->ShowInLabel();
    SaveSettings();
}

void MainWindow::chkHDClick() {
    // Stored before the label is written, because UpdateDirLabel reads both drive kinds from
    // state_. Without chkAllDrives the choice is still kept and saved, but the label goes on
    // showing the directory.
    state_.Options.LokalHarddisks = Checked("chkHD");
    if (Checked("chkAllDrives"))
        UpdateDirLabel(LabelVariant::HarddisksNetworkdives);
    else
        directories_->ShowInLabel();
    SaveSettings();
}

void MainWindow::chkNWClick() {
    state_.Options.Networkdrives = Checked("chkNW");
    if (Checked("chkAllDrives"))
        UpdateDirLabel(LabelVariant::Harddisks);
    else
        directories_->ShowInLabel();
    SaveSettings();
}

void MainWindow::UpdateDirLabel(LabelVariant variant) {
    SetText(Item("lbDir"),
            DirLabelText(variant, state_.Options.LokalHarddisks, state_.Options.Networkdrives));
}

// Drive and directory.

namespace {

// The shell's icon for a drive of that kind, in the system's small image
// list: by kind, so that a drive that may have no medium or a dead server
// is never read, which would wait. A shell without stock drive icons (Wine)
// gives a fixed disk's own, and any other drive a folder's.
int DriveIcon(const std::string& root, int kind) {
    SHSTOCKICONID id = SIID_DRIVEUNKNOWN;
    switch (kind) {
        case DRIVE_REMOVABLE:
            id = SIID_DRIVEREMOVE;
            break;
        case DRIVE_FIXED:
            id = SIID_DRIVEFIXED;
            break;
        case DRIVE_REMOTE:
            id = SIID_DRIVENET;
            break;
        case DRIVE_CDROM:
            id = SIID_DRIVECD;
            break;
        case DRIVE_RAMDISK:
            id = SIID_DRIVERAM;
            break;
        default:
            break;
    }
    SHSTOCKICONINFO stock{};
    stock.cbSize = sizeof(stock);
    // Only the index is asked for, not an icon handle, so there is nothing to destroy afterwards.
    if (SUCCEEDED(SHGetStockIconInfo(id, SHGSI_SYSICONINDEX | SHGSI_SMALLICON, &stock)) &&
        stock.iSysImageIndex >= 0)
        return stock.iSysImageIndex;
    SHFILEINFOW info{};
    const std::wstring path = Wide(root);
    const UINT onlyByName = kind == DRIVE_FIXED ? 0 : SHGFI_USEFILEATTRIBUTES;
    SHGetFileInfoW(path.c_str(), FILE_ATTRIBUTE_DIRECTORY, &info, sizeof(info),
                   onlyByName | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
    // info starts zeroed, so a failed call gives index 0.
    return info.iIcon;
}

}  // namespace

void MainWindow::FillDrives() {
    HWND combo = Item("DriveComboBox1");
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    // Both vectors run parallel to the combo box's rows: SelectedDrive and DrawDrive use a row
    // number as the index into them. They are cleared and filled together with the combo box for
    // that reason.
    driveRoots_.clear();
    driveIcons_.clear();
    for (const DriveInfo& drive : drives_.DriveRoots()) {
        std::wstring text = Wide(drive.Text);
        CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        driveRoots_.push_back(drive.Root);
        driveIcons_.push_back(DriveIcon(drive.Root, drives_.GetDriveKind(drive.Root)));
    }
}

void MainWindow::DrawDrive(const DRAWITEMSTRUCT& item) const {
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    const bool enabled = (item.itemState & ODS_DISABLED) == 0;
    // The background comes before the test of itemID, so that the field is also painted when no
    // drive is selected.
    FillRect(item.hDC, &item.rcItem,
             GetSysColorBrush(selected && enabled ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    if (item.itemID == static_cast<UINT>(-1) || item.itemID >= driveIcons_.size()) return;
    const UINT dpi = DpiOf(window_);
    const int size = Scale(16, dpi);
    int x = item.rcItem.left + Scale(2, dpi);
    if (driveIcons_[item.itemID] >= 0) {
        SHFILEINFOW info{};
        // The call is made for its return value, the system's image list, which is shared and must
        // not be destroyed. With SHGFI_USEFILEATTRIBUTES the path is not looked up on the disk.
        auto* icons = reinterpret_cast<HIMAGELIST>(
            SHGetFileInfoW(L"C:\\", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof(info),
                           SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
        // Centres the icon in the row. In a field only 13 pixels high at 96 DPI the offset is (13
        // - 16) / 2 = -1, one pixel above the edge.
        const int top = item.rcItem.top + (item.rcItem.bottom - item.rcItem.top - size) / 2;
        ImageList_DrawEx(icons, driveIcons_[item.itemID], item.hDC, x, top, size, size, CLR_NONE,
                         CLR_NONE, ILD_TRANSPARENT);
    }
    // The text starts 2 + 16 + 3 = 21 pixels from the left at 96 DPI, also when no icon was drawn,
    // so that the names line up.
    x += size + Scale(3, dpi);
    const auto length = SendMessageW(item.hwndItem, CB_GETLBTEXTLEN, item.itemID, 0);
    // One character more for the terminating null that CB_GETLBTEXT writes; the resize below drops
    // it again. An error length of -1 becomes an empty text.
    std::wstring text(static_cast<size_t>(length < 0 ? 0 : length) + 1, L'\0');
    SendMessageW(item.hwndItem, CB_GETLBTEXT, item.itemID, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length < 0 ? 0 : length));
    RECT place = item.rcItem;
    place.left = x;
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC,
                 GetSysColor(!enabled ? COLOR_GRAYTEXT
                                      : (selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT)));
    DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &place,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_COMBOBOXEDIT) != 0)
        DrawFocusRect(item.hDC, &item.rcItem);
}

std::string MainWindow::SelectedDrive() const {
    const auto index = SendMessageW(Item("DriveComboBox1"), CB_GETCURSEL, 0, 0);
    // Without a selection the index is CB_ERR (-1), and the answer is an empty string.
    if (index < 0 || static_cast<size_t>(index) >= driveRoots_.size()) return {};
    return driveRoots_[static_cast<size_t>(index)];
}

void MainWindow::SelectDrive(const std::string& root) {
    const std::wstring wanted = Wide(root);
    for (size_t i = 0; i < driveRoots_.size(); ++i) {
        // Compared without regard to case, as drive letters are. CB_SETCURSEL sends no
        // CBN_SELCHANGE, so this does not run DriveComboBox1Change; a root that is not in the list
        // leaves the selection alone.
        if (_wcsicmp(Wide(driveRoots_[i]).c_str(), wanted.c_str()) == 0) {
            SendMessageW(Item("DriveComboBox1"), CB_SETCURSEL, i, 0);
            return;
        }
    }
}

void MainWindow::DirectoryListBox1Change() {
    // Remembered for ProgressTitle, which builds the title of the minimized window from it.
    titleDrive_ = directories_->DriveRoot();
    if (minimized_) SetTitle(Wide(ProgressTitle()));
    // Never cut: a cut path names another directory.
    state_.Options.LastDirectory = directories_->Directory();
    // While the selection is held, the change is kept in state_ but not written to the settings
    // file.
    if (!holdSelection_) SaveSettings();
}

void MainWindow::DriveComboBox1Change() {
    if (!directories_->SetDrive(SelectedDrive())) {
        ShowInformation(kDriveChangeFailed);
        // LastDirectory still names the directory from before the failed change, so the combo box
        // goes back to that drive.
        SelectDrive(drives_.DriveRootOf(state_.Options.LastDirectory));
        SaveSettings();
        return;
    }
    state_.Options.LastDirectory = directories_->Directory();
    SaveSettings();
}

bool MainWindow::SelectDirectory(const std::string& path) {
    // Reports success without moving anywhere, so that the held selection stays.
    if (holdSelection_) return true;
    return directories_->SetDirectory(path);
}

std::string MainWindow::CurrentDriveRoot() {
    return drives_.DriveRootOf(CurrentDirectory());
}

// Running and idle.

// A state's steps, in their order, on the controls they name.
void MainWindow::ApplySteps(const std::vector<StateStep>& steps) {
    for (const StateStep& step : steps) {
        // A step such as DirLabelHarddrives names no control and gets a null handle, which its
        // case does not use.
        HWND control = step.Control.empty() ? nullptr : Item(step.Control);
        switch (step.What) {
            case StateStep::Show:
                ShowWindow(control, SW_SHOW);
                break;
            case StateStep::Hide:
                ShowWindow(control, SW_HIDE);
                break;
            case StateStep::Enable:
                EnableWindow(control, TRUE);
                break;
            case StateStep::Disable:
                EnableWindow(control, FALSE);
                break;
            case StateStep::Focus:
                SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
                break;
            case StateStep::DirLabelHarddrives:
                UpdateDirLabel(LabelVariant::Harddrives);
                break;
        }
    }
}

void MainWindow::OpenListEditor() {
    // The command can arrive during a run through ProcessMessages, and the list must not be
    // replaced then. The filters and the about box are held back in the same way.
    if (state_.Flags.Running) return;
    RunListEditor(*this);
}

void MainWindow::mmFiltersClick() {
    if (state_.Flags.Running) return;
    RunFiltersDialog(*this);
}

void MainWindow::mmInfoClick() {
    if (state_.Flags.Running) return;
    // The window is hidden while the about box is up; ShowAgain brings it back and reads the
    // settings again.
    ShowWindow(window_, SW_HIDE);
    RunAboutBox(window_, title_);
    ShowAgain();
}

void MainWindow::mmHilfeClick() {
    OpenHelp(window_, title_);
}

void MainWindow::mmEndClick() {
    // During a run this acts as the Cancel button. Otherwise the close is posted and not done
    // here, so that this handler has returned before the window is destroyed.
    if (state_.Flags.Running)
        cmdEndClick();
    else
        PostMessageW(window_, WM_CLOSE, 0, 0);
}

void MainWindow::AppMini() {
    SetTitle(Wide(ProgressTitle()));
    minimized_ = true;
}

void MainWindow::AppRest() {
    SetTitle(title_);
    minimized_ = false;
}

void MainWindow::SetTitle(const std::wstring& title) {
    SetText(window_, title);
}

// The engine's view of the window.

void MainWindow::SyncFromState() {
    // Values are copied under the lock and shown after it is released, so that the run does not
    // have to wait while the controls are updated.
    std::string status;
    bool statusChanged = false;
    int percent = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(state_.Lock);
        // The text is copied and sent only when its revision has moved on, which spares the status
        // bar needless repainting.
        if (state_.Status.Revision() != statusRevision_) {
            statusRevision_ = state_.Status.Revision();
            status = state_.Status.Text();
            statusChanged = true;
        }
        percent = static_cast<int>(state_.Progress.Meter.Percent());
    }
    if (statusChanged) {
        const std::wstring text = Wide(status);
        SendMessageW(Item("StatusBar1"), SB_SETTEXTW, SB_SIMPLEID,
                     reinterpret_cast<LPARAM>(text.c_str()));
    }
    SendMessageW(Item("NM"), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    // exchange stands first so that the request is cleared even when the window is not minimized;
    // one made after it is picked up by the next call.
    if (titlePending_.exchange(false) && minimized_) SetTitle(Wide(ProgressTitle()));
    SyncLog();
}

void MainWindow::SyncLog() {
    size_t rows = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(state_.Lock);
        rows = state_.Log.Count();
    }
    HWND log = Item("Memo1");
    // With no new rows the log keeps its scroll position and is only repainted, which makes it ask
    // LogText for the visible rows again.
    if (rows == logRows_) {
        InvalidateRect(log, nullptr, FALSE);
        return;
    }
    logRows_ = rows;
    // The flags stop the list view from repainting and scrolling by itself; the two lines below do
    // both, ending at the newest row.
    SendMessageW(log, LVM_SETITEMCOUNT, rows, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
    InvalidateRect(log, nullptr, FALSE);
    // Without the test, rows - 1 would wrap around to a huge number for an empty log.
    if (rows > 0) SendMessageW(log, LVM_ENSUREVISIBLE, rows - 1, FALSE);
}

void MainWindow::LogText(NMLVDISPINFOW& info) {
    if ((info.item.mask & LVIF_TEXT) == 0) return;
    std::string line;
    {
        std::lock_guard<std::recursive_mutex> lock(state_.Lock);
        const auto row = static_cast<size_t>(info.item.iItem);
        // The list view may still count rows that the log no longer has; such a row gets an empty
        // text.
        if (row < state_.Log.Count()) line = state_.Log.Line(row);
    }
    // Kept in a member because the list view reads the text through the pointer after this method
    // has returned.
    logLine_ = Wide(line);
    info.item.pszText = logLine_.data();
}

void MainWindow::ProcessMessages() {
    SyncFromState();
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // WM_QUIT has been taken out of the queue here, so it is posted again for the outer
        // message loop, which would otherwise never end.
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

std::string MainWindow::ProgressTitle() {
    int percent = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(state_.Lock);
        // Cut to whole percent, as in SyncFromState, so the title and the progress bar agree.
        percent = static_cast<int>(state_.Progress.Meter.Percent());
    }
    return MinimizedTitle(savedTitle_, titleDrive_, percent);
}

void MainWindow::ShowProgressTitle() {
    // The walk calls this for every entry: written only when it changes.
    if (!titlePending_.load(std::memory_order_relaxed)) titlePending_.store(true);
}

namespace {

// Both ids lie well above the system's own button ids, such as IDYES (6) and IDNO (7), so the
// pressed button is never mistaken.
constexpr int kYesToAll = 100;
constexpr int kCancelRun = 101;

// Esc and the close box of the stoppable question press Cancel run.
HRESULT CALLBACK StoppableQuestionEvent(HWND dialog, UINT event, WPARAM, LPARAM, LONG_PTR) {
    if (event == TDN_CREATED) AnswerEscapeWith(dialog, kCancelRun);
    return S_OK;
}

// The deletion question once: IDYES, IDNO, kYesToAll, or IDCANCEL for the
// run's Cancel. Esc and the close box are the run's Cancel too, not No: a
// confirmed run can always be stopped. Enter must not delete: No is the
// default.
int AskDeletion(HWND owner, const DeletionQuestion& question, bool stoppable) {
    const std::wstring caption = Wide(kDeletionQuestionCaption);
    if (!stoppable) {
        return AskWithEscape(owner, Wide(question.Text), caption,
                             MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    }
    std::wstring text = Wide(question.Text);
    if (question.SymbolicLink) text += Wide(kLinkNote);
    // The task dialog's configuration holds only pointers to these strings, so they must live
    // until TaskDialogIndirect returns.
    const std::wstring yesToAll = Wide(kYesToAllCaption);
    const std::wstring cancelRun = Wide(kCancelRunCaption);
    const TASKDIALOG_BUTTON buttons[] = {{kYesToAll, yesToAll.c_str()},
                                         {kCancelRun, cancelRun.c_str()}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof(config);
    config.hwndParent = owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_YES_BUTTON | TDCBF_NO_BUTTON;
    config.pszWindowTitle = caption.c_str();
    config.pszMainIcon = TD_WARNING_ICON;
    config.pszContent = text.c_str();
    config.cButtons = 2;
    config.pButtons = buttons;
    config.nDefaultButton = IDNO;
    config.pfCallback = StoppableQuestionEvent;
    // No is the answer when the dialog cannot be shown, so a failure deletes nothing.
    int pressed = IDNO;
    if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) pressed = IDNO;
    // Cancel run is turned into IDCANCEL, so both kinds of question give the caller the same
    // answer for it.
    return pressed == kCancelRun ? IDCANCEL : pressed;
}

}  // namespace

DeletionAnswer MainWindow::ConfirmDeletion(const DeletionQuestion& question) {
    // The question comes with the log as it stands and the status bar naming
    // the file asked about.
    SyncLog();
    const std::wstring path = Wide(question.Path);
    for (;;) {
        // Inside the loop, because handling the cancel below or a refresh may have put another
        // text into the status bar before the question comes back.
        SendMessageW(Item("StatusBar1"), SB_SETTEXTW, SB_SIMPLEID,
                     reinterpret_cast<LPARAM>(path.c_str()));
        const int pressed = AskDeletion(window_, question, StoppableQuestions());
        if (pressed == IDYES) return DeletionAnswer::Yes;
        if (pressed == kYesToAll) return DeletionAnswer::YesToAll;
        // Whatever is not Yes, Yes to all or Cancel counts as No, which keeps the file.
        if (pressed != IDCANCEL) return DeletionAnswer::No;
        // What the Cancel button does; answered No, the question comes back.
        cmdEndClick();
        if (state_.Flags.AbortRequested) return DeletionAnswer::CancelRun;
    }
}

void MainWindow::ShowInformation(const std::string& text) {
    Inform(window_, WindowText(window_), text);
}

std::string MainWindow::FormatNumber(int64_t value) {
    return run_->FormatNumber(value);
}

void MainWindow::PostToUserInterface(std::function<void()> fn) {
    {
        // The lock ends before the message is posted. The message carries nothing itself; it only
        // tells the window's thread to look into the queue.
        std::lock_guard<std::mutex> lock(postedMutex_);
        posted_.push_back(std::move(fn));
    }
    PostMessageW(window_, kPostedMessage, 0, 0);
}

void MainWindow::RunPosted() {
    // Empties the whole queue for one message, so later messages may find nothing and simply
    // return. Each function is taken out under the lock but called without it, so that it can post
    // another one itself.
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(postedMutex_);
            if (posted_.empty()) break;
            fn = std::move(posted_.front());
            posted_.pop_front();
        }
        // Guarded for each function, so that one that throws does not keep the rest from running.
        Guarded(fn);
        SyncFromState();
    }
}

std::vector<std::string> MainWindow::PatternEntries() const {
    return ListEntries(Item("ListBox1"));
}

void MainWindow::ReplacePatternEntries(std::vector<std::string> entries) {
    // Sorted once for both the list box and state_, so their rows match; the move into state_
    // comes last because FillList still needs the entries.
    SortPatterns(entries, CollatePatterns);
    FillList(Item("ListBox1"), entries);
    state_.PatternList = std::move(entries);
}

void MainWindow::ApplyDpi(UINT dpi, const RECT* suggested) {
    dpi_ = dpi;
    PlaceControls(window_, form_, dpi_, fonts_);
    // Row heights do not follow the new fonts by themselves. At 144 DPI they become 20 and 24
    // pixels.
    SendMessageW(Item("ListBox1"), LB_SETITEMHEIGHT, 0, Scale(13, dpi_));
    SendMessageW(Item("DirectoryListBox1"), LB_SETITEMHEIGHT, 0, Scale(16, dpi_));
    // Without a suggested place only the controls are laid out again, and the window keeps its
    // size.
    if (suggested != nullptr) SizeForDpi(window_, form_, dpi_, *suggested);
}

}  // namespace tidora::win32ui
