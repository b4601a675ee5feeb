// The window tests run on the real widgets with one application object; the
// offscreen platform unless the caller chose another (the Xvfb test does).
#include <gtest/gtest.h>

#include <QStandardPaths>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ui/TidoraApplication.h"

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // No test may read or write the user's own configuration, nor the
    // user's trash and the record of the last cleanup.
    QStandardPaths::setTestModeEnabled(true);
    char home[] = "/tmp/tidora-ui-home-XXXXXX";
    if (mkdtemp(home) == nullptr) return 1;
    setenv("XDG_STATE_HOME", (std::string(home) + "/state").c_str(), 1);
    setenv("XDG_DATA_HOME", (std::string(home) + "/data").c_str(), 1);
    tidora::TidoraApplication app(argc, argv);
    // The style the program has where the desktop names none, so that the
    // tests see its metrics whatever desktop they run on.
    QApplication::setStyle(QStringLiteral("Fusion"));
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
