/*
 * Shows the program's information dialog and keeps its state while it is open. RunAboutBox gathers
 * the title, the fonts and the icon handle in one AboutBox and passes its address to the dialog,
 * where InfoProc stores it for the messages that follow. Building the dialog and a change of DPI
 * take the same path: controls first, then the version label fitted, the icon loaded at the new
 * size, and the window sized last.
 */
#include "ui/core/AboutBoxRules.h"
#include "ui/core/FormTables.h"
#include "ui/win32/Dialogs.h"
#include "ui/win32/Forms.h"

namespace tidora::win32ui {

namespace {

// Lives on RunAboutBox's stack and refers to the caller's title, so both must outlast the dialog.
struct AboutBox {
    const std::wstring& Title;
    FormFonts Fonts;
    HICON Icon = nullptr;
};

HWND Item(HWND dialog, std::string_view name) {
    return FindControl(dialog, InfoForm(), name);
}

// The program icon stretched over the picture's place.
void ShowIcon(HWND dialog, AboutBox& self, UINT dpi) {
    // Loaded without LR_SHARED, the icon is ours to free: without this each change of DPI would
    // leak one.
    if (self.Icon != nullptr) DestroyIcon(self.Icon);
    const Rect& place = InfoForm().Find("ProgramIcon")->Place;
    self.Icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconId),
                                              IMAGE_ICON, Scale(place.Width, dpi),
                                              Scale(place.Height, dpi), 0));
    SendMessageW(Item(dialog, "ProgramIcon"), STM_SETICON, reinterpret_cast<WPARAM>(self.Icon), 0);
}

INT_PTR CALLBACK InfoProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored the pointer it gets in lParam.
    auto* self = reinterpret_cast<AboutBox*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            self = reinterpret_cast<AboutBox*>(lParam);
            const UINT dpi = DpiOf(dialog);
            CreateControls(dialog, InfoForm(), dpi, self->Fonts);
            const std::string title = Utf8(self->Title);
            SetText(dialog, InfoCaption(title));
            SetText(Item(dialog, "Version"), VersionText(title));
            // Measured from the text, so only after the text is set.
            FitLabelWidth(Item(dialog, "Version"));
            ShowIcon(dialog, *self, dpi);
            SizeAndCenter(dialog, InfoForm(), dpi);
            return TRUE;
        }
        case WM_CTLCOLORSTATIC:
            // The product name is black, whatever the colours of the theme.
            if (reinterpret_cast<HWND>(lParam) == Item(dialog, "ProductName")) {
                SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 0));
                SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
                // For this message the brush itself is the return value. A system colour brush is
                // never deleted.
                return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
            }
            return FALSE;
        case WM_COMMAND:
            // OK, Enter, Esc and the close box all close it.
            if (ControlName(InfoForm(), LOWORD(wParam)) == "OKButton" || LOWORD(wParam) == IDOK ||
                LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            return FALSE;
        case WM_DPICHANGED: {
            const UINT dpi = HIWORD(wParam);
            PlaceControls(dialog, InfoForm(), dpi, self->Fonts);
            FitLabelWidth(Item(dialog, "Version"));
            ShowIcon(dialog, *self, dpi);
            SizeForDpi(dialog, InfoForm(), dpi, *reinterpret_cast<const RECT*>(lParam));
            return TRUE;
        }
        case WM_DESTROY:
            // The last icon loaded is freed here; the earlier ones went in ShowIcon.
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
    RunModal(owner, InfoForm(), title, InfoProc, reinterpret_cast<LPARAM>(&box));
}

}  // namespace tidora::win32ui
