// The Windows file-system layer's deletion safety, against the system's own
// calls: raw error codes, read-only files and files of several names, files
// held open, hidden and system entries, and links and swaps that the walk must
// never follow.
// Under Wine in CI; the platform-neutral behaviour is covered by the other tests.
#ifdef _WIN32

#include "engine/win32/Win32Api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "Win32FileSystemSupport.h"
#include "engine/FileSystem.h"
#include "engine/walking/Count.h"
#include "engine/walking/Walk.h"
#include "engine/win32/Win32Text.h"

namespace tidora {
namespace {

using test::FindEntry;
using test::HostPath;
using test::IsReparsePoint;
using test::ListAll;
using test::MakeDirectoryLink;
using test::MakeHostLink;
using test::RunOnHost;
using test::TestRig;
using test::Win32Tree;
using win32::Widen;

// --- Attributes and deletion -----------------------------------------------

TEST(FileSystemWin32, DeletionReturnsTheRawWindowsErrorCodes) {
    Win32Tree tree;
    tree.MakeFile("readonly.bak", "x", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    tree.MakeFile("locked.bak", "x");
    tree.MakeFile("gone.bak", "x");
    Directory dir = Directory::OpenRoot(tree.Root());
    DirectoryEntry readOnly, locked, gone;
    ASSERT_TRUE(FindEntry(dir, "readonly.bak", readOnly));
    ASSERT_TRUE(FindEntry(dir, "locked.bak", locked));
    ASSERT_TRUE(FindEntry(dir, "gone.bak", gone));

    EXPECT_EQ(dir.DeleteFileAt(readOnly), kErrorAccessDenied);
    EXPECT_TRUE(tree.Exists("readonly.bak"));

    HANDLE holder = CreateFileW(tree.Wide("locked.bak").c_str(), GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(dir.DeleteFileAt(locked), kErrorSharingViolation);
    CloseHandle(holder);
    EXPECT_TRUE(tree.Exists("locked.bak"));

    ASSERT_TRUE(DeleteFileW(tree.Wide("gone.bak").c_str()));
    EXPECT_EQ(dir.DeleteFileAt(gone), kErrorFileNotFound);
    EXPECT_EQ(dir.ReadDetails(gone), kErrorFileNotFound);
    EXPECT_EQ(dir.SetFileAttributesTo(gone, faArchive), kErrorFileNotFound);
}

TEST(FileSystemWin32, ClearingReadOnlyKeepsHiddenAndCanBePutBack) {
    Win32Tree tree;
    const DWORD original = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
    tree.MakeFile("file.bak", "x", original);
    Directory dir = Directory::OpenRoot(tree.Root());
    DirectoryEntry entry;
    ASSERT_TRUE(FindEntry(dir, "file.bak", entry));
    ASSERT_EQ(dir.ReadDetails(entry), 0);
    SavedAttributes saved;
    ASSERT_EQ(dir.SetFileAttributesTo(entry, faArchive, &saved), 0);
    EXPECT_TRUE(saved.Valid);
    EXPECT_EQ(tree.Attributes("file.bak") & 0xFF, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    dir.RestoreAttributes(entry, saved);
    EXPECT_EQ(tree.Attributes("file.bak") & 0xFF, original);
}

// The attributes belong to the file, which all its names share: a read-only
// file linked from outside the tree stays read-only there.
TEST(FileSystemWin32, ClearingReadOnlyNeverChangesAFileWithOtherNames) {
    for (const bool includeReadOnly : {true, false}) {
        SCOPED_TRACE(includeReadOnly ? "read-only files included" : "read-only files left");
        Win32Tree tree;
        tree.MakeDir("outside");
        tree.MakeDir("start");
        tree.MakeFile("outside\\keep.txt", "secret",
                      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
        ASSERT_TRUE(CreateHardLinkW(tree.Wide("start\\x.bak").c_str(),
                                    tree.Wide("outside\\keep.txt").c_str(), nullptr));
        TestRig rig;
        rig.State.Options.IncludeReadOnlyFiles = includeReadOnly;
        rig.SetPatterns({"*.BAK"});
        WalkDirectory(rig.engine, tree.Path("start"));
        const std::string path = tree.Path("start\\x.bak");
        EXPECT_EQ(rig.LogLines(),
                  std::vector<std::string>{includeReadOnly ? path + "  :  OK   ( 6 Bytes )"
                                                           : path + "  :  Access denied (5)"});
        EXPECT_EQ(rig.State.Counters.FilesDeleted, includeReadOnly ? 1 : 0);
        EXPECT_EQ(tree.Exists("start\\x.bak"), !includeReadOnly);
        EXPECT_EQ(tree.Attributes("outside\\keep.txt") & 0x3F,
                  DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE});
    }
}

// OK is logged only for a name that is gone. Another program that holds the
// file with delete sharing keeps it where deletion removes the name only at
// the last close (FAT, servers, Wine): then the file is reported in use.
TEST(FileSystemWin32, DeletionOfAFileHeldOpenIsReportedOnlyOnceTheNameIsGone) {
    Win32Tree tree;
    tree.MakeFile("held.bak", "x");
    Directory dir = Directory::OpenRoot(tree.Root());
    DirectoryEntry entry;
    ASSERT_TRUE(FindEntry(dir, "held.bak", entry));
    ASSERT_EQ(dir.ReadDetails(entry), 0);
    HANDLE holder = CreateFileW(tree.Wide("held.bak").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const int result = dir.DeleteFileAt(entry);
    if (result == 0) {
        EXPECT_FALSE(tree.Exists("held.bak"));
    } else {
        EXPECT_EQ(result, kErrorSharingViolation);
        EXPECT_TRUE(tree.Exists("held.bak"));
    }
    CloseHandle(holder);
}

// A scanner or the indexer holds a file for a moment: the deletion waits for it.
TEST(FileSystemWin32, DeletionWaitsBrieflyForAFileInUse) {
    Win32Tree tree;
    tree.MakeFile("busy.bak", "x");
    Directory dir = Directory::OpenRoot(tree.Root());
    DirectoryEntry entry;
    ASSERT_TRUE(FindEntry(dir, "busy.bak", entry));
    HANDLE holder = CreateFileW(tree.Wide("busy.bak").c_str(), GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    std::thread release([holder] {
        Sleep(80);
        CloseHandle(holder);
    });
    const int result = dir.DeleteFileAt(entry);
    release.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(tree.Exists("busy.bak"));
}

TEST(FileSystemWin32, ReadOnlyFileIsDeletedOnlyWithTheOption) {
    for (const bool includeReadOnly : {false, true}) {
        SCOPED_TRACE(includeReadOnly ? "read-only files included" : "read-only files left");
        Win32Tree tree;
        tree.MakeFile("old.bak", "12345", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
        TestRig rig;
        rig.State.Options.IncludeReadOnlyFiles = includeReadOnly;
        rig.SetPatterns({"*.BAK"});
        WalkDirectory(rig.engine, tree.Root());
        const std::string path = tree.Path("old.bak");
        const std::vector<std::string> expected = {
            includeReadOnly ? path + "  :  OK   ( 5 Bytes )" : path + "  :  Access denied (5)"};
        EXPECT_EQ(rig.LogLines(), expected);
        EXPECT_EQ(tree.Exists("old.bak"), !includeReadOnly);
        // A failed deletion leaves the file as protected as it was.
        if (!includeReadOnly) {
            EXPECT_EQ(tree.Attributes("old.bak") & 0xFF,
                      DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE});
        }
    }
}

// The disposal's exact tests of 0x21 and 0x23 and the walk's masks, on the
// attributes Windows itself keeps.
TEST(FileSystemWin32, ProtectedFilesFollowTheOptions) {
    constexpr DWORD kA = FILE_ATTRIBUTE_ARCHIVE;
    constexpr DWORD kR = FILE_ATTRIBUTE_READONLY;
    constexpr DWORD kH = FILE_ATTRIBUTE_HIDDEN;
    constexpr DWORD kS = FILE_ATTRIBUTE_SYSTEM;
    struct File {
        const char* name;
        DWORD attributes;
    };
    const File files[] = {{"ro.bak", kR | kA},
                          {"hiddenro.bak", kR | kH | kA},
                          {"hidden.bak", kH | kA},
                          {"system.bak", kS | kA},
                          {"hiddensys.bak", kH | kS | kA}};
    struct Case {
        bool hidden;
        bool readOnly;
        // The verdict for each file in the order above; "" when it is not listed.
        std::vector<std::string> verdicts;
    };
    const std::string denied = "  :  Access denied (5)";
    const std::string deleted = "  :  OK   ( 1 Bytes )";
    const Case cases[] = {
        {false, false, {denied, "", "", "", ""}},
        {false, true, {deleted, "", "", "", ""}},
        {true, false, {denied, denied, deleted, "", ""}},
        {true, true, {deleted, deleted, deleted, "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("hidden ") + (c.hidden ? "on" : "off") + ", read-only " +
                     (c.readOnly ? "on" : "off"));
        Win32Tree tree;
        for (const File& f : files) tree.MakeFile(f.name, "x", f.attributes);
        TestRig rig;
        rig.State.Options.IncludeHiddenFiles = c.hidden;
        rig.State.Options.IncludeReadOnlyFiles = c.readOnly;
        rig.State.SearchAttributeMask = c.hidden ? kMaskWithHidden : kMaskDirectories;
        rig.SetPatterns({"*.BAK"});
        WalkDirectory(rig.engine, tree.Root());
        std::vector<std::string> expected;
        for (size_t i = 0; i < std::size(files); ++i) {
            if (!c.verdicts[i].empty())
                expected.push_back(tree.Path(files[i].name) + c.verdicts[i]);
            // Whatever was not deleted keeps its attributes, read-only included.
            if (c.verdicts[i] != deleted) {
                EXPECT_EQ(tree.Attributes(files[i].name) & 0x3F, files[i].attributes)
                    << files[i].name;
            }
        }
        std::vector<std::string> lines = rig.LogLines();
        std::sort(lines.begin(), lines.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lines, expected);
    }
}

// Hidden and system are attributes on Windows, not name forms: the walk goes
// into hidden directories only with hidden files included and never into
// system ones; the count covers both.
TEST(FileSystemWin32, HiddenAndSystemDirectoriesFollowTheMasks) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden files included" : "hidden files left");
        Win32Tree tree;
        for (const char* dir : {"plain", "hid", "sys"}) {
            tree.MakeDir(dir);
            tree.MakeFile(std::string(dir) + "\\x.bak", "x");
        }
        ASSERT_TRUE(SetFileAttributesW(tree.Wide("hid").c_str(), FILE_ATTRIBUTE_HIDDEN));
        ASSERT_TRUE(SetFileAttributesW(tree.Wide("sys").c_str(), FILE_ATTRIBUTE_SYSTEM));
        TestRig rig;
        rig.State.Options.IncludeHiddenFiles = hidden;
        rig.State.SearchAttributeMask = hidden ? kMaskWithHidden : kMaskDirectories;
        rig.SetPatterns({"*.BAK"});
        WalkDirectory(rig.engine, tree.Root());
        EXPECT_FALSE(tree.Exists("plain\\x.bak"));
        EXPECT_EQ(tree.Exists("hid\\x.bak"), !hidden);
        EXPECT_TRUE(tree.Exists("sys\\x.bak"));
        EXPECT_EQ(rig.State.Progress.DirsDone, hidden ? 3 : 2);
        EXPECT_EQ(CountDirectories(tree.Root()), 4);
    }
}

// Another program holding a directory with delete access (Explorer, a sync
// tool) does not hide it from the run.
TEST(FileSystemWin32, DirectoryHeldWithDeleteAccessIsStillWalked) {
    Win32Tree tree;
    tree.MakeDir("sub");
    tree.MakeFile("sub\\x.bak", "x");
    HANDLE holder = CreateFileW(tree.Wide("sub").c_str(), DELETE | FILE_LIST_DIRECTORY,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    TestRig rig;
    rig.SetPatterns({"*.BAK"});
    WalkDirectory(rig.engine, tree.Root());
    CloseHandle(holder);
    EXPECT_EQ(rig.LogLines(),
              std::vector<std::string>{tree.Path("sub\\x.bak") + "  :  OK   ( 1 Bytes )"});
    EXPECT_FALSE(tree.Exists("sub\\x.bak"));
}

// --- Links and swaps -------------------------------------------------------

TEST(FileSystemWin32, WalkNeverEntersAJunctionOrDirectoryLink) {
    Win32Tree tree;
    tree.MakeDir("outside");
    tree.MakeFile("outside\\precious.bak", "keep me");
    tree.MakeDir("outside\\inner");
    tree.MakeDir("start");
    tree.MakeFile("start\\old.bak", "x");
    const std::string made = MakeDirectoryLink(tree, "outside", "start\\link");
    if (made.empty()) GTEST_SKIP() << "neither a directory link nor a junction can be made here";
    SCOPED_TRACE(made);

    Directory start = Directory::OpenRoot(tree.Path("start"));
    DirectoryEntry link;
    ASSERT_TRUE(FindEntry(start, "link", link));
    EXPECT_TRUE(link.Attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_TRUE(link.Attributes & faDirectory);
    EXPECT_FALSE(start.OpenChild(link).IsOpen());

    TestRig rig;
    rig.SetPatterns({"*.BAK"});
    WalkDirectory(rig.engine, tree.Path("start"));
    EXPECT_EQ(rig.LogLines(),
              std::vector<std::string>{tree.Path("start\\old.bak") + "  :  OK   ( 1 Bytes )"});
    EXPECT_TRUE(tree.Exists("outside\\precious.bak"));
    EXPECT_TRUE(tree.Exists("start\\link"));
    // Listed as a directory, the link counts as one, as in the walk, but its
    // target's subdirectory is never reached.
    EXPECT_EQ(CountDirectories(tree.Path("start")), 2);
}

TEST(FileSystemWin32, DirectorySwappedForALinkBeforeItIsOpenedIsNotEntered) {
    Win32Tree tree;
    tree.MakeDir("outside");
    tree.MakeFile("outside\\precious.bak", "keep me");
    tree.MakeDir("start");
    tree.MakeDir("start\\sub");
    Directory start = Directory::OpenRoot(tree.Path("start"));
    DirectoryEntry sub;
    ASSERT_TRUE(FindEntry(start, "sub", sub));
    ASSERT_TRUE(RemoveDirectoryW(tree.Wide("start\\sub").c_str()));
    if (MakeDirectoryLink(tree, "outside", "start\\sub").empty()) {
        GTEST_SKIP() << "neither a directory link nor a junction can be made here";
    }
    EXPECT_FALSE(start.OpenChild(sub).IsOpen());
}

// A directory renamed away and another moved in under its name is not the
// one that was listed.
TEST(FileSystemWin32, DirectoryReplacedUnderItsNameIsNotEntered) {
    Win32Tree tree;
    tree.MakeDir("start");
    tree.MakeDir("start\\sub");
    tree.MakeDir("elsewhere");
    tree.MakeFile("elsewhere\\precious.bak", "keep me");
    Directory start = Directory::OpenRoot(tree.Path("start"));
    DirectoryEntry sub;
    ASSERT_TRUE(FindEntry(start, "sub", sub));
    ASSERT_TRUE(MoveFileW(tree.Wide("start\\sub").c_str(), tree.Wide("away").c_str()));
    ASSERT_TRUE(MoveFileW(tree.Wide("elsewhere").c_str(), tree.Wide("start\\sub").c_str()));
    EXPECT_FALSE(start.OpenChild(sub).IsOpen());
    DirectoryEntry now;
    ASSERT_TRUE(FindEntry(start, "sub", now));
    EXPECT_TRUE(start.OpenChild(now).IsOpen());
}

// The start directory is reached through a link that is then pointed
// elsewhere: the listing, and the attributes the mask judges, stay those of
// the directory that was opened.
TEST(FileSystemWin32, ListingComesFromTheOpenedDirectoryNotItsPath) {
    Win32Tree tree;
    tree.MakeDir("A");
    tree.MakeDir("B");
    tree.MakeFile("A\\secret.bak", "a", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    tree.MakeFile("A\\a-only.txt", "a");
    tree.MakeFile("B\\secret.bak", "b", FILE_ATTRIBUTE_ARCHIVE);
    tree.MakeFile("B\\b-only.txt", "b");
    const std::string made = MakeDirectoryLink(tree, "A", "link");
    if (made.empty()) GTEST_SKIP() << "neither a directory link nor a junction can be made here";
    SCOPED_TRACE(made);
    Directory start = Directory::OpenRoot(tree.Path("link"));
    ASSERT_TRUE(start.IsOpen());
    // Pointed at B.
    if (made == "host symbolic link") {
        ASSERT_TRUE(RunOnHost(L"Z:\\bin\\ln",
                              L"ln -sfn \"" + Widen(HostPath(tree.Wide("B"))) + L"\" \"" +
                                  Widen(HostPath(tree.Wide("link"))) + L"\"",
                              [&] {
                                  return GetFileAttributesW(
                                             tree.Wide("link\\b-only.txt").c_str()) !=
                                         INVALID_FILE_ATTRIBUTES;
                              }));
    } else {
        ASSERT_TRUE(RemoveDirectoryW(tree.Wide("link").c_str()));
        ASSERT_EQ(MakeDirectoryLink(tree, "B", "link"), made);
    }
    const auto listed = ListAll(start, kMaskDirectories);
    EXPECT_TRUE(listed.count("a-only.txt"));
    EXPECT_FALSE(listed.count("b-only.txt"));
    EXPECT_FALSE(listed.count("secret.bak"));  // A's is hidden
}

// A file listed as plain that has been made hidden before its deletion is
// no longer one the run may delete with hidden files left out.
TEST(FileSystemWin32, FileMadeHiddenAfterTheListingIsLeft) {
    Win32Tree tree;
    tree.MakeFile("plain.bak", "x");
    TestRig rig;
    rig.SetPatterns({"*.BAK"});
    SetCheckpointHook([&](Checkpoint point, const std::string&) {
        if (point == Checkpoint::BeforeStat) {
            SetFileAttributesW(tree.Wide("plain.bak").c_str(),
                               FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
        }
    });
    WalkDirectory(rig.engine, tree.Root());
    SetCheckpointHook(nullptr);
    EXPECT_TRUE(tree.Exists("plain.bak"));
    EXPECT_EQ(rig.LogLines(),
              std::vector<std::string>{tree.Path("plain.bak") + "  :  Access denied (2)"});
}

TEST(FileSystemWin32, FileSwappedAfterItsDetailsWereReadIsNotDeleted) {
    Win32Tree tree;
    tree.MakeFile("old.bak", "listed");
    Directory dir = Directory::OpenRoot(tree.Root());
    DirectoryEntry entry;
    ASSERT_TRUE(FindEntry(dir, "old.bak", entry));
    ASSERT_EQ(dir.ReadDetails(entry), 0);
    ASSERT_TRUE(MoveFileW(tree.Wide("old.bak").c_str(), tree.Wide("moved.bak").c_str()));
    tree.MakeFile("old.bak", "another file");
    EXPECT_EQ(dir.DeleteFileAt(entry), kErrorFileNotFound);
    EXPECT_EQ(dir.SetFileAttributesTo(entry, faArchive), kErrorFileNotFound);
    EXPECT_TRUE(tree.Exists("old.bak"));
    EXPECT_TRUE(tree.Exists("moved.bak"));
}

// On Windows the link goes and the target stays. Under Wine, which opens the
// target whatever it is asked, the link is refused (2) and both stay.
TEST(FileSystemWin32, FileLinkIsRemovedAndItsTargetNeverTouched) {
    Win32Tree tree;
    tree.MakeFile("target.bak", "keep me", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    tree.MakeDir("start");
    const std::wstring link = tree.Wide("start\\link.bak");
    const bool windowsLink = CreateSymbolicLinkW(link.c_str(), tree.Wide("target.bak").c_str(),
                                                 SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
                             IsReparsePoint(link);
    if (!windowsLink && !MakeHostLink(tree.Wide("target.bak"), link)) {
        GTEST_SKIP() << "no file symbolic links here";
    }
    TestRig rig;
    rig.State.Options.IncludeReadOnlyFiles = true;
    rig.SetPatterns({"*.BAK"});
    WalkDirectory(rig.engine, tree.Path("start"));
    EXPECT_TRUE(tree.Exists("target.bak"));
    EXPECT_EQ(tree.Attributes("target.bak") & 0x3F,
              DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE});
    const std::string path = tree.Path("start\\link.bak");
    if (windowsLink) {
        EXPECT_FALSE(tree.Exists("start\\link.bak"));
    } else {
        EXPECT_EQ(rig.LogLines(), std::vector<std::string>{path + "  :  Access denied (2)"});
    }
}

}  // namespace
}  // namespace tidora

#endif  // _WIN32
