// The program: the window, or with arguments one of the command-line modes.
// The window's start: the application object, the settings file's place, the
// windows, the message loop.

#include "app/CommandLine.h"
#include "app/SettingsLocation.h"
#include "engine/FileSystem.h"
#include "ui/TidoraApplication.h"
#include "ui/TidoraIcon.h"
#include "ui/TidoraWindows.h"

int main(int argc, char** argv) {
    tidora::SilenceSystemErrorBoxes();
    // Decided before any application object exists: the command line must
    // work where there is no display and no window plugin.
    if (!tidora::WantsWindow(argc, argv)) return tidora::RunCommandLine(argc, argv);

    // The desktop's own style and palette (Qt falls back to Fusion where the
    // desktop names none), as a user with a dark theme or a screen reader
    // expects; the user's -style or QT_STYLE_OVERRIDE wins as ever.
    tidora::TidoraApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tidora"));
    // The installed desktop entry and icon carry this id; desktops match the
    // running program to them by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tidora.Tidora"));
    QApplication::setWindowIcon(tidora::TidoraIcon());
    tidora::TidoraWindows windows =
        tidora::CreateWindows(tidora::SystemDrives(), tidora::SettingsPath(true));
    windows.frmMain->show();
    return app.exec();
}
