#include "ui/win32/ControlIds.h"
#include "ui/win32/Dialogs.h"
#include "ui/win32/Forms.h"

namespace tidora::win32ui {

namespace {

constexpr int kClientWidth = 328;
constexpr int kClientHeight = 267;

const Form& InfoForm() {
    static const Form form = {
        {Panel1, Kind::Panel, nullptr, 0, 8, 8, 313, 217},
        {ProgramIcon, Kind::Picture, nullptr, Panel1, 8, 16, 57, 65},
        {ProductName, Kind::BigLabel, L"Tidora", Panel1, 112, 8, 89, 29},
        {Version, Kind::Label, L"Version ", Panel1, 128, 32, 53, 13},
        {OKButton, Kind::DefaultButton, L"OK", 0, 127, 236, 75, 25},
    };
    return form;
}

struct AboutBox {
    const std::wstring& Title;
    FormFonts Fonts;
    HICON Icon = nullptr;
};

void ShowIcon(HWND dialog, AboutBox& self, UINT dpi) {
    if (self.Icon != nullptr) DestroyIcon(self.Icon);
    // The icon stretched over the picture's place, drawn at its own size.
    self.Icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconId),
                                              IMAGE_ICON, Scale(57, dpi), Scale(65, dpi), 0));
    SendMessageW(GetDlgItem(dialog, ProgramIcon), STM_SETICON, reinterpret_cast<WPARAM>(self.Icon),
                 0);
}

INT_PTR CALLBACK InfoProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<AboutBox*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            self = reinterpret_cast<AboutBox*>(lParam);
            const UINT dpi = DpiOf(dialog);
            self->Fonts.Make(11, dpi);
            CreateControls(dialog, InfoForm(), dpi, self->Fonts);
            SetText(dialog, self->Title + L" - Info");
            // The four characters of the title from its seventh on: " 1.2".
            const std::wstring version = self->Title.size() > 6 ? self->Title.substr(6, 4) : L"";
            SetText(GetDlgItem(dialog, Version), L"Version " + version);
            ShowIcon(dialog, *self, dpi);
            SizeAndCenter(dialog, kClientWidth, kClientHeight, dpi);
            return TRUE;
        }
        case WM_CTLCOLORSTATIC:
            if (reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, ProductName)) {
                SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 0));
                SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
                return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
            }
            return FALSE;
        case WM_COMMAND:
            if (LOWORD(wParam) == OKButton || LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            return FALSE;
        case WM_DPICHANGED: {
            const UINT dpi = HIWORD(wParam);
            self->Fonts.Make(11, dpi);
            PlaceControls(dialog, InfoForm(), dpi, self->Fonts);
            ShowIcon(dialog, *self, dpi);
            SizeForDpi(dialog, kClientWidth, kClientHeight, dpi,
                       *reinterpret_cast<const RECT*>(lParam));
            return TRUE;
        }
        case WM_DESTROY:
            if (self != nullptr && self->Icon != nullptr) DestroyIcon(self->Icon);
            if (self != nullptr) self->Icon = nullptr;
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

void RunAboutBox(HWND owner, const std::wstring& title) {
    AboutBox box{title, {}, nullptr};
    RunModal(owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, title.c_str(), InfoProc,
             reinterpret_cast<LPARAM>(&box));
}

}  // namespace tidora::win32ui
