// What the engine needs from the window. The main window implements it; tests
// implement it with a scripted fake. Everything here is called on the
// user-interface thread, except PostToUserInterface, which any thread may call.
// A run on a thread of its own reaches the window through RunThreadInterface,
// which carries every call over to the window's thread but two that a window
// must make safe for any thread: ShowProgressTitle and FormatNumber.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/run/Outcome.h"

namespace tidora {

// What the log line of one matching file says became of it.
enum class MatchVerdict {
    Deleted,
    MovedToTrash,
    LeftOut,      // the user answered No, or it changed since the review
    Failed,       // Result says why (Outcome::Kind::NoTrash: no trash on its drive)
    WouldDelete,  // a dry run: the file is still there
};

struct MatchReport {
    std::string_view Path;  // the name's real bytes, not escaped
    std::string_view LogLine;
    int64_t Size = -1;  // -1 when it was never read (left out, or vanished)
    MatchVerdict Verdict = MatchVerdict::Failed;
    Outcome Result;  // with the system's error code of a failure
};

// The answers to the question asked before a file is deleted.
enum class DeletionAnswer {
    No,        // leave the file
    Yes,       // delete the file
    YesToAll,  // delete it, and the rest of this run's matches without asking
    // The user cancelled the run from the question, and the window has done
    // what its Cancel button does (the cancel question, the abort flag). The
    // file is left, and nothing more is asked in this run.
    CancelRun,
};

// What the question is about. Text is the whole question as the message box
// shows it; Path is the file as the status bar names it.
struct DeletionQuestion {
    std::string Text;
    std::string Path;
    // The entry is a symbolic link: the link is removed, never its target.
    bool SymbolicLink = false;
};

class UserInterface {
public:
    virtual ~UserInterface() = default;

    // Processes every message queued for the user-interface thread and
    // returns. The engine does not call this directly but through
    // MessagePump, which calls it only when a short interval has passed.
    virtual void ProcessMessages() = 0;

    // The walk calls this for every entry: a window that is minimized shows
    // its progress title (the title saved at the start, its drive and the
    // meter's percent), and may paint it at the next ProcessMessages.
    virtual void ShowProgressTitle() = 0;

    // The question before a deletion, with the warning icon and the caption
    // "Tidora - Confirmation". Yes and No always; a window may offer the
    // other answers as well.
    virtual DeletionAnswer ConfirmDeletion(const DeletionQuestion& question) = 0;

    // Information message (OK button, the application title as caption).
    virtual void ShowInformation(const std::string& text) = 0;

    // A whole number with the user's thousands separator and no decimals
    // ("%.n"): 12345 becomes 12,345 with a comma separator.
    virtual std::string FormatNumber(int64_t value) = 0;

    // Runs fn on the user-interface thread at one of the points where
    // messages run. Thread-safe; the function is never run inline.
    virtual void PostToUserInterface(std::function<void()> fn) = 0;

    // Called once for every matching file, right after its log line was
    // written, for a caller that wants each outcome as it happens (the
    // command line prints it at once). The window reads the log instead.
    virtual void MatchHandled(const MatchReport& report) { (void)report; }

    // Around the lines of files that were all dealt with before the first of
    // them is reported (the walk on several threads hands them over a batch
    // at a time): a caller may put those out together when the batch ends.
    virtual void MatchBatchBegins() {}
    virtual void MatchBatchEnds() {}
};

}  // namespace tidora
