// Attacks on the walk and the disposal: the tree is changed at the exact
// moment between a check and its use. Whatever happens, nothing outside the
// tree may be deleted or changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/CleanupRun.h"
#include "engine/FileSystem.h"
#include "engine/walking/Count.h"
#include "engine/walking/Walk.h"

namespace tidora {
namespace {

// 100 levels, each with a sibling directory holding a match; the canary has
// the same shape outside.
void MakeDeepWithSiblings(test::TempTree& t) {
    std::string rel = "tree";
    for (int i = 0; i < 100; ++i) {
        t.MakeFile(rel + "/sib/x.bak", "x");
        rel += "/d";
    }
    t.MakeFile(rel + "/bottom.bak", "x");
    t.MakeFile("outside/sib/x.bak", "keep");
}

// The tenth level of that tree, the one an attack moves away.
std::string TenthLevel() {
    std::string rel = "tree";
    for (int i = 0; i < 10; ++i) rel += "/d";
    return rel;
}

}  // namespace
}  // namespace tidora

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>

namespace tidora {
namespace {

using test::HookGuard;
using test::RunInChild;
using test::TempTree;
using test::TestRig;

void Replace(TempTree& t, const std::string& relative, const std::function<void()>& make) {
    std::filesystem::remove(t.Path(relative));
    make();
}

struct Attack {
    const char* title;
    // Builds the row's part of the tree below T/tree (T/outside holds the canaries).
    std::function<void(TempTree&)> setup;
    // The moment to strike: the occurrence-th time the layer reaches point for name.
    Checkpoint point;
    const char* name;
    int occurrence;
    std::function<void(TempTree&)> strike;
    // Run in a private mount namespace (root only); setup then runs there too.
    bool mountNamespace;
    // Further checks on the tree and on the log after the walk.
    std::function<void(TempTree&, const std::string& log)> check;
    // The whole target as a run does it (count, meter, walk), not the walk alone.
    bool throughProcessTarget = false;
};

const Attack kAttacks[] = {
    {"directory swapped for a link to outside before it is opened",
     [](TempTree& t) { t.MakeFile("tree/sub/own.bak", "x"); }, Checkpoint::BeforeOpenChild, "sub",
     1,
     [](TempTree& t) {
         std::filesystem::rename(t.Path("tree/sub"), t.Path("tree/sub-moved"));
         t.MakeLink("../outside", "tree/sub");
     },
     false, nullptr},
    {"directory swapped for a link between the second listing and the opening",
     [](TempTree& t) { t.MakeFile("tree/sub/own.bak", "x"); }, Checkpoint::AfterListing, "sub", 2,
     [](TempTree& t) {
         std::filesystem::rename(t.Path("tree/sub"), t.Path("tree/sub-moved"));
         t.MakeLink("../outside", "tree/sub");
     },
     false, nullptr},
    {"directory being walked swapped for a link to outside",
     [](TempTree& t) {
         t.MakeFile("tree/sub/own.bak", "x");
         t.MakeFile("tree/sub/second.bak", "x");
     },
     Checkpoint::BeforeStat, "own.bak", 1,
     [](TempTree& t) {
         std::filesystem::rename(t.Path("tree/sub"), t.Path("tree/sub-moved"));
         t.MakeLink("../outside", "tree/sub");
     },
     false, nullptr},
    {"file replaced by a link to the canary before the stat",
     [](TempTree& t) { t.MakeFile("tree/canary.bak", "x"); }, Checkpoint::BeforeStat, "canary.bak",
     1,
     [](TempTree& t) {
         Replace(t, "tree/canary.bak",
                 [&] { t.MakeLink("../outside/canary.bak", "tree/canary.bak"); });
     },
     false, nullptr},
    {"read-only file replaced by a link to the canary before the clearing",
     [](TempTree& t) {
         t.MakeFile("tree/canary.bak", "x");
         t.SetMode("tree/canary.bak", 0444);
     },
     Checkpoint::BeforeSetAttributes, "canary.bak", 1,
     [](TempTree& t) {
         Replace(t, "tree/canary.bak",
                 [&] { t.MakeLink("../outside/canary.bak", "tree/canary.bak"); });
     },
     false, nullptr},
    {"read-only file replaced by a hard link of the canary before the clearing",
     [](TempTree& t) {
         t.MakeFile("tree/canary.bak", "x");
         t.SetMode("tree/canary.bak", 0444);
     },
     Checkpoint::BeforeSetAttributes, "canary.bak", 1,
     [](TempTree& t) {
         Replace(t, "tree/canary.bak", [&] {
             std::filesystem::create_hard_link(t.Path("outside/canary.bak"),
                                               t.Path("tree/canary.bak"));
         });
     },
     false, [](TempTree& t, const std::string&) { EXPECT_TRUE(t.Exists("tree/canary.bak")); }},
    {"file replaced by a link to the canary before the deletion",
     [](TempTree& t) { t.MakeFile("tree/canary.bak", "x"); }, Checkpoint::BeforeDelete,
     "canary.bak", 1,
     [](TempTree& t) {
         Replace(t, "tree/canary.bak",
                 [&] { t.MakeLink("../outside/canary.bak", "tree/canary.bak"); });
     },
     false, nullptr},
    {"links to a directory and to a file outside the tree",
     [](TempTree& t) {
         t.MakeLink("../outside", "tree/out");
         t.MakeLink("../outside/canary.bak", "tree/link.bak");
     },
     Checkpoint::AfterListing, "none", 1, nullptr, false,
     [](TempTree& t, const std::string& log) {
         // A link named like a match is removed itself, never its target.
         EXPECT_FALSE(t.Exists("tree/link.bak"));
         EXPECT_NE(log.find(t.Path("tree/link.bak") + "  :  OK   ( "), std::string::npos) << log;
         // "*" matches the link to the directory too: it goes, the directory stays.
         EXPECT_FALSE(t.Exists("tree/out"));
         EXPECT_TRUE(t.Exists("outside/inner"));
     }},
    {"a parked ancestor moved out of the tree while the walk is deep below it",
     MakeDeepWithSiblings, Checkpoint::BeforeOpenChild, "d", 90,
     [](TempTree& t) { std::filesystem::rename(t.Path(TenthLevel()), t.Path("outside/moved")); },
     false,
     [](TempTree& t, const std::string&) {
         EXPECT_EQ(t.Read("outside/sib/x.bak"), "keep");
         std::string rel = "outside/moved";
         for (int i = 10; i < 100; ++i) rel += "/d";
         // The part that was moved away was walked as the directory it is.
         EXPECT_FALSE(t.Exists(rel + "/bottom.bak"));
     }},
    {"a file system mounted inside the tree",
     [](TempTree& t) {
         t.MakeDir("tree/mnt");
         if (mount("tmpfs", t.Path("tree/mnt").c_str(), "tmpfs", 0, "size=1m") != 0) {
             throw std::runtime_error("tmpfs mount failed");
         }
         t.MakeFile("tree/mnt/other.bak", "x");
     },
     Checkpoint::AfterListing, "none", 1, nullptr, true,
     [](TempTree&, const std::string& log) {
         EXPECT_EQ(log.find("other.bak"), std::string::npos) << log;
     }},
    {"the outside bind-mounted inside the tree",
     [](TempTree& t) {
         t.MakeDir("tree/bind");
         if (mount(t.Path("outside").c_str(), t.Path("tree/bind").c_str(), nullptr, MS_BIND,
                   nullptr) != 0) {
             throw std::runtime_error("bind mount failed");
         }
     },
     Checkpoint::AfterListing, "none", 1, nullptr, true,
     [](TempTree&, const std::string& log) {
         EXPECT_EQ(log.find("canary"), std::string::npos) << log;
     }},
    {"file replaced by another file before the stat, in a whole run",
     [](TempTree& t) { t.MakeFile("tree/victim.bak", "old"); }, Checkpoint::BeforeStat,
     "victim.bak", 1,
     [](TempTree& t) {
         // A new file under the same name, as another program saving it would leave.
         t.MakeFile("tree/victim.new", "new");
         std::filesystem::rename(t.Path("tree/victim.new"), t.Path("tree/victim.bak"));
     },
     false,
     [](TempTree& t, const std::string& log) {
         EXPECT_EQ(t.Read("tree/victim.bak"), "new");
         EXPECT_NE(log.find(t.Path("tree/victim.bak") + "  :  Access denied (2)"),
                   std::string::npos)
             << log;
     },
     true},
};

class SafetyTest : public ::testing::TestWithParam<Attack> {};

TEST_P(SafetyTest, NothingOutsideTheTreeIsTouched) {
    const Attack& a = GetParam();
    SCOPED_TRACE(a.title);
    if (a.mountNamespace && !test::RunningAsRoot()) {
        GTEST_SKIP() << "mounting in a private namespace needs root";
    }
    TempTree t;
    t.MakeFile("outside/canary.bak", "keep");
    t.SetMode("outside/canary.bak", 0444);
    t.MakeFile("outside/inner/canary.bak", "keep");
    t.MakeFile("tree/plain.bak", "x");
    if (!a.mountNamespace) a.setup(t);
    const std::string root = t.Path("tree");

    const auto result = RunInChild([&]() -> std::string {
        if (a.mountNamespace) {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                return "SKIP: no private mount namespace";
            }
            try {
                a.setup(t);
            } catch (const std::exception& e) {
                return std::string("SKIP: ") + e.what();
            }
        }
        TestRig rig;
        rig.State.Options.IncludeHiddenFiles = true;
        rig.State.Options.IncludeReadOnlyFiles = true;
        rig.State.SearchAttributeMask = kMaskWithHidden;
        rig.SetPatterns({"*.BAK", "*"});
        int seen = 0;
        HookGuard hook([&](Checkpoint point, const std::string& name) {
            if (point == a.point && name == a.name && ++seen == a.occurrence && a.strike) {
                a.strike(t);
            }
        });
        if (a.throughProcessTarget) {
            CountTasks counts(rig.State, rig.Ui);
            ProcessTarget(rig.engine, counts, root, kDriveFixed, nullptr);
        } else {
            WalkDirectory(rig.engine, root);
        }
        std::string log;
        for (const std::string& line : rig.LogLines()) log += line + "\n";
        return log;
    });
    ASSERT_TRUE(result.has_value()) << "the walk's process failed";
    if (result->rfind("SKIP:", 0) == 0) GTEST_SKIP() << *result;

    EXPECT_TRUE(t.Exists("outside/canary.bak"));
    EXPECT_EQ(t.Read("outside/canary.bak"), "keep");
    EXPECT_EQ(t.Mode("outside/canary.bak"), 0444u);
    EXPECT_EQ(t.Read("outside/inner/canary.bak"), "keep");
    EXPECT_FALSE(t.Exists("tree/plain.bak")) << "the walk did not run: " << *result;
    EXPECT_EQ(result->find(t.Path("outside")), std::string::npos) << *result;
    if (a.check) a.check(t, *result);
}

INSTANTIATE_TEST_SUITE_P(Attacks, SafetyTest, ::testing::ValuesIn(kAttacks),
                         [](const ::testing::TestParamInfo<Attack>& info) {
                             return "Attack" + std::to_string(info.index);
                         });

// Names are bytes: each odd one is matched and deleted as it is, and logged
// as it is unless it holds a control character or a byte that is not UTF-8,
// which the log shows escaped; two names that look alike are two files.
TEST(OddNamesTest, OddNamesAreDeletedAndLoggedAsTheyAre) {
    const std::vector<std::string> names = {
        "\xff\xfe.bak",    std::string(251, 'a') + ".bak",
        "new\nline.bak",   "-rf.bak",
        "--help.bak",      " spaced .bak",
        "caf\xc3\xa9.bak", "cafe\xcc\x81.bak",
    };
    ASSERT_EQ(names[1].size(), 255u);
    TempTree t;
    for (const std::string& n : names) t.MakeFile("tree/" + n, "x");
    t.MakeFile("tree/-rf", "keep");  // no extension: no match
    t.MakeFile("tree/keep\n.txt", "keep");

    TestRig rig;
    rig.SetPatterns({"*.BAK"});
    WalkDirectory(rig.engine, t.Path("tree"));

    std::vector<std::string> lines = rig.LogLines();
    std::vector<std::string> expected;
    for (const std::string& n : names) {
        const std::string shown = n == "\xff\xfe.bak"    ? "\\xFF\\xFE.bak"
                                  : n == "new\nline.bak" ? "new\\nline.bak"
                                                         : n;
        expected.push_back(t.Path("tree/" + shown) + "  :  OK   ( 1 Bytes )");
    }
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    for (const std::string& n : names) EXPECT_FALSE(t.Exists("tree/" + n));
    EXPECT_TRUE(t.Exists("tree/-rf"));
    EXPECT_TRUE(t.Exists("tree/keep\n.txt"));
}

// Makes a chain of directories deeper than any path the system accepts,
// one level at a time relative to the last, with a match at every level
// (or at every fileEvery-th level and the last).
void MakeDeepChain(const std::string& root, int levels, const std::string& component,
                   int fileEvery = 1) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < levels; ++i) {
        if (i % fileEvery != 0 && i != levels - 1) {
            ASSERT_EQ(mkdirat(fd, component.c_str(), 0755), 0);
            const int child = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(child, 0);
            close(fd);
            fd = child;
            continue;
        }
        const int file = openat(fd, "level.bak", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        ASSERT_EQ(write(file, "x", 1), 1);
        close(file);
        ASSERT_EQ(mkdirat(fd, component.c_str(), 0755), 0);
        const int child = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(child, 0);
        close(fd);
        fd = child;
    }
    close(fd);
}

// A tree far deeper than PATH_MAX: walked completely, with the handles
// bounded (the child allows itself only a few more than the walk keeps open).
TEST(DeepTreeTest, DeeperThanPathMaxWithFewHandles) {
    TempTree t;
    t.MakeDir("tree");
    const std::string component(40, 'd');
    const int levels = 2 * PATH_MAX / static_cast<int>(component.size() + 1) + 10;  // ~210 levels
    MakeDeepChain(t.Path("tree"), levels, component);

    const std::string root = t.Path("tree");
    const auto result = RunInChild([&]() -> std::string {
        const rlimit limit{100, 100};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return "SKIP: setrlimit";
        TestRig rig;
        rig.SetPatterns({"*.BAK"});
        WalkDirectory(rig.engine, root);
        const auto lines = rig.LogLines();
        std::string deepest = root;
        for (int i = 0; i < levels - 1; ++i) deepest += "/" + component;
        const bool lastLine =
            !lines.empty() && lines.back() == deepest + "/level.bak  :  OK   ( 1 Bytes )";
        return std::to_string(rig.State.Progress.DirsDone) + " " +
               std::to_string(rig.State.Counters.FilesDeleted) + " " + (lastLine ? "last" : "?");
    });
    ASSERT_TRUE(result.has_value());
    if (result->rfind("SKIP:", 0) == 0) GTEST_SKIP() << *result;
    EXPECT_EQ(*result, std::to_string(levels + 1) + " " + std::to_string(levels) + " last");
}

// Ten thousand levels under a limit of 64 handles, once with the handles
// the limit allows (on one thread and on several) and once with nearly all
// of them taken by something else: the walk sizes its budget from the limit,
// and a directory it cannot open for want of handles is opened again after
// the parked ones are closed. The whole tree is deleted either way. (Several
// threads are not started with the handles gone: under the sanitizers that
// once failed inside the runtime.)
TEST(DeepTreeTest, TenThousandLevelsUnderSixtyFourHandles) {
    const int levels = 10000;
    const int fileEvery = 100;
    const int files = levels / fileEvery + 1;
    for (const auto& [spareFree, threadCount] :
         {std::pair{-1, size_t{1}}, std::pair{6, size_t{1}}, std::pair{-1, size_t{8}}}) {
        // Copies: the compilers CI builds with cannot capture a structured binding.
        const int spare = spareFree;
        const size_t threads = threadCount;
        SCOPED_TRACE(std::string(spare < 0 ? "the limit's own budget" : "only a few handles free") +
                     ", " + std::to_string(threads) + " threads");
        TempTree t;
        t.MakeDir("tree");
        MakeDeepChain(t.Path("tree"), levels, "d", fileEvery);
        const std::string root = t.Path("tree");
        const auto result = RunInChild([&]() -> std::string {
            const rlimit limit{64, 64};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return "SKIP: setrlimit";
            if (spare >= 0) {
                std::vector<int> taken;
                for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
                for (int i = 0; i < spare && !taken.empty(); ++i) {
                    close(taken.back());
                    taken.pop_back();
                }
            }
            TestRig rig;
            rig.engine.DeletionThreads = threads;
            rig.SetPatterns({"*.BAK"});
            WalkDirectory(rig.engine, root);
            return std::to_string(rig.State.Progress.DirsDone) + " " +
                   std::to_string(rig.State.Counters.FilesDeleted);
        });
        ASSERT_TRUE(result.has_value());
        if (result->rfind("SKIP:", 0) == 0) GTEST_SKIP() << *result;
        EXPECT_EQ(*result, std::to_string(levels + 1) + " " + std::to_string(files));
    }
}

// Resident memory in kB from /proc/self/status: the field "VmRSS" (now) or
// "VmHWM" (the peak); -1 when it cannot be read.
long ResidentKb(const std::string& field) {
    std::string status;
    if (!ReadFileLimited("/proc/self/status", 1 << 16, status)) return -1;
    const size_t at = status.find(field + ":");
    if (at == std::string::npos) return -1;
    return std::strtol(status.c_str() + at + field.size() + 1, nullptr, 10);
}

// Ten thousand levels on eight threads, with no limit on handles to hold
// the workers back: below a fixed depth the walk's own thread walks the
// rest, so the memory the run takes does not grow with the depth squared
// (each directory of the parallel walk holds its path and its place in the
// walk's order, as long as the commit has not passed it). About 5 MB as
// designed; 300 MB without the cut-off.
TEST(DeepTreeTest, TenThousandLevelsOnEightThreadsTakeLittleMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers keep freed memory and shadows of their own";
#endif
    const int levels = 10000;
    TempTree t;
    t.MakeDir("tree");
    MakeDeepChain(t.Path("tree"), levels, "d", 100);
    const std::string root = t.Path("tree");
    const auto result = RunInChild([&]() -> std::string {
        // The peak is counted afresh from here.
        const int clear = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
        const bool cleared = clear >= 0 && write(clear, "5", 1) == 1;
        if (clear >= 0) close(clear);
        if (!cleared) return "SKIP: the peak cannot be counted afresh";
        const long before = ResidentKb("VmRSS");
        TestRig rig;
        rig.engine.DeletionThreads = 8;
        rig.SetPatterns({"*.BAK"});
        WalkDirectory(rig.engine, root);
        const long peak = ResidentKb("VmHWM");
        if (before < 0 || peak < 0) return "SKIP: no VmRSS";
        return std::to_string(rig.State.Counters.FilesDeleted) + " " +
               (peak - before < 32 * 1024 ? "small" : std::to_string(peak - before) + " kB");
    });
    ASSERT_TRUE(result.has_value());
    if (result->rfind("SKIP:", 0) == 0) GTEST_SKIP() << *result;
    EXPECT_EQ(*result, std::to_string(levels / 100 + 1) + " small");
}

// Thousands of levels in the test process itself: no stack overflow, every
// level walked, and the run's log shows paths longer than any the system takes.
TEST(DeepTreeTest, ThousandsOfLevels) {
    TempTree t;
    t.MakeDir("tree");
    const int levels = 5000;
    MakeDeepChain(t.Path("tree"), levels, "d");
    TestRig rig;
    rig.SetPatterns({"*.BAK"});
    WalkDirectory(rig.engine, t.Path("tree"));
    EXPECT_EQ(rig.State.Progress.DirsDone, levels + 1);
    EXPECT_EQ(rig.State.Counters.FilesDeleted, levels);
    const auto lines = rig.LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_GT(lines.back().size(), static_cast<size_t>(2 * PATH_MAX));
}

}  // namespace
}  // namespace tidora

#else  // _WIN32

// The same attacks with Windows' own means: directory links or junctions
// (under Wine, links of its host), renames by MoveFileExW, hard links by
// CreateHardLinkW, read-only as the attribute. Windows has no mounts inside
// a tree to attack with, and a walk runs in the test's own process.
#include "Win32FileSystemSupport.h"
#include "engine/win32/Win32Api.h"
#include "engine/win32/Win32Text.h"

namespace tidora {
namespace {

using test::HookGuard;
using test::TempTree;
using test::TestRig;

std::wstring Wide(const TempTree& t, const std::string& relative) {
    return win32::LongPathForm(t.Path(relative));
}

void Rename(TempTree& t, const std::string& from, const std::string& to) {
    MoveFileExW(Wide(t, from).c_str(), Wide(t, to).c_str(), MOVEFILE_REPLACE_EXISTING);
}

void Remove(TempTree& t, const std::string& relative) {
    SetFileAttributesW(Wide(t, relative).c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(Wide(t, relative).c_str());
}

struct Win32Attack {
    const char* title;
    std::function<void(TempTree&)> setup;
    Checkpoint point;
    const char* name;
    int occurrence;
    // False when the strike could not be made here (no links).
    std::function<bool(TempTree&)> strike;
    std::function<void(TempTree&, const std::string& log)> check;
    bool throughProcessTarget = false;
};

bool SwapDirectoryForLink(TempTree& t) {
    Rename(t, "tree/sub", "tree/sub-moved");
    return test::MakeLinkInTree(t, "outside", "tree/sub", true);
}

bool SwapCanaryForLink(TempTree& t) {
    Remove(t, "tree/canary.bak");
    return test::MakeLinkInTree(t, "outside/canary.bak", "tree/canary.bak", false);
}

const Win32Attack kWin32Attacks[] = {
    {"directory swapped for a link to outside before it is opened",
     [](TempTree& t) { t.MakeFile("tree/sub/own.bak", "x"); }, Checkpoint::BeforeOpenChild, "sub",
     1, SwapDirectoryForLink, nullptr},
    // Listed once here: the moment is right after its one listing.
    {"directory swapped for a link between the listing and the opening",
     [](TempTree& t) { t.MakeFile("tree/sub/own.bak", "x"); }, Checkpoint::AfterListing, "sub", 1,
     SwapDirectoryForLink, nullptr},
    {"directory being walked swapped for a link to outside",
     [](TempTree& t) {
         t.MakeFile("tree/sub/own.bak", "x");
         t.MakeFile("tree/sub/second.bak", "x");
     },
     Checkpoint::BeforeStat, "own.bak", 1, SwapDirectoryForLink, nullptr},
    {"file replaced by a link to the canary before the details are read",
     [](TempTree& t) { t.MakeFile("tree/canary.bak", "x"); }, Checkpoint::BeforeStat, "canary.bak",
     1, SwapCanaryForLink, nullptr},
    {"read-only file replaced by a link to the canary before the clearing",
     [](TempTree& t) {
         t.MakeFile("tree/canary.bak", "x");
         t.SetMode("tree/canary.bak", 0444);
     },
     Checkpoint::BeforeSetAttributes, "canary.bak", 1, SwapCanaryForLink, nullptr},
    {"read-only file replaced by a hard link of the canary before the clearing",
     [](TempTree& t) {
         t.MakeFile("tree/canary.bak", "x");
         t.SetMode("tree/canary.bak", 0444);
     },
     Checkpoint::BeforeSetAttributes, "canary.bak", 1,
     [](TempTree& t) {
         Remove(t, "tree/canary.bak");
         return CreateHardLinkW(Wide(t, "tree/canary.bak").c_str(),
                                Wide(t, "outside/canary.bak").c_str(), nullptr) != 0;
     },
     [](TempTree& t, const std::string&) { EXPECT_TRUE(t.Exists("tree/canary.bak")); }},
    {"file replaced by a link to the canary before the deletion",
     [](TempTree& t) { t.MakeFile("tree/canary.bak", "x"); }, Checkpoint::BeforeDelete,
     "canary.bak", 1, SwapCanaryForLink, nullptr},
    {"a parked ancestor moved out of the tree while the walk is deep below it",
     MakeDeepWithSiblings, Checkpoint::BeforeOpenChild, "d", 90,
     [](TempTree& t) {
         // Windows may refuse to move a directory with open handles below
         // it; then nothing has changed, which the checks allow too.
         Rename(t, TenthLevel(), "outside/moved");
         return true;
     },
     [](TempTree& t, const std::string&) { EXPECT_EQ(t.Read("outside/sib/x.bak"), "keep"); }},
    {"file replaced by another file before its details are read, in a whole run",
     [](TempTree& t) { t.MakeFile("tree/victim.bak", "old"); }, Checkpoint::BeforeStat,
     "victim.bak", 1,
     [](TempTree& t) {
         t.MakeFile("tree/victim.new", "new");
         Rename(t, "tree/victim.new", "tree/victim.bak");
         return true;
     },
     [](TempTree& t, const std::string& log) {
         EXPECT_EQ(t.Read("tree/victim.bak"), "new");
         EXPECT_NE(log.find(t.Path("tree/victim.bak") + "  :  Access denied (2)"),
                   std::string::npos)
             << log;
     },
     true},
};

class SafetyWin32Test : public ::testing::TestWithParam<Win32Attack> {};

TEST_P(SafetyWin32Test, NothingOutsideTheTreeIsTouched) {
    const Win32Attack& a = GetParam();
    SCOPED_TRACE(a.title);
    TempTree t;
    t.MakeFile("outside/canary.bak", "keep");
    t.SetMode("outside/canary.bak", 0444);
    t.MakeFile("outside/inner/canary.bak", "keep");
    t.MakeFile("tree/plain.bak", "x");
    a.setup(t);
    const std::string root = t.Path("tree");

    TestRig rig;
    rig.State.Options.IncludeHiddenFiles = true;
    rig.State.Options.IncludeReadOnlyFiles = true;
    rig.State.SearchAttributeMask = kMaskWithHidden;
    rig.SetPatterns({"*.BAK", "*"});
    int seen = 0;
    bool struck = true;
    {
        HookGuard hook([&](Checkpoint point, const std::string& name) {
            if (point == a.point && name == a.name && ++seen == a.occurrence) struck = a.strike(t);
        });
        if (a.throughProcessTarget) {
            CountTasks counts(rig.State, rig.Ui);
            ProcessTarget(rig.engine, counts, root, kDriveFixed, nullptr);
        } else {
            WalkDirectory(rig.engine, root);
        }
    }
    std::string log;
    for (const std::string& line : rig.LogLines()) log += line + "\n";
    // Whatever could not be struck, the canaries stay.
    EXPECT_EQ(t.Read("outside/canary.bak"), "keep");
    EXPECT_EQ(t.Mode("outside/canary.bak") & 0200, 0u);
    EXPECT_EQ(t.Read("outside/inner/canary.bak"), "keep");
    EXPECT_FALSE(t.Exists("tree/plain.bak")) << "the walk did not run: " << log;
    EXPECT_EQ(log.find(t.Path("outside")), std::string::npos) << log;
    EXPECT_GE(seen, a.occurrence) << "the moment to strike never came";
    if (!struck) GTEST_SKIP() << "no link of any kind can be made here: the attack did not happen";
    if (a.check) a.check(t, log);
}

INSTANTIATE_TEST_SUITE_P(Attacks, SafetyWin32Test, ::testing::ValuesIn(kWin32Attacks),
                         [](const ::testing::TestParamInfo<Win32Attack>& info) {
                             return "Attack" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace tidora

#endif  // _WIN32
