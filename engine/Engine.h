// What the walk, the disposal and the run work on: the state, the window and
// the message pump.
#pragma once

#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "engine/Matcher.h"
#include "engine/MessagePump.h"
#include "engine/UserInterface.h"

namespace tidora {

struct Engine {
    Engine(EngineState& state, UserInterface& ui, MessagePump& pump)
        : State(state), Ui(ui), Pump(pump) {}

    EngineState& State;
    UserInterface& Ui;
    MessagePump& Pump;

    // The pattern list in normalized form, prepared once per run (the list
    // cannot change while a run is in progress).
    std::vector<MatchPattern> NormalizedPatterns;
    void PreparePatterns();
};

}  // namespace tidora
