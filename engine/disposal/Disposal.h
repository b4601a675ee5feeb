// What happens to one matching file of a walk, in four steps that the walk
// on one thread, the walk on several threads and the review take alike:
//
//   1. NameIsToBeHandled: whether a listed name matches a pattern of the run.
//   2. Admit: whether the filters admit the entry (reading its details when
//      a filter needs them). A file they leave out gets no line at all.
//   3. Dispose: what becomes of it: collected for the review, foreseen (a
//      dry run), asked about (when confirmation is on), then the read-only
//      bit cleared when the options allow it and the deletion or the move
//      into the trash. Changes nothing but the file and may run on any
//      thread when no question can come (a walk thread of ParallelWalk).
//   4. Record: the log line and the counters for the Outcome, and the report
//      to the window; in the walk's order, on the run's thread.
//
// A file is changed only through the directory handle it was listed in and
// by its single name component, and is checked to be what was listed (or
// reviewed) right before. Every outcome but NotStarted and ForReview gets
// exactly one log line and counts the file as found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/FileSystem.h"
#include "engine/matching/HiddenNames.h"
#include "engine/matching/Matcher.h"
#include "engine/run/Engine.h"
#include "engine/run/Outcome.h"

namespace tidora {

// 1. Whether name matches a pattern of the run (a cancel confirmed before
// the verdict makes it false). An entry need be built only for a name that
// does.
inline bool NameIsToBeHandled(Engine& engine, std::string_view name) {
    // A hidden name is also matched from behind its dot.
    return MatchesAnyPattern(engine.NormalizedPatterns, engine.Leads, name,
                             NameBehindDot(name, engine.State.Options.IncludeHiddenFiles)) &&
           !engine.State.StopRequested();
}

// What a file was when the user reviewed it.
struct ReviewedDetails {
    uint64_t Id = 0;
    int64_t Size = 0;
    int64_t ModifiedTime = 0;
};

// What Dispose may take for granted about an entry.
struct Admission {
    bool Admitted = false;
    // The filters have just read the entry's details: with no question
    // after them they are the deletion's last look, and are not read again.
    bool DetailsJustRead = false;
    // A match the user kept in the review: it must still be this file
    // (identity, size and modification time), or it is left alone.
    std::optional<ReviewedDetails> Reviewed;
};

// 2. Whether the filters admit a matching entry. One whose details cannot
// be read is admitted, to fail at the deletion's own look like any
// vanished file.
Admission Admit(Engine& engine, const Directory& dir, DirectoryEntry& entry);

// 3. What becomes of an admitted entry of dir, whose text is dirPath: in a
// walk that collects for the review, ForReview; in a dry run, what the
// deletion would give, from the same details it would read (a read-only
// file the options do not clear is foreseen as refused); otherwise the
// question when confirmation is on (Declined on No) and the deletion or
// the move, each after a last look at the file. A cancel asked for
// meanwhile gives NotStarted, and no deletion starts after it.
Outcome Dispose(Engine& engine, const std::string& dirPath, const Directory& dir,
                DirectoryEntry& entry, const Admission& admission);

// 4. The log line and counters of entry of dirPath for outcome (none for
// NotStarted and ForReview), with what a dry run would do. However short
// of memory the run is, a line that could not be written (nothing of it
// was counted) is tried again while WaitForMemory lets it. False when
// memory ran out on the way, whether or not the line got written: the run
// is then to end as on a failure.
[[nodiscard]] bool Record(Engine& engine, const std::string& dirPath, const DirectoryEntry& entry,
                          Outcome outcome);

// After the attempt-th try (from 0) to do something a done match needs
// ran out of memory: waits a moment and is true while another try is
// worth it, for about two seconds in all; not at all once such a wait was
// in vain, until a line is written again.
bool WaitForMemory(int attempt);

// Whether the options allow the read-only bit of this entry to be cleared
// (the exact values 0x21 and 0x23); the trash keeps to the same rule.
bool MayClearProtection(const EngineState& state, const DirectoryEntry& entry);

}  // namespace tidora
