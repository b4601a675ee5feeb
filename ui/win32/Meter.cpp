#include "ui/win32/Meter.h"

#include <commctrl.h>

#include <string>

namespace tidora::win32ui {

namespace {

constexpr LONG_PTR kPercentSlot = 0;

int PercentOf(HWND window) {
    return static_cast<int>(GetWindowLongPtrW(window, kPercentSlot));
}

void Paint(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    const int percent = PercentOf(window);
    RECT bar = client;
    bar.right = client.left + (client.right - client.left) * percent / 100;
    RECT rest = client;
    rest.left = bar.right;
    FillRect(dc, &bar, GetSysColorBrush(COLOR_ACTIVECAPTION));
    FillRect(dc, &rest, GetSysColorBrush(COLOR_MENU));
    const std::wstring text = std::to_wstring(percent) + L"%";
    SetBkMode(dc, TRANSPARENT);
    auto* font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
    // The text reads on both halves: caption text over the bar, menu text beside it.
    SetTextColor(dc, GetSysColor(COLOR_MENUTEXT));
    DrawTextW(dc, text.c_str(), -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    HRGN clip = CreateRectRgnIndirect(&bar);
    SelectClipRgn(dc, clip);
    SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
    DrawTextW(dc, text.c_str(), -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    if (old != nullptr) SelectObject(dc, old);
    EndPaint(window, &paint);
}

LRESULT CALLBACK MeterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            SetWindowTextW(window, L"0%");
            return 0;
        case PBM_SETPOS: {
            const int old = PercentOf(window);
            int percent = static_cast<int>(wParam);
            percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
            if (percent != old) {
                SetWindowLongPtrW(window, kPercentSlot, percent);
                SetWindowTextW(window, (std::to_wstring(percent) + L"%").c_str());
                InvalidateRect(window, nullptr, FALSE);
            }
            return old;
        }
        case PBM_GETPOS:
            return PercentOf(window);
        case PBM_GETRANGE:
            return 100;
        case WM_SETFONT:
            SetPropW(window, L"TidoraFont", reinterpret_cast<HANDLE>(wParam));
            if (lParam != 0) InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(GetPropW(window, L"TidoraFont"));
        case WM_DESTROY:
            RemovePropW(window, L"TidoraFont");
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            Paint(window);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

void RegisterMeterClass() {
    WNDCLASSEXW kind{};
    kind.cbSize = sizeof(kind);
    if (GetClassInfoExW(GetModuleHandleW(nullptr), kMeterClass, &kind)) return;
    kind.lpfnWndProc = MeterProc;
    kind.cbWndExtra = sizeof(LONG_PTR);
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    kind.lpszClassName = kMeterClass;
    RegisterClassExW(&kind);
}

}  // namespace tidora::win32ui
