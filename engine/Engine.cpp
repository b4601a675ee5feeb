#include "engine/Engine.h"

namespace tidora {

void Engine::PreparePatterns() {
    StandingAnswer = DeletionAnswer::No;
    NormalizedPatterns.clear();
    NormalizedPatterns.reserve(State.PatternList.size());
    for (const std::string& entry : State.PatternList) {
        if (IsBlankEntry(entry)) continue;
        NormalizedPatterns.emplace_back(NormalizePattern(entry));
    }
    Filters.Prepare(State.Filters);
}

}  // namespace tidora
