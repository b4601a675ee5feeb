#pragma once

#include <string>

#include "engine/Engine.h"
#include "engine/FileSystem.h"

namespace tidora {

// Walks the tree that starts at dir: all files of a directory first, in
// listing order, then its subdirectories, each completely. Every file goes to
// DisposeFile. Stops when AbortRequested is set.
void WalkDirectory(Engine& engine, const std::string& dir);
// The same from a directory already open (and checked by the caller); path
// is its text for the status bar and the log.
void WalkDirectory(Engine& engine, Directory dir, const std::string& path);

}  // namespace tidora
