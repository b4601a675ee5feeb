// The background directory count behind the progress meter.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/matching/Filters.h"
#include "engine/run/EngineState.h"
#include "engine/run/UserInterface.h"

namespace tidora {

// The number of directories of the tree at root, root included; hidden and
// system directories counted, "." names and links never descended, the same
// file system only. stop, when given, ends the count early (the result is then
// meaningless). protection, when given, holds the run's protected directories:
// each counts as one directory and is not gone into, as the walk does.
int64_t CountDirectories(const std::string& root, const std::atomic<bool>* stop = nullptr,
                         const RunFilters* protection = nullptr);

// Owns the count tasks. Lives as long as the window; every completion and
// failure reaches the window through UserInterface::PostToUserInterface.
// Every member is called on the user-interface thread. A failed count shows
// its message and leaves the meter's estimate in place.
class CountTasks {
public:
    CountTasks(EngineState& state, UserInterface& ui);
    ~CountTasks();  // stops every task

    // Starts one background count of root, tied to this target: its
    // completion sets the meter's Total only while root is still the current
    // target. Returns once the task runs. protection: the run's prepared
    // filters, whose protected directories the count keeps out of.
    void StartCount(const std::string& root,
                    std::shared_ptr<const RunFilters> protection = nullptr);

    // From now on StartCount starts nothing, for runs whose meter nobody
    // sees: the count would only take a core and the directories' locks
    // from the walk. The meter keeps its estimate, and CurrentResult is 0.
    void SkipCounts();

    // The current target's own result, 0 when its count has not finished
    // (readable as soon as the thread is done, before its completion ran).
    int64_t CurrentResult() const;

    // Tasks that have not ended.
    int RunningCountTasks() const;

    // Stops each task, waits up to 1000 ms for it, tries once more; true when
    // no task is left. A stopped task writes no result and posts nothing.
    bool StopAllCounts();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace tidora
