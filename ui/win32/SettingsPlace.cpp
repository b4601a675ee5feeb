/*
 * Works out the settings file's path, and falls back on the one beside the program when the
 * roaming folder cannot be had.
 */
#include "ui/win32/SettingsPlace.h"

#include <windows.h>

#include <shlobj.h>

#include "engine/FileSystem.h"
#include "ui/win32/Forms.h"

namespace tidora::win32ui {

std::string SettingsPlace() {
    const std::string beside = JoinPath(ProgramDirectory(), "Tidora.INI");
    if (FileExists(beside)) return beside;
    PWSTR roaming = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &roaming))) {
        // The shell asks for this even after a failure, and freeing null does nothing.
        CoTaskMemFree(roaming);
        return beside;
    }
    const std::wstring dir = std::wstring(roaming) + L"\\Tidora";
    CoTaskMemFree(roaming);
    CreateDirectoryW(dir.c_str(), nullptr);
    return Utf8(dir + L"\\Tidora.INI");
}

}  // namespace tidora::win32ui
