// The open directories of one depth-first walker, from where it started down
// to the directory it is in. The walk and the count both go down the tree
// through one of these, so that they agree on which directories are gone
// into (the meter sets one against the other) and run short of handles
// alike:
// - the loop guard: a directory the walker is already inside, by identity,
//   is not gone into a second time;
// - a bounded number of open handles: ancestors beyond the budget are parked
//   and opened again from their child on the way back up;
// - running out of handles: every ancestor is parked, then the policy says
//   how long to wait for others to let go of theirs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

#include "engine/FileSystem.h"
#include "engine/walking/DirectoryChain.h"

namespace tidora {

class DirectoryStack {
public:
    // What the walkers do differently.
    struct Policy {
        // Directories kept open at once, the top one included; deeper
        // ancestors are parked. At least 2, so that a parent is open while
        // its child is gone into.
        size_t Budget = 4;
        // An open failed for want of handles although every ancestor is
        // parked. Called with the number of waits so far; waits (others may
        // let go of theirs) and returns true to try again, or returns false
        // to give up on the open. Without it the open is given up at once.
        std::function<bool(int waits)> WaitForHandles;
    };

    // ancestors: the directories the walker is already inside although they
    // are not on this stack (a walk that goes on below another one's chain).
    explicit DirectoryStack(Policy policy, DirectoryChain ancestors = {});

    DirectoryStack(const DirectoryStack&) = delete;
    DirectoryStack& operator=(const DirectoryStack&) = delete;

    // Goes into dir, which becomes the top. A directory that is already on
    // the chain (or among the ancestors) is pushed closed instead: it yields
    // nothing, like one that cannot be listed, and the walker still leaves it
    // with Pop. True when the top is open.
    bool Push(Directory dir);

    // A subdirectory listed in the top directory, opened as
    // Directory::OpenChild does. Out of handles, the other directories of the
    // stack are parked and the policy's wait decides; closed when it could
    // not be opened. error, when given, is set to kErrorTooManyOpenFiles when
    // the open was given up for want of handles, else to 0.
    Directory OpenChild(const DirectoryEntry& entry, int* error = nullptr);

    // Leaves the top directory. A parked parent is opened again from it (out
    // of handles, as OpenChild, error likewise). False when that fails: the
    // parent cannot be reached as itself any more (it was moved meanwhile, or
    // no handle was to be had) and stays closed; its remaining entries are
    // not to be gone on with.
    bool Pop(int* error = nullptr);

    // The directory the walker is in. Only while the stack is not empty.
    Directory& Top() { return levels_.back().Dir; }
    size_t Depth() const { return levels_.size(); }
    bool Empty() const { return levels_.empty(); }

    // The handles this stack holds open.
    size_t HandlesHeld() const { return held_; }

    ~DirectoryStack();

private:
    struct Level {
        Directory Dir;
        bool OnChain = false;  // its identity is in chain_
        bool Held = false;     // open, and in held_
    };

    void Hold(Level& level);
    void Release(Level& level);
    void Park(Level& level);
    void ParkAllButTop();
    // Runs open (which takes the error of its try) until it succeeds, fails
    // for another reason, or the policy gives up waiting for handles, which
    // sets *givenUp to kErrorTooManyOpenFiles.
    template <class Open>
    bool WithHandles(const Open& open, int* givenUp);

    Policy policy_;
    DirectoryChain chain_;
    // A deque, so that a level stays where it is while deeper ones come and go.
    std::deque<Level> levels_;
    size_t held_ = 0;
};

// The directory handles every walker of the process holds at the moment: the
// stacks of the walks and the counts, and the directories the parallel walk
// has open (which it adds itself). A walker that runs short of handles while
// others hold some can wait for them, since they give theirs back as they go.
class HeldDirectoryHandles {
public:
    static void Add(size_t handles);
    static void Remove(size_t handles);
    static size_t Count();
};

// How a walk waits for handles once every directory of its own but the one
// it needs is closed: a few short tries, then, while other walkers of the
// process hold handles and give some back now and then, longer. False when
// waiting cannot help: the directory is then one that could not be opened
// for want of handles. heldHere: the handles the waiting walker holds itself.
bool WaitForWalkHandles(int waits, size_t heldHere);

}  // namespace tidora
