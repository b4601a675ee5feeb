/*
 * Runs the modal dialog in which the user edits the pattern list. RunListEditor keeps a ListEditor
 * on its stack and passes its address to ListProc, which stores it in DWLP_USER, creates the
 * controls and lets FormShow fill them. Adding and deleting change the copied vector and the list
 * box in step, so that a row number names the same entry in both. Only OK hands the copy to the
 * main window and saves it; Cancel drops it.
 */
#include <windows.h>

#include <commctrl.h>

#include <exception>

#include "ui/core/FormTables.h"
#include "ui/core/PatternListRules.h"
#include "ui/win32/Dialogs.h"
#include "ui/win32/Forms.h"
#include "ui/win32/MainWindow.h"

namespace tidora::win32ui {

namespace {

// What the edit field held when the editor was last closed: with an empty
// list it shows that again.
std::wstring& KeptEdit() {
    // Lasts until the program ends. ListProc writes it in WM_DESTROY, so OK and Cancel both keep
    // the text.
    static std::wstring kept;
    return kept;
}

// The editor works on a copy of the main window's list, mirrored in its
// list box.
struct ListEditor {
    MainWindow& Main;
    FormFonts Fonts;
    // Row n here must stay row n of ListBox1: the selected row is used directly as an index into
    // this vector.
    std::vector<std::string> List;
};

HWND Item(HWND dialog, std::string_view name) {
    return FindControl(dialog, ListForm(), name);
}

void FocusEdit(HWND dialog) {
    HWND edit = Item(dialog, "Edit1");
    // WM_NEXTDLGCTL instead of SetFocus, so that the dialog manager also keeps its default button
    // in order; TRUE says that wParam is a window handle.
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
    SendMessageW(edit, EM_SETSEL, 0, -1);
}

void cmdAddClick(HWND dialog, ListEditor& self) {
    HWND list = Item(dialog, "ListBox1");
    const AddResult added =
        AddPatternEntry(self.List, Utf8(WindowText(Item(dialog, "Edit1"))), CollatePatterns);
    switch (added.What) {
        case AddResult::Blank:
            Inform(dialog, self.Main.Title(), kBlankEntryRefusal);
            break;
        case AddResult::Present:
            // Already there: shown, so the user sees why nothing was added.
            SendMessageW(list, LB_SETCURSEL, added.Row, 0);
            // Leaves without FocusEdit, so the focus stays where it was.
            return;
        case AddResult::Added: {
            const std::wstring entry = Wide(self.List[added.Row]);
            // LB_INSERTSTRING takes the row as given and never sorts, which keeps the list box in
            // the vector's order.
            SendMessageW(list, LB_INSERTSTRING, added.Row, reinterpret_cast<LPARAM>(entry.c_str()));
            break;
        }
        case AddResult::Nothing:
            break;
    }
    FocusEdit(dialog);
}

void cmdDelClick(HWND dialog, ListEditor& self) {
    HWND list = Item(dialog, "ListBox1");
    const auto row = SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (row == LB_ERR) return;
    // The vector shrinks first. The returned row counts in the shortened list, so it is used only
    // after LB_DELETESTRING has shortened the list box too.
    const std::optional<size_t> next = RemovePatternEntry(self.List, static_cast<size_t>(row));
    SendMessageW(list, LB_DELETESTRING, static_cast<WPARAM>(row), 0);
    if (!next) return;
    SendMessageW(list, LB_SETCURSEL, *next, 0);
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the field must be filled here.
    SetText(Item(dialog, "Edit1"), self.List[*next]);
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(list), TRUE);
}

void cmdOkClick(HWND dialog, ListEditor& self) {
    self.Main.ReplacePatternEntries(self.List);
    // A failed save is reported here and the dialog stays open, so the user can press OK again;
    // the exception must not leave through the dialog procedure.
    try {
        self.Main.Settings().SaveFileList(self.List);
    } catch (const std::exception& error) {
        MessageBoxW(dialog, Wide(error.what()).c_str(), self.Main.Title().c_str(),
                    MB_OK | MB_ICONERROR);
        return;
    }
    EndDialog(dialog, IDOK);
}

void FormShow(HWND dialog, ListEditor& self) {
    SetText(dialog, ListCaption(Utf8(WindowText(self.Main.Handle()))));
    HWND list = Item(dialog, "ListBox1");
    // The row height is 13 pixels at 96 DPI; at 144 DPI Scale gives 19.5, rounded to 20.
    SendMessageW(list, LB_SETITEMHEIGHT, 0, Scale(13, DpiOf(dialog)));
    self.List = self.Main.PatternEntries();
    FillList(list, self.List);
    SetText(Item(dialog, "Edit1"), self.List.empty() ? KeptEdit() : Wide(self.List.front()));
    FocusEdit(dialog);
}

bool Command(HWND dialog, ListEditor& self, int id, int code) {
    // IDOK and IDCANCEL also arrive without a click, from Enter and Esc, so the tests below look
    // at the id as well as at the name.
    const std::string_view name = ControlName(ListForm(), id);
    if (name == "cmdAdd" || (id == IDOK && GetFocus() == Item(dialog, "Edit1"))) {
        // Enter in the field adds, and never closes the editor.
        cmdAddClick(dialog, self);
    } else if (name == "cmdDel") {
        cmdDelClick(dialog, self);
    } else if (name == "cmdOk") {
        cmdOkClick(dialog, self);
    } else if (name == "cmdCancel" || id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
    } else if (name == "ListBox1" && code == LBN_SELCHANGE) {
        HWND list = Item(dialog, "ListBox1");
        const auto row = SendMessageW(list, LB_GETCURSEL, 0, 0);
        if (row != LB_ERR) SetText(Item(dialog, "Edit1"), self.List[static_cast<size_t>(row)]);
    } else if (name == "Edit1" && code == EN_SETFOCUS) {
        // Entering the field selects its text, so typing replaces it.
        SendMessageW(Item(dialog, "Edit1"), EM_SETSEL, 0, -1);
    } else {
        return false;
    }
    return true;
}

// A click in the field selects all of its text, once the field has placed
// its caret, so that typing replaces it (as entering it by Tab does).
LRESULT CALLBACK SelectAllOnClick(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                  UINT_PTR id, DWORD_PTR) {
    // The subclass has to be taken off before the field is gone; DefSubclassProc below still
    // passes the message on.
    if (message == WM_NCDESTROY) RemoveWindowSubclass(edit, SelectAllOnClick, id);
    const LRESULT result = DefSubclassProc(edit, message, wParam, lParam);
    if (message == WM_LBUTTONUP) SendMessageW(edit, EM_SETSEL, 0, -1);
    return result;
}

INT_PTR CALLBACK ListProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored the pointer, so a case that can run earlier must not use
    // self.
    auto* self = reinterpret_cast<ListEditor*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            self = reinterpret_cast<ListEditor*>(lParam);
            const UINT dpi = DpiOf(dialog);
            CreateControls(dialog, ListForm(), dpi, self->Fonts);
            SetWindowSubclass(Item(dialog, "Edit1"), SelectAllOnClick, 1, 0);
            SizeAndCenter(dialog, ListForm(), dpi);
            FormShow(dialog, *self);
            // FALSE, because FormShow has already set the focus; TRUE would let the dialog manager
            // move it.
            return FALSE;
        }
        case WM_COMMAND:
            return Command(dialog, *self, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
        case WM_VKEYTOITEM:
            // Delete in the list removes.
            if (LOWORD(wParam) == VK_DELETE) {
                cmdDelClick(dialog, *self);
                return Result(dialog, -2);
            }
            return Result(dialog, -1);
        case WM_DPICHANGED: {
            const UINT dpi = HIWORD(wParam);
            PlaceControls(dialog, ListForm(), dpi, self->Fonts);
            SizeForDpi(dialog, ListForm(), dpi, *reinterpret_cast<const RECT*>(lParam));
            return TRUE;
        }
        case WM_DESTROY:
            // A parent gets WM_DESTROY before its children are destroyed, so the field can still
            // be read.
            KeptEdit() = WindowText(Item(dialog, "Edit1"));
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

void RunListEditor(MainWindow& main) {
    // The editor may live on the stack because RunModal returns only once the dialog has ended.
    ListEditor editor{main, {}, {}};
    RunModal(main.Handle(), ListForm(), L"", ListProc, reinterpret_cast<LPARAM>(&editor));
}

}  // namespace tidora::win32ui
