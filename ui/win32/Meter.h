// The progress meter: a bar in the active caption's colour on the menu's
// colour, with the percentage in its middle. It answers the progress bar's
// PBM_SETPOS and PBM_GETPOS (a percentage, 0 to 100), and its window text is
// the percentage as it shows it, so that screen readers and test programs
// read what the user sees.
#pragma once

#include <windows.h>

namespace tidora::win32ui {

inline constexpr const wchar_t* kMeterClass = L"TidoraMeter";

// Registers the window class once per process.
void RegisterMeterClass();

}  // namespace tidora::win32ui
