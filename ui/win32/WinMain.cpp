// The Windows program: the main window and its message loop, or with
// arguments the command line.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/SettingsLocation.h"
#include "engine/FileSystem.h"
#include "ui/win32/Console.h"
#include "ui/win32/Dialogs.h"
#include "ui/win32/MainWindow.h"
#include "ui/win32/Meter.h"

namespace tidora::win32ui {

std::string FormatWholeNumber(int64_t value) {
    wchar_t decimal[8] = L".";
    wchar_t thousands[8] = L",";
    wchar_t grouping[16] = L"3;0";
    GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, decimal, 8);
    GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STHOUSAND, thousands, 8);
    GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SGROUPING, grouping, 16);
    // "3;0" is grouping 3 in NUMBERFMT, "3;2;0" is 32.
    UINT group = 0;
    for (const wchar_t* c = grouping; *c != 0; ++c) {
        if (*c >= L'1' && *c <= L'9') group = group * 10 + static_cast<UINT>(*c - L'0');
    }
    NUMBERFMTW format{};
    format.NumDigits = 0;
    format.LeadingZero = 1;
    format.Grouping = group == 0 ? 3 : group;
    format.lpDecimalSep = decimal;
    format.lpThousandSep = thousands;
    format.NegativeOrder = 1;
    const std::wstring digits = std::to_wstring(value);
    wchar_t out[64] = {};
    if (GetNumberFormatEx(LOCALE_NAME_USER_DEFAULT, 0, digits.c_str(), &format, out, 64) == 0)
        return Utf8(digits);
    return Utf8(out);
}

}  // namespace tidora::win32ui

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    using namespace tidora;
    SilenceSystemErrorBoxes();
    // With arguments, the command line, written as tidora.com writes it to
    // the console of the shell that started it (tidora.com is the one a
    // shell waits for).
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr && count > 1) {
        std::vector<std::string> arguments;
        for (int i = 0; i < count; ++i) arguments.push_back(win32ui::Utf8(wide[i]));
        LocalFree(wide);
        win32ui::ConnectConsole(win32ui::ConsoleSource::Parent);
        return RunCommandLine(arguments);
    }
    if (wide != nullptr) LocalFree(wide);
    // The accessibility names and the shell's calls want COM on this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES |
                                                        ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    win32ui::RegisterMeterClass();
    win32ui::MainWindow main(SystemDrives(), SettingsPath(true));
    if (main.Create(show) == nullptr) return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (main.PreTranslate(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return static_cast<int>(message.wParam);
}
