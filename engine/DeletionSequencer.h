// Deletions on several threads, recorded in the walk's order.
//
// The walk stays the one place that decides what is deleted and in which
// order it is told: it lists, matches and submits each match here, and moves
// on. Worker threads read each match's details and delete it (different
// directories at the same time, which is where a run's time goes); the log
// lines and the counters are then written on the walk's thread, strictly in
// the order the matches were submitted, so the log reads exactly as that of a
// run on one thread. Only for runs without questions, dry runs or the trash.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Engine.h"
#include "engine/FileSystem.h"

namespace tidora {

// The number of deletion threads a run uses on this machine: about one per
// core, at most eight (more brought nothing measurable), 1 where the layer
// is not known to take concurrent deletions in one directory (Windows).
size_t DefaultDeletionThreads();

// Whether a run with these settings may delete on several threads.
bool DeletesInParallel(const Engine& engine);

class DeletionSequencer {
public:
    DeletionSequencer(Engine& engine, size_t threads);
    // Records what is left and stops the threads.
    ~DeletionSequencer();
    DeletionSequencer(const DeletionSequencer&) = delete;
    DeletionSequencer& operator=(const DeletionSequencer&) = delete;

    // A match in dir, whose text is dirPath (the same object for every match
    // of one directory). The matches of a directory go to one thread
    // together, once Flush is called or enough of them have come.
    void Submit(const Directory& dir, const std::shared_ptr<const std::string>& dirPath,
                DirectoryEntry entry, bool detailsJustRead);
    // Hands the matches submitted so far to the threads; records whatever
    // has finished at the head, and waits when too much is in flight. The
    // walk calls it at the end of each directory's files.
    void Flush();
    // Waits for every submitted match and records them all: before a
    // directory handle is parked, and at the end of the walk.
    void Drain();

private:
    struct Match {
        DirectoryEntry Entry;
        bool DetailsJustRead = false;
        int Outcome = 0;
    };
    // Matches of one directory, deleted by one thread in their order.
    struct Batch {
        Directory Dir;
        std::shared_ptr<const std::string> DirPath;
        std::vector<Match> Matches;
        bool Done = false;
    };

    void Work();
    void Delete(Batch& batch);
    // Records the finished batches at the head; waits for the head while
    // more than keep matches are in flight.
    void Record(size_t keep);

    Engine& engine_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::unique_ptr<Batch> filling_;            // the matches not yet handed over
    std::deque<std::unique_ptr<Batch>> order_;  // every batch not yet recorded, in walk order
    std::deque<Batch*> waiting_;                // batches no thread has taken yet
    size_t inFlight_ = 0;                       // matches in order_
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tidora
