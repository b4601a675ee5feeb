// The Windows file-system layer's paths and files, against the system's own
// calls: long paths, joining and display, the program's and the current
// directory, and the atomic replace of the settings file.
// Under Wine in CI; the platform-neutral behaviour is covered by the other tests.
#ifdef _WIN32

#include "engine/win32/Win32Api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "Win32FileSystemSupport.h"
#include "engine/FileSystem.h"
#include "engine/Places.h"
#include "engine/walking/Count.h"
#include "engine/walking/Walk.h"
#include "engine/win32/Win32Text.h"
#include "engine/win32/Win32TimeLimit.h"

namespace tidora {
namespace {

using test::ListAll;
using test::TestRig;
using test::Win32Tree;

// --- Paths -------------------------------------------------------------------

TEST(FileSystemWin32, PathsLongerThanTheOldLimitAreWalkedWhole) {
    // The path is built one level at a time, because each directory has to exist before the next
    // can be made in it. Twelve names of 30 letters with 11 separators make 371 characters, and
    // "\deep.bak" brings the relative part to 380, far past MAX_PATH (260), while each single name
    // stays short enough for the file system.
    Win32Tree tree;
    std::string relative;
    for (int i = 0; i < 12; ++i) {
        relative += (relative.empty() ? "" : "\\") + std::string(30, static_cast<char>('a' + i));
        tree.MakeDir(relative);
    }
    const std::string file = relative + "\\deep.bak";
    tree.MakeFile(file, "xy");
    ASSERT_GT(tree.Path(file).size(), 300u);
    TestRig rig;
    rig.SetPatterns({"*.BAK"});
    WalkDirectory(rig.engine, tree.Root());
    // The two bytes of "xy" are the logged size. The exact comparison also shows that nothing else
    // was logged on the way down.
    EXPECT_EQ(rig.LogLines(), std::vector<std::string>{tree.Path(file) + "  :  OK   ( 2 Bytes )"});
    EXPECT_FALSE(tree.Exists(file));
    // The count includes the start directory: twelve nested levels and the root make 13.
    EXPECT_EQ(CountDirectories(tree.Root()), 13);
}

TEST(FileSystemWin32, JoinAndDisplayFollowTheWindowsRules) {
    struct Case {
        const char* dir;
        const char* name;
        const char* joined;
    };
    // A separator is added only where the directory part needs one. "C:" gets none, since "C:X" is
    // relative to the drive's current directory and "C:\X" would be another place. A directory
    // that already ends in a backslash does not get a second one.
    const Case cases[] = {
        {"C:\\", "TEMP", "C:\\TEMP"},
        {"C:\\TEMP", "OLD.BAK", "C:\\TEMP\\OLD.BAK"},
        {"C:", "X", "C:X"},
        {"\\", "X", "\\X"},
        {"\\\\srv\\share", "a", "\\\\srv\\share\\a"},
        {"\\\\srv\\share\\", "a", "\\\\srv\\share\\a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JoinPath(c.dir, c.name), c.joined) << c.dir;
        // AppendToPath changes its argument in place where JoinPath returns a new string, and both
        // must give the same result for every case.
        std::string appended = c.dir;
        AppendToPath(appended, c.name);
        EXPECT_EQ(appended, c.joined) << c.dir;
    }
    EXPECT_TRUE(NamesAreCaseInsensitive());
    // Only ASCII letters are raised; the UTF-8 bytes of the two other letters come through
    // unchanged. The literal is split after \x9F because the following "e" is a hexadecimal digit
    // and would be read as part of the escape.
    EXPECT_EQ(DisplayPath("c:\\temp\\gr\xC3\xBC\xC3\x9F"
                          "e.bak"),
              "C:\\TEMP\\GR\xC3\xBC\xC3\x9F"
              "E.BAK");
}

// Names a Win32 path would change are the exact names they are: a start
// path ending in "keep." opens "keep.", never "keep", whether the walk, the
// look for the directory or its identity asks.
TEST(FileSystemWin32, PathsKeepNamesThatWin32WouldChange) {
    struct Case {
        const char* name;
        const char* twin;  // what a Win32 path names instead ("" for a device)
    };
    const Case cases[] = {
        {"keep.", "keep"}, {"keep ", "keep"}, {"keep. .", "keep"}, {"CON.BAK", ""}, {"lpt1", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Win32Tree tree;
        tree.MakeDir(c.name);
        tree.MakeFile(std::string(c.name) + "\\b.bak", "bb");
        if (*c.twin != 0) {
            tree.MakeDir(c.twin);
            tree.MakeFile(std::string(c.twin) + "\\a.bak", "a");
        }
        const std::string path = tree.Path(c.name);
        EXPECT_TRUE(DirectoryExists(path));
        EXPECT_FALSE(FileExists(path));
        uint64_t device = 0;
        uint64_t id = 0;
        ASSERT_TRUE(DirectoryIdentity(path, device, id));
        uint64_t twinDevice = 0;
        uint64_t twinId = 0;
        if (*c.twin != 0) {
            ASSERT_TRUE(DirectoryIdentity(tree.Path(c.twin), twinDevice, twinId));
            EXPECT_NE(id, twinId);
        }
        // Wine's final path drops trailing dots and blanks: no name then.
        const std::string resolved = ResolveDirectoryPath(path);
        if (!win32::RunningUnderWine() || !resolved.empty()) {
            EXPECT_EQ(resolved, path);
        }
        EXPECT_EQ(test::ListAll(Directory::OpenRoot(path), kMaskWithHiddenAndSystem).count("b.bak"),
                  1u);

        TestRig rig;
        rig.SetPatterns({"*.BAK"});
        WalkDirectory(rig.engine, path);
        // Under Wine, whose handles report such a name without its trailing
        // blank, the check of each handle's name refuses the file instead.
        const bool wineRefuses =
            win32::RunningUnderWine() && std::string(c.name).find(' ') != std::string::npos;
        EXPECT_EQ(rig.LogLines(),
                  std::vector<std::string>{tree.Path(c.name) +
                                           (wineRefuses ? "\\b.bak  :  Access denied (2)"
                                                        : "\\b.bak  :  OK   ( 2 Bytes )")});
        if (*c.twin != 0) {
            EXPECT_TRUE(tree.Exists(std::string(c.twin) + "\\a.bak"));
        }
        // The current directory is a Win32 path: such a directory is not entered.
        EXPECT_FALSE(SetCurrentDirectoryTo(path));
    }
    // Only the twin is there: the name with the dot is not.
    Win32Tree tree;
    tree.MakeDir("gone");
    EXPECT_FALSE(DirectoryExists(tree.Path("gone.")));
    EXPECT_FALSE(Directory::OpenRoot(tree.Path("gone.")).IsOpen());
}

TEST(FileSystemWin32, LongPathFormResolvesOnlySeparatorsAndDotComponents) {
    struct Case {
        const char* path;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {"C:\\work\\keep.", L"\\\\?\\C:\\work\\keep."},
        {"C:/work//keep /./old/../CON.BAK", L"\\\\?\\C:\\work\\keep \\CON.BAK"},
        {"C:\\work\\...", L"\\\\?\\C:\\work\\..."},
        {"c:\\", L"\\\\?\\c:\\"},
        {"C:\\..\\..", L"\\\\?\\C:\\"},
        {"C:\\work\\", L"\\\\?\\C:\\work"},
        {"\\\\srv\\share\\dir.", L"\\\\?\\UNC\\srv\\share\\dir."},
        {"\\\\srv\\share", L"\\\\?\\UNC\\srv\\share\\"},
        {"\\\\?\\C:\\as\\it.\\is", L"\\\\?\\C:\\as\\it.\\is"},
    };
    for (const Case& c : cases) EXPECT_EQ(win32::LongPathForm(c.path), c.expected) << c.path;

    Win32Tree tree;
    tree.MakeDir("cur");
    const std::string before = CurrentDirectory();
    ASSERT_TRUE(SetCurrentDirectoryTo(tree.Path("cur")));
    const std::wstring current = win32::LongPathForm(tree.Path("cur"));
    EXPECT_EQ(win32::LongPathForm("sub\\x."), current + L"\\sub\\x.");
    EXPECT_EQ(win32::LongPathForm("..\\y "), win32::LongPathForm(tree.Root()) + L"\\y ");
    EXPECT_EQ(win32::LongPathForm(tree.Path("cur").substr(0, 2) + "z."), current + L"\\z.");
    EXPECT_EQ(win32::LongPathForm("\\top."), current.substr(0, 6) + L"\\top.");
    ASSERT_TRUE(SetCurrentDirectoryTo(before));
}

TEST(FileSystemWin32, NamesWin32PathsCarryAsTheyAre) {
    struct Case {
        const wchar_t* name;
        bool carried;
    };
    const Case cases[] = {
        {L"report.txt", true}, {L".hidden", true},   {L"CONSOLE", true},   {L"x.CON", true},
        {L"COM10", true},      {L"report.", false},  {L"report ", false},  {L"CON", false},
        {L"con.bak", false},   {L"NUL .txt", false}, {L"LPT1.TXT", false}, {L"AUX.tar.gz", false},
        {L"COM\u00B9", false}, {L"CONIN$", false},   {L"a*b", false},      {L"a?b", false},
        {L"a\"b", false},      {L"a<b", false},      {L"a|b", false},      {L"tab\tname", false},
    };
    for (const Case& c : cases) EXPECT_EQ(win32::Win32PathsCarry(c.name), c.carried) << c.carried;
    EXPECT_TRUE(win32::Win32PathsCarryAll(L"\\\\?\\C:\\a\\b.c"));
    EXPECT_TRUE(win32::Win32PathsCarryAll(L"\\\\?\\C:\\"));
    EXPECT_FALSE(win32::Win32PathsCarryAll(L"\\\\?\\C:\\a.\\b"));
    EXPECT_FALSE(win32::Win32PathsCarryAll(L"\\\\?\\UNC\\srv\\share\\aux"));
    EXPECT_TRUE(win32::Win32PathsCarryAll(L"\\\\?\\UNC\\srv\\share\\ok"));
}

// A call on a dead server is cancelled once its time is up, so that its
// thread ends instead of waiting with the server. A pipe nobody writes to
// stands in for the server.
TEST(FileSystemWin32, CallOverItsTimeLimitIsCancelledAndItsThreadEnds) {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
    auto ended = std::make_shared<std::atomic<bool>>(false);
    const std::optional<DWORD> result = win32::WithCancellableTimeLimit<DWORD>(
        [read, ended]() -> std::optional<DWORD> {
            char byte = 0;
            DWORD got = 0;
            const BOOL ok = ReadFile(read, &byte, 1, &got, nullptr);
            const DWORD error = ok ? 0 : GetLastError();
            ended->store(true);
            return error;
        },
        std::chrono::milliseconds(100));
    EXPECT_FALSE(result.has_value());
    const bool cancelled = ended->load();
    CloseHandle(write);  // ends the read where it could not be cancelled
    for (int i = 0; i < 200 && !ended->load(); ++i) Sleep(10);
    CloseHandle(read);
    if (!cancelled) GTEST_SKIP() << "this system does not cancel a blocked pipe read";
}

// --- The process and the settings file --------------------------------------

TEST(FileSystemWin32, ProgramAndCurrentDirectory) {
    wchar_t module[MAX_PATH];
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    const std::string program = win32::Narrow(module);
    const std::string dir = ProgramDirectory();
    // Joining the directory with the module's own file name must rebuild the full path. JoinPath
    // supplies the backslash only when it is absent, so this holds whether or not the directory
    // ends in one.
    EXPECT_EQ(JoinPath(dir, program.substr(program.find_last_of('\\') + 1)), program);
    EXPECT_TRUE(DirectoryExists(dir));
    EXPECT_TRUE(FileExists(program));
    EXPECT_FALSE(FileExists(dir));

    Win32Tree tree;
    const std::string before = CurrentDirectory();
    ASSERT_TRUE(SetCurrentDirectoryTo(tree.Root()));
    EXPECT_EQ(CurrentDirectory(), tree.Root());
    EXPECT_FALSE(SetCurrentDirectoryTo(tree.Path("missing")));
    // The current directory belongs to the whole process, and Windows keeps it open. Going back
    // lets the temporary tree be removed and leaves later tests where they started.
    ASSERT_TRUE(SetCurrentDirectoryTo(before));
}

TEST(FileSystemWin32, ReplaceFileAtomicallyLeavesNoTemporaryAndKeepsAProtectedFile) {
    Win32Tree tree;
    const std::string path = tree.Path("Tidora.INI");
    // The first call has no file to replace and must create it; the second goes over an existing
    // one.
    ASSERT_EQ(ReplaceFileAtomically(path, "first\r\n"), 0);
    ASSERT_EQ(ReplaceFileAtomically(path, "second\r\n"), 0);
    std::string contents;
    ASSERT_TRUE(ReadFileLimited(path, 1 << 20, contents));
    EXPECT_EQ(contents, "second\r\n");
    // A file longer than the limit is cut, not refused: with a limit of 3, "second" gives "sec"
    // and the call still succeeds.
    ASSERT_TRUE(ReadFileLimited(path, 3, contents));
    EXPECT_EQ(contents, "sec");

    // Refused like a write to a read-only settings file: the old contents stay.
    ASSERT_TRUE(SetFileAttributesW(tree.Wide("Tidora.INI").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ReplaceFileAtomically(path, "third"), kErrorAccessDenied);
    ASSERT_TRUE(ReadFileLimited(path, 1 << 20, contents));
    EXPECT_EQ(contents, "second\r\n");

    Directory dir = Directory::OpenRoot(tree.Root());
    // Mask 0 leaves out directories, "." and ".." among them, so a size of 1 means that the
    // settings file is alone and no temporary copy was left beside it.
    const auto left = ListAll(dir, 0);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->first, "Tidora.INI");
    EXPECT_FALSE(ReadFileLimited(tree.Path("missing.ini"), 10, contents));
}

TEST(FileSystemWin32, ReplaceThatFailsAtTheRenameKeepsTheOldFileAndRemovesItsCopy) {
    Win32Tree tree;
    const std::string path = tree.Path("Tidora.INI");
    ASSERT_EQ(ReplaceFileAtomically(path, "old"), 0);
    HANDLE holder = INVALID_HANDLE_VALUE;
    // Another program opens the file without sharing it, just before the rename.
    SetCheckpointHook([&](Checkpoint point, const std::string&) {
        // The hook is called for other checkpoints too. Only this one falls inside the
        // replacement, when the new contents are still waiting to take the file's name.
        if (point != Checkpoint::InsideReplace) return;
        holder = CreateFileW(tree.Wide("Tidora.INI").c_str(), GENERIC_READ, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    });
    const int result = ReplaceFileAtomically(path, "new");
    // The hook refers to this test's local variables, so it must be removed before they go out of
    // scope.
    SetCheckpointHook(nullptr);
    // A valid handle proves that the hook ran and that the file really was held. Without this
    // check the test could pass with nothing in the way.
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // The handle shares nothing, so it has to be closed before the file can be read back below.
    CloseHandle(holder);
    // The holder outlasts the whole call, so any waiting ends in failure. Either code is accepted
    // for a file in use.
    EXPECT_TRUE(result == kErrorAccessDenied || result == kErrorSharingViolation) << result;
    std::string contents;
    ASSERT_TRUE(ReadFileLimited(path, 100, contents));
    EXPECT_EQ(contents, "old");
    EXPECT_EQ(ListAll(Directory::OpenRoot(tree.Root()), 0).size(), 1u);
}

// A scanner that holds the settings file for a moment delays the save, and
// does not make it fail.
TEST(FileSystemWin32, ReplaceWaitsBrieflyForAFileInUse) {
    Win32Tree tree;
    const std::string path = tree.Path("Tidora.INI");
    ASSERT_EQ(ReplaceFileAtomically(path, "old"), 0);
    std::thread release;
    SetCheckpointHook([&](Checkpoint point, const std::string&) {
        if (point != Checkpoint::InsideReplace) return;
        HANDLE holder = CreateFileW(tree.Wide("Tidora.INI").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        // The handle is copied into the thread, since the hook's own variable is gone once the
        // hook returns. The release has to come from another thread because this one is busy
        // inside ReplaceFileAtomically.
        release = std::thread([holder] {
            Sleep(80);
            CloseHandle(holder);
        });
    });
    const int result = ReplaceFileAtomically(path, "new");
    SetCheckpointHook(nullptr);
    // Joinable means that the hook ran and started the thread; joining a thread that was never
    // started would throw.
    ASSERT_TRUE(release.joinable());
    release.join();
    EXPECT_EQ(result, 0);
    std::string contents;
    ASSERT_TRUE(ReadFileLimited(path, 100, contents));
    EXPECT_EQ(contents, "new");
    EXPECT_EQ(ListAll(Directory::OpenRoot(tree.Root()), 0).size(), 1u);
}

// What belongs to the file rather than to its contents stays with it.
TEST(FileSystemWin32, ReplaceKeepsTheFilesAttributesAndCreationTime) {
    if (win32::RunningUnderWine()) GTEST_SKIP() << "Wine's ReplaceFileW keeps neither";
    Win32Tree tree;
    const std::string path = tree.Path("Tidora.INI");
    ASSERT_EQ(ReplaceFileAtomically(path, "old"), 0);
    ASSERT_TRUE(SetFileAttributesW(tree.Wide("Tidora.INI").c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    WIN32_FILE_ATTRIBUTE_DATA before{};
    ASSERT_TRUE(
        GetFileAttributesExW(tree.Wide("Tidora.INI").c_str(), GetFileExInfoStandard, &before));
    // The pause sets the clock apart from the first creation time, so that a new file's own time
    // would show as a difference below.
    Sleep(20);
    ASSERT_EQ(ReplaceFileAtomically(path, "new"), 0);
    WIN32_FILE_ATTRIBUTE_DATA after{};
    ASSERT_TRUE(
        GetFileAttributesExW(tree.Wide("Tidora.INI").c_str(), GetFileExInfoStandard, &after));
    // Hidden is the telling attribute here, as a newly created file would not have it by itself.
    EXPECT_TRUE(after.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(CompareFileTime(&before.ftCreationTime, &after.ftCreationTime), 0);
    std::string contents;
    ASSERT_TRUE(ReadFileLimited(path, 100, contents));
    EXPECT_EQ(contents, "new");
}

}  // namespace
}  // namespace tidora

#endif  // _WIN32
