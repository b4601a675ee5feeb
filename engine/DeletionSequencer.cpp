#include "engine/DeletionSequencer.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "engine/Disposal.h"

namespace tidora {

namespace {

// Matches in flight before the walk waits: enough to keep every thread busy
// across a few directories, few enough that the log follows closely.
constexpr size_t kMostInFlight = 2048;
// Matches of one directory handed to a thread at once: a directory of many
// matches is still spread over several threads.
constexpr size_t kBatch = 64;
constexpr size_t kMostThreads = 8;

}  // namespace

size_t DefaultDeletionThreads() {
#ifdef _WIN32
    return 1;
#else
    const size_t cores = std::thread::hardware_concurrency();
    return std::clamp<size_t>(cores, 1, kMostThreads);
#endif
}

bool DeletesInParallel(const Engine& engine) {
    // A question must come before its own deletion and in the walk's order,
    // and a dry run, a move to the trash or a review keeps to one thread as well.
    return engine.DeletionThreads > 1 && !engine.State.Options.ConfirmDelete && !engine.DryRun &&
           engine.Trash == nullptr && engine.Review == nullptr;
}

DeletionSequencer::DeletionSequencer(Engine& engine, size_t threads) : engine_(engine) {
    threads_.reserve(threads);
    try {
        for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for still work; none at all is handled in Submit.
    }
}

DeletionSequencer::~DeletionSequencer() {
    try {
        Drain();
    } catch (...) {
        // Recording failed (no memory): the threads are stopped all the same.
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void DeletionSequencer::Submit(const Directory& dir,
                               const std::shared_ptr<const std::string>& dirPath,
                               DirectoryEntry entry, bool detailsJustRead) {
    if (filling_ && (filling_->DirPath != dirPath || filling_->Matches.size() >= kBatch)) Flush();
    if (!filling_) {
        filling_ = std::make_unique<Batch>();
        filling_->Dir = dir.Share();
        filling_->DirPath = dirPath;
    }
    filling_->Matches.push_back(
        Match{.Entry = std::move(entry), .DetailsJustRead = detailsJustRead, .Outcome = 0});
}

void DeletionSequencer::Flush() {
    if (filling_) {
        std::unique_ptr<Batch> batch = std::move(filling_);
        if (threads_.empty()) {
            // No thread could be started: the deletions are done here, in order.
            Delete(*batch);
            for (Match& match : batch->Matches)
                RecordMatch(engine_, JoinPath(*batch->DirPath, match.Entry.Name), match.Entry,
                            match.Outcome);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            inFlight_ += batch->Matches.size();
            waiting_.push_back(batch.get());
            order_.push_back(std::move(batch));
        }
        queued_.notify_one();
    }
    Record(kMostInFlight);
}

void DeletionSequencer::Drain() {
    Flush();
    Record(0);
}

void DeletionSequencer::Record(size_t keep) {
    for (;;) {
        std::unique_ptr<Batch> head;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (order_.empty()) return;
            if (!order_.front()->Done) {
                if (inFlight_ <= keep) return;
                finished_.wait(lock, [this] { return order_.front()->Done; });
            }
            head = std::move(order_.front());
            order_.pop_front();
            inFlight_ -= head->Matches.size();
        }
        for (Match& match : head->Matches)
            RecordMatch(engine_, JoinPath(*head->DirPath, match.Entry.Name), match.Entry,
                        match.Outcome);
    }
}

void DeletionSequencer::Delete(Batch& batch) {
    for (Match& match : batch.Matches) {
        match.Outcome = kErrorAccessDenied;
        try {
            match.Outcome = DeleteMatch(engine_, batch.Dir, match.Entry, match.DetailsJustRead);
        } catch (const std::exception&) {
            // Only memory can run out here; the file is reported as not deleted.
        }
    }
}

void DeletionSequencer::Work() {
    for (;;) {
        Batch* batch = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            queued_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            batch = waiting_.front();
            waiting_.pop_front();
        }
        Delete(*batch);
        bool head = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            batch->Done = true;
            head = order_.front().get() == batch;
        }
        // Only the head is waited for.
        if (head) finished_.notify_all();
    }
}

}  // namespace tidora
