// The Linux file-system layer's paths and whole files: native paths that
// are never cut, the process's directories, the atomic replace of a file
// and a bounded read.
// Linux only; the Windows layer has tests of its own.
#ifndef _WIN32

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "PosixFileSystemSupport.h"
#include "TestSupport.h"
#include "engine/FileSystem.h"
#include "engine/TimeLimit.h"
#include "engine/posix/MountTable.h"
#include "engine/posix/PosixDrives.h"
#include "engine/posix/PosixErrors.h"
#include "engine/walking/Walk.h"

namespace tidora {
namespace {

using test::HookGuard;
using test::TempTree;

// Covers joining without a doubled slash, names longer than the 260 characters of the classic
// Windows limit, and display text that keeps its case.
TEST(FileSystemPosix, PathsAreNativeAndNeverCut) {
    EXPECT_EQ(JoinPath("/", "etc"), "/etc");
    EXPECT_EQ(JoinPath("/tmp", "a.bak"), "/tmp/a.bak");
    EXPECT_EQ(JoinPath("/mnt/usb/", "x"), "/mnt/usb/x");
    const std::string longDir = "/" + std::string(300, 'd');
    // The 5 extra characters are the slash and the four letters of "name", so nothing was cut from
    // 301 + 5.
    EXPECT_EQ(JoinPath(longDir, "name").size(), longDir.size() + 5);
    EXPECT_FALSE(NamesAreCaseInsensitive());
    EXPECT_EQ(DisplayPath("/tmp/Mixed Case.bak"), "/tmp/Mixed Case.bak");
}

TEST(FileSystemPosix, ProcessDirectories) {
    TempTree tree;
    tree.MakeFile("file", "");
    // The current directory belongs to the whole process. It is put back below so that later tests
    // do not run inside a tree that has been removed.
    const std::string before = CurrentDirectory();
    ASSERT_TRUE(SetCurrentDirectoryTo(tree.Root()));
    // The system reports the resolved path, so the expected one is resolved too.
    EXPECT_EQ(CurrentDirectory(), std::filesystem::canonical(tree.Root()).string());
    EXPECT_FALSE(SetCurrentDirectoryTo(tree.Path("file")));
    ASSERT_TRUE(SetCurrentDirectoryTo(before));
    EXPECT_EQ(ProgramDirectory(),
              std::filesystem::canonical("/proc/self/exe").parent_path().string());
    EXPECT_TRUE(DirectoryExists(tree.Root()));
    EXPECT_FALSE(DirectoryExists(tree.Path("file")));
    EXPECT_TRUE(FileExists(tree.Path("file")));
    EXPECT_FALSE(FileExists(tree.Root()));
    EXPECT_FALSE(FileExists(tree.Path("missing")));
}

// Lists every name in a directory, including those with a leading dot, so a copy left behind would
// show up. The names are sorted because the iterator's order is unspecified.
std::vector<std::string> NamesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Goes through creating, replacing and refusing in one tree. Each step relies on the file the step
// before it left.
TEST(FileSystemPosix, ReplaceFileAtomically) {
    TempTree tree;
    const std::string path = tree.Path("Tidora.INI");
    ASSERT_EQ(ReplaceFileAtomically(path, "first"), 0);
    EXPECT_EQ(tree.Read("Tidora.INI"), "first");

    // An unusual mode, so the check after the replace can tell a mode that was carried over from a
    // default one.
    tree.SetMode("Tidora.INI", 0640);
    std::string seenInside;
    std::vector<std::string> namesInside;
    {
        // Looks at the directory in the middle of a replace. The block limits the hook to this one
        // call; the later calls would otherwise overwrite what it saw.
        HookGuard hook([&](Checkpoint at, const std::string& name) {
            if (at != Checkpoint::InsideReplace) return;
            EXPECT_EQ(name, path);
            seenInside = tree.Read("Tidora.INI");
            namesInside = NamesIn(tree.Root());
        });
        ASSERT_EQ(ReplaceFileAtomically(path, std::string(100000, 'z')), 0);
    }
    EXPECT_EQ(seenInside, "first");  // the old file stays whole until the rename
    // The copy has no name yet where the file system allows that, and lies
    // beside the file otherwise.
    EXPECT_LE(namesInside.size(), 2u);
    EXPECT_EQ(std::count(namesInside.begin(), namesInside.end(), "Tidora.INI"), 1);
    EXPECT_EQ(tree.Read("Tidora.INI"), std::string(100000, 'z'));
    EXPECT_EQ(tree.Mode("Tidora.INI"), 0640u);
    EXPECT_EQ(NamesIn(tree.Root()), std::vector<std::string>{"Tidora.INI"});

    // Root writing a user's settings file leaves it the user's.
    if (test::RunningAsRoot()) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        // The replacement is a new file and would belong to root if the owner and group were not
        // carried over.
        ASSERT_EQ(ReplaceFileAtomically(path, "owned"), 0);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }

    // A read-only file is refused as on Windows, and kept byte for byte.
    ASSERT_EQ(ReplaceFileAtomically(path, "old"), 0);
    // Linux lets a rename go over a read-only file as long as the directory is writable, and root
    // may write to it anyway, so the refusal must come from a check of the file's mode.
    tree.SetMode("Tidora.INI", 0444);
    EXPECT_EQ(ReplaceFileAtomically(path, "new"), kErrorAccessDenied);
    EXPECT_EQ(tree.Read("Tidora.INI"), "old");
    // Missing directories are reported and not created.
    EXPECT_EQ(ReplaceFileAtomically(tree.Path("missing/dir/x.ini"), "x"), kErrorFileNotFound);
    tree.MakeDir("adir");
    EXPECT_EQ(ReplaceFileAtomically(tree.Path("adir"), "x"), kErrorAccessDenied);
    // A byte-wise sort puts capitals first, and no copy remains from the refused calls.
    EXPECT_EQ(NamesIn(tree.Root()), (std::vector<std::string>{"Tidora.INI", "adir"}));
}

// A new file cannot be created in this directory. The call must fail and keep the old content,
// rather than write into the file in place.
TEST(FileSystemPosix, ReplaceFileAtomicallyInADirectoryWithoutWritePermission) {
    TempTree tree;
    tree.SetMode("", 0755);
    tree.MakeFile("Tidora.INI", "[Options]\nIncludeSubdirs=1\n");
    tree.SetMode("Tidora.INI", 0666);  // the file is writable, its directory is not
    std::string why;
    const auto result = test::RunUnprivileged(
        [&]() -> std::string {
            return std::to_string(ReplaceFileAtomically(tree.Path("Tidora.INI"), "lost"));
        },
        &why);
    if (!result) GTEST_SKIP() << why;
    // The access-denied code, passed back as text because that is what the callback returns.
    EXPECT_EQ(*result, "5");
    EXPECT_EQ(tree.Read("Tidora.INI"), "[Options]\nIncludeSubdirs=1\n");
    EXPECT_EQ(NamesIn(tree.Root()), std::vector<std::string>{"Tidora.INI"});
}

TEST(FileSystemPosix, ReadFileLimited) {
    TempTree tree;
    tree.MakeFile("small", "0123456789");
    ASSERT_EQ(mkfifo(tree.Path("fifo").c_str(), 0600), 0);
    // Starts with old text to show that a read replaces the content and does not append to it.
    std::string contents = "stale";
    ASSERT_TRUE(ReadFileLimited(tree.Path("small"), 100, contents));
    EXPECT_EQ(contents, "0123456789");
    // A file longer than the limit is still a success and yields its first 4 bytes.
    ASSERT_TRUE(ReadFileLimited(tree.Path("small"), 4, contents));
    EXPECT_EQ(contents, "0123");
    EXPECT_FALSE(ReadFileLimited(tree.Path("missing"), 100, contents));
    // Opening a pipe for reading normally blocks until a writer comes, and there is none here; a
    // plain open would hang the test.
    EXPECT_FALSE(ReadFileLimited(tree.Path("fifo"), 100, contents));  // and does not wait
    EXPECT_FALSE(ReadFileLimited(tree.Root(), 100, contents));
}

}  // namespace
}  // namespace tidora

#endif  // _WIN32
