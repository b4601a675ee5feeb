// The program's windows, created in their start-up order: the main window,
// the list editor, the about box, the start dialog. Destroyed in reverse.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "engine/FileSystem.h"
#include "ui/UnitStart.h"
#include "ui/unitMain.h"

namespace tidora {

struct TidoraWindows {
    std::unique_ptr<TfrmMain> frmMain;
    std::unique_ptr<QDialog> frmList;
    std::unique_ptr<QDialog> frmInfo;
    std::unique_ptr<TfrmStart> frmStart;
    std::unique_ptr<QDialog> frmFilters;
};

TidoraWindows CreateWindows(DriveServices& drives, const std::string& settingsPath);

}  // namespace tidora
