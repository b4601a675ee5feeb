#include "engine/walking/DirectoryStack.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace tidora {

namespace {

std::atomic<size_t> heldHandles{0};

// The walk's waits for handles: a few short tries, as for a handle held for a
// moment; then, while others hold some, waits of the same length for as long
// as their number keeps changing (a count that is itself stuck waiting for
// the walk's would not), and never more than a few seconds in all.
constexpr int kQuickTries = 20;
constexpr std::chrono::milliseconds kWait{5};
constexpr int kMostWaits = 1000;
constexpr int kMostWaitsUnchanged = 40;

}  // namespace

void HeldDirectoryHandles::Add(size_t handles) {
    heldHandles.fetch_add(handles, std::memory_order_relaxed);
}

void HeldDirectoryHandles::Remove(size_t handles) {
    heldHandles.fetch_sub(handles, std::memory_order_relaxed);
}

size_t HeldDirectoryHandles::Count() {
    return heldHandles.load(std::memory_order_relaxed);
}

bool WaitForWalkHandles(int waits, size_t heldHere) {
    thread_local size_t lastSeen = 0;
    thread_local int unchanged = 0;
    const size_t held = HeldDirectoryHandles::Count();
    if (waits == 0) {
        lastSeen = held;
        unchanged = 0;
    }
    if (waits >= kQuickTries) {
        if (held <= heldHere || waits >= kMostWaits) return false;
        if (held != lastSeen) {
            lastSeen = held;
            unchanged = 0;
        } else if (++unchanged > kMostWaitsUnchanged) {
            return false;
        }
    }
    std::this_thread::sleep_for(kWait);
    return true;
}

DirectoryStack::DirectoryStack(Policy policy, DirectoryChain ancestors)
    : policy_(std::move(policy)), chain_(std::move(ancestors)) {
    policy_.Budget = std::max<size_t>(policy_.Budget, 2);
}

DirectoryStack::~DirectoryStack() {
    HeldDirectoryHandles::Remove(held_);
}

void DirectoryStack::Hold(Level& level) {
    if (level.Held || !level.Dir.IsOpen()) return;
    level.Held = true;
    ++held_;
    HeldDirectoryHandles::Add(1);
}

void DirectoryStack::Release(Level& level) {
    if (!level.Held) return;
    level.Held = false;
    --held_;
    HeldDirectoryHandles::Remove(1);
}

bool DirectoryStack::Push(Directory dir) {
    bool onChain = false;
    if (dir.IsOpen()) {
        onChain = chain_.Enter(dir.Device(), dir.Id());
        // Going in again (a bind mount the layer did not see, a damaged file
        // system) would never end.
        if (!onChain) dir = Directory();
    }
    if (levels_.size() >= policy_.Budget) Park(levels_[levels_.size() - policy_.Budget]);
    Level& level = levels_.emplace_back(Level{.Dir = std::move(dir), .OnChain = onChain});
    Hold(level);
    return level.Dir.IsOpen();
}

Directory DirectoryStack::OpenChild(const DirectoryEntry& entry, int* error) {
    Directory child;
    const Directory& parent = levels_.back().Dir;
    const bool opened = WithHandles(
        [&](int* openError) {
            child = parent.OpenChild(entry, openError);
            return child.IsOpen();
        },
        error);
    if (!opened) child = Directory();
    return child;
}

bool DirectoryStack::Pop(int* error) {
    if (error != nullptr) *error = 0;
    Release(levels_.back());
    Level done = std::move(levels_.back());
    levels_.pop_back();
    if (done.OnChain) chain_.Leave(done.Dir.Device(), done.Dir.Id());
    if (levels_.empty()) return true;
    Level& parent = levels_.back();
    if (!parent.Dir.IsParked()) return true;
    if (!done.Dir.IsOpen() || done.Dir.IsParked()) return false;
    if (!WithHandles(
            [&](int* openError) { return parent.Dir.ReopenFromChild(done.Dir, openError); }, error))
        return false;
    Hold(parent);
    return true;
}

void DirectoryStack::Park(Level& level) {
    if (level.Dir.IsOpen() && !level.Dir.IsParked()) level.Dir.Park();
    Release(level);
}

void DirectoryStack::ParkAllButTop() {
    for (size_t i = 0; i + 1 < levels_.size(); ++i) Park(levels_[i]);
}

// The parked levels are always the shallowest ones: parking goes from the
// start down, and only the top is ever opened again. So an open that needs
// the top (a child of it, or the top itself from the child just left) keeps
// what it needs when everything below the top is parked.
template <class Open>
bool DirectoryStack::WithHandles(const Open& open, int* givenUp) {
    if (givenUp != nullptr) *givenUp = 0;
    int error = 0;
    if (open(&error)) return true;
    if (error != kErrorTooManyOpenFiles) return false;
    ParkAllButTop();
    for (int waits = 0;; ++waits) {
        if (open(&error)) return true;
        if (error != kErrorTooManyOpenFiles) return false;
        if (!policy_.WaitForHandles || !policy_.WaitForHandles(waits)) {
            if (givenUp != nullptr) *givenUp = kErrorTooManyOpenFiles;
            return false;
        }
    }
}

}  // namespace tidora
