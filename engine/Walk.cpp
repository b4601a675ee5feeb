#include "engine/Walk.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/DeletionSequencer.h"
#include "engine/DirectoryChain.h"
#include "engine/Disposal.h"
#include "engine/HiddenNames.h"

namespace tidora {

namespace {

// A directory that cannot be opened for want of handles, after every parked
// handle was closed, is tried again a few times: another thread (the count,
// the window) may hold the handles for a moment.
constexpr int kOutOfHandlesRetries = 20;
constexpr std::chrono::milliseconds kOutOfHandlesWait{5};

// Numbers the directories of every walk, so that the status text knows a
// directory by its number whichever walk it comes from.
std::atomic<uint64_t> directoriesEntered{0};

// One subdirectory for the second pass, kept from the first, so that the
// listing is closed before the children are walked (a parked directory has
// no open listing).
struct PendingChild {
    size_t SkippedBefore = 0;  // entries before it that are not walked into
    DirectoryEntry Entry;
};

// One level of the walk: what a recursive call would hold on its stack. Its
// path is the start of the walker's one path buffer: a frame of its own
// would make a deep tree cost depth squared times the name length.
struct Frame {
    Directory Dir;
    size_t PathLength = 0;
    uint64_t Number = 0;  // unique among all walks of the process, never 0
    std::vector<PendingChild> Children;
    size_t Trailing = 0;   // entries after the last child
    size_t Next = 0;       // index of the next child to walk
    bool Skip = false;     // the pass has ended early: its remaining entries are skipped
    bool OnChain = false;  // its identity is in the walker's chain
};

class Walker {
public:
    explicit Walker(Engine& engine)
        : engine_(engine), state_(engine.State), handleBudget_(DirectoryHandleBudget()) {
        if (DeletesInParallel(engine))
            deletions_ = std::make_unique<DeletionSequencer>(engine, engine.DeletionThreads);
    }

    void Run(Directory root, const std::string& path) {
        // A start inside a protected directory is walked as one that cannot be listed.
        if (engine_.Filters.ProtectsStart(path, root)) root = Directory();
        path_ = path;
        Enter(std::move(root));
        while (!frames_.empty()) {
            if (!Advance()) Leave();
        }
        if (deletions_) deletions_->Drain();
    }

private:
    bool Aborted() const { return state_.StopRequested(); }

    // Lets messages run after a second-pass entry; false when the pass is to end.
    bool AfterSecondPassEntry() {
        engine_.Pump.Run();
        return !Aborted();
    }

    // The first pass of a directory (whose path path_ now holds), then the
    // read-ahead of its second pass.
    void Enter(Directory dir) {
        bool onChain = false;
        if (dir.IsOpen()) {
            onChain = chain_.Enter(dir.Device(), dir.Id());
            // A directory the walk is already inside (a bind mount the layer
            // did not see, a damaged file system): going in again would never end.
            if (!onChain) dir = Directory();
        }
        if (frames_.size() >= handleBudget_) {
            Frame& ancestor = frames_[frames_.size() - handleBudget_];
            if (ancestor.Dir.IsOpen() && !ancestor.Dir.IsParked()) {
                DrainDeletions();
                ancestor.Dir.Park();
            }
        }
        Frame& frame = frames_.emplace_back();
        frame.Dir = std::move(dir);
        frame.PathLength = path_.size();
        frame.Number = directoriesEntered.fetch_add(1, std::memory_order_relaxed) + 1;
        frame.OnChain = onChain;

        // One listing serves both passes. The second pass goes over the
        // entries of the first in the same order, less the files the first
        // pass deleted: what a second listing of the same directory would
        // return, without reading the directory again.
        bool hasSubdirectory = false;
        size_t skipped = 0;
        {
            DirectoryListing listing = frame.Dir.List(state_.SearchAttributeMask);
            DirectoryEntry entry;
            // The flag is tested before every entry and again once messages
            // have run for it: after the user confirmed a cancel, not one more
            // entry is handled, whatever the listing's order.
            while (!Aborted() && listing.Next(entry)) {
                if (state_.Minimized) engine_.Ui.ShowProgressTitle();
                {
                    std::lock_guard<std::recursive_mutex> lock(state_.Lock);
                    state_.Status.SetEntry(frame.Number, path_, entry.Name);
                }
                engine_.Pump.Run();
                if (Aborted()) break;
                if (entry.Attributes & faDirectory) {
                    if (WalksInto(entry.Name, state_.Options.IncludeHiddenFiles)) {
                        hasSubdirectory = true;
                        if (state_.Options.IncludeSubdirs) {
                            frame.Children.push_back(
                                PendingChild{.SkippedBefore = skipped, .Entry = std::move(entry)});
                            skipped = 0;
                            entry = DirectoryEntry();
                        }
                    } else {
                        ++skipped;
                    }
                } else if (deletions_) {
                    // Deleted on another thread, recorded in this order.
                    // The match waits there while the walk goes on, so the
                    // filters' look is not the last one: the deleting thread
                    // reads the details again.
                    bool detailsRead = false;
                    if (IsToBeHandled(engine_, frame.Dir, entry, &detailsRead)) {
                        deletions_->Submit(frame.Dir, DirText(frame), std::move(entry),
                                           /*detailsJustRead=*/false);
                        entry = DirectoryEntry();
                    } else {
                        ++skipped;
                    }
                } else {
                    const int64_t deletedBefore = state_.Counters.FilesDeleted;
                    DisposeFile(engine_, path_, frame.Dir, entry);
                    if (state_.Counters.FilesDeleted == deletedBefore) ++skipped;
                }
            }
        }
        frame.Trailing = skipped;
        if (deletions_) deletions_->Flush();
        {
            std::lock_guard<std::recursive_mutex> lock(state_.Lock);
            ++state_.Progress.DirsDone;
            state_.Progress.Meter.SetCompleted(state_.Progress.DirsDone);
        }

        if (!hasSubdirectory || !state_.Options.IncludeSubdirs) frame.Skip = true;
    }

    // Goes on with the second pass of the deepest directory: walks into its
    // next child. False when the directory is finished.
    bool Advance() {
        Frame& frame = frames_.back();
        // No directory is entered once the run was cancelled.
        if (frame.Skip || Aborted()) return false;
        if (frame.Next == frame.Children.size()) {
            for (size_t i = 0; i < frame.Trailing; ++i) {
                if (!AfterSecondPassEntry()) break;
            }
            return false;
        }
        PendingChild& child = frame.Children[frame.Next];
        for (size_t i = 0; i < child.SkippedBefore; ++i) {
            if (!AfterSecondPassEntry()) return false;
        }
        ++frame.Next;
        Directory dir = OpenChild(frame, child.Entry);
        // A protected directory is never entered: like one that cannot be listed.
        if (engine_.Filters.ProtectsDirectory(child.Entry.Name, dir)) dir = Directory();
        AppendToPath(path_, child.Entry.Name);
        // A child that cannot be opened (gone, no access, replaced by a link,
        // a mount point) is a directory that cannot be listed: it yields no
        // entries and still counts.
        Enter(std::move(dir));
        return true;
    }

    // Running out of handles never skips a directory: every ancestor's handle
    // is closed (each is opened again from its child on the way back up) and
    // the child is tried again.
    Directory OpenChild(const Frame& parent, const DirectoryEntry& entry) {
        int error = 0;
        Directory dir = parent.Dir.OpenChild(entry, &error);
        for (int attempt = 0; error == kErrorTooManyOpenFiles && attempt < kOutOfHandlesRetries;
             ++attempt) {
            if (!ParkAllBut(1)) std::this_thread::sleep_for(kOutOfHandlesWait);
            dir = parent.Dir.OpenChild(entry, &error);
        }
        return dir;
    }

    // The text of the frame's directory, shared by its matches in flight.
    const std::shared_ptr<const std::string>& DirText(const Frame& frame) {
        if (dirTextNumber_ != frame.Number) {
            dirText_ = std::make_shared<const std::string>(path_, 0, frame.PathLength);
            dirTextNumber_ = frame.Number;
        }
        return dirText_;
    }

    // Deletions in flight hold their directories' handles: they are waited
    // for before any handle is parked.
    void DrainDeletions() {
        if (deletions_) deletions_->Drain();
    }

    // Parks every open frame but the deepest keep ones; true when any was open.
    bool ParkAllBut(size_t keep) {
        DrainDeletions();
        bool parked = false;
        for (size_t i = 0; i + keep < frames_.size(); ++i) {
            Directory& dir = frames_[i].Dir;
            if (dir.IsOpen() && !dir.IsParked()) {
                dir.Park();
                parked = true;
            }
        }
        return parked;
    }

    // Opens a parked parent again from the child that is just done; false
    // when it cannot be reached as itself any more.
    bool ReopenParent(Directory& parent, const Directory& child) {
        if (!child.IsOpen() || child.IsParked()) return false;
        if (parent.ReopenFromChild(child)) return true;
        // Perhaps only for want of handles: close the others and try once more.
        return ParkAllBut(2) && parent.ReopenFromChild(child);
    }

    // A directory is done: back to its parent, which then lets messages run
    // for the entry it just walked.
    void Leave() {
        {
            Frame& done = frames_.back();
            if (done.OnChain) chain_.Leave(done.Dir.Device(), done.Dir.Id());
            if (frames_.size() >= 2) {
                Frame& parent = frames_[frames_.size() - 2];
                // A parent that was moved meanwhile cannot be reached as
                // itself any more: its remaining entries are skipped rather
                // than looked for elsewhere.
                if (parent.Dir.IsParked() && !ReopenParent(parent.Dir, done.Dir))
                    parent.Skip = true;
            }
        }
        frames_.pop_back();
        if (frames_.empty()) return;
        Frame& parent = frames_.back();
        path_.resize(parent.PathLength);
        if (parent.Skip) return;
        if (!AfterSecondPassEntry()) parent.Skip = true;
    }

    Engine& engine_;
    EngineState& state_;
    const size_t handleBudget_;
    // The path of the deepest frame; each frame's path is a prefix of it.
    std::string path_;
    // A deque, so that a frame stays where it is while deeper ones come and go.
    std::deque<Frame> frames_;
    // The directories the walk is inside, to stop on one it reaches again.
    DirectoryChain chain_;
    // Set when the matches are deleted on several threads. Last, so that it
    // is drained and stopped before the frames go.
    std::shared_ptr<const std::string> dirText_;
    uint64_t dirTextNumber_ = 0;
    std::unique_ptr<DeletionSequencer> deletions_;
};

}  // namespace

void WalkDirectory(Engine& engine, const std::string& dir) {
    Walker(engine).Run(Directory::OpenRoot(dir), dir);
}

void WalkDirectory(Engine& engine, Directory dir, const std::string& path) {
    Walker(engine).Run(std::move(dir), path);
}

}  // namespace tidora
