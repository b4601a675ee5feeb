#include "app/SettingsLocation.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include "engine/win32/Win32Text.h"
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include "engine/FileSystem.h"

namespace tidora {

namespace {

#ifdef _WIN32
std::string ConfigurationDirectory() {
    wchar_t* folder = nullptr;
    std::string dir;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder)))
        dir = JoinPath(win32::Narrow(folder), "tidora");
    CoTaskMemFree(folder);
    return dir;
}

void MakeDirectories(const std::string& dir) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(win32::Widen(dir)), ignored);
}
#else
// As the XDG base directory rules say: a relative $XDG_CONFIG_HOME is
// ignored, and so is a relative $HOME.
std::string ConfigurationDirectory() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return JoinPath(config, "tidora");
    std::string home;
    const char* fromEnvironment = std::getenv("HOME");
    if (fromEnvironment != nullptr && fromEnvironment[0] == '/') {
        home = fromEnvironment;
    } else if (const passwd* entry = getpwuid(geteuid());
               entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') {
        home = entry->pw_dir;
    }
    if (home.empty()) return {};
    return JoinPath(JoinPath(home, ".config"), "tidora");
}

void MakeDirectories(const std::string& dir) {
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
}
#endif

}  // namespace

std::string SettingsPath(bool createDirectory) {
    const std::string beside = JoinPath(ProgramDirectory(), "Tidora.INI");
    if (FileExists(beside)) return beside;
    const std::string dir = ConfigurationDirectory();
    // Without a home there is no place of the user's: the current directory.
    if (dir.empty()) return "Tidora.INI";
    if (createDirectory) MakeDirectories(dir);
    return JoinPath(dir, "Tidora.INI");
}

}  // namespace tidora
