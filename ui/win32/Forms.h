// The forms of the Windows program as data: each form lists its controls in
// one table (identifier, kind, caption, parent, place at 96 dots per inch),
// in the order of the tab chain. The windows are dialogs made from an empty
// template, so that IsDialogMessage gives them the keyboard navigation,
// mnemonics and default buttons every Windows user expects; the controls are
// then created from the table at the pixels of the monitor's DPI and placed
// again when the window moves to a monitor of another DPI.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace tidora::win32ui {

enum class Kind {
    GroupBox,
    CheckBox,
    Button,
    DefaultButton,
    ListBox,        // sorted
    DriveSelector,  // a drop-down list of the drives
    DirectoryList,  // owner-drawn: the chain of directories, then the children
    Meter,          // the progress meter with its percentage
    Label,
    BoldLabel,
    PathLabel,  // a path, shortened in the middle when it does not fit
    RightLabel,
    StatusBar,
    Log,    // a virtual list view: the run log
    Memo,   // read-only multi-line text in a fixed-pitch font
    Edit,   // single-line edit
    Panel,  // a raised frame
    Picture,
    BigLabel,  // bold, 24 pixels high
};

struct Control {
    int Id;
    Kind ControlKind;
    const wchar_t* Caption;  // nullptr: none
    int Parent;              // the Id of a row before; 0: the form itself
    int Left, Top, Width, Height;
};

using Form = std::vector<Control>;

// Pixels at 96 DPI to pixels at dpi.
inline int Scale(int pixels, UINT dpi) {
    return MulDiv(pixels, static_cast<int>(dpi), 96);
}

UINT DpiOf(HWND window);

// The place of a row in the form's client area at 96 DPI: controls on a group
// box or a panel are placed relative to it, but all are children of the form.
RECT PlaceOf(const Form& form, const Control& control);

// The fonts of a form at one DPI: MS Sans Serif of the form's height, its
// bold, the 24-pixel bold of a product name, Courier New for a summary, and
// the 10-pixel font of the run log.
class FormFonts {
public:
    FormFonts() = default;
    FormFonts(const FormFonts&) = delete;
    FormFonts& operator=(const FormFonts&) = delete;
    ~FormFonts() { Release(); }
    void Make(int pixelHeight, UINT dpi);
    HFONT Normal = nullptr, Bold = nullptr, Big = nullptr, Fixed = nullptr, Small = nullptr;

private:
    void Release();
};

// Creates the form's controls in table order (which is the tab order) with
// the form's fonts; ids of the rows are the controls' ids.
void CreateControls(HWND dialog, const Form& form, UINT dpi, const FormFonts& fonts);
// Moves and resizes every control for dpi, with the fonts made for it.
void PlaceControls(HWND dialog, const Form& form, UINT dpi, const FormFonts& fonts);

// Gives the dialog a client area of width x height at 96 DPI and centres it
// on the monitor it is on.
void SizeAndCenter(HWND dialog, int width, int height, UINT dpi);
// The same size from a suggested rectangle of WM_DPICHANGED.
void SizeForDpi(HWND dialog, int width, int height, UINT dpi, const RECT& suggested);

// The program's fonts; the caller deletes them.
HFONT CreateFormFont(int pixelHeight, UINT dpi, bool bold = false,
                     const wchar_t* face = L"MS Sans Serif");

// A modal dialog from an empty template; proc gets param in WM_INITDIALOG.
// caption is the window text it starts with.
INT_PTR RunModal(HWND owner, DWORD style, const wchar_t* caption, DLGPROC proc, LPARAM param);
// The same, modeless: the main window.
HWND CreateModeless(DWORD style, DWORD exStyle, const wchar_t* caption, DLGPROC proc, LPARAM param);

std::wstring Wide(std::string_view text);
std::string Utf8(std::wstring_view text);

std::wstring WindowText(HWND window);
void SetText(HWND window, const std::wstring& text);
void SetText(HWND window, std::string_view utf8);

// The list box's entries, in its order.
std::vector<std::string> ListEntries(HWND listBox);

// The application's simple message box with an OK button.
void Inform(HWND owner, const std::wstring& caption, std::string_view text);

// Sets a dialog procedure's message result.
inline INT_PTR Result(HWND dialog, LRESULT result) {
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
    return TRUE;
}

}  // namespace tidora::win32ui
