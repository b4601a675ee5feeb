#include <windows.h>

#include <shellapi.h>

#include "engine/FileSystem.h"
#include "ui/win32/Dialogs.h"
#include "ui/win32/Forms.h"

namespace tidora::win32ui {

// Tidora.HLP beside the program is an HTML document whose first topic is
// "Start". Windows opens .HLP with WinHelp, which it no longer ships: the
// default browser shows a copy with an .html name instead, from the top,
// where the start topic is.
void OpenHelp(HWND owner, const std::wstring& title) {
    const std::string help = JoinPath(ProgramDirectory(), "Tidora.HLP");
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring copy = std::wstring(temp, length) + L"Tidora Help.html";
    if (!FileExists(help) || !CopyFileW(Wide(help).c_str(), copy.c_str(), FALSE)) {
        Inform(owner, title + L" - Help", "The help file " + help + " could not be opened.");
        return;
    }
    const auto opened = reinterpret_cast<INT_PTR>(
        ShellExecuteW(owner, L"open", copy.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (opened <= 32) {
        Inform(owner, title + L" - Help",
               "No program to show " + Utf8(copy) + " was found. Open it in a web browser.");
    }
}

}  // namespace tidora::win32ui
