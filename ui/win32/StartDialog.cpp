#include "ui/core/FormTables.h"
#include "ui/win32/Dialogs.h"
#include "ui/win32/Forms.h"

namespace tidora::win32ui {

namespace {

struct StartDialog {
    const std::wstring& Title;
    const StartSummary& Summary;
    FormFonts Fonts;
    bool Confirmed = false;
};

HWND Item(HWND dialog, std::string_view name) {
    return FindControl(dialog, StartForm(), name);
}

void FormShow(HWND dialog, StartDialog& self) {
    SetText(dialog, StartCaption(Utf8(self.Title)));
    std::string text;
    for (const std::string& line : StartSummaryLines(self.Summary)) {
        if (!text.empty()) text += "\r\n";
        text += line;
    }
    SetText(Item(dialog, "Memo1"), text);
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(dialog, "cmdNo")), TRUE);
}

INT_PTR CALLBACK StartProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<StartDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            self = reinterpret_cast<StartDialog*>(lParam);
            const UINT dpi = DpiOf(dialog);
            CreateControls(dialog, StartForm(), dpi, self->Fonts);
            SizeAndCenter(dialog, StartForm(), dpi);
            FormShow(dialog, *self);
            return FALSE;
        }
        case WM_COMMAND: {
            // Only Yes confirms; No, Esc and the close box leave the run unconfirmed.
            const std::string_view name = ControlName(StartForm(), LOWORD(wParam));
            if (name == "cmdYes" || name == "cmdNo" || LOWORD(wParam) == IDCANCEL) {
                self->Confirmed = name == "cmdYes";
                EndDialog(dialog, self->Confirmed ? IDOK : IDCANCEL);
                return TRUE;
            }
            return FALSE;
        }
        case WM_CTLCOLORSTATIC:
            // The summary is read-only on the menu's colour.
            if (reinterpret_cast<HWND>(lParam) == Item(dialog, "Memo1")) {
                SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_MENU));
                return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_MENU));
            }
            return FALSE;
        case WM_DPICHANGED: {
            const UINT dpi = HIWORD(wParam);
            PlaceControls(dialog, StartForm(), dpi, self->Fonts);
            SizeForDpi(dialog, StartForm(), dpi, *reinterpret_cast<const RECT*>(lParam));
            return TRUE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

bool RunStartDialog(HWND owner, const std::wstring& title, const StartSummary& summary) {
    StartDialog dialog{title, summary, {}, false};
    RunModal(owner, StartForm(), title, StartProc, reinterpret_cast<LPARAM>(&dialog));
    return dialog.Confirmed;
}

}  // namespace tidora::win32ui
