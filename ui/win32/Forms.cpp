#include "ui/win32/Forms.h"

#include <commctrl.h>

#include <cstring>

#include "engine/win32/Win32Text.h"
#include "ui/win32/Meter.h"

namespace tidora::win32ui {

namespace {

struct ClassAndStyle {
    const wchar_t* ClassName;
    DWORD Style;
    DWORD ExStyle;
};

ClassAndStyle ClassOf(Kind kind) {
    constexpr DWORD kTab = WS_TABSTOP;
    switch (kind) {
        case Kind::GroupBox:
            return {L"BUTTON", BS_GROUPBOX, 0};
        case Kind::CheckBox:
            return {L"BUTTON", BS_AUTOCHECKBOX | kTab, 0};
        case Kind::Button:
            return {L"BUTTON", BS_PUSHBUTTON | kTab, 0};
        case Kind::DefaultButton:
            return {L"BUTTON", BS_DEFPUSHBUTTON | kTab, 0};
        case Kind::ListBox:
            return {L"LISTBOX", LBS_SORT | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | kTab,
                    WS_EX_CLIENTEDGE};
        case Kind::DriveSelector:
            return {L"COMBOBOX", CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL | kTab, 0};
        case Kind::DirectoryList:
            return {L"LISTBOX",
                    LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT |
                        LBS_WANTKEYBOARDINPUT | WS_VSCROLL | kTab,
                    WS_EX_CLIENTEDGE};
        case Kind::Meter:
            return {kMeterClass, 0, WS_EX_STATICEDGE};
        case Kind::Label:
        case Kind::BoldLabel:
        case Kind::BigLabel:
            return {L"STATIC", SS_LEFT | SS_NOPREFIX, 0};
        case Kind::PathLabel:
            return {L"STATIC", SS_LEFTNOWORDWRAP | SS_PATHELLIPSIS | SS_NOPREFIX, 0};
        case Kind::RightLabel:
            return {L"STATIC", SS_RIGHT | SS_NOPREFIX, 0};
        case Kind::StatusBar:
            return {STATUSCLASSNAMEW, CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER, 0};
        case Kind::Log:
            return {WC_LISTVIEWW,
                    LVS_REPORT | LVS_OWNERDATA | LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS |
                        WS_VSCROLL | WS_HSCROLL | kTab,
                    WS_EX_CLIENTEDGE};
        case Kind::Memo:
            return {L"EDIT",
                    ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL |
                        WS_HSCROLL | kTab,
                    WS_EX_CLIENTEDGE};
        case Kind::Edit:
            return {L"EDIT", ES_AUTOHSCROLL | kTab, WS_EX_CLIENTEDGE};
        case Kind::Panel:
            return {L"STATIC", SS_NOTIFY, WS_EX_DLGMODALFRAME};
        case Kind::Picture:
            return {L"STATIC", SS_ICON | SS_REALSIZECONTROL | SS_CENTERIMAGE, 0};
    }
    return {L"STATIC", 0, 0};
}

HFONT FontOf(Kind kind, const FormFonts& fonts) {
    switch (kind) {
        case Kind::BoldLabel:
            return fonts.Bold;
        case Kind::BigLabel:
            return fonts.Big;
        case Kind::Memo:
            return fonts.Fixed;
        case Kind::Log:
            return fonts.Small;
        default:
            return fonts.Normal;
    }
}

// A drop-down list's height includes its list.
int CreatedHeight(const Control& control, UINT dpi) {
    const int height = Scale(control.Height, dpi);
    return control.ControlKind == Kind::DriveSelector ? height + Scale(200, dpi) : height;
}

}  // namespace

UINT DpiOf(HWND window) {
    const UINT dpi = GetDpiForWindow(window);
    return dpi == 0 ? 96 : dpi;
}

RECT PlaceOf(const Form& form, const Control& control) {
    RECT place{control.Left, control.Top, control.Left + control.Width,
               control.Top + control.Height};
    for (int parent = control.Parent; parent != 0;) {
        const Control* found = nullptr;
        for (const Control& row : form) {
            if (row.Id == parent) found = &row;
        }
        if (found == nullptr) break;
        OffsetRect(&place, found->Left, found->Top);
        parent = found->Parent;
    }
    return place;
}

void FormFonts::Make(int pixelHeight, UINT dpi) {
    Release();
    Normal = CreateFormFont(pixelHeight, dpi);
    Bold = CreateFormFont(pixelHeight, dpi, true);
    Big = CreateFormFont(24, dpi, true);
    Fixed = CreateFormFont(13, dpi, false, L"Courier New");
    Small = CreateFormFont(10, dpi);
}

void FormFonts::Release() {
    for (HFONT* font : {&Normal, &Bold, &Big, &Fixed, &Small}) {
        if (*font != nullptr) DeleteObject(*font);
        *font = nullptr;
    }
}

void CreateControls(HWND dialog, const Form& form, UINT dpi, const FormFonts& fonts) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    for (const Control& control : form) {
        const ClassAndStyle kind = ClassOf(control.ControlKind);
        const RECT place = PlaceOf(form, control);
        HWND window = CreateWindowExW(
            kind.ExStyle, kind.ClassName, control.Caption != nullptr ? control.Caption : L"",
            WS_CHILD | WS_VISIBLE | kind.Style, Scale(place.left, dpi), Scale(place.top, dpi),
            Scale(control.Width, dpi), CreatedHeight(control, dpi), dialog,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.Id)), instance, nullptr);
        SendMessageW(window, WM_SETFONT,
                     reinterpret_cast<WPARAM>(FontOf(control.ControlKind, fonts)), FALSE);
    }
}

void PlaceControls(HWND dialog, const Form& form, UINT dpi, const FormFonts& fonts) {
    for (const Control& control : form) {
        HWND window = GetDlgItem(dialog, control.Id);
        if (window == nullptr) continue;
        const RECT place = PlaceOf(form, control);
        SetWindowPos(window, nullptr, Scale(place.left, dpi), Scale(place.top, dpi),
                     Scale(control.Width, dpi), CreatedHeight(control, dpi),
                     SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(window, WM_SETFONT,
                     reinterpret_cast<WPARAM>(FontOf(control.ControlKind, fonts)), TRUE);
    }
}

namespace {

SIZE OuterSize(HWND dialog, int width, int height, UINT dpi) {
    RECT outer{0, 0, Scale(width, dpi), Scale(height, dpi)};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE));
    AdjustWindowRectExForDpi(&outer, style, GetMenu(dialog) != nullptr, exStyle, dpi);
    return {outer.right - outer.left, outer.bottom - outer.top};
}

}  // namespace

void SizeAndCenter(HWND dialog, int width, int height, UINT dpi) {
    const SIZE size = OuterSize(dialog, width, height, dpi);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    const int left = work.left + (work.right - work.left - size.cx) / 2;
    const int top = work.top + (work.bottom - work.top - size.cy) / 2;
    SetWindowPos(dialog, nullptr, left, top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void SizeForDpi(HWND dialog, int width, int height, UINT dpi, const RECT& suggested) {
    const SIZE size = OuterSize(dialog, width, height, dpi);
    SetWindowPos(dialog, nullptr, suggested.left, suggested.top, size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

HFONT CreateFormFont(int pixelHeight, UINT dpi, bool bold, const wchar_t* face) {
    LOGFONTW font{};
    font.lfHeight = -Scale(pixelHeight, dpi);
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = CLEARTYPE_QUALITY;
    wcsncpy(font.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectW(&font);
}

namespace {

// An empty dialog template: no menu, the standard class, the caption, no
// controls (they come from the form's table).
std::vector<WORD> EmptyTemplate(DWORD style, DWORD exStyle, const wchar_t* caption) {
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    DLGTEMPLATE head{};
    head.style = style;
    head.dwExtendedStyle = exStyle;
    head.cx = 100;
    head.cy = 50;
    std::memcpy(words.data(), &head, sizeof(head));
    words.push_back(0);  // no menu
    words.push_back(0);  // the dialog class
    for (const wchar_t* c = caption; *c != 0; ++c) words.push_back(static_cast<WORD>(*c));
    words.push_back(0);
    words.push_back(0);  // DWORD alignment for the (absent) items
    return words;
}

}  // namespace

INT_PTR RunModal(HWND owner, DWORD style, const wchar_t* caption, DLGPROC proc, LPARAM param) {
    const std::vector<WORD> words = EmptyTemplate(style, 0, caption);
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                   reinterpret_cast<const DLGTEMPLATE*>(words.data()), owner, proc,
                                   param);
}

HWND CreateModeless(DWORD style, DWORD exStyle, const wchar_t* caption, DLGPROC proc,
                    LPARAM param) {
    const std::vector<WORD> words = EmptyTemplate(style, exStyle, caption);
    return CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                      reinterpret_cast<const DLGTEMPLATE*>(words.data()), nullptr,
                                      proc, param);
}

std::wstring Wide(std::string_view text) {
    return win32::Widen(text);
}

std::string Utf8(std::wstring_view text) {
    return win32::Narrow(text);
}

std::wstring WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(got < 0 ? 0 : got));
    return text;
}

void SetText(HWND window, const std::wstring& text) {
    if (WindowText(window) != text) SetWindowTextW(window, text.c_str());
}

void SetText(HWND window, std::string_view utf8) {
    SetText(window, Wide(utf8));
}

std::vector<std::string> ListEntries(HWND listBox) {
    std::vector<std::string> entries;
    const auto count = SendMessageW(listBox, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const auto length = SendMessageW(listBox, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        if (length < 0) continue;
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        SendMessageW(listBox, LB_GETTEXT, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(length));
        entries.push_back(Utf8(text));
    }
    return entries;
}

void Inform(HWND owner, const std::wstring& caption, std::string_view text) {
    MessageBoxW(owner, Wide(text).c_str(), caption.c_str(), MB_OK);
}

}  // namespace tidora::win32ui
