#include "engine/Walk.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/DirectoryChain.h"
#include "engine/DirectoryStack.h"
#include "engine/Disposal.h"
#include "engine/HiddenNames.h"
#include "engine/ParallelWalk.h"

namespace tidora {

namespace {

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

// One level of the walk: what a recursive call would hold on its stack
// besides its directory, which is the walker's directory stack's at the same
// depth. Its path is the start of the walker's one path buffer: a frame of
// its own would make a deep tree cost depth squared times the name length.
struct Frame {
    size_t PathLength = 0;
    uint64_t Number = 0;  // unique among all walks of the process, never 0
    std::vector<PendingChild> Children;
    size_t Trailing = 0;  // entries after the last child
    size_t Next = 0;      // index of the next child to walk
    bool Skip = false;    // the pass has ended early: its remaining entries are skipped
};

class Walker {
public:
    Walker(Engine& engine, DirectoryChain ancestors)
        : engine_(engine), state_(engine.State), stack_(StackPolicy(), std::move(ancestors)) {}

    void Run(Directory root, const std::string& path) {
        path_ = path;
        Enter(std::move(root));
        while (!frames_.empty()) {
            if (!Advance()) Leave();
        }
    }

private:
    // A directory that cannot be opened for want of handles, after every
    // parked handle was closed, is waited for while others of the run (the
    // count, the parallel walk) hold handles they give back.
    DirectoryStack::Policy StackPolicy() {
        return DirectoryStack::Policy{
            .Budget = DirectoryHandleBudget(),
            .WaitForHandles =
                [this](int waits) { return WaitForWalkHandles(waits, stack_.HandlesHeld()); },
        };
    }

    bool Aborted() const { return state_.StopRequested(); }

    // Lets messages run after a second-pass entry; false when the pass is to end.
    bool AfterSecondPassEntry() {
        engine_.Pump.Run();
        return !Aborted();
    }

    // The first pass of a directory (whose path path_ now holds), then the
    // read-ahead of its second pass.
    void Enter(Directory dir) {
        // A directory the walk is already inside comes back closed: it is
        // walked as one that cannot be listed.
        stack_.Push(std::move(dir));
        Frame& frame = frames_.emplace_back();
        frame.PathLength = path_.size();
        frame.Number = directoriesEntered.fetch_add(1, std::memory_order_relaxed) + 1;
        const bool hasSubdirectory = FirstPass(frame, stack_.Top());
        {
            std::lock_guard<std::recursive_mutex> lock(state_.Lock);
            ++state_.Progress.DirsDone;
            state_.Progress.Meter.SetCompleted(state_.Progress.DirsDone);
        }

        if (!hasSubdirectory || !state_.Options.IncludeSubdirs) frame.Skip = true;
    }

    // The files of the frame's directory, and its subdirectories kept for the
    // second pass; true when it has a subdirectory the walk goes into.
    //
    // One listing serves both passes. The second pass goes over the entries
    // of the first in the same order, less the files the first pass deleted:
    // what a second listing of the same directory would return, without
    // reading the directory again.
    bool FirstPass(Frame& frame, const Directory& here) {
        bool hasSubdirectory = false;
        size_t skipped = 0;
        DirectoryListing listing = here.List(state_.SearchAttributeMask);
        DirectoryListing::Name listed;
        // The flag is tested before every entry and again once messages have
        // run for it: after the user confirmed a cancel, not one more entry
        // is handled, whatever the listing's order.
        while (!Aborted() && listing.Peek(listed)) {
            engine_.Ui.ShowProgressTitle();
            state_.Status.SetEntry(frame.Number, path_, listed.Text);
            engine_.Pump.Run();
            if (Aborted()) break;
            if ((listed.Attributes & faDirectory) == 0) {
                if (!HandleFile(here, listing, listed.Text)) ++skipped;
            } else if (!WalksInto(listed.Text, state_.Options.IncludeHiddenFiles)) {
                ++skipped;
            } else {
                hasSubdirectory = true;
                if (state_.Options.IncludeSubdirs) {
                    PendingChild& child = frame.Children.emplace_back();
                    child.SkippedBefore = skipped;
                    listing.Take(child.Entry);
                    skipped = 0;
                }
            }
        }
        frame.Trailing = skipped;
        return hasSubdirectory;
    }

    // Hands a file of the first pass to the disposal; false when it is still
    // there for the second pass to go over. Most names match no pattern: an
    // entry is built only for one that does.
    bool HandleFile(const Directory& here, const DirectoryListing& listing, std::string_view name) {
        if (!NameIsToBeHandled(engine_, name)) return false;
        listing.Take(match_);
        const Admission admission = Admit(engine_, here, match_);
        if (!admission.Admitted) return false;
        const int64_t deletedBefore = state_.Counters.FilesDeleted;
        // Short of memory, the run ends, but not before the line of what was done.
        if (!Record(engine_, path_, match_, Dispose(engine_, path_, here, match_, admission)))
            throw std::bad_alloc();
        return state_.Counters.FilesDeleted != deletedBefore;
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
        int error = 0;
        Directory dir = stack_.OpenChild(child.Entry, &error);
        if (error == kErrorTooManyOpenFiles) ++state_.Counters.UnopenedDirs;
        // A protected directory is never entered: like one that cannot be listed.
        if (engine_.Filters.ProtectsDirectory(child.Entry.Name, dir)) dir = Directory();
        AppendToPath(path_, child.Entry.Name);
        // A child that cannot be opened (gone, no access, replaced by a link,
        // a mount point) is a directory that cannot be listed: it yields no
        // entries and still counts.
        Enter(std::move(dir));
        return true;
    }

    // A directory is done: back to its parent, which then lets messages run
    // for the entry it just walked.
    void Leave() {
        frames_.pop_back();
        // A parent that was moved meanwhile cannot be reached as itself any
        // more: its remaining entries are skipped rather than looked for
        // elsewhere.
        int error = 0;
        const bool reached = stack_.Pop(&error);
        if (frames_.empty()) return;
        Frame& parent = frames_.back();
        if (!reached) parent.Skip = true;
        // Its remaining subdirectories are passed over, not looked at.
        if (error == kErrorTooManyOpenFiles && parent.Next < parent.Children.size())
            ++state_.Counters.UnopenedDirs;
        path_.resize(parent.PathLength);
        if (parent.Skip) return;
        if (!AfterSecondPassEntry()) parent.Skip = true;
    }

    Engine& engine_;
    EngineState& state_;
    // The path of the deepest frame; each frame's path is a prefix of it.
    std::string path_;
    // A deque, so that a frame stays where it is while deeper ones come and go.
    std::deque<Frame> frames_;
    // The frames' directories, one per frame.
    DirectoryStack stack_;
    // The entry of the match being handled, its buffers kept from one to the next.
    DirectoryEntry match_;
};

}  // namespace

void WalkDirectory(Engine& engine, const std::string& dir) {
    WalkDirectory(engine, Directory::OpenRoot(dir), dir);
}

void WalkDirectory(Engine& engine, Directory dir, const std::string& path) {
    // A start inside a protected directory is walked as one that cannot be listed.
    if (engine.Filters.ProtectsStart(path, dir)) dir = Directory();
    if (DeletesInParallel(engine)) {
        WalkInParallel(engine, std::move(dir), path);
        return;
    }
    Walker(engine, DirectoryChain()).Run(std::move(dir), path);
}

void WalkDirectoryBelow(Engine& engine, Directory dir, const std::string& path,
                        DirectoryChain ancestors) {
    Walker(engine, std::move(ancestors)).Run(std::move(dir), path);
}

}  // namespace tidora
