#include "engine/walking/DirectoryStack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "TestSupport.h"
#include "engine/FileSystem.h"

namespace tidora {
namespace {

using test::OpenDescriptors;
using test::TempTree;

DirectoryEntry ListedIn(const Directory& dir, const std::string& name) {
    DirectoryListing listing = dir.List(kMaskWithHiddenAndSystem);
    DirectoryEntry entry;
    while (listing.Next(entry)) {
        if (entry.Name == name) return entry;
    }
    throw std::runtime_error("not listed: " + name);
}

// Goes into the top's subdirectory of this name.
bool PushChild(DirectoryStack& stack, const std::string& name) {
    return stack.Push(stack.OpenChild(ListedIn(stack.Top(), name)));
}

DirectoryStack::Policy Policy(size_t budget, std::function<bool(int)> waitForHandles = nullptr) {
    return {.Budget = budget, .WaitForHandles = std::move(waitForHandles)};
}

// A directory reached again from below (as a bind mount the layer did not
// see would show it) is pushed closed, and only while the walker is inside
// it; the directories another walker is inside count as well.
TEST(DirectoryStackTest, LoopGuardRefusesOnlyWhatTheWalkerIsInside) {
    TempTree t;
    t.MakeDir("a/b");
    {
        DirectoryStack stack(Policy(4));
        ASSERT_TRUE(stack.Push(Directory::OpenRoot(t.Path("a"))));
        ASSERT_TRUE(PushChild(stack, "b"));
        EXPECT_FALSE(stack.Push(Directory::OpenRoot(t.Path("a"))));
        EXPECT_FALSE(stack.Top().IsOpen());
        EXPECT_EQ(stack.Depth(), 3u);
        EXPECT_TRUE(stack.Pop());
        EXPECT_TRUE(stack.Pop());
        // b is left: reached by another way it is gone into again.
        EXPECT_TRUE(stack.Push(Directory::OpenRoot(t.Path("a/b"))));
    }
    {
        const Directory a = Directory::OpenRoot(t.Path("a"));
        DirectoryChain ancestors;
        ancestors.Enter(a.Device(), a.Id());
        DirectoryStack below(Policy(4), std::move(ancestors));
        EXPECT_TRUE(below.Push(Directory::OpenRoot(t.Path("a/b"))));
        EXPECT_FALSE(below.Push(Directory::OpenRoot(t.Path("a"))));
    }
}

#ifndef _WIN32

struct Identity {
    uint64_t Device = 0;
    uint64_t Id = 0;
    bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const Directory& dir) {
    return {.Device = dir.Device(), .Id = dir.Id()};
}

// tree/d/d/... levels deep, with a file named after its depth at every level.
std::string MakeChain(TempTree& t, int levels) {
    std::string rel = "tree";
    for (int i = 0; i < levels; ++i) {
        t.MakeFile(rel + "/at" + std::to_string(i));
        rel += "/d";
    }
    t.MakeDir(rel);
    return t.Path("tree");
}

// Down a chain three times deeper than the budget the stack holds no more
// handles than the budget; on the way up every level is open again, as
// itself.
TEST(DirectoryStackTest, ParksBeyondTheBudgetAndReopensOnTheWayUp) {
    TempTree t;
    constexpr size_t kBudget = 4;
    constexpr int kLevels = 12;
    const std::string root = MakeChain(t, kLevels);
    const int before = OpenDescriptors();

    DirectoryStack stack(Policy(kBudget));
    ASSERT_TRUE(stack.Push(Directory::OpenRoot(root)));
    std::vector<Identity> down{IdentityOf(stack.Top())};
    for (int i = 0; i < kLevels; ++i) {
        ASSERT_TRUE(PushChild(stack, "d")) << i;
        down.push_back(IdentityOf(stack.Top()));
        EXPECT_LE(OpenDescriptors() - before, static_cast<int>(kBudget)) << i;
    }

    for (int i = kLevels; i > 0; --i) {
        ASSERT_TRUE(stack.Pop()) << i;
        ASSERT_TRUE(stack.Top().IsOpen()) << i;
        EXPECT_TRUE(IdentityOf(stack.Top()) == down[static_cast<size_t>(i - 1)]) << i;
        EXPECT_NO_THROW(ListedIn(stack.Top(), "at" + std::to_string(i - 1))) << i;
    }
    stack.Pop();
    EXPECT_EQ(OpenDescriptors(), before);
}

// A parked directory moved out of the tree is reopened from its child as the
// directory it is; its old parent cannot be reached from it any more, and
// neither it nor anything above it is opened again.
TEST(DirectoryStackTest, AParentMovedWhileParkedIsNotReachedAgain) {
    TempTree t;
    constexpr int kLevels = 8;
    const std::string root = MakeChain(t, kLevels);
    t.MakeDir("outside");
    const Identity outside = IdentityOf(Directory::OpenRoot(t.Path("outside")));

    DirectoryStack stack(Policy(3));
    ASSERT_TRUE(stack.Push(Directory::OpenRoot(root)));
    for (int i = 0; i < kLevels; ++i) ASSERT_TRUE(PushChild(stack, "d"));
    // tree/d/d/d, parked, goes elsewhere with everything below it.
    std::filesystem::rename(t.Path("tree/d/d/d"), t.Path("outside/moved"));

    std::vector<bool> reached;
    std::vector<bool> open;
    while (stack.Depth() > 1) {
        reached.push_back(stack.Pop());
        open.push_back(stack.Top().IsOpen());
        EXPECT_FALSE(stack.Top().IsOpen() && IdentityOf(stack.Top()) == outside);
    }
    // Left: levels 8 to 1 of the chain; the moved one is level 3.
    EXPECT_EQ(reached, (std::vector<bool>{true, true, true, true, true, false, false, false}));
    EXPECT_EQ(open, reached);
}

// The soft limit lowered to a few handles above what the process holds, put
// back however the test ends.
class FewHandles {
public:
    explicit FewHandles(int spare) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit tight = saved_;
        tight.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + spare);
        ok_ = setrlimit(RLIMIT_NOFILE, &tight) == 0;
    }
    ~FewHandles() {
        Release();
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    bool Ok() const { return ok_; }
    // Takes every handle left, as the walk or the window might for a moment.
    void TakeAll() {
        for (int fd; (fd = dup(0)) >= 0;) taken_.push_back(fd);
    }
    void Release() {
        for (int fd : taken_) close(fd);
        taken_.clear();
    }

private:
    rlimit saved_{};
    bool ok_ = false;
    std::vector<int> taken_;
};

// Out of handles, the stack's own ancestors are parked first, then the
// policy decides how long to wait for handles held elsewhere: a directory is
// passed over only when it gives up.
TEST(DirectoryStackTest, OutOfHandlesParksThenWaitsAsThePolicySays) {
    TempTree t;
    constexpr int kLevels = 10;
    const std::string root = MakeChain(t, kLevels);
    {
        SCOPED_TRACE("a budget above the limit");
        FewHandles few(3);
        ASSERT_TRUE(few.Ok());
        int waits = 0;
        DirectoryStack stack(Policy(64, [&](int) {
            ++waits;
            return false;
        }));
        ASSERT_TRUE(stack.Push(Directory::OpenRoot(root)));
        for (int i = 0; i < kLevels; ++i) EXPECT_TRUE(PushChild(stack, "d")) << i;
        for (int i = 0; i < kLevels; ++i) EXPECT_TRUE(stack.Pop()) << i;
        EXPECT_EQ(waits, 0);
    }
    const struct {
        const char* Name;
        int ReleaseAtWait;  // -1: the policy gives up at once
        bool Opened;
        int Waits;
    } cases[] = {{"handles come back while it waits", 2, true, 3},
                 {"the policy gives up", -1, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FewHandles few(8);
        ASSERT_TRUE(few.Ok());
        int waits = 0;
        DirectoryStack stack(Policy(64, [&](int n) {
            ++waits;
            if (n != c.ReleaseAtWait) return c.ReleaseAtWait >= 0;
            few.Release();
            return true;
        }));
        ASSERT_TRUE(stack.Push(Directory::OpenRoot(root)));
        const DirectoryEntry d = ListedIn(stack.Top(), "d");
        few.TakeAll();
        EXPECT_EQ(stack.OpenChild(d).IsOpen(), c.Opened);
        EXPECT_EQ(waits, c.Waits);
    }
}

#endif  // !_WIN32

}  // namespace
}  // namespace tidora
