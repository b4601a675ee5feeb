// The forms of the Windows program, made from the core's tables
// (ui/core/FormTables.h): the windows are dialogs from an empty template,
// so that IsDialogMessage gives them the keyboard navigation, mnemonics and
// default buttons every Windows user expects; each control of the table
// becomes a standard or common control at the pixels of the monitor's DPI,
// in the table's tab order, and is placed again when the window moves to a
// monitor of another DPI. Every control is a child of the form itself (a
// group box holds nothing in Win32): a place relative to a group box or a
// panel is made relative to the form.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ui/core/FormTables.h"
#include "ui/win32/ControlIds.h"

namespace tidora::win32ui {

// Pixels at 96 DPI to pixels at dpi.
inline int Scale(int pixels, UINT dpi) {
    return MulDiv(pixels, static_cast<int>(dpi), 96);
}

UINT DpiOf(HWND window);

// What a screen reader names a control without a caption of its own.
void SetAccessibleName(HWND window, const char* name);

// The place of a control in the form's client area at 96 DPI.
RECT PlaceOf(const Form& form, const Control& control);

// The fonts of a form at one DPI, made as its controls ask for them: MS Sans
// Serif of the form's height or the control's own, bold, or Courier New.
class FormFonts {
public:
    FormFonts() = default;
    FormFonts(const FormFonts&) = delete;
    FormFonts& operator=(const FormFonts&) = delete;
    ~FormFonts() { Release(); }
    void SetDpi(UINT dpi);
    HFONT Get(int pixelHeight, bool bold, bool fixedPitch);
    HFONT For(const Form& form, const Control& control);

private:
    void Release();
    UINT dpi_ = 96;
    std::map<std::tuple<int, bool, bool>, HFONT> fonts_;
};

// Creates the form's controls in table order with their design states
// (checked, disabled, hidden, default) and fonts, then puts them into the
// form's tab order.
void CreateControls(HWND dialog, const Form& form, UINT dpi, FormFonts& fonts);
// Moves and resizes every control for dpi, with the fonts made for it.
void PlaceControls(HWND dialog, const Form& form, UINT dpi, FormFonts& fonts);

// Gives the dialog the form's client area at dpi and centres it on its monitor.
void SizeAndCenter(HWND dialog, const Form& form, UINT dpi);
// The same size at the place WM_DPICHANGED suggests.
void SizeForDpi(HWND dialog, const Form& form, UINT dpi, const RECT& suggested);

// A modal dialog from an empty template; proc gets param in WM_INITDIALOG.
INT_PTR RunModal(HWND owner, const Form& form, const std::wstring& caption, DLGPROC proc,
                 LPARAM param);
// The same with the window style given (a form laid out by its own code).
INT_PTR RunModal(HWND owner, DWORD style, const std::wstring& caption, DLGPROC proc, LPARAM param);
// The same, modeless, with a task bar button: the main window.
HWND CreateModeless(const Form& form, const std::wstring& caption, DLGPROC proc, LPARAM param);

std::wstring Wide(std::string_view text);
std::string Utf8(std::wstring_view text);

std::wstring WindowText(HWND window);
void SetText(HWND window, const std::wstring& text);
void SetText(HWND window, std::string_view utf8);

// Widens a label to its text when the text is wider than its place (a font
// other than the design's, such as the system's stand-in for MS Sans Serif).
void FitLabelWidth(HWND label);

// The list box's entries, in its order.
std::vector<std::string> ListEntries(HWND listBox);
// Fills the list box with entries in their order.
void FillList(HWND listBox, const std::vector<std::string>& entries);

// The locale's case-insensitive comparison, for the pattern list's order.
int CollatePatterns(const std::string& a, const std::string& b);

// The application's simple message box with an OK button.
void Inform(HWND owner, const std::wstring& caption, std::string_view text);

// A message box (MessageBoxW's types) whose Esc and close box answer
// IDCANCEL, also when it shows no Cancel button (a Yes / No question, which
// the system would otherwise let neither close nor answer by Esc).
int AskWithEscape(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);
// Makes Esc and the close box of a shown task dialog press its button of
// that id, whether or not the system's task dialog lets them cancel it.
void AnswerEscapeWith(HWND dialog, int button);

// Sets a dialog procedure's message result.
inline INT_PTR Result(HWND dialog, LRESULT result) {
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
    return TRUE;
}

}  // namespace tidora::win32ui
