/*
 * Answers a window's questions with plain values: fixed texts, lists of steps on controls, and
 * optional messages where an empty optional means there is nothing to say. The functions keep no
 * state between calls and touch no control themselves, so the window passes in options, counters
 * and a number formatter and carries out what comes back. The running and idle step lists belong
 * together: what the first disables, the second settles again.
 */
#include "ui/core/MainWindowRules.h"

#include "engine/FileSystem.h"

namespace tidora {

// A const at namespace scope is local to its file by default; the extern declarations in the
// included header are what let other files link to these texts.
const char* const kChangedWhileStartDialogOpen =
    "The options or the filelist were changed while the start dialog was open.\n"
    "Nothing was deleted.";
const char* const kCdRomRefusal = "CD-ROM drives couldn't be cleaned.";
const char* const kDriveChangeFailed = "The last drive / directory will be selected.";
const char* const kCancelledStatus = "The cleanup was cancelled.";
const char* const kCancelQuestionCaption = "Tidora - Question";
const char* const kCancelQuestionText = "Do you really want to cancel ?";
const char* const kCloseQuestionCaption = "Confirm";
const char* const kCloseQuestionText = "One prozess is still running. Kill it ?";
const char* const kDeletionQuestionCaption = "Tidora - Confirmation";
const char* const kYesToAllCaption = "Yes to &all";
const char* const kCancelRunCaption = "Cancel &run";
const char* const kLinkNote =
    "\n\nThis is a symbolic link: the link is removed, not the file it points to.";
const char* const kStoppableSection = "Questions";
const char* const kStoppableKey = "Stoppable";

// With hd alone, Harddrives reads "harddrives" and the other two variants "harddisks"; with nw
// alone or with neither, the variant makes no difference.
std::string DirLabelText(LabelVariant variant, bool hd, bool nw) {
    if (hd && nw) {
        switch (variant) {
            case LabelVariant::Harddisks:
                return "All lokal harddisks / networkdrives";
            case LabelVariant::HarddisksNetworkdives:
                return "All lokal harddisks / networkdives";
            case LabelVariant::Harddrives:
                return "All lokal harddrives / networkdrives";
        }
    }
    if (nw) return "All networkdrives";
    if (hd)
        return variant == LabelVariant::Harddrives ? "All lokal harddrives" : "All lokal harddisks";
    return "Nothing selected";
}

std::vector<StateStep> RunningStateSteps() {
    using S = StateStep;
    // cmdEnd is shown before the step that focuses it, because a hidden control can't take
    // keyboard input.
    return {{S::Show, "cmdEnd"},
            {S::Disable, "cmdStart"},
            {S::Disable, "cmdEdit"},
            {S::Disable, "chkAskDel"},
            {S::Disable, "chkSubs"},
            {S::Disable, "chkHidden"},
            {S::Disable, "chkAllowReadOnly"},
            {S::Disable, "DriveComboBox1"},
            {S::Disable, "DirectoryListBox1"},
            {S::Disable, "ListBox1"},
            {S::Disable, "chkAllDrives"},
            {S::Focus, "cmdEnd"},
            {S::Disable, "chkHD"},
            {S::Disable, "chkNW"}};
}

std::vector<StateStep> IdleStateSteps(bool allDrives) {
    using S = StateStep;
    // Each control the running state disables gets an answer below. One added there needs its
    // counterpart here, or it stays disabled after the run.
    std::vector<StateStep> steps{{S::Enable, "chkAskDel"},       {S::Hide, "cmdEnd"},
                                 {S::Enable, "cmdStart"},        {S::Enable, "cmdEdit"},
                                 {S::Enable, "chkSubs"},         {S::Enable, "chkHidden"},
                                 {S::Enable, "chkAllowReadOnly"}};
    if (allDrives) {
        steps.push_back({S::Disable, "DriveComboBox1"});
        steps.push_back({S::Disable, "DirectoryListBox1"});
        steps.push_back({S::DirLabelHarddrives, ""});
    } else {
        steps.push_back({S::Enable, "DriveComboBox1"});
        steps.push_back({S::Enable, "DirectoryListBox1"});
    }
    steps.push_back({S::Enable, "ListBox1"});
    steps.push_back({S::Enable, "chkAllDrives"});
    // The two drive kinds are the reverse of the drive and directory selectors above: one pair is
    // usable while the other is not.
    const S::Action drives = allDrives ? S::Enable : S::Disable;
    steps.push_back({drives, "chkHD"});
    steps.push_back({drives, "chkNW"});
    return steps;
}

std::optional<std::string> StartRefusal(const CleanupOptions& options, size_t patternCount) {
    if (patternCount == 0) return "The filelist is still empty. Please edit first the filelist.";
    // An empty list has been reported by now, so that message wins when both refusals apply.
    // Without AllDrives the two drive kinds don't matter.
    if (options.AllDrives && !options.LokalHarddisks && !options.Networkdrives)
        return "Please select a drivetype to cleanup.\n(lokal drives and/or networkdrives)";
    return std::nullopt;
}

bool ChangedWhileStartDialogOpen(const CleanupOptions& shown, const CleanupOptions& now,
                                 const std::vector<std::string>& shownPatterns,
                                 const std::vector<std::string>& nowPatterns,
                                 const FileFilters& shownFilters, const FileFilters& nowFilters) {
    // Taking LastDirectory from shown makes that field equal, so the comparison turns on the rest.
    // Patterns compare in order: the same entries in another order count as changed.
    CleanupOptions reloaded = now;
    reloaded.LastDirectory = shown.LastDirectory;
    return !(reloaded == shown) || nowPatterns != shownPatterns || !(nowFilters == shownFilters);
}

std::string TargetRefusal(HeldCheck check, const std::string& path) {
    const std::string shown = DisplayPath(path);
    if (check == HeldCheck::Gone)
        return "The directory  " + shown +
               "  does not exist any more.\nNothing was deleted. Select another directory and "
               "press Start.";
    // Reached for any result but Gone, Same included, so the caller has to rule out Same first.
    return "The directory  " + shown +
           "  is not the one you confirmed any more: it was moved or replaced.\nNothing was "
           "deleted. Select the directory again and press Start.";
}

ResultTexts ResultLabelTexts(const RunCounters& counters,
                             const std::function<std::string(int64_t)>& formatNumber) {
    // Filled by position, so the order must stay that of ResultTexts: Found, Deleted, Bytes.
    return {RightAligned10(formatNumber(counters.FilesFound)),
            RightAligned10(formatNumber(counters.FilesDeleted)),
            RightAligned10(formatNumber(counters.BytesDeleted))};
}

std::string DeletedCaption(bool movesToTrash) {
    return movesToTrash ? "Files moved to trash :" : "Files deleted :";
}

std::string BytesCaption(bool movesToTrash) {
    return movesToTrash ? "Bytes moved to trash :" : "Bytes deleted :";
}

std::optional<std::string> UnopenedDirsMessage(
    int64_t unopened, const std::function<std::string(int64_t)>& formatNumber) {
    if (unopened <= 0) return std::nullopt;
    // Picks noun and pronoun together: 1 gives "1 directory" and "in it", 2 gives "2 directories"
    // and "in them".
    const bool one = unopened == 1;
    return formatNumber(unopened) + (one ? " directory" : " directories") +
           " could not be opened: too many open files.\nNothing in " + (one ? "it" : "them") +
           " was looked at or deleted. Close some programs and press Start again.";
}

std::string MinimizedTitle(const std::string& savedTitle, const std::string& driveRoot,
                           int percent) {
    // savedTitle has to be the plain title; a result passed back in would gain a second drive and
    // percentage.
    return savedTitle + " - " + driveRoot + " " + std::to_string(percent) + "%";
}

}  // namespace tidora
