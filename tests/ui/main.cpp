// The window tests run on the real widgets with one application object; the
// offscreen platform unless the caller chose another (the Xvfb test does).
#include <gtest/gtest.h>

#include <QStandardPaths>
#include <cstdlib>

#include "ui/TidoraApplication.h"

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // No test may read or write the user's own configuration.
    QStandardPaths::setTestModeEnabled(true);
    tidora::TidoraApplication app(argc, argv);
    // The style the program has where the desktop names none, so that the
    // tests see its metrics whatever desktop they run on.
    QApplication::setStyle(QStringLiteral("Fusion"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
