#include "engine/Checkpoints.h"

#include <mutex>

namespace tidora {

namespace {

std::mutex& HookMutex() {
    static std::mutex mutex;
    return mutex;
}

CheckpointHook& Hook() {
    static CheckpointHook hook;
    return hook;
}

}  // namespace

namespace detail {

std::atomic<bool> checkpointHookSet{false};

void CallCheckpointHook(Checkpoint point, const std::string& name) {
    // A copy, so that a hook may replace or clear itself while it runs.
    CheckpointHook hook;
    {
        std::lock_guard<std::mutex> lock(HookMutex());
        hook = Hook();
    }
    if (hook) hook(point, name);
}

}  // namespace detail

void SetCheckpointHook(CheckpointHook hook) {
    std::lock_guard<std::mutex> lock(HookMutex());
    detail::checkpointHookSet.store(static_cast<bool>(hook), std::memory_order_relaxed);
    Hook() = std::move(hook);
}

}  // namespace tidora
