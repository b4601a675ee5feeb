// The program: the application object, the settings file's place, the
// windows, the message loop.
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <string>

#include "engine/FileSystem.h"
#include "ui/TidoraApplication.h"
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
    tidora::TidoraApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tidora"));
    tidora::TidoraWindows windows = tidora::CreateWindows(tidora::SystemDrives(), SettingsPath());
    windows.frmMain->show();
    return app.exec();
}
