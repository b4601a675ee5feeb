// The start dialog's rules: its caption and the lines of its summary. No
// toolkit.
//
// Contract for a window built on these rules: the dialog's caption is
// StartCaption(application title); its summary (Memo1 of StartForm()) holds
// StartSummaryLines joined by line breaks, in a fixed-pitch font, and cmdNo
// has the focus when the dialog shows. Only cmdYes confirms; No, Esc and the
// close box all leave the run unconfirmed, and every way of closing shows the
// main window again.
#pragma once

#include <string>
#include <vector>

#include "engine/run/EngineState.h"

namespace tidora {

// What the summary is made of, as the main window's controls show it.
struct StartSummary {
    bool AllDrives = false;       // chkAllDrives checked
    bool LokalHarddisks = false;  // chkHD checked
    bool Networkdrives = false;   // chkNW checked
    std::string Drive;            // root of the drive selected in DriveComboBox1
    std::string Directory;        // current directory of DirectoryListBox1
    CleanupOptions Options;
    std::vector<std::string> Patterns;
    FileFilters Filters;  // their lines follow the others, only when one is set
};

// The target (two lines), the four options, the number of patterns and one
// line per pattern indented by 26 spaces; then the filters' lines, "Review
// matches first" (with a note that ticked files are not asked about again
// when each deletion is confirmed) and "Move to trash" while those are on,
// and a warning naming every pattern that matches almost every file name.
// Each label is 26
// characters wide including its colon and the two spaces after it. On
// Windows the drive and the directory after its drive letter are upper-cased
// (ASCII letters only); elsewhere a drive is a mount point and both are
// shown whole, as DisplayPath gives them.
std::vector<std::string> StartSummaryLines(const StartSummary& summary);

// "Tidora 1.2 - Startinformation".
std::string StartCaption(const std::string& applicationTitle);

}  // namespace tidora
