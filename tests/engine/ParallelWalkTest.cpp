#include "engine/walking/ParallelWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "engine/CleanupRun.h"
#include "engine/walking/Count.h"
#include "engine/walking/DirectoryStack.h"
#include "engine/walking/Walk.h"

#ifdef _WIN32
#include "engine/win32/Win32Api.h"
#include "engine/win32/Win32Text.h"
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>

namespace tidora {
namespace {

using test::TempTree;
using test::TestRig;

// A random tree, the same for the same seed: nested directories (empty ones
// among them), matching and other names, hidden and read-only files, names
// with spaces, line breaks and bytes that are not UTF-8.
// Deep: most directories go inside the one made just before, so the tree
// is far deeper than it is wide.
std::vector<std::string> MakeRandomTree(TempTree& t, unsigned seed, int dirCount = 40,
                                        bool deep = false) {
    std::mt19937 random(seed);
#ifdef _WIN32
    // Names Windows takes: a name from beyond the first plane (a surrogate
    // pair) and a direction mark where Linux has bytes that are not UTF-8
    // and a line break; hidden is an attribute (below).
    const std::vector<std::string> stems = {"a",
                                            "Old",
                                            "x y",
                                            "caf\xc3\xa9",
                                            "\xf0\x9f\x98\x80",
                                            "r\xe2\x80\xaetl",
                                            ".hid",
                                            "~tmp",
                                            "LONG_NAME_0123456789"};
#else
    const std::vector<std::string> stems = {"a",           "Old",      "x y",
                                            "caf\xc3\xa9", "\xff\xfe", "new\nline",
                                            ".hid",        "~tmp",     "LONG_NAME_0123456789"};
#endif
    const std::vector<std::string> endings = {".BAK", ".bak", ".TMP", ".txt", "", ".bak.txt"};
    std::vector<std::string> files;
    std::vector<std::string> dirs = {"tree"};
    t.MakeDir("tree");
    for (int i = 0; i < dirCount; ++i) {
        const std::string parent =
            deep && random() % 8 != 0 ? dirs.back() : dirs[random() % dirs.size()];
        const std::string dir =
            parent + "/d" + std::to_string(i) + (random() % 5 == 0 ? " sp" : "");
        t.MakeDir(dir);
        dirs.push_back(dir);
    }
    for (int i = 0; i < 400; ++i) {
        const std::string dir = dirs[random() % dirs.size()];
        const std::string name =
            stems[random() % stems.size()] + std::to_string(i) + endings[random() % endings.size()];
        const std::string path = dir + "/" + name;
        t.MakeFile(path, std::string(random() % 3000, 'z'));
        if (random() % 6 == 0) t.SetMode(path, 0444);
#ifdef _WIN32
        if (name[0] == '.') {
            const std::wstring wide = win32::LongPathForm(t.Path(path));
            SetFileAttributesW(wide.c_str(),
                               GetFileAttributesW(wide.c_str()) | FILE_ATTRIBUTE_HIDDEN);
        }
#endif
        files.push_back(path);
    }
    return files;
}

struct RunResult {
    std::vector<std::string> Lines;  // with the tree's root cut off
    RunCounters Counters;
    int64_t DirsDone = 0;
    std::vector<std::string> Left;
};

struct TreeKind {
    int Dirs = 40;
    bool Deep = false;
    // A limit on open files for the walk, which then runs in a child
    // process (0: the process's own).
    int HandleLimit = 0;
    // The n-th opening of a subdirectory finds every handle taken for 50 ms:
    // longer than a worker waits for one, shorter than the walk's thread
    // does (0: never).
    int TakeHandlesAt = 0;
    bool Subdirs = true;
    // Directories of this name are protected, and only files of at most
    // this many bytes are handled (0: no limit).
    std::string Protected = {};
    int64_t MaxBytes = kNoSizeLimit;
};

RunResult Walk(TestRig& rig, TempTree& t, const std::vector<std::string>& files) {
    WalkDirectory(rig.engine, t.Path("tree"));
    RunResult result;
    for (std::string line : rig.LogLines()) result.Lines.push_back(line.substr(t.Root().size()));
    result.Counters = rig.State.Counters;
    result.DirsDone = rig.State.Progress.DirsDone;
    for (const std::string& f : files)
        if (t.Exists(f)) result.Left.push_back(f);
    return result;
}

#ifndef _WIN32
// The walk in a child under a low limit on open files; the result comes
// back as text.
RunResult WalkWithFewHandles(TestRig& rig, TempTree& t, const std::vector<std::string>& files,
                             const TreeKind& kind) {
    const auto text = test::RunInChild([&]() -> std::string {
        const rlimit limit{static_cast<rlim_t>(kind.HandleLimit),
                           static_cast<rlim_t>(kind.HandleLimit)};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return "SKIP";
        // Whoever took the handles gives them back a while later, from a
        // thread started before they are gone.
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<int> taken;
        bool gone = false;
        bool over = false;
        std::thread giver([&] {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return gone || over; });
            if (!over) changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return over; });
            for (const int fd : taken) close(fd);
            taken.clear();
        });
        std::atomic<int> openings{0};
        SetCheckpointHook([&](Checkpoint point, const std::string&) {
            if (point != Checkpoint::BeforeOpenChild || ++openings != kind.TakeHandlesAt) return;
            std::lock_guard<std::mutex> lock(mutex);
            for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
            gone = true;
            changed.notify_all();
        });
        const RunResult r = Walk(rig, t, files);
        SetCheckpointHook(nullptr);
        {
            std::lock_guard<std::mutex> lock(mutex);
            over = true;
            changed.notify_all();
        }
        giver.join();
        std::string out = std::to_string(r.Counters.FilesFound) + "\n" +
                          std::to_string(r.Counters.FilesDeleted) + "\n" +
                          std::to_string(r.Counters.BytesDeleted) + "\n" +
                          std::to_string(r.Counters.LogLine) + "\n" + std::to_string(r.DirsDone) +
                          "\n" + std::to_string(r.Lines.size()) + "\n";
        for (const std::string& line : r.Lines) out += line + '\0';
        for (const std::string& f : r.Left) out += f + '\0';
        return out;
    });
    RunResult result;
    if (!text || *text == "SKIP") return result;
    size_t at = 0;
    const auto number = [&] {
        const size_t end = text->find('\n', at);
        const int64_t value = std::stoll(text->substr(at, end - at));
        at = end + 1;
        return value;
    };
    result.Counters.FilesFound = number();
    result.Counters.FilesDeleted = number();
    result.Counters.BytesDeleted = number();
    result.Counters.LogLine = number();
    result.DirsDone = number();
    const int64_t lines = number();
    for (int64_t i = 0; at < text->size(); ++i) {
        const size_t end = text->find('\0', at);
        (i < lines ? result.Lines : result.Left).push_back(text->substr(at, end - at));
        at = end + 1;
    }
    return result;
}

#endif

RunResult RunOn(unsigned seed, size_t threads, bool hidden, bool readOnly,
                const TreeKind& kind = {}) {
    TempTree t;
    const std::vector<std::string> files = MakeRandomTree(t, seed, kind.Dirs, kind.Deep);
    TestRig rig;
    rig.engine.DeletionThreads = threads;
    rig.State.Options.IncludeHiddenFiles = hidden;
    rig.State.Options.IncludeReadOnlyFiles = readOnly;
    rig.State.SearchAttributeMask = hidden ? kMaskWithHidden : kMaskDirectories;
    rig.State.Options.IncludeSubdirs = kind.Subdirs;
    if (!kind.Protected.empty()) rig.State.Filters.ProtectedDirectories = {kind.Protected};
    rig.State.Filters.MaxSize = {kind.MaxBytes, SizeUnit::Bytes};
    rig.SetPatterns({"*.BAK", "~*.*", "*.TMP"});
#ifndef _WIN32
    if (kind.HandleLimit > 0) return WalkWithFewHandles(rig, t, files, kind);
#endif
    return Walk(rig, t, files);
}

// Every file that is gone has its OK line and is counted; some are left.
void ExpectEveryDeletionLogged(const TempTree& t, const std::vector<std::string>& files,
                               const TestRig& rig) {
    int64_t gone = 0;
    for (const std::string& f : files) gone += t.Exists(f) ? 0 : 1;
    EXPECT_EQ(rig.State.Counters.FilesDeleted, gone);
    int64_t okLines = 0;
    for (const std::string& line : rig.LogLines())
        okLines += line.find("  :  OK   ( ") != std::string::npos ? 1 : 0;
    EXPECT_EQ(okLines, gone);
}

// Equal lists, or the first place where they differ.
void ExpectSameList(const std::vector<std::string>& many, const std::vector<std::string>& one,
                    const char* what) {
    size_t i = 0;
    while (i < many.size() && i < one.size() && many[i] == one[i]) ++i;
    if (i == many.size() && i == one.size()) return;
    ADD_FAILURE() << what << " differ first at " << i << ": "
                  << (i < many.size() ? many[i] : "(none)") << " against "
                  << (i < one.size() ? one[i] : "(none)");
}

void ExpectSameRun(const RunResult& many, const RunResult& one) {
    ExpectSameList(many.Lines, one.Lines, "the log lines");
    EXPECT_EQ(many.Counters.FilesFound, one.Counters.FilesFound);
    EXPECT_EQ(many.Counters.FilesDeleted, one.Counters.FilesDeleted);
    EXPECT_EQ(many.Counters.BytesDeleted, one.Counters.BytesDeleted);
    EXPECT_EQ(many.Counters.LogLine, one.Counters.LogLine);
    EXPECT_EQ(many.DirsDone, one.DirsDone);
    ExpectSameList(many.Left, one.Left, "the files left");
}

#ifndef _WIN32
// A run of a program started with most of its descriptors taken (a limit
// of 64, and 54 or 58 of them inherited), with the count beside the walk:
// short of descriptors, the walk waits for those the run itself holds, and
// nothing is passed over. With only the start directory's to be had, every
// subdirectory is one that could not be opened, and each is counted as such.
TEST(ParallelWalkTest, ShortOfDescriptorsNoSubtreeIsPassedOverInSilence) {
#ifdef __SANITIZE_ADDRESS__
    // The undefined-behaviour checks of this build need a descriptor of their
    // own to start a thread, and find none at times here (ThreadSanitizer's
    // build runs it).
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
    TempTree t;
    // 1,801 matches in 49 directories, made again for each case.
    const auto makeTree = [&t] {
        for (int d = 0; d < 8; ++d) {
            for (int e = 0; e < 5; ++e) {
                for (int f = 0; f < 45; ++f) {
                    t.MakeFile("tree/d" + std::to_string(d) + "/e" + std::to_string(e) + "/f" +
                                   std::to_string(f) + ".bak",
                               "x");
                }
            }
        }
        t.MakeFile("tree/top.bak", "x");
    };
    makeTree();
    constexpr int kAllTaken = -1;  // all but the start directory's
    // And one more, held by another walker for a moment. (The parallel walk
    // keeps a directory open until all its subdirectories are open, and so
    // needs more than one more.)
    constexpr int kOneHeldByRun = -2;
    struct Case {
        int Inherited;
        size_t Threads;
        const char* Expected;  // deleted, directories done, not opened
    };
    const Case cases[] = {
        {54, 8, "1801 49 0"},
        {54, 1, "1801 49 0"},
        {58, 1, "1801 49 0"},
        {58, 8, "1801 49 0"},
        {kAllTaken, 1, "1 9 8"},
        {kAllTaken, 8, "1 9 8"},
        {kOneHeldByRun, 1, "1801 49 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Inherited) + " inherited, " + std::to_string(c.Threads) +
                     " threads");
        const std::string root = t.Path("tree");
        const auto result = test::RunInChild([&]() -> std::string {
            const rlimit limit{64, 64};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return "SKIP: setrlimit";
            Directory dir = Directory::OpenRoot(root);
            auto other = std::make_unique<DirectoryStack>(DirectoryStack::Policy{});
            if (c.Inherited == kOneHeldByRun) other->Push(Directory::OpenRoot(root));
            std::vector<int> taken;
            // The listing of /proc/self/fd holds one of its own.
            while (c.Inherited < 0 || test::OpenDescriptors() - 1 < c.Inherited) {
                const int fd = dup(0);
                if (fd < 0) break;
                taken.push_back(fd);
            }
            // Let go once a walker has tried the same directory past the
            // walk's quick tries, so that it must wait for the other walker
            // and is not given up on while it still holds one: a timer raced
            // with the walk's own patience on a loaded machine.
            std::atomic<bool> letGo{false};
            const test::HookGuard hook([&other, &letGo](Checkpoint point, const std::string& name) {
                if (point != Checkpoint::BeforeOpenChild) return;
                thread_local std::string lastName;
                thread_local int tries = 0;
                tries = name == lastName ? tries + 1 : 1;
                lastName = name;
                if (tries == 25 && !letGo.exchange(true)) other.reset();
            });
            TestRig rig;
            rig.engine.DeletionThreads = c.Threads;
            rig.SetPatterns({"*.BAK"});
            {
                CountTasks counts(rig.State, rig.Ui);
                ProcessTarget(rig.engine, counts, std::move(dir), root, kDriveFixed, {});
            }
            const RunCounters& counters = rig.State.Counters;
            return std::to_string(counters.FilesDeleted) + " " +
                   std::to_string(rig.State.Progress.DirsDone) + " " +
                   std::to_string(counters.UnopenedDirs);
        });
        ASSERT_TRUE(result.has_value());
        if (result->rfind("SKIP:", 0) == 0) GTEST_SKIP() << *result;
        EXPECT_EQ(*result, c.Expected);
        makeTree();
    }
}

#endif

// The run on several threads and the run on one give the same log lines in
// the same order, the same counters and leave the same files, on trees of
// every kind and with the options that change what is found and deleted.
TEST(ParallelWalkTest, ParallelRunEqualsTheOneThreadRun) {
#ifdef _WIN32
    // Under Wine a walk costs some twenty times what it does on Linux, and
    // all of the stage's tests share its one server: two trees there.
    const std::vector<unsigned> seeds = {1u, 2u};
#else
    const std::vector<unsigned> seeds = {1u, 2u, 3u, 4u};
#endif
    for (unsigned seed : seeds) {
        for (const bool hidden : {false, true}) {
            for (const bool readOnly : {false, true}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + " hidden " + std::to_string(hidden) +
                             " read-only " + std::to_string(readOnly));
                const RunResult one = RunOn(seed, 1, hidden, readOnly);
                ASSERT_GT(one.Counters.FilesDeleted, 20);
                for (const size_t threads : {2u, 4u, 8u}) {
                    SCOPED_TRACE(std::to_string(threads) + " threads");
                    ExpectSameRun(RunOn(seed, threads, hidden, readOnly), one);
                }
            }
        }
    }
}

// Trees deeper than the levels the threads take on themselves, trees with
// more pending directories than a low limit on open files allows, every
// handle taken for a moment in the middle of the walk, the start directory
// alone, a protected directory and a size limit: the run is still the
// one-thread run. (Read-only files are left out of the last: clearing the
// bit takes a handle, which the one-thread run would not have found either.)
// A dry run on several threads lists, matches and looks at the matches on
// the cores: its lines and totals are those of the dry run on one thread,
// and nothing at all is deleted, whatever the options (questions and the
// trash included, which a dry run neither asks nor uses).
TEST(ParallelWalkTest, ADryRunOnSeveralThreadsEqualsTheOneThreadDryRunAndDeletesNothing) {
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "confirmation on" : "confirmation off");
        const auto dryRun = [confirm](size_t threads) {
            TempTree t;
            const std::vector<std::string> files = MakeRandomTree(t, 21);
            TestRig rig;
            rig.engine.DeletionThreads = threads;
            rig.engine.DryRun = true;
            rig.State.Options.ConfirmDelete = confirm;
            rig.State.Options.IncludeHiddenFiles = true;
            rig.State.SearchAttributeMask = kMaskWithHidden;
            rig.SetPatterns({"*.BAK", "~*.*", "*.TMP"});
            std::mutex mutex;
            std::set<std::thread::id> looking;  // the threads that looked at a match
            int slowed = 0;
            SetCheckpointHook([&](Checkpoint point, const std::string&) {
                if (point != Checkpoint::BeforeStat) return;
                std::lock_guard<std::mutex> lock(mutex);
                looking.insert(std::this_thread::get_id());
                // The first looks slow enough that the workers get
                // directories of their own however busy the machine is.
                if (looking.size() < 3 && ++slowed <= 20)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            RunResult r = Walk(rig, t, files);
            SetCheckpointHook(nullptr);
            EXPECT_EQ(r.Left.size(), files.size()) << "a dry run deleted";
            EXPECT_TRUE(rig.Ui.Questions.empty());
            EXPECT_EQ(looking.size() > 1, threads > 1);
            return r;
        };
        const RunResult one = dryRun(1);
        ASSERT_GT(one.Counters.FilesFound, 20);
        EXPECT_EQ(one.Counters.FilesDeleted, 0);
        for (const size_t threads : {size_t{2}, size_t{8}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            ExpectSameRun(dryRun(threads), one);
        }
    }
}

TEST(ParallelWalkTest, OtherTreesOptionsAndFewHandlesEqualTheOneThreadRun) {
    const struct {
        const char* Name;
        bool ReadOnly;
        TreeKind Kind;
    } cases[] = {
        {"deep", true, {.Dirs = 150, .Deep = true}},
        {"wide, few handles", true, {.Dirs = 300, .Deep = false, .HandleLimit = 32}},
        {"deep, few handles", true, {.Dirs = 150, .Deep = true, .HandleLimit = 32}},
        {"every handle taken for a moment",
         false,
         {.Dirs = 300, .Deep = false, .HandleLimit = 64, .TakeHandlesAt = 40}},
        {"subdirectories off", true, {.Subdirs = false}},
        {"a protected directory and a size limit",
         true,
         {.Dirs = 150, .Protected = "d11", .MaxBytes = 2000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
#ifdef _WIN32
        if (c.Kind.HandleLimit > 0) {
            std::printf("Skipped on Windows, which has no small limit on handles: %s\n", c.Name);
            continue;
        }
#endif
        TreeKind oneThread = c.Kind;
        oneThread.HandleLimit = 0;
        oneThread.TakeHandlesAt = 0;
        const RunResult one = RunOn(11, 1, true, c.ReadOnly, oneThread);
        ASSERT_GT(one.Counters.FilesDeleted, c.Kind.Subdirs ? 20 : 0);
        const RunResult many = RunOn(11, 8, true, c.ReadOnly, c.Kind);
        ASSERT_FALSE(many.Lines.empty()) << "the walk in the child did not report";
        ExpectSameRun(many, one);
    }
}

#ifndef _WIN32

// Every worker holds a directory's handle and, while it clears a read-only
// file, one more: a run asks for eight, and gets no more workers than a
// quarter of its handle budget (a quarter of the limit on open files), so
// under a limit of 64 four delete beside the walk's own thread.
TEST(ParallelWalkTest, AHandleLimitCapsTheWorkers) {
    TempTree t;
    for (int d = 0; d < 40; ++d) {
        for (int f = 0; f < 10; ++f)
            t.MakeFile("tree/d" + std::to_string(d) + "/f" + std::to_string(f) + ".bak", "x");
    }
    const std::string root = t.Path("tree");
    for (const auto& [limit, most] : {std::pair{64, 4}, std::pair{4096, 8}}) {
        SCOPED_TRACE("a limit of " + std::to_string(limit));
        const auto result = test::RunInChild([&, limit = limit]() -> std::string {
            const rlimit lowered{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) return "SKIP: setrlimit";
            std::mutex mutex;
            std::set<std::thread::id> deleting;
            const std::thread::id walk = std::this_thread::get_id();
            SetCheckpointHook([&](Checkpoint point, const std::string&) {
                if (point != Checkpoint::BeforeDelete || std::this_thread::get_id() == walk) return;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    deleting.insert(std::this_thread::get_id());
                }
                // Slow enough that every worker there is gets a directory.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            });
            TestRig rig;
            rig.engine.DeletionThreads = 8;
            rig.SetPatterns({"*.BAK"});
            WalkDirectory(rig.engine, root);
            SetCheckpointHook(nullptr);
            return std::to_string(rig.State.Counters.FilesDeleted) + " " +
                   std::to_string(deleting.size());
        });
        ASSERT_TRUE(result.has_value());
        if (result->rfind("SKIP:", 0) == 0) GTEST_SKIP() << *result;
        EXPECT_EQ(*result, "400 " + std::to_string(most));
        // Made again for the next limit.
        for (int d = 0; d < 40; ++d) {
            for (int f = 0; f < 10; ++f)
                t.MakeFile("tree/d" + std::to_string(d) + "/f" + std::to_string(f) + ".bak", "x");
        }
    }
}

// A small tree whose run is known line by line, on one thread and on
// several: what the walkers share (the matching, the read-only rule, the
// hidden names, the log's lines and the totals) is checked against literal
// results, not against the other walker.
TEST(ParallelWalkTest, ASmallTreeEndsWithTheLinesAndTotalsItMust) {
    for (const size_t threads : {size_t{1}, size_t{8}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        TempTree t;
        t.MakeFile("tree/a.bak", "abc");
        t.MakeFile("tree/keep.txt", "keep");
        t.MakeFile("tree/.hid.bak", "hidden");
        t.MakeFile("tree/d1/b.BAK", "b");
        t.MakeFile("tree/d1/ro.bak", "ro");
        t.SetMode("tree/d1/ro.bak", 0444);
        t.MakeFile("tree/d1/d2/~x.y", "xy");
        t.MakeFile("tree/d1/d2/x.bak.txt", "no");
        t.MakeFile("tree/.hidden/c.bak", "c");
        TestRig rig;
        rig.engine.DeletionThreads = threads;
        rig.SetPatterns({"*.BAK", "~*.*"});
        WalkDirectory(rig.engine, t.Path("tree"));
        const std::string root = t.Path("tree");
        std::vector<std::string> lines = rig.LogLines();
        // The start directory's files come before its subdirectory's, and
        // those before the next level's; within a directory, the listing's order.
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], root + "/a.bak  :  OK   ( 3 Bytes )");
        EXPECT_EQ(lines[3], root + "/d1/d2/~x.y  :  OK   ( 2 Bytes )");
        std::sort(lines.begin() + 1, lines.begin() + 3);
        EXPECT_EQ(lines[1], root + "/d1/b.BAK  :  OK   ( 1 Bytes )");
        EXPECT_EQ(lines[2], root + "/d1/ro.bak  :  Access denied (5)");
        const RunCounters& counters = rig.State.Counters;
        EXPECT_EQ(counters.FilesFound, 4);
        EXPECT_EQ(counters.FilesDeleted, 3);
        EXPECT_EQ(counters.BytesDeleted, 6);
        EXPECT_EQ(counters.LogLine, 4);
        EXPECT_EQ(counters.UnopenedDirs, 0);
        EXPECT_EQ(rig.State.Progress.DirsDone, 3);
        for (const char* kept : {"tree/keep.txt", "tree/.hid.bak", "tree/d1/ro.bak",
                                 "tree/d1/d2/x.bak.txt", "tree/.hidden/c.bak"})
            EXPECT_TRUE(t.Exists(kept)) << kept;
    }
}

// A log that falls far behind (the commit stands still for a while): the
// workers stop deleting once 2,048 matches wait for their lines, a batch of
// 64 each at most beyond that (and the directory the commit is on, which
// never waits), and go on as the log catches up; no line is lost or out of
// place.
TEST(ParallelWalkTest, WorkersWaitForALogFarBehindAndLoseNoLine) {
    TempTree t;
    for (int d = 0; d < 6; ++d) {
        for (int f = 0; f < 700; ++f)
            t.MakeFile("tree/d" + std::to_string(d) + "/f" + std::to_string(f) + ".bak", "x");
    }
    TestRig rig;
    rig.engine.DeletionThreads = 8;
    rig.SetPatterns({"*.BAK"});
    std::atomic<int64_t> deletions{0};
    std::atomic<int64_t> mostAhead{0};
    // The commit stands still at its first message run until the workers are
    // a whole window ahead of the log, and a while longer, so that a worker
    // that does not wait has the time to run past the window; on a loaded
    // machine a commit merely slowed down may keep up with the workers.
    bool held = false;
    rig.Ui.OnProcessMessages = [&](int64_t) {
        if (held) return;
        held = true;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (mostAhead.load() < 2048 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    SetCheckpointHook([&](Checkpoint point, const std::string&) {
        if (point != Checkpoint::BeforeDelete) return;
        int64_t lines = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(rig.State.Lock);
            lines = rig.State.Counters.LogLine;
        }
        const int64_t ahead = ++deletions - lines;
        for (int64_t most = mostAhead;
             ahead > most && !mostAhead.compare_exchange_weak(most, ahead);) {
        }
    });
    WalkDirectory(rig.engine, t.Path("tree"));
    SetCheckpointHook(nullptr);
    EXPECT_EQ(rig.State.Counters.FilesDeleted, 4200);
    EXPECT_GE(mostAhead.load(), 2048);
    EXPECT_LE(mostAhead.load(), 2048 + 8 * 64 + 700);
    // Each directory's lines together, as on one thread.
    const std::vector<std::string> lines = rig.LogLines();
    ASSERT_EQ(lines.size(), 4200u);
    for (size_t i = 0; i < lines.size(); i += 700) {
        const std::string dir = lines[i].substr(0, lines[i].rfind('/'));
        for (size_t j = i; j < i + 700; ++j) ASSERT_EQ(lines[j].rfind(dir + "/f", 0), 0u) << j;
    }
}

#endif  // !_WIN32

// A cancel at any moment of a parallel run, confirmed while a worker
// deletes or while the commit writes lines (where the window's messages
// run): after it no deletion begins, and every file that is gone has its
// log line and is counted.
TEST(ParallelWalkTest, CancelStopsEveryThreadAndKeepsTheLogWhole) {
    for (const bool fromCommit : {false, true}) {
        for (const size_t threads : {2u, 8u}) {
            for (int stopAt :
                 fromCommit ? std::vector<int>{1, 20, 150} : std::vector<int>{1, 5, 20, 60, 150}) {
                SCOPED_TRACE(std::to_string(threads) + " threads, cancel after " +
                             std::to_string(stopAt) +
                             (fromCommit ? " message runs" : " deletions"));
                TempTree t;
                const std::vector<std::string> files = MakeRandomTree(t, 7);
                TestRig rig;
                rig.engine.DeletionThreads = threads;
                rig.SetPatterns({"*.*"});
                std::atomic<int> deletions{0};
                std::atomic<int> afterCancel{0};
                if (fromCommit) rig.Ui.AbortAfter(rig.State, stopAt);
                SetCheckpointHook([&](Checkpoint point, const std::string&) {
                    if (point != Checkpoint::BeforeDelete) return;
                    if (rig.State.Flags.AbortRequested) ++afterCancel;
                    if (++deletions == stopAt && !fromCommit) rig.State.Flags.AbortRequested = true;
                });
                WalkDirectory(rig.engine, t.Path("tree"));
                SetCheckpointHook(nullptr);
                // The deletions already past their last look when the flag was
                // set finish; none begins after it (at most one per thread was
                // under way, and the walk's own when the commit took the cancel).
                EXPECT_LE(afterCancel.load(), static_cast<int>(threads) + (fromCommit ? 1 : 0));
                ExpectEveryDeletionLogged(t, files, rig);
            }
        }
    }
}

// The start directory is worked on by the walk's own thread: its matches'
// lines are written batch by batch while it goes, as on one thread, not all
// at the end, so a large directory shows its progress.
TEST(ParallelWalkTest, TheStartDirectorysLinesComeWhileItIsWorkedOn) {
    TempTree t;
    t.MakeDir("tree");
    const int files = 300;
    for (int i = 0; i < files; ++i) t.MakeFile("tree/f" + std::to_string(i) + ".bak", "x");
    TestRig rig;
    rig.engine.DeletionThreads = 4;
    rig.SetPatterns({"*.BAK"});
    int deletions = 0;
    int64_t linesAtLastDeletion = -1;
    SetCheckpointHook([&](Checkpoint point, const std::string&) {
        if (point != Checkpoint::BeforeDelete || ++deletions != files) return;
        std::lock_guard<std::recursive_mutex> lock(rig.State.Lock);
        linesAtLastDeletion = rig.State.Counters.LogLine;
    });
    WalkDirectory(rig.engine, t.Path("tree"));
    SetCheckpointHook(nullptr);
    EXPECT_EQ(rig.State.Counters.FilesDeleted, files);
    EXPECT_GE(linesAtLastDeletion, files - 64);
    EXPECT_LT(linesAtLastDeletion, files);
}

// The Cancel button's way: the run is paused while the question is up, then
// either ended (Yes) or let go on (No). While paused no deletion starts
// beyond the one each thread had already begun; after Yes none at all; after
// No the run deletes everything, as if nothing had happened.
TEST(ParallelWalkTest, PausedWhileTheCancelQuestionIsUpThenYesOrNo) {
    RunResult uncancelled;
    {
        TempTree t;
        const std::vector<std::string> files = MakeRandomTree(t, 8);
        TestRig rig;
        rig.engine.DeletionThreads = 8;
        rig.SetPatterns({"*.*"});
        uncancelled = Walk(rig, t, files);
    }
    for (const bool yes : {true, false}) {
        for (int askAt : {1, 30, 120}) {
            SCOPED_TRACE(std::string(yes ? "Yes" : "No") + " at deletion " + std::to_string(askAt));
            TempTree t;
            const std::vector<std::string> files = MakeRandomTree(t, 8);
            TestRig rig;
            rig.engine.DeletionThreads = 8;
            rig.SetPatterns({"*.*"});
            std::mutex mutex;
            std::condition_variable asked;
            bool ask = false;
            std::atomic<int> deletions{0};
            std::atomic<int> whilePaused{0};
            std::atomic<int> afterYes{0};
            SetCheckpointHook([&](Checkpoint point, const std::string&) {
                if (point != Checkpoint::BeforeDelete) return;
                if (rig.State.Flags.AbortRequested) ++afterYes;
                if (rig.State.Pause.Paused()) ++whilePaused;
                if (++deletions == askAt) {
                    std::lock_guard<std::mutex> lock(mutex);
                    ask = true;
                    asked.notify_all();
                }
            });
            std::thread window([&] {
                std::unique_lock<std::mutex> lock(mutex);
                if (!asked.wait_for(lock, std::chrono::seconds(10), [&] { return ask; })) return;
                rig.State.Pause.Pause();
                // The deletions under way when the question came up finish meanwhile.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (yes) rig.State.Flags.AbortRequested = true;
                rig.State.Pause.Resume();
            });
            WalkDirectory(rig.engine, t.Path("tree"));
            window.join();
            SetCheckpointHook(nullptr);
            EXPECT_LE(whilePaused.load(), 8);
            EXPECT_EQ(afterYes.load(), 0);
            ExpectEveryDeletionLogged(t, files, rig);
            if (!yes) {
                EXPECT_EQ(rig.State.Counters.FilesDeleted, uncancelled.Counters.FilesDeleted);
                EXPECT_EQ(rig.State.Progress.DirsDone, uncancelled.DirsDone);
            }
        }
    }
}

}  // namespace
}  // namespace tidora
