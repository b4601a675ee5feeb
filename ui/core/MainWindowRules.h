// The main window's rules, as plain functions: what lbDir reads in
// all-drives mode, which controls the running and the idle state change, the
// refusals of Start with their messages, the questions of Cancel and of the
// close, the result labels, the minimized title and the status texts. No
// toolkit: a window asks these and shows the answer.
//
// Contract for a window built on these rules:
// - The texts are the program's own and shown exactly as they are (odd
//   spellings included). Each information message is a message box with an
//   OK button captioned with the application title; the questions name their
//   own caption and buttons.
// - Object names are those of MainForm() (FormTables.h).
// - Numbers come in already formatted by the window (the user's locale,
//   "%.n": whole number with thousands separators).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/CleanupRun.h"
#include "engine/run/EngineState.h"

namespace tidora {

// The three wordings of lbDir in all-drives mode, named after what each
// shows with both drive kinds on: "harddisks / networkdrives" (after a click
// on chkAllDrives or chkNW), the same with "networkdives" (after a click on
// chkHD) and "harddrives" (the idle state at the end of a run).
enum class LabelVariant { Harddisks, HarddisksNetworkdives, Harddrives };
std::string DirLabelText(LabelVariant variant, bool lokalHarddisks, bool networkdrives);

// One step of entering a state: a control (by object name) shown, hidden,
// enabled, disabled or given the focus, or lbDir set by variant C.
struct StateStep {
    enum Action { Show, Hide, Enable, Disable, Focus, DirLabelHarddrives };
    Action What;
    std::string_view Control;  // empty for DirLabelHarddrives
    bool operator==(const StateStep&) const = default;
};
// The running state, in its order. The window also disables the menu
// commands that change the options or the files (trash, review, undo).
std::vector<StateStep> RunningStateSteps();
// The idle state, in its order; allDrives is the AllDrives option.
std::vector<StateStep> IdleStateSteps(bool allDrives);

// Start's refusals before the start dialog: the message, or nullopt when the
// run may go on to the dialog. patternCount is the size of the pattern list.
std::optional<std::string> StartRefusal(const CleanupOptions& options, size_t patternCount);

// After Yes: the options, the list or the filters read again when the start
// dialog showed the window differ from what the dialog showed (a second
// instance changed the file). The directory is compared separately.
bool ChangedWhileStartDialogOpen(const CleanupOptions& shown, const CleanupOptions& now,
                                 const std::vector<std::string>& shownPatterns,
                                 const std::vector<std::string>& nowPatterns,
                                 const FileFilters& shownFilters, const FileFilters& nowFilters);
extern const char* const kChangedWhileStartDialogOpen;

// The message when the confirmed directory changed while the start dialog
// was open (check is not Same), with what to do; path is its text.
std::string TargetRefusal(HeldCheck check, const std::string& path);

extern const char* const kCdRomRefusal;       // directory mode on a CD-ROM drive
extern const char* const kDriveChangeFailed;  // a drive without a medium was chosen
extern const char* const kCancelledStatus;    // the status bar after a cancelled run, in every mode

// The cancel question (Cancel, Exit or the close box during a run): Yes and
// No, Yes the default, question icon.
extern const char* const kCancelQuestionCaption;  // "Tidora - Question"
extern const char* const kCancelQuestionText;     // "Do you really want to cancel ?"
// The close while a count still runs: Yes, No and Cancel; only Yes closes.
extern const char* const kCloseQuestionCaption;  // "Confirm"
extern const char* const kCloseQuestionText;     // "One prozess is still running. Kill it ?"

// The deletion question: the engine's text, warning icon, Yes and No with No
// the default. Esc and the close box mean the run's Cancel: the cancel
// question, after which Yes ends the run as Cancel does and No brings back
// the same file's question. With stoppable questions on, also "Yes to &all"
// and "Cancel &run" (the same as Esc), and a symbolic link's question ends
// with kLinkNote.
extern const char* const kDeletionQuestionCaption;
extern const char* const kYesToAllCaption;
extern const char* const kCancelRunCaption;
extern const char* const kLinkNote;

// Where the stoppable questions are switched on in Tidora.INI.
extern const char* const kStoppableSection;
extern const char* const kStoppableKey;

// The result labels after a run: lbfoundfiles, lbAnzahl, lbAnzahlBytes, each
// the formatted number right-aligned in 10 characters ("%10.n").
struct ResultTexts {
    std::string Found, Deleted, Bytes;
};
ResultTexts ResultLabelTexts(const RunCounters& counters,
                             const std::function<std::string(int64_t)>& formatNumber);
// Label2's and Label3's captions for a run: a run that moves its files to
// the trash says so.
std::string DeletedCaption(bool movesToTrash);
std::string BytesCaption(bool movesToTrash);
// The totals message after a run is TotalsMessage (engine/CleanupRun.h).

// After the totals, when the run left directories out for want of file
// handles (RunCounters::UnopenedDirs): what lies in them was not looked at.
std::optional<std::string> UnopenedDirsMessage(
    int64_t unopened, const std::function<std::string(int64_t)>& formatNumber);

// The title while minimized: "Tidora 1.2 - C:\ 37%", from the title saved at
// the start, the current directory's drive root and the meter's percent.
std::string MinimizedTitle(const std::string& savedTitle, const std::string& driveRoot,
                           int percent);

}  // namespace tidora
