// What the walk, the disposal and the run work on: the state, the window and
// the message pump, with the run's configuration (dry run, threads, trash,
// review) and what it prepared at its start (patterns, filters, the standing
// answer).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/matching/Filters.h"
#include "engine/matching/Matcher.h"
#include "engine/run/EngineState.h"
#include "engine/run/MessagePump.h"
#include "engine/run/UserInterface.h"

namespace tidora {

struct TrashRun;
class ReviewCollector;

// How a run is carried out: set by its caller before it starts, constant
// while it runs.
struct RunConfiguration {
    // Walks and matches, and changes nothing on disk: each match is logged
    // with what would become of it.
    bool DryRun = false;

    // Threads that walk and delete for a run without questions (see
    // ParallelWalk); 1 walks on the run's own thread alone.
    size_t DeletionThreads = 1;

    // Set for a run that moves matches to the trash instead of deleting them.
    TrashRun* Trash = nullptr;
    // Set for a walk that only collects its matches for the user's review.
    ReviewCollector* Review = nullptr;
};

// What a run works out of its settings as it starts (Engine::PreparePatterns),
// and the one answer that may change during it: the patterns and filters are
// then constant, the standing answer is given on the run's thread.
struct RunPreparation {
    // The pattern list in normalized form, prepared once per run (the list
    // cannot change while a run is in progress).
    std::vector<MatchPattern> NormalizedPatterns;
    PatternLeads Leads;  // of NormalizedPatterns

    RunFilters Filters;

    // An answer that holds for the rest of the run once given at a question:
    // YesToAll (delete without asking) or CancelRun (ask no more). No while
    // every match is asked about.
    DeletionAnswer StandingAnswer = DeletionAnswer::No;
};

struct Engine : RunConfiguration, RunPreparation {
    Engine(EngineState& state, UserInterface& ui, MessagePump& pump)
        : State(state), Ui(ui), Pump(pump) {}

    EngineState& State;
    UserInterface& Ui;
    MessagePump& Pump;

    // Prepares the patterns and the filters of State from this moment, and
    // begins the run's questions afresh (no standing answer).
    void PreparePatterns();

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
};

}  // namespace tidora
