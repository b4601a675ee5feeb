// The review: a walk that only collects, and the handling of what the user
// kept, each file checked once more right before.
#include "engine/disposal/Review.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "TestSupport.h"
#include "engine/disposal/Disposal.h"
#include "engine/disposal/Trash.h"
#include "engine/walking/Walk.h"

namespace tidora {
namespace {

using test::TempTree;
using test::TestRig;
namespace fs = std::filesystem;

// Builds a small tree, walks it with a collector attached to the engine, then hands the collected
// list back with one tick per match and compares files, log lines and counters. The walk happens
// inside the fixture's constructor, so a test must create its files before the fixture and make
// any later change between the fixture and the handling. Options set on the rig after construction
// affect the handling alone. The tests cover the ticks, files and directories that changed in
// between, the trash, and a cancel before or during the handling.
std::string Native(const std::string& path) {
    // Backslashes on Windows, no change on POSIX: the paths expected in the list and the log are
    // in the platform's own form.
    return fs::path(path).make_preferred().string();
}

struct Reviewed {
    TestRig rig;
    std::unique_ptr<ReviewCollector> collector;

    explicit Reviewed(const TempTree& t) {
        // The upper-case pattern also has to match the lower-case names the tests create.
        rig.SetPatterns({"*.BAK"});
        collector = std::make_unique<ReviewCollector>(std::vector<std::string>{t.Path("tree")});
        rig.engine.Review = collector.get();
        // Where deletions would run on several threads, a review still only collects.
        rig.engine.DeletionThreads = 4;
        WalkDirectory(rig.engine, t.Path("tree"));
        rig.engine.DeletionThreads = 1;
        rig.engine.Review = nullptr;
    }
    const ReviewList& List() { return collector->List(); }
    // Takes one byte per entry of List().Matches, in the same order: 1 handles the file, 0 leaves
    // it out but still logs and counts it.
    void Handle(const std::vector<uint8_t>& checked) {
        HandleReviewedMatches(rig.engine, List(), checked);
    }
};

TEST(Review, TheWalkOnlyCollectsAndTheHandlingTakesTheCheckedInWalkOrder) {
    TempTree t;
    t.MakeFile("tree/a.bak", "aa");
    t.MakeFile("tree/keep.txt", "k");
    t.MakeFile("tree/sub/b.bak", "bbb");
    t.MakeFile("tree/sub/deep/c.bak", "c");
    Reviewed review(t);

    // Nothing was touched, logged or counted by the walk.
    EXPECT_TRUE(t.Exists("tree/a.bak"));
    EXPECT_TRUE(review.rig.LogLines().empty());
    EXPECT_EQ(review.rig.State.Counters.FilesFound, 0);
    const ReviewList& list = review.List();
    ASSERT_EQ(list.Matches.size(), 3u);
    // A directory's own matches come before those of its subdirectories.
    const std::vector<std::string> paths = {Native(t.Path("tree/a.bak")),
                                            Native(t.Path("tree/sub/b.bak")),
                                            Native(t.Path("tree/sub/deep/c.bak"))};
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(list.PathOf(list.Matches[i]), paths[i]);
    EXPECT_EQ(list.Matches[1].Size, 3);
    EXPECT_NE(list.Matches[1].ModifiedTime, 0);

    review.Handle({1, 0, 1});
    EXPECT_FALSE(t.Exists("tree/a.bak"));
    EXPECT_TRUE(t.Exists("tree/sub/b.bak"));
    EXPECT_FALSE(t.Exists("tree/sub/deep/c.bak"));
    EXPECT_EQ(
        review.rig.LogLines(),
        (std::vector<std::string>{paths[0] + "  :  OK   ( 2 Bytes )", paths[1] + "  :  LEAVED OUT",
                                  paths[2] + "  :  OK   ( 1 Bytes )"}));
    EXPECT_EQ(review.rig.State.Counters.FilesFound, 3);
    EXPECT_EQ(review.rig.State.Counters.FilesDeleted, 2);
    // 2 bytes of a.bak and 1 of c.bak; with the 3 bytes of the unticked b.bak it would be 6.
    EXPECT_EQ(review.rig.State.Counters.BytesDeleted, 3);
}

// With the question before each deletion on, the ticks in the review are
// the confirmation: a checked file is not asked about once more.
TEST(Review, TheTicksAreTheConfirmation) {
    TempTree t;
    t.MakeFile("tree/a.bak", "aa");
    t.MakeFile("tree/b.bak", "b");
    Reviewed review(t);
    review.rig.State.Options.ConfirmDelete = true;
    // If a question were asked after all, the No would keep a.bak, so the deletion check below
    // would fail as well.
    review.rig.Ui.DefaultAnswer = DeletionAnswer::No;
    // a.bak ticked, b.bak not, in whatever order the listing gave them.
    const ReviewList& list = review.List();
    ASSERT_EQ(list.Matches.size(), 2u);
    std::vector<uint8_t> checked;
    for (const ReviewMatch& match : list.Matches)
        checked.push_back(list.NameOf(match) == "a.bak" ? 1 : 0);
    review.Handle(checked);
    EXPECT_TRUE(review.rig.Ui.Questions.empty());
    EXPECT_FALSE(t.Exists("tree/a.bak"));
    EXPECT_TRUE(t.Exists("tree/b.bak"));
    EXPECT_EQ(review.rig.State.Counters.FilesDeleted, 1);
}

TEST(Review, AFileThatChangedSinceTheReviewIsLeftAlone) {
    struct Change {
        const char* title;
        std::function<void(TempTree&)> change;
        const char* verdict;  // "" for the changed line
    };
    // Gives one file the modification time of another, so that a row with equal sizes differs only
    // in which file or directory it is.
    const auto sameTime = [](TempTree& t, const std::string& from, const std::string& to) {
        fs::last_write_time(t.Path(to), fs::last_write_time(t.Path(from)));
    };
    const std::vector<Change> changes = {
        // Each property the re-check compares changes alone in its row.
        {"grown, same time",
         [](TempTree& t) {
             // Read before the rewrite, which sets a new time; put back afterwards, it leaves only
             // the size different, 6 bytes instead of 2.
             const auto time = fs::last_write_time(t.Path("tree/sub/x.bak"));
             t.MakeFile("tree/sub/x.bak", "longer");
             fs::last_write_time(t.Path("tree/sub/x.bak"), time);
         },
         ""},
        {"same size, touched",
         [](TempTree& t) {
             fs::last_write_time(
                 t.Path("tree/sub/x.bak"),
                 fs::last_write_time(t.Path("tree/sub/x.bak")) + std::chrono::hours(1));
         },
         ""},
        {"another file of the same size and time",
         [&](TempTree& t) {
             t.MakeFile("tree/other.bak", "xx");
             // The time has to be copied before the rename, which replaces the x.bak it is read
             // from.
             sameTime(t, "tree/sub/x.bak", "tree/other.bak");
             fs::rename(t.Path("tree/other.bak"), t.Path("tree/sub/x.bak"));
         },
         ""},
        {"its directory replaced by a copy",
         [&](TempTree& t) {
             fs::rename(t.Path("tree/sub"), t.Path("moved"));
             // Only x.bak is made again. The y.bak is then missing from the new directory, yet it
             // is expected to be reported as changed, not as gone, because the directory itself no
             // longer matches.
             t.MakeFile("tree/sub/x.bak", "xx");
             sameTime(t, "moved/x.bak", "tree/sub/x.bak");
         },
         ""},
#ifndef _WIN32
        {"its directory replaced by a link to it",
         [](TempTree& t) {
             fs::rename(t.Path("tree/sub"), t.Path("moved"));
             // Through the link the very same directory and files are reached, so a check that
             // followed links would see no difference.
             t.MakeLink(t.Path("moved"), "tree/sub");
         },
         ""},
#endif
        {"gone", [](TempTree& t) { fs::remove(t.Path("tree/sub/x.bak")); },
         "  :  Access denied (2)"},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.title);
        TempTree t;
        t.MakeFile("tree/sub/x.bak", "xx");
        t.MakeFile("tree/sub/y.bak", "yy");
        Reviewed review(t);
        ASSERT_EQ(review.List().Matches.size(), 2u);
        c.change(t);
        review.Handle({1, 1});
        const std::string x = Native(t.Path("tree/sub/x.bak"));
        // An empty verdict stands for the changed text; only the row for the removed file brings
        // its own.
        const std::string verdict =
            *c.verdict != '\0' ? std::string(c.verdict) : std::string(kChangedSinceReview);
        const std::vector<std::string> log = review.rig.LogLines();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0], x + verdict);
        // What changed is still there; the other file goes only where its
        // directory is the one reviewed.
        if (*c.verdict == '\0') {
            EXPECT_TRUE(t.Exists("tree/sub/x.bak"));
        }
        const std::string y = Native(t.Path("tree/sub/y.bak"));
        // The titles steer the checks: a row whose title contains "directory" expects y.bak to be
        // refused too, so keep that word out of rows that change x.bak alone.
        if (std::string(c.title).find("directory") != std::string::npos) {
            EXPECT_EQ(log[1], y + std::string(kChangedSinceReview));
            EXPECT_TRUE(t.Exists("moved/y.bak"));
        } else {
            EXPECT_EQ(log[1], y + "  :  OK   ( 2 Bytes )");
            EXPECT_FALSE(t.Exists("tree/sub/y.bak"));
        }
        EXPECT_EQ(review.rig.State.Counters.FilesFound, 2);
    }
}

// A reviewed directory is known by its device and inode together: the same
// inode number on another device is not the directory the user reviewed.
TEST(Review, TheSameInodeOnAnotherDeviceIsNotTheReviewedDirectory) {
    TempTree t;
    t.MakeFile("tree/a.bak", "aa");
    Reviewed review(t);
    ASSERT_EQ(review.List().Dirs.size(), 1u);
    // Flipping the lowest bit always gives a different device number, while the inode and the file
    // itself stay as reviewed.
    review.collector->List().Dirs[0].Device ^= 1;
    review.Handle({1});
    EXPECT_TRUE(t.Exists("tree/a.bak"));
    EXPECT_EQ(review.rig.LogLines(), (std::vector<std::string>{Native(t.Path("tree/a.bak")) +
                                                               std::string(kChangedSinceReview)}));
}

#ifndef _WIN32
TEST(Review, TheKeptFilesCanGoToTheTrash) {
    TempTree t;
    // Points the trash into the temporary tree, so that the test does not fill the user's own.
    setenv("XDG_DATA_HOME", t.Path("data").c_str(), 1);
    t.MakeFile("tree/a.bak", "aa");
    t.MakeFile("tree/b.bak", "b");
    Reviewed review(t);
    TrashRun run;
    review.rig.engine.Trash = &run;
    const ReviewList& list = review.List();
    ASSERT_EQ(list.Matches.size(), 2u);
    review.Handle({uint8_t(list.NameOf(list.Matches[0]) == "b.bak"),
                   uint8_t(list.NameOf(list.Matches[1]) == "b.bak")});
    unsetenv("XDG_DATA_HOME");
    EXPECT_TRUE(t.Exists("tree/a.bak"));
    EXPECT_FALSE(t.Exists("tree/b.bak"));
    ASSERT_EQ(run.Moved.size(), 1u);
    const std::vector<std::string> log = review.rig.LogLines();
    // Searched for rather than indexed, since a.bak's line may come before or after it.
    EXPECT_NE(std::find(log.begin(), log.end(), t.Path("tree/b.bak") + "  :  TRASH   ( 1 Bytes )"),
              log.end());
}
#endif

TEST(Review, ACancelStopsTheHandling) {
    TempTree t;
    t.MakeFile("tree/a.bak", "a");
    t.MakeFile("tree/b.bak", "b");
    Reviewed review(t);
    // Set after the constructor's walk, so the list is full and it is the handling alone that has
    // to stop.
    review.rig.State.Flags.AbortRequested = true;
    review.Handle({1, 1});
    EXPECT_TRUE(t.Exists("tree/a.bak"));
    EXPECT_TRUE(t.Exists("tree/b.bak"));
    EXPECT_TRUE(review.rig.LogLines().empty());
}

// Cancel holds the handling while its question is open: nothing more is
// logged, asked or deleted before the answer, and after Yes nothing at all.
TEST(Review, TheHandlingHoldsWhileTheCancelQuestionIsOpen) {
    TempTree t;
    t.MakeFile("tree/a.bak", "a");
    t.MakeFile("tree/b.bak", "b");
    Reviewed review(t);
    EngineState& state = review.rig.State;
    std::thread user;
    review.rig.Ui.OnProcessMessages = [&](int64_t) {
        // Only the first call pauses. Assigning to a thread that is still joinable would end the
        // process.
        if (user.joinable()) return;
        // Paused here, on the thread that runs the handling, before the user's thread starts: the
        // handling cannot slip past the question, nor can the resume come before the pause.
        state.Pause.Pause();
        user = std::thread([&state] {
            // The user reads the question for a moment, then says Yes.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // The abort is set before the resume, so the handling finds it as soon as it is
            // released.
            state.Flags.AbortRequested = true;
            state.Pause.Resume();
        });
    };
    // The unticked a.bak would give a log line of its own, so the empty log also shows that
    // left-out files wait for the answer.
    review.Handle({0, 1});
    // A std::thread destroyed while joinable terminates the process, hence the join before the
    // checks.
    if (user.joinable()) user.join();
    EXPECT_TRUE(t.Exists("tree/a.bak"));
    EXPECT_TRUE(t.Exists("tree/b.bak"));
    EXPECT_TRUE(review.rig.LogLines().empty());
    EXPECT_EQ(state.Counters.FilesFound, 0);
}

}  // namespace
}  // namespace tidora
