#include "engine/walking/DirectoryChain.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tidora {
namespace {

// The walk and the count both decide with this whether a directory is one
// they are already inside; an identity of 0 (not given by the system) must
// never stop either of them.
TEST(DirectoryChainTest, OnlyAKnownIdentityReachedAgainIsRefused) {
    DirectoryChain chain;
    const struct {
        uint64_t device, id;
        bool enters;
    } steps[] = {
        {1, 7, true},   // the start
        {1, 0, true},   // identity unknown
        {1, 0, true},   // unknown again, below it: no proof of a loop
        {2, 7, true},   // the same inode on another device
        {1, 7, false},  // the start reached again from below
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << step.device << ":" << step.id);
        EXPECT_EQ(chain.Enter(step.device, step.id), step.enters);
    }
    chain.Leave(1, 0);
    chain.Leave(2, 7);
    EXPECT_FALSE(chain.Enter(1, 7));
    chain.Leave(1, 7);
    EXPECT_TRUE(chain.Enter(1, 7));  // a sibling after the first is done
}

}  // namespace
}  // namespace tidora
