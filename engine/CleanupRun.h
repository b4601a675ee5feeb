// The parts of a cleanup run that need no window: which drives are targets,
// the steps for one target, the end of the log and the totals message. The
// main window's Start handler strings them together with its own controls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/FileSystem.h"
#include "engine/run/Engine.h"
#include "engine/walking/Count.h"

namespace tidora {

// All-drives mode: the roots of the drives to clean, in the order of
// DriveRoots. Fixed disks when LokalHarddisks is set, network drives when
// Networkdrives is set; every other kind is passed over without a word.
std::vector<std::string> SelectDriveTargets(DriveServices& drives, const CleanupOptions& options);

// The meter's first total for a target on a drive of this kind.
int64_t EstimatedDirectories(int driveKind);

// One target: resets the progress values, starts the count of dir, sets the
// meter's estimate, lets the window select the target (all-drives mode
// only; selectInWindow may be empty), walks dir, and finally takes the
// count's result as the meter's Completed. selectInWindow is called on the
// caller's thread: what it looks up on the file system is looked up there,
// and it carries only the selection itself over to the window.
void ProcessTarget(Engine& engine, CountTasks& counts, const std::string& dir, int driveKind,
                   const std::function<void(const std::string& dir)>& selectInWindow);

// The same for a directory already open and checked; path is its text.
void ProcessTarget(Engine& engine, CountTasks& counts, Directory dir, const std::string& path,
                   int driveKind,
                   const std::function<void(const std::string& dir)>& selectInWindow);

// ProcessTarget in two halves. BeginTarget resets the progress values,
// starts the count and sets the estimate; it touches no file system, so the
// window's thread can take it on before the run's thread starts, and the run
// then need not wait for the window before it walks. FinishTarget does the
// rest.
void BeginTarget(Engine& engine, CountTasks& counts, const std::string& path, int driveKind);
void FinishTarget(Engine& engine, CountTasks& counts, Directory dir, const std::string& path,
                  const std::function<void(const std::string& dir)>& selectInWindow);

// What the run goes over: the one directory the user confirmed (opened and
// checked already), or all drives of the kinds the options name.
struct RunPlan {
    bool AllDrives = false;
    Directory Target;
    std::string Path;
    // The one target was begun already (BeginTarget) on the window's thread.
    bool TargetBegun = false;
};

// The targets of a run, one after the other, each with ProcessTarget; in
// all-drives mode selectInWindow shows each drive before its walk, and a
// cancel passes over the drives still to come. Runs on the run's thread
// when the engine has one.
void RunTargets(Engine& engine, CountTasks& counts, DriveServices& drives, RunPlan plan,
                const std::function<void(const std::string& dir)>& selectInWindow);

// A directory as the user selected it: its text and, when it could be opened
// then, its identity. The start dialog shows the text; the run must go over
// that same directory, whatever its path names by the time Yes is pressed.
struct HeldDirectory {
    std::string Path;
    bool Opened = false;  // it could be opened when selected: Device and Id are its identity
    uint64_t Device = 0;
    uint64_t Id = 0;
};

// Takes the identity of the directory that path names now.
HeldDirectory HoldDirectory(const std::string& path);

enum class HeldCheck {
    Same,      // dir is the held directory (or, when it could not be opened then, still cannot)
    Gone,      // nothing is there any more
    Replaced,  // the path now names another directory (moved, or an ancestor redirected)
};

// Opens the held directory again from its path and checks that it is still
// the one that was selected. On Same, dir is what the walk starts from, so
// nothing can move between the check and the walk.
HeldCheck ReopenHeldDirectory(const HeldDirectory& held, Directory& dir);

// What Start finds of the directory the user confirmed: whether its drive is
// a CD-ROM drive and, when it is not, the directory opened again and checked
// (ReopenHeldDirectory). Every call here may wait on a file system, so the
// window makes it on a thread of its own.
struct StartTarget {
    bool CdRom = false;
    HeldCheck Check = HeldCheck::Same;
    Directory Dir;  // on Same, what the walk starts from
    int Kind = 0;   // on Same, the kind of the drive the directory lies on
};
StartTarget CheckStartTarget(DriveServices& drives, const std::string& driveRoot,
                             const HeldDirectory& held);

// Blanks the log line the disposal keeps at the bottom.
void FinishRunLog(EngineState& state);

// "%10.n": the formatted number right-aligned in 10 characters (a separator
// that takes several bytes in UTF-8 counts as one character).
std::string RightAligned10(const std::string& formatted);

// The three-line message at the end of a run; a run that moved its files to
// the trash says so in its second and third lines, the labels aligned.
std::string TotalsMessage(const RunCounters& counters,
                          const std::function<std::string(int64_t)>& formatNumber,
                          bool movedToTrash = false);
// A dry run's totals: the files found, and how many of them, of how many
// bytes, the run would have deleted (or moved to the trash), the labels
// aligned: "Files found         :          3", "Files to be deleted :          2",
// "Bytes to be deleted :     12,346".
std::string DryRunTotalsMessage(int64_t filesFound, int64_t wouldFiles, int64_t wouldBytes,
                                const std::function<std::string(int64_t)>& formatNumber,
                                bool toTrash);

}  // namespace tidora
