#include "engine/run/Engine.h"

#include "engine/Places.h"

namespace tidora {

void Engine::PreparePatterns() {
    StandingAnswer = DeletionAnswer::No;
    NormalizedPatterns.clear();
    NormalizedPatterns.reserve(State.PatternList.size());
    for (const std::string& entry : State.PatternList) {
        if (IsBlankEntry(entry)) continue;
        NormalizedPatterns.emplace_back(NormalizePattern(entry));
    }
    Leads = PatternLeads(NormalizedPatterns);
    if (Trash == nullptr) {
        Filters.Prepare(State.Filters);
        return;
    }
    // A run that moves to the trash keeps out of the trashes themselves.
    FileFilters filters = State.Filters;
    for (std::string& dir : TrashDirectories())
        filters.ProtectedDirectories.push_back(std::move(dir));
    Filters.Prepare(filters);
}

}  // namespace tidora
