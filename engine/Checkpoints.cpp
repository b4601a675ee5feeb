#include "engine/FileSystem.h"

#include <mutex>

namespace tidora {

namespace {

// Never destroyed: a thread left running when the program ends (a count or
// a timed call that was given up) may still pass a checkpoint while the
// statics are torn down, and must find the hook and its lock whole.
std::mutex& HookMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

CheckpointHook& Hook() {
    static auto* hook = new CheckpointHook;
    return *hook;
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
