// What the walk, the disposal and the run work on: the state, the window and
// the message pump.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "engine/Filters.h"
#include "engine/Matcher.h"
#include "engine/MessagePump.h"
#include "engine/UserInterface.h"

namespace tidora {

struct TrashRun;
class ReviewCollector;

struct Engine {
    Engine(EngineState& state, UserInterface& ui, MessagePump& pump)
        : State(state), Ui(ui), Pump(pump) {}

    EngineState& State;
    UserInterface& Ui;
    MessagePump& Pump;

    // Walks and matches, and changes nothing on disk: each match is logged
    // with what would become of it.
    bool DryRun = false;

    // The pattern list in normalized form, prepared once per run (the list
    // cannot change while a run is in progress).
    std::vector<MatchPattern> NormalizedPatterns;
    PatternLeads Leads;  // of NormalizedPatterns
    // Also begins the run's questions afresh (no standing answer), and
    // prepares the filters of State.Filters from this moment.
    void PreparePatterns();

    RunFilters Filters;

    // An answer that holds for the rest of the run once given at a question:
    // YesToAll (delete without asking) or CancelRun (ask no more). No while
    // every match is asked about.
    DeletionAnswer StandingAnswer = DeletionAnswer::No;

    // Threads that walk and delete for a run without questions (see
    // ParallelWalk); 1 walks on the run's own thread alone.
    size_t DeletionThreads = 1;

    // Set while the run works on a thread of its own: runs a function on the
    // window's thread and returns once it has run there. The run uses it for
    // what belongs to the window (starting the count, selecting a drive).
    std::function<void(const std::function<void()>&)> WindowThread;
    void OnWindowThread(const std::function<void()>& fn) {
        if (WindowThread)
            WindowThread(fn);
        else
            fn();
    }

    // Set for a run that moves matches to the trash instead of deleting them.
    TrashRun* Trash = nullptr;
    // Set for a walk that only collects its matches for the user's review.
    ReviewCollector* Review = nullptr;
};

}  // namespace tidora
