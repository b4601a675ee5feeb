// The Linux file-system layer's listings: the Windows attributes of each
// entry, the details of the entry itself, error codes, file systems whose
// inode numbers cannot be trusted, and failures of an unprivileged user.
// Linux only; the Windows layer has tests of its own.
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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

using test::Canary;
using test::HookGuard;
using test::InPrivateMountNamespace;
using test::ListAll;
using test::Listed;
using test::TempTree;

TEST(FileSystemPosix, ListingGivesWindowsAttributesWithoutReadingInodes) {
    TempTree tree;
    tree.MakeFile("plain.txt", "12345");
    tree.MakeFile(".hidden", "");
    tree.MakeDir("sub");
    tree.MakeDir(".hiddendir");
    tree.MakeLink("plain.txt", "link");
    tree.MakeLink("sub", "linkdir");
    tree.MakeLink("/nonexistent/target", ".hiddenlink");
    ASSERT_EQ(mkfifo(tree.Path("pipe").c_str(), 0600), 0);
    // Names are bytes: not UTF-8, a newline, a leading dash, and the same
    // letter composed and decomposed, which display alike but are two files.
    const std::vector<std::string> oddNames = {"\xff\xfe.bak", "line\nbreak", "-rf", "caf\xc3\xa9",
                                               "cafe\xcc\x81"};
    for (const std::string& name : oddNames) tree.MakeFile(name, "x");
    tree.MakeFile(std::string(255, 'n'), "x");
    int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = tree.Path("sock");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(socketFd);

    Directory root = Directory::OpenRoot(tree.Root());
    ASSERT_TRUE(root.IsOpen());
    auto all = ListAll(root);
    const std::map<std::string, uint32_t> expected = {
        {".", faDirectory},
        {"..", faDirectory},
        {"plain.txt", faArchive},
        {".hidden", faArchive | faHidden},
        {"sub", faDirectory},
        {".hiddendir", faDirectory | faHidden},
        {"link", faArchive},
        {"linkdir", faArchive},  // a link to a directory is a file: never descended
        {".hiddenlink", faArchive | faHidden},
        {"pipe", faSysFile},
        {"sock", faSysFile},
    };
    for (const auto& [name, attributes] : expected) {
        ASSERT_TRUE(all.count(name)) << name;
        EXPECT_EQ(all[name].Attributes, attributes) << name;
    }
    for (const std::string& name : oddNames) EXPECT_EQ(all.count(name), 1u);
    EXPECT_EQ(all.count(std::string(255, 'n')), 1u);
    EXPECT_EQ(all.size(), expected.size() + oddNames.size() + 1);

    // The mask rule with the masks in use.
    auto names = [&](uint32_t mask) {
        std::vector<std::string> result;
        for (const auto& [name, entry] : ListAll(root, mask)) {
            if (expected.count(name)) result.push_back(name);
        }
        return result;
    };
    EXPECT_EQ(names(kMaskDirectories),
              (std::vector<std::string>{".", "..", "link", "linkdir", "plain.txt", "sub"}));
    EXPECT_EQ(names(kMaskWithHidden),
              (std::vector<std::string>{".", "..", ".hidden", ".hiddendir", ".hiddenlink", "link",
                                        "linkdir", "plain.txt", "sub"}));
    EXPECT_EQ(names(0), (std::vector<std::string>{"link", "linkdir", "plain.txt"}));
}

// Every length a name can have, so that each way a record can end in the
// kernel's padding comes up; a name in place and the entry built from it
// must both be the whole name.
TEST(FileSystemPosix, ListingGivesNamesOfEveryLengthWhole) {
    TempTree tree;
    std::set<std::string> made;
    for (size_t length = 1; length <= 255; ++length) {
        std::string name(length, static_cast<char>('a' + length % 26));
        name.back() = static_cast<char>('0' + length % 10);
        if (length == 2) name = "x1";  // not ".." or "." by any chance
        tree.MakeFile(name, "");
        made.insert(name);
    }
    Directory root = Directory::OpenRoot(tree.Root());
    ASSERT_TRUE(root.IsOpen());
    DirectoryListing listing = root.List(kMaskDirectories);
    DirectoryListing::Name listed;
    DirectoryEntry entry;
    std::set<std::string> seen;
    while (listing.Peek(listed)) {
        listing.Take(entry);
        EXPECT_EQ(entry.Name, listed.Text);
        EXPECT_EQ(entry.Attributes, listed.Attributes) << entry.Name;
        if (entry.Name != "." && entry.Name != "..") seen.insert(entry.Name);
    }
    EXPECT_EQ(seen, made);
}

// A directory read in many parts, each decoded in batches: the entries must
// come in the kernel's order, none lost or doubled at a part's or a batch's
// end, the masked ones left out, also when the listing is moved midway.
TEST(FileSystemPosix, LongListingsComeWholeAndInTheKernelsOrder) {
    TempTree tree;
    for (int i = 0; i < 3000; ++i) {
        const std::string name =
            (i % 7 == 0 ? "." : "") + std::to_string(i) + std::string(150, 'n');
        if (i % 11 == 0) {
            tree.MakeDir(name);
        } else {
            tree.MakeFile(name, "");
        }
    }
    // The kernel's order and identities, as readdir gives them.
    std::vector<std::pair<std::string, uint64_t>> expected;
    DIR* dir = opendir(tree.Root().c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name[0] != '.' || name == "." || name == "..") expected.emplace_back(name, e->d_ino);
    }
    closedir(dir);
    ASSERT_EQ(expected.size(), 3000u - 3000u / 7 - 1 + 2);

    Directory root = Directory::OpenRoot(tree.Root());
    ASSERT_TRUE(root.IsOpen());
    DirectoryListing first = root.List(kMaskDirectories);
    DirectoryListing listing;
    DirectoryListing::Name listed;
    DirectoryEntry entry;
    std::vector<std::pair<std::string, uint64_t>> seen;
    for (size_t i = 0;; ++i) {
        if (i == 300) {
            listing = std::move(first);
            EXPECT_FALSE(first.Peek(listed));  // NOLINT(bugprone-use-after-move)
        }
        DirectoryListing& now = i < 300 ? first : listing;
        if (!now.Peek(listed)) break;
        now.Take(entry);
        ASSERT_EQ(entry.Name, listed.Text);
        EXPECT_EQ(entry.Attributes & faHidden, 0u) << entry.Name;
        seen.emplace_back(entry.Name, entry.Id);
    }
    EXPECT_FALSE(listing.Peek(listed));
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i].first, expected[i].first) << "entry " << i;
        // Where the file system's listing gives identities, they are kept.
        if (seen[i].second != 0) {
            EXPECT_EQ(seen[i].second, expected[i].second) << seen[i].first;
        }
    }
}

TEST(FileSystemPosix, DetailsGiveReadOnlyAndFullSizeOfTheEntryItself) {
    TempTree tree;
    tree.MakeFile("ro.txt", "abc");
    tree.SetMode("ro.txt", 0444);
    tree.MakeFile(".ro", "");
    tree.SetMode(".ro", 0400);
    tree.MakeFile("groupwrite", "");
    tree.SetMode("groupwrite", 0464);  // only the owner's bit counts
    tree.MakeLink("ro.txt", "link-to-ro");
    // Beyond 32 bits, without using the disk.
    const int fd = open(tree.Path("big").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, int64_t{5} << 30), 0);
    close(fd);

    Directory root = Directory::OpenRoot(tree.Root());
    const std::map<std::string, std::pair<uint32_t, int64_t>> expected = {
        {"ro.txt", {faReadOnly | faArchive, 3}},
        {".ro", {faReadOnly | faHidden | faArchive, 0}},
        {"groupwrite", {faReadOnly | faArchive, 0}},
        {"link-to-ro", {faArchive, static_cast<int64_t>(std::string("ro.txt").size())}},
        {"big", {faArchive, int64_t{5} << 30}},
    };
    for (const auto& [name, want] : expected) {
        DirectoryEntry entry = Listed(root, name);
        EXPECT_FALSE(entry.HasDetails) << name;
        ASSERT_EQ(root.ReadDetails(entry), 0) << name;
        EXPECT_TRUE(entry.HasDetails);
        EXPECT_EQ(entry.Attributes, want.first) << name;
        EXPECT_EQ(entry.Size, want.second) << name;
        EXPECT_NE(entry.Device, 0u);
    }

    DirectoryEntry gone = Listed(root, "ro.txt");
    ASSERT_EQ(unlink(tree.Path("ro.txt").c_str()), 0);
    EXPECT_EQ(root.ReadDetails(gone), kErrorFileNotFound);
    // Another file under the listed name is not the listed file.
    DirectoryEntry replaced = Listed(root, "groupwrite");
    tree.MakeFile("other", "");
    ASSERT_EQ(rename(tree.Path("other").c_str(), tree.Path("groupwrite").c_str()), 0);
    EXPECT_EQ(root.ReadDetails(replaced), kErrorFileNotFound);
}

TEST(FileSystemPosix, DetailsGiveTheTimesOfTheEntryItselfNotOfALinksTarget) {
    TempTree tree;
    tree.MakeFile("file", "x");
    tree.MakeLink("file", "link");
    tree.MakeFile("old", "");
    auto setTimes = [&](const char* name, timespec accessed, timespec modified) {
        const timespec times[2] = {accessed, modified};
        ASSERT_EQ(utimensat(AT_FDCWD, tree.Path(name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
            << name;
    };
    setTimes("file", {1'700'000'000, 123'456'789}, {1'600'000'000, 5});
    setTimes("link", {1'500'000'000, 0}, {1'400'000'000, 0});
    setTimes("old", {-86'400, 0}, {-1, 999'999'999});  // before 1970

    Directory root = Directory::OpenRoot(tree.Root());
    const std::map<std::string, std::pair<int64_t, int64_t>> expected = {
        {"file", {1'600'000'000'000'000'005, 1'700'000'000'123'456'789}},
        {"link", {1'400'000'000'000'000'000, 1'500'000'000'000'000'000}},
        {"old", {-1, -86'400'000'000'000}},
    };
    for (const auto& [name, want] : expected) {
        DirectoryEntry entry = Listed(root, name);
        ASSERT_EQ(root.ReadDetails(entry), 0) << name;
        EXPECT_EQ(entry.ModifiedTime, want.first) << name;
        EXPECT_EQ(entry.AccessedTime, want.second) << name;
    }
}

TEST(FileSystemPosix, ErrnoValuesMapToWindowsCodes) {
    const std::vector<std::pair<int, int>> table = {
        {EACCES, 5},   {EPERM, 5},       {EROFS, 5},    {EISDIR, 5},         {EBUSY, 32},
        {ETXTBSY, 32}, {ENOENT, 2},      {ENOTDIR, 2},  {ENAMETOOLONG, 206}, {ENOSPC, 112},
        {EIO, 1117},   {EDQUOT, 1295},   {ELOOP, 1921}, {EEXIST, 80},        {ENOTEMPTY, 145},
        {EXDEV, 17},   {EMFILE, 4},      {ENOMEM, 8},   {EINVAL, 87},        {ESTALE, 59},
        {ENODEV, 21},  {EOPNOTSUPP, 50},
    };
    for (const auto& [err, code] : table) EXPECT_EQ(ErrorCodeFromErrno(err), code) << err;
    // Anything else, and a failure whose errno was lost, is still a failure.
    EXPECT_EQ(ErrorCodeFromErrno(EDOM), 31);
    EXPECT_EQ(ErrorCodeFromErrno(0), 31);
}

TEST(FileSystemPosix, WorksWhereListingsGiveNoTrustworthyInodeNumbers) {
    // An overlay, as in a container: its listings are not trusted for identity,
    // so the identity comes from the stat of each matching entry.
    Canary canary;
    TempTree tree;
    tree.MakeDir("lower/sub/inner");
    tree.MakeFile("lower/ro.bak", "r");
    tree.SetMode("lower/ro.bak", 0444);
    tree.MakeFile("lower/swap.bak", "s");
    tree.MakeDir("upper");
    tree.MakeDir("work");
    tree.MakeDir("merged");
    const int result = InPrivateMountNamespace([&]() -> int {
        const std::string options = "lowerdir=" + tree.Path("lower") +
                                    ",upperdir=" + tree.Path("upper") +
                                    ",workdir=" + tree.Path("work");
        if (mount("overlay", tree.Path("merged").c_str(), "overlay", 0, options.c_str()) != 0)
            return 77;
        Directory root = Directory::OpenRoot(tree.Path("merged"));
        if (!root.IsOpen()) return 10;
        DirectoryEntry sub = Listed(root, "sub");
        if (sub.Id != 0) return 11;
        Directory child = root.OpenChild(sub);
        if (!child.IsOpen() || ListAll(child).count("inner") != 1) return 12;

        DirectoryEntry ro = Listed(root, "ro.bak");
        if (root.ReadDetails(ro) != 0 || ro.Attributes != (faReadOnly | faArchive) || ro.Id == 0)
            return 13;
        if (root.DeleteFileAt(ro) != kErrorAccessDenied) return 14;
        if (root.SetFileAttributesTo(ro, faArchive) != 0 || root.DeleteFileAt(ro) != 0) return 15;

        DirectoryEntry swap = Listed(root, "swap.bak");
        if (root.ReadDetails(swap) != 0) return 16;
        HookGuard hook([&](Checkpoint at, const std::string& name) {
            if (at != Checkpoint::BeforeSetAttributes || name != "swap.bak") return;
            rename(tree.Path("merged/swap.bak").c_str(), tree.Path("merged/aside").c_str());
            symlink(canary.Path().c_str(), tree.Path("merged/swap.bak").c_str());
        });
        if (root.SetFileAttributesTo(swap, faArchive) != kErrorFileNotFound) return 17;
        return 0;
    });
    if (result == 77)
        GTEST_SKIP() << "mounting an overlay in a private namespace is not permitted here";
    EXPECT_EQ(result, 0) << "10 open, 11 listed id, 12 child, 13 details, 14 read-only kept, "
                            "15 cleared and deleted, 16 details, 17 swap refused";
    canary.ExpectUntouched();
}

TEST(FileSystemPosix, UnprivilegedFailuresMapToAccessDenied) {
    TempTree tree;
    tree.SetMode("", 0755);
    tree.MakeDir("locked");
    tree.MakeFile("locked/file.bak", "x");
    tree.SetMode("locked", 0555);  // listable, not writable
    tree.MakeDir("unsearchable");
    tree.MakeFile("unsearchable/inside.bak", "x");
    tree.SetMode("unsearchable", 0744);  // others may read it, not enter it
    const unsigned modeBefore = tree.Mode("locked/file.bak");
    std::string why;
    const auto result = test::RunUnprivileged(
        [&]() -> std::string {
            try {
                Directory locked = Directory::OpenRoot(tree.Path("locked"));
                if (!locked.IsOpen()) return "open failed";
                DirectoryEntry entry = Listed(locked, "file.bak");
                // Not the owner: the mode cannot be changed, the name not removed.
                const int attributes = locked.SetFileAttributesTo(entry, faArchive | faReadOnly);
                const int deletion = locked.DeleteFileAt(entry);
                // Still listed, through the descriptor it was opened with.
                Directory unsearchable = Directory::OpenRoot(tree.Path("unsearchable"));
                DirectoryEntry inside = Listed(unsearchable, "inside.bak");
                const int details = unsearchable.ReadDetails(inside);
                return std::to_string(attributes) + " " + std::to_string(deletion) + " " +
                       std::to_string(details);
            } catch (const std::exception& e) {
                return e.what();
            }
        },
        &why);
    if (!result) GTEST_SKIP() << why;
    EXPECT_EQ(*result, "5 5 5");
    EXPECT_TRUE(tree.Exists("locked/file.bak"));
    EXPECT_EQ(tree.Mode("locked/file.bak"), modeBefore);
}

// A subdirectory is known to hold no directory from its link count where
// the file system keeps that count (2 plus its subdirectories), never where
// it does not, and never for what is not a directory of its own.
TEST(FileSystemPosix, LinkCountsTellWhichDirectoriesHoldNoDirectory) {
    TempTree t;
    t.MakeDir("empty");
    t.MakeFile("files/a");
    t.MakeDir("parent/child");
    t.MakeDir("hidden/.x");
    t.MakeFile("file");
    t.MakeLink("empty", "link");
    struct statfs fs {};
    ASSERT_EQ(statfs(t.Root().c_str(), &fs), 0);
    const auto type = static_cast<unsigned long>(fs.f_type);
    const bool kept = type == EXT4_SUPER_MAGIC || type == XFS_SUPER_MAGIC || type == TMPFS_MAGIC;
    const Directory root = Directory::OpenRoot(t.Root());
    const struct {
        const char* Name;
        bool Leaf;
    } rows[] = {{"empty", true}, {"files", true}, {"parent", false}, {"hidden", false},
                {"file", false}, {"link", false}, {"missing", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        DirectoryEntry entry;
        entry.Name = row.Name;
        if (t.Exists(row.Name)) entry = Listed(root, row.Name);
        EXPECT_EQ(root.HasNoSubdirectories(entry), kept && row.Leaf);
    }
}

}  // namespace
}  // namespace tidora

#endif  // _WIN32
