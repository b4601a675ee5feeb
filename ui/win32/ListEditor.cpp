#include <exception>

#include "engine/Matcher.h"
#include "ui/win32/ControlIds.h"
#include "ui/win32/Dialogs.h"
#include "ui/win32/Forms.h"
#include "ui/win32/MainWindow.h"

namespace tidora::win32ui {

namespace {

constexpr int kClientWidth = 360;
constexpr int kClientHeight = 220;
constexpr size_t kMaxEntry = 200;

const Form& ListForm() {
    static const Form form = {
        {ListGroupBox1, Kind::GroupBox, L"Filename to delete:", 0, 8, 16, 121, 49},
        {ListGroupBox2, Kind::GroupBox, L"Actual Filelist:", 0, 208, 16, 145, 161},
        {Edit1, Kind::Edit, nullptr, 0, 16, 32, 105, 21},
        {cmdAdd, Kind::DefaultButton, L"&Add", 0, 136, 24, 65, 25},
        {cmdDel, Kind::Button, L"&Remove", 0, 136, 72, 65, 25},
        {ListListBox1, Kind::ListBox, nullptr, 0, 216, 32, 129, 137},
        {cmdOk, Kind::Button, L"&Ok", 0, 32, 184, 73, 25},
        {cmdCancel, Kind::Button, L"&Cancel", 0, 128, 184, 73, 25},
    };
    return form;
}

// The entry a typed text becomes: upper case (ASCII letters only), at most
// 200 characters.
std::wstring PrepareEntry(std::wstring text) {
    if (text.size() > kMaxEntry) text.resize(kMaxEntry);
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return text;
}

// What the edit field held when the editor was last closed: with an empty
// list it shows that again.
std::wstring& KeptEdit() {
    static std::wstring kept;
    return kept;
}

struct ListEditor {
    MainWindow& Main;
    FormFonts Fonts;
};

std::wstring ListText(HWND list, LRESULT row) {
    const auto length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
    if (length < 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

void FocusEdit(HWND dialog) {
    HWND edit = GetDlgItem(dialog, Edit1);
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
    SendMessageW(edit, EM_SETSEL, 0, -1);
}

void cmdAddClick(HWND dialog, ListEditor& self) {
    HWND edit = GetDlgItem(dialog, Edit1);
    HWND list = GetDlgItem(dialog, ListListBox1);
    const std::wstring typed = WindowText(edit);
    if (!typed.empty()) {
        if (IsBlankEntry(Utf8(typed))) {
            Inform(dialog, self.Main.Title(), "A filename of only spaces can't be added.");
            FocusEdit(dialog);
            return;
        }
        const std::wstring entry = PrepareEntry(typed);
        const auto count = SendMessageW(list, LB_GETCOUNT, 0, 0);
        for (LRESULT row = 0; row < count; ++row) {
            if (ListText(list, row) == entry) {
                // Already there: shown, so the user sees why nothing was added.
                SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
                return;
            }
        }
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    }
    FocusEdit(dialog);
}

void cmdDelClick(HWND dialog) {
    HWND list = GetDlgItem(dialog, ListListBox1);
    auto row = SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (row == LB_ERR) return;
    SendMessageW(list, LB_DELETESTRING, static_cast<WPARAM>(row), 0);
    const auto count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    if (count <= 0) return;
    if (row >= count) row = count - 1;
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SetText(GetDlgItem(dialog, Edit1), ListText(list, row));
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(list), TRUE);
}

void cmdOkClick(HWND dialog, ListEditor& self) {
    const std::vector<std::string> entries = ListEntries(GetDlgItem(dialog, ListListBox1));
    self.Main.ReplacePatternEntries(entries);
    try {
        self.Main.Settings().SaveFileList(entries);
    } catch (const std::exception& error) {
        MessageBoxW(dialog, Wide(error.what()).c_str(), self.Main.Title().c_str(),
                    MB_OK | MB_ICONERROR);
        return;
    }
    EndDialog(dialog, IDOK);
}

void FormShow(HWND dialog, ListEditor& self) {
    SetText(dialog, WindowText(self.Main.Handle()) + L"  -  filelist");
    HWND list = GetDlgItem(dialog, ListListBox1);
    SendMessageW(list, LB_SETITEMHEIGHT, 0, Scale(13, DpiOf(dialog)));
    for (const std::string& entry : self.Main.PatternEntries()) {
        const std::wstring wide = Wide(entry);
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    }
    HWND edit = GetDlgItem(dialog, Edit1);
    if (SendMessageW(list, LB_GETCOUNT, 0, 0) > 0)
        SetText(edit, ListText(list, 0));
    else
        SetText(edit, KeptEdit());
    SendMessageW(dialog, DM_SETDEFID, cmdAdd, 0);
    FocusEdit(dialog);
}

INT_PTR CALLBACK ListProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<ListEditor*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            self = reinterpret_cast<ListEditor*>(lParam);
            const UINT dpi = DpiOf(dialog);
            self->Fonts.Make(11, dpi);
            CreateControls(dialog, ListForm(), dpi, self->Fonts);
            SizeAndCenter(dialog, kClientWidth, kClientHeight, dpi);
            FormShow(dialog, *self);
            return FALSE;
        }
        case WM_COMMAND: {
            const int code = HIWORD(wParam);
            switch (LOWORD(wParam)) {
                case cmdAdd:
                    cmdAddClick(dialog, *self);
                    return TRUE;
                case cmdDel:
                    cmdDelClick(dialog);
                    return TRUE;
                case cmdOk:
                    cmdOkClick(dialog, *self);
                    return TRUE;
                case cmdCancel:
                case IDCANCEL:
                    EndDialog(dialog, IDCANCEL);
                    return TRUE;
                case ListListBox1:
                    if (code == LBN_SELCHANGE) {
                        HWND list = GetDlgItem(dialog, ListListBox1);
                        const auto row = SendMessageW(list, LB_GETCURSEL, 0, 0);
                        if (row != LB_ERR) SetText(GetDlgItem(dialog, Edit1), ListText(list, row));
                    }
                    return TRUE;
                case Edit1:
                    // Entering the field selects its text, so typing replaces it.
                    if (code == EN_SETFOCUS)
                        SendMessageW(GetDlgItem(dialog, Edit1), EM_SETSEL, 0, -1);
                    return TRUE;
                default:
                    return FALSE;
            }
        }
        case WM_DPICHANGED: {
            const UINT dpi = HIWORD(wParam);
            self->Fonts.Make(11, dpi);
            PlaceControls(dialog, ListForm(), dpi, self->Fonts);
            SizeForDpi(dialog, kClientWidth, kClientHeight, dpi,
                       *reinterpret_cast<const RECT*>(lParam));
            return TRUE;
        }
        case WM_DESTROY:
            KeptEdit() = WindowText(GetDlgItem(dialog, Edit1));
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

void RunListEditor(MainWindow& main) {
    ListEditor editor{main, {}};
    RunModal(main.Handle(), WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, L"", ListProc,
             reinterpret_cast<LPARAM>(&editor));
}

}  // namespace tidora::win32ui
