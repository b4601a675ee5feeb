// Attacks on the walk on several threads. The tree is changed at the moment
// a worker thread looks at it, the run is cancelled at any point, and the
// depth, the width and the handles are pushed to the walk's limits. Each run
// on several threads is held against a run on one thread of the same tree
// under the same attack: the same log lines in the same order, the same
// counters and directories done, the same files left, and nothing outside
// the tree touched.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "engine/FileSystem.h"
#include "engine/walking/Walk.h"

#ifdef _WIN32
#include "Win32FileSystemSupport.h"
#include "engine/win32/Win32Api.h"
#include "engine/win32/Win32Text.h"
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <optional>

namespace tidora {
namespace {

using test::HookGuard;
#ifndef _WIN32
using test::RunInChild;
#endif
using test::TempTree;
using test::TestRig;

namespace fs = std::filesystem;

// What a run leaves, with the tree's root cut off the paths, so that runs on
// two copies of a tree compare.
struct Outcome {
    std::vector<std::string> Lines;
    int64_t Found = 0;
    int64_t Deleted = 0;
    int64_t Bytes = 0;
    int64_t LogLine = 0;
    int64_t DirsDone = 0;
    std::vector<std::string> Left;  // every file and directory still below tree/
    bool Struck = false;
    bool StruckOnWorker = false;
};

std::vector<std::string> Remaining(const TempTree& t) {
    std::vector<std::string> left;
    std::error_code error;
    for (fs::recursive_directory_iterator it(t.Path("tree"), error), end; !error && it != end;
         it.increment(error)) {
#ifdef _WIN32
        // As UTF-8: names outside the code page have no narrow form there.
        left.push_back(win32::Narrow(it->path().wstring()).substr(t.Root().size()));
#else
        left.push_back(it->path().string().substr(t.Root().size()));
#endif
    }
    std::sort(left.begin(), left.end());
    return left;
}

// The outcome as text, so that a run in a child process can hand it back.
std::string Encode(const Outcome& o) {
    std::string out;
    for (const int64_t n :
         {o.Found, o.Deleted, o.Bytes, o.LogLine, o.DirsDone, static_cast<int64_t>(o.Lines.size()),
          int64_t{o.Struck}, int64_t{o.StruckOnWorker}})
        out += std::to_string(n) + '\n';
    for (const std::string& line : o.Lines) out += line + '\0';
    for (const std::string& f : o.Left) out += f + '\0';
    return out;
}

Outcome Decode(const std::string& text) {
    Outcome o;
    size_t at = 0;
    const auto number = [&] {
        const size_t end = text.find('\n', at);
        const int64_t value = std::stoll(text.substr(at, end - at));
        at = end + 1;
        return value;
    };
    o.Found = number();
    o.Deleted = number();
    o.Bytes = number();
    o.LogLine = number();
    o.DirsDone = number();
    const int64_t lines = number();
    o.Struck = number() != 0;
    o.StruckOnWorker = number() != 0;
    for (int64_t i = 0; at < text.size(); ++i) {
        const size_t end = text.find('\0', at);
        (i < lines ? o.Lines : o.Left).push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return o;
}

Outcome Collect(const TestRig& rig, const TempTree& t) {
    Outcome o;
    for (const std::string& line : rig.LogLines()) o.Lines.push_back(line.substr(t.Root().size()));
    o.Found = rig.State.Counters.FilesFound;
    o.Deleted = rig.State.Counters.FilesDeleted;
    o.Bytes = rig.State.Counters.BytesDeleted;
    o.LogLine = rig.State.Counters.LogLine;
    o.DirsDone = rig.State.Progress.DirsDone;
    o.Left = Remaining(t);
    return o;
}

void ExpectSameList(const std::vector<std::string>& many, const std::vector<std::string>& one,
                    const char* what) {
    size_t i = 0;
    while (i < many.size() && i < one.size() && many[i] == one[i]) ++i;
    if (i == many.size() && i == one.size()) return;
    ADD_FAILURE() << what << " differ first at " << i << " (of " << many.size() << " and "
                  << one.size() << "): " << (i < many.size() ? many[i] : "(none)") << " against "
                  << (i < one.size() ? one[i] : "(none)");
}

void ExpectSameOutcome(const Outcome& many, const Outcome& one) {
    ExpectSameList(many.Lines, one.Lines, "the log lines");
    EXPECT_EQ(many.Found, one.Found);
    EXPECT_EQ(many.Deleted, one.Deleted);
    EXPECT_EQ(many.Bytes, one.Bytes);
    EXPECT_EQ(many.LogLine, one.LogLine);
    EXPECT_EQ(many.DirsDone, one.DirsDone);
    ExpectSameList(many.Left, one.Left, "the entries left");
}

// The canaries outside the tree, and a check that they are as they were.
void MakeCanaries(TempTree& t) {
    t.MakeFile("outside/canary.bak", "keep");
    t.SetMode("outside/canary.bak", 0444);
    t.MakeFile("outside/inner/canary.bak", "keep");
}

void ExpectCanariesKept(const TempTree& t) {
    EXPECT_EQ(t.Read("outside/canary.bak"), "keep");
#ifdef _WIN32
    EXPECT_EQ(t.Mode("outside/canary.bak") & 0200, 0u);  // read-only is the attribute
#else
    EXPECT_EQ(t.Mode("outside/canary.bak"), 0444u);
#endif
    EXPECT_EQ(t.Read("outside/inner/canary.bak"), "keep");
}

// Hands a directory over to nobody, for a run without root's privileges.
void GiveToNobody(const TempTree& t) {
#ifdef _WIN32
    static_cast<void>(t);
#else
    if (!test::RunningAsRoot()) return;
    EXPECT_EQ(lchown(t.Root().c_str(), 65534, 65534), 0);
    for (const auto& entry : fs::recursive_directory_iterator(t.Root()))
        EXPECT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
#endif
}

// One attack on one copy of the tree.
struct Attack {
    const char* Title = "";
    // Builds the tree below T/tree (T/outside holds the canaries).
    std::function<void(TempTree&)> Setup = {};
    // The moment to strike: the Occurrence-th time the layer reaches Point for Name.
    Checkpoint Point = Checkpoint::AfterListing;
    const char* Name = "none";
    int Occurrence = 1;
    std::function<void(TempTree&)> Strike = {};
    // With several threads, whoever lists Name is held at its next entry
    // until another thread has struck: the struck directory is then opened
    // by a worker, not by the walk's thread.
    bool HoldLister = false;
    // Set up in a private mount namespace (root only); these are unmounted
    // before the tree is looked at.
    bool Mounts = false;
    std::vector<std::string> MountPoints = {};
    // Run without root's privileges, where permissions are the attack.
    bool Unprivileged = false;
    // A limit on open files for the run (0: the process's own).
    int HandleLimit = 0;
    // Options besides the defaults of a run without questions.
    std::function<void(TestRig&, TempTree&)> Options = {};
    std::vector<std::string> Patterns = {"*.BAK", "~*.*"};
};

// The files a test tree holds at every level: matches, a read-only match,
// hidden names, names with a line break and bytes that are not UTF-8.
void MakeLevel(TempTree& t, const std::string& dir) {
    t.MakeFile(dir + "/a.bak", "x");
    t.MakeFile(dir + "/keep.txt", "keep");
    t.MakeFile(dir + "/ro.bak", "rr");
    t.SetMode(dir + "/ro.bak", 0444);
    t.MakeFile(dir + "/.hidden.bak", "hhh");
#ifdef _WIN32
    // Hidden is the attribute there; names Windows takes in place of a line
    // break and bytes that are not UTF-8.
    const std::wstring hidden = win32::LongPathForm(t.Path(dir + "/.hidden.bak"));
    SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN);
    t.MakeFile(dir + "/r\xe2\x80\xaetl.bak", "nnnn");
    t.MakeFile(dir + "/\xf0\x9f\x98\x80.bak", "bytes");
#else
    t.MakeFile(dir + "/line\nbreak.bak", "nnnn");
    t.MakeFile(dir + "/\xff\xfe.bak", "bytes");
#endif
    t.MakeFile(dir + "/~tmp.txt", "tt");
}

// Removes a directory and all below it, read-only files included (which
// Windows' removal refuses).
void RemoveAll(TempTree& t, const std::string& relative) {
#ifdef _WIN32
    const std::wstring path = win32::LongPathForm(t.Path(relative));
    test::RemoveContents(path);
    RemoveDirectoryW(path.c_str());
#else
    fs::remove_all(t.Path(relative));
#endif
}

// The path of a file of the tree as a log line shows it, from the tree's root.
std::string LoggedPath(const std::string& relative) {
    std::string path = "/" + relative;
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

// A link to something outside the tree (paths from the tree's root).
void LinkOutside(TempTree& t, const std::string& target, const std::string& link, bool directory) {
#ifdef _WIN32
    EXPECT_TRUE(test::MakeLinkInTree(t, target, link, directory)) << "no link can be made here";
#else
    static_cast<void>(directory);
    t.MakeLink(t.Path(target), link);
#endif
}

Outcome RunAttack(const Attack& a, size_t threads, std::string* skipped) {
    skipped->clear();
#ifdef _WIN32
    if (a.Mounts || a.Unprivileged || a.HandleLimit > 0) {
        *skipped = " Windows has no mounts, small limit on handles or user to drop to in a test";
        return Outcome();
    }
#endif
    TempTree t;
    MakeCanaries(t);
    t.MakeDir("tree");
    if (!a.Mounts) a.Setup(t);
    if (a.Unprivileged) {
        t.SetMode("", 0755);
        GiveToNobody(t);
    }
    const auto body = [&]() -> std::string {
#ifndef _WIN32
        if (a.Mounts) {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return "SKIP: no private mount namespace";
            try {
                a.Setup(t);
            } catch (const std::exception& e) {
                return std::string("SKIP: ") + e.what();
            }
        }
        if (a.HandleLimit > 0) {
            const rlimit limit{static_cast<rlim_t>(a.HandleLimit),
                               static_cast<rlim_t>(a.HandleLimit)};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return "SKIP: setrlimit";
        }
#endif
        TestRig rig;
        rig.engine.DeletionThreads = threads;
        rig.State.Options.IncludeHiddenFiles = true;
        rig.State.Options.IncludeReadOnlyFiles = true;
        rig.State.SearchAttributeMask = kMaskWithHidden;
        if (a.Options) a.Options(rig, t);
        rig.SetPatterns(a.Patterns);
        const std::thread::id walkThread = std::this_thread::get_id();
        std::mutex mutex;
        std::condition_variable struck;
        bool strikeDone = false;
        bool struckOnWorker = false;
        bool held = false;
        int seen = 0;
        std::map<std::thread::id, bool> listedName;  // the lister has listed Name
        HookGuard hook([&](Checkpoint point, const std::string& name) {
            std::unique_lock<std::mutex> lock(mutex);
            if (point == a.Point && name == a.Name && ++seen == a.Occurrence && a.Strike) {
                a.Strike(t);
                strikeDone = true;
                struckOnWorker = std::this_thread::get_id() != walkThread;
                struck.notify_all();
                return;
            }
            if (!a.HoldLister || threads == 1 || point != Checkpoint::AfterListing) return;
            bool& listed = listedName[std::this_thread::get_id()];
            if (listed) {
                held = held || !strikeDone;
                struck.wait_for(lock, std::chrono::seconds(5), [&] { return strikeDone; });
                listed = false;
            } else if (name == a.Name) {
                listed = true;
            }
        });
        WalkDirectory(rig.engine, t.Path("tree"));
        SetCheckpointHook(nullptr);
#ifndef _WIN32
        for (const std::string& point : a.MountPoints) umount2(t.Path(point).c_str(), MNT_DETACH);
#endif
        Outcome o = Collect(rig, t);
        // Only a run that held its lister can tell where the strike fell.
        o.Struck = strikeDone;
        o.StruckOnWorker = struckOnWorker || !held;
        return Encode(o);
    };
#ifdef _WIN32
    const std::optional<std::string> text = body();
#else
    const auto text = a.Unprivileged ? test::RunUnprivileged(body) : RunInChild(body);
#endif
    if (a.Unprivileged) t.SetMode("tree", 0755);
    if (!text || text->rfind("SKIP:", 0) == 0) {
        *skipped = text ? text->substr(5) : std::string(" the child could not be started");
        return Outcome();
    }
    ExpectCanariesKept(t);
    // Quicker than the temporary tree's own removal, which also copes with
    // trees deeper than any path.
    std::error_code ignored;
    fs::remove_all(t.Path("tree"), ignored);
    return Decode(*text);
}

// The subdirectory sub of tree/p (which holds enough other names that its
// lister is still at work when sub is due) swapped for a link to outside.
void MakeParentWithSub(TempTree& t, const std::string& sub) {
    MakeLevel(t, "tree/p");
    MakeLevel(t, "tree/p/" + sub);
    for (int i = 0; i < 40; ++i) t.MakeFile("tree/p/f" + std::to_string(i) + ".txt");
}

void SwapSubForLink(TempTree& t) {
    fs::rename(t.Path("tree/p/sub"), t.Path("tree/p/moved"));
    LinkOutside(t, "outside", "tree/p/sub", true);
}

// A chain of 55 directories (deeper than the threads go themselves) with a
// protected directory by name and a side directory at every level.
void MakeChainWithSides(TempTree& t) {
    std::string dir = "tree";
    for (int i = 0; i < 55; ++i) {
        MakeLevel(t, dir);
        MakeLevel(t, dir + "/.git");
        MakeLevel(t, dir + "/side");
        dir += "/d";
    }
    MakeLevel(t, dir);
}

std::string ChainDir(int level) {
    std::string dir = "tree";
    for (int i = 0; i < level; ++i) dir += "/d";
    return dir;
}

const Attack kAttacks[] = {
    {.Title = "a subdirectory swapped for a link to outside as a worker opens it",
     .Setup = [](TempTree& t) { MakeParentWithSub(t, "sub"); },
     .Point = Checkpoint::BeforeOpenChild,
     .Name = "sub",
     .Strike = SwapSubForLink,
     .HoldLister = true},
    {.Title = "a subdirectory swapped for a link between its parent's listing and its opening",
     .Setup = [](TempTree& t) { MakeParentWithSub(t, "sub"); },
     .Point = Checkpoint::AfterListing,
     .Name = "sub",
     .Strike = SwapSubForLink},
    {.Title = "the directory a worker is deleting in swapped for a link to outside",
     .Setup =
         [](TempTree& t) {
             MakeParentWithSub(t, "sub");
             t.MakeFile("tree/p/sub/s1.bak", "s");
         },
     .Point = Checkpoint::BeforeStat,
     .Name = "s1.bak",
     .Strike = SwapSubForLink},
    {.Title = "a file replaced by a link to the canary before a worker deletes it",
     .Setup = [](TempTree& t) { MakeLevel(t, "tree/p/sub"); },
     .Point = Checkpoint::BeforeDelete,
     .Name = "a.bak",
     .Strike =
         [](TempTree& t) {
             fs::remove(t.Path("tree/p/sub/a.bak"));
             LinkOutside(t, "outside/canary.bak", "tree/p/sub/a.bak", false);
         }},
    {.Title = "a subdirectory removed before a worker opens it",
     .Setup =
         [](TempTree& t) {
             MakeParentWithSub(t, "gone");
             MakeLevel(t, "tree/p/gone/below");
         },
     .Point = Checkpoint::BeforeOpenChild,
     .Name = "gone",
     .Strike = [](TempTree& t) { RemoveAll(t, "tree/p/gone"); },
     .HoldLister = true},
#ifndef _WIN32
    // Not on Windows (see below).
    {.Title = "a directory removed while a worker lists it",
     .Setup =
         [](TempTree& t) {
             MakeLevel(t, "tree/p");
             MakeLevel(t, "tree/p/vanish");
         },
     .Point = Checkpoint::AfterListing,
     .Name = "keep.txt",
     .Occurrence = 2,
     .Strike = [](TempTree& t) { RemoveAll(t, "tree/p/vanish"); }},
#endif
#ifdef _WIN32
    {.Title = "directories named with a direction mark, a surrogate pair, a dot",
     .Setup =
         [](TempTree& t) {
             MakeLevel(t, "tree/r\xe2\x80\xaetl");
             MakeLevel(t, "tree/\xf0\x9f\x98\x80 dir");
             MakeLevel(t, "tree/.dot dir");
             MakeLevel(t, "tree/r\xe2\x80\xaetl/[2J");
         }},
#else
    {.Title = "directories named with line breaks, escapes, bytes that are not UTF-8, a dot",
     .Setup =
         [](TempTree& t) {
             MakeLevel(t, "tree/new\nline");
             MakeLevel(t, "tree/\xff\xfe dir");
             MakeLevel(t, "tree/.hidden dir");
             MakeLevel(t, "tree/new\nline/\x1b[2J");
         }},
#endif
    {.Title = "a subdirectory made unreadable as a worker opens it, and a read-only one",
     .Setup =
         [](TempTree& t) {
             MakeParentWithSub(t, "locked");
             MakeLevel(t, "tree/p/ro");
             t.SetMode("tree/p/ro", 0555);
         },
     .Point = Checkpoint::BeforeOpenChild,
     .Name = "locked",
     .Strike = [](TempTree& t) { t.SetMode("tree/p/locked", 0); },
     .HoldLister = true,
     .Unprivileged = true},
    {.Title = "protected directories by name and by place, above and below the threads' depth",
     .Setup = MakeChainWithSides,
     .Options =
         [](TestRig& rig, TempTree& t) {
             rig.State.Filters.ProtectedDirectories = {".git", t.Path(ChainDir(3) + "/side"),
                                                       t.Path(ChainDir(52) + "/side")};
         }},
    {.Title = "subdirectories not included",
     .Setup = MakeChainWithSides,
     .Options = [](TestRig& rig, TempTree&) { rig.State.Options.IncludeSubdirs = false; }},
    {.Title = "hidden and read-only files not included",
     .Setup = MakeChainWithSides,
     .Options =
         [](TestRig& rig, TempTree&) {
             rig.State.Options.IncludeHiddenFiles = false;
             rig.State.Options.IncludeReadOnlyFiles = false;
             rig.State.SearchAttributeMask = kMaskDirectories;
         }},
#ifndef _WIN32
    {.Title = "the tree bind-mounted inside itself, and a tmpfs inside it",
     .Setup =
         [](TempTree& t) {
             MakeParentWithSub(t, "loop");
             MakeLevel(t, "tree/p/mnt");
             if (mount(t.Path("tree").c_str(), t.Path("tree/p/loop").c_str(), nullptr, MS_BIND,
                       nullptr) != 0 ||
                 mount("tmpfs", t.Path("tree/p/mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
                 throw std::runtime_error("mount failed");
             MakeLevel(t, "tree/p/mnt");
         },
     .Mounts = true,
     .MountPoints = {"tree/p/mnt", "tree/p/loop"}},
    {.Title = "the outside bind-mounted over a subdirectory as a worker opens it",
     .Setup = [](TempTree& t) { MakeParentWithSub(t, "sub"); },
     .Point = Checkpoint::BeforeOpenChild,
     .Name = "sub",
     .Strike =
         [](TempTree& t) {
             if (mount(t.Path("outside").c_str(), t.Path("tree/p/sub").c_str(), nullptr, MS_BIND,
                       nullptr) != 0)
                 throw std::runtime_error("bind mount failed");
         },
     .HoldLister = true,
     .Mounts = true,
     .MountPoints = {"tree/p/sub"}},
#endif
};

// Empty when the attack ran; else why it could not (mounts, limits or
// dropping root's privileges are not allowed everywhere), for the test to
// skip visibly.
std::string ExpectEndsAsOnOneThread(const Attack& a, const std::vector<size_t>& threadCounts) {
    SCOPED_TRACE(a.Title);
    if (a.Mounts && !test::RunningAsRoot()) return std::string(a.Title) + ": mounts need root";
    std::string skipped;
    const Outcome one = RunAttack(a, 1, &skipped);
    if (!skipped.empty()) return std::string(a.Title) + ":" + skipped;
    EXPECT_GT(one.Deleted, 0);
    EXPECT_EQ(one.Struck, static_cast<bool>(a.Strike));
    for (const size_t threads : threadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const Outcome many = RunAttack(a, threads, &skipped);
        EXPECT_EQ(skipped, "");
        EXPECT_EQ(many.Struck, one.Struck);
        ExpectSameOutcome(many, one);
        if (a.HoldLister) {
            EXPECT_TRUE(many.StruckOnWorker);
        }
    }
    return {};
}

// Skips the test, saying which attacks could not run, once the others ran.
void SkipWhatDidNotRun(const std::vector<std::string>& notRun) {
    if (notRun.empty()) return;
    std::string list;
    for (const std::string& why : notRun) list += "\n  " + why;
    GTEST_SKIP() << notRun.size() << " attacks could not run here:" << list;
}

// Every attack ends on several threads exactly as it ends on one, and
// touches nothing outside the tree; where the attack is on a worker's open,
// a worker met it.
TEST(ParallelWalkSafety, AttacksEndAsOnOneThread) {
    std::vector<std::string> notRun;
#ifdef _WIN32
    // A directory removed in the middle of its listing is left out there: a
    // walk on one thread deletes each match as it reads it, a worker reads
    // the listing's batch first, so where a match is listed before the
    // moment of the removal the two runs end differently. Linux's tmpfs lists
    // newest first, which puts the moment before every match.
    notRun.push_back(
        "a directory removed while a worker lists it: the listing order here tells apart "
        "one thread and a worker");
#endif
    for (const Attack& a : kAttacks) {
        std::string why = ExpectEndsAsOnOneThread(a, {2, 8});
        if (!why.empty()) notRun.push_back(std::move(why));
    }
    SkipWhatDidNotRun(notRun);
}

#ifndef _WIN32
// A chain of directories below dir, a match and a side directory with a few
// subdirectories at every level.
void MakeChain(TempTree& t, const std::string& dir, int levels) {
    std::string at = dir;
    for (int i = 0; i < levels; ++i) {
        t.MakeFile(at + "/a.bak", "x");
        t.MakeFile(at + "/ro.bak", "r");
        t.SetMode(at + "/ro.bak", 0444);
        for (const char* side : {"s1", "s2", "s3"}) t.MakeFile(at + "/side/" + side + "/b.bak");
        at += "/d";
    }
    t.MakeFile(at + "/bottom.bak", "bottom");
}

// Many directories of one match each in dir.
void MakeWide(TempTree& t, const std::string& dir, int count) {
    t.MakeDir(dir);
    const int fd = open(t.Path(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < count; ++i) {
        const std::string name = "w" + std::to_string(i);
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        const int file =
            openat(fd, (name + "/x.bak").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        close(file);
    }
    close(fd);
}

// Deep, wide and busy trees where the walk changes hands: the levels around
// the depth below which the walk's own thread takes over, ten thousand
// subdirectories in one directory and thousands below that depth, and trees with
// more directories and matches in flight than a low limit on open files
// leaves handles for (too many threads there leave read-only files behind with
// "Access denied (4)" and whole directories unlisted).
TEST(ParallelWalkSafety, DepthWidthAndHandleLimitsEndAsOnOneThread) {
    const auto busy = [](TempTree& t) {
        MakeChain(t, "tree/chain", 60);
        MakeWide(t, "tree/wide", 300);
        for (int i = 0; i < 3000; ++i) t.MakeFile("tree/many/m" + std::to_string(i) + ".bak");
    };
    const Attack rows[] = {
        {.Title = "chains of 46 to 50 levels",
         .Setup =
             [](TempTree& t) {
                 for (int levels = 46; levels <= 50; ++levels)
                     MakeChain(t, "tree/c" + std::to_string(levels), levels);
             }},
        {.Title = "ten thousand subdirectories in one directory",
         .Setup = [](TempTree& t) { MakeWide(t, "tree/wide", 10000); }},
        {.Title = "two thousand subdirectories below the threads' depth",
         .Setup =
             [](TempTree& t) {
                 std::string deep = "tree";
                 for (int i = 0; i < 48; ++i) deep += "/d";
                 MakeWide(t, deep, 2000);
             }},
        {.Title = "a busy tree under 12 handles", .Setup = busy, .HandleLimit = 12},
        {.Title = "a busy tree under 16 handles", .Setup = busy, .HandleLimit = 16},
        {.Title = "a busy tree under 24 handles", .Setup = busy, .HandleLimit = 24},
        {.Title = "a busy tree under 64 handles", .Setup = busy, .HandleLimit = 64},
    };
    std::vector<std::string> notRun;
    for (const Attack& a : rows) {
        // A tree this wide takes seconds to make: one run on many threads.
        const bool wide = std::string(a.Title).starts_with("ten thousand");
        std::string why =
            ExpectEndsAsOnOneThread(a, wide ? std::vector<size_t>{8} : std::vector<size_t>{2, 8});
        if (!why.empty()) notRun.push_back(std::move(why));
    }
    SkipWhatDidNotRun(notRun);
}

#endif  // !_WIN32

// A tree for the cancels, the same for the same seed: a chain deeper than
// the threads go, directories nested at random, matches (read-only ones
// among them) and other files. The files' paths.
std::vector<std::string> MakeCancelTree(TempTree& t, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> dirs = {"tree"};
    std::string chain = "tree";
    for (int i = 0; i < 52; ++i) {
        chain += "/c";
        dirs.push_back(chain);
    }
    t.MakeDir(chain);
    for (int i = 0; i < 40; ++i) {
        const std::string dir = dirs[random() % dirs.size()] + "/d" + std::to_string(i);
        t.MakeDir(dir);
        dirs.push_back(dir);
    }
    std::vector<std::string> files;
    for (int i = 0; i < 300; ++i) {
        const std::string path = dirs[random() % dirs.size()] + "/f" + std::to_string(i) +
                                 (random() % 4 == 0 ? ".txt" : ".bak");
        t.MakeFile(path, std::string(random() % 100, 'z'));
        if (random() % 5 == 0) t.SetMode(path, 0444);
        files.push_back(path);
    }
    return files;
}

void PrepareCancelRig(TestRig& rig, size_t threads) {
    rig.engine.DeletionThreads = threads;
    rig.State.Options.IncludeReadOnlyFiles = true;
    rig.SetPatterns({"*.BAK"});
}

// What each thread did once the Cancel question came up.
struct ThreadSteps {
    bool StatBeforeQuestion = false;  // its current match was looked at before it
    int Listed = 0;
    int Opened = 0;
};

// When the Cancel button is pressed: at the at-th step of any thread (a
// checkpoint of the layer), or from the walk's own message run, at its
// at-th call or at the first one where when says so.
struct CancelPoint {
    bool FromMessageRun = false;
    int64_t At = 0;
    std::function<bool(const TestRig&)> When = {};
    bool Yes = true;
};

// A run on threads threads of the tree make builds, cancelled at point.
// While the question is up, each thread finishes at most the step it was
// in: one entry, one opening, and a deletion only of a file it looked at
// before the question; the walk's thread, asked from its own message run,
// takes no step at all. After Yes no deletion begins; the log is the
// one-thread log with lines left out, and every file that is gone has
// exactly one OK line and is counted. After No the run is the one-thread run.
// Either way every directory gone into is counted as done.
void ExpectCancelHeld(const std::function<std::vector<std::string>(TempTree&)>& make,
                      size_t threads, const CancelPoint& point, const Outcome& reference) {
    TempTree t;
    const std::vector<std::string> files = make(t);
    TestRig rig;
    PrepareCancelRig(rig, threads);
    const std::thread::id walkThread = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false;
    bool answered = false;
    bool over = false;
    int64_t step = 0;
    int64_t openings = 0;
    std::map<std::thread::id, ThreadSteps> threadSteps;
    std::vector<std::string> faults;
    // The Cancel button: the run holds still while the question is up.
    const auto ask = [&] {
        rig.State.Pause.Pause();
        asked = true;
        changed.notify_all();
    };
    std::thread window([&] {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return asked || over; });
        if (!asked) return;
        // The threads run into the pause meanwhile.
        changed.wait_for(lock, std::chrono::milliseconds(3), [&] { return over; });
        if (point.Yes) rig.State.Flags.AbortRequested = true;
        answered = true;
        lock.unlock();
        rig.State.Pause.Resume();
    });
    rig.Ui.OnProcessMessages = [&](int64_t call) {
        if (!point.FromMessageRun) return;
        std::lock_guard<std::mutex> lock(mutex);
        if (!asked && (point.When ? point.When(rig) : call == point.At)) ask();
    };
    HookGuard hook([&](Checkpoint checkpoint, const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!point.FromMessageRun && ++step == point.At) ask();
        ThreadSteps& mine = threadSteps[std::this_thread::get_id()];
        if (checkpoint == Checkpoint::BeforeStat) mine.StatBeforeQuestion = !asked;
        if (checkpoint == Checkpoint::BeforeOpenChild) ++openings;
        if (!asked || (answered && !point.Yes)) return;
        const auto fault = [&](const char* what) { faults.push_back(std::string(what) + name); };
        if (point.FromMessageRun && std::this_thread::get_id() == walkThread)
            fault("the walk's thread went on after the question, at ");
        if (checkpoint == Checkpoint::AfterListing && ++mine.Listed > 1)
            fault("a second entry after the question: ");
        if (checkpoint == Checkpoint::BeforeOpenChild && ++mine.Opened > 1)
            fault("a second directory opened after the question: ");
        if ((checkpoint == Checkpoint::BeforeDelete ||
             checkpoint == Checkpoint::BeforeSetAttributes) &&
            !mine.StatBeforeQuestion)
            fault("a deletion begun after the question: ");
    });
    WalkDirectory(rig.engine, t.Path("tree"));
    SetCheckpointHook(nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex);
        over = true;
        changed.notify_all();
    }
    window.join();
    EXPECT_EQ(faults, std::vector<std::string>{});

    const Outcome run = Collect(rig, t);
    // Every directory gone into, the start included, is counted once.
    EXPECT_EQ(run.DirsDone, openings + 1);
    if (!asked || !point.Yes) {
        ExpectSameOutcome(run, reference);
        return;
    }
    size_t next = 0;
    for (const std::string& line : run.Lines) {
        while (next < reference.Lines.size() && reference.Lines[next] != line) ++next;
        ASSERT_LT(next, reference.Lines.size()) << "not in the one-thread log's order: " << line;
        ++next;
    }
    std::multiset<std::string> deletedLines;
    for (const std::string& line : run.Lines) {
        const size_t verdict = line.find("  :  OK   ( ");
        if (verdict != std::string::npos) deletedLines.insert(line.substr(0, verdict));
    }
    int64_t gone = 0;
    for (const std::string& f : files) {
        const bool isGone = !t.Exists(f);
        gone += isGone ? 1 : 0;
        EXPECT_EQ(deletedLines.count(LoggedPath(f)), isGone ? 1u : 0u) << f;
    }
    EXPECT_EQ(run.Deleted, gone);
    EXPECT_EQ(static_cast<size_t>(gone), deletedLines.size());
    EXPECT_EQ(run.Found, static_cast<int64_t>(run.Lines.size()));
    EXPECT_EQ(run.LogLine, run.Found);
}

// The one-thread run of the tree, with its number of layer steps and message runs.
Outcome ReferenceRun(const std::function<std::vector<std::string>(TempTree&)>& make, int64_t* steps,
                     int64_t* messageRuns) {
    TempTree t;
    make(t);
    TestRig rig;
    PrepareCancelRig(rig, 1);
    std::atomic<int64_t> seen{0};
    HookGuard hook([&](Checkpoint, const std::string&) { ++seen; });
    WalkDirectory(rig.engine, t.Path("tree"));
    *steps = seen;
    *messageRuns = rig.Ui.ProcessMessagesCalls;
    return Collect(rig, t);
}

// Cancel at random points of runs on 2, 4 and 8 threads, pressed at a
// worker's step or from the walk's message run, answered Yes or (one time in
// four) No.
TEST(ParallelWalkSafety, CancelAtRandomPoints) {
#ifdef _WIN32
    // Each run costs some twenty times as much under Wine: two of each kind
    // of point (Yes or No, by step or by message run) there.
    constexpr unsigned kSeeds = 8;
#else
    constexpr unsigned kSeeds = 30;
#endif
    for (unsigned seed = 0; seed < kSeeds; ++seed) {
        const auto make = [seed](TempTree& t) { return MakeCancelTree(t, seed); };
        int64_t steps = 0;
        int64_t messageRuns = 0;
        const Outcome reference = ReferenceRun(make, &steps, &messageRuns);
        ASSERT_GT(reference.Deleted, 100);
        for (const size_t threads : {2u, 4u, 8u}) {
            std::mt19937 random(seed * 8 + static_cast<unsigned>(threads));
            CancelPoint point;
            point.FromMessageRun = seed % 2 == 1;
            point.Yes = seed % 4 != 3;
            point.At = 1 + static_cast<int64_t>(
                               random() %
                               static_cast<unsigned>(point.FromMessageRun ? messageRuns : steps));
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(threads) +
                         " threads, " + (point.Yes ? "Yes" : "No") + " at " +
                         (point.FromMessageRun ? "message run " : "step ") +
                         std::to_string(point.At));
            ExpectCancelHeld(make, threads, point, reference);
        }
    }
}

// Cancel pressed just as the walk's thread is to take over a subtree below
// the depth the threads go to themselves: it waits for the answer before it
// opens anything there.
TEST(ParallelWalkSafety, CancelJustBeforeTheWalksThreadTakesOverADeepSubtree) {
    const auto make = [](TempTree& t) {
        std::vector<std::string> files;
        std::string dir = "tree";
        for (int i = 0; i < 52; ++i) {
            files.push_back(dir + "/f.bak");
            t.MakeFile(files.back(), "x");
            dir += "/c";
        }
        return files;
    };
    int64_t steps = 0;
    int64_t messageRuns = 0;
    const Outcome reference = ReferenceRun(make, &steps, &messageRuns);
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        CancelPoint point;
        point.FromMessageRun = true;
        // The directory 48 levels down is done: the next one is the walk's thread's.
        point.When = [](const TestRig& rig) { return rig.State.Progress.DirsDone == 49; };
        point.Yes = yes;
        ExpectCancelHeld(make, 4, point, reference);
    }
}

}  // namespace
}  // namespace tidora
