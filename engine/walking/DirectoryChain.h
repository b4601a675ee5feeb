// The directories a walk or a count is inside, by identity (device, inode or
// volume, file index), so that one reached again from below is not gone into
// a second time: a bind mount the layer did not see or a damaged file system
// would otherwise make the descent endless. Each walker's DirectoryStack
// keeps one, so that the walk and the count agree on it: otherwise the meter
// would count what the walk passes over.
#pragma once

#include <cstdint>
#include <set>
#include <utility>

namespace tidora {

class DirectoryChain {
public:
    // False when the directory is already on the chain: it must not be gone
    // into. An identity of 0 is one the system did not give (some network
    // and FUSE file systems): it proves no loop, so such a directory is gone
    // into like any other and not put on the chain.
    bool Enter(uint64_t device, uint64_t id) {
        if (id == 0) return true;
        return chain_.insert(Identity(device, id)).second;
    }
    // Takes a directory off the chain once it is done (nothing for identity 0).
    void Leave(uint64_t device, uint64_t id) {
        if (id != 0) chain_.erase(Identity(device, id));
    }

private:
    using Identity = std::pair<uint64_t, uint64_t>;
    std::set<Identity> chain_;
};

}  // namespace tidora
