// What the engine needs from the window. The main window implements it; tests
// implement it with a scripted fake. Everything here is called on the
// user-interface thread, except PostToUserInterface, which any thread may call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tidora {

class UserInterface {
public:
    virtual ~UserInterface() = default;

    // Processes every message queued for the user-interface thread and
    // returns. The engine does not call this directly but through
    // MessagePump, which calls it only when a short interval has passed.
    virtual void ProcessMessages() = 0;

    // The walk calls this for every entry while the application is
    // minimized: the title is to read EngineState::ProgressTitle(). A window
    // may paint it at the next ProcessMessages.
    virtual void ShowProgressTitle() = 0;

    // Yes/No question with the warning icon, caption "Tidora - Confirmation".
    // True when the answer is Yes.
    virtual bool ConfirmDeletion(const std::string& text) = 0;

    // Information message (OK button, the application title as caption).
    virtual void ShowInformation(const std::string& text) = 0;

    // A whole number with the user's thousands separator and no decimals
    // ("%.n"): 12345 becomes 12,345 with a comma separator.
    virtual std::string FormatNumber(int64_t value) = 0;

    // Runs fn on the user-interface thread at one of the points where
    // messages run. Thread-safe; the function is never run inline.
    virtual void PostToUserInterface(std::function<void()> fn) = 0;
};

}  // namespace tidora
