// The test hook of FileSystem.h as the layer calls it. Without a hook a
// checkpoint is one relaxed load of a flag.
#pragma once

#include <atomic>
#include <string>

#include "engine/FileSystem.h"

namespace tidora::detail {

extern std::atomic<bool> checkpointHookSet;
void CallCheckpointHook(Checkpoint point, const std::string& name);

inline void ReachCheckpoint(Checkpoint point, const std::string& name) {
    if (checkpointHookSet.load(std::memory_order_relaxed)) CallCheckpointHook(point, name);
}

}  // namespace tidora::detail
