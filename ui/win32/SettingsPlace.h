// Where the Windows program keeps Tidora.INI: beside the program when one is
// there (a portable copy keeps its settings with it), otherwise in the
// user's application-data folder (%APPDATA%\Tidora), made when missing, as
// an installed program's directory is not the user's to write.
#pragma once

#include <string>

namespace tidora::win32ui {

std::string SettingsPlace();

}  // namespace tidora::win32ui
