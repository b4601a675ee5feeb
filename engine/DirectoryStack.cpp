#include "engine/DirectoryStack.h"

#include <algorithm>
#include <utility>

namespace tidora {

DirectoryStack::DirectoryStack(Policy policy, DirectoryChain ancestors)
    : policy_(std::move(policy)), chain_(std::move(ancestors)) {
    policy_.Budget = std::max<size_t>(policy_.Budget, 2);
}

bool DirectoryStack::Push(Directory dir) {
    bool onChain = false;
    if (dir.IsOpen()) {
        onChain = chain_.Enter(dir.Device(), dir.Id());
        // Going in again (a bind mount the layer did not see, a damaged file
        // system) would never end.
        if (!onChain) dir = Directory();
    }
    if (levels_.size() >= policy_.Budget) Park(levels_[levels_.size() - policy_.Budget].Dir);
    levels_.push_back(Level{.Dir = std::move(dir), .OnChain = onChain});
    return levels_.back().Dir.IsOpen();
}

Directory DirectoryStack::OpenChild(const DirectoryEntry& entry) {
    Directory child;
    const Directory& parent = levels_.back().Dir;
    WithHandles([&](int* error) {
        child = parent.OpenChild(entry, error);
        return child.IsOpen();
    });
    return child;
}

bool DirectoryStack::Pop() {
    Level done = std::move(levels_.back());
    levels_.pop_back();
    if (done.OnChain) chain_.Leave(done.Dir.Device(), done.Dir.Id());
    if (levels_.empty()) return true;
    Directory& parent = levels_.back().Dir;
    if (!parent.IsParked()) return true;
    if (!done.Dir.IsOpen() || done.Dir.IsParked()) return false;
    return WithHandles([&](int* error) { return parent.ReopenFromChild(done.Dir, error); });
}

void DirectoryStack::Park(Directory& dir) {
    if (!dir.IsOpen() || dir.IsParked()) return;
    if (policy_.BeforeParking) policy_.BeforeParking();
    dir.Park();
}

void DirectoryStack::ParkAllButTop() {
    for (size_t i = 0; i + 1 < levels_.size(); ++i) Park(levels_[i].Dir);
}

// The parked levels are always the shallowest ones: parking goes from the
// start down, and only the top is ever opened again. So an open that needs
// the top (a child of it, or the top itself from the child just left) keeps
// what it needs when everything below the top is parked.
template <class Open>
bool DirectoryStack::WithHandles(const Open& open) {
    int error = 0;
    if (open(&error)) return true;
    if (error != kErrorTooManyOpenFiles) return false;
    ParkAllButTop();
    for (int waits = 0;; ++waits) {
        if (open(&error)) return true;
        if (error != kErrorTooManyOpenFiles) return false;
        if (!policy_.WaitForHandles || !policy_.WaitForHandles(waits)) return false;
    }
}

}  // namespace tidora
