// The test hook while the program ends: a thread that was left running (a
// count or a timed call given up) may still pass checkpoints while the
// program's statics are destroyed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/FileSystem.h"

namespace tidora {
namespace {

TEST(CheckpointsDeathTest, AThreadStillPassingCheckpointsAtTheEndFindsTheHookWhole) {
    EXPECT_EXIT(
        {
            // Too large to be kept inside the std::function: a destroyed hook
            // would leave its copy reading freed memory.
            const std::string large(200, 'x');
            SetCheckpointHook([large](Checkpoint, const std::string& name) {
                if (name.size() > large.size()) std::abort();
            });
            static std::atomic<long> passed{0};
            std::thread([] {
                for (;;) {
                    detail::ReachCheckpoint(Checkpoint::AfterListing, "entry");
                    ++passed;
                }
            }).detach();
            while (passed.load() < 1000) std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tidora
