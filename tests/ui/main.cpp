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
    // The style the program uses, so that the tests see its metrics.
    QApplication::setStyle(QStringLiteral("Windows"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
