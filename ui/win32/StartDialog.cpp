#include <algorithm>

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

// The first version's summary (the target, the four options, the count and
// the patterns) fits the dialog as it is drawn. The lines of the newer
// options follow them, where they are easy to miss below the fold: then the
// summary grows to show every line, as far as the screen allows (beyond
// that it scrolls), and what lies below it moves down. From the places of
// the table, so that it can be done again at another DPI.
void FitSummary(HWND dialog, const StartDialog& self, UINT dpi) {
    const size_t lines = StartSummaryLines(self.Summary).size();
    if (lines <= 7 + self.Summary.Patterns.size()) return;
    HWND memo = Item(dialog, "Memo1");
    HDC dc = GetDC(memo);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(memo, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(memo, dc);
    RECT text{};
    SendMessageW(memo, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&text));
    // One line more than the text: a last line cut by the scroll bar is missed too.
    const int needed = static_cast<int>(lines + 1) * metrics.tmHeight;
    int grow = std::max(0, needed - static_cast<int>(text.bottom - text.top));
    RECT outer{};
    GetWindowRect(dialog, &outer);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    grow = std::min(
        grow, std::max(0, static_cast<int>((work.bottom - work.top) - (outer.bottom - outer.top))));
    if (grow == 0) return;
    const Form& form = StartForm();
    for (const Control& control : form.Controls) {
        HWND window = Item(dialog, control.Name);
        const RECT place = PlaceOf(form, control);
        const bool summary = window == memo;
        const bool below = place.top >= PlaceOf(form, *form.Find("Memo1")).bottom;
        if (!summary && !below) continue;
        SetWindowPos(window, nullptr, Scale(place.left, dpi),
                     Scale(place.top, dpi) + (below ? grow : 0), Scale(control.Place.Width, dpi),
                     Scale(control.Place.Height, dpi) + (summary ? grow : 0),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    const int height = static_cast<int>(outer.bottom - outer.top) + grow;
    const int top = std::max(static_cast<int>(work.top),
                             static_cast<int>(work.top + (work.bottom - work.top - height) / 2));
    SetWindowPos(dialog, nullptr, outer.left, top, outer.right - outer.left, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void FormShow(HWND dialog, StartDialog& self) {
    SetText(dialog, StartCaption(Utf8(self.Title)));
    std::string text;
    for (const std::string& line : StartSummaryLines(self.Summary)) {
        if (!text.empty()) text += "\r\n";
        text += line;
    }
    SetText(Item(dialog, "Memo1"), text);
    FitSummary(dialog, self, DpiOf(dialog));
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
            FitSummary(dialog, *self, dpi);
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
