// The freedesktop.org trash: where files go, what their info files say, how
// they come back, and what happens where a file system has no trash. The
// record of what a run moved is read and written alike on Windows; the
// Recycle Bin itself is TrashWin32Test's.
#include "engine/disposal/Trash.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "TestSupport.h"
#include "engine/walking/Walk.h"

namespace tidora {
namespace {

using test::TempTree;
using test::TestRig;
namespace fs = std::filesystem;

#ifndef _WIN32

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

// The names in a directory, sorted.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(dir, ec))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// An info file's text with its date, once checked, written as <date>.
std::string InfoWithoutDate(const std::string& path) {
    std::string text = ReadAll(path);
    const std::regex date(R"(\nDeletionDate=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\n)");
    return std::regex_replace(text, date, "\nDeletionDate=<date>\n");
}

// A directory of the test's own, canonical, that needs no percent-encoding.
std::string Canonical(const TempTree& t, const std::string& relative) {
    const std::string path = fs::canonical(t.Path(relative)).string();
    EXPECT_EQ(path.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/-_.~"),
              std::string::npos)
        << path;
    return path;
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
    // 255 bytes, the longest name: in the trash it is cut, keeping its
    // extension, so that its info file's name fits too.
    const std::string longName = std::string(251, 'L') + ".bak";
    t.MakeFile("tree/a.bak", "first");
    t.MakeFile("tree/sub/a.bak", "second");
    t.MakeFile("tree/odd %20 name\n.bak", "odd");
    t.MakeFile("tree/" + longName, "long");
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
    EXPECT_EQ(rig.State.Counters.FilesFound, 5);
    EXPECT_EQ(rig.State.Counters.FilesDeleted, 5);
    EXPECT_EQ(rig.State.Counters.BytesDeleted, 5 + 6 + 3 + 4 + 2);
    for (const std::string& line : rig.LogLines()) {
        EXPECT_NE(line.find("  :  TRASH   ( "), std::string::npos) << line;
        EXPECT_TRUE(line.ends_with(" Bytes )")) << line;
    }

    // The number goes before the extension, the earlier info file is
    // untouched, and each file has its info file with its original path.
    const std::string trash = t.Path("data/Trash");
    const std::string cut = std::string(241, 'L') + ".bak";
    EXPECT_EQ(Names(trash + "/files"), (std::vector<std::string>{cut, "a.2.bak", "a.3.bak",
                                                                 "odd %20 name\n.bak", "ro.bak"}));
    EXPECT_EQ(Names(trash + "/info"),
              (std::vector<std::string>{cut + ".trashinfo", "a.2.bak.trashinfo",
                                        "a.3.bak.trashinfo", "a.bak.trashinfo",
                                        "odd %20 name\n.bak.trashinfo", "ro.bak.trashinfo"}));
    const std::string tree = Canonical(t, "tree");
    const std::map<std::string, std::string> expected = {
        {"a.2.bak", tree + "/a.bak"},
        {"a.3.bak", tree + "/sub/a.bak"},
        {"odd %20 name\n.bak", tree + "/odd%20%2520%20name%0A.bak"},
        {cut, tree + "/" + longName},
        {"ro.bak", tree + "/ro.bak"},
    };
    for (const auto& [name, path] : expected) {
        EXPECT_EQ(InfoWithoutDate(trash + "/info/" + name + ".trashinfo"),
                  "[Trash Info]\nPath=" + path + "\nDeletionDate=<date>\n")
            << name;
    }
    EXPECT_EQ(ReadAll(trash + "/info/a.bak.trashinfo"), "[Trash Info]\nPath=/elsewhere/a.bak\n");
    EXPECT_EQ(ReadAll(trash + "/files/a.2.bak"), "first");
    EXPECT_EQ(ReadAll(trash + "/files/a.3.bak"), "second");
    EXPECT_EQ(ReadAll(trash + "/files/" + cut), "long");
    // Protection stays with the file.
    EXPECT_EQ(t.Mode("data/Trash/files/ro.bak"), 0444u);
    ASSERT_EQ(rig.run.Moved.size(), 5u);
    EXPECT_EQ(rig.run.Moved[0].Trash, fs::canonical(trash).string());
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
    // The star stops at a name's first dot: this pattern is the one that
    // matches the info file.
    rig.SetPatterns({"*.BAK", "*.BAK.TRASHINFO"});
    WalkDirectory(rig.engine, fresh.Path("tree"));
    ASSERT_EQ(rig.run.Moved.size(), 1u);
    EXPECT_EQ(rig.LogLines().size(), 1u);
    EXPECT_EQ(Names(fresh.Path("tree/zz/Trash/files")), std::vector<std::string>{"a.bak"});
    EXPECT_EQ(Names(fresh.Path("tree/zz/Trash/info")), std::vector<std::string>{"a.bak.trashinfo"});
    EXPECT_EQ(InfoWithoutDate(fresh.Path("tree/zz/Trash/info/a.bak.trashinfo")),
              "[Trash Info]\nPath=" + Canonical(fresh, "tree") + "/a.bak\nDeletionDate=<date>\n");
}

// The record's text of the files given, as the writer lays it out.
std::string RecordOf(const std::vector<TrashedFile>& files) {
    std::string text = "Tidora undo record 2\nrun\tr1\t1767225600\n";
    for (const TrashedFile& file : files) text += TrashRecordFileLine("r1", file);
    return text + "end\tr1\n";
}

TEST(Trash, UndoPutsFilesBackByteForByteAndNeverOverwrites) {
    TempTree t;
    DataHomeGuard home(t.Path("data"));
    const std::string binary("\0\x01\xff tail", 8);
    t.MakeFile("tree/one.bak", binary);
    t.MakeFile("tree/two.bak", "two");
    t.MakeFile("tree/taken.bak", "mine");
    t.MakeFile("tree/gone/lost.bak", "lost");
    t.MakeFile("tree/swapped/moved.bak", "moved");
    t.MakeFile("tree/deep/er/x.bak", "x");
    t.MakeFile("tree/ro.bak", "ro");
    t.SetMode("tree/ro.bak", 0444);
    TrashRig rig;
    rig.State.Options.IncludeReadOnlyFiles = true;
    WalkDirectory(rig.engine, t.Path("tree"));
    ASSERT_EQ(rig.run.Moved.size(), 7u);

    // The record goes through its text, as it would across a restart.
    const TrashRecord record = ParseTrashRecord(RecordOf(rig.run.Moved));
    ASSERT_EQ(record.Files.size(), 7u);
    EXPECT_EQ(record.DamagedLines, 0u);

    t.MakeFile("tree/taken.bak", "new");  // the place is taken again
    fs::remove(t.Path("tree/gone"));      // the directory is gone
    // Another directory has taken the path of the one the file came from
    // (someone else's, in a shared /tmp): the file does not go there.
    fs::rename(t.Path("tree/swapped"), t.Path("swapped-away"));
    t.MakeDir("tree/swapped");
    std::map<std::string, RestoreOutcome> outcomes;
    TrashRestorer restorer;
    for (const TrashedFile& file : record.Files) {
        EXPECT_EQ(restorer.Check(file), RestoreOutcome::Restored) << file.OriginalPath;
        int error = 0;
        outcomes[fs::path(file.OriginalPath).filename().string()] = restorer.Restore(file, error);
    }
    EXPECT_EQ(outcomes, (std::map<std::string, RestoreOutcome>{
                            {"lost.bak", RestoreOutcome::DirectoryGone},
                            {"moved.bak", RestoreOutcome::DirectoryGone},
                            {"one.bak", RestoreOutcome::Restored},
                            {"ro.bak", RestoreOutcome::Restored},
                            {"taken.bak", RestoreOutcome::PlaceTaken},
                            {"two.bak", RestoreOutcome::Restored},
                            {"x.bak", RestoreOutcome::Restored},
                        }));
    EXPECT_FALSE(t.Exists("tree/swapped/moved.bak"));
    EXPECT_EQ(t.Read("tree/one.bak"), binary);
    EXPECT_EQ(t.Read("tree/two.bak"), "two");
    EXPECT_EQ(t.Read("tree/deep/er/x.bak"), "x");
    EXPECT_EQ(t.Mode("tree/ro.bak"), 0444u);
    EXPECT_EQ(t.Read("tree/taken.bak"), "new");

    // What came back has left the trash with its info file; the rest is
    // still there and can be restored by a file manager.
    EXPECT_EQ(Names(t.Path("data/Trash/files")),
              (std::vector<std::string>{"lost.bak", "moved.bak", "taken.bak"}));
    EXPECT_EQ(Names(t.Path("data/Trash/info")),
              (std::vector<std::string>{"lost.bak.trashinfo", "moved.bak.trashinfo",
                                        "taken.bak.trashinfo"}));
    for (const TrashedFile& file : record.Files) {
        int error = 0;
        if (outcomes[fs::path(file.OriginalPath).filename().string()] == RestoreOutcome::Restored) {
            EXPECT_EQ(TrashRestorer().Restore(file, error), RestoreOutcome::GoneFromTrash);
        }
    }
}

// Nothing of the record is trusted: a line is only put back from files/ of
// the trash this program uses, under a single name, as the file that was
// moved, to where its info file says it came from.
TEST(Trash, UndoTakesOnlyWhatItPutIntoItsOwnTrash) {
    TempTree t;
    DataHomeGuard home(t.Path("data"));
    t.MakeFile("tree/a.bak", "a");
    t.MakeFile("tree/b.bak", "b");
    t.MakeFile("tree/dir/x.bak", "x");
    t.MakeFile("data/Trash/files/other", "someone else's");
    t.MakeFile("data/Trash/info/other.trashinfo", "[Trash Info]\nPath=/srv/other\n");
    // A place that looks like a trash, and a file outside any.
    t.MakeFile("fake/files/a.bak", "fake");
    t.MakeFile("fake/info/a.bak.trashinfo", "[Trash Info]\nPath=/x/a.bak\n");
    t.MakeFile("outside.bak", "outside");
    TrashRig rig;
    rig.SetPatterns({"A.BAK"});
    WalkDirectory(rig.engine, t.Path("tree"));
    ASSERT_EQ(rig.run.Moved.size(), 1u);
    const TrashedFile good = rig.run.Moved[0];
    const std::string tree = Canonical(t, "tree");

    struct Case {
        const char* title;
        std::function<void(TrashedFile&)> change;
        RestoreOutcome expected;
    };
    const std::vector<Case> cases = {
        {"a name that leaves files/", [&](TrashedFile& f) { f.Name = "../../../outside.bak"; },
         RestoreOutcome::NotATrashItem},
        {"a name with a directory", [&](TrashedFile& f) { f.Name = "sub/a.bak"; },
         RestoreOutcome::NotATrashItem},
        {"another directory with a files/", [&](TrashedFile& f) { f.Trash = Canonical(t, "fake"); },
         RestoreOutcome::NotATrashItem},
        {"the trash named through a link",
         [&](TrashedFile& f) { f.Trash = t.Path("link-to-data") + "/Trash"; },
         RestoreOutcome::NotATrashItem},
        {"the directory's identity unknown", [](TrashedFile& f) { f.DirId = 0; },
         RestoreOutcome::NotATrashItem},
        {"the inode on another device", [](TrashedFile& f) { f.Device += 1; },
         RestoreOutcome::NotATrashItem},
        {"another inode", [](TrashedFile& f) { f.Id += 1; }, RestoreOutcome::GoneFromTrash},
        {"an item the trash holds for another origin",
         [&](TrashedFile& f) {
             struct stat st {};
             ASSERT_EQ(lstat(t.Path("data/Trash/files/other").c_str(), &st), 0);
             f.Name = "other";
             f.Id = st.st_ino;
         },
         RestoreOutcome::NotATrashItem},
        {"an origin the info file does not give",
         [&](TrashedFile& f) { f.OriginalPath = tree + "/dir/a.bak"; },
         RestoreOutcome::NotATrashItem},
    };
    fs::create_directory_symlink(t.Path("data"), t.Path("link-to-data"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TrashedFile file = good;
        c.change(file);
        // Through the record's text, as Undo reads it.
        const TrashRecord record = ParseTrashRecord(RecordOf({file}));
        ASSERT_EQ(record.Files.size(), 1u);
        int error = 0;
        EXPECT_EQ(TrashRestorer().Restore(record.Files[0], error), c.expected);
    }
    EXPECT_EQ(t.Read("outside.bak"), "outside");
    EXPECT_EQ(t.Read("fake/files/a.bak"), "fake");
    EXPECT_EQ(t.Read("data/Trash/files/other"), "someone else's");
    EXPECT_EQ(Names(t.Path("tree")), (std::vector<std::string>{"b.bak", "dir"}));
    EXPECT_EQ(Names(t.Path("tree/dir")), std::vector<std::string>{"x.bak"});
    int error = 0;
    EXPECT_EQ(TrashRestorer().Restore(good, error), RestoreOutcome::Restored);
    EXPECT_EQ(t.Read("tree/a.bak"), "a");
}

// The record's lines one by one: each damaged one is counted and passed
// over, the others still count.
#endif  // !_WIN32

TEST(Trash, RecordLinesAreReadOneByOne) {
    const std::string text =
        "Tidora undo record 2\n"
        "run\tr1\t1767225600\n"
        "file\tr1\t/home/u/caf%C3%A9\t/home/u/.local/share/Trash\tcaf%C3%A9\t64769\t12\t5\t64769"
        "\t2\n"
        "file\tr1\t/a\t/t\ta\t1\t2\t3\t4\n"      // seven fields after the kind
        "file\tr1\t/a\t/t\ta\t1\t2\t3\n"         // six
        "file\tr9\t/a\t/t\ta\t1\t2\t3\t4\t5\n"   // a run that never began
        "file\tr1\t/a\t/t\ta\t1\tx\t3\t4\t5\n"   // not a number
        "file\tr1\t/a\t/t\ta\t1\t2\t-3\t4\t5\n"  // a negative size
        "file\tr1\t\t/t\ta\t1\t2\t3\t4\t5\n"     // no path
        "run\tr2\t1767225660\n"
        "file\tr2\t/mnt/x/y.bak\t/mnt/x/.Trash-1000\ty.2.bak\t7\t1099511627776\t8589934592\t7\t3"
        "\n"
        "end\tr1\n"
        "file\tr1\t/a\t/t\ta\t1\t2\t3\t4\t5\n"  // after its run ended
        "end\tr3\n"                             // the end of no run
        "file\tr2\t/cut\t/t\tcut\t1\t2\t3\t4";  // cut short
    const TrashRecord record = ParseTrashRecord(text);
    EXPECT_EQ(record.DamagedLines, 9u);
    ASSERT_EQ(record.Runs.size(), 2u);
    EXPECT_EQ(record.Runs[0].Id, "r1");
    EXPECT_EQ(record.Runs[0].Started, 1767225600);
    EXPECT_TRUE(record.Runs[0].Finished);
    EXPECT_EQ(record.Runs[1].Id, "r2");
    EXPECT_FALSE(record.Runs[1].Finished);
    ASSERT_EQ(record.Files.size(), 2u);
    const TrashedFile& first = record.Files[0];
    EXPECT_EQ(first.OriginalPath, "/home/u/caf\xc3\xa9");
    EXPECT_EQ(first.Name, "caf\xc3\xa9");
    EXPECT_EQ(first.Trash, "/home/u/.local/share/Trash");
    EXPECT_EQ(std::vector<uint64_t>({first.Device, first.Id, static_cast<uint64_t>(first.Size),
                                     first.DirDevice, first.DirId, first.Run}),
              std::vector<uint64_t>({64769, 12, 5, 64769, 2, 0}));
    const TrashedFile& second = record.Files[1];
    EXPECT_EQ(second.Name, "y.2.bak");
    EXPECT_EQ(std::vector<uint64_t>({second.Device, second.Id, static_cast<uint64_t>(second.Size),
                                     second.DirDevice, second.DirId, second.Run}),
              std::vector<uint64_t>({7, 1ull << 40, 1ull << 33, 7, 3, 1}));

    // Read from its file line by line, the same.
    TempTree t;
    t.MakeFile("record", text);
    TrashRecord streamed;
    std::vector<std::string> names;
    ASSERT_TRUE(ReadTrashRecord(t.Path("record"), streamed, [&](TrashedFile& file) {
        names.push_back(file.Name + " " + std::to_string(file.Run));
        return true;
    }));
    EXPECT_EQ(names, (std::vector<std::string>{"caf\xc3\xa9 0", "y.2.bak 1"}));
    EXPECT_EQ(streamed.DamagedLines, 9u);
    EXPECT_EQ(streamed.Runs.size(), 2u);
    EXPECT_TRUE(streamed.Files.empty());

    // Written back, a file's line is the text it was read from.
    EXPECT_EQ(TrashRecordFileLine("r2", second),
              "file\tr2\t/mnt/x/y.bak\t/mnt/x/.Trash-1000\ty.2.bak\t7\t1099511627776\t8589934592"
              "\t7\t3\n");
    TrashedFile odd = first;
    odd.OriginalPath = "/a\tb\n%.bak";
    odd.Name = "a\tb\n%.bak";
    EXPECT_EQ(TrashRecordFileLine("r1", odd),
              "file\tr1\t/a%09b%0A%25.bak\t/home/u/.local/share/Trash\ta%09b%0A%25.bak\t64769\t12"
              "\t5\t64769\t2\n");
    // Another header: nothing of it is taken.
    EXPECT_EQ(ParseTrashRecord("Tidora undo record 1\n/a/b.bak\t/t\tb.bak\t1\t2\t3\n").Files.size(),
              0u);
    EXPECT_EQ(PercentEncodePath("/a b/%\xc3\xa9~"), "/a%20b/%25%C3%A9~");
    EXPECT_EQ(PercentDecode("%2x%41%"), "%2xA%");
    EXPECT_EQ(PercentDecode("caf%C3%A9"), "caf\xc3\xa9");
}

#ifndef _WIN32
// The record's text with each run's id, once checked, written as <run>,
// and each start time as <time>.
std::string RecordWithoutIds(const std::string& text) {
    std::map<std::string, std::string> ids;
    std::string out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_match(line, m, std::regex(R"((run|file|end)\t([0-9a-f]{16})(.*))"))) {
            if (!ids.count(m[2])) ids[m[2]] = "<run" + std::to_string(ids.size() + 1) + ">";
            line = std::string(m[1]) + "\t" + ids[m[2]] + std::string(m[3]);
            line =
                std::regex_replace(line, std::regex(R"(^(run\t<run\d>)\t\d{10}$)"), "$1\t<time>");
        }
        out += line + "\n";
    }
    return out;
}

struct RecordRig : TrashRig {
    explicit RecordRig(const std::string& record) : recorded(record) { engine.Trash = &recorded; }
    TrashRun recorded;
};

// The line the record holds for the file that came from relative and is
// now at where (its name in the trash's files/ is name), for run.
std::string FileLine(const TempTree& t, const std::string& run, const std::string& relative,
                     const std::string& name, const std::string& where) {
    struct stat file {};
    struct stat dir {};
    const size_t slash = relative.find_last_of('/');
    const std::string dirPath = Canonical(t, relative.substr(0, slash));
    EXPECT_EQ(stat(dirPath.c_str(), &dir), 0);
    EXPECT_EQ(lstat(t.Path(where).c_str(), &file), 0) << where;
    return "file\t" + run + "\t" + dirPath + relative.substr(slash) + "\t" +
           Canonical(t, "data/Trash") + "\t" + name + "\t" + std::to_string(file.st_dev) + "\t" +
           std::to_string(file.st_ino) + "\t" + std::to_string(file.st_size) + "\t" +
           std::to_string(dir.st_dev) + "\t" + std::to_string(dir.st_ino) + "\n";
}
std::string FileLine(const TempTree& t, const std::string& run, const std::string& relative,
                     const std::string& name) {
    return FileLine(t, run, relative, name, "data/Trash/files/" + name);
}

// Each file's line is in the record before the file moves: a run killed at
// any moment leaves a record that names everything it put in the trash, and
// the info file of a move it did not finish is cleaned up by the next run.
TEST(Trash, TheRecordIsWrittenAsTheRunGoesAndSurvivesAKill) {
    TempTree t;
    DataHomeGuard home(t.Path("data"));
    t.MakeFile("tree/a.bak", "a");
    t.MakeFile("tree/b.bak", "b");
    t.MakeFile("later/c.bak", "c");
    const std::string record = t.Path("state/last-cleanup");

    // Killed right before its second move.
    const std::string child = InChild(false, [&]() -> std::string {
        RecordRig rig(record);
        int moves = 0;
        SetCheckpointHook([&](Checkpoint point, const std::string&) {
            if (point == Checkpoint::BeforeTrashMove && ++moves == 2) _exit(0);
        });
        WalkDirectory(rig.engine, t.Path("tree"));
        return "not killed";
    });
    ASSERT_EQ(child, "");
    const std::vector<std::string> moved = Names(t.Path("data/Trash/files"));
    ASSERT_EQ(moved.size(), 1u);
    const std::string first = moved[0];
    const std::string second = first == "a.bak" ? "b.bak" : "a.bak";
    EXPECT_TRUE(t.Exists("tree/" + second));
    EXPECT_EQ(Names(t.Path("data/Trash/info")),
              (std::vector<std::string>{"a.bak.trashinfo", "b.bak.trashinfo"}));
    EXPECT_EQ(RecordWithoutIds(ReadAll(record)),
              "Tidora undo record 2\nrun\t<run1>\t<time>\n" +
                  FileLine(t, "<run1>", "tree/" + first, first) +
                  FileLine(t, "<run1>", "tree/" + second, second, "tree/" + second));

    // The next trash run replaces the record, once it has removed the info
    // file whose file never came.
    {
        RecordRig rig(record);
        WalkDirectory(rig.engine, t.Path("later"));
        EXPECT_EQ(Names(t.Path("data/Trash/info")),
                  (std::vector<std::string>{first + ".trashinfo", "c.bak.trashinfo"}));
        EXPECT_EQ(RecordWithoutIds(ReadAll(record)),
                  "Tidora undo record 2\nrun\t<run1>\t<time>\n" +
                      FileLine(t, "<run1>", "later/c.bak", "c.bak"));
    }
    EXPECT_EQ(RecordWithoutIds(ReadAll(record)), "Tidora undo record 2\nrun\t<run1>\t<time>\n" +
                                                     FileLine(t, "<run1>", "later/c.bak", "c.bak") +
                                                     "end\t<run1>\n");

    // A run that deletes for good leaves it as it is, and so does a trash
    // run that moves nothing.
    const std::string before = ReadAll(record);
    TestRig deleting;
    deleting.SetPatterns({"*.BAK"});
    WalkDirectory(deleting.engine, t.Path("tree"));
    EXPECT_FALSE(t.Exists("tree/" + second));
    {
        RecordRig nothing(record);
        WalkDirectory(nothing.engine, t.Path("tree"));
    }
    EXPECT_EQ(ReadAll(record), before);
}

// A run killed at any step of a move leaves nothing in the trash that the
// next run cannot clean up: the record names the file before its info file
// is made, and an info file the kill left empty goes too.
TEST(Trash, AKilledMoveLeavesNoInfoFileBehind) {
    for (const bool emptied : {false, true}) {
        SCOPED_TRACE(emptied ? "info file left empty" : "info file written");
        TempTree t;
        DataHomeGuard home(t.Path("data"));
        t.MakeFile("tree/a.bak", "a");
        t.MakeFile("later/c.bak", "c");
        const std::string record = t.Path("state/last-cleanup");
        const std::string child = InChild(false, [&]() -> std::string {
            RecordRig rig(record);
            SetCheckpointHook([&](Checkpoint point, const std::string&) {
                if (point != Checkpoint::BeforeTrashMove) return;
                // What the record holds when the info file is there.
                if (ReadAll(record).find("\ta.bak\t") == std::string::npos) _exit(3);
                if (emptied) std::ofstream(t.Path("data/Trash/info/a.bak.trashinfo"));
                _exit(0);
            });
            WalkDirectory(rig.engine, t.Path("tree"));
            return "not killed";
        });
        ASSERT_EQ(child, "");
        EXPECT_TRUE(t.Exists("tree/a.bak"));
        EXPECT_EQ(Names(t.Path("data/Trash/info")), (std::vector<std::string>{"a.bak.trashinfo"}));
        RecordRig rig(record);
        WalkDirectory(rig.engine, t.Path("later"));
        EXPECT_EQ(Names(t.Path("data/Trash/info")), (std::vector<std::string>{"c.bak.trashinfo"}));
        EXPECT_EQ(Names(t.Path("data/Trash/files")), (std::vector<std::string>{"c.bak"}));
    }
}

// A file the record cannot name is not moved: Undo could not put it back.
TEST(Trash, AFullRecordDiskLeavesTheFilesInPlace) {
    if (!test::RunningAsRoot()) GTEST_SKIP() << "mounting in a private namespace needs root";
    TempTree t;
    DataHomeGuard home(t.Path("data"));
    t.MakeFile("tree/a.bak", "a");
    t.MakeDir("state");
    const std::string result = InChild(true, [&]() -> std::string {
        if (mount("tidora-test", t.Path("state").c_str(), "tmpfs", 0, "size=16k") != 0)
            return "SKIP: tmpfs cannot be mounted here";
        {
            std::ofstream fill(t.Path("state/fill"), std::ios::binary);
            const std::string block(4096, 'f');
            for (int i = 0; i < 64 && fill.write(block.data(), block.size()); ++i) {
            }
        }
        RecordRig rig(t.Path("state/last-cleanup"));
        WalkDirectory(rig.engine, t.Path("tree"));
        rig.recorded.Record.Finish();
        std::string problems;
        if (!fs::exists(t.Path("tree/a.bak"))) problems += "moved; ";
        if (rig.LogLines() !=
            std::vector<std::string>{t.Path("tree/a.bak") + "  :  Access denied (112)"})
            problems += "log: " + (rig.LogLines().empty() ? "none" : rig.LogLines()[0]) + "; ";
        if (rig.recorded.Record.Error() != 112)
            problems += "error " + std::to_string(rig.recorded.Record.Error()) + "; ";
        if (!Names(t.Path("data/Trash/info")).empty()) problems += "an info file left; ";
        return problems;
    });
    if (result.rfind("SKIP:", 0) == 0) GTEST_SKIP() << result;
    EXPECT_EQ(result, "");
}

// Runs that move files at the same time add to the record; the first run
// after them replaces it.
TEST(Trash, RunsAtTheSameTimeAddToTheRecord) {
    TempTree t;
    DataHomeGuard home(t.Path("data"));
    t.MakeFile("one/a.bak", "a");
    t.MakeFile("two/b.bak", "b");
    t.MakeFile("three/c.bak", "c");
    const std::string record = t.Path("state/last-cleanup");
    {
        RecordRig first(record);
        WalkDirectory(first.engine, t.Path("one"));
        RecordRig second(record);
        WalkDirectory(second.engine, t.Path("two"));
        first.recorded.Record.Finish();
        second.recorded.Record.Finish();
    }
    EXPECT_EQ(RecordWithoutIds(ReadAll(record)),
              "Tidora undo record 2\nrun\t<run1>\t<time>\n" +
                  FileLine(t, "<run1>", "one/a.bak", "a.bak") + "run\t<run2>\t<time>\n" +
                  FileLine(t, "<run2>", "two/b.bak", "b.bak") + "end\t<run1>\nend\t<run2>\n");
    const TrashRecord both = ParseTrashRecord(ReadAll(record));
    EXPECT_EQ(both.Files.size(), 2u);
    EXPECT_EQ(both.DamagedLines, 0u);

    RecordRig third(record);
    WalkDirectory(third.engine, t.Path("three"));
    third.recorded.Record.Finish();
    const TrashRecord last = ParseTrashRecord(ReadAll(record));
    ASSERT_EQ(last.Files.size(), 1u);
    EXPECT_EQ(last.Files[0].Name, "c.bak");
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
                if (TrashRestorer().Restore(rig.run.Moved[0], error) != RestoreOutcome::Restored ||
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

// The home trash is the trash of the home's file system: where it cannot
// be used (a link, someone else's directory), files there stay in place,
// and none goes to the trash at the top of that file system instead.
TEST(Trash, AHomeTrashThatCannotBeUsedLeavesHomeFilesInPlace) {
    if (!test::RunningAsRoot()) GTEST_SKIP() << "mounting in a private namespace needs root";
    const std::string uid = std::to_string(geteuid());
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> cases = {
        {"a link to a directory",
         [](const std::string& top) {
             fs::create_directories(top + "/elsewhere/files");
             fs::create_directories(top + "/elsewhere/info");
             fs::create_directory_symlink(top + "/elsewhere", top + "/data/Trash");
         }},
        {"someone else's directory",
         [](const std::string& top) {
             fs::create_directory(top + "/data/Trash");
             if (chown((top + "/data/Trash").c_str(), 65534, 65534) != 0) std::abort();
         }},
    };
    for (const auto& [title, prepare_case] : cases) {
        SCOPED_TRACE(title);
        TempTree t;
        t.MakeDir("mnt");
        // clang 14 cannot capture a structured binding in a lambda; a plain
        // reference it can.
        const auto& prepare = prepare_case;
        const std::string result = InChild(true, [&]() -> std::string {
            const std::string top = t.Path("mnt");
            if (mount("tidora-test", top.c_str(), "tmpfs", 0, "size=1m") != 0)
                return "SKIP: tmpfs cannot be mounted here";
            fs::create_directories(top + "/data");
            fs::create_directories(top + "/home/tree");
            std::ofstream(top + "/home/tree/x.bak") << "x";
            prepare(top);
            DataHomeGuard home(top + "/data");
            TrashRig rig;
            WalkDirectory(rig.engine, top + "/home");
            std::string problems;
            if (!fs::exists(top + "/home/tree/x.bak")) problems += "moved; ";
            if (rig.LogLines() !=
                std::vector<std::string>{
                    top + "/home/tree/x.bak  :  NO TRASH ON THIS DRIVE, LEFT IN PLACE"})
                problems += "log; ";
            if (fs::exists(top + "/.Trash-" + uid)) problems += "a trash at the top; ";
            if (fs::exists(top + "/elsewhere/files/x.bak")) problems += "through the link; ";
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

#endif  // !_WIN32

}  // namespace
}  // namespace tidora
