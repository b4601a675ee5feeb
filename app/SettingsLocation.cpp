/*
 * Finds the settings path with one existence test, falling back to Qt's per-user configuration
 * location.
 */
#include "app/SettingsLocation.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "engine/FileSystem.h"

namespace tidora {

std::string SettingsPath(bool createDirectory) {
    const std::string beside = JoinPath(ProgramDirectory(), "Tidora.INI");
    if (FileExists(beside)) return beside;
    // Qt ends this path with the application name, so that must be set first.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (createDirectory) QDir().mkpath(dir);
    return QFile::encodeName(QDir(dir).filePath(QStringLiteral("Tidora.INI"))).toStdString();
}

}  // namespace tidora
