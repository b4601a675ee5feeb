// The test hook of FileSystem.h as the layer calls it. Without a hook a
// checkpoint is one relaxed load of a flag.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "engine/FileSystem.h"

namespace tidora::detail {

extern std::atomic<bool> checkpointHookSet;
void CallCheckpointHook(Checkpoint point, const std::string& name);

inline void ReachCheckpoint(Checkpoint point, std::string_view name) {
    if (checkpointHookSet.load(std::memory_order_relaxed))
        CallCheckpointHook(point, std::string(name));
}

}  // namespace tidora::detail
