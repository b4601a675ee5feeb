// The dialogs the main window opens, and what they share with it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "ui/core/StartSummary.h"

namespace tidora::win32ui {

class MainWindow;

inline constexpr const wchar_t* kApplicationTitle = L"Tidora 1.2";

// "%.n": the whole number with the user's thousands separator, no decimals.
std::string FormatWholeNumber(int64_t value);

// The start dialog, modal; true only when Yes closed it.
bool RunStartDialog(HWND owner, const std::wstring& title, const StartSummary& summary);

// The pattern list editor, modal; Ok puts its list into the main window and
// writes it to the settings file.
void RunListEditor(MainWindow& main);

// The filters dialog, modal; Ok writes its filters to the settings file and
// gives them to the main window.
void RunFiltersDialog(MainWindow& main);

// The about box, modal.
void RunAboutBox(HWND owner, const std::wstring& title);

// The help file opened at its start topic.
void OpenHelp(HWND owner, const std::wstring& title);

}  // namespace tidora::win32ui
