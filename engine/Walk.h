#pragma once

#include <string>

#include "engine/DirectoryChain.h"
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
// The same for a subtree of a walk that goes on elsewhere: dir is a child
// that walk opened and checked as it checks its own (not protected), path its
// text, and ancestors the directories that walk is inside, which this one is
// then inside too (the loop guard refuses them below dir as well).
void WalkDirectoryBelow(Engine& engine, Directory dir, const std::string& path,
                        DirectoryChain ancestors);

}  // namespace tidora
