#include "engine/disposal/Disposal.h"

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "engine/disposal/Review.h"
#include "engine/disposal/Trash.h"
#include "engine/matching/HiddenNames.h"
#include "engine/matching/Matcher.h"
#include "engine/run/DisplayText.h"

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

// Writes a match's log line, counts it as found (and, given the bytes, as
// deleted), and tells the user interface what became of it. Counted only
// once the line is written: a line that could not be written for want of
// memory leaves no trace and can be written again. Counted before the
// report, so that whoever is told sees the totals that include this file.
void LogMatch(Engine& engine, std::string_view path, const DirectoryEntry& entry,
              MatchVerdict verdict, Outcome outcome, std::string_view line,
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
    report.Verdict = verdict;
    report.Result = outcome;
    engine.Ui.MatchHandled(report);
}

// The line of one outcome (none for those that have none).
void LogOutcome(Engine& engine, const std::string& path, const DirectoryEntry& entry,
                Outcome outcome) {
    const auto logFixed = [&](MatchVerdict verdict, std::string_view text) {
        LogMatch(engine, path, entry, verdict, outcome, LogText(path, {text}));
    };
    switch (outcome.What) {
        case Outcome::Kind::NotStarted:
        case Outcome::Kind::ForReview:
            return;
        case Outcome::Kind::Declined:
            logFixed(MatchVerdict::LeftOut, "  :  LEAVED OUT");
            return;
        case Outcome::Kind::Changed:
            logFixed(MatchVerdict::LeftOut, kChangedSinceReview);
            return;
        case Outcome::Kind::LeftOut:
            // Only where it was asked about does its leaving show.
            if (engine.State.Options.ConfirmDelete)
                logFixed(MatchVerdict::LeftOut, "  :  LEAVED OUT");
            return;
        case Outcome::Kind::NoTrash:
            logFixed(MatchVerdict::Failed, "  :  NO TRASH ON THIS DRIVE, LEFT IN PLACE");
            return;
        case Outcome::Kind::Failed:
            LogMatch(engine, path, entry, MatchVerdict::Failed, outcome,
                     LogText(path, {"  :  Access denied (", std::to_string(outcome.Error), ")"}));
            return;
        case Outcome::Kind::Done:
            break;
    }
    const bool toTrash = engine.Trash != nullptr;
    if (engine.DryRun) {
        LogMatch(engine, path, entry, MatchVerdict::WouldDelete, outcome,
                 LogText(path, {toTrash ? "  :  WOULD BE MOVED TO THE TRASH   ( "
                                        : "  :  WOULD BE DELETED   ( ",
                                engine.Ui.FormatNumber(entry.Size), " Bytes )"}));
        return;
    }
    LogMatch(engine, path, entry, toTrash ? MatchVerdict::MovedToTrash : MatchVerdict::Deleted,
             outcome,
             LogText(path, {toTrash ? "  :  TRASH   ( " : "  :  OK   ( ",
                            engine.Ui.FormatNumber(entry.Size), " Bytes )"}),
             entry.Size);
}

// A dry run's deletion: what it would give, from the same details it would
// read, without touching the file. A read-only file the options do not
// clear is refused by the deletion, so it is foreseen so here.
Outcome Foresee(Engine& engine, const Directory& dir, DirectoryEntry& entry) {
    int error = dir.ReadDetails(entry);
    if (error == 0 && (entry.Attributes & faReadOnly) && !MayClearProtection(engine.State, entry))
        error = kErrorAccessDenied;
    return Outcome::FromError(error);
}

// Clears the read-only attribute of the exact values 0x21 and 0x23 when the
// options allow it. 0 or the system error code of the change.
int ClearProtectiveAttributes(const EngineState& state, const Directory& dir, DirectoryEntry& entry,
                              SavedAttributes& saved) {
    if (!MayClearProtection(state, entry)) return 0;
    return dir.SetFileAttributesTo(entry, faArchive, &saved);
}

// The deletion, or the move into the trash, after the last look.
Outcome Delete(Engine& engine, const Directory& dir, DirectoryEntry& entry,
               const Admission& admission) {
    const EngineState& state = engine.State;
    // The size and the read-only bit are read only now, for the few names
    // that match; an entry that vanished since the listing, or whose name now
    // holds another file, fails here with 2. This is the last look before
    // the deletion: from here to the unlink nothing else runs, no question and
    // no message. Details the filters have just read, with no question
    // since, are that look already.
    const bool fresh = admission.DetailsJustRead && !state.Options.ConfirmDelete;
    int error = fresh ? 0 : dir.ReadDetails(entry);
    // Attributes read now that the mask would have kept out of the listing
    // (made hidden meanwhile) make it a file the run does not touch.
    if (error == 0 && !PassesMask(entry.Attributes, state.SearchAttributeMask))
        error = kErrorFileNotFound;
    // Not the file the user kept in the review: another file, or changed.
    const std::optional<ReviewedDetails>& reviewed = admission.Reviewed;
    if (error == 0 && reviewed &&
        (entry.Id != reviewed->Id || entry.Size != reviewed->Size ||
         entry.ModifiedTime != reviewed->ModifiedTime))
        return Outcome::Of(Outcome::Kind::Changed);
    // Changed since the filters let it through (while its question was open,
    // say): it is no longer a file the run may delete.
    if (error == 0 && !engine.Filters.Admits(entry)) return Outcome::Of(Outcome::Kind::LeftOut);
    // A cancel asked for while the details were read: this deletion has not
    // started, and none starts after it.
    if (engine.State.StopRequested()) return Outcome::Of(Outcome::Kind::NotStarted);
    if (error != 0) return Outcome::FromError(error);
    if (engine.Trash != nullptr) return MoveMatchToTrash(*engine.Trash, engine.State, dir, entry);
    SavedAttributes saved;
    error = ClearProtectiveAttributes(state, dir, entry, saved);
    if (error == 0) {
        error = dir.DeleteFileAt(entry);
        // A file that stays must stay as protected as it was.
        if (error != 0 && saved.Valid) dir.RestoreAttributes(entry, saved);
    }
    return Outcome::FromError(error);
}

// The waits of 1 ms one match's line may take: about two seconds.
constexpr int kMemoryWaits = 2000;

// Set once a wait ran to its end without memory coming back: from then on no
// line waits (thousands of them would each wait in vain) until one is
// written again.
std::atomic<bool> g_memoryGone{false};

}  // namespace

Admission Admit(Engine& engine, const Directory& dir, DirectoryEntry& entry) {
    // The filters decide on the file's details, so with a filter set these
    // are read before any question.
    Admission admission;
    admission.Admitted = true;
    if (!engine.Filters.FiltersFiles() || dir.ReadDetails(entry) != 0) return admission;
    admission.DetailsJustRead = true;
    admission.Admitted = engine.Filters.Admits(entry);
    return admission;
}

Outcome Dispose(Engine& engine, const std::string& dirPath, const Directory& dir,
                DirectoryEntry& entry, const Admission& admission) {
    if (engine.Review != nullptr && !admission.Reviewed) {
        engine.Review->Add(dirPath, dir, entry);
        return Outcome::Of(Outcome::Kind::ForReview);
    }
    if (engine.DryRun) return Foresee(engine, dir, entry);
    if (engine.State.Options.ConfirmDelete &&
        !AnsweredYes(engine, MatchPath(dirPath, entry.Name).Text(), dir, entry))
        return Outcome::Of(Outcome::Kind::Declined);
    return Delete(engine, dir, entry, admission);
}

bool Record(Engine& engine, const std::string& dirPath, const DirectoryEntry& entry,
            Outcome outcome) {
    // Mostly the file is gone already, so its line is worth a wait: memory
    // that ran short mostly comes back within moments, as the run's other
    // threads stop and let go of what they hold.
    for (int attempt = 0;; ++attempt) {
        const int64_t before = engine.State.Counters.LogLine;
        try {
            const MatchPath path(dirPath, entry.Name);
            LogOutcome(engine, path.Text(), entry, outcome);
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

}  // namespace tidora
