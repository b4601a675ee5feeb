#include "engine/walking/ParallelWalk.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/disposal/Disposal.h"
#include "engine/matching/HiddenNames.h"
#include "engine/walking/DirectoryChain.h"
#include "engine/walking/DirectoryStack.h"
#include "engine/walking/Walk.h"

namespace tidora {

namespace {

constexpr size_t kMostThreads = 8;
// Matches deleted, or being deleted, whose log lines are not written yet:
// enough to keep every thread busy across a few directories, few enough
// that the log follows closely.
constexpr size_t kMostInFlight = 2048;
// Matches a worker deletes before it hands them over: a directory of many
// matches is committed while it is still being worked on.
constexpr size_t kBatch = 64;
// The commit wakes a worker held back by the log only once this many matches
// fit again; that worker wakes the next while whole batches fit. Waking one
// for every batch that fitted had the commit spend its time in wakeups, with
// the workers barely ahead of it.
constexpr size_t kRoomToWake = kMostInFlight / 2;
// Directories taken by a worker and not yet committed: how far the workers
// may run ahead of the log.
constexpr size_t kMostDirectoriesAhead = 512;
// Deeper subtrees are walked by the one-thread walker on the walk's thread:
// every directory here holds its whole path and its ancestors' handles stay
// open for its siblings, which a tree thousands of levels deep must not cost.
constexpr size_t kParallelDepth = 48;
// A directory that cannot be opened for want of handles is tried again a
// few times (the other workers close theirs as they finish), then left to
// the walk's thread, which tries longer when it gets there.
constexpr int kWorkerOutOfHandlesRetries = 4;
constexpr std::chrono::milliseconds kOutOfHandlesWait{5};
// A match is deleted a while after the filters admitted it (a batch at a
// time): its details are read again first.
constexpr Admission kLookAgain{.Admitted = true, .DetailsJustRead = false, .Reviewed = {}};

// How often a thread tries the walk's lock before it waits for it.
constexpr int kLockSpins = 64;

void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

struct Match {
    DirectoryEntry Entry;
    Outcome Result;
};

enum class Stage { Pending, Taken, Done };

// One directory of the walk: the work of its first pass and its result.
struct Node {
    Node* Parent = nullptr;
    // The indices of the subdirectories that lead here from the root: the
    // walk's order is the lexicographic order of these.
    std::vector<uint32_t> Key;
    DirectoryEntry Entry;  // as its parent listed it (nothing for the root)
    std::string Path;
    // Open while the directory is listed and until every child has opened
    // its own handle from it (Holds counts both).
    Directory Dir;
    uint64_t Device = 0;
    uint64_t Id = 0;
    bool Entered = false;  // opened, or tried to: it counts as a directory done

    // Under the walk's mutex from here on.
    size_t Holds = 0;
    Stage State = Stage::Pending;
    // Left to the one-thread walker: too deep, or it could not be opened
    // for want of handles. Its parent's handle stays open for it.
    bool Deep = false;
    // Deleted, not yet committed, in listing order: batches whose places in
    // the list were made before their deletions, so that handing over a
    // batch of deleted files never needs memory.
    std::list<std::vector<Match>> Ready;
    // In listing order; complete once the directory is done.
    std::vector<std::unique_ptr<Node>> Children;
    std::string LastName;  // the last entry listed, shown when it is committed
    // Its worker waits here while the log is too far behind, until the
    // commit wants this directory or there is room again.
    std::condition_variable Room;
    bool WaitsForRoom = false;
    bool Woken = false;  // told of room, and not yet back to look
};

struct WalkOrder {
    bool operator()(const Node* a, const Node* b) const { return a->Key < b->Key; }
};

class ParallelWalker {
public:
    explicit ParallelWalker(Engine& engine)
        : engine_(engine), state_(engine.State), handleBudget_(DirectoryHandleBudget()) {}
    ParallelWalker(const ParallelWalker&) = delete;
    ParallelWalker& operator=(const ParallelWalker&) = delete;
    ~ParallelWalker() { StopThreads(); }

    void Run(Directory root, const std::string& path) {
        Node top;
        top.Path = path;
        rootDir_ = std::move(root);
        committer_ = std::this_thread::get_id();
        // Declared after the tree, so that the threads are stopped before
        // it goes, however the commit ends.
        struct Stopper {
            ParallelWalker& Walker;
            ~Stopper() { Walker.StopThreads(); }
        } stopper{*this};
        // Every worker holds a directory's handle and, while it clears a
        // read-only file, one more: under a low limit on open files, more
        // workers than a quarter of the budget made deletions fail and
        // directories go unlisted for want of handles.
        StartThreads(std::min(engine_.DeletionThreads, std::max<size_t>(1, handleBudget_ / 4)));
        try {
            CommitTree(top);
        } catch (...) {
            // The commit itself ran out: the workers stop, and what they
            // deleted meanwhile is committed before the failure goes on.
            Fail(std::current_exception());
            StopThreads();
            CommitLeftovers(top);
        }
        StopThreads();
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    // The walk's lock is held only for a few steps at a time, by every
    // thread: a thread that finds it taken tries again for a moment before
    // it sleeps, since being put to sleep and woken costs far more.
    std::unique_lock<std::mutex> Lock() {
        for (int attempt = 0; attempt < kLockSpins; ++attempt) {
            if (mutex_.try_lock()) return {mutex_, std::adopt_lock};
            SpinPause();
        }
        return std::unique_lock<std::mutex>(mutex_);
    }

    bool Aborted() const { return state_.Flags.AbortRequested.load(std::memory_order_acquire); }

    // The first failure of the walk (memory ran out) ends it: nothing more is
    // started, what is done is committed, and the walk then throws it.
    void Fail(std::exception_ptr error) {
        {
            const std::unique_lock<std::mutex> lock = Lock();
            if (!failure_) failure_ = std::move(error);
            stopping_ = true;
            WakeAllForRoom();
        }
        committed_.notify_all();
    }

    void StartThreads(size_t threads) {
        threads_.reserve(threads);
        // Every worker may wait for room at once; none has to find memory for it.
        waitingForRoom_.reserve(threads);
        try {
            for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for still work; with none at all the
            // walk's thread does every directory itself.
        } catch (const std::bad_alloc&) {
            // As well when memory for another thread is short: those started
            // may be deleting already, and only the commit writes their lines.
        }
    }

    void StopThreads() {
        {
            const std::unique_lock<std::mutex> lock = Lock();
            stopping_ = true;
            WakeAllForRoom();
        }
        work_.notify_all();
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

    // ---- The workers ----

    void Work() {
        for (;;) {
            Node* node = nullptr;
            {
                std::unique_lock<std::mutex> lock = Lock();
                work_.wait(lock, [this] { return stopping_ || MayTakeWork(); });
                if (stopping_) return;
                node = *pending_.begin();
                pending_.erase(pending_.begin());
                node->State = Stage::Taken;
                ++ahead_;
            }
            try {
                Process(*node);
            } catch (...) {
                // Only memory can run out here. The run ends as it would on
                // a failure: the directory ends where it got to, so that the
                // commit does not wait for it, no other one is started, and
                // what was deleted is still committed.
                Fail(std::current_exception());
                const std::unique_lock<std::mutex> lock = Lock();
                node->State = Stage::Done;
                committed_.notify_all();
            }
        }
    }

    // The earliest directory in the walk's order is taken first, so the
    // one the commit waits for is never left behind the others.
    bool MayTakeWork() const {
        return !pending_.empty() && ahead_ < kMostDirectoriesAhead && openHandles_ < handleCeiling_;
    }

    // The first pass of one directory, on whichever thread takes it.
    void Process(Node& node) {
        Directory dir;
        if (node.Parent == nullptr) {
            dir = std::move(rootDir_);
        } else {
            // No directory is entered once the run was cancelled.
            if (state_.StopRequested() || stopping_) {
                ReleaseHold(*node.Parent);
                Finish(node, std::string());
                return;
            }
            int error = 0;
            dir = OpenChild(*node.Parent, node.Entry, &error, kWorkerOutOfHandlesRetries);
            if (error == kErrorTooManyOpenFiles) {
                // Left to the walk's thread, which opens it when it gets
                // there: the directories before it have closed theirs by then.
                const std::unique_lock<std::mutex> lock = Lock();
                // The workers keep to what fitted, less room for the walk's
                // thread, which walks what they leave.
                handleCeiling_ =
                    std::min(handleCeiling_,
                             std::max<size_t>(1, openHandles_ - std::min<size_t>(openHandles_, 2)));
                node.Deep = true;
                node.State = Stage::Done;
                --ahead_;
                committed_.notify_all();
                return;
            }
            // A protected directory is never entered, nor one the walk is
            // already inside: like one that cannot be listed.
            try {
                if (engine_.Filters.ProtectsDirectory(node.Entry.Name, dir) ||
                    (dir.IsOpen() && IsInside(node, dir)))
                    dir = Directory();
            } catch (...) {
                ReleaseHold(*node.Parent);
                throw;
            }
        }
        node.Entered = true;
        if (dir.IsOpen()) {
            node.Device = dir.Device();
            node.Id = dir.Id();
        }
        {
            Directory closing;
            const std::unique_lock<std::mutex> lock = Lock();
            // The parent's hold for this child goes in the same step: the
            // child has its handle (or never will).
            if (node.Parent != nullptr) closing = DropHold(*node.Parent);
            node.Dir = std::move(dir);
            node.Holds = 1;
            if (node.Dir.IsOpen()) {
                ++openHandles_;
                HeldDirectoryHandles::Add(1);
            }
        }
        Finish(node, ListAndDelete(node));
    }

    // Lists the directory, matches its files and deletes the matches in
    // batches; hands its subdirectories on as they are found. The last name
    // listed.
    std::string ListAndDelete(Node& node) {
        const bool subdirs = state_.Options.IncludeSubdirs;
        const bool hidden = state_.Options.IncludeHiddenFiles;
        std::vector<Match> batch;
        std::vector<std::unique_ptr<Node>> children;
        std::string lastName;
        uint32_t childIndex = 0;
        DirectoryListing listing = node.Dir.List(state_.SearchAttributeMask);
        DirectoryListing::Name listed;
        DirectoryEntry entry;
        // Tested before every entry: after the user confirmed a cancel, not
        // one more entry is handled.
        while (!state_.StopRequested() && !stopping_ && listing.Peek(listed)) {
            lastName.assign(listed.Text);
            if (listed.Attributes & faDirectory) {
                if (subdirs && WalksInto(listed.Text, hidden)) {
                    listing.Take(entry);
                    children.push_back(MakeChild(node, childIndex++, std::move(entry)));
                    entry = DirectoryEntry();
                    // Handed on at once, so that other threads go down while
                    // this one deletes.
                    HandOnChildren(node, children);
                }
                continue;
            }
            // An entry is built only for a name that matches.
            if (!NameIsToBeHandled(engine_, listed.Text)) continue;
            listing.Take(entry);
            if (Admit(engine_, node.Dir, entry).Admitted) {
                batch.push_back(Match{.Entry = std::move(entry), .Result = {}});
                entry = DirectoryEntry();
                if (batch.size() >= kBatch) DeleteAndHandOver(node, batch);
            }
        }
        listing.Close();
        DeleteAndHandOver(node, batch);
        return lastName;
    }

    std::unique_ptr<Node> MakeChild(Node& parent, uint32_t index, DirectoryEntry entry) {
        auto child = std::make_unique<Node>();
        child->Parent = &parent;
        child->Key.reserve(parent.Key.size() + 1);
        child->Key = parent.Key;
        child->Key.push_back(index);
        child->Path = JoinPath(parent.Path, entry.Name);
        child->Entry = std::move(entry);
        child->Deep = child->Key.size() > kParallelDepth;
        return child;
    }

    void HandOnChildren(Node& node, std::vector<std::unique_ptr<Node>>& children) {
        if (children.empty()) return;
        size_t added = 0;
        {
            const std::unique_lock<std::mutex> lock = Lock();
            for (std::unique_ptr<Node>& child : children) {
                // Owned by its parent before any worker can take it: a child
                // that could not be handed on is worked on by the commit.
                node.Children.push_back(std::move(child));
                ++node.Holds;
                Node* added_child = node.Children.back().get();
                if (!added_child->Deep) added += pending_.insert(added_child).second ? 1 : 0;
            }
        }
        children.clear();
        // One directory is work for one thread: waking them all for each
        // (a directory of ten thousand subdirectories) made them fight over
        // the lock for longer than the directories took.
        for (size_t i = 0; i < added; ++i) work_.notify_one();
    }

    // Deletes a batch of matches (each looks at its file again and honours
    // a cancel) and hands the outcomes to the commit.
    void DeleteAndHandOver(Node& node, std::vector<Match>& batch) {
        if (batch.empty()) return;
        // The batch's place among the ready ones, made before anything is
        // deleted: from the first deletion on, nothing may fail.
        std::list<std::vector<Match>> piece(1);
        piece.front().swap(batch);
        batch.reserve(kBatch);
        std::vector<Match>& matches = piece.front();
        {
            std::unique_lock<std::mutex> lock = Lock();
            WaitForRoom(node, lock);
            inFlight_ += matches.size();
            // Room left for another batch: the next worker waiting goes on too.
            WakeOneForRoom(kBatch);
        }
        for (Match& match : matches) {
            match.Result = Outcome::Of(Outcome::Kind::NotStarted);
            if (stopping_) continue;
            try {
                // The filters' look was long ago: the file is looked at again.
                match.Result = Dispose(engine_, node.Path, node.Dir, match.Entry, kLookAgain);
            } catch (...) {
                // Only memory can run out here, before the file is touched:
                // it is not deleted, and the run ends.
                Fail(std::current_exception());
            }
        }
        bool wanted = false;
        {
            const std::unique_lock<std::mutex> lock = Lock();
            node.Ready.splice(node.Ready.end(), piece);
            wanted = wanted_ == &node;
        }
        // The walk's own thread working on the directory it commits (the
        // start directory always) writes each batch's lines at once, as a
        // walk on one thread would, rather than all of them at the end.
        if (std::this_thread::get_id() == committer_)
            RecordReady(node);
        else if (wanted)
            committed_.notify_all();
    }

    // The directory the commit waits for never waits for the log; another
    // one waits until there is room for its batch. Under the lock.
    void WaitForRoom(Node& node, std::unique_lock<std::mutex>& lock) {
        const auto mayGo = [&] {
            return inFlight_ < kMostInFlight || wanted_ == &node || stopping_;
        };
        if (mayGo()) return;
        waitingForRoom_.push_back(&node);
        node.WaitsForRoom = true;
        while (!mayGo()) {
            node.Woken = false;
            node.Room.wait(lock);
        }
        node.WaitsForRoom = false;
        node.Woken = false;
        waitingForRoom_.erase(std::find(waitingForRoom_.begin(), waitingForRoom_.end(), &node));
    }

    // Once room matches fit again, one waiting worker is told: the one
    // whose directory comes first in the walk's order, which the commit
    // reaches first. Waking them all at every commit step only had them go
    // back to sleep and slowed the commit down. Under the lock.
    void WakeOneForRoom(size_t room) {
        if (inFlight_ + room > kMostInFlight) return;
        Node* first = nullptr;
        for (Node* waiting : waitingForRoom_) {
            if (!waiting->Woken && (first == nullptr || WalkOrder()(waiting, first)))
                first = waiting;
        }
        if (first == nullptr) return;
        first->Woken = true;
        first->Room.notify_one();
    }

    void WakeAllForRoom() {
        for (Node* waiting : waitingForRoom_) waiting->Room.notify_one();
    }

    void Finish(Node& node, std::string lastName) {
        Directory closing;
        bool wanted = false;
        {
            const std::unique_lock<std::mutex> lock = Lock();
            node.LastName = std::move(lastName);
            node.State = Stage::Done;
            closing = DropHold(node);
            // Only the commit waits for a directory to be done, and only
            // for the one it wants.
            wanted = wanted_ == &node;
        }
        if (wanted) committed_.notify_all();
    }

    // The directory's handle, taken out to be closed outside the lock. A
    // worker held back by the handles it may keep open goes on.
    Directory Close(Node& node) {
        if (node.Dir.IsOpen()) {
            const bool full = openHandles_ >= handleCeiling_;
            --openHandles_;
            HeldDirectoryHandles::Remove(1);
            if (full) work_.notify_one();
        }
        return std::move(node.Dir);
    }

    // One hold on the directory's handle less; the handle once none is left.
    // Under the lock.
    Directory DropHold(Node& node) {
        if (node.Holds > 0 && --node.Holds == 0) return Close(node);
        return {};
    }

    // A child has opened its handle (or will never): the parent's handle may go.
    void ReleaseHold(Node& parent) {
        Directory closing;
        const std::unique_lock<std::mutex> lock = Lock();
        closing = DropHold(parent);
    }

    // Running out of handles is waited out for a moment, while the others
    // finish and close theirs.
    static Directory OpenChild(const Node& parent, const DirectoryEntry& entry, int* error,
                               int retries) {
        Directory dir = parent.Dir.OpenChild(entry, error);
        for (int attempt = 0; *error == kErrorTooManyOpenFiles && attempt < retries; ++attempt) {
            std::this_thread::sleep_for(kOutOfHandlesWait);
            dir = parent.Dir.OpenChild(entry, error);
        }
        return dir;
    }

    // Whether dir is one of the directories above node: a bind mount the
    // layer did not see, a damaged file system. An identity of 0 proves nothing.
    static bool IsInside(const Node& node, const Directory& dir) {
        if (dir.Id() == 0) return false;
        for (const Node* above = node.Parent; above != nullptr; above = above->Parent) {
            if (above->Id == dir.Id() && above->Device == dir.Device()) return true;
        }
        return false;
    }

    // ---- The commit, on the walk's thread ----

    // Commits the tree in the walk's order: a directory's matches, then each
    // subdirectory completely. A committed subtree is freed at once.
    void CommitTree(Node& top) {
        struct Level {
            Node* Dir;
            size_t Next;
        };
        std::vector<Level> levels;
        if (CommitDirectory(top)) levels.push_back({&top, 0});
        while (!levels.empty()) {
            Level& level = levels.back();
            // Complete: the directory is done.
            std::vector<std::unique_ptr<Node>>& children = level.Dir->Children;
            if (level.Next == children.size()) {
                levels.pop_back();
                if (!levels.empty()) levels.back().Dir->Children[levels.back().Next - 1].reset();
                continue;
            }
            Node& child = *children[level.Next++];
            if (CommitDirectory(child)) {
                levels.push_back({&child, 0});
            } else {
                children[level.Next - 1].reset();
            }
        }
    }

    // Commits one directory, waiting for its matches as they come, or
    // working on it here when no worker has taken it. True when its
    // subdirectories are to be committed next.
    bool CommitDirectory(Node& node) {
        {
            std::unique_lock<std::mutex> lock = Lock();
            if (node.Deep && node.State == Stage::Pending) {
                lock.unlock();
                WalkDeep(node);
                return false;
            }
            wanted_ = &node;
            // A worker waiting for the log to catch up goes on if it is this
            // one; no other is woken.
            if (node.WaitsForRoom) node.Room.notify_one();
            if (node.State == Stage::Pending) {
                pending_.erase(&node);
                if (node.Parent != nullptr && Aborted()) {
                    // Never started, and now never will be.
                    wanted_ = nullptr;
                    lock.unlock();
                    ReleaseHold(*node.Parent);
                    return false;
                }
                node.State = Stage::Taken;
                ++ahead_;
                lock.unlock();
                Process(node);
            }
        }
        CommitMatches(node);
        if (node.Deep) {
            // Left here for want of handles: walked on this thread instead.
            {
                const std::unique_lock<std::mutex> lock = Lock();
                wanted_ = nullptr;
            }
            WalkDeep(node);
            return false;
        }
        if (node.Entered) {
            engine_.Ui.ShowProgressTitle();
            {
                std::lock_guard<std::recursive_mutex> lock(state_.Lock);
                if (!node.LastName.empty()) state_.Status.SetEntry(node.Path, node.LastName);
                ++state_.Progress.DirsDone;
                state_.Progress.Meter.SetCompleted(state_.Progress.DirsDone);
            }
            engine_.Pump.Run();
        }
        bool wasFull = false;
        {
            const std::unique_lock<std::mutex> lock = Lock();
            wasFull = ahead_-- >= kMostDirectoriesAhead;
            wanted_ = nullptr;
        }
        if (wasFull) work_.notify_one();
        return node.Entered;
    }

    // Writes the log lines of the directory's matches as they are deleted,
    // until the directory is done.
    void CommitMatches(Node& node) {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock = Lock();
                committed_.wait(lock,
                                [&] { return !node.Ready.empty() || node.State == Stage::Done; });
            }
            if (RecordReady(node)) return;
        }
    }

    // Writes the lines of the directory's matches deleted so far; true when
    // the directory was done before them. On the walk's thread only.
    bool RecordReady(Node& node) {
        bool done = false;
        std::list<std::vector<Match>> recording;
        {
            const std::unique_lock<std::mutex> lock = Lock();
            recording.splice(recording.end(), node.Ready);
            done = node.State == Stage::Done;
        }
        size_t recorded = 0;
        const Match* last = nullptr;
        {
            // Every file of these lines has been dealt with already.
            struct Batch {
                UserInterface& Ui;
                explicit Batch(UserInterface& ui) : Ui(ui) { Ui.MatchBatchBegins(); }
                Batch(const Batch&) = delete;
                Batch& operator=(const Batch&) = delete;
                ~Batch() {
                    try {
                        Ui.MatchBatchEnds();
                    } catch (const std::bad_alloc&) {
                        // The lines are out: only the message of a write
                        // that failed found no memory.
                    }
                }
            } lines(engine_.Ui);
            for (std::vector<Match>& batch : recording) {
                for (Match& match : batch) {
                    RecordMatchOnce(node, match);
                    last = &match;
                }
                recorded += batch.size();
            }
        }
        if (last != nullptr) {
            try {
                state_.Status.SetEntry(node.Path, last->Entry.Name);
            } catch (const std::bad_alloc&) {
                Fail(std::current_exception());
            }
        }
        {
            const std::unique_lock<std::mutex> lock = Lock();
            inFlight_ -= recorded;
            WakeOneForRoom(kRoomToWake);
        }
        return done;
    }

    // One match's line and counters, however short of memory the commit is;
    // running out ends the run.
    void RecordMatchOnce(const Node& node, const Match& match) {
        if (!Record(engine_, node.Path, match.Entry, match.Result))
            Fail(std::make_exception_ptr(std::bad_alloc()));
        try {
            engine_.Pump.Run();
        } catch (const std::bad_alloc&) {
            Fail(std::current_exception());
        }
    }

    // After the commit failed: every directory's matches deleted so far are
    // written, in the walk's order, before the failure is reported.
    void CommitLeftovers(Node& top) {
        std::vector<Node*> todo;
        // Memory is short here by definition: a directory still to be
        // looked at waits for it rather than taking its lines with it.
        const auto add = [&todo](Node* node) {
            for (int attempt = 0;; ++attempt) {
                try {
                    todo.push_back(node);
                    return;
                } catch (const std::bad_alloc&) {
                    if (!WaitForMemory(attempt)) throw;
                }
            }
        };
        add(&top);
        while (!todo.empty()) {
            Node* node = todo.back();
            todo.pop_back();
            RecordReady(*node);
            for (auto it = node->Children.rbegin(); it != node->Children.rend(); ++it)
                if (*it) add(it->get());
        }
    }

    // A subtree this walk does not go into itself, walked on this thread by
    // the one-thread walker, which keeps its handles within its own budget.
    void WalkDeep(Node& node) {
        // Waits while the Cancel question is up, as the one-thread walker
        // does before it enters a directory: nothing is opened before the
        // answer, and nothing after a Yes or a failure.
        if (state_.StopRequested() || stopping_) {
            ReleaseHold(*node.Parent);
            return;
        }
        int error = 0;
        Directory dir = node.Parent->Dir.OpenChild(node.Entry, &error);
        // What the walk's other directories hold comes back as they are done.
        for (int waits = 0; error == kErrorTooManyOpenFiles; ++waits) {
            if (!WaitForWalkHandles(waits, 1)) {
                ++state_.Counters.UnopenedDirs;
                break;
            }
            dir = node.Parent->Dir.OpenChild(node.Entry, &error);
        }
        ReleaseHold(*node.Parent);
        if (engine_.Filters.ProtectsDirectory(node.Entry.Name, dir)) dir = Directory();
        DirectoryChain above;
        for (const Node* up = node.Parent; up != nullptr; up = up->Parent)
            above.Enter(up->Device, up->Id);
        WalkDirectoryBelow(engine_, std::move(dir), node.Path, std::move(above));
    }

    Engine& engine_;
    EngineState& state_;
    const size_t handleBudget_;
    Directory rootDir_;
    // The handles the workers may hold: the budget, until the process ran out.
    size_t handleCeiling_ = handleBudget_;

    std::mutex mutex_;
    // Only idle workers wait here, each for one directory to take: every
    // change that lets one more be taken wakes one of them.
    std::condition_variable work_;       // new work, a freed place ahead or handle, the end
    std::condition_variable committed_;  // matches or a directory done
    std::set<Node*, WalkOrder> pending_;
    std::vector<Node*> waitingForRoom_;  // the nodes whose workers wait for room
    Node* wanted_ = nullptr;             // the directory the commit waits for
    size_t ahead_ = 0;                   // directories taken and not yet committed
    size_t inFlight_ = 0;                // matches handed to deletion and not yet committed
    size_t openHandles_ = 0;             // the directory handles this walk holds
    std::atomic<bool> stopping_{false};
    std::exception_ptr failure_;  // the first failure, under mutex_
    std::thread::id committer_;   // the walk's own thread
    std::vector<std::thread> threads_;
};

}  // namespace

size_t DefaultDeletionThreads() {
    const size_t cores = std::thread::hardware_concurrency();
    return std::clamp<size_t>(cores, 1, kMostThreads);
}

bool DeletesInParallel(const Engine& engine) {
    // A question must come before its own deletion and in the walk's order,
    // and a move to the trash or a review keeps to one thread as well. A dry
    // run asks nothing and moves nothing: it lists and matches on the cores.
    if (engine.DeletionThreads <= 1 || engine.Review != nullptr) return false;
    return engine.DryRun || (!engine.State.Options.ConfirmDelete && engine.Trash == nullptr);
}

void WalkInParallel(Engine& engine, Directory root, const std::string& path) {
    ParallelWalker(engine).Run(std::move(root), path);
}

}  // namespace tidora
