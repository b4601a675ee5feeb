#include "engine/Disposal.h"

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>

#include "engine/DisplayText.h"
#include "engine/HiddenNames.h"
#include "engine/Matcher.h"
#include "engine/Review.h"
#include "engine/Trash.h"

namespace tidora {

namespace {

// One log line: the path and its verdict, put together in a buffer that is
// kept from one match to the next (the log copies the text). The path is
// escaped for display: a name with a line break in it must not make a line
// that reads like another file's verdict.
std::string_view LogText(std::string_view path, std::initializer_list<std::string_view> verdict) {
    thread_local std::string text;
    text.clear();
    AppendEscapedForDisplay(text, path);
    for (const std::string_view part : verdict) text.append(part);
    return text;
}

// The full path of the match being handled. Every match needs one, so each
// thread keeps its buffer from one match to the next; a match handled while
// another's path is still in use (from within a question, say) builds its own.
class MatchPath {
public:
    MatchPath(const std::string& dir, const std::string& name)
        : holds_(!kept_.InUse), text_(holds_ ? kept_.Text : own_) {
        kept_.InUse = true;
        text_.assign(dir);
        AppendToPath(text_, name);
    }
    MatchPath(const MatchPath&) = delete;
    MatchPath& operator=(const MatchPath&) = delete;
    ~MatchPath() {
        if (holds_) kept_.InUse = false;
    }
    const std::string& Text() const { return text_; }

private:
    struct Kept {
        std::string Text;
        bool InUse = false;
    };
    static thread_local Kept kept_;
    const bool holds_;
    std::string own_;
    std::string& text_;
};

thread_local MatchPath::Kept MatchPath::kept_;

// The question before a deletion, or the standing answer of this run.
bool AnsweredYes(Engine& engine, const std::string& path, const Directory& dir,
                 const DirectoryEntry& entry) {
    switch (engine.StandingAnswer) {
        case DeletionAnswer::YesToAll:
            return true;
        case DeletionAnswer::CancelRun:
            return false;
        default:
            break;
    }
    DeletionQuestion question;
    question.Path = DisplayPath(path);
    question.Text = (engine.Trash != nullptr
                         ? "Do you really want to move the following file to the trash ?\n\n"
                         : "Do you really want to delete the following file ?\n\n") +
                    question.Path;
    question.SymbolicLink = dir.IsSymbolicLink(entry);
    const DeletionAnswer answer = engine.Ui.ConfirmDeletion(question);
    if (answer == DeletionAnswer::YesToAll || answer == DeletionAnswer::CancelRun) {
        engine.StandingAnswer = answer;
    }
    return answer == DeletionAnswer::Yes || answer == DeletionAnswer::YesToAll;
}

// The filters decide on the file's details, so with a filter set these are
// read before any question. A file they leave out is neither asked about nor
// logged nor counted; one whose details cannot be read goes on, to fail at
// the deletion's own look like any vanished file. *read tells whether the
// entry now holds details just read.
bool PassesFilters(Engine& engine, const Directory& dir, DirectoryEntry& entry, bool* read) {
    *read = false;
    if (!engine.Filters.FiltersFiles()) return true;
    if (dir.ReadDetails(entry) != 0) return true;
    *read = true;
    return engine.Filters.Admits(entry);
}

// Writes a match's log line, counts it as found (and, given the bytes, as
// deleted), and tells the user interface what became of it. Counted only
// once the line is written: a line that could not be written for want of
// memory leaves no trace and can be written again. Counted before the
// report, so that whoever is told sees the totals that include this file.
void LogMatch(Engine& engine, std::string_view path, const DirectoryEntry& entry,
              MatchOutcome outcome, int errorCode, std::string_view line,
              int64_t bytesDeleted = -1) {
    WriteLogLine(engine.State, line);
    RunCounters& counters = engine.State.Counters;
    ++counters.FilesFound;
    if (bytesDeleted >= 0) {
        counters.BytesDeleted += bytesDeleted;
        ++counters.FilesDeleted;
    }
    MatchReport report;
    report.Path = path;
    report.LogLine = line;
    report.Size = entry.HasDetails ? entry.Size : -1;
    report.Outcome = outcome;
    report.ErrorCode = errorCode;
    engine.Ui.MatchHandled(report);
}

// The log line of a dry run's match, for the outcome ForeseeMatch gave.
void RecordForeseen(Engine& engine, const std::string& path, const DirectoryEntry& entry,
                    int outcome) {
    if (outcome != 0) {
        LogMatch(engine, path, entry, MatchOutcome::Failed, outcome,
                 LogText(path, {"  :  Access denied (", std::to_string(outcome), ")"}));
        return;
    }
    LogMatch(engine, path, entry, MatchOutcome::WouldDelete, 0,
             LogText(path, {engine.Trash != nullptr ? "  :  WOULD BE MOVED TO THE TRASH   ( "
                                                    : "  :  WOULD BE DELETED   ( ",
                            engine.Ui.FormatNumber(entry.Size), " Bytes )"}));
}

// One matching file: ask, prepare, delete, log. Every path through here
// writes exactly one log line and counts the file as found.
void HandleMatch(Engine& engine, const std::string& dirPath, const Directory& dir,
                 DirectoryEntry& entry, bool detailsJustRead,
                 const ReviewedDetails* reviewed = nullptr) {
    EngineState& state = engine.State;
    const MatchPath matchPath(dirPath, entry.Name);
    const std::string& path = matchPath.Text();
    if (engine.DryRun) {
        RecordForeseen(engine, path, entry, ForeseeMatch(engine, dir, entry));
        return;
    }

    if (state.Options.ConfirmDelete && !AnsweredYes(engine, path, dir, entry)) {
        LogMatch(engine, path, entry, MatchOutcome::LeftOut, 0, LogText(path, {"  :  LEAVED OUT"}));
        return;
    }

    const int outcome = DeleteMatch(engine, dir, entry, detailsJustRead, reviewed);
    // Short of memory, the run ends, but not before the line of what was done.
    if (!RecordMatchWithRetry(engine, path, entry, outcome)) throw std::bad_alloc();
}

}  // namespace

int ForeseeMatch(Engine& engine, const Directory& dir, DirectoryEntry& entry) {
    int outcome = dir.ReadDetails(entry);
    if (outcome == 0 && (entry.Attributes & faReadOnly) && !MayClearProtection(engine.State, entry))
        outcome = kErrorAccessDenied;
    return outcome;
}

int DeleteMatch(Engine& engine, const Directory& dir, DirectoryEntry& entry, bool detailsJustRead,
                const ReviewedDetails* reviewed) {
    const EngineState& state = engine.State;
    // The size and the read-only bit are read only now, for the few names
    // that match; an entry that vanished since the listing, or whose name now
    // holds another file, fails here with 2. This is the last look before
    // the deletion: from here to the unlink nothing else runs, no question and
    // no message. Details the filters have just read, with no question
    // since, are that look already.
    const bool fresh = detailsJustRead && !state.Options.ConfirmDelete;
    int outcome = fresh ? 0 : dir.ReadDetails(entry);
    // Attributes read now that the mask would have kept out of the listing
    // (made hidden meanwhile) make it a file the run does not touch.
    if (outcome == 0 && !PassesMask(entry.Attributes, state.SearchAttributeMask))
        outcome = kErrorFileNotFound;
    // Not the file the user kept in the review: another file, or changed.
    if (outcome == 0 && reviewed != nullptr &&
        (entry.Id != reviewed->Id || entry.Size != reviewed->Size ||
         entry.ModifiedTime != reviewed->ModifiedTime))
        return kMatchChanged;
    // Changed since the filters let it through (while its question was open,
    // say): it is no longer a file the run may delete.
    if (outcome == 0 && !engine.Filters.Admits(entry)) return kMatchLeftOut;
    // A cancel asked for while the details were read: this deletion has not
    // started, and none starts after it.
    if (engine.State.StopRequested()) return kMatchNotStarted;
    if (outcome == 0 && engine.Trash != nullptr) {
        outcome = MoveMatchToTrash(*engine.Trash, engine.State, dir, entry);
    } else if (outcome == 0) {
        SavedAttributes saved;
        outcome = ClearProtectiveAttributes(state, dir, entry, saved);
        if (outcome == 0) {
            outcome = dir.DeleteFileAt(entry);
            // A file that stays must stay as protected as it was.
            if (outcome != 0 && saved.Valid) dir.RestoreAttributes(entry, saved);
        }
    }
    return outcome;
}

void RecordMatch(Engine& engine, const std::string& path, const DirectoryEntry& entry,
                 int outcome) {
    EngineState& state = engine.State;
    if (outcome == kMatchNotStarted) return;
    if (engine.DryRun) {
        RecordForeseen(engine, path, entry, outcome);
        return;
    }
    if (outcome == kMatchChanged) {
        LogMatch(engine, path, entry, MatchOutcome::LeftOut, 0,
                 LogText(path, {kChangedSinceReview}));
        return;
    }
    if (outcome == kMatchLeftOut) {
        if (state.Options.ConfirmDelete) {
            LogMatch(engine, path, entry, MatchOutcome::LeftOut, 0,
                     LogText(path, {"  :  LEAVED OUT"}));
        }
        return;
    }
    if (outcome == kTrashUnavailable) {
        LogMatch(engine, path, entry, MatchOutcome::Failed, outcome,
                 LogText(path, {"  :  NO TRASH ON THIS DRIVE, LEFT IN PLACE"}));
        return;
    }
    if (outcome != 0) {
        LogMatch(engine, path, entry, MatchOutcome::Failed, outcome,
                 LogText(path, {"  :  Access denied (", std::to_string(outcome), ")"}));
        return;
    }
    LogMatch(engine, path, entry,
             engine.Trash != nullptr ? MatchOutcome::MovedToTrash : MatchOutcome::Deleted, 0,
             LogText(path, {engine.Trash != nullptr ? "  :  TRASH   ( " : "  :  OK   ( ",
                            engine.Ui.FormatNumber(entry.Size), " Bytes )"}),
             entry.Size);
}

namespace {
// Set once a wait ran to its end without memory coming back: from then on no
// line waits (thousands of them would each wait in vain) until one is
// written again.
std::atomic<bool> g_memoryGone{false};
}  // namespace

bool RecordMatchWithRetry(Engine& engine, const std::string& path, const DirectoryEntry& entry,
                          int outcome) {
    // The file is gone already, so its line is worth a wait: memory that ran
    // short mostly comes back within moments, as the run's other threads
    // stop and let go of what they hold.
    for (int attempt = 0;; ++attempt) {
        const int64_t before = engine.State.Counters.LogLine;
        try {
            RecordMatch(engine, path, entry, outcome);
            g_memoryGone.store(false, std::memory_order_relaxed);
            return attempt == 0;
        } catch (const std::bad_alloc&) {
            // Written and counted, only not reported: nothing to do again.
            if (engine.State.Counters.LogLine != before) return false;
        }
        if (!WaitForMemory(attempt)) return false;
    }
}

bool WaitForMemory(int attempt) {
    if (g_memoryGone.load(std::memory_order_relaxed)) return false;
    if (attempt >= kMemoryWaits) {
        g_memoryGone.store(true, std::memory_order_relaxed);
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

bool IsAdmitted(Engine& engine, const Directory& dir, DirectoryEntry& entry, bool* detailsRead) {
    return PassesFilters(engine, dir, entry, detailsRead);
}

void DisposeFile(Engine& engine, const std::string& dirPath, const Directory& dir,
                 DirectoryEntry& entry) {
    if (NameIsToBeHandled(engine, entry.Name)) DisposeMatchingFile(engine, dirPath, dir, entry);
}

void DisposeMatchingFile(Engine& engine, const std::string& dirPath, const Directory& dir,
                         DirectoryEntry& entry) {
    bool detailsRead = false;
    if (!PassesFilters(engine, dir, entry, &detailsRead)) return;
    if (engine.Review != nullptr) {
        engine.Review->Add(dirPath, dir, entry);
        return;
    }
    HandleMatch(engine, dirPath, dir, entry, detailsRead);
}

void LogLeftAlone(Engine& engine, const std::string& path, std::string_view verdict) {
    DirectoryEntry nothing;
    LogMatch(engine, path, nothing, MatchOutcome::LeftOut, 0, LogText(path, {verdict}));
}

void DisposeReviewedFile(Engine& engine, const std::string& dirPath, const Directory& dir,
                         DirectoryEntry& entry, const ReviewedDetails& reviewed) {
    // Looked at afresh: a file that took the name meanwhile is a changed
    // file, not a vanished one.
    entry.Id = 0;
    entry.HasDetails = false;
    HandleMatch(engine, dirPath, dir, entry, false, &reviewed);
}

bool MayClearProtection(const EngineState& state, const DirectoryEntry& entry) {
    // Exact values only: a read-only file without the archive bit, or one
    // the options do not cover, goes to the deletion as it is and fails there.
    constexpr uint32_t kReadOnlyFile = faReadOnly | faArchive;
    constexpr uint32_t kHiddenReadOnlyFile = faReadOnly | faHidden | faArchive;
    const CleanupOptions& options = state.Options;
    return (entry.Attributes == kReadOnlyFile && options.IncludeReadOnlyFiles) ||
           (entry.Attributes == kHiddenReadOnlyFile && options.IncludeReadOnlyFiles &&
            options.IncludeHiddenFiles);
}

int ClearProtectiveAttributes(const EngineState& state, const Directory& dir, DirectoryEntry& entry,
                              SavedAttributes& saved) {
    if (!MayClearProtection(state, entry)) return 0;
    return dir.SetFileAttributesTo(entry, faArchive, &saved);
}

void WriteLogLine(EngineState& state, std::string_view text) {
    std::lock_guard<std::recursive_mutex> lock(state.Lock);
    RunCounters& counters = state.Counters;
    if (state.KeepLog) state.Log.SetLineAndAppend(static_cast<size_t>(counters.LogLine), text, " ");
    ++counters.LogLine;
}

}  // namespace tidora
