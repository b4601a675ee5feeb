// The program: the application object, the settings file's place, the
// windows, the message loop.
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/FileSystem.h"
#include "ui/TidoraApplication.h"
#include "ui/TidoraIcon.h"
#include "ui/TidoraWindows.h"

namespace {

// Tidora.INI beside the program when one is there (a portable copy keeps
// its settings with it); otherwise the user's configuration directory, as
// an installed program's directory is not the user's to write.
std::string SettingsPath() {
    const std::string beside = tidora::JoinPath(tidora::ProgramDirectory(), "Tidora.INI");
    if (tidora::FileExists(beside)) return beside;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(dir);
    return QFile::encodeName(QDir(dir).filePath(QStringLiteral("Tidora.INI"))).toStdString();
}

}  // namespace

int main(int argc, char** argv) {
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
    tidora::TidoraWindows windows = tidora::CreateWindows(tidora::SystemDrives(), SettingsPath());
    windows.frmMain->show();
    return app.exec();
}
