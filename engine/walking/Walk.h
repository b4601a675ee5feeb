// The walk on one thread: the run's order of directories and files, which the
// walk on several threads (ParallelWalk.h) reproduces exactly.
//
// A directory's files come first, in the order the system lists them, then
// its subdirectories, each walked completely before the next. Directories are
// opened relative to their parent's handle and never through a link or onto
// another file system; protected directories, a directory the walk is
// already inside, "." and "..", and hidden directories unless hidden files
// are included are not gone into. A directory is listed once: its files are
// handled as they come, its subdirectories kept and walked after the listing
// is closed. The status bar, the meter and the minimized title follow each
// entry, and each entry gets one tick: the message pump's Run (which
// processes messages only when its interval has passed) and the cancel
// check. A cancel (AbortRequested) ends the walk before the next entry and
// before the next directory; no directory is entered after it. Open handles
// stay within DirectoryHandleBudget: deeper ancestors are parked and reopened
// from their child on the way up.
#pragma once

#include <string>

#include "engine/FileSystem.h"
#include "engine/run/Engine.h"
#include "engine/walking/DirectoryChain.h"

namespace tidora {

// Walks the tree that starts at dir: all files of a directory first, in
// listing order, then its subdirectories, each completely. Every file goes
// through the disposal's steps (Disposal.h). Stops when AbortRequested is set.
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
