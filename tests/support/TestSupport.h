// Helpers shared by the engine tests: a temporary directory tree, a scripted
// user interface, an engine wired to both, and a way to run code without
// root's privileges.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/run/Engine.h"
#include "engine/run/EngineState.h"
#include "engine/run/MessagePump.h"
#include "engine/run/UserInterface.h"

namespace tidora::test {

// A fresh temporary directory, removed with everything in it when the object
// goes away. Removal never follows links and copes with trees of any depth
// and with directories whose permissions were taken away.
class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& Root() const { return root_; }
    // Root + "/" + relative ("" gives Root).
    std::string Path(std::string_view relative) const;

    // Creates the directory and any missing parents.
    void MakeDir(std::string_view relative);
    // Creates or overwrites a file (parents included) with these contents.
    void MakeFile(std::string_view relative, std::string_view contents = "");
    // A symbolic link at relative pointing to target (taken literally).
    void MakeLink(std::string_view target, std::string_view relative);
    // chmod, without following links.
    void SetMode(std::string_view relative, unsigned mode);

    // Without following links: does anything exist at relative?
    bool Exists(std::string_view relative) const;
    std::string Read(std::string_view relative) const;
    unsigned Mode(std::string_view relative) const;  // permission bits, 0 when absent

private:
    std::string root_;
};

// A user interface that answers from a script and remembers what it was asked.
// Numbers come out as "12,345". Posted functions run at the next ProcessMessages.
class FakeUserInterface : public UserInterface {
public:
    void ProcessMessages() override;
    void ShowProgressTitle() override;
    DeletionAnswer ConfirmDeletion(const DeletionQuestion& question) override;
    void ShowInformation(const std::string& text) override;
    std::string FormatNumber(int64_t value) override;
    void PostToUserInterface(std::function<void()> fn) override;

    // Sets state.Flags.AbortRequested during the calls-th ProcessMessages call (1-based).
    void AbortAfter(EngineState& state, int64_t calls);
    // Records state.Status.Text() at every ProcessMessages where it changed,
    // prefixed with DirsDone at that moment: "2 /tmp/x/a/FILE".
    void WatchStatus(const EngineState& state);

    // Runs the functions posted so far; true when at least one ran.
    bool RunPosted();
    // Waits up to timeout until something is posted (without running it).
    bool WaitForPost(std::chrono::milliseconds timeout);

    // Answers to ConfirmDeletion, used front first; DefaultAnswer when empty.
    std::deque<DeletionAnswer> Answers;
    DeletionAnswer DefaultAnswer = DeletionAnswer::Yes;
    // Runs inside every ProcessMessages, with the number of the call (1-based).
    std::function<void(int64_t call)> OnProcessMessages;

    int64_t ProcessMessagesCalls = 0;
    int64_t ShowProgressTitleCalls = 0;
    std::vector<std::string> Questions;  // the texts
    std::vector<DeletionQuestion> QuestionsAsked;
    std::vector<std::string> Informations;
    std::vector<std::string> StatusSeen;

private:
    const EngineState* statusState_ = nullptr;
    uint64_t lastRevision_ = 0;
    std::mutex mutex_;
    std::condition_variable posted_;
    std::vector<std::function<void()>> queue_;
};

// The state, a fake window and a pump that runs messages at every call,
// wired into one engine. Options start as a run would have them with no
// questions: subdirectories on, confirmation off, hidden and read-only off.
struct TestRig {
    TestRig();
    // Sets the pattern list and prepares it for the engine.
    void SetPatterns(std::vector<std::string> patterns);
    // The log lines without the trailing one-space line.
    std::vector<std::string> LogLines() const;

    EngineState State;
    FakeUserInterface Ui;
    MessagePump Pump{Ui};
    Engine engine{State, Ui, Pump};
};

// Runs fn in a forked child that has dropped root's privileges (user and
// group nobody) and returns what fn returned. When the process is not root,
// fn runs right here. nullopt when the child could not drop its privileges
// or died; *why then says what happened. fn must report through its text
// (a failed EXPECT in the child is not seen), and the files it uses must be
// reachable for nobody: a TempTree's root is 0700 until SetMode("", 0755).
std::optional<std::string> RunUnprivileged(const std::function<std::string()>& fn,
                                           std::string* why = nullptr);
// True when the process runs as root (permission tests need RunUnprivileged then).
bool RunningAsRoot();

#ifndef _WIN32
// Runs fn in a forked child (so that a namespace, a resource limit or a
// crash stays there) and returns its text; nullopt when the child failed.
// "SKIP:" at the start of the text means the child could not set itself up.
std::optional<std::string> RunInChild(const std::function<std::string()>& fn);
#endif

// The file descriptors the process has open, from /proc/self/fd (the
// listing's own included, the same in every count). Linux only.
int OpenDescriptors();

// Clears the checkpoint hook however a test ends.
struct HookGuard {
    explicit HookGuard(CheckpointHook hook) { SetCheckpointHook(std::move(hook)); }
    ~HookGuard() { SetCheckpointHook(nullptr); }
};

#ifdef _WIN32
// Removes everything below dir (a \\?\ path), read-only files included,
// without following links: a link or junction is removed, never its target.
void RemoveContents(const std::wstring& dir);
#endif

}  // namespace tidora::test
