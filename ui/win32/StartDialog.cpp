#include <algorithm>

#include "engine/Filters.h"
#include "engine/Matcher.h"
#include "ui/win32/ControlIds.h"
#include "ui/win32/Dialogs.h"
#include "ui/win32/Forms.h"

namespace tidora::win32ui {

namespace {

// Fixed: made larger or smaller, the summary and the buttons would not follow.
constexpr int kClientWidth = 503 - 8;
constexpr int kClientHeight = 335 - 27;
const std::string kIndent(26, ' ');

const char* YesNo(bool value) {
    return value ? "YES" : "NO";
}

std::string Upper(const std::string& text) {
    std::wstring wide = Wide(text);
    CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return Utf8(wide);
}

const Form& StartForm() {
    static const Form form = {
        {StartLabel1, Kind::BoldLabel, L"These are your choosen options:", 0, 8, 8, 187, 13},
        {StartMemo1, Kind::Memo, nullptr, 0, 8, 24, 481, 197},
        {StartLabel2, Kind::BoldLabel, L"Are you sure to start with these options ?", 0, 124, 232,
         234, 13},
        {StartLabel3, Kind::BoldLabel, L"( No waranty for unintentional deleted files )", 0, 112,
         252, 250, 13},
        {cmdYes, Kind::Button, L"&Yes (on your own risk)", 0, 84, 276, 137, 25},
        {cmdNo, Kind::DefaultButton, L"&No", 0, 248, 276, 137, 25},
    };
    return form;
}

struct StartDialog {
    const std::wstring& Title;
    const StartSummary& Summary;
    FormFonts Fonts;
    bool Confirmed = false;
};

INT_PTR CALLBACK StartProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<StartDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            self = reinterpret_cast<StartDialog*>(lParam);
            const UINT dpi = DpiOf(dialog);
            self->Fonts.Make(11, dpi);
            SetText(dialog, self->Title + L" - Startinformation");
            CreateControls(dialog, StartForm(), dpi, self->Fonts);
            std::string text;
            for (const std::string& line : StartSummaryLines(self->Summary)) {
                if (!text.empty()) text += "\r\n";
                text += line;
            }
            SetText(GetDlgItem(dialog, StartMemo1), text);
            SendMessageW(dialog, DM_SETDEFID, cmdNo, 0);
            SizeAndCenter(dialog, kClientWidth, kClientHeight, dpi);
            SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, cmdNo)),
                         TRUE);
            return FALSE;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case cmdYes:
                    self->Confirmed = true;
                    EndDialog(dialog, IDOK);
                    return TRUE;
                case cmdNo:
                case IDCANCEL:
                    self->Confirmed = false;
                    EndDialog(dialog, IDCANCEL);
                    return TRUE;
                default:
                    return FALSE;
            }
        case WM_CTLCOLORSTATIC:
            // The summary is read-only on the menu's colour.
            if (reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, StartMemo1)) {
                SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_MENU));
                return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_MENU));
            }
            return FALSE;
        case WM_DPICHANGED: {
            const UINT dpi = HIWORD(wParam);
            self->Fonts.Make(11, dpi);
            PlaceControls(dialog, StartForm(), dpi, self->Fonts);
            SizeForDpi(dialog, kClientWidth, kClientHeight, dpi,
                       *reinterpret_cast<const RECT*>(lParam));
            return TRUE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

std::vector<std::string> StartSummaryLines(const StartSummary& summary) {
    std::vector<std::string> lines;
    if (summary.AllDrives) {
        if (summary.LokalHarddisks && summary.Networkdrives)
            lines.emplace_back("Selected drive         :  All drives");
        else if (summary.LokalHarddisks)
            lines.emplace_back("Selected drive         :  All lokal harddisks");
        else if (summary.Networkdrives)
            lines.emplace_back("Selected drive         :  All networkdrives");
        lines.emplace_back("Selected directory     :  \\ (all directories)");
    } else {
        // The drive letter and colon, then the rest of the path.
        lines.push_back("Selected drive         :  " + Upper(summary.Drive.substr(0, 2)));
        lines.push_back("Selected directory     :  " +
                        Upper(summary.Directory.size() > 2 ? summary.Directory.substr(2) : "\\"));
    }
    const CleanupOptions& options = summary.Options;
    lines.push_back(std::string("Include subdirectories :  ") + YesNo(options.IncludeSubdirs));
    lines.push_back(std::string("Confirm file deleting  :  ") + YesNo(options.ConfirmDelete));
    lines.push_back(std::string("Include hidden files   :  ") + YesNo(options.IncludeHiddenFiles));
    lines.push_back(std::string("Include Read-Only files:  ") +
                    YesNo(options.IncludeReadOnlyFiles));
    lines.push_back("Filesnames to delete   :  " + std::to_string(summary.Patterns.size()) +
                    " file(s)");
    for (const std::string& entry : summary.Patterns) lines.push_back(kIndent + entry);
    for (const std::string& line : FilterSummaryLines(summary.Filters)) lines.push_back(line);
    if (options.ReviewMatches) lines.emplace_back("Review matches first   :  YES");
    if (options.MoveToTrash) lines.emplace_back("Move to trash          :  YES");
    std::string everything;
    size_t count = 0;
    for (const std::string& entry : summary.Patterns) {
        if (!MatchesAlmostEverything(entry)) continue;
        if (count++ > 0) everything += ", ";
        everything += entry;
    }
    if (count > 0) {
        lines.push_back("WARNING: " + everything + (count == 1 ? " matches" : " match") +
                        " almost every file name !");
    }
    return lines;
}

bool RunStartDialog(HWND owner, const std::wstring& title, const StartSummary& summary) {
    StartDialog dialog{title, summary, {}, false};
    RunModal(owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, title.c_str(), StartProc,
             reinterpret_cast<LPARAM>(&dialog));
    return dialog.Confirmed;
}

}  // namespace tidora::win32ui
