// The dialogs the main window opens, and what they share with it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/EngineState.h"

namespace tidora::win32ui {

class MainWindow;

inline constexpr const wchar_t* kApplicationTitle = L"Tidora 1.2";
// Where the stoppable questions are switched on in Tidora.INI.
inline constexpr const char* kStoppableSection = "Questions";
inline constexpr const char* kStoppableKey = "Stoppable";

// "%.n": the whole number with the user's thousands separator, no decimals.
std::string FormatWholeNumber(int64_t value);

// What the start summary is made of, as the main window's controls show it.
struct StartSummary {
    bool AllDrives = false;
    bool LokalHarddisks = false;
    bool Networkdrives = false;
    std::string Drive;      // the root of the drive selected
    std::string Directory;  // the directory list's current directory
    CleanupOptions Options;
    std::vector<std::string> Patterns;
    FileFilters Filters;
};
std::vector<std::string> StartSummaryLines(const StartSummary& summary);

// The start dialog, modal; true only when Yes closed it.
bool RunStartDialog(HWND owner, const std::wstring& title, const StartSummary& summary);

// The pattern list editor, modal; OK puts its list into the main window and
// writes it to the settings file.
void RunListEditor(MainWindow& main);

// The about box, modal.
void RunAboutBox(HWND owner, const std::wstring& title);

// The help file opened at its start topic.
void OpenHelp(HWND owner, const std::wstring& title);

}  // namespace tidora::win32ui
