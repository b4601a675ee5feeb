/*
 * Builds the main window first, because each dialog's constructor takes a reference to it, then
 * gives it plain pointers to the dialogs, which the returned struct owns.
 */
#include "ui/TidoraWindows.h"

#include "ui/FormStyle.h"
#include "ui/HelpWindow.h"
#include "ui/unitFilters.h"
#include "ui/unitInfo.h"
#include "ui/unitList.h"

namespace tidora {

TidoraWindows CreateWindows(DriveServices& drives, const std::string& settingsPath) {
    ScaleStyleWithFont();
    TidoraWindows windows;
    windows.frmMain = std::make_unique<TfrmMain>(drives, settingsPath);
    // Stays valid after windows is returned: moving a unique_ptr leaves the object it owns in
    // place.
    TfrmMain* main = windows.frmMain.get();
    windows.frmList = std::make_unique<TfrmList>(*main);
    windows.frmInfo = std::make_unique<TfrmInfo>(*main);
    windows.frmStart = std::make_unique<TfrmStart>(*main);
    windows.frmFilters = std::make_unique<TfrmFilters>(*main, main->State().Filters);
    main->SetListEditor(windows.frmList.get());
    main->SetInfoBox(windows.frmInfo.get());
    main->SetStartDialog(windows.frmStart.get());
    main->SetFiltersDialog(windows.frmFilters.get());
    main->SetHelpCommand([main] { OpenHelp(main, main->ApplicationTitle()); });
    return windows;
}

}  // namespace tidora
