// What happens to one file of a walk: whether its name matches a pattern,
// whether the filters admit it, the question (when confirmation is on), the
// read-only bit cleared when the options allow it, the deletion or the move
// into the trash, and the log line with the counters.
//
// The walk on one thread hands every file to DisposeFile; the walk on several
// threads and the review take the same steps apart (NameIsToBeHandled,
// IsAdmitted, DeleteMatch or ForeseeMatch, RecordMatch), since they delete on
// one thread and log on another, or later. A file is changed only through the
// directory handle it was listed in and by its single name component, and is
// checked to be what was listed (or reviewed) right before.
//
// An outcome is 0 (done), a system error code, or one of the kMatch values
// below; every outcome but kMatchNotStarted gets a log line and is counted.
#pragma once

#include <string>
#include <string_view>

#include "engine/Engine.h"
#include "engine/FileSystem.h"
#include "engine/HiddenNames.h"
#include "engine/Matcher.h"

namespace tidora {

// The per-file action of the walk: matches the entry against the pattern
// list and, for the first pattern that matches, asks (when confirmation is
// on), prepares a read-only file, deletes it and writes its log line.
// dirPath is the text of the directory, dir its open handle.
void DisposeFile(Engine& engine, const std::string& dirPath, const Directory& dir,
                 DirectoryEntry& entry);

// DisposeFile in two steps, for a walk that builds an entry only for a name
// that matches: whether the name matches a pattern (a cancel confirmed
// before the verdict makes it false), then the rest for an entry that does.
inline bool NameIsToBeHandled(Engine& engine, std::string_view name) {
    // A hidden name is also matched from behind its dot.
    return MatchesAnyPattern(engine.NormalizedPatterns, engine.Leads, name,
                             NameBehindDot(name, engine.State.Options.IncludeHiddenFiles)) &&
           !engine.State.StopRequested();
}
void DisposeMatchingFile(Engine& engine, const std::string& dirPath, const Directory& dir,
                         DirectoryEntry& entry);

// The steps of DisposeFile, for a run that deletes on several threads:
// whether the entry's name matches (NameIsToBeHandled) and the filters admit it
// (IsAdmitted); the deletion itself, which changes nothing but the file and
// may run on any thread; and its log line with the counters, which must come
// in the walk's order. DeleteMatch gives 0, a system error code, or one of these:
inline constexpr int kMatchNotStarted = -101;  // a cancel came first: nothing is logged
inline constexpr int kMatchLeftOut = -102;     // changed since the filters admitted it
inline constexpr int kMatchChanged = -103;     // not what the user kept in the review
// *detailsRead says whether the filters have just read the entry's details,
// which DeleteMatch then takes as its last look when no question came between.
bool IsAdmitted(Engine& engine, const Directory& dir, DirectoryEntry& entry, bool* detailsRead);
struct ReviewedDetails;
// With reviewed, the file must also be the one the user kept in the review.
int DeleteMatch(Engine& engine, const Directory& dir, DirectoryEntry& entry, bool detailsJustRead,
                const ReviewedDetails* reviewed = nullptr);
// A dry run's DeleteMatch: what the deletion would give, from the same
// details it would read, without touching the file. A read-only file the
// options do not clear is refused by the deletion, so it is foreseen so here.
int ForeseeMatch(Engine& engine, const Directory& dir, DirectoryEntry& entry);
// In a dry run, the outcome is ForeseeMatch's and the line says what would be done.
void RecordMatch(Engine& engine, const std::string& path, const DirectoryEntry& entry, int outcome);
// RecordMatch for a match whose deletion is done, however short of memory the
// run is: a line that could not be written (nothing of it was counted) is
// tried again while WaitForMemory lets it. False when memory ran out on the
// way, whether or not the line got written: the run is then to end as on a
// failure.
bool RecordMatchWithRetry(Engine& engine, const std::string& path, const DirectoryEntry& entry,
                          int outcome);
// After the attempt-th try (from 0) to write a done match's line ran out of
// memory: waits a moment and is true while another try is worth it, for
// about two seconds in all; not at all once such a wait was in vain, until a
// line is written again.
inline constexpr int kMemoryWaits = 2000;
bool WaitForMemory(int attempt);

// What a file was when the user reviewed it.
struct ReviewedDetails {
    uint64_t Id = 0;
    int64_t Size = 0;
    int64_t ModifiedTime = 0;
};

// The handling of a match the user kept in the review: as DisposeFile
// handles a match, except that a file that is no longer what was reviewed
// (another file, another size or modification time) is left alone with its
// own log line.
void DisposeReviewedFile(Engine& engine, const std::string& dirPath, const Directory& dir,
                         DirectoryEntry& entry, const ReviewedDetails& reviewed);

// The log line of a match that is left where it is without being looked at
// (unchecked in the review, or in a directory that changed since): counted
// as found, reported as left out.
void LogLeftAlone(Engine& engine, const std::string& path, std::string_view verdict);

// Whether the options allow the read-only bit of this entry to be cleared
// (the exact values 0x21 and 0x23).
bool MayClearProtection(const EngineState& state, const DirectoryEntry& entry);

// Clears the read-only attribute of the exact values 0x21 and 0x23 when the
// options allow it. 0 or the system error code of the change.
int ClearProtectiveAttributes(const EngineState& state, const Directory& dir, DirectoryEntry& entry,
                              SavedAttributes& saved);

// Writes one log line: replaces the line at LogLine, appends a one-space line, advances LogLine.
void WriteLogLine(EngineState& state, std::string_view text);

}  // namespace tidora
