// The program: the window, or with arguments one of the command-line modes.
// The window's start: the application object, the settings file's place, the
// windows, the message loop.
#include <cstdlib>
#include <cstring>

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

    // The layout was drawn for classic frames, with group box captions on the
    // frame line; the user's own choice of style still wins.
    bool styleChosen = std::getenv("QT_STYLE_OVERRIDE") != nullptr;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-style") == 0 || std::strncmp(argv[i], "-style=", 7) == 0)
            styleChosen = true;
    tidora::TidoraApplication app(argc, argv);
    if (!styleChosen) QApplication::setStyle(QStringLiteral("Windows"));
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
