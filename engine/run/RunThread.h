// A cleanup run on a thread of its own, so that the window never waits for
// a file system: the window keeps its thread for painting, input and the
// questions, and the run reaches it only through the interface below.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/TimeLimit.h"
#include "engine/run/UserInterface.h"

namespace tidora {

// What the engine calls while it runs on the run's thread. Questions and
// messages are carried over to the window's thread, and the run waits for
// the answer there; the progress title and number formatting go straight to
// the window, which makes them safe to call from any thread.
class RunThreadInterface : public UserInterface {
public:
    explicit RunThreadInterface(UserInterface& window) : window_(window) {}

    // In lockstep every message run of the run's pump waits until the window
    // has run its own messages: the run then goes step by step with the
    // window, as a run on the window's thread would (tests use it for an
    // exact order of events). Otherwise the run never waits for the window
    // except for a question.
    void SetLockstep(bool lockstep) { lockstep_ = lockstep; }

    void ProcessMessages() override;
    void ShowProgressTitle() override { window_.ShowProgressTitle(); }
    DeletionAnswer ConfirmDeletion(const DeletionQuestion& question) override;
    void ShowInformation(const std::string& text) override;
    std::string FormatNumber(int64_t value) override { return window_.FormatNumber(value); }
    void PostToUserInterface(std::function<void()> fn) override {
        window_.PostToUserInterface(std::move(fn));
    }

    // Runs fn on the window's thread and returns once it has run there;
    // what fn throws is thrown here. Called from the window's own thread,
    // fn runs at once.
    void OnWindowThread(const std::function<void()>& fn);

private:
    UserInterface& window_;
    std::atomic<bool> lockstep_{false};
    std::thread::id windowThread_ = std::this_thread::get_id();
};

// Runs a body on a thread of its own and tells the window when it has
// ended. Owned by the window. A run whose thread hangs in a system call (a
// server that went away) can be given up: the thread is then left to end
// on its own, and whatever it still holds stays alive with it.
class RunThread {
public:
    RunThread() = default;
    RunThread(const RunThread&) = delete;
    RunThread& operator=(const RunThread&) = delete;
    // Waits for a thread that is still running, unless it was given up.
    ~RunThread();

    // Starts body; ended runs on the window's thread (posted through window)
    // once body has returned. An exception body throws is kept for Rethrow.
    void Start(UserInterface& window, std::function<void()> body, std::function<void()> ended);
    bool Running() const;
    // Waits for the thread after its end was reported, and rethrows what
    // the body threw.
    void Join();
    // Leaves a hung thread to itself: it is detached, nothing waits for it.
    void GiveUp();

private:
    // Filled in by the thread as the body returns: what it threw, if anything.
    std::shared_ptr<OffThreadAnswer<std::exception_ptr>> answer_;
    std::thread thread_;
};

}  // namespace tidora
