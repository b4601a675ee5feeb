// A walk on several threads, committed in the walk's order.
//
// Worker threads do each directory's whole first pass: they open it from
// its parent's handle (with the same checks as the one-thread walk), list
// it, match its files and delete the matches, and hand its subdirectories
// on as new work. The walk's own thread only commits: it goes over the
// directories in the order a walk on one thread visits them, writes the log
// lines and the counters of each directory's matches in listing order, and
// moves the status text, the meter and the minimized title on. The log, the
// counters and DirsDone therefore read exactly as those of a run on one
// thread. For runs without questions, the trash or a review, and for dry
// runs (which only list, match and look at the matches).
#pragma once

#include <cstddef>
#include <string>

#include "engine/FileSystem.h"
#include "engine/run/Engine.h"

namespace tidora {

// The number of threads a run uses on this machine: about one per core, at
// most eight (more brought nothing measurable).
size_t DefaultDeletionThreads();

// Whether a run with these settings may walk and delete on several threads.
bool DeletesInParallel(const Engine& engine);

// Walks the tree of root (open, and checked by the caller; path is its text)
// on engine.DeletionThreads worker threads, committing on this thread. When
// memory runs out on any of them, the walk ends as on a failure: nothing
// more is started, every file deleted so far gets its log line and is
// counted, and then the walk throws std::bad_alloc, as the walk on one
// thread does.
void WalkInParallel(Engine& engine, Directory root, const std::string& path);

}  // namespace tidora
