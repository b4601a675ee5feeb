#include "ui/win32/Forms.h"

#include <commctrl.h>
#include <initguid.h>
#include <oleacc.h>

#include <cstring>
#include <cwchar>

#include "engine/win32/Win32Text.h"
#include "ui/win32/Meter.h"

namespace tidora::win32ui {

namespace {

using K = ControlKind;

struct ClassAndStyle {
    const wchar_t* ClassName;
    DWORD Style;
    DWORD ExStyle;
};

ClassAndStyle ClassOf(const Control& control) {
    constexpr DWORD kTab = WS_TABSTOP;
    switch (control.Kind) {
        case K::GroupBox:
            return {L"BUTTON", BS_GROUPBOX, 0};
        case K::Panel:
            return {L"STATIC", 0, WS_EX_DLGMODALFRAME};
        case K::Label: {
            // A label with a mnemonic gives the focus to the control after it.
            const bool mnemonic =
                control.Caption != nullptr && std::strchr(control.Caption, '&') != nullptr;
            return {L"STATIC",
                    static_cast<DWORD>((mnemonic ? 0 : SS_NOPREFIX) |
                                       (control.WordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP)),
                    0};
        }
        case K::CheckBox:
            return {L"BUTTON", BS_AUTOCHECKBOX | kTab, 0};
        case K::Button:
            return {L"BUTTON",
                    static_cast<DWORD>((control.Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | kTab),
                    0};
        case K::ListBox:
            // In the order the core gives, not the list box's own.
            return {L"LISTBOX",
                    LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_WANTKEYBOARDINPUT | WS_VSCROLL | kTab,
                    WS_EX_CLIENTEDGE};
        case K::Edit:
            return {L"EDIT", ES_AUTOHSCROLL | kTab, WS_EX_CLIENTEDGE};
        case K::ComboBox:
            return {L"COMBOBOX", CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL | kTab, 0};
        case K::DriveSelector:
            // Owner-drawn for the drives' icons; the strings stay readable.
            return {L"COMBOBOX",
                    CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | kTab, 0};
        case K::DirectoryList:
            return {L"LISTBOX",
                    LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT |
                        LBS_WANTKEYBOARDINPUT | WS_VSCROLL | kTab,
                    WS_EX_CLIENTEDGE};
        case K::Meter:
            return {kMeterClass, 0, WS_EX_STATICEDGE};
        case K::StatusBar:
            return {STATUSCLASSNAMEW, CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER, 0};
        case K::Log:
            // Virtual: a million lines cost no handles, and each can still be read.
            return {WC_LISTVIEWW,
                    LVS_REPORT | LVS_OWNERDATA | LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS |
                        WS_VSCROLL | WS_HSCROLL | kTab,
                    WS_EX_CLIENTEDGE};
        case K::TextView:
            return {L"EDIT",
                    ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL |
                        WS_HSCROLL | kTab,
                    WS_EX_CLIENTEDGE};
        case K::Picture:
            return {L"STATIC", SS_ICON | SS_REALSIZECONTROL | SS_CENTERIMAGE, 0};
    }
    return {L"STATIC", 0, 0};
}

// A drop-down list's height includes its list.
int CreatedHeight(const Control& control, UINT dpi) {
    const int height = Scale(control.Place.Height, dpi);
    const bool dropDown = control.Kind == K::ComboBox || control.Kind == K::DriveSelector;
    return dropDown ? height + Scale(200, dpi) : height;
}

}  // namespace

void SetAccessibleName(HWND window, const char* name) {
    IAccPropServices* services = nullptr;
    if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IAccPropServices, reinterpret_cast<void**>(&services))) ||
        services == nullptr) {
        return;
    }
    std::wstring wide = win32::Widen(name);
    services->SetHwndPropStr(window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                             PROPID_ACC_NAME, wide.data());
    services->Release();
}

UINT DpiOf(HWND window) {
    const UINT dpi = GetDpiForWindow(window);
    return dpi == 0 ? 96 : dpi;
}

RECT PlaceOf(const Form& form, const Control& control) {
    const Rect& own = control.Place;
    RECT place{own.Left, own.Top, own.Left + own.Width, own.Top + own.Height};
    for (const char* parent = control.Parent; parent != nullptr;) {
        const Control* found = form.Find(parent);
        if (found == nullptr) break;
        OffsetRect(&place, found->Place.Left, found->Place.Top);
        parent = found->Parent;
    }
    return place;
}

void FormFonts::SetDpi(UINT dpi) {
    if (dpi == dpi_ && !fonts_.empty()) return;
    Release();
    dpi_ = dpi;
}

HFONT FormFonts::Get(int pixelHeight, bool bold, bool fixedPitch) {
    const auto key = std::make_tuple(pixelHeight, bold, fixedPitch);
    const auto known = fonts_.find(key);
    if (known != fonts_.end()) return known->second;
    LOGFONTW font{};
    font.lfHeight = -Scale(pixelHeight, dpi_);
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = CLEARTYPE_QUALITY;
    // Where the face is missing, the system's stand-in must keep its kind:
    // the start summary lines its values up in columns of characters.
    font.lfPitchAndFamily =
        static_cast<BYTE>(fixedPitch ? (FIXED_PITCH | FF_MODERN) : (VARIABLE_PITCH | FF_SWISS));
    wcsncpy(font.lfFaceName, fixedPitch ? L"Courier New" : L"MS Sans Serif", LF_FACESIZE - 1);
    HFONT made = CreateFontIndirectW(&font);
    fonts_.emplace(key, made);
    return made;
}

HFONT FormFonts::For(const Form& form, const Control& control) {
    const int height = control.FontHeight != 0 ? control.FontHeight : form.FontHeight;
    return Get(height, control.Bold, control.FixedPitch);
}

void FormFonts::Release() {
    for (auto& entry : fonts_) DeleteObject(entry.second);
    fonts_.clear();
}

void CreateControls(HWND dialog, const Form& form, UINT dpi, FormFonts& fonts) {
    fonts.SetDpi(dpi);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    for (const Control& control : form.Controls) {
        const ClassAndStyle kind = ClassOf(control);
        const RECT place = PlaceOf(form, control);
        DWORD style = WS_CHILD | kind.Style;
        if (!control.Hidden) style |= WS_VISIBLE;
        if (control.Disabled) style |= WS_DISABLED;
        const std::wstring caption = control.Caption != nullptr ? Wide(control.Caption) : L"";
        HWND window = CreateWindowExW(
            kind.ExStyle, kind.ClassName, caption.c_str(), style, Scale(place.left, dpi),
            Scale(place.top, dpi), Scale(control.Place.Width, dpi), CreatedHeight(control, dpi),
            dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(form, control.Name))),
            instance, nullptr);
        SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(fonts.For(form, control)), FALSE);
        if (control.Checked) SendMessageW(window, BM_SETCHECK, BST_CHECKED, 0);
        for (const char* item : control.Items) {
            const std::wstring text = Wide(item);
            SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
        if (control.Default) SendMessageW(dialog, DM_SETDEFID, ControlId(form, control.Name), 0);
        if (control.AccessibleName != nullptr) SetAccessibleName(window, control.AccessibleName);
    }
    // The tab order is the order of the siblings: the listed controls first,
    // in their order, then the others as they were created.
    HWND after = HWND_TOP;
    for (const char* name : form.TabOrder) {
        HWND window = FindControl(dialog, form, name);
        if (window == nullptr) continue;
        SetWindowPos(window, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = window;
    }
}

void PlaceControls(HWND dialog, const Form& form, UINT dpi, FormFonts& fonts) {
    fonts.SetDpi(dpi);
    for (const Control& control : form.Controls) {
        HWND window = FindControl(dialog, form, control.Name != nullptr ? control.Name : "");
        if (window == nullptr) continue;
        const RECT place = PlaceOf(form, control);
        SetWindowPos(window, nullptr, Scale(place.left, dpi), Scale(place.top, dpi),
                     Scale(control.Place.Width, dpi), CreatedHeight(control, dpi),
                     SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(fonts.For(form, control)), TRUE);
    }
}

namespace {

SIZE OuterSize(HWND dialog, const Form& form, UINT dpi) {
    RECT outer{0, 0, Scale(form.ClientWidth, dpi), Scale(form.ClientHeight, dpi)};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE));
    AdjustWindowRectExForDpi(&outer, style, GetMenu(dialog) != nullptr, exStyle, dpi);
    return {outer.right - outer.left, outer.bottom - outer.top};
}

// An empty dialog template: no menu, the standard class, the caption, no
// controls (they come from the form's table).
std::vector<WORD> EmptyTemplate(DWORD style, DWORD exStyle, const std::wstring& caption) {
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    DLGTEMPLATE head{};
    head.style = style;
    head.dwExtendedStyle = exStyle;
    head.cx = 100;
    head.cy = 50;
    std::memcpy(words.data(), &head, sizeof(head));
    words.push_back(0);  // no menu
    words.push_back(0);  // the dialog class
    for (wchar_t c : caption) words.push_back(static_cast<WORD>(c));
    words.push_back(0);
    words.push_back(0);  // DWORD alignment for the (absent) items
    return words;
}

}  // namespace

void SizeAndCenter(HWND dialog, const Form& form, UINT dpi) {
    const SIZE size = OuterSize(dialog, form, dpi);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    const int left = work.left + (work.right - work.left - size.cx) / 2;
    const int top = work.top + (work.bottom - work.top - size.cy) / 2;
    SetWindowPos(dialog, nullptr, left, top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void SizeForDpi(HWND dialog, const Form& form, UINT dpi, const RECT& suggested) {
    const SIZE size = OuterSize(dialog, form, dpi);
    SetWindowPos(dialog, nullptr, suggested.left, suggested.top, size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR RunModal(HWND owner, const Form&, const std::wstring& caption, DLGPROC proc, LPARAM param) {
    return RunModal(owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, caption, proc,
                    param);
}

INT_PTR RunModal(HWND owner, DWORD style, const std::wstring& caption, DLGPROC proc, LPARAM param) {
    // A task bar button of its own, as its owner may be hidden meanwhile.
    const std::vector<WORD> words = EmptyTemplate(style, WS_EX_APPWINDOW, caption);
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                   reinterpret_cast<const DLGTEMPLATE*>(words.data()), owner, proc,
                                   param);
}

HWND CreateModeless(const Form&, const std::wstring& caption, DLGPROC proc, LPARAM param) {
    // A fixed single border with the system menu and the minimize button.
    const std::vector<WORD> words =
        EmptyTemplate(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                      WS_EX_APPWINDOW | WS_EX_CONTROLPARENT, caption);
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

void FitLabelWidth(HWND label) {
    const std::wstring text = WindowText(label);
    HDC dc = GetDC(label);
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    RECT place;
    GetWindowRect(label, &place);
    if (size.cx <= place.right - place.left) return;
    SetWindowPos(label, nullptr, 0, 0, size.cx, place.bottom - place.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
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

void FillList(HWND listBox, const std::vector<std::string>& entries) {
    SendMessageW(listBox, WM_SETREDRAW, FALSE, 0);
    SendMessageW(listBox, LB_RESETCONTENT, 0, 0);
    for (const std::string& entry : entries) {
        const std::wstring wide = Wide(entry);
        SendMessageW(listBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    }
    SendMessageW(listBox, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(listBox, nullptr, TRUE);
}

int CollatePatterns(const std::string& a, const std::string& b) {
    const std::wstring wa = Wide(a);
    const std::wstring wb = Wide(b);
    const int order = CompareStringEx(LOCALE_NAME_USER_DEFAULT, LINGUISTIC_IGNORECASE, wa.c_str(),
                                      static_cast<int>(wa.size()), wb.c_str(),
                                      static_cast<int>(wb.size()), nullptr, nullptr, 0);
    return order == 0 ? 0 : order - CSTR_EQUAL;
}

void Inform(HWND owner, const std::wstring& caption, std::string_view text) {
    MessageBoxW(owner, Wide(text).c_str(), caption.c_str(), MB_OK);
}

namespace {

// The hook that waits for the message box AskWithEscape opens on its thread.
thread_local HHOOK t_boxHook = nullptr;

// Ends the dialog as its Esc answer: with IDCANCEL, or (a task dialog) by
// its button of that id.
void AnswerEscape(HWND dialog, DWORD_PTR button) {
    if (button == 0)
        EndDialog(dialog, IDCANCEL);
    else
        SendMessageW(dialog, TDM_CLICK_BUTTON, button, 0);
}

LRESULT CALLBACK EscapeBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                               DWORD_PTR button) {
    switch (message) {
        case WM_INITDIALOG: {
            // A box takes its close box away when it has no Cancel button.
            const LRESULT result = DefSubclassProc(box, message, wParam, lParam);
            EnableMenuItem(GetSystemMenu(box, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
            return result;
        }
        case WM_COMMAND:
            // Esc, and the close box through the dialog's WM_CLOSE.
            if (LOWORD(wParam) == IDCANCEL) {
                AnswerEscape(box, button);
                return 0;
            }
            break;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                AnswerEscape(box, button);
                return 0;
            }
            break;
        case WM_NCDESTROY:
            RemoveWindowSubclass(box, EscapeBoxProc, id);
            break;
        default:
            break;
    }
    return DefSubclassProc(box, message, wParam, lParam);
}

// The first dialog window made on the thread during the call is the box.
LRESULT CALLBACK WatchForBox(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        auto* window = reinterpret_cast<HWND>(wParam);
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        if (std::wcscmp(name, L"#32770") == 0) {
            SetWindowSubclass(window, EscapeBoxProc, 1, 0);
            const LRESULT next = CallNextHookEx(t_boxHook, code, wParam, lParam);
            UnhookWindowsHookEx(t_boxHook);
            t_boxHook = nullptr;
            return next;
        }
    }
    return CallNextHookEx(t_boxHook, code, wParam, lParam);
}

}  // namespace

void AnswerEscapeWith(HWND dialog, int button) {
    SetWindowSubclass(dialog, EscapeBoxProc, 1, static_cast<DWORD_PTR>(button));
}

int AskWithEscape(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
    t_boxHook = SetWindowsHookExW(WH_CBT, WatchForBox, nullptr, GetCurrentThreadId());
    const int answer = MessageBoxW(owner, text.c_str(), caption.c_str(), type);
    if (t_boxHook != nullptr) {
        UnhookWindowsHookEx(t_boxHook);
        t_boxHook = nullptr;
    }
    return answer;
}

}  // namespace tidora::win32ui
