// The process-wide state of a cleanup, in three parts by lifetime: what a run
// is to do (RunSettings: options, pattern list, filters; constant during a
// run), how the window steers it (RunControl: flags, pause) and what it
// reports (RunProgress: counters, log, status text, progress values, under
// their own lock). One object, owned by whoever runs the engine (the main
// window, the command line, or a test).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FileSystem.h"
#include "engine/matching/Filters.h"
#include "engine/run/NeatoMeter.h"
#include "engine/run/RunLog.h"

namespace tidora {

struct CleanupOptions {
    bool IncludeSubdirs = true;
    bool ConfirmDelete = true;
    bool IncludeHiddenFiles = false;
    bool IncludeReadOnlyFiles = false;
    bool AllDrives = false;
    bool LokalHarddisks = false;
    bool Networkdrives = false;
    std::string LastDirectory;
    // Off unless the user turns them on; kept in the settings file only while on.
    bool MoveToTrash = false;    // matches go to the trash instead of being deleted
    bool ReviewMatches = false;  // the run first lists its matches for the user to pick from

    bool operator==(const CleanupOptions&) const = default;
};

// Set by the window and read by the run, which may work on a thread of its own.
struct RunFlags {
    std::atomic<bool> Running{false};
    std::atomic<bool> AbortRequested{false};
};

// Holds a run that works on a thread of its own while the window asks
// whether to cancel: no new entry is handled and no new deletion starts in
// the meantime (one already under way finishes and is logged).
class RunPause {
public:
    void Pause();
    void Resume();
    bool Paused() const { return paused_.load(std::memory_order_acquire); }
    // Returns at once unless paused; then waits for Resume.
    void WaitWhilePaused() {
        if (Paused()) Wait();
    }

private:
    void Wait();

    std::atomic<bool> paused_{false};
    std::mutex mutex_;
    std::condition_variable resumed_;
};

// 64-bit: a 32-bit byte counter overflows on the first 2 GiB.
struct RunCounters {
    int64_t FilesFound = 0;
    int64_t FilesDeleted = 0;
    int64_t BytesDeleted = 0;
    int64_t LogLine = 0;
    // Directories the walk could not open, or could not go on in, for want
    // of handles after waiting for those the run itself held: what lies below
    // them was not looked at, so the run is not a success. Nothing is logged
    // for them; the fronts say so after the totals.
    int64_t UnopenedDirs = 0;
};

// The status bar's text. The walk sets it for every entry; building the
// full path each time would cost more than the rest of the entry, so the
// parts are kept and joined only when someone reads the text.
//
// It needs no lock: one thread at a time sets it (the run's thread during a
// run, the window's before and after), any thread reads it. The writer fills
// a copy of its own and swaps it with the one handed over, readers take the
// one handed over when it is newer than theirs; no copy is ever used by both
// sides at once. Setting an entry is then a copy of the name and one atomic
// exchange, and the window reads an entry of the walk exactly as it was set.
class StatusText {
public:
    // The entry name inside dir.
    void SetEntry(std::string_view dir, std::string_view name);
    // The same, for a walker that numbers the directories it is in: the
    // directory is compared by its number, never by its text, which in a
    // deep tree is long.
    // Inline: the walk sets it for every entry, and most entries are short
    // names in the directory set last.
    void SetEntry(uint64_t dirNumber, std::string_view dir, std::string_view name) {
        Shown& shown = slots_[writing_];
        if (dirNumber == 0 || dirNumber != shown.DirNumber) SetDirectory(shown, dirNumber, dir);
        SetName(shown, name);
    }
    void SetText(std::string text);
    void Clear();
    // The full text: DisplayPath(JoinPath(dir, name)) for an entry; the one
    // set last.
    std::string Text() const;
    // Grows on every change; the window repaints only when it moved.
    uint64_t Revision() const { return revision_.load(std::memory_order_acquire); }

private:
    // A name of up to kShortName bytes (every name most file systems allow)
    // is copied into the slot itself; a longer one goes to LongName.
    static constexpr size_t kShortName = 256;
    struct Shown {
        bool IsEntry = false;
        uint64_t DirNumber = 0;  // 0: not known by number
        std::string Dir;
        size_t NameSize = 0;  // of ShortName; kLongName when the name is in LongName
        char ShortName[kShortName];
        std::string LongName;
        std::string Text;
        std::string_view Name() const {
            return NameSize == kLongName ? std::string_view(LongName)
                                         : std::string_view(ShortName, NameSize);
        }
    };
    static constexpr size_t kLongName = static_cast<size_t>(-1);
    static constexpr unsigned kSlot = 3;   // the bits of a slot's index
    static constexpr unsigned kNewer = 4;  // set in handedOver_ by the writer
    static void SetDirectory(Shown& shown, uint64_t dirNumber, std::string_view dir);
    void SetName(Shown& shown, std::string_view name) {
        if (name.size() <= kShortName) {
            if (!name.empty()) std::memcpy(shown.ShortName, name.data(), name.size());
            shown.NameSize = name.size();
        } else {
            shown.LongName.assign(name);
            shown.NameSize = kLongName;
        }
        shown.IsEntry = true;
        HandOver();
    }
    void HandOver() {
        writing_ = handedOver_.exchange(writing_ | kNewer, std::memory_order_acq_rel) & kSlot;
        // One writer at a time: no other thread changes the revision meanwhile.
        revision_.store(revision_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    Shown slots_[3];
    unsigned writing_ = 0;                         // the writer's own
    mutable std::atomic<unsigned> handedOver_{1};  // index, | kNewer when not yet read
    mutable unsigned reading_ = 2;                 // the readers', under readers_
    mutable std::mutex readers_;
    std::atomic<uint64_t> revision_{0};
};

struct ProgressState {
    TNeatoMeter Meter;
    int64_t DirsDone = 0;
    int64_t DirCountResult = 0;
    std::string CountRoot;
};

// The parts of EngineState, by who may change them and when.

// What a run is to do: the user's choices, set by the window (or the command
// line) between runs. Constant while a run is in progress, so that every
// thread of the run reads it without a lock.
struct RunSettings {
    CleanupOptions Options;
    uint32_t SearchAttributeMask = kMaskDirectories;  // 18 with hidden files
    std::vector<std::string> PatternList;
    FileFilters Filters;  // all off unless the user set some
    // False where every line is handed on as it is written (the command
    // line prints it) and none is shown again: the lines are then counted
    // (Counters.LogLine) but not kept, and a long run's memory stays flat.
    bool KeepLog = true;
};

// How the window steers a run in progress: written by the window's thread
// (start, cancel, the pause while it asks), read by the run at every entry.
struct RunControl {
    RunFlags Flags;
    RunPause Pause;

    // The run's test of the cancel: waits while the window asks whether to
    // cancel, then says whether the run is to stop.
    bool StopRequested() {
        Pause.WaitWhilePaused();
        return Flags.AbortRequested.load(std::memory_order_acquire);
    }
};

// What a run in progress reports: written by the run, read by the window;
// everything but the status text (which needs no lock) under Lock.
struct RunProgress {
    // Guards what a run changes while the window reads it: the log, the
    // status text and the progress values. Held only for a few memory
    // operations, never across a call into the file system, so that the
    // window never waits for a disk. Recursive: the window's log model reads
    // lines while it brings its rows up to date under the same lock.
    mutable std::recursive_mutex Lock;
    RunCounters Counters;
    RunLog Log;
    StatusText Status;
    ProgressState Progress;
};

// The three together, as the window, the command line and the run share them.
struct EngineState : RunSettings, RunControl, RunProgress {};

// Writes one log line: replaces the line at Counters.LogLine, appends a
// one-space line, advances LogLine (the line is only counted without KeepLog).
void WriteLogLine(EngineState& state, std::string_view text);

}  // namespace tidora
