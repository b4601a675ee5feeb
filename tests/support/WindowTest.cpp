/*
 * Surrounds a window test with a temporary drive and settings path, then restores the process-wide
 * state it changed: current directory, default locale and checkpoint hook. Saved options have to
 * be written with WriteSettings before Open, which passes the same ini_ path to the new windows.
 */
#include "WindowTest.h"

#include <QApplication>
#include <QLocale>

#include "engine/FileSystem.h"
#include "settings/Settings.h"
#include "ui/unitMain.h"

namespace tidora::test {

void WindowTest::SetUp() {
    if (englishLocale_) QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    oldCwd_ = std::filesystem::current_path();
    temp_.MakeDir("disk");
    temp_.MakeDir("config");
    drives_.Add(temp_.Path("disk"), kDriveFixed, "[disk]");
    ini_ = temp_.Path("config/Tidora.INI");
    std::filesystem::current_path(temp_.Path("disk"));
}

void WindowTest::TearDown() {
    // The windows go first, while the drives, the settings file and the current directory they
    // were given still exist.
    windows_ = {};
    QApplication::processEvents();
    SetCheckpointHook({});
    // Must happen before temp_ is destroyed: a process left in a removed directory would make
    // current_path() throw in the next SetUp.
    std::filesystem::current_path(oldCwd_);
    if (englishLocale_) QLocale::setDefault(QLocale::system());
}

void WindowTest::WriteSettings(const std::string& lastDirectory,
                               const std::vector<std::string>& patterns,
                               const std::function<void(CleanupOptions&)>& adjust) {
    EngineState state;
    state.Options.LastDirectory = lastDirectory;
    state.Options.ConfirmDelete = false;
    if (adjust) adjust(state.Options);
    SettingsFile file(ini_);
    file.SaveSettings(state);
    file.SaveFileList(patterns);
}

TfrmMain& WindowTest::Open(std::chrono::microseconds pumpInterval) {
    windows_ = CreateWindows(drives_, ini_);
    TfrmMain& main = *windows_.frmMain;
    main.Pump().SetInterval(pumpInterval);
    main.show();
    QApplication::processEvents();
    return main;
}

}  // namespace tidora::test
