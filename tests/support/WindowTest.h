// The fixture of the window tests: a temporary drive "disk" (a fixed disk)
// that is also the current directory, a settings file under "config", the
// program's windows as the program creates them, and an answerer for their
// modal dialogs. English number formats and collation while a test runs,
// unless the test keeps the system's locale.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "engine/run/EngineState.h"
#include "ui/TidoraWindows.h"

namespace tidora::test {

class WindowTest : public ::testing::Test {
protected:
    explicit WindowTest(bool englishLocale = true) : englishLocale_(englishLocale) {}
    void SetUp() override;
    void TearDown() override;

    // A settings file as a previous session left it, without the question
    // before each deletion unless adjust asks for it.
    void WriteSettings(const std::string& lastDirectory, const std::vector<std::string>& patterns,
                       const std::function<void(CleanupOptions&)>& adjust = {});

    // Creates the windows and shows the main window. A pump interval of 0
    // keeps the run in lockstep with the window, for an exact order of events.
    TfrmMain& Open(std::chrono::microseconds pumpInterval = std::chrono::microseconds(0));
    TfrmMain& Main() { return *windows_.frmMain; }

    // The start dialog that the next Start opens is answered with Yes.
    void AnswerStartWithYes() { answers_.Click(QStringLiteral("cmdYes")); }

    std::string Ini() const { return temp_.Read("config/Tidora.INI"); }

    const bool englishLocale_;
    TempDir temp_;
    FakeDrives drives_;
    std::string ini_;
    std::filesystem::path oldCwd_;
    TidoraWindows windows_;
    ModalAnswerer answers_;
};

}  // namespace tidora::test
