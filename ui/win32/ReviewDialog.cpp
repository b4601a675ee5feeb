/*
 * Shows a run's matches in a modal window and hands back the marks when the user chooses to
 * delete. RunReviewDialog keeps the ReviewDialog object on its stack and passes its address to
 * Proc, which stores it in the window and sends later messages on to Handle. Rows, marks, sorting
 * and filter live in one ReviewTable; the virtual list view fetches texts and check marks from it
 * while drawing. So whoever changes the table must also redraw the list or give it a new count,
 * and call UpdateTotal after a change of marks.
 */
#include "ui/win32/ReviewDialog.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "ui/core/FormTables.h"
#include "ui/core/ReviewRules.h"
#include "ui/win32/Forms.h"

namespace tidora::win32ui {

namespace {

constexpr UINT_PTR kFilterTimer = 1;
constexpr UINT_PTR kSubclassId = 1;
// The dialog's result for Delete. Cancel, the close box and an error end it with 0, so
// RunReviewDialog has only this value to test for.
constexpr INT_PTR kDeleteChosen = 1;
// The size the dialog opens with, and the smallest it can be made, at 96 DPI.
constexpr int kDesignWidth = 720;
constexpr int kDesignHeight = 480;
constexpr int kLeastWidth = 560;
constexpr int kLeastHeight = 240;

// A caption without its mnemonic's ampersand, for measuring.
std::wstring Shown(std::string_view caption) {
    std::wstring text = Wide(caption);
    text.erase(std::remove(text.begin(), text.end(), L'&'), text.end());
    return text;
}

// Measures in the font the control holds at the moment, so WM_SETFONT has to come before any
// layout.
int TextWidth(HWND control, const std::wstring& text) {
    HDC dc = GetDC(control);
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size.cx;
}

// Sizes below zero become 0, as LayOut's subtractions can go negative. At 96 DPI a client area 50
// high puts the buttons at 17 and the table's top at 35, which leaves the table 17 - 6 - 35 = -24.
void Place(HWND control, int x, int y, int width, int height) {
    SetWindowPos(control, nullptr, x, y, std::max(width, 0), std::max(height, 0),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// The window and both subclasses hold this object's address as a plain pointer, so it must neither
// move nor go away while the window exists.
class ReviewDialog {
public:
    ReviewDialog(const ReviewList& list, bool moveToTrash,
                 std::function<std::string(int64_t)> format)
        : table_(list), moveToTrash_(moveToTrash), format_(std::move(format)) {}

    static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    const ReviewTable& Table() const { return table_; }

private:
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void Init();
    HWND Make(const wchar_t* className, std::string_view text, DWORD style, DWORD exStyle, int id);
    void CreateChildren();
    void SetUpTable();
    void SizeWindow();
    void LayOut();
    void SizeColumns();
    void ApplyDpi(UINT dpi, const RECT& suggested);
    void Command(int id, int code);
    INT_PTR Notify(const NMHDR& header);
    void CellText(NMLVDISPINFOW& info) const;
    void StateChanged(const NMLISTVIEW& change);
    void Flip(int row);
    void FocusRow(int row);
    void ShowSort();
    void ApplyFilter();
    void ShowRows();
    void UpdateTotal();
    HWND Item(int id) const { return GetDlgItem(dialog_, id); }
    int S(int pixels) const { return Scale(pixels, dpi_); }

    static LRESULT CALLBACK TableInput(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR, DWORD_PTR data);
    static LRESULT CALLBACK FilterInput(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR, DWORD_PTR data);

    ReviewTable table_;
    bool moveToTrash_;
    // Called from the first layout on, even when the list is empty, so it must hold a callable.
    std::function<std::string(int64_t)> format_;
    HWND dialog_ = nullptr;
    UINT dpi_ = 96;
    FormFonts fonts_;
    bool ready_ = false;  // set up: a change of a mark is the user's
};

INT_PTR CALLBACK ReviewDialog::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        reinterpret_cast<ReviewDialog*>(lParam)->dialog_ = dialog;
    }
    auto* self = reinterpret_cast<ReviewDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    // A window with a sizing frame receives WM_GETMINMAXINFO and other messages before
    // WM_INITDIALOG. No object is stored by then, and FALSE leaves them to the default handling.
    if (self == nullptr) return FALSE;
    // An exception must not unwind through the system's message dispatch, so it is stopped here.
    // The 0 passed to EndDialog then reads as a cancelled review.
    try {
        return self->Handle(message, wParam, lParam);
    } catch (const std::exception& error) {
        // The review ends with nothing deleted, and says why.
        MessageBoxW(dialog, Wide(error.what()).c_str(), Wide(kReviewCaption).c_str(),
                    MB_OK | MB_ICONERROR);
        EndDialog(dialog, 0);
        return TRUE;
    }
}

INT_PTR ReviewDialog::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            Init();
            return FALSE;  // the focus is set: on the table
        case WM_COMMAND:
            Command(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_NOTIFY:
            return Notify(*reinterpret_cast<const NMHDR*>(lParam));
        case WM_TIMER:
            if (wParam == kFilterTimer) ApplyFilter();
            return TRUE;
        case WM_SIZE:
            LayOut();
            return TRUE;
        case WM_GETMINMAXINFO: {
            auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
            // The least size is meant for the client area, while Windows wants the whole window's,
            // so the frame and caption are added. At 144 DPI 560 by 240 becomes 840 by 360 before
            // that.
            RECT least{0, 0, S(kLeastWidth), S(kLeastHeight)};
            AdjustWindowRectExForDpi(
                &least, static_cast<DWORD>(GetWindowLongPtrW(dialog_, GWL_STYLE)), FALSE, 0, dpi_);
            limits->ptMinTrackSize = {least.right - least.left, least.bottom - least.top};
            return TRUE;
        }
        case WM_DPICHANGED:
            ApplyDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return TRUE;
        case WM_CLOSE:
            EndDialog(dialog_, 0);
            return TRUE;
        default:
            return FALSE;
    }
}

void ReviewDialog::Init() {
    // The order matters. The fonts need the DPI, and the controls need the fonts. SizeWindow can
    // send WM_SIZE, whose LayOut expects the controls and columns to be there. LayOut is still
    // called by itself, because a window that keeps its size gets no WM_SIZE.
    dpi_ = DpiOf(dialog_);
    fonts_.SetDpi(dpi_);
    CreateChildren();
    SetUpTable();
    SizeWindow();
    LayOut();
    UpdateTotal();
    // Enter never deletes.
    SendMessageW(dialog_, DM_SETDEFID, kReviewCancelId, 0);
    // A keyboard user can start with Space on the first row.
    HWND list = Item(kReviewTableId);
    SetFocus(list);
    if (table_.Rows() > 0) FocusRow(0);
    ready_ = true;
}

HWND ReviewDialog::Make(const wchar_t* className, std::string_view text, DWORD style, DWORD exStyle,
                        int id) {
    // Created without a size, as LayOut places every control later. For a child window the menu
    // parameter carries the id, by which Item finds it again.
    HWND control = CreateWindowExW(
        exStyle, className, Wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, dialog_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT,
                 reinterpret_cast<WPARAM>(fonts_.Get(MainForm().FontHeight, false, false)), FALSE);
    return control;
}

// In the focus order: the filter, the table, the buttons.
void ReviewDialog::CreateChildren() {
    Make(L"STATIC", kReviewFilterLabel, SS_LEFT | SS_CENTERIMAGE, 0, kReviewFilterLabelId);
    HWND filter = Make(L"EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, kReviewFilterId);
    // TRUE keeps the hint visible while the empty field has the focus.
    SendMessageW(filter, EM_SETCUEBANNER, TRUE,
                 reinterpret_cast<LPARAM>(Wide(kReviewFilterHint).c_str()));
    SetWindowSubclass(filter, FilterInput, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    // With LVS_SINGLESEL at most one row is selected. The selection is only the keyboard's
    // position: what gets deleted depends on the marks in table_.
    Make(WC_LISTVIEWW, "",
         LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS | LVS_SINGLESEL | WS_TABSTOP | WS_VSCROLL |
             WS_HSCROLL,
         WS_EX_CLIENTEDGE, kReviewTableId);
    Make(L"BUTTON", kSelectAllCaption, BS_PUSHBUTTON | WS_TABSTOP, 0, kReviewSelectAllId);
    Make(L"BUTTON", kSelectNoneCaption, BS_PUSHBUTTON | WS_TABSTOP, 0, kReviewSelectNoneId);
    Make(L"STATIC", "", SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, 0, kReviewTotalId);
    Make(L"BUTTON", ReviewDeleteCaption(moveToTrash_), BS_PUSHBUTTON | WS_TABSTOP, 0,
         kReviewDeleteId);
    Make(L"BUTTON", kReviewCancelCaption, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, kReviewCancelId);
}

void ReviewDialog::SetUpTable() {
    HWND list = Item(kReviewTableId);
    constexpr DWORD extended = LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER;
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
    // The check marks are the dialog's: the list asks for them as for the texts.
    SendMessageW(list, LVM_SETCALLBACKMASK, LVIS_STATEIMAGEMASK, 0);
    SetAccessibleName(list, std::string(kReviewTableName).c_str());
    for (int column = 0; column < kReviewColumnCount; ++column) {
        std::wstring caption = Wide(ReviewColumnCaption(column));
        LVCOLUMNW added{};
        added.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH;
        added.fmt = column == kReviewSizeColumn ? LVCFMT_RIGHT : LVCFMT_LEFT;
        // Only a start value, since SizeColumns sets the working widths during the first layout.
        added.cx = S(100);
        added.pszText = caption.data();
        // Inserted in the table's own order, so that a column's index in the list equals the
        // ReviewTable's column number. CellText and SortBy are given iSubItem without any
        // translation.
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column),
                     reinterpret_cast<LPARAM>(&added));
    }
    // The count is all that a virtual list is told about its rows. It asks for the contents
    // through LVN_GETDISPINFOW when it needs them.
    SendMessageW(list, LVM_SETITEMCOUNT, table_.Rows(), 0);
    SetWindowSubclass(list, TableInput, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

// The design's size, within its monitor's work area, centred on it.
void ReviewDialog::SizeWindow() {
    RECT outer{0, 0, S(kDesignWidth), S(kDesignHeight)};
    AdjustWindowRectExForDpi(&outer, static_cast<DWORD>(GetWindowLongPtrW(dialog_, GWL_STYLE)),
                             FALSE, static_cast<DWORD>(GetWindowLongPtrW(dialog_, GWL_EXSTYLE)),
                             dpi_);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    // For a popup GetParent gives the owner, so the dialog opens on the owner's monitor. Without
    // an owner the primary monitor is used.
    GetMonitorInfoW(MonitorFromWindow(GetParent(dialog_), MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    // A window larger than the work area is cut down to it. At 192 DPI the design's client area is
    // 1440 by 960; on a work area of 1366 by 728 the window takes just that size and both centring
    // offsets are 0.
    const int width = static_cast<int>(std::min(outer.right - outer.left, work.right - work.left));
    const int height = static_cast<int>(std::min(outer.bottom - outer.top, work.bottom - work.top));
    SetWindowPos(dialog_, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// The filter row hangs from the top, the button row stands on the bottom, and the table gets the
// height between. At 96 DPI a client area of 720 by 480 puts the buttons at 447 and the table at
// 35, with a height of 447 - 6 - 35 = 406 and a width of 704.
void ReviewDialog::LayOut() {
    RECT client{};
    GetClientRect(dialog_, &client);
    const int margin = S(8);
    const int gap = S(6);
    const int editHeight = S(21);
    const int buttonHeight = S(25);
    HWND label = Item(kReviewFilterLabelId);
    const int labelWidth = TextWidth(label, Shown(kReviewFilterLabel)) + S(2);
    Place(label, margin, margin, labelWidth, editHeight);
    Place(Item(kReviewFilterId), margin + labelWidth + gap, margin,
          client.right - 2 * margin - labelWidth - gap, editHeight);
    const int tableTop = margin + editHeight + gap;
    const int rowTop = client.bottom - margin - buttonHeight;
    Place(Item(kReviewTableId), margin, tableTop, client.right - 2 * margin,
          rowTop - gap - tableTop);

    const auto buttonWidth = [&](int id) {
        // At 96 DPI a caption 70 pixels wide gives a button of 90, while one of 40 would give 60
        // and is raised to 75.
        return std::max(S(75), TextWidth(Item(id), WindowText(Item(id))) + S(20));
    };
    int left = margin;
    for (const int id : {kReviewSelectAllId, kReviewSelectNoneId}) {
        const int width = buttonWidth(id);
        Place(Item(id), left, rowTop, width, buttonHeight);
        left += width + gap;
    }
    // Placed from the right edge inwards, so the first id in the list, Cancel, ends up outermost.
    int right = client.right - margin;
    for (const int id : {static_cast<int>(kReviewCancelId), static_cast<int>(kReviewDeleteId)}) {
        const int width = buttonWidth(id);
        right -= width;
        Place(Item(id), right, rowTop, width, buttonHeight);
        right -= gap;
    }
    // The total takes what is left between the two groups. Both left and right already stand one
    // gap clear of their buttons, and Place makes the width 0 when the groups meet.
    Place(Item(kReviewTotalId), left + gap, rowTop, right - left - gap, buttonHeight);
    // Has to follow the placing of the table, because the Path column is worked out from the
    // list's new client width.
    SizeColumns();
}

// Size and Modified as wide as their widest text (the largest size, a time
// in the widest digit) or their caption with room for the sort mark; Path
// takes the rest. A million rows are not measured one by one.
void ReviewDialog::SizeColumns() {
    HWND list = Item(kReviewTableId);
    int widestDigit = 0;
    char widest = '0';
    for (char digit = '0'; digit <= '9'; ++digit) {
        const int width = TextWidth(list, std::wstring(1, static_cast<wchar_t>(digit)));
        // Digits can differ in width in a proportional font. Where they are all alike, the first
        // one, 0, is kept.
        if (width > widestDigit) {
            widestDigit = width;
            widest = digit;
        }
    }
    const struct {
        int Column;
        std::wstring Text;
    } sized[] = {{kReviewSizeColumn, Wide(format_(table_.LargestSize()))},
                 {kReviewModifiedColumn, Wide(WidestTimeText(widest))}};
    int taken = 0;
    for (const auto& column : sized) {
        // A text of 60 pixels and a caption of 50 give max(76, 82) = 82 at 96 DPI, so here the
        // caption decides.
        const int width =
            std::max(TextWidth(list, column.Text) + S(16),
                     TextWidth(list, Wide(ReviewColumnCaption(column.Column))) + S(32));
        SendMessageW(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column.Column), width);
        taken += width;
    }
    RECT client{};
    GetClientRect(list, &client);
    // The client width leaves out a visible vertical scroll bar. With 700 pixels and 220 taken
    // Path gets 480; with 300 it stays at its least width of 120 and the list scrolls sideways.
    SendMessageW(list, LVM_SETCOLUMNWIDTH, kReviewPathColumn,
                 std::max(S(120), static_cast<int>(client.right) - taken));
}

void ReviewDialog::ApplyDpi(UINT dpi, const RECT& suggested) {
    // The new DPI and font must be in place before the window is resized, as the WM_SIZE this
    // sends runs LayOut, which measures the captions. The call at the end covers a suggested size
    // equal to the old one.
    dpi_ = dpi;
    fonts_.SetDpi(dpi_);
    HFONT font = fonts_.Get(MainForm().FontHeight, false, false);
    for (HWND child = GetWindow(dialog_, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    SetWindowPos(dialog_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    LayOut();
}

void ReviewDialog::Command(int id, int code) {
    switch (id) {
        case kReviewFilterId:
            // Followed after a short pause, at once on Enter.
            if (code == EN_CHANGE) SetTimer(dialog_, kFilterTimer, kReviewFilterDelayMs, nullptr);
            break;
        case kReviewSelectAllId:
        case kReviewSelectNoneId:
            if (code != BN_CLICKED) break;
            table_.CheckShown(id == kReviewSelectAllId);
            InvalidateRect(Item(kReviewTableId), nullptr, FALSE);
            UpdateTotal();
            break;
        case kReviewDeleteId:
            // The rule is asked again although UpdateTotal disables the button, because a click
            // notification can also be sent to the dialog from outside.
            if (code == BN_CLICKED && ReviewMayDelete(table_.CheckedFiles()))
                EndDialog(dialog_, kDeleteChosen);
            break;
        case kReviewCancelId:
            // The code is not looked at: this id is IDCANCEL, which the dialog manager also sends
            // for Esc.
            EndDialog(dialog_, 0);
            break;
        default:
            break;
    }
}

INT_PTR ReviewDialog::Notify(const NMHDR& header) {
    if (header.idFrom != static_cast<UINT_PTR>(kReviewTableId)) return FALSE;
    switch (header.code) {
        case LVN_GETDISPINFOW:
            // The answer is written into the structure the list sent, hence the cast that takes
            // away const.
            CellText(*reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header)));
            return TRUE;
        case LVN_COLUMNCLICK:
            table_.SortBy(reinterpret_cast<const NMLISTVIEW&>(header).iSubItem);
            ShowSort();
            InvalidateRect(Item(kReviewTableId), nullptr, FALSE);
            return TRUE;
        case LVN_ITEMCHANGED:
            StateChanged(reinterpret_cast<const NMLISTVIEW&>(header));
            return TRUE;
        default:
            return FALSE;
    }
}

void ReviewDialog::CellText(NMLVDISPINFOW& info) const {
    LVITEMW& item = info.item;
    if (item.iItem < 0 || static_cast<size_t>(item.iItem) >= table_.Rows()) return;
    const auto row = static_cast<size_t>(item.iItem);
    if ((item.mask & LVIF_TEXT) != 0 && item.pszText != nullptr && item.cchTextMax > 0) {
        const std::wstring text = Wide(table_.CellText(row, item.iSubItem, format_));
        // One place is kept for the closing zero: a buffer of 260 takes at most 259 characters,
        // and a longer text is cut.
        const size_t length = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
        std::copy_n(text.begin(), length, item.pszText);
        item.pszText[length] = L'\0';
    }
    if ((item.mask & LVIF_STATE) != 0 && item.iSubItem == 0) {
        // State image 2 is the checked box and 1 the empty one. The macro moves the index into
        // bits 12 to 15, so a checked row answers 0x2000. The other state bits stay as they came.
        item.state = (item.state & ~LVIS_STATEIMAGEMASK) |
                     INDEXTOSTATEIMAGEMASK(table_.IsChecked(row) ? 2 : 1);
        item.stateMask |= LVIS_STATEIMAGEMASK;
    }
}

// One row's mark set from outside (a screen reader's or a test program's
// LVM_SETITEMSTATE): set, not flipped, so that hearing of it twice is no
// harm. The list's own change of every row (it unchecks them all when it
// is given its check boxes) is no user's choice.
void ReviewDialog::StateChanged(const NMLISTVIEW& change) {
    // An item index of -1 stands for all rows at once and is turned away here, together with
    // whatever arrives before Init has finished.
    if (!ready_ || (change.uChanged & LVIF_STATE) == 0 || change.iItem < 0 ||
        static_cast<size_t>(change.iItem) >= table_.Rows())
        return;
    // The reverse of what CellText does: 0x2000 gives 2 for checked and 0x1000 gives 1 for
    // unchecked. A state with neither, such as 0, leaves the mark alone.
    const UINT image = (change.uNewState & LVIS_STATEIMAGEMASK) >> 12;
    if (image != 1 && image != 2) return;
    table_.SetChecked(static_cast<size_t>(change.iItem), image == 2);
    SendMessageW(Item(kReviewTableId), LVM_REDRAWITEMS, static_cast<WPARAM>(change.iItem),
                 change.iItem);
    UpdateTotal();
}

void ReviewDialog::Flip(int row) {
    // Space with no focused row arrives here as -1, and is ignored.
    if (row < 0 || static_cast<size_t>(row) >= table_.Rows()) return;
    const auto index = static_cast<size_t>(row);
    table_.SetChecked(index, !table_.IsChecked(index));
    SendMessageW(Item(kReviewTableId), LVM_REDRAWITEMS, static_cast<WPARAM>(row), row);
    UpdateTotal();
}

void ReviewDialog::FocusRow(int row) {
    LVITEMW state{};
    // Only focus and selection are in the mask, so moving to a row asks for no change of its mark.
    state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    state.state = LVIS_FOCUSED | LVIS_SELECTED;
    SendMessageW(Item(kReviewTableId), LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&state));
}

// The header's sort mark on the column sorted by.
void ReviewDialog::ShowSort() {
    auto* header = reinterpret_cast<HWND>(SendMessageW(Item(kReviewTableId), LVM_GETHEADER, 0, 0));
    for (int column = 0; column < kReviewColumnCount; ++column) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        // The format is read first and written back whole, since it also holds the column's
        // alignment. Both sort bits are cleared on every column, which removes the mark from the
        // one sorted by before.
        SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(column),
                     reinterpret_cast<LPARAM>(&item));
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (column == table_.SortColumn())
            item.fmt |= table_.SortDescending() ? HDF_SORTDOWN : HDF_SORTUP;
        SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(column),
                     reinterpret_cast<LPARAM>(&item));
    }
}

void ReviewDialog::ApplyFilter() {
    // A window timer keeps firing until it is killed. Enter also comes through here, and a pending
    // timer would otherwise filter a second time.
    KillTimer(dialog_, kFilterTimer);
    // On false the list is left alone and keeps its focused row and scroll position.
    if (!table_.SetFilter(Utf8(WindowText(Item(kReviewFilterId))))) return;
    ShowRows();
}

// Other rows than before: the first one current, none selected.
void ReviewDialog::ShowRows() {
    HWND list = Item(kReviewTableId);
    LVITEMW none{};
    none.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    // Index -1 addresses every row. Without this the focus and selection would stay on their old
    // row numbers, which may now show other files.
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    SendMessageW(list, LVM_SETITEMCOUNT, table_.Rows(), 0);
    if (table_.Rows() > 0) {
        LVITEMW focus{};
        focus.stateMask = LVIS_FOCUSED;
        focus.state = LVIS_FOCUSED;
        SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&focus));
        SendMessageW(list, LVM_ENSUREVISIBLE, 0, FALSE);
    }
    InvalidateRect(list, nullptr, FALSE);
}

void ReviewDialog::UpdateTotal() {
    SetText(Item(kReviewTotalId), table_.TotalText(format_));
    // Ties the Delete button to the marks, so every path that changes them ends here: both select
    // buttons, StateChanged and Flip.
    EnableWindow(Item(kReviewDeleteId), ReviewMayDelete(table_.CheckedFiles()) ? TRUE : FALSE);
}

// Space on the current row and a click on a check box flip its mark here:
// the list keeps no marks of a virtual list's rows.
LRESULT CALLBACK ReviewDialog::TableInput(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<ReviewDialog*>(data);
    switch (message) {
        case WM_KEYDOWN:
            if (wParam != VK_SPACE) break;
            self->Flip(static_cast<int>(
                SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED)));
            return 0;
        case WM_CHAR:
            // The same key press also produces a WM_CHAR, which the list would take as the start
            // of a search by typing.
            if (wParam == L' ') return 0;
            break;
        case WM_LBUTTONDOWN:
        // The second of two quick clicks arrives as a double click. Handling both alike makes each
        // click count, so two of them bring the mark back to where it was.
        case WM_LBUTTONDBLCLK: {
            LVHITTESTINFO hit{};
            hit.pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            const auto row = static_cast<int>(
                SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
            // The state icon's flag shares its bit with LVHT_ABOVE, so a hit counts only together
            // with a valid row. Other clicks go on to the list.
            if (row < 0 || (hit.flags & LVHT_ONITEMSTATEICON) == 0) break;
            // As the list never sees this click, taking the focus and making the row current have
            // to be done here.
            SetFocus(list);
            self->FocusRow(row);
            self->Flip(row);
            return 0;
        }
        case WM_NCDESTROY:
            RemoveWindowSubclass(list, TableInput, kSubclassId);
            break;
        default:
            break;
    }
    return DefSubclassProc(list, message, wParam, lParam);
}

// Enter in the filter field filters at once, instead of pressing the
// default button (Cancel).
LRESULT CALLBACK ReviewDialog::FilterInput(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<ReviewDialog*>(data);
    switch (message) {
        case WM_GETDLGCODE: {
            const auto* key = reinterpret_cast<const MSG*>(lParam);
            // The dialog manager passes the key it is about to handle in lParam. Only Enter is
            // claimed, so Tab and Esc keep their usual work in the dialog.
            if (key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_RETURN)
                return DefSubclassProc(edit, message, wParam, lParam) | DLGC_WANTALLKEYS;
            break;
        }
        case WM_KEYDOWN:
            if (wParam != VK_RETURN) break;
            self->ApplyFilter();
            return 0;
        case WM_CHAR:
            // A single-line edit field would beep at this character.
            if (wParam == L'\r') return 0;
            break;
        case WM_NCDESTROY:
            RemoveWindowSubclass(edit, FilterInput, kSubclassId);
            break;
        default:
            break;
    }
    return DefSubclassProc(edit, message, wParam, lParam);
}

}  // namespace

std::optional<std::vector<uint8_t>> RunReviewDialog(HWND owner, const ReviewList& list,
                                                    bool moveToTrash,
                                                    std::function<std::string(int64_t)> format) {
    // Lives longer than the window, so the marks can still be read from its table once RunModal
    // has returned.
    ReviewDialog dialog(list, moveToTrash, std::move(format));
    const INT_PTR chosen =
        RunModal(owner,
                 WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX |
                     WS_CLIPCHILDREN | DS_MODALFRAME,
                 Wide(kReviewCaption), ReviewDialog::Proc, reinterpret_cast<LPARAM>(&dialog));
    if (chosen != kDeleteChosen) return std::nullopt;
    return dialog.Table().Checked();
}

}  // namespace tidora::win32ui
