#pragma once

#include <string>

#include "engine/Engine.h"

namespace tidora {

// Walks the tree that starts at dir: all files of a directory first, in
// listing order, then its subdirectories, each completely. Every file goes to
// DisposeFile. Stops when AbortRequested is set.
void WalkDirectory(Engine& engine, const std::string& dir);

}  // namespace tidora
