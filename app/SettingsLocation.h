// Where the program keeps Tidora.INI.
#pragma once

#include <string>

namespace tidora {

// Tidora.INI beside the program when one is there (a portable copy keeps
// its settings with it); otherwise the user's configuration directory, as
// an installed program's directory is not the user's to write:
// $XDG_CONFIG_HOME/tidora (~/.config/tidora) on Linux, the user's
// application data folder (%LOCALAPPDATA%\tidora) on Windows. With
// createDirectory the configuration directory is made when missing (the
// window writes the file at once; a command-line run only reads it).
std::string SettingsPath(bool createDirectory);

}  // namespace tidora
