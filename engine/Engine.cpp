#include "engine/Engine.h"

#include "engine/Matcher.h"

namespace tidora {

void Engine::PreparePatterns() {
    NormalizedPatterns.clear();
    NormalizedPatterns.reserve(State.PatternList.size());
    for (const std::string& entry : State.PatternList) {
        NormalizedPatterns.push_back(NormalizePattern(entry));
    }
}

}  // namespace tidora
