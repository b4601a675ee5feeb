#include "engine/walking/Walk.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/disposal/Disposal.h"
#include "engine/matching/HiddenNames.h"
#include "engine/walking/DirectoryChain.h"
#include "engine/walking/DirectoryStack.h"
#include "engine/walking/ParallelWalk.h"

namespace tidora {

namespace {

// Numbers the directories of every walk, so that the status text knows a
// directory by its number whichever walk it comes from.
std::atomic<uint64_t> directoriesEntered{0};

// One level of the walk: what a recursive call would hold on its stack
// besides its directory, which is the walker's directory stack's at the same
// depth. Its path is the start of the walker's one path buffer: a frame of
// its own would make a deep tree cost depth squared times the name length.
struct Frame {
    size_t PathLength = 0;
    uint64_t Number = 0;  // unique among all walks of the process, never 0
    // The subdirectories to walk, in listing order, kept from the listing so
    // that it is closed before they are walked (a parked directory has no
    // open listing).
    std::vector<DirectoryEntry> Children;
    size_t Next = 0;    // index of the next child to walk
    bool Skip = false;  // the directory cannot be reached any more: no more children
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

    // The walk's tick, once for every entry it lists: messages run at the
    // pump's pace, then the cancel check. False when the walk is to end.
    bool Tick() {
        engine_.Pump.Run();
        return !Aborted();
    }

    // The files of a directory (whose path path_ now holds), and its
    // subdirectories kept for later.
    void Enter(Directory dir) {
        // A directory the walk is already inside comes back closed: it is
        // walked as one that cannot be listed.
        stack_.Push(std::move(dir));
        Frame& frame = frames_.emplace_back();
        frame.PathLength = path_.size();
        frame.Number = directoriesEntered.fetch_add(1, std::memory_order_relaxed) + 1;
        ListFiles(frame, stack_.Top());
        std::lock_guard<std::recursive_mutex> lock(state_.Lock);
        ++state_.Progress.DirsDone;
        state_.Progress.Meter.SetCompleted(state_.Progress.DirsDone);
    }

    // Goes over the frame's directory once: hands each file to the disposal
    // and keeps the subdirectories the walk goes into.
    void ListFiles(Frame& frame, const Directory& here) {
        const bool subdirs = state_.Options.IncludeSubdirs;
        DirectoryListing listing = here.List(state_.SearchAttributeMask);
        DirectoryListing::Name listed;
        // The flag is tested before every entry and again at its tick: after
        // the user confirmed a cancel, not one more entry is handled,
        // whatever the listing's order.
        while (!Aborted() && listing.Peek(listed)) {
            engine_.Ui.ShowProgressTitle();
            state_.Status.SetEntry(frame.Number, path_, listed.Text);
            if (!Tick()) break;
            if ((listed.Attributes & faDirectory) == 0) {
                HandleFile(here, listing, listed.Text);
            } else if (subdirs && WalksInto(listed.Text, state_.Options.IncludeHiddenFiles)) {
                listing.Take(frame.Children.emplace_back());
            }
        }
    }

    // Hands a file to the disposal. Most names match no pattern: an entry is
    // built only for one that does.
    void HandleFile(const Directory& here, const DirectoryListing& listing, std::string_view name) {
        if (!NameIsToBeHandled(engine_, name)) return;
        listing.Take(match_);
        const Admission admission = Admit(engine_, here, match_);
        if (!admission.Admitted) return;
        // Short of memory, the run ends, but not before the line of what was done.
        if (!Record(engine_, path_, match_, Dispose(engine_, path_, here, match_, admission)))
            throw std::bad_alloc();
    }

    // Walks into the next child of the deepest directory. False when the
    // directory is finished.
    bool Advance() {
        Frame& frame = frames_.back();
        // No directory is entered once the run was cancelled.
        if (frame.Skip || Aborted() || frame.Next == frame.Children.size()) return false;
        const DirectoryEntry& child = frame.Children[frame.Next++];
        int error = 0;
        Directory dir = stack_.OpenChild(child, &error);
        if (error == kErrorTooManyOpenFiles) ++state_.Counters.UnopenedDirs;
        // A protected directory is never entered: like one that cannot be listed.
        if (engine_.Filters.ProtectsDirectory(child.Name, dir)) dir = Directory();
        AppendToPath(path_, child.Name);
        // A child that cannot be opened (gone, no access, replaced by a link,
        // a mount point) is a directory that cannot be listed: it yields no
        // entries and still counts.
        Enter(std::move(dir));
        return true;
    }

    // A directory is done: back to its parent.
    void Leave() {
        frames_.pop_back();
        // A parent that was moved meanwhile cannot be reached as itself any
        // more: its remaining subdirectories are skipped rather than looked
        // for elsewhere.
        int error = 0;
        const bool reached = stack_.Pop(&error);
        if (frames_.empty()) return;
        Frame& parent = frames_.back();
        if (!reached) parent.Skip = true;
        // Its remaining subdirectories are passed over, not looked at.
        if (error == kErrorTooManyOpenFiles && parent.Next < parent.Children.size())
            ++state_.Counters.UnopenedDirs;
        path_.resize(parent.PathLength);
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
