// The Linux file-system layer's deletion safety: the read-only emulation,
// links removed and never followed, the identity checks at each
// check-then-use point, mount points, parked directories and deep chains.
// Linux only; the Windows layer has tests of its own.
#ifndef _WIN32

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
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

TEST(FileSystemPosix, ReadOnlyFileIsOnlyDeletedOnceCleared) {
    // Emulated, so it holds for root too.
    TempTree tree;
    tree.MakeFile("ro.bak", "keep me");
    tree.SetMode("ro.bak", 0440);
    Directory root = Directory::OpenRoot(tree.Root());
    DirectoryEntry entry = Listed(root, "ro.bak");

    EXPECT_EQ(root.DeleteFileAt(entry), kErrorAccessDenied);
    EXPECT_TRUE(tree.Exists("ro.bak"));

    // Clearing only lets this entry's deletion go ahead: the mode stays, and
    // there is nothing to put back.
    SavedAttributes saved;
    ASSERT_EQ(root.SetFileAttributesTo(entry, faArchive, &saved), 0);
    EXPECT_FALSE(saved.Valid);
    EXPECT_EQ(entry.Attributes & faReadOnly, 0u);
    EXPECT_EQ(tree.Mode("ro.bak"), 0440u);
    DirectoryEntry again = Listed(root, "ro.bak");
    EXPECT_EQ(root.DeleteFileAt(again), kErrorAccessDenied);
    EXPECT_EQ(root.DeleteFileAt(entry), 0);
    EXPECT_FALSE(tree.Exists("ro.bak"));
    EXPECT_EQ(root.DeleteFileAt(entry), kErrorFileNotFound);

    // A writable file needs no change and leaves nothing to restore; setting
    // read-only takes every write bit away.
    tree.MakeFile("rw", "");
    tree.SetMode("rw", 0666);
    DirectoryEntry rw = Listed(root, "rw");
    ASSERT_EQ(root.SetFileAttributesTo(rw, faArchive, &saved), 0);
    EXPECT_FALSE(saved.Valid);
    ASSERT_EQ(root.SetFileAttributesTo(rw, faArchive | faReadOnly, &saved), 0);
    EXPECT_EQ(tree.Mode("rw"), 0444u);
}

// Makes the system call nr fail with err in this process from now on, as
// an older kernel or a sandbox does with one it does not know.
bool RefuseSystemCall(long nr, int err) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 1),
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO | (static_cast<uint32_t>(err) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Read-only is cleared and set the same way whether the kernel
// changes the mode through the descriptor (fchmodat2) or refuses that call,
// for good (ENOSYS) or as some sandboxes do (EPERM).
TEST(FileSystemPosix, ReadOnlyIsChangedAlikeWhereFchmodat2IsRefused) {
    constexpr long kFchmodat2 = 452;
    const auto trace = [](int refusedWith) {
        return test::RunInChild([refusedWith]() -> std::string {
            if (refusedWith != 0) {
                if (!RefuseSystemCall(kFchmodat2, refusedWith)) return "SKIP: no seccomp";
                if (syscall(kFchmodat2, -1, "", 0, AT_EMPTY_PATH) != -1 || errno != refusedWith)
                    return "the call was not refused";
            }
            TempTree tree;
            std::string out;
            for (const char* name : {"first.bak", "second.bak"}) {
                tree.MakeFile(name, "x");
                tree.SetMode(name, 0440);
                Directory root = Directory::OpenRoot(tree.Root());
                DirectoryEntry entry = Listed(root, name);
                SavedAttributes saved;
                out += std::to_string(root.SetFileAttributesTo(entry, faArchive, &saved));
                out += " " + std::to_string(tree.Mode(name));
                root.RestoreAttributes(entry, saved);
                out += " " + std::to_string(tree.Mode(name));
                tree.SetMode(name, 0664);
                out +=
                    " " + std::to_string(root.SetFileAttributesTo(entry, faArchive | faReadOnly));
                out += " " + std::to_string(tree.Mode(name));
                out += " " + std::to_string(root.SetFileAttributesTo(entry, faArchive));
                out += " " + std::to_string(root.DeleteFileAt(entry));
                out += tree.Exists(name) ? " left; " : " gone; ";
            }
            return out;
        });
    };
    const std::optional<std::string> direct = trace(0);
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(*direct, "0 288 288 0 292 0 0 gone; 0 288 288 0 292 0 0 gone; ");  // 0440 0444
    for (const int refusedWith : {ENOSYS, EPERM}) {
        SCOPED_TRACE(refusedWith);
        const std::optional<std::string> refused = trace(refusedWith);
        ASSERT_TRUE(refused.has_value());
        if (refused->rfind("SKIP:", 0) == 0) GTEST_SKIP() << *refused;
        EXPECT_EQ(*refused, *direct);
    }
}

TEST(FileSystemPosix, OnlyANameOfThisDirectoryIsActedOn) {
    // An entry's name is one component: a path, an empty name or "." and
    // ".." reach nothing, however the entry came to hold it.
    constexpr int kErrorInvalidName = 123;  // as Windows reports such a name
    TempTree tree;
    tree.MakeFile("sub/victim", "keep");
    tree.MakeFile("victim", "keep");
    tree.MakeFile("directory/victim", "keep");
    Directory root = Directory::OpenRoot(tree.Root());
    Directory sub = Directory::OpenRoot(tree.Path("sub"));
    const std::tuple<std::string, int> cases[] = {
        {"sub/victim", kErrorInvalidName},
        {"directory/victim", kErrorInvalidName},
        {std::string("victim\0victim\0", 14), kErrorInvalidName},
        {std::string("victim.bak\0x", 12), kErrorInvalidName},
        {"victim.bak/x", kErrorInvalidName},
        {"../victim", kErrorInvalidName},
        {"victim/", kErrorInvalidName},
        {std::string("victim\0x", 8), kErrorInvalidName},
        {"", kErrorInvalidName},
        {".", kErrorAccessDenied},
        {"..", kErrorAccessDenied},
    };
    for (const auto& [name, error] : cases) {
        for (const Directory* dir : {&root, &sub}) {
            DirectoryEntry entry;
            entry.Name = name;
            entry.Attributes = faArchive;
            // "." and ".." may be read, as directories, and never deleted.
            const bool dots = error == kErrorAccessDenied;
            EXPECT_EQ(dir->ReadDetails(entry), dots ? 0 : error) << name;
            EXPECT_EQ(dir->DeleteFileAt(entry), dots ? kErrorAccessDenied : error) << name;
        }
    }
    EXPECT_TRUE(tree.Exists("sub/victim"));
    EXPECT_TRUE(tree.Exists("victim"));
    EXPECT_TRUE(tree.Exists("directory/victim"));
    // Names that merely begin or end with dots are names like any other.
    tree.MakeFile("...", "x");
    tree.MakeFile(".x.", "x");
    for (const std::string name : {"...", ".x."}) {
        DirectoryEntry entry = Listed(root, name);
        EXPECT_EQ(root.DeleteFileAt(entry), 0) << name;
        EXPECT_FALSE(tree.Exists(name)) << name;
    }
}

TEST(FileSystemPosix, LinksAreRemovedNeverTheirTargets) {
    Canary canary;
    TempTree tree;
    tree.MakeLink(canary.Path(), "old.bak");
    tree.MakeLink(canary.outside.Path("elsewhere"), "dirlink.bak");
    Directory root = Directory::OpenRoot(tree.Root());

    DirectoryEntry link = Listed(root, "old.bak");
    ASSERT_EQ(root.ReadDetails(link), 0);
    EXPECT_EQ(link.Attributes, faArchive);  // the target's read-only bit is not the link's
    SavedAttributes saved;
    EXPECT_EQ(root.SetFileAttributesTo(link, faArchive, &saved), 0);
    EXPECT_FALSE(saved.Valid);
    EXPECT_EQ(root.SetFileAttributesTo(link, faArchive | faReadOnly, &saved), kErrorAccessDenied);
    EXPECT_EQ(root.DeleteFileAt(link), 0);
    EXPECT_FALSE(tree.Exists("old.bak"));

    DirectoryEntry dirLink = Listed(root, "dirlink.bak");
    EXPECT_FALSE(root.OpenChild(dirLink).IsOpen());
    EXPECT_EQ(root.DeleteFileAt(dirLink), 0);
    canary.ExpectUntouched();
}

// A read-only file with a second name outside the tree (a snapshot made with
// cp -al): the name inside goes, the file's mode stays for the other name.
TEST(FileSystemPosix, ClearingReadOnlyNeverChangesAFileWithOtherNames) {
    for (const unsigned mode : {0444u, 04555u}) {
        for (const bool includeReadOnly : {true, false}) {
            SCOPED_TRACE(std::to_string(mode) + (includeReadOnly ? " included" : " left"));
            TempTree outside;
            outside.MakeFile("secret", "secret");
            outside.SetMode("secret", mode);
            TempTree tree;
            ASSERT_EQ(link(outside.Path("secret").c_str(), tree.Path("secret.BAK").c_str()), 0);
            test::TestRig rig;
            rig.State.Options.IncludeReadOnlyFiles = includeReadOnly;
            rig.SetPatterns({"*.BAK"});
            WalkDirectory(rig.engine, tree.Root());
            const std::string path = tree.Path("secret.BAK");
            EXPECT_EQ(rig.LogLines(),
                      std::vector<std::string>{includeReadOnly ? path + "  :  OK   ( 6 Bytes )"
                                                               : path + "  :  Access denied (5)"});
            EXPECT_EQ(rig.State.Counters.FilesFound, 1);
            EXPECT_EQ(rig.State.Counters.FilesDeleted, includeReadOnly ? 1 : 0);
            EXPECT_EQ(rig.State.Counters.BytesDeleted, includeReadOnly ? 6 : 0);
            EXPECT_EQ(tree.Exists("secret.BAK"), !includeReadOnly);
            EXPECT_EQ(outside.Mode("secret"), mode);
            EXPECT_EQ(outside.Read("secret"), "secret");
        }
    }
    // Setting read-only on such a file would change it under every name.
    TempTree tree;
    tree.MakeFile("a", "x");
    ASSERT_EQ(link(tree.Path("a").c_str(), tree.Path("b").c_str()), 0);
    Directory root = Directory::OpenRoot(tree.Root());
    DirectoryEntry b = Listed(root, "b");
    EXPECT_EQ(root.SetFileAttributesTo(b, faArchive | faReadOnly), kErrorAccessDenied);
    EXPECT_EQ(tree.Mode("a"), tree.Mode("b"));
    EXPECT_NE(tree.Mode("a") & 0200, 0u);
}

// A read-only match with one name, linked to from outside the tree while the
// run handles it: its mode is never changed, so the outside name is left as
// protected as it was, by either walk.
TEST(FileSystemPosix, AReadOnlyMatchKeepsItsModeForANameLinkedWhileItIsDeleted) {
    for (const size_t threads : {size_t{1}, size_t{4}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        TempTree outside;
        TempTree tree;
        tree.MakeFile("ro.BAK", "secret");
        tree.SetMode("ro.BAK", 0444);
        std::vector<std::string> seen;  // the file's mode at each step
        HookGuard hook([&](Checkpoint at, const std::string& name) {
            if (name != "ro.BAK") return;
            if (at == Checkpoint::BeforeDelete) {
                ASSERT_EQ(link(tree.Path("ro.BAK").c_str(), outside.Path("kept").c_str()), 0);
            }
            if (at == Checkpoint::BeforeSetAttributes || at == Checkpoint::BeforeDelete)
                seen.push_back(std::to_string(tree.Mode("ro.BAK")));
        });
        test::TestRig rig;
        rig.State.Options.IncludeReadOnlyFiles = true;
        rig.engine.DeletionThreads = threads;
        rig.SetPatterns({"*.BAK"});
        WalkDirectory(rig.engine, tree.Root());
        EXPECT_EQ(seen, (std::vector<std::string>{"292", "292"}));  // 0444
        EXPECT_EQ(rig.LogLines(),
                  std::vector<std::string>{tree.Path("ro.BAK") + "  :  OK   ( 6 Bytes )"});
        EXPECT_EQ(rig.State.Counters.FilesDeleted, 1);
        EXPECT_EQ(rig.State.Counters.BytesDeleted, 6);
        EXPECT_FALSE(tree.Exists("ro.BAK"));
        EXPECT_EQ(outside.Mode("kept"), 0444u);
        EXPECT_EQ(outside.Read("kept"), "secret");
    }
}

// What is put in place of the listed name at the checkpoint.
enum class Swap { LinkToCanary, HardLinkToCanary, OtherFile, Vanished };

void SwapEntry(TempTree& tree, const std::string& name, Swap swap, const Canary& canary) {
    // The listed file is kept (renamed aside) so that its inode number cannot
    // be handed straight to the newcomer, which many file systems do.
    const std::string path = tree.Path(name);
    ASSERT_EQ(rename(path.c_str(), tree.Path("aside").c_str()), 0);
    switch (swap) {
        case Swap::LinkToCanary:
            ASSERT_EQ(symlink(canary.Path().c_str(), path.c_str()), 0);
            break;
        case Swap::HardLinkToCanary:
            ASSERT_EQ(link(canary.Path().c_str(), path.c_str()), 0) << "needs one file system";
            break;
        case Swap::OtherFile:
            tree.MakeFile(name, "other");
            tree.SetMode(name, 0444);
            break;
        case Swap::Vanished:
            break;
    }
}

TEST(FileSystemPosix, SwapsAfterTheListingReachNoFurtherThanTheName) {
    // Canary and tree share the temporary directory's file system, so a hard link to it is
    // possible. A change refuses what it does not find in place of the listed file. The
    // deletion can only remove the name as it stands (there is no unlink of a given inode):
    // whatever was put there, never what it points to, and never the listed file moved aside.
    const std::vector<std::pair<Swap, const char*>> swaps = {
        {Swap::LinkToCanary, "link to canary"},
        {Swap::HardLinkToCanary, "hard link to canary"},
        {Swap::OtherFile, "another file"},
        {Swap::Vanished, "vanished"},
    };
    for (const Checkpoint point : {Checkpoint::BeforeSetAttributes, Checkpoint::BeforeDelete}) {
        for (const auto& row : swaps) {
            const Swap swap = row.first;
            const char* label = row.second;
            SCOPED_TRACE(std::string(label) +
                         (point == Checkpoint::BeforeDelete ? " before delete" : " before chmod"));
            Canary canary;
            TempTree tree;
            tree.MakeFile("victim.bak", "listed");
            tree.SetMode("victim.bak", 0444);
            Directory root = Directory::OpenRoot(tree.Root());
            DirectoryEntry entry = Listed(root, "victim.bak");
            ASSERT_EQ(root.ReadDetails(entry), 0);
            bool swapped = false;
            HookGuard hook([&](Checkpoint at, const std::string& name) {
                if (at == point && name == "victim.bak" && !swapped) {
                    swapped = true;
                    SwapEntry(tree, name, swap, canary);
                }
            });
            SavedAttributes saved;
            int outcome = root.SetFileAttributesTo(entry, faArchive, &saved);
            if (outcome == 0) outcome = root.DeleteFileAt(entry);
            EXPECT_TRUE(swapped);
            if (point == Checkpoint::BeforeSetAttributes) {
                EXPECT_EQ(outcome, kErrorFileNotFound);
                EXPECT_FALSE(saved.Valid);
                if (swap == Swap::OtherFile) {
                    EXPECT_EQ(tree.Read("victim.bak"), "other");
                    EXPECT_EQ(tree.Mode("victim.bak"), 0444u);
                }
            } else if (swap == Swap::Vanished) {
                EXPECT_EQ(outcome, kErrorFileNotFound);
            } else {
                EXPECT_EQ(outcome, 0);
                EXPECT_FALSE(tree.Exists("victim.bak"));
            }
            canary.ExpectUntouched();
            EXPECT_EQ(tree.Read("aside"), "listed");
        }
    }
}

TEST(FileSystemPosix, OpenChildOpensOnlyTheListedDirectory) {
    Canary canary;
    TempTree tree;
    tree.MakeDir("sub/inner");
    tree.MakeDir("spare");
    tree.MakeFile("spare/keep", "");
    tree.MakeFile("file", "");
    Directory root = Directory::OpenRoot(tree.Root());
    ASSERT_TRUE(root.IsOpen());

    Directory sub = root.OpenChild(Listed(root, "sub"));
    ASSERT_TRUE(sub.IsOpen());
    EXPECT_EQ(sub.Device(), root.Device());
    EXPECT_NE(sub.Id(), root.Id());
    EXPECT_EQ(ListAll(sub).count("inner"), 1u);

    // Names that are not a child, and a file.
    for (const char* name : {".", "..", "file", "sub/inner", ""}) {
        DirectoryEntry entry;
        entry.Name = name;
        entry.Attributes = faDirectory;
        EXPECT_FALSE(root.OpenChild(entry).IsOpen()) << name;
    }

    // Swapped at the last moment for a link out of the tree, or for another
    // directory. The second needs the listing to know the inode number, which
    // it does on the usual local file systems only.
    for (const bool useLink : {true, false}) {
        DirectoryEntry entry = Listed(root, "sub");
        if (!useLink && entry.Id == 0) continue;
        HookGuard hook([&](Checkpoint at, const std::string& name) {
            if (at != Checkpoint::BeforeOpenChild || name != "sub") return;
            std::filesystem::rename(tree.Path("sub"), tree.Path(useLink ? "moved" : "moved2"));
            if (useLink) {
                tree.MakeLink(canary.outside.Path("elsewhere"), "sub");
            } else {
                std::filesystem::rename(tree.Path("spare"), tree.Path("sub"));
            }
        });
        // Another directory may be told only by its listing, or by a look
        // before anything else is done in it: either way it is empty,
        // refuses everything and is closed once that is known.
        for (const bool listFirst : {true, false}) {
            Directory opened = root.OpenChild(entry);
            EXPECT_FALSE(opened.IsParked());
            if (listFirst) {
                EXPECT_TRUE(ListAll(opened).empty());
            }
            DirectoryEntry keep;
            keep.Name = "keep";
            EXPECT_NE(opened.DeleteFileAt(keep), 0);
            EXPECT_FALSE(opened.IsOpen()) << (useLink ? "link" : "other directory");
            EXPECT_TRUE(ListAll(opened).empty());
            if (!useLink) {
                EXPECT_TRUE(std::filesystem::exists(tree.Path("sub/keep")));
                std::filesystem::rename(tree.Path("sub"), tree.Path("spare"));
                std::filesystem::rename(tree.Path("moved2"), tree.Path("sub"));
            } else {
                std::filesystem::remove(tree.Path("sub"));
                std::filesystem::rename(tree.Path("moved"), tree.Path("sub"));
            }
        }
    }
    canary.ExpectUntouched();

    tree.MakeLink(tree.Root(), "rootlink");
    EXPECT_FALSE(Directory::OpenRoot(tree.Path("rootlink")).IsOpen());
    EXPECT_FALSE(Directory::OpenRoot(tree.Path("file")).IsOpen());
    EXPECT_FALSE(Directory::OpenRoot(tree.Path("missing")).IsOpen());
}

TEST(FileSystemPosix, OpenChildRefusesMountPointsAndBindMounts) {
    // Mounted before the root is opened, the mount table shows them and each
    // child is looked at before it is opened; mounted after, the child is
    // opened straight away and the opening must refuse to cross.
    for (const bool mountFirst : {true, false}) {
        SCOPED_TRACE(mountFirst ? "mounted before the root was opened" : "mounted after");
        TempTree tree;
        tree.MakeDir("tmpfs");
        tree.MakeDir("bind");
        tree.MakeDir("source/inside");
        tree.MakeDir("plain");
        const int result = InPrivateMountNamespace([&]() -> int {
            Directory root;
            if (!mountFirst) root = Directory::OpenRoot(tree.Root());
            if (mount("tidora-test", tree.Path("tmpfs").c_str(), "tmpfs", 0, "size=64k") != 0)
                return 77;
            if (mount(tree.Path("source").c_str(), tree.Path("bind").c_str(), nullptr, MS_BIND,
                      nullptr) != 0)
                return 77;
            if (mountFirst) root = Directory::OpenRoot(tree.Root());
            if (!root.IsOpen()) return 10;
            if (!root.OpenChild(Listed(root, "plain")).IsOpen()) return 11;
            if (root.OpenChild(Listed(root, "tmpfs")).IsOpen()) return 12;
            if (root.OpenChild(Listed(root, "bind")).IsOpen()) return 13;
            return 0;
        });
        if (result == 77) GTEST_SKIP() << "mounting in a private namespace is not permitted here";
        EXPECT_EQ(result, 0)
            << "10: root, 11: plain child, 12: tmpfs entered, 13: bind mount entered";
    }
}

TEST(FileSystemPosix, ParkedDirectoriesReopenOnlyAsThemselves) {
    TempTree tree;
    tree.MakeDir("a/b/c");
    tree.MakeFile("a/here", "");
    Directory root = Directory::OpenRoot(tree.Root());
    Directory a = root.OpenChild(Listed(root, "a"));
    Directory b = a.OpenChild(Listed(a, "b"));
    ASSERT_TRUE(b.IsOpen());
    const uint64_t aId = a.Id();

    a.Park();
    EXPECT_TRUE(a.IsParked());
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(a.Id(), aId);
    EXPECT_TRUE(ListAll(a).empty());
    ASSERT_TRUE(a.ReopenFromChild(b));
    EXPECT_TRUE(a.IsOpen());
    EXPECT_FALSE(a.IsParked());
    EXPECT_EQ(ListAll(a).count("here"), 1u);

    // b moved elsewhere: its ".." is no longer a.
    a.Park();
    std::filesystem::rename(tree.Path("a/b"), tree.Path("b-moved"));
    EXPECT_FALSE(a.ReopenFromChild(b));
    EXPECT_FALSE(a.IsOpen());
    Directory closed;
    EXPECT_FALSE(a.ReopenFromChild(closed));
}

TEST(FileSystemPosix, DeepChainHoldsFewDescriptors) {
    // Deeper than PATH_MAX, built and walked with descriptors only.
    constexpr int kDepth = 1500;
    const std::string name = "level-directory";
    TempTree tree;
    int fd = open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < kDepth; ++i) {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    close(fd);

    // Tighter than the depth, so that holding every level open would fail.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = std::min<rlim_t>(256, old.rlim_cur);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    struct RestoreLimit {
        rlimit limit;
        ~RestoreLimit() { setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{old};

    std::vector<Directory> chain;
    chain.push_back(Directory::OpenRoot(tree.Root()));
    for (int i = 0; i < kDepth; ++i) {
        Directory child = chain.back().OpenChild(Listed(chain.back(), name));
        ASSERT_TRUE(child.IsOpen()) << i;
        if (chain.size() >= 2) chain[chain.size() - 2].Park();
        chain.push_back(std::move(child));
    }
    EXPECT_TRUE(ListAll(chain.back()).count("."));
    while (chain.size() > 1) {
        Directory done = std::move(chain.back());
        chain.pop_back();
        ASSERT_TRUE(chain.back().ReopenFromChild(done)) << chain.size();
    }
    EXPECT_EQ(ListAll(chain.back()).count(name), 1u);
}

TEST(FileSystemPosix, CheckpointsNameTheEntry) {
    TempTree tree;
    tree.MakeFile("f.bak", "");
    tree.MakeDir("d");
    Directory root = Directory::OpenRoot(tree.Root());
    std::vector<std::pair<Checkpoint, std::string>> seen;
    HookGuard hook([&](Checkpoint at, const std::string& name) {
        if (name != "." && name != "..") seen.emplace_back(at, name);
    });
    DirectoryEntry file = Listed(root, "f.bak");
    DirectoryEntry dir = Listed(root, "d");
    seen.clear();
    root.ReadDetails(file);
    root.SetFileAttributesTo(file, faArchive);
    root.DeleteFileAt(file);
    root.OpenChild(dir);
    const std::vector<std::pair<Checkpoint, std::string>> expected = {
        {Checkpoint::BeforeStat, "f.bak"},
        {Checkpoint::BeforeSetAttributes, "f.bak"},
        {Checkpoint::BeforeDelete, "f.bak"},
        {Checkpoint::BeforeOpenChild, "d"},
    };
    EXPECT_EQ(seen, expected);
    seen.clear();
    ListAll(root);
    EXPECT_EQ(seen.size(), 1u);  // one AfterListing for "d"
}

}  // namespace
}  // namespace tidora

#endif  // _WIN32
