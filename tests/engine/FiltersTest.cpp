// The filters of a run on real trees: file ages and sizes, directories that
// are protected by name or by the place a path leads to, and the text forms
// a person or a command line gives them in.
#include "engine/matching/Filters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "engine/CleanupRun.h"
#include "engine/Places.h"
#include "engine/walking/Count.h"
#include "engine/walking/Walk.h"

#ifdef _WIN32
#include "engine/win32/Win32Api.h"
#include "engine/win32/Win32Text.h"
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tidora {
namespace {

using test::FakeUserInterface;
using test::TempTree;
using test::TestRig;

constexpr int64_t kDay = 86'400;

int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Sets a file's last modification and last access to so many days ago
// (negative: in the future).
void SetAgeInDays(const TempTree& tree, const std::string& relative, double modifiedDaysAgo,
                  double accessedDaysAgo) {
    const int64_t now = NowSeconds();
    const int64_t modified = now - static_cast<int64_t>(modifiedDaysAgo * kDay);
    const int64_t accessed = now - static_cast<int64_t>(accessedDaysAgo * kDay);
#ifndef _WIN32
    const timespec times[2] = {{accessed, 0}, {modified, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, tree.Path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
        << relative;
#else
    auto fileTime = [](int64_t unixSeconds) {
        const uint64_t ticks = static_cast<uint64_t>((unixSeconds + 11'644'473'600) * 10'000'000);
        FILETIME time;
        time.dwLowDateTime = static_cast<DWORD>(ticks);
        time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
        return time;
    };
    const FILETIME written = fileTime(modified);
    const FILETIME read = fileTime(accessed);
    HANDLE file = CreateFileW(win32::LongPathForm(tree.Path(relative)).c_str(),
                              FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << relative;
    ASSERT_TRUE(SetFileTime(file, nullptr, &read, &written)) << relative;
    CloseHandle(file);
#endif
}

std::set<std::string> Surviving(const TempTree& tree, const std::vector<std::string>& names) {
    std::set<std::string> result;
    for (const std::string& name : names) {
        if (tree.Exists(name)) result.insert(name);
    }
    return result;
}

// Questions show paths upper-cased on Windows.
bool ContainsIgnoringCase(std::string text, std::string part) {
    for (std::string* s : {&text, &part}) {
        for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text.find(part) != std::string::npos;
}

SizeLimit Size(int64_t count, SizeUnit unit = SizeUnit::Bytes) {
    return SizeLimit{count, unit};
}

// Files of known ages and sizes, against each filter and combinations of
// them. A file a filter leaves out is not deleted, not logged and not counted.
TEST(Filters, AgeAndSizeDecideWhichMatchesAreHandled) {
    struct File {
        std::string Name;
        double ModifiedDaysAgo;
        double AccessedDaysAgo;
        size_t Size;
    };
    const std::vector<File> files = {
        {"new.tmp", 1, 1, 10},        {"old.tmp", 40, 40, 10},
        {"oldread.tmp", 40, 1, 10},   {"oldbig.tmp", 40, 40, 3000},
        {"newbig.tmp", 1, 1, 3000},   {"empty.tmp", 40, 40, 0},
        {"future.tmp", -10, -10, 10}, {"justyoung.tmp", 29.9, 40, 10},
        {"old.txt", 400, 400, 10},  // matches no pattern
    };
    std::vector<std::string> names;
    for (const File& f : files) names.push_back(f.Name);

    struct Case {
        const char* What;
        FileFilters Filters;
        std::set<std::string> Deleted;
    };
    auto filters = [](int32_t days, bool notAccessed, SizeLimit min, SizeLimit max) {
        FileFilters f;
        f.OlderThanDays = days;
        f.NotAccessed = notAccessed;
        f.MinSize = min;
        f.MaxSize = max;
        return f;
    };
    const std::set<std::string> allTmp = {"new.tmp",    "old.tmp",      "oldread.tmp",
                                          "oldbig.tmp", "newbig.tmp",   "empty.tmp",
                                          "future.tmp", "justyoung.tmp"};
    const std::vector<Case> cases = {
        {"no filter", {}, allTmp},
        {"not accessed alone is no filter", filters(0, true, {}, {}), allTmp},
        {"older than 30 days",
         filters(30, false, {}, {}),
         {"old.tmp", "oldread.tmp", "oldbig.tmp", "empty.tmp"}},
        {"nor accessed for 30 days",
         filters(30, true, {}, {}),
         {"old.tmp", "oldbig.tmp", "empty.tmp"}},
        {"at least 1 KB",
         filters(0, false, Size(1, SizeUnit::KB), {}),
         {"oldbig.tmp", "newbig.tmp"}},
        {"at least 3000 bytes, exactly",
         filters(0, false, Size(3000), {}),
         {"oldbig.tmp", "newbig.tmp"}},
        {"at most 10 bytes",
         filters(0, false, {}, Size(10)),
         {"new.tmp", "old.tmp", "oldread.tmp", "empty.tmp", "future.tmp", "justyoung.tmp"}},
        {"between 1 and 10 bytes",
         filters(0, false, Size(1), Size(10)),
         {"new.tmp", "old.tmp", "oldread.tmp", "future.tmp", "justyoung.tmp"}},
        {"old and at least 2 KB", filters(30, false, Size(2, SizeUnit::KB), {}), {"oldbig.tmp"}},
        {"old, unread and at most 1 KB",
         filters(30, true, {}, Size(1, SizeUnit::KB)),
         {"old.tmp", "empty.tmp"}},
        {"a minimum above the maximum",
         filters(0, false, Size(5, SizeUnit::KB), Size(1, SizeUnit::KB)),
         {}},
        {"at most 0 bytes: empty files only", filters(0, false, {}, Size(0)), {"empty.tmp"}},
        {"at least 0 bytes: any size", filters(0, false, Size(0), {}), allTmp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TempTree tree;
        for (const File& f : files) {
            tree.MakeFile(f.Name, std::string(f.Size, 'x'));
            SetAgeInDays(tree, f.Name, f.ModifiedDaysAgo, f.AccessedDaysAgo);
        }
        TestRig rig;
        rig.State.Filters = c.Filters;
        rig.SetPatterns({"*.TMP"});
        WalkDirectory(rig.engine, tree.Root());

        std::set<std::string> expectedLeft(names.begin(), names.end());
        for (const std::string& name : c.Deleted) expectedLeft.erase(name);
        EXPECT_EQ(Surviving(tree, names), expectedLeft);
        const auto deleted = static_cast<int64_t>(c.Deleted.size());
        EXPECT_EQ(rig.State.Counters.FilesDeleted, deleted);
        EXPECT_EQ(rig.State.Counters.FilesFound, deleted);
        EXPECT_EQ(rig.LogLines().size(), c.Deleted.size());
        for (const std::string& line : rig.LogLines()) {
            EXPECT_NE(line.find("  :  OK   ( "), std::string::npos) << line;
        }
    }
}

// A user interface that lets a test act while a question is open.
class QuestionHookUi : public FakeUserInterface {
public:
    DeletionAnswer ConfirmDeletion(const DeletionQuestion& question) override {
        if (OnQuestion) OnQuestion(question);
        return FakeUserInterface::ConfirmDeletion(question);
    }
    std::function<void(const DeletionQuestion&)> OnQuestion;
};

struct HookedRig {
    HookedRig() {
        Pump.SetInterval(std::chrono::microseconds(0));
        State.Options.ConfirmDelete = true;
    }
    EngineState State;
    QuestionHookUi Ui;
    MessagePump Pump{Ui};
    Engine engine{State, Ui, Pump};
};

// Left-out files are never asked about; a file that stops qualifying while
// its question is open is left as it is, and the answer's line says so.
TEST(Filters, QuestionsOnlyForAdmittedFilesAndTheLastLookDecides) {
    TempTree tree;
    tree.MakeFile("old.tmp", "x");
    tree.MakeFile("touched.tmp", "x");
    tree.MakeFile("new.tmp", "x");
    SetAgeInDays(tree, "old.tmp", 40, 40);
    SetAgeInDays(tree, "touched.tmp", 40, 40);

    HookedRig rig;
    rig.State.Filters.OlderThanDays = 30;
    rig.State.PatternList = {"*.TMP"};
    rig.engine.PreparePatterns();
    rig.Ui.OnQuestion = [&](const DeletionQuestion& question) {
        // Someone writes to the file while the user reads the question.
        if (ContainsIgnoringCase(question.Path, "touched.tmp")) {
            tree.MakeFile("touched.tmp", "written meanwhile");
        }
    };
    WalkDirectory(rig.engine, tree.Root());

    EXPECT_EQ(rig.Ui.QuestionsAsked.size(), 2u);
    for (const DeletionQuestion& q : rig.Ui.QuestionsAsked) {
        EXPECT_FALSE(ContainsIgnoringCase(q.Path, "new.tmp")) << q.Path;
    }
    EXPECT_FALSE(tree.Exists("old.tmp"));
    EXPECT_TRUE(tree.Exists("touched.tmp"));
    EXPECT_EQ(tree.Read("touched.tmp"), "written meanwhile");
    EXPECT_TRUE(tree.Exists("new.tmp"));
    EXPECT_EQ(rig.State.Counters.FilesFound, 2);
    EXPECT_EQ(rig.State.Counters.FilesDeleted, 1);
    // The touched file's answer leaves a line: it was asked about.
    std::vector<std::string> lines;
    for (size_t i = 0; i + 1 < rig.State.Log.Count(); ++i)
        lines.emplace_back(rig.State.Log.Line(i));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].find("  :  LEAVED OUT") != std::string::npos,
              ContainsIgnoringCase(lines[0], "touched.tmp"))
        << lines[0];
    EXPECT_EQ(lines[1].find("  :  LEAVED OUT") != std::string::npos,
              ContainsIgnoringCase(lines[1], "touched.tmp"))
        << lines[1];
}

// With the deletions on several threads, a match may wait between the
// walk's look and its deletion while the walk goes on: the deletion looks
// again, so a file written to meanwhile is left as the filters would leave
// it now.
TEST(Filters, ADeletionOnAnotherThreadLooksAgainBeforeItDeletes) {
    TempTree tree;
    tree.MakeFile("old.tmp", "x");
    tree.MakeDir("sub");
    SetAgeInDays(tree, "old.tmp", 40, 40);
    TestRig rig;
    rig.engine.DeletionThreads = 4;
    rig.State.Options.ConfirmDelete = false;
    rig.State.Filters.OlderThanDays = 30;
    rig.SetPatterns({"*.TMP"});
    std::atomic<int> looks{0};
    SetCheckpointHook([&](Checkpoint point, const std::string& name) {
        // The filters' look admits the file; it is written to before the
        // deletion's own look.
        if (point == Checkpoint::BeforeStat && name == "old.tmp" && ++looks == 2)
            SetAgeInDays(tree, "old.tmp", 0, 0);
    });
    WalkDirectory(rig.engine, tree.Root());
    SetCheckpointHook(nullptr);
    EXPECT_EQ(looks.load(), 2);
    EXPECT_TRUE(tree.Exists("old.tmp"));
    EXPECT_EQ(rig.State.Counters.FilesDeleted, 0);
    EXPECT_EQ(rig.LogLines(), std::vector<std::string>{});
}

void MakeProtectionTree(TempTree& tree) {
    tree.MakeFile("top/a.tmp");
    tree.MakeFile("top/keep/b.tmp");
    tree.MakeFile("top/keep/inner/c.tmp");
    tree.MakeFile("top/CVS/d.tmp");
    tree.MakeFile("top/sub/CVS/e.tmp");
    tree.MakeFile("top/sub/f.tmp");
    tree.MakeFile("top/other/g.tmp");
}

const std::vector<std::string> kProtectionFiles = {
    "top/a.tmp",         "top/keep/b.tmp", "top/keep/inner/c.tmp", "top/CVS/d.tmp",
    "top/sub/CVS/e.tmp", "top/sub/f.tmp",  "top/other/g.tmp",
};

std::string Native(const TempTree& tree, const std::string& relative) {
    return tree.Path(relative);  // the system's separators
}

// Protected directories by name at any depth and by the place a path leads
// to, however the path is spelled; nothing inside them is touched.
TEST(Filters, ProtectedDirectoriesAreNeverEnteredByNameOrByIdentity) {
    struct Case {
        const char* What;
        std::vector<std::string> Protected;  // relative to the tree, or a bare name
        std::set<std::string> Left;
    };
    const std::vector<Case> cases = {
        {"none", {}, {}},
        {"by name, at every depth", {"CVS"}, {"top/CVS/d.tmp", "top/sub/CVS/e.tmp"}},
#ifdef _WIN32
        {"by name in another case", {"cvs"}, {"top/CVS/d.tmp", "top/sub/CVS/e.tmp"}},
#else
        {"a name in another case names another directory", {"cvs"}, {}},
#endif
        {"by path", {"@top/keep"}, {"top/keep/b.tmp", "top/keep/inner/c.tmp"}},
        {"by a path with ..", {"@top/other/../keep"}, {"top/keep/b.tmp", "top/keep/inner/c.tmp"}},
        {"a path that leads nowhere protects nothing", {"@top/gone"}, {}},
        {"by path, deeper", {"@top/keep/inner"}, {"top/keep/inner/c.tmp"}},
        {"both", {"CVS", "@top/other"}, {"top/CVS/d.tmp", "top/sub/CVS/e.tmp", "top/other/g.tmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TempTree tree;
        MakeProtectionTree(tree);
        TestRig rig;
        for (const std::string& entry : c.Protected) {
            rig.State.Filters.ProtectedDirectories.push_back(
                entry[0] == '@' ? Native(tree, entry.substr(1)) : entry);
        }
        rig.SetPatterns({"*.TMP"});
        WalkDirectory(rig.engine, tree.Path("top"));
        EXPECT_EQ(Surviving(tree, kProtectionFiles), c.Left);
        EXPECT_EQ(rig.State.Counters.FilesFound,
                  static_cast<int64_t>(kProtectionFiles.size() - c.Left.size()));
    }
}

// A start directory inside a protected one, or the protected one itself
// reached another way, is not walked at all.
TEST(Filters, AStartInsideAProtectedDirectoryDeletesNothing) {
    struct Case {
        const char* What;
        std::string Protected;
        std::string Start;
    };
    const std::vector<Case> cases = {
        {"the protected directory itself", "@top/keep", "top/keep"},
        {"below it", "@top/keep", "top/keep/inner"},
        {"below it, through ..", "@top/keep", "top/other/../keep/inner"},
        {"protected through .., started plainly", "@top/other/../keep", "top/keep/inner"},
        {"below a directory of a protected name", "keep", "top/keep/inner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TempTree tree;
        MakeProtectionTree(tree);
        TestRig rig;
        rig.State.Filters.ProtectedDirectories = {
            c.Protected[0] == '@' ? Native(tree, c.Protected.substr(1)) : c.Protected};
        rig.SetPatterns({"*.TMP"});
        WalkDirectory(rig.engine, Native(tree, c.Start));
        EXPECT_TRUE(tree.Exists("top/keep/b.tmp"));
        EXPECT_TRUE(tree.Exists("top/keep/inner/c.tmp"));
        EXPECT_EQ(rig.State.Counters.FilesFound, 0);
        EXPECT_EQ(rig.State.Progress.DirsDone, 1);  // walked as a directory that cannot be listed
    }
}

#ifndef _WIN32
// A start whose path no longer leads to it (its parent was moved after it
// was opened) cannot be shown to lie outside the protected directories.
TEST(Filters, AStartWhosePathNoLongerResolvesCountsAsProtected) {
    TempTree tree;
    MakeProtectionTree(tree);
    RunFilters filters;
    FileFilters set;
    set.ProtectedDirectories = {tree.Path("top/keep")};
    filters.Prepare(set);
    const std::string start = tree.Path("top/keep/inner");
    const Directory dir = Directory::OpenRoot(start);
    ASSERT_TRUE(dir.IsOpen());
    EXPECT_TRUE(filters.ProtectsStart(start, dir));
    ASSERT_EQ(rename(tree.Path("top/keep").c_str(), tree.Path("top/moved").c_str()), 0);
    EXPECT_TRUE(filters.ProtectsStart(start, dir));
    EXPECT_FALSE(
        filters.ProtectsStart(tree.Path("top/other"), Directory::OpenRoot(tree.Path("top/other"))));
}

// A bind mount of a directory inside a protected one is a start whose own
// parents are all unprotected: the protected directory is found above it
// where the file system's other mount shows it.
TEST(Filters, AStartOnABindMountInsideAProtectedDirectoryDeletesNothing) {
    if (!test::RunningAsRoot()) GTEST_SKIP() << "mounting in a private namespace needs root";
    TempTree tree;
    MakeProtectionTree(tree);
    tree.MakeDir("view");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(3);
        if (mount(tree.Path("top/keep/inner").c_str(), tree.Path("view").c_str(), nullptr, MS_BIND,
                  nullptr) != 0)
            _exit(3);
        TestRig rig;
        rig.State.Filters.ProtectedDirectories = {tree.Path("top/keep")};
        rig.SetPatterns({"*.TMP"});
        WalkDirectory(rig.engine, tree.Path("view"));
        _exit(rig.State.Counters.FilesFound == 0 && tree.Exists("view/c.tmp") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the walk went into the protected directory";
    EXPECT_TRUE(tree.Exists("top/keep/inner/c.tmp"));
}

// A protected place is known by its device and inode together. Two fresh
// tmpfs mounts with inode64 number their directories alike, so the same
// inode turns up on another device: that directory is not protected.
TEST(Filters, TheSameInodeOnAnotherDeviceIsNotProtected) {
    if (!test::RunningAsRoot()) GTEST_SKIP() << "mounting in a private namespace needs root";
    TempTree tree;
    tree.MakeDir("a");
    tree.MakeDir("b");
    const auto result = test::RunInChild([&]() -> std::string {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return "SKIP: no private mount namespace here";
        for (const char* disk : {"a", "b"}) {
            if (mount("tidora-test", tree.Path(disk).c_str(), "tmpfs", 0, "inode64,size=1m") != 0)
                return "SKIP: no tmpfs with inode64 here";
            tree.MakeFile(std::string(disk) + "/x/f.tmp");
        }
        struct stat a {};
        struct stat b {};
        if (stat(tree.Path("a/x").c_str(), &a) != 0 || stat(tree.Path("b/x").c_str(), &b) != 0 ||
            a.st_ino != b.st_ino || a.st_dev == b.st_dev)
            return "SKIP: the two mounts number their directories differently";
        TestRig rig;
        rig.State.Filters.ProtectedDirectories = {tree.Path("a/x")};
        rig.SetPatterns({"*.TMP"});
        WalkDirectory(rig.engine, tree.Path("b"));
        WalkDirectory(rig.engine, tree.Path("a"));
        return std::string(tree.Exists("b/x/f.tmp") ? "b/x kept " : "b/x walked ") +
               (tree.Exists("a/x/f.tmp") ? "a/x kept" : "a/x walked");
    });
    ASSERT_TRUE(result.has_value());
    if (result->rfind("SKIP:", 0) == 0) GTEST_SKIP() << *result;
    EXPECT_EQ(*result, "b/x walked a/x kept");
}
#endif

// A protected directory its user may go through but not list (mode 711, a
// shared directory's usual one) is known by its identity all the same: a
// start below it deletes nothing.
TEST(Filters, AProtectedDirectoryThatCannotBeListedStillProtects) {
    TempTree tree;
    tree.SetMode("", 0755);
    tree.MakeFile("top/keep/sub/x.tmp", "x");
    tree.MakeFile("top/free.tmp", "x");
    tree.SetMode("top", 0777);
    tree.SetMode("top/keep/sub/x.tmp", 0666);
    tree.SetMode("top/keep/sub", 0777);
    tree.SetMode("top/keep", 0711);
    std::string why;
    const auto result = test::RunUnprivileged(
        [&]() -> std::string {
            TestRig rig;
            rig.State.Filters.ProtectedDirectories = {tree.Path("top/keep")};
            rig.SetPatterns({"*.TMP"});
            WalkDirectory(rig.engine, tree.Path("top/keep/sub"));
            const int64_t below = rig.State.Counters.FilesFound;
            // The same user does delete outside it.
            rig.State.Options.IncludeSubdirs = false;
            WalkDirectory(rig.engine, tree.Path("top"));
            return std::to_string(below) + " " + std::to_string(rig.State.Counters.FilesDeleted);
        },
        &why);
    tree.SetMode("top/keep", 0755);
    if (!result) GTEST_SKIP() << why;
    EXPECT_EQ(*result, "0 1");
    EXPECT_TRUE(tree.Exists("top/keep/sub/x.tmp"));
    EXPECT_FALSE(tree.Exists("top/free.tmp"));
}

// The background count behind the meter keeps out of the protected
// directories as the walk does, so its total is what the walk goes through.
TEST(Filters, TheCountKeepsOutOfProtectedDirectoriesAsTheWalkDoes) {
    TempTree tree;
    MakeProtectionTree(tree);
    TestRig rig;
    rig.State.Filters.ProtectedDirectories = {"CVS", Native(tree, "top/keep")};
    rig.SetPatterns({"*.TMP"});
    EXPECT_EQ(CountDirectories(tree.Path("top")), 7);
    EXPECT_EQ(CountDirectories(tree.Path("top"), nullptr, &rig.engine.Filters), 6);
    EXPECT_EQ(CountDirectories(tree.Path("top/keep/inner"), nullptr, &rig.engine.Filters), 1);
    // A run's target hands its filters to the count it starts.
    CountTasks counts(rig.State, rig.Ui);
    ProcessTarget(rig.engine, counts, tree.Path("top"), kDriveFixed, {});
    EXPECT_EQ(rig.State.Progress.DirsDone, 6);
    for (int i = 0; i < 2000 && counts.RunningCountTasks() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(counts.CurrentResult(), 6);
}

#ifndef _WIN32
// A protected path given through a symbolic link protects the directory the
// link leads to, whether the walk starts above it or inside it through
// another link.
TEST(Filters, ProtectionThroughASymbolicLinkHoldsForTheRealDirectory) {
    TempTree tree;
    MakeProtectionTree(tree);
    tree.MakeLink("top/keep", "alias");           // alias -> top/keep
    tree.MakeLink("top/keep/inner", "deeplink");  // deeplink -> top/keep/inner
    for (const std::string& start : {std::string("top"), std::string("deeplink")}) {
        SCOPED_TRACE(start);
        TestRig rig;
        rig.State.Filters.ProtectedDirectories = {tree.Path("alias"),
                                                  tree.Path("alias/../keep/../other")};
        rig.SetPatterns({"*.TMP"});
        WalkDirectory(rig.engine, tree.Path(start));
        EXPECT_TRUE(tree.Exists("top/keep/b.tmp"));
        EXPECT_TRUE(tree.Exists("top/keep/inner/c.tmp"));
        EXPECT_TRUE(tree.Exists("top/other/g.tmp"));  // alias/.. is top, as the system resolves it
    }
    EXPECT_FALSE(tree.Exists("top/a.tmp"));
}
#endif

#ifndef _WIN32
// With hidden files included the walk goes into dot-directories; the
// version-control ones offered by name stay untouched at every depth.
TEST(Filters, VersionControlDirectoriesByNameWithHiddenFilesIncluded) {
    for (const bool protect : {false, true}) {
        SCOPED_TRACE(protect ? "protected" : "not protected");
        TempTree tree;
        tree.MakeFile("top/.git/x.tmp");
        tree.MakeFile("top/sub/.svn/deep/y.tmp");
        tree.MakeFile("top/.cache/z.tmp");
        TestRig rig;
        rig.State.Options.IncludeHiddenFiles = true;
        rig.State.SearchAttributeMask = kMaskWithHidden;
        if (protect) rig.State.Filters.ProtectedDirectories = {".git", ".hg", ".svn"};
        rig.SetPatterns({"*.TMP"});
        WalkDirectory(rig.engine, tree.Path("top"));
        EXPECT_EQ(tree.Exists("top/.git/x.tmp"), protect);
        EXPECT_EQ(tree.Exists("top/sub/.svn/deep/y.tmp"), protect);
        EXPECT_FALSE(tree.Exists("top/.cache/z.tmp"));
    }
}
#endif

TEST(Filters, TextFormsOfSizesAndDays) {
    const std::vector<std::pair<std::string, std::optional<SizeLimit>>> sizes = {
        {"0", Size(0)},
        {"512", Size(512)},
        {" 10 MB ", Size(10, SizeUnit::MB)},
        {"10mb", Size(10, SizeUnit::MB)},
        {"2G", Size(2, SizeUnit::GB)},
        {"3 k", Size(3, SizeUnit::KB)},
        {"7 bytes", Size(7)},
        {"7B", Size(7)},
        {"2147483647 GB", Size(2147483647, SizeUnit::GB)},
        {"2147483648", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"ten", std::nullopt},
        {"1.5 MB", std::nullopt},
        {"10 TB", std::nullopt},
        {"MB", std::nullopt},
    };
    for (const auto& [text, want] : sizes) {
        EXPECT_EQ(ParseSizeLimit(text), want) << "'" << text << "'";
    }
    EXPECT_EQ(Size(2147483647, SizeUnit::GB).Bytes(), int64_t{2147483647} << 30);
    EXPECT_EQ(Size(3, SizeUnit::KB).Bytes(), 3072);

    const std::vector<std::pair<std::string, std::optional<int32_t>>> days = {
        {"0", 0},
        {"30", 30},
        {" 7 ", 7},
        {"100000", 100000},
        {"100001", std::nullopt},
        {"-3", std::nullopt},
        {"", std::nullopt},
        {"3 days", std::nullopt},
        {"x", std::nullopt},
    };
    for (const auto& [text, want] : days) EXPECT_EQ(ParseDays(text), want) << "'" << text << "'";
}

TEST(Filters, StricterKeepsTheNarrowerOfEachLimit) {
    FileFilters file;
    file.OlderThanDays = 30;
    file.MinSize = Size(1, SizeUnit::MB);
    file.MaxSize = SizeLimit{};  // none
    file.ProtectedDirectories = {".git", "/srv/keep"};
    FileFilters line;
    line.OlderThanDays = 7;
    line.NotAccessed = true;
    line.MinSize = Size(2000, SizeUnit::KB);
    line.MaxSize = Size(5, SizeUnit::GB);
    line.ProtectedDirectories = {"/srv/keep", "/home/u/Trash"};
    const FileFilters both = Stricter(file, line);
    EXPECT_EQ(both.OlderThanDays, 30);
    EXPECT_TRUE(both.NotAccessed);
    EXPECT_EQ(both.MinSize, Size(2000, SizeUnit::KB));
    EXPECT_EQ(both.MaxSize, Size(5, SizeUnit::GB));
    EXPECT_EQ(both.ProtectedDirectories,
              (std::vector<std::string>{".git", "/srv/keep", "/home/u/Trash"}));
    EXPECT_EQ(Stricter(line, file).MaxSize, Size(5, SizeUnit::GB));
    // At most 0 is the narrowest largest size there is, not none.
    file.MaxSize = Size(0);
    EXPECT_EQ(Stricter(file, line).MaxSize, Size(0));
    EXPECT_EQ(Stricter(line, file).MaxSize, Size(0));
}

// Prepared with a fixed moment: the cutoff is exact, and a file system that
// keeps no time (0) never makes a file old enough.
TEST(Filters, TheAgeCountsFromTheRunsStart) {
    const int64_t now = int64_t{1'800'000'000} * kNanosecondsPerSecond;
    FileFilters f;
    f.OlderThanDays = 2;
    RunFilters run;
    run.Prepare(f, now);
    DirectoryEntry entry;
    entry.HasDetails = true;
    entry.ModifiedTime = now - 2 * kDay * kNanosecondsPerSecond;
    EXPECT_TRUE(run.Admits(entry));
    entry.ModifiedTime += 1;
    EXPECT_FALSE(run.Admits(entry));
    entry.ModifiedTime = 0;
    EXPECT_FALSE(run.Admits(entry));
    f.OlderThanDays = kMaxFilterDays;
    run.Prepare(f, now);
    entry.ModifiedTime = 1;
    EXPECT_FALSE(run.Admits(entry));
    f.OlderThanDays = 2'000'000'000;  // from a hand-edited file: far beyond any time
    run.Prepare(f, now);
    entry.ModifiedTime = -now;
    EXPECT_FALSE(run.Admits(entry));
}

TEST(Filters, PathsResolveWithoutLinksAndDots) {
    TempTree tree;
    tree.MakeDir("a/b");
    const std::string resolved = ResolveDirectoryPath(Native(tree, "a/b/../b"));
    EXPECT_EQ(resolved, ResolveDirectoryPath(Native(tree, "a/b")));
    EXPECT_EQ(LastComponent(resolved), "b");
    const std::vector<std::string> chain = PathAndParents(resolved);
    ASSERT_GE(chain.size(), 3u);
    EXPECT_EQ(chain.back(), resolved);
    EXPECT_EQ(LastComponent(chain[chain.size() - 2]), "a");
    EXPECT_EQ(LastComponent(chain.front()), "");  // the root
    EXPECT_EQ(ResolveDirectoryPath(Native(tree, "a/missing")), "");
    tree.MakeFile("a/file");
    EXPECT_EQ(ResolveDirectoryPath(Native(tree, "a/file")), "");
    EXPECT_TRUE(IsBareName(".git"));
    EXPECT_FALSE(IsBareName(".."));
    EXPECT_FALSE(IsBareName(Native(tree, "a")));
}

}  // namespace
}  // namespace tidora
