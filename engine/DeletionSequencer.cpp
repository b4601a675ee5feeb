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
    // and a dry run or a move to the trash keeps to one thread as well.
    return engine.DeletionThreads > 1 && !engine.State.Options.ConfirmDelete && !engine.DryRun &&
           engine.Trash == nullptr;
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
    auto item = std::make_unique<Item>();
    item->Dir = dir.Share();
    item->DirPath = dirPath;
    item->Entry = std::move(entry);
    item->DetailsJustRead = detailsJustRead;
    if (threads_.empty()) {
        // No thread could be started: the deletion is done here, in order.
        const int outcome = DeleteMatch(engine_, item->Dir, item->Entry, item->DetailsJustRead);
        RecordMatch(engine_, JoinPath(*item->DirPath, item->Entry.Name), item->Entry, outcome);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back(item.get());
        order_.push_back(std::move(item));
    }
    queued_.notify_one();
    Record(kMostInFlight);
}

void DeletionSequencer::Drain() {
    Record(0);
}

void DeletionSequencer::Record(size_t keep) {
    for (;;) {
        std::unique_ptr<Item> head;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (order_.empty()) return;
            if (!order_.front()->Done) {
                if (order_.size() <= keep) return;
                finished_.wait(lock, [this] { return order_.front()->Done; });
            }
            head = std::move(order_.front());
            order_.pop_front();
        }
        RecordMatch(engine_, JoinPath(*head->DirPath, head->Entry.Name), head->Entry,
                    head->Outcome);
    }
}

void DeletionSequencer::Work() {
    for (;;) {
        Item* item = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            queued_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            item = waiting_.front();
            waiting_.pop_front();
        }
        int outcome = kErrorAccessDenied;
        try {
            outcome = DeleteMatch(engine_, item->Dir, item->Entry, item->DetailsJustRead);
        } catch (const std::exception&) {
            // Only memory can run out here; the file is reported as not deleted.
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            item->Outcome = outcome;
            item->Done = true;
        }
        finished_.notify_all();
    }
}

}  // namespace tidora
