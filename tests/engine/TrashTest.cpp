// The freedesktop.org trash: where files go, what their info files say, how
// they come back, and what happens where a file system has no trash.
#ifndef _WIN32

#include "engine/Trash.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "TestSupport.h"
#include "engine/Walk.h"

namespace tidora {
namespace {

using test::TempTree;
using test::TestRig;
namespace fs = std::filesystem;

// Points the home trash at dataHome for the life of the object.
class DataHomeGuard {
public:
    explicit DataHomeGuard(const std::string& dataHome) {
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old != nullptr) old_ = old;
        had_ = old != nullptr;
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    }
    ~DataHomeGuard() {
        if (had_)
            setenv("XDG_DATA_HOME", old_.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

private:
    std::string old_;
    bool had_ = false;
};

struct TrashInfo {
    std::string Path;
    std::string DeletionDate;
};

// The info files of a trash directory as file managers read them:
// a "[Trash Info]" group with Path (percent-encoded) and DeletionDate.
// Keyed by the name in files/; a malformed info file gives an empty Path.
std::map<std::string, TrashInfo> ReadInfoFiles(const std::string& trashDir) {
    std::map<std::string, TrashInfo> infos;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(trashDir + "/info", ec)) {
        const std::string file = item.path().filename().string();
        if (!file.ends_with(".trashinfo")) continue;
        std::ifstream in(item.path());
        std::string line;
        TrashInfo info;
        bool header = std::getline(in, line) && line == "[Trash Info]";
        while (header && std::getline(in, line)) {
            if (line.rfind("Path=", 0) == 0) info.Path = PercentDecode(line.substr(5));
            if (line.rfind("DeletionDate=", 0) == 0) info.DeletionDate = line.substr(13);
        }
        infos[file.substr(0, file.size() - 10)] = info;
    }
    return infos;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool IsDeletionDate(const std::string& text) {
    return std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"));
}

// Runs fn in a forked child (in a private mount namespace when asked) and
// returns its text: "" when all was well, "SKIP: ..." or what went wrong.
std::string InChild(bool privateMounts, const std::function<std::string()>& fn) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string text;
        if (privateMounts && (unshare(CLONE_NEWNS) != 0 ||
                              mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
            text = "SKIP: no private mount namespace here";
        else
            text = fn();
        if (write(fds[1], text.data(), text.size()) < 0) _exit(4);
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += " (the child died)";
    return text;
}

struct TrashRig : TestRig {
    TrashRig() {
        engine.Trash = &run;
        SetPatterns({"*.BAK"});
    }
    TrashRun run;
};

TEST(Trash, MovesMatchesIntoTheHomeTrashWithInfoFilesAndUniqueNames) {
    TempTree t;
    DataHomeGuard home(t.Path("data"));
    t.MakeFile("tree/a.bak", "first");
    t.MakeFile("tree/sub/a.bak", "second");
    t.MakeFile("tree/odd %20 name\n.bak", "odd");
    t.MakeFile("tree/keep.txt", "keep");
    t.MakeFile("tree/ro.bak", "ro");
    t.SetMode("tree/ro.bak", 0444);
    // A name already taken in the trash by an earlier deletion.
    t.MakeFile("data/Trash/info/a.bak.trashinfo", "[Trash Info]\nPath=/elsewhere/a.bak\n");

    TrashRig rig;
    rig.State.Options.IncludeReadOnlyFiles = true;
    WalkDirectory(rig.engine, t.Path("tree"));

    EXPECT_TRUE(t.Exists("tree/keep.txt"));
    EXPECT_FALSE(t.Exists("tree/a.bak"));
    EXPECT_FALSE(t.Exists("tree/sub/a.bak"));
    EXPECT_FALSE(t.Exists("tree/ro.bak"));
    EXPECT_EQ(rig.State.Counters.FilesFound, 4);
    EXPECT_EQ(rig.State.Counters.FilesDeleted, 4);
    EXPECT_EQ(rig.State.Counters.BytesDeleted, 5 + 6 + 3 + 2);
    for (const std::string& line : rig.LogLines()) {
        EXPECT_NE(line.find("  :  TRASH   ( "), std::string::npos) << line;
        EXPECT_TRUE(line.ends_with(" Bytes )")) << line;
    }

    // Every moved file has its info file with its original path; the
    // earlier info file is untouched and no name was given twice.
    const std::string trash = t.Path("data/Trash");
    const auto infos = ReadInfoFiles(trash);
    ASSERT_EQ(rig.run.Moved.size(), 4u);
    std::map<std::string, std::string> contentsByOrigin;
    for (const TrashedFile& moved : rig.run.Moved) {
        SCOPED_TRACE(moved.OriginalPath);
        ASSERT_TRUE(infos.count(moved.Name));
        EXPECT_EQ(infos.at(moved.Name).Path, moved.OriginalPath);
        EXPECT_TRUE(IsDeletionDate(infos.at(moved.Name).DeletionDate))
            << infos.at(moved.Name).DeletionDate;
        EXPECT_EQ(moved.Trash, fs::canonical(trash).string());
        contentsByOrigin[moved.OriginalPath] = ReadAll(trash + "/files/" + moved.Name);
    }
    const std::string tree = fs::canonical(t.Path("tree")).string();
    EXPECT_EQ(contentsByOrigin[tree + "/a.bak"], "first");
    EXPECT_EQ(contentsByOrigin[tree + "/sub/a.bak"], "second");
    EXPECT_EQ(contentsByOrigin[tree + "/odd %20 name\n.bak"], "odd");
    EXPECT_EQ(infos.at("a.bak").Path, "/elsewhere/a.bak");
    // Protection stays with the file.
    for (const TrashedFile& moved : rig.run.Moved) {
        if (moved.OriginalPath.ends_with("/ro.bak")) {
            EXPECT_EQ(t.Mode("data/Trash/files/" + moved.Name), 0444u);
        }
    }
}

TEST(Trash, ReadOnlyFilesFollowTheDeletionRules) {
    // A read-only file the options do not let the program clear is refused
    // as its deletion would be, and stays.
    TempTree t;
    DataHomeGuard home(t.Path("data"));
    t.MakeFile("tree/ro.bak", "ro");
    t.SetMode("tree/ro.bak", 0444);
    TrashRig rig;
    WalkDirectory(rig.engine, t.Path("tree"));
    EXPECT_TRUE(t.Exists("tree/ro.bak"));
    EXPECT_EQ(rig.LogLines(),
              std::vector<std::string>{t.Path("tree/ro.bak") + "  :  Access denied (5)"});
    EXPECT_TRUE(rig.run.Moved.empty());
}

TEST(Trash, WhatATrashHoldsIsNeverMovedToTheTrashAgain) {
    // Moved again, a trashed file would get a second info file naming the
    // trash as its home, and its first one, with the real origin, would
    // point at nothing. A trash inside the tree, the home one as well as a
    // top-of-file-system one, is passed over like a protected directory,
    // and a run started inside one moves nothing.
    TempTree t;
    DataHomeGuard home(t.Path("tree/data"));
    const std::string topTrash = ".Trash-" + std::to_string(geteuid());
    t.MakeFile("tree/data/Trash/files/old.bak", "old");
    t.MakeFile("tree/data/Trash/info/old.bak.trashinfo", "[Trash Info]\nPath=/home/old.bak\n");
    t.MakeFile("tree/" + topTrash + "/files/other.bak", "other");
    t.MakeFile("tree/.Trash/1/files/shared.bak", "shared");
    t.MakeFile("tree/new.bak", "new");

    for (const std::string& start :
         std::vector<std::string>{"tree/data/Trash/files", "tree/" + topTrash, "tree"}) {
        SCOPED_TRACE(start);
        TrashRig rig;
        rig.State.Options.IncludeHiddenFiles = true;
        rig.State.SearchAttributeMask = kMaskWithHidden;
        rig.SetPatterns({"*.BAK"});
        WalkDirectory(rig.engine, t.Path(start));
        EXPECT_EQ(t.Read("tree/data/Trash/files/old.bak"), "old");
        EXPECT_EQ(t.Read("tree/" + topTrash + "/files/other.bak"), "other");
        EXPECT_EQ(t.Read("tree/.Trash/1/files/shared.bak"), "shared");
        EXPECT_EQ(ReadInfoFiles(t.Path("tree/data/Trash")).size(), start == "tree" ? 2u : 1u);
        for (const TrashedFile& moved : rig.run.Moved)
            EXPECT_TRUE(moved.OriginalPath.ends_with("/tree/new.bak")) << moved.OriginalPath;
    }
    EXPECT_FALSE(t.Exists("tree/new.bak"));

    // A home trash the run itself makes inside the tree, walked after it.
    TempTree fresh;
    DataHomeGuard freshHome(fresh.Path("tree/zz"));
    fresh.MakeFile("tree/a.bak", "a");
    fresh.MakeDir("tree/zz");
    TrashRig rig;
    rig.State.Options.IncludeHiddenFiles = true;
    rig.State.SearchAttributeMask = kMaskWithHidden;
    rig.SetPatterns({"*.BAK", "*.TRASHINFO"});
    WalkDirectory(rig.engine, fresh.Path("tree"));
    ASSERT_EQ(rig.run.Moved.size(), 1u);
    EXPECT_EQ(rig.LogLines().size(), 1u);
    EXPECT_EQ(fresh.Read("tree/zz/Trash/files/a.bak"), "a");
    EXPECT_EQ(ReadInfoFiles(fresh.Path("tree/zz/Trash")).size(), 1u);
}

TEST(Trash, UndoPutsFilesBackByteForByteAndNeverOverwrites) {
    TempTree t;
    DataHomeGuard home(t.Path("data"));
    const std::string binary("\0\x01\xff tail", 8);
    t.MakeFile("tree/one.bak", binary);
    t.MakeFile("tree/taken.bak", "mine");
    t.MakeFile("tree/gone/lost.bak", "lost");
    t.MakeFile("tree/swapped/moved.bak", "moved");
    t.MakeFile("tree/ro.bak", "ro");
    t.SetMode("tree/ro.bak", 0444);
    TrashRig rig;
    rig.State.Options.IncludeReadOnlyFiles = true;
    WalkDirectory(rig.engine, t.Path("tree"));
    ASSERT_EQ(rig.run.Moved.size(), 5u);

    // The record goes through its text, as it would across a restart.
    std::vector<TrashedFile> record;
    ASSERT_TRUE(ParseTrashRecord(SerializeTrashRecord(rig.run.Moved), record));
    ASSERT_EQ(record.size(), 5u);

    t.MakeFile("tree/taken.bak", "new");  // the place is taken again
    fs::remove(t.Path("tree/gone"));      // the directory is gone
    // Another directory has taken the path of the one the file came from
    // (someone else's, in a shared /tmp): the file does not go there.
    fs::rename(t.Path("tree/swapped"), t.Path("swapped-away"));
    t.MakeDir("tree/swapped");
    std::map<std::string, RestoreOutcome> outcomes;
    for (const TrashedFile& file : record) {
        EXPECT_TRUE(IsStillInTrash(file)) << file.OriginalPath;
        int error = 0;
        outcomes[fs::path(file.OriginalPath).filename().string()] = RestoreFromTrash(file, error);
    }
    EXPECT_EQ(outcomes["one.bak"], RestoreOutcome::Restored);
    EXPECT_EQ(outcomes["ro.bak"], RestoreOutcome::Restored);
    EXPECT_EQ(outcomes["taken.bak"], RestoreOutcome::PlaceTaken);
    EXPECT_EQ(outcomes["lost.bak"], RestoreOutcome::DirectoryGone);
    EXPECT_EQ(outcomes["moved.bak"], RestoreOutcome::DirectoryGone);
    EXPECT_FALSE(t.Exists("tree/swapped/moved.bak"));
    EXPECT_EQ(t.Read("tree/one.bak"), binary);
    EXPECT_EQ(t.Mode("tree/ro.bak"), 0444u);
    EXPECT_EQ(t.Read("tree/taken.bak"), "new");

    // What came back has left the trash with its info file; the rest is
    // still there and can be restored by a file manager.
    const auto infos = ReadInfoFiles(t.Path("data/Trash"));
    for (const TrashedFile& file : record) {
        const bool back =
            outcomes[fs::path(file.OriginalPath).filename().string()] == RestoreOutcome::Restored;
        EXPECT_EQ(IsStillInTrash(file), !back) << file.OriginalPath;
        EXPECT_EQ(infos.count(file.Name) == 1, !back) << file.OriginalPath;
        int error = 0;
        if (back) {
            EXPECT_EQ(RestoreFromTrash(file, error), RestoreOutcome::GoneFromTrash);
        }
    }
}

TEST(Trash, RecordTextRoundTripsAndRefusesDamage) {
    std::vector<TrashedFile> files(2);
    files[0] = {
        "/home/u/a\tb\n%.bak", "/home/u/.local/share/Trash", "a\tb\n%.bak", 64769, 12, 5, 64769, 2};
    files[1] = {"/mnt/x/y.bak", "/mnt/x/.Trash-1000", "y.2.bak", 7, 1ull << 40, 1ll << 33, 0, 0};
    std::vector<TrashedFile> back;
    const std::string text = SerializeTrashRecord(files);
    ASSERT_TRUE(ParseTrashRecord(text, back));
    ASSERT_EQ(back.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back[i].OriginalPath, files[i].OriginalPath);
        EXPECT_EQ(back[i].Trash, files[i].Trash);
        EXPECT_EQ(back[i].Name, files[i].Name);
        EXPECT_EQ(back[i].Device, files[i].Device);
        EXPECT_EQ(back[i].Id, files[i].Id);
        EXPECT_EQ(back[i].Size, files[i].Size);
        EXPECT_EQ(back[i].DirDevice, files[i].DirDevice);
        EXPECT_EQ(back[i].DirId, files[i].DirId);
    }
    // A record written before directories were known still reads.
    ASSERT_TRUE(ParseTrashRecord("Tidora undo record 1\n/a/b.bak\t/t\tb.bak\t1\t2\t3\n", back));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].DirId, 0u);
    for (const std::string& damaged :
         {std::string(), std::string("something else\n"), text.substr(0, text.size() - 1),
          text + "/a\t/b\tc\tx\t1\t2\n", text + "/a\t/b\n"}) {
        EXPECT_FALSE(ParseTrashRecord(damaged, back)) << damaged;
    }
    EXPECT_EQ(PercentEncodePath("/a b/%\xc3\xa9~"), "/a%20b/%25%C3%A9~");
    EXPECT_EQ(PercentDecode("%2x%41%"), "%2xA%");
}

// Files on a second file system go to the trash at its top: .Trash/$uid
// where that is safe, else .Trash-$uid; where neither can be used they stay.
TEST(Trash, SecondFileSystemUsesItsOwnTrashOrLeavesTheFile) {
    if (!test::RunningAsRoot()) GTEST_SKIP() << "mounting in a private namespace needs root";
    struct Case {
        const char* title;
        std::function<void(const std::string& top)> prepare;
        std::string trashDir;  // relative to the mount, "" when the files stay
    };
    const std::string uid = std::to_string(geteuid());
    const std::vector<Case> cases = {
        {"nothing prepared: .Trash-$uid is made", [](const std::string&) {}, ".Trash-" + uid},
        {"an administrator's sticky .Trash",
         [](const std::string& top) {
             fs::create_directory(top + "/.Trash");
             chmod((top + "/.Trash").c_str(), 01777);
         },
         ".Trash/" + uid},
        {".Trash without the sticky bit is passed over",
         [](const std::string& top) {
             fs::create_directory(top + "/.Trash");
             chmod((top + "/.Trash").c_str(), 0777);
         },
         ".Trash-" + uid},
        {".Trash as a link to a sticky directory is passed over",
         [](const std::string& top) {
             fs::create_directory(top + "/sticky");
             chmod((top + "/sticky").c_str(), 01777);
             fs::create_directory_symlink("sticky", top + "/.Trash");
         },
         ".Trash-" + uid},
        {".Trash-$uid owned by someone else: no trash",
         [uid](const std::string& top) {
             fs::create_directory(top + "/.Trash-" + uid);
             if (chown((top + "/.Trash-" + uid).c_str(), 65534, 65534) != 0) std::abort();
         },
         ""},
        {".Trash-$uid a link: no trash",
         [uid](const std::string& top) {
             fs::create_directory(top + "/elsewhere");
             fs::create_directory_symlink("elsewhere", top + "/.Trash-" + uid);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TempTree t;
        t.MakeDir("data");
        t.MakeDir("mnt");
        const std::string result = InChild(true, [&]() -> std::string {
            const std::string top = t.Path("mnt");
            if (mount("tidora-test", top.c_str(), "tmpfs", 0, "size=1m") != 0)
                return "SKIP: tmpfs cannot be mounted here";
            DataHomeGuard home(t.Path("data"));
            c.prepare(top);
            fs::create_directories(top + "/dir");
            std::ofstream(top + "/dir/x.bak") << "x";
            TrashRig rig;
            WalkDirectory(rig.engine, top);
            std::string problems;
            const bool stays = c.trashDir.empty();
            if (fs::exists(top + "/dir/x.bak") != stays) problems += "wrong place of x.bak; ";
            const std::vector<std::string> log = rig.LogLines();
            const std::string expected =
                stays ? top + "/dir/x.bak  :  NO TRASH ON THIS DRIVE, LEFT IN PLACE"
                      : top + "/dir/x.bak  :  TRASH   ( 1 Bytes )";
            if (log != std::vector<std::string>{expected})
                problems += "log: " + (log.empty() ? std::string("none") : log[0]) + "; ";
            if (fs::exists(t.Path("data/Trash/files/x.bak"))) problems += "copied home; ";
            if (!stays) {
                const auto infos = ReadInfoFiles(top + "/" + c.trashDir);
                // Relative to the top of the file system.
                if (infos.size() != 1 || infos.begin()->second.Path != "dir/x.bak")
                    problems += "info file wrong; ";
                if (ReadAll(top + "/" + c.trashDir + "/files/x.bak") != "x")
                    problems += "not in files/; ";
                if (rig.run.Moved.size() != 1) return problems + "no record";
                int error = 0;
                if (RestoreFromTrash(rig.run.Moved[0], error) != RestoreOutcome::Restored ||
                    ReadAll(top + "/dir/x.bak") != "x")
                    problems += "not restored; ";
            } else if (rig.State.Counters.FilesDeleted != 0) {
                problems += "counted as moved; ";
            }
            return problems;
        });
        if (result.rfind("SKIP:", 0) == 0) GTEST_SKIP() << result;
        EXPECT_EQ(result, "");
    }
}

// Swaps at the moment between the info file and the move: whatever takes
// the listed file's place is never moved into the trash, and nothing from
// outside the tree is touched.
TEST(Trash, SwapsBeforeTheMoveNeverTrashAnotherObject) {
    struct Swap {
        const char* title;
        std::function<void(TempTree&)> strike;
        const char* left;  // what must be at tree/x.bak afterwards
    };
    const std::vector<Swap> swaps = {
        {"a link to the outside file",
         [](TempTree& t) {
             fs::rename(t.Path("tree/x.bak"), t.Path("aside.bak"));
             t.MakeLink(t.Path("outside/canary.bak"), "tree/x.bak");
         },
         "link"},
        {"the outside file itself",
         [](TempTree& t) {
             fs::rename(t.Path("tree/x.bak"), t.Path("aside.bak"));
             fs::rename(t.Path("outside/canary.bak"), t.Path("tree/x.bak"));
         },
         "canary"},
        {"a directory from outside",
         [](TempTree& t) {
             fs::rename(t.Path("tree/x.bak"), t.Path("aside.bak"));
             fs::rename(t.Path("outside/inner"), t.Path("tree/x.bak"));
         },
         "directory"},
    };
    for (const Swap& swap : swaps) {
        SCOPED_TRACE(swap.title);
        TempTree t;
        DataHomeGuard home(t.Path("data"));
        t.MakeFile("outside/canary.bak", "keep");
        t.MakeFile("outside/inner/deep.bak", "keep");
        t.MakeFile("tree/x.bak", "x");
        TrashRig rig;
        bool struck = false;
        SetCheckpointHook([&](Checkpoint point, const std::string& name) {
            if (point == Checkpoint::BeforeTrashMove && name == "x.bak" && !struck) {
                struck = true;
                swap.strike(t);
            }
        });
        WalkDirectory(rig.engine, t.Path("tree"));
        SetCheckpointHook(nullptr);
        ASSERT_TRUE(struck);
        EXPECT_TRUE(rig.run.Moved.empty());
        EXPECT_EQ(rig.LogLines(),
                  std::vector<std::string>{t.Path("tree/x.bak") + "  :  Access denied (2)"});
        // The trash holds nothing, not even an info file.
        EXPECT_TRUE(fs::is_empty(t.Path("data/Trash/files")));
        EXPECT_TRUE(fs::is_empty(t.Path("data/Trash/info")));
        const std::string left = swap.left;
        if (left == "link") {
            EXPECT_TRUE(fs::is_symlink(t.Path("tree/x.bak")));
            EXPECT_EQ(t.Read("outside/canary.bak"), "keep");
        } else if (left == "canary") {
            EXPECT_EQ(t.Read("tree/x.bak"), "keep");
        } else {
            EXPECT_EQ(t.Read("tree/x.bak/deep.bak"), "keep");
        }
    }
}

}  // namespace
}  // namespace tidora

#endif
