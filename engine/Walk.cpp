#include "engine/Walk.h"

#include <cstddef>
#include <deque>
#include <set>
#include <utility>
#include <vector>

#include "engine/Disposal.h"

namespace tidora {

namespace {

// Directory handles the walk keeps open at once. Deeper ancestors are parked
// and opened again from their child on the way back up, so a tree of any
// depth needs no more handles than this.
constexpr size_t kMaxOpenDirectories = 64;

using Identity = std::pair<uint64_t, uint64_t>;  // device, inode

// One subdirectory for the second pass, kept from the first, so that the
// listing is closed before the children are walked (a parked directory has
// no open listing).
struct PendingChild {
    size_t SkippedBefore = 0;  // entries before it that are not walked into
    DirectoryEntry Entry;
};

// One level of the walk: what a recursive call would hold on its stack.
struct Frame {
    Directory Dir;
    std::string Path;
    std::vector<PendingChild> Children;
    size_t Trailing = 0;   // entries after the last child
    size_t Next = 0;       // index of the next child to walk
    bool Skip = false;     // the pass has ended early: its remaining entries are skipped
    bool OnChain = false;  // its identity is in the walker's chain
};

class Walker {
public:
    explicit Walker(Engine& engine) : engine_(engine), state_(engine.State) {}

    void Run(Directory root, const std::string& path) {
        // A start inside a protected directory is walked as one that cannot be listed.
        if (engine_.Filters.ProtectsStart(path, root)) root = Directory();
        Enter(std::move(root), path);
        while (!frames_.empty()) {
            if (!Advance()) Leave();
        }
    }

private:
    bool Aborted() const { return state_.Flags.AbortRequested; }

    // Lets messages run after a second-pass entry; false when the pass is to end.
    bool AfterSecondPassEntry() {
        engine_.Pump.Run();
        return !Aborted();
    }

    // The first pass of a directory, then the read-ahead of its second pass.
    void Enter(Directory dir, std::string path) {
        bool onChain = false;
        if (dir.IsOpen()) {
            onChain = chain_.insert(Identity(dir.Device(), dir.Id())).second;
            // A directory the walk is already inside (a bind mount the layer
            // did not see, a damaged file system): going in again would never end.
            if (!onChain) dir = Directory();
        }
        if (frames_.size() >= kMaxOpenDirectories) {
            Frame& ancestor = frames_[frames_.size() - kMaxOpenDirectories];
            if (ancestor.Dir.IsOpen() && !ancestor.Dir.IsParked()) ancestor.Dir.Park();
        }
        frames_.push_back(Frame{std::move(dir), std::move(path), {}, 0, 0, false, onChain});
        Frame& frame = frames_.back();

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
                state_.Status.SetEntry(frame.Path, entry.Name);
                engine_.Pump.Run();
                if (Aborted()) break;
                if (entry.Attributes & faDirectory) {
                    if (!entry.Name.empty() && entry.Name[0] != '.') {
                        hasSubdirectory = true;
                        if (state_.Options.IncludeSubdirs) {
                            frame.Children.push_back(PendingChild{skipped, std::move(entry)});
                            skipped = 0;
                            entry = DirectoryEntry();
                        }
                    } else {
                        ++skipped;
                    }
                } else {
                    const int64_t deletedBefore = state_.Counters.FilesDeleted;
                    DisposeFile(engine_, frame.Path, frame.Dir, entry);
                    if (state_.Counters.FilesDeleted == deletedBefore) ++skipped;
                }
            }
        }
        frame.Trailing = skipped;
        ++state_.Progress.DirsDone;
        state_.Progress.Meter.SetCompleted(state_.Progress.DirsDone);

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
        Directory dir = frame.Dir.OpenChild(child.Entry);
        // A protected directory is never entered: like one that cannot be listed.
        if (engine_.Filters.ProtectsDirectory(child.Entry.Name, dir)) dir = Directory();
        std::string path = JoinPath(frame.Path, child.Entry.Name);
        // A child that cannot be opened (gone, no access, replaced by a link,
        // a mount point) is a directory that cannot be listed: it yields no
        // entries and still counts.
        Enter(std::move(dir), std::move(path));
        return true;
    }

    // A directory is done: back to its parent, which then lets messages run
    // for the entry it just walked.
    void Leave() {
        {
            Frame& done = frames_.back();
            if (done.OnChain) chain_.erase(Identity(done.Dir.Device(), done.Dir.Id()));
            if (frames_.size() >= 2) {
                Frame& parent = frames_[frames_.size() - 2];
                // A parent that was moved meanwhile cannot be reached as
                // itself any more: its remaining entries are skipped rather
                // than looked for elsewhere.
                if (parent.Dir.IsParked()) {
                    const bool childOpen = done.Dir.IsOpen() && !done.Dir.IsParked();
                    if (!childOpen || !parent.Dir.ReopenFromChild(done.Dir)) parent.Skip = true;
                }
            }
        }
        frames_.pop_back();
        if (frames_.empty()) return;
        Frame& parent = frames_.back();
        if (parent.Skip) return;
        if (!AfterSecondPassEntry()) parent.Skip = true;
    }

    Engine& engine_;
    EngineState& state_;
    // A deque, so that a frame stays where it is while deeper ones come and go.
    std::deque<Frame> frames_;
    // The directories the walk is inside, to stop on one it reaches again.
    std::set<Identity> chain_;
};

}  // namespace

void WalkDirectory(Engine& engine, const std::string& dir) {
    Walker(engine).Run(Directory::OpenRoot(dir), dir);
}

void WalkDirectory(Engine& engine, Directory dir, const std::string& path) {
    Walker(engine).Run(std::move(dir), path);
}

}  // namespace tidora
