#include "engine/walking/Walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport.h"

#ifdef _WIN32
#include "engine/win32/Win32Api.h"
#include "engine/win32/Win32Text.h"
#else
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#endif

namespace tidora {
namespace {

using test::TempTree;
using test::TestRig;

struct Listed {
    std::string Name;
    bool IsDirectory;
};

// What a listing with the walk's mask shows, in the system's own order.
#ifdef _WIN32
// Hidden is the attribute there.
std::vector<Listed> ListAsTheWalkSees(const std::string& dir, bool hidden) {
    std::vector<Listed> out;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW((win32::LongPathForm(dir) + L"\\*").c_str(), FindExInfoBasic,
                                   &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return out;
    do {
        if (!hidden && (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)) continue;
        out.push_back({win32::Narrow(data.cFileName),
                       (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return out;
}

bool IsHiddenDirectory(const Listed& entry, const std::string& dir) {
    const DWORD attributes =
        GetFileAttributesW(win32::LongPathForm(JoinPath(dir, entry.Name)).c_str());
    return (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

// A name beginning with a dot is an ordinary one, and such a directory is
// never gone into; the hidden directory is one by its attribute.
bool NeverWalked(const Listed& entry) {
    return entry.Name[0] == '.';
}
const char* const kHiddenDir = "hdir";

void MakeHidden(TempTree& t, const std::string& relative) {
    const std::wstring path = win32::LongPathForm(t.Path(relative));
    SetFileAttributesW(path.c_str(), GetFileAttributesW(path.c_str()) | FILE_ATTRIBUTE_HIDDEN);
}
#else
std::vector<Listed> ListAsTheWalkSees(const std::string& dir, bool hidden) {
    std::vector<Listed> out;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return out;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        const bool dots = name == "." || name == "..";
        if (!hidden && !dots && name[0] == '.') continue;
        struct stat st {};
        if (lstat(JoinPath(dir, name).c_str(), &st) != 0) continue;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
        out.push_back({name, S_ISDIR(st.st_mode)});
    }
    closedir(d);
    return out;
}

bool IsHiddenDirectory(const Listed& entry, const std::string&) {
    return entry.Name[0] == '.';
}

void MakeHidden(TempTree&, const std::string&) {}  // the leading dot is enough

bool NeverWalked(const Listed&) {
    return false;
}
const char* const kHiddenDir = ".hdir";
#endif

// The order of events of the plain recursive walk, taken before the tree is
// touched: every entry of a directory with DirsDone at that moment, then its
// subdirectories, each completely.
void ExpectedOrder(const std::string& dir, bool hidden, bool subdirs, int64_t& dirsDone,
                   std::vector<std::string>& out) {
    const std::vector<Listed> entries = ListAsTheWalkSees(dir, hidden);
    for (const Listed& e : entries) {
        out.push_back(std::to_string(dirsDone) + " " + JoinPath(dir, e.Name));
    }
    ++dirsDone;
    if (!subdirs) return;
    for (const Listed& e : entries) {
        // Hidden directories are walked with hidden files.
        if (e.IsDirectory && e.Name != "." && e.Name != ".." && !NeverWalked(e) &&
            (hidden || !IsHiddenDirectory(e, dir))) {
            ExpectedOrder(JoinPath(dir, e.Name), hidden, subdirs, dirsDone, out);
        }
    }
}

// A tree with files at every level, an empty directory and a hidden one.
void MakeSampleTree(TempTree& t) {
    t.MakeFile("canary.tmp", "outside");  // beside the start: ".." must never be walked
    t.MakeFile("tree/a.tmp", "a");
    t.MakeFile("tree/b.txt", "b");
    t.MakeFile("tree/.tmp", "h");  // hidden, and matches *.TMP
    t.MakeFile(std::string("tree/") + kHiddenDir + "/in.tmp", "h");
    t.MakeFile("tree/one/c.tmp", "c");
    t.MakeFile("tree/one/deep/d.tmp", "d");
    t.MakeFile("tree/one/deep/e.txt", "e");
    t.MakeFile("tree/two/f.tmp", "f");
    t.MakeDir("tree/two/empty");
    t.MakeDir("tree/three");
    MakeHidden(t, "tree/.tmp");
    MakeHidden(t, std::string("tree/") + kHiddenDir);
#ifdef _WIN32
    t.MakeFile("tree/.dots/in.tmp", "d");  // an ordinary name, never gone into
#endif
}

// Order, DirsDone and the meter for the whole tree, for subdirectories on and
// off and for hidden entries on and off. Hidden directories are listed and
// walked into with hidden files; "." and ".." never are.
TEST(WalkTest, OrderAndDirsDoneMatchThePlainRecursion) {
    for (bool subdirs : {true, false}) {
        for (bool hidden : {false, true}) {
            SCOPED_TRACE("subdirs " + std::to_string(subdirs) + " hidden " +
                         std::to_string(hidden));
            TempTree t;
            MakeSampleTree(t);
            const std::string root = t.Path("tree");
            int64_t dirs = 0;
            std::vector<std::string> expected;
            ExpectedOrder(root, hidden, subdirs, dirs, expected);

            TestRig rig;
            rig.State.Options.IncludeSubdirs = subdirs;
            rig.State.Options.IncludeHiddenFiles = hidden;
            rig.State.SearchAttributeMask = hidden ? kMaskWithHidden : kMaskDirectories;
            rig.State.Progress.Meter.SetTotal(1000);
            rig.SetPatterns({"*.TMP"});
            rig.Ui.WatchStatus(rig.State);
            WalkDirectory(rig.engine, root);

            // The status bar shows paths as the user sees them (upper-cased on Windows).
            std::vector<std::string> shown;
            for (const std::string& line : expected) {
                const size_t space = line.find(' ');
                shown.push_back(line.substr(0, space + 1) + DisplayPath(line.substr(space + 1)));
            }
            EXPECT_EQ(rig.Ui.StatusSeen, shown);
            EXPECT_EQ(rig.State.Progress.DirsDone, dirs);
            EXPECT_EQ(rig.State.Progress.DirsDone, subdirs ? (hidden ? 7 : 6) : 1);
            EXPECT_EQ(rig.State.Progress.Meter.Completed(), dirs);
            // The window hears of every entry, to refresh its title while minimized.
            EXPECT_EQ(rig.Ui.ShowProgressTitleCalls, static_cast<int64_t>(expected.size()));

            // The files of each directory before those of its subdirectories.
            std::vector<std::string> deleted;
            for (const std::string& line : expected) {
                const std::string path = line.substr(line.find(' ') + 1);
                const bool tmp = path.size() > 4 && path.compare(path.size() - 4, 4, ".tmp") == 0;
                if (tmp) deleted.push_back(path + "  :  OK   ( 1 Bytes )");
            }
            EXPECT_EQ(rig.LogLines(), deleted);

            EXPECT_TRUE(t.Exists("canary.tmp"));
#ifdef _WIN32
            EXPECT_TRUE(t.Exists("tree/.dots/in.tmp"));
#endif
            EXPECT_EQ(t.Exists(std::string("tree/") + kHiddenDir + "/in.tmp"),
                      !(hidden && subdirs));
            EXPECT_TRUE(t.Exists("tree/b.txt"));
            EXPECT_FALSE(t.Exists("tree/a.tmp"));
            EXPECT_EQ(t.Exists("tree/.tmp"), !hidden);
            EXPECT_EQ(t.Exists("tree/one/deep/d.tmp"), !subdirs);
            EXPECT_EQ(t.Exists("tree/two/f.tmp"), !subdirs);
        }
    }
}

#ifndef _WIN32
// The leading dot is the hidden attribute here. With hidden files included a
// dot-name matches what the name without its dot matches, and dot-directories
// are walked; without them, dot-names are not looked at at all.
TEST(WalkTest, DotNamesAreTheHiddenOnes) {
    const struct {
        const char* path;
        bool deletedWithoutHidden, deletedWithHidden;
    } rows[] = {
        {"x.bak", true, true},
        {".bak", false, true},  // matches *.BAK as it is
        {".hidden.bak", false, true},
        {"HIDDEN.BAK.txt", false, false},
        {".hidden.txt", false, false},
        {".keep", false, false},
        {"..bak", false, true},  // without its one dot: .bak
        {"proj1/.hidden.bak", false, true},
        {"proj1/.cache/x.bak", false, true},
        {".cache/x.bak", false, true},
        {".cache/.y.bak", false, true},
        {".cache/sub/z.bak", false, true},
        {".cache/keep.txt", false, false},
    };
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden files included" : "hidden files left out");
        TempTree t;
        t.MakeFile("outside.bak", "o");  // beside the start: ".." is never walked
        for (const auto& row : rows) t.MakeFile(std::string("tree/") + row.path, "x");
        TestRig rig;
        rig.State.Options.IncludeHiddenFiles = hidden;
        rig.State.SearchAttributeMask = hidden ? kMaskWithHidden : kMaskDirectories;
        rig.SetPatterns({"*.BAK"});
        WalkDirectory(rig.engine, t.Path("tree"));
        for (const auto& row : rows) {
            const bool deleted = hidden ? row.deletedWithHidden : row.deletedWithoutHidden;
            EXPECT_EQ(t.Exists(std::string("tree/") + row.path), !deleted) << row.path;
        }
        EXPECT_TRUE(t.Exists("outside.bak"));
        EXPECT_EQ(rig.State.Progress.DirsDone, hidden ? 5 : 2);
    }
}

#endif  // !_WIN32

TEST(WalkTest, MissingStartDirectoryStillCountsOnce) {
    TempTree t;
    TestRig rig;
    rig.SetPatterns({"*.*"});
    WalkDirectory(rig.engine, t.Path("not-there"));
    EXPECT_EQ(rig.State.Progress.DirsDone, 1);
    EXPECT_EQ(rig.State.Log.Count(), 0u);
}

#ifndef _WIN32
// A directory that cannot be listed yields nothing, still counts, and its
// siblings are walked. Root lists everything, so this runs as nobody.
TEST(WalkTest, UnlistableDirectoryIsCountedAndSkipped) {
    TempTree t;
    t.SetMode("", 0755);
    t.MakeFile("tree/locked/inside.tmp", "x");
    t.MakeFile("tree/locked/sub/deeper.tmp", "x");
    t.MakeFile("tree/open/outside.tmp", "x");
    t.MakeFile("tree/top.tmp", "x");
    for (const char* d : {"tree", "tree/open", "tree/locked/sub"}) t.SetMode(d, 0777);
    t.SetMode("tree/locked", 0);
    const std::string root = t.Path("tree");

    std::string why;
    const auto result = test::RunUnprivileged(
        [&] {
            TestRig rig;
            rig.SetPatterns({"*.TMP"});
            WalkDirectory(rig.engine, root);
            std::string out = std::to_string(rig.State.Progress.DirsDone) + "\n";
            for (const std::string& line : rig.LogLines()) out += line + "\n";
            return out;
        },
        &why);
    t.SetMode("tree/locked", 0755);
    if (!result) GTEST_SKIP() << "cannot run without privileges: " << why;

    std::vector<std::string> logLines = {root + "/top.tmp  :  OK   ( 1 Bytes )",
                                         root + "/open/outside.tmp  :  OK   ( 1 Bytes )"};
    EXPECT_EQ(*result, "3\n" + logLines[0] + "\n" + logLines[1] + "\n");
    EXPECT_TRUE(t.Exists("tree/locked/inside.tmp"));
    EXPECT_TRUE(t.Exists("tree/locked/sub/deeper.tmp"));
    EXPECT_FALSE(t.Exists("tree/open/outside.tmp"));
}

#endif  // !_WIN32

// Cancel while the files of a directory are handled: neither the entry being
// looked at when the user confirmed nor any after it is handled.
TEST(WalkTest, CancelAmongTheFilesEndsBeforeTheCurrentEntry) {
    TempTree t;
    for (int i = 0; i < 6; ++i) t.MakeFile("tree/f" + std::to_string(i) + ".tmp", "x");
    const std::string root = t.Path("tree");
    std::vector<std::string> files;
    for (const Listed& e : ListAsTheWalkSees(root, false)) {
        if (!e.IsDirectory) files.push_back(e.Name);
    }
    ASSERT_EQ(files.size(), 6u);
    const std::string stopAt = DisplayPath(JoinPath(root, files[2]));

    TestRig rig;
    rig.SetPatterns({"*.TMP"});
    rig.Ui.OnProcessMessages = [&](int64_t) {
        if (rig.State.Status.Text() == stopAt) rig.State.Flags.AbortRequested = true;
    };
    WalkDirectory(rig.engine, root);

    EXPECT_EQ(rig.State.Progress.DirsDone, 1);
    EXPECT_EQ(rig.State.Counters.FilesDeleted, 2);
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(t.Exists("tree/" + files[i]), i >= 2) << files[i];
    }
}

// A cancel confirmed at any point of the walk: at any of its ticks, or while
// the layer is at any of its checkpoints (the window confirms a cancel on
// its own thread, at any moment of the walk). From then on no directory is
// entered and no file is looked at or deleted; the step under way when it
// came may finish. The checkpoints see every such step, so this holds
// whatever order the file system lists in (a directory whose first entry is
// a subdirectory included).
TEST(WalkTest, NothingIsEnteredOrDeletedAfterACancelAtAnyPoint) {
    const std::vector<std::string> files = {"tree/a.tmp", "tree/b.tmp", "tree/sub/c.tmp",
                                            "tree/sub/inner/d.tmp", "tree/sub2/e.tmp"};
    for (const bool atCheckpoint : {false, true}) {
        int64_t pointsInFullRun = 0;
        // Each cancel point is the n-th tick or checkpoint; a fresh tree for each.
        for (int64_t stopAt = 1;; ++stopAt) {
            TempTree run;
            for (const std::string& f : files) run.MakeFile(f, "x");
            run.MakeDir("tree/sub2/empty");
            TestRig rig;
            rig.SetPatterns({"*.TMP"});
            if (!atCheckpoint) rig.Ui.AbortAfter(rig.State, stopAt);
            int64_t checkpoints = 0;
            std::vector<std::string> afterCancel;
            SetCheckpointHook([&](Checkpoint point, const std::string& name) {
                if (!rig.State.Flags.AbortRequested) {
                    if (atCheckpoint && ++checkpoints == stopAt)
                        rig.State.Flags.AbortRequested = true;
                    return;
                }
                if (point == Checkpoint::BeforeOpenChild || point == Checkpoint::BeforeStat ||
                    point == Checkpoint::BeforeDelete)
                    afterCancel.push_back(name);
            });
            WalkDirectory(rig.engine, run.Path("tree"));
            SetCheckpointHook(nullptr);
            SCOPED_TRACE(std::string(atCheckpoint ? "cancel at checkpoint " : "cancel at tick ") +
                         std::to_string(stopAt));
            EXPECT_EQ(afterCancel, std::vector<std::string>{});
            // Every deleted file has its line.
            int left = 0;
            for (const std::string& f : files) left += run.Exists(f);
            EXPECT_EQ(rig.State.Counters.FilesDeleted, 5 - left);
            EXPECT_EQ(static_cast<int64_t>(rig.LogLines().size()), 5 - left);
            if (!rig.State.Flags.AbortRequested) {
                pointsInFullRun = stopAt - 1;
                break;  // the walk ended before this point: every point was tried
            }
        }
        // One tick per entry listed: the five files, the four subdirectories,
        // and "." and ".." of each of the five directories.
        if (atCheckpoint) {
            EXPECT_GT(pointsInFullRun, 19);
        } else {
            EXPECT_EQ(pointsInFullRun, 19);
        }
    }
}

// Cancel among the files of a directory that has subdirectories: none of
// them is entered, so nothing below is deleted after the user said stop.
TEST(WalkTest, CancelAmongTheFilesEntersNoSubdirectory) {
    TempTree t;
    t.MakeFile("tree/a.tmp", "x");
    t.MakeFile("tree/sub/b.tmp", "x");
    t.MakeFile("tree/sub/deeper/c.tmp", "x");
    const std::string root = t.Path("tree");

    TestRig rig;
    rig.SetPatterns({"*.TMP"});
    // Stop while the walk looks at the subdirectory itself, so that it knows
    // there is one to go into.
    rig.Ui.OnProcessMessages = [&](int64_t) {
        if (rig.State.Status.Text() == DisplayPath(JoinPath(root, "sub"))) {
            rig.State.Flags.AbortRequested = true;
        }
    };
    WalkDirectory(rig.engine, root);

    EXPECT_TRUE(t.Exists("tree/sub/b.tmp"));
    EXPECT_TRUE(t.Exists("tree/sub/deeper/c.tmp"));
    EXPECT_EQ(rig.State.Progress.DirsDone, 1);
}

// Cancel inside a subdirectory: the parent's walk ends right after that
// subdirectory, so its siblings are never started.
TEST(WalkTest, CancelInsideSubdirectoryStopsTheSiblings) {
    TempTree t;
    for (const char* d : {"a", "b", "c", "d"}) {
        t.MakeFile(std::string("tree/") + d + "/x.tmp", "x");
        t.MakeFile(std::string("tree/") + d + "/y.tmp", "x");
    }
    const std::string root = t.Path("tree");
    std::string first;
    for (const Listed& e : ListAsTheWalkSees(root, false)) {
        if (e.IsDirectory && e.Name != "." && e.Name != "..") {
            first = e.Name;
            break;
        }
    }
    const std::string firstDir = JoinPath(root, first);
    std::string firstFile;
    for (const Listed& e : ListAsTheWalkSees(firstDir, false)) {
        if (!e.IsDirectory) {
            firstFile = e.Name;
            break;
        }
    }

    TestRig rig;
    rig.SetPatterns({"*.TMP"});
    rig.Ui.OnProcessMessages = [&](int64_t) {
        if (rig.State.Status.Text() == DisplayPath(JoinPath(firstDir, firstFile))) {
            rig.State.Flags.AbortRequested = true;
        }
    };
    WalkDirectory(rig.engine, root);

    // The file being looked at when the user confirmed is left too.
    EXPECT_EQ(rig.State.Progress.DirsDone, 2);
    EXPECT_EQ(rig.LogLines(), std::vector<std::string>{});
    int remaining = 0;
    for (const char* d : {"a", "b", "c", "d"}) {
        for (const char* f : {"/x.tmp", "/y.tmp"})
            remaining += t.Exists(std::string("tree/") + d + f);
    }
    EXPECT_EQ(remaining, 8);
}

}  // namespace
}  // namespace tidora
