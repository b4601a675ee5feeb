#include "engine/CleanupRun.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "engine/walking/Walk.h"

namespace tidora {

std::vector<std::string> SelectDriveTargets(DriveServices& drives, const CleanupOptions& options) {
    std::vector<std::string> targets;
    for (const DriveInfo& drive : drives.DriveRoots()) {
        const int kind = drives.GetDriveKind(drive.Root);
        if ((kind == kDriveFixed && options.LokalHarddisks) ||
            (kind == kDriveRemote && options.Networkdrives))
            targets.push_back(drive.Root);
    }
    return targets;
}

int64_t EstimatedDirectories(int driveKind) {
    return driveKind == kDriveRemote ? 4000 : 2000;
}

void ProcessTarget(Engine& engine, CountTasks& counts, const std::string& dir, int driveKind,
                   const std::function<void(const std::string& dir)>& selectInWindow) {
    ProcessTarget(engine, counts, Directory::OpenRoot(dir), dir, driveKind, selectInWindow);
}

void ProcessTarget(Engine& engine, CountTasks& counts, Directory root, const std::string& dir,
                   int driveKind,
                   const std::function<void(const std::string& dir)>& selectInWindow) {
    BeginTarget(engine, counts, dir, driveKind);
    FinishTarget(engine, counts, std::move(root), dir, selectInWindow);
}

void BeginTarget(Engine& engine, CountTasks& counts, const std::string& dir, int driveKind) {
    EngineState& state = engine.State;
    ProgressState& progress = state.Progress;
    {
        std::lock_guard<std::recursive_mutex> lock(state.Lock);
        progress.DirCountResult = 0;
        progress.DirsDone = 0;
        progress.Meter.SetCompleted(0);
        progress.CountRoot = dir;
    }
    // On the window's thread, where a cancel stops the counts: one confirmed
    // before this point would otherwise miss the count started after it.
    // The count keeps out of the protected directories as the walk does, so
    // that the meter's total is what the walk will go through.
    auto protection = std::make_shared<const RunFilters>(engine.Filters);
    engine.OnWindowThread([&] {
        if (!state.Flags.AbortRequested) counts.StartCount(dir, protection);
    });
    {
        std::lock_guard<std::recursive_mutex> lock(state.Lock);
        progress.Meter.SetTotal(EstimatedDirectories(driveKind));
    }
}

void FinishTarget(Engine& engine, CountTasks& counts, Directory root, const std::string& dir,
                  const std::function<void(const std::string& dir)>& selectInWindow) {
    EngineState& state = engine.State;
    ProgressState& progress = state.Progress;
    if (selectInWindow) selectInWindow(dir);
    WalkDirectory(engine, std::move(root), dir);
    // Only this target's own count: an older count still running for an
    // earlier target must not decide this meter.
    const int64_t result = counts.CurrentResult();
    std::lock_guard<std::recursive_mutex> lock(state.Lock);
    progress.DirCountResult = result;
    // A count that has finished but whose completion is still queued would
    // find Completed clamped to the estimate: give the meter its true total first.
    if (progress.DirCountResult > 0) progress.Meter.SetTotal(progress.DirCountResult);
    progress.Meter.SetCompleted(progress.DirCountResult);
}

void RunTargets(Engine& engine, CountTasks& counts, DriveServices& drives, RunPlan plan,
                const std::function<void(const std::string& dir)>& selectInWindow) {
    if (!plan.AllDrives) {
        if (engine.State.StopRequested()) return;
        if (plan.TargetBegun) {
            FinishTarget(engine, counts, std::move(plan.Target), plan.Path, {});
            return;
        }
        const int kind = drives.GetDriveKind(drives.DriveRootOf(plan.Path));
        ProcessTarget(engine, counts, std::move(plan.Target), plan.Path, kind, {});
        return;
    }
    for (const std::string& root : SelectDriveTargets(drives, engine.State.Options)) {
        if (engine.State.StopRequested()) break;
        ProcessTarget(engine, counts, root, drives.GetDriveKind(root), selectInWindow);
    }
}

HeldDirectory HoldDirectory(const std::string& path) {
    HeldDirectory held;
    held.Path = path;
    const Directory dir = Directory::OpenRoot(path);
    if (dir.IsOpen()) {
        held.Opened = true;
        held.Device = dir.Device();
        held.Id = dir.Id();
    }
    return held;
}

HeldCheck ReopenHeldDirectory(const HeldDirectory& held, Directory& dir) {
    dir = Directory::OpenRoot(held.Path);
    if (!held.Opened) {
        // Nothing was known of it but its name: one that can be opened now
        // is not provably the one selected. One that still cannot is walked
        // as the empty directory it looks like.
        if (!dir.IsOpen()) return HeldCheck::Same;
        dir = Directory();
        return HeldCheck::Replaced;
    }
    if (!dir.IsOpen()) {
        // A link or something else that names a directory is not the one selected either.
        return DirectoryExists(held.Path) ? HeldCheck::Replaced : HeldCheck::Gone;
    }
    if (dir.Device() != held.Device || dir.Id() != held.Id) {
        dir = Directory();
        return HeldCheck::Replaced;
    }
    return HeldCheck::Same;
}

StartTarget CheckStartTarget(DriveServices& drives, const std::string& driveRoot,
                             const HeldDirectory& held) {
    StartTarget result;
    const int driveKind = drives.GetDriveKind(driveRoot);
    result.CdRom = driveKind == kDriveCdRom;
    if (result.CdRom) return result;
    result.Check = ReopenHeldDirectory(held, result.Dir);
    if (result.Check != HeldCheck::Same) return result;
    // The directory's own drive, which the selected one normally is.
    const std::string ownRoot = drives.DriveRootOf(held.Path);
    result.Kind = ownRoot == driveRoot ? driveKind : drives.GetDriveKind(ownRoot);
    return result;
}

void FinishRunLog(EngineState& state) {
    if (!state.KeepLog) return;
    state.Log.SetLine(static_cast<size_t>(state.Counters.LogLine), "");
}

std::string RightAligned10(const std::string& formatted) {
    size_t characters = 0;
    for (unsigned char c : formatted)
        if ((c & 0xC0) != 0x80) ++characters;
    if (characters >= 10) return formatted;
    return std::string(10 - characters, ' ') + formatted;
}

namespace {

// Lines of "label : number", the labels filled out to the longest of them.
std::string AlignedTotals(const std::vector<std::pair<std::string, int64_t>>& lines,
                          const std::function<std::string(int64_t)>& formatNumber) {
    size_t width = 0;
    for (const auto& line : lines) width = std::max(width, line.first.size());
    std::string text;
    for (const auto& [label, value] : lines) {
        if (!text.empty()) text += '\n';
        text += label + std::string(width - label.size(), ' ') + " : " +
                RightAligned10(formatNumber(value));
    }
    return text;
}

}  // namespace

std::string TotalsMessage(const RunCounters& counters,
                          const std::function<std::string(int64_t)>& formatNumber,
                          bool movedToTrash) {
    if (movedToTrash)
        return AlignedTotals({{"Files found", counters.FilesFound},
                              {"Files moved to trash", counters.FilesDeleted},
                              {"Bytes moved to trash", counters.BytesDeleted}},
                             formatNumber);
    return "Files found      : " + RightAligned10(formatNumber(counters.FilesFound)) + "\n" +
           "Files deleted    : " + RightAligned10(formatNumber(counters.FilesDeleted)) + "\n" +
           "Bytes deleted  : " + RightAligned10(formatNumber(counters.BytesDeleted));
}

std::string DryRunTotalsMessage(int64_t filesFound, int64_t wouldFiles, int64_t wouldBytes,
                                const std::function<std::string(int64_t)>& formatNumber,
                                bool toTrash) {
    const std::string what = toTrash ? "moved to trash" : "deleted";
    return AlignedTotals({{"Files found", filesFound},
                          {"Files to be " + what, wouldFiles},
                          {"Bytes to be " + what, wouldBytes}},
                         formatNumber);
}

}  // namespace tidora
