// The Linux file-system layer on its own: listing attributes, error codes,
// the read-only emulation, the identity checks at each check-then-use point,
// parked directories, the mount table rules and the atomic file replace.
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

#include "TestSupport.h"
#include "engine/FileSystem.h"
#include "engine/Walk.h"
#include "engine/posix/MountTable.h"
#include "engine/posix/PosixDrives.h"
#include "engine/posix/PosixErrors.h"
#include "engine/posix/TimeLimit.h"

namespace tidora {
namespace {

using test::TempTree;

// Wide enough to bring back hidden entries and the faSysFile ones such as a pipe or a socket. The
// listing test compares the total number of entries, so a narrower default here would break its
// count.
constexpr uint32_t kListAll = kMaskWithHiddenAndSystem;

// Every entry of a directory listing, by name.
std::map<std::string, DirectoryEntry> ListAll(const Directory& dir, uint32_t mask = kListAll) {
    // Keyed by name, so iteration runs in byte order whatever order the directory returned. The
    // mask checks compare against vectors written in that order. "." and ".." are kept, since
    // callers look for them too.
    std::map<std::string, DirectoryEntry> entries;
    // On a directory that is parked or failed to open, Next gives nothing and the map stays empty.
    // Several tests use that as proof that such a directory can no longer be read.
    DirectoryListing listing = dir.List(mask);
    DirectoryEntry entry;
    while (listing.Next(entry)) entries[entry.Name] = entry;
    return entries;
}

// Takes a fresh listing on each call, so the entry holds the identity the name has at that moment;
// tests take it first and change the tree afterwards. A missing name throws, which lets the call
// stand inside an expression such as OpenChild(Listed(root, "sub")). The listing also fires
// checkpoints, so a test that counts them has to clear its record afterwards.
DirectoryEntry Listed(const Directory& dir, const std::string& name) {
    auto entries = ListAll(dir);
    auto it = entries.find(name);
    if (it == entries.end()) throw std::runtime_error("not listed: " + name);
    return it->second;
}

// Clears the hook however a test ends.
struct HookGuard {
    explicit HookGuard(CheckpointHook hook) { SetCheckpointHook(std::move(hook)); }
    // Sets no hook rather than the previous one, so guards do not nest: once an inner guard ends,
    // the outer guard's hook is gone as well.
    ~HookGuard() { SetCheckpointHook(nullptr); }
};

// A file outside the tree that no operation on the tree may change.
struct Canary {
    Canary() {
        outside.MakeFile("canary", "precious");
        // Read-only on purpose. Code that cleared the read-only bit through a link or a second
        // name would turn this mode into one with a write bit, and ExpectUntouched would see it.
        outside.SetMode("canary", 0444);
        // The target for links to a directory. If such a link were followed, the file inside would
        // be within reach of a deletion.
        outside.MakeDir("elsewhere");
        outside.MakeFile("elsewhere/inner", "also precious");
    }
    std::string Path() const { return outside.Path("canary"); }
    // Uses EXPECT throughout, so one failure does not hide the others: existence, mode and both
    // contents are each reported.
    void ExpectUntouched() const {
        EXPECT_TRUE(outside.Exists("canary"));
        EXPECT_EQ(outside.Mode("canary"), 0444u);
        EXPECT_EQ(outside.Read("canary"), "precious");
        EXPECT_EQ(outside.Read("elsewhere/inner"), "also precious");
    }
    TempTree outside;
};

// Builds one entry of each kind, then checks the attributes that come from the listing alone,
// before ReadDetails is called. Hidden comes from the leading dot, and a link counts as a plain
// file whatever it points to.
TEST(FileSystemPosix, ListingGivesWindowsAttributesWithoutReadingInodes) {
    TempTree tree;
    tree.MakeFile("plain.txt", "12345");
    tree.MakeFile(".hidden", "");
    tree.MakeDir("sub");
    tree.MakeDir(".hiddendir");
    tree.MakeLink("plain.txt", "link");
    tree.MakeLink("sub", "linkdir");
    // The target does not exist, so an implementation that followed the link to classify it would
    // fail here instead of reporting a hidden file.
    tree.MakeLink("/nonexistent/target", ".hiddenlink");
    ASSERT_EQ(mkfifo(tree.Path("pipe").c_str(), 0600), 0);
    // Names are bytes: not UTF-8, a newline, a leading dash, and the same
    // letter composed and decomposed, which display alike but are two files.
    const std::vector<std::string> oddNames = {"\xff\xfe.bak", "line\nbreak", "-rf", "caf\xc3\xa9",
                                               "cafe\xcc\x81"};
    for (const std::string& name : oddNames) tree.MakeFile(name, "x");
    // 255 bytes is the longest name the usual Linux file systems accept, so a name buffer one byte
    // too short would show up here.
    tree.MakeFile(std::string(255, 'n'), "x");
    int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = tree.Path("sock");
    // sun_path is a small fixed array, and the snprintf below would cut a longer path without an
    // error and bind the socket under another name. Stopping here makes a long temporary directory
    // path a clear failure.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Closing the descriptor does not remove the name that bind created, so the listing still
    // finds "sock".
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
        // The check has to come before all[name]: operator[] would insert a missing name with
        // default values, and the size comparison further down would then count an entry that was
        // never listed.
        ASSERT_TRUE(all.count(name)) << name;
        EXPECT_EQ(all[name].Attributes, attributes) << name;
    }
    for (const std::string& name : oddNames) EXPECT_EQ(all.count(name), 1u);
    EXPECT_EQ(all.count(std::string(255, 'n')), 1u);
    // 11 expected names, 5 odd ones and the 255-byte name make 17. An entry listed twice would not
    // show, because the map merges equal names, but an unexpected one would.
    EXPECT_EQ(all.size(), expected.size() + oddNames.size() + 1);

    // The mask rule with the masks in use.
    auto names = [&](uint32_t mask) {
        std::vector<std::string> result;
        for (const auto& [name, entry] : ListAll(root, mask)) {
            // Leaves out the odd names, so that the vectors below need to hold only the names from
            // the expected table.
            if (expected.count(name)) result.push_back(name);
        }
        return result;
    };
    // The hidden entries and the faSysFile ones are missing because their bits are not in this
    // mask. The links stay, being plain files here.
    EXPECT_EQ(names(kMaskDirectories),
              (std::vector<std::string>{".", "..", "link", "linkdir", "plain.txt", "sub"}));
    // Adding the hidden bit brings back the three dot names. "pipe" and "sock" are still left out,
    // because faSysFile is a separate bit.
    EXPECT_EQ(names(kMaskWithHidden),
              (std::vector<std::string>{".", "..", ".hidden", ".hiddendir", ".hiddenlink", "link",
                                        "linkdir", "plain.txt", "sub"}));
    // With an empty mask only entries whose attributes are plain faArchive remain. The archive bit
    // therefore needs no mask bit of its own, while directories do.
    EXPECT_EQ(names(0), (std::vector<std::string>{"link", "linkdir", "plain.txt"}));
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
    // 5 << 30 is 5,368,709,120 bytes, above the 4,294,967,296 that 32 bits can count. ftruncate
    // extends the file with a hole, so no blocks are written for it.
    ASSERT_EQ(ftruncate(fd, int64_t{5} << 30), 0);
    close(fd);

    Directory root = Directory::OpenRoot(tree.Root());
    // Each pair is the attributes, then the size. A link reports the length of its target text, 6
    // for "ro.txt", and not the 3 bytes of the file, and it does not take over the target's
    // read-only bit.
    const std::map<std::string, std::pair<uint32_t, int64_t>> expected = {
        {"ro.txt", {faReadOnly | faArchive, 3}},
        {".ro", {faReadOnly | faHidden | faArchive, 0}},
        {"groupwrite", {faReadOnly | faArchive, 0}},
        {"link-to-ro", {faArchive, static_cast<int64_t>(std::string("ro.txt").size())}},
        {"big", {faArchive, int64_t{5} << 30}},
    };
    for (const auto& [name, want] : expected) {
        DirectoryEntry entry = Listed(root, name);
        // A listing leaves the details unset; only ReadDetails fills in read-only, size, device
        // and times. Code that needs these values has to call it first.
        EXPECT_FALSE(entry.HasDetails) << name;
        ASSERT_EQ(root.ReadDetails(entry), 0) << name;
        EXPECT_TRUE(entry.HasDetails);
        EXPECT_EQ(entry.Attributes, want.first) << name;
        EXPECT_EQ(entry.Size, want.second) << name;
        EXPECT_NE(entry.Device, 0u);
    }

    // Listed before the unlink, so the entry still describes a file whose name no longer exists.
    DirectoryEntry gone = Listed(root, "ro.txt");
    ASSERT_EQ(unlink(tree.Path("ro.txt").c_str()), 0);
    EXPECT_EQ(root.ReadDetails(gone), kErrorFileNotFound);
    // Another file under the listed name is not the listed file.
    DirectoryEntry replaced = Listed(root, "groupwrite");
    // Made while "groupwrite" still exists, so the two files cannot have the same inode number.
    // The rename then puts a different inode under the listed name.
    tree.MakeFile("other", "");
    ASSERT_EQ(rename(tree.Path("other").c_str(), tree.Path("groupwrite").c_str()), 0);
    EXPECT_EQ(root.ReadDetails(replaced), kErrorFileNotFound);
}

TEST(FileSystemPosix, DetailsGiveTheTimesOfTheEntryItselfNotOfALinksTarget) {
    TempTree tree;
    tree.MakeFile("file", "x");
    tree.MakeLink("file", "link");
    tree.MakeFile("old", "");
    // utimensat takes the access time first and the modification time second. AT_SYMLINK_NOFOLLOW
    // makes the call for "link" change the link's own times; without it, the times of "file" would
    // be overwritten.
    auto setTimes = [&](const char* name, timespec accessed, timespec modified) {
        const timespec times[2] = {accessed, modified};
        ASSERT_EQ(utimensat(AT_FDCWD, tree.Path(name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
            << name;
    };
    setTimes("file", {1'700'000'000, 123'456'789}, {1'600'000'000, 5});
    setTimes("link", {1'500'000'000, 0}, {1'400'000'000, 0});
    // The nanosecond part counts forward even before 1970: -1 second plus 999,999,999 ns is -1 ns,
    // and -86,400 seconds is -86,400,000,000,000 ns. A conversion that gave the fraction the sign
    // of the seconds would fail here.
    setTimes("old", {-86'400, 0}, {-1, 999'999'999});  // before 1970

    Directory root = Directory::OpenRoot(tree.Root());
    // Here the pairs are modified, then accessed, the reverse of the setTimes arguments. Values
    // are nanoseconds since 1970: 1,600,000,000 s and 5 ns become 1,600,000,000,000,000,005, which
    // still fits in 64 signed bits.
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

// The numbers on the right are Windows system error codes, and several errno values share one:
// EACCES, EPERM, EROFS and EISDIR all become 5, the number the log shows as "Access denied (5)".
// Changing a row therefore changes what callers compare against and what users read.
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

TEST(FileSystemPosix, ReadOnlyFileIsOnlyDeletedOnceCleared) {
    // Emulated, so it holds for root too.
    TempTree tree;
    tree.MakeFile("ro.bak", "keep me");
    tree.SetMode("ro.bak", 0440);
    Directory root = Directory::OpenRoot(tree.Root());
    DirectoryEntry entry = Listed(root, "ro.bak");

    // On Linux, unlink asks for write permission on the directory, not on the file, so a plain
    // unlink would succeed. The refusal has to come from the layer's own look at the file's mode.
    EXPECT_EQ(root.DeleteFileAt(entry), kErrorAccessDenied);
    EXPECT_TRUE(tree.Exists("ro.bak"));

    SavedAttributes saved;
    // Attributes without faReadOnly ask for the bit to be cleared. Only the owner's write bit is
    // added, so 0440 becomes 0640 and the group gains nothing. The old mode goes into saved, for
    // RestoreAttributes to put back.
    ASSERT_EQ(root.SetFileAttributesTo(entry, faArchive, &saved), 0);
    EXPECT_TRUE(saved.Valid);
    EXPECT_EQ(tree.Mode("ro.bak"), 0640u);
    root.RestoreAttributes(entry, saved);
    EXPECT_EQ(tree.Mode("ro.bak"), 0440u);
    // The same entry is refused again after the restore, so the verdict follows the file's present
    // mode and not the fact that it was once cleared.
    EXPECT_EQ(root.DeleteFileAt(entry), kErrorAccessDenied);

    ASSERT_EQ(root.SetFileAttributesTo(entry, faArchive, &saved), 0);
    EXPECT_EQ(root.DeleteFileAt(entry), 0);
    EXPECT_FALSE(tree.Exists("ro.bak"));
    // The entry outlives its file. A second deletion reports the missing name and does not count
    // as a success.
    EXPECT_EQ(root.DeleteFileAt(entry), kErrorFileNotFound);

    // A writable file needs no change and leaves nothing to restore; setting
    // read-only takes every write bit away.
    tree.MakeFile("rw", "");
    tree.SetMode("rw", 0666);
    DirectoryEntry rw = Listed(root, "rw");
    ASSERT_EQ(root.SetFileAttributesTo(rw, faArchive, &saved), 0);
    // saved was still valid from clearing "ro.bak", so the call has to reset it even when it
    // changes nothing. Otherwise a later RestoreAttributes would apply the other file's mode to
    // "rw".
    EXPECT_FALSE(saved.Valid);
    ASSERT_EQ(root.SetFileAttributesTo(rw, faArchive | faReadOnly, &saved), 0);
    EXPECT_EQ(tree.Mode("rw"), 0444u);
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
    // Clearing read-only on a link succeeds without doing anything, because a link counts as never
    // read-only. That lets a caller run the same clear-then-delete steps for links and files.
    EXPECT_EQ(root.SetFileAttributesTo(link, faArchive, &saved), 0);
    EXPECT_FALSE(saved.Valid);
    // A link has no mode of its own to change on Linux, and following it would change the target,
    // so the request is refused.
    EXPECT_EQ(root.SetFileAttributesTo(link, faArchive | faReadOnly, &saved), kErrorAccessDenied);
    EXPECT_EQ(root.DeleteFileAt(link), 0);
    EXPECT_FALSE(tree.Exists("old.bak"));

    DirectoryEntry dirLink = Listed(root, "dirlink.bak");
    // OpenChild reports failure through a Directory that is not open. The link to a directory is
    // not entered, yet DeleteFileAt removes it like any other file.
    EXPECT_FALSE(root.OpenChild(dirLink).IsOpen());
    EXPECT_EQ(root.DeleteFileAt(dirLink), 0);
    canary.ExpectUntouched();
}

// A read-only file with a second name outside the tree (a snapshot made with
// cp -al): the name inside goes, the file's mode stays for the other name.
TEST(FileSystemPosix, ClearingReadOnlyNeverChangesAFileWithOtherNames) {
    // Both modes lack the owner's write bit, and 04555 adds set-user-ID, a bit that a
    // clear-and-restore of the mode could easily lose. The trace prints them in decimal: 0444 as
    // 292 and 04555 as 2413.
    for (const unsigned mode : {0444u, 04555u}) {
        for (const bool includeReadOnly : {true, false}) {
            SCOPED_TRACE(std::to_string(mode) + (includeReadOnly ? " included" : " left"));
            TempTree outside;
            outside.MakeFile("secret", "secret");
            outside.SetMode("secret", mode);
            TempTree tree;
            // A hard link cannot cross file systems, so both temporary trees have to lie on the
            // same one.
            ASSERT_EQ(link(outside.Path("secret").c_str(), tree.Path("secret.BAK").c_str()), 0);
            test::TestRig rig;
            rig.State.Options.IncludeReadOnlyFiles = includeReadOnly;
            rig.SetPatterns({"*.BAK"});
            // Runs the whole engine and not just the layer, so the log line, the counters and the
            // file on disk are checked against each other for the same deletion.
            WalkDirectory(rig.engine, tree.Root());
            const std::string path = tree.Path("secret.BAK");
            EXPECT_EQ(rig.LogLines(),
                      std::vector<std::string>{includeReadOnly ? path + "  :  OK   ( 6 Bytes )"
                                                               : path + "  :  Access denied (5)"});
            EXPECT_EQ(rig.State.Counters.FilesFound, 1);
            EXPECT_EQ(rig.State.Counters.FilesDeleted, includeReadOnly ? 1 : 0);
            EXPECT_EQ(rig.State.Counters.BytesDeleted, includeReadOnly ? 6 : 0);
            EXPECT_EQ(tree.Exists("secret.BAK"), !includeReadOnly);
            // Both names share one inode and so one mode. Any chmod made on the way to deleting
            // the inner name would still be visible here, through the outer one.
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
    // The two names read one inode, so this confirms only that they are still the same file; the
    // check for 0200 below shows that its write bit was not taken away.
    EXPECT_EQ(tree.Mode("a"), tree.Mode("b"));
    EXPECT_NE(tree.Mode("a") & 0200, 0u);
}

// What is put in place of the listed name at the checkpoint.
enum class Swap { LinkToCanary, HardLinkToCanary, OtherFile, Vanished };

// Meant to be called from a checkpoint hook. An ASSERT in here ends only this helper and not the
// test around it, so the test goes on and its later checks run on a half-made swap.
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
            // The newcomer is the canary's own inode and, like the listed file, a regular file
            // with mode 0444. Neither type nor mode tells them apart, only the identity.
            ASSERT_EQ(link(canary.Path().c_str(), path.c_str()), 0) << "needs one file system";
            break;
        case Swap::OtherFile:
            tree.MakeFile(name, "other");
            // The same mode as the listed file, so that a refusal cannot be explained by a
            // difference in permissions.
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
            // Fills in the entry's details while the listed file is still in place; the later swap
            // is judged against this entry.
            ASSERT_EQ(root.ReadDetails(entry), 0);
            bool swapped = false;
            HookGuard hook([&](Checkpoint at, const std::string& name) {
                // The swapped flag limits the hook to one run. A second one would rename the
                // newcomer over "aside" and destroy the listed file that the last check reads.
                if (at == point && name == "victim.bak" && !swapped) {
                    swapped = true;
                    SwapEntry(tree, name, swap, canary);
                }
            });
            SavedAttributes saved;
            int outcome = root.SetFileAttributesTo(entry, faArchive, &saved);
            // The deletion is tried only after a successful clear, as a caller would do it. For a
            // swap before the attribute change, the expected error therefore comes from
            // SetFileAttributesTo, and DeleteFileAt is not reached.
            if (outcome == 0) outcome = root.DeleteFileAt(entry);
            EXPECT_TRUE(swapped);
            if (point == Checkpoint::BeforeSetAttributes) {
                EXPECT_EQ(outcome, kErrorFileNotFound);
                // A refused change must leave nothing to restore, or a caller putting things back
                // would apply the listed file's mode to the newcomer.
                EXPECT_FALSE(saved.Valid);
                if (swap == Swap::OtherFile) {
                    EXPECT_EQ(tree.Read("victim.bak"), "other");
                    EXPECT_EQ(tree.Mode("victim.bak"), 0444u);
                }
            } else if (swap == Swap::Vanished) {
                EXPECT_EQ(outcome, kErrorFileNotFound);
            } else {
                // The file and the hard link put in place here have mode 0444, yet the deletion
                // succeeds. The read-only test therefore runs before the BeforeDelete checkpoint,
                // and only the removal itself comes after it.
                EXPECT_EQ(outcome, 0);
                EXPECT_FALSE(tree.Exists("victim.bak"));
            }
            canary.ExpectUntouched();
            // Whatever happened to the name, the listed file lives on under its new one with its
            // contents intact.
            EXPECT_EQ(tree.Read("aside"), "listed");
        }
    }
}

TEST(FileSystemPosix, OpenChildOpensOnlyTheListedDirectory) {
    Canary canary;
    TempTree tree;
    tree.MakeDir("sub/inner");
    tree.MakeDir("spare");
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
        // Each made-up entry claims to be a directory, so the refusal has to come from the name or
        // from what is found on disk, not from the attributes passed in.
        entry.Attributes = faDirectory;
        EXPECT_FALSE(root.OpenChild(entry).IsOpen()) << name;
    }

    // Swapped at the last moment for a link out of the tree, or for another
    // directory. The second needs the listing to know the inode number, which
    // it does on the usual local file systems only.
    for (const bool useLink : {true, false}) {
        DirectoryEntry entry = Listed(root, "sub");
        // An Id of 0 means that the listing gave no inode number to rely on. Without one, another
        // directory under the same name cannot be told from the listed one by this entry.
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
        Directory opened = root.OpenChild(entry);
        EXPECT_FALSE(opened.IsOpen()) << (useLink ? "link" : "other directory");
        // IsOpen is false for a parked directory too. This tells a failed open from one that
        // ReopenFromChild could bring back.
        EXPECT_FALSE(opened.IsParked());
        // Whatever failed to open is empty and refuses everything.
        EXPECT_TRUE(ListAll(opened).empty());
        DirectoryEntry inner;
        inner.Name = "inner";
        EXPECT_NE(opened.DeleteFileAt(inner), 0);
    }
    canary.ExpectUntouched();

    tree.MakeLink(tree.Root(), "rootlink");
    // The link points to the tree itself, which opens without trouble by its own path. What is
    // refused is the link as the last part of the path, wherever it leads.
    EXPECT_FALSE(Directory::OpenRoot(tree.Path("rootlink")).IsOpen());
    EXPECT_FALSE(Directory::OpenRoot(tree.Path("file")).IsOpen());
    EXPECT_FALSE(Directory::OpenRoot(tree.Path("missing")).IsOpen());
}

// Runs fn in a forked child with a private mount namespace; its exit code
// is the result, 77 when mounting is not possible here.
int InPrivateMountNamespace(const std::function<int()>& fn) {
    // fork copies the stdio buffers. Anything still waiting in them could be written a second time
    // by the child.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // A new mount namespace may still share mount events with the one it was copied from.
        // Making every mount private, recursively from "/", keeps the mounts of a test from
        // appearing on the host.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
            _exit(77);
        // _exit skips destructors and exit handlers, so the child does not clean up objects such
        // as the TempTree that the parent still uses. An exit status keeps only 8 bits, so fn has
        // to return values from 0 to 255.
        _exit(fn());
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended; only that case is retried.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // 99 marks a child that a signal ended, such as a crash or an uncaught exception. Functions
    // run here should not use it, or 77, for outcomes of their own.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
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
            // The mounts are made in the child's namespace and vanish with it, so nothing has to
            // be unmounted, even when a later step returns early.
            if (mount("tidora-test", tree.Path("tmpfs").c_str(), "tmpfs", 0, "size=64k") != 0)
                return 77;
            if (mount(tree.Path("source").c_str(), tree.Path("bind").c_str(), nullptr, MS_BIND,
                      nullptr) != 0)
                return 77;
            if (mountFirst) root = Directory::OpenRoot(tree.Root());
            if (!root.IsOpen()) return 10;
            // The control case: without it, a layer that refused every child would pass the two
            // checks below.
            if (!root.OpenChild(Listed(root, "plain")).IsOpen()) return 11;
            if (root.OpenChild(Listed(root, "tmpfs")).IsOpen()) return 12;
            // The source lies in the same tree, so the bind mount has the same device number as
            // its parent. Comparing device numbers would catch the tmpfs but not this one.
            if (root.OpenChild(Listed(root, "bind")).IsOpen()) return 13;
            return 0;
        });
        if (result == 77) GTEST_SKIP() << "mounting in a private namespace is not permitted here";
        EXPECT_EQ(result, 0)
            << "10: root, 11: plain child, 12: tmpfs entered, 13: bind mount entered";
    }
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
        // An overlay shows the lower directory with changes kept in the upper one. It needs an
        // empty work directory on the same file system as the upper one, which is why all of them
        // are made inside one tree.
        const std::string options = "lowerdir=" + tree.Path("lower") +
                                    ",upperdir=" + tree.Path("upper") +
                                    ",workdir=" + tree.Path("work");
        if (mount("overlay", tree.Path("merged").c_str(), "overlay", 0, options.c_str()) != 0)
            return 77;
        Directory root = Directory::OpenRoot(tree.Path("merged"));
        if (!root.IsOpen()) return 10;
        DirectoryEntry sub = Listed(root, "sub");
        // The layer has to report 0, meaning unknown, and not pass on a number it cannot rely on.
        // The steps that follow show that opening, changing and deleting work from there.
        if (sub.Id != 0) return 11;
        Directory child = root.OpenChild(sub);
        if (!child.IsOpen() || ListAll(child).count("inner") != 1) return 12;

        DirectoryEntry ro = Listed(root, "ro.bak");
        // ReadDetails supplies the identity that the listing left out, so the Id is no longer 0
        // afterwards.
        if (root.ReadDetails(ro) != 0 || ro.Attributes != (faReadOnly | faArchive) || ro.Id == 0)
            return 13;
        if (root.DeleteFileAt(ro) != kErrorAccessDenied) return 14;
        // The file comes from the lower layer, so changing its mode makes the overlay copy it into
        // the upper one first. The clear and the deletion both have to work across that copy.
        if (root.SetFileAttributesTo(ro, faArchive) != 0 || root.DeleteFileAt(ro) != 0) return 15;

        DirectoryEntry swap = Listed(root, "swap.bak");
        if (root.ReadDetails(swap) != 0) return 16;
        HookGuard hook([&](Checkpoint at, const std::string& name) {
            if (at != Checkpoint::BeforeSetAttributes || name != "swap.bak") return;
            rename(tree.Path("merged/swap.bak").c_str(), tree.Path("merged/aside").c_str());
            symlink(canary.Path().c_str(), tree.Path("merged/swap.bak").c_str());
        });
        // The listing gave no Id, so the swap can only be noticed through the identity that
        // ReadDetails stored just before it.
        if (root.SetFileAttributesTo(swap, faArchive) != kErrorFileNotFound) return 17;
        return 0;
    });
    if (result == 77)
        GTEST_SKIP() << "mounting an overlay in a private namespace is not permitted here";
    EXPECT_EQ(result, 0) << "10 open, 11 listed id, 12 child, 13 details, 14 read-only kept, "
                            "15 cleared and deleted, 16 details, 17 swap refused";
    // Checked in the parent, after the child has gone: the canary lies outside the overlay, so a
    // change made through the link would have reached the real file.
    canary.ExpectUntouched();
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

    // Parking gives up the descriptor but keeps the identity, which is what a later reopening is
    // compared with. Until then the directory lists as empty.
    a.Park();
    EXPECT_TRUE(a.IsParked());
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(a.Id(), aId);
    EXPECT_TRUE(ListAll(a).empty());
    // The way back leads through the child's "..", not through a path, so the child has to be
    // still open. What is found there counts only if it is the directory that was parked.
    ASSERT_TRUE(a.ReopenFromChild(b));
    EXPECT_TRUE(a.IsOpen());
    EXPECT_FALSE(a.IsParked());
    EXPECT_EQ(ListAll(a).count("here"), 1u);

    // b moved elsewhere: its ".." is no longer a.
    a.Park();
    // The descriptor in b follows the directory to its new place, where ".." is the root of the
    // tree. Reopening a through it would give the wrong directory, so it has to fail and leave a
    // closed.
    std::filesystem::rename(tree.Path("a/b"), tree.Path("b-moved"));
    EXPECT_FALSE(a.ReopenFromChild(b));
    EXPECT_FALSE(a.IsOpen());
    Directory closed;
    EXPECT_FALSE(a.ReopenFromChild(closed));
}

TEST(FileSystemPosix, DeepChainHoldsFewDescriptors) {
    // Deeper than PATH_MAX, built and walked with descriptors only.
    constexpr int kDepth = 1500;
    // 15 characters and a slash make 16 bytes a level, so 1500 levels come to 24,000 bytes, far
    // beyond the 4096 of PATH_MAX. No single path can name the bottom.
    const std::string name = "level-directory";
    TempTree tree;
    int fd = open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < kDepth; ++i) {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        // The parent is closed as soon as the child has been tried, before the result is checked.
        // At most two descriptors are open at once, and a failed openat does not leave the parent
        // open.
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    close(fd);

    // Tighter than the depth, so that holding every level open would fail.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit tight = old;
    // Takes the smaller value, so the soft limit is never raised by accident. 256 descriptors are
    // plenty for two or three open levels and far too few for 1500.
    tight.rlim_cur = std::min<rlim_t>(256, old.rlim_cur);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    // An ASSERT leaves the test at once, so the limit is put back by a destructor. Otherwise the
    // tests that follow in this process would run under the tight one.
    struct RestoreLimit {
        rlimit limit;
        ~RestoreLimit() { setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{old};

    std::vector<Directory> chain;
    chain.push_back(Directory::OpenRoot(tree.Root()));
    for (int i = 0; i < kDepth; ++i) {
        Directory child = chain.back().OpenChild(Listed(chain.back(), name));
        ASSERT_TRUE(child.IsOpen()) << i;
        // Parks the grandparent of the new child, not its parent. With root and level 1 in the
        // chain, opening level 2 parks root, which leaves levels 1 and 2 open. The parent has to
        // stay open until its own child is opened from it.
        if (chain.size() >= 2) chain[chain.size() - 2].Park();
        chain.push_back(std::move(child));
    }
    EXPECT_TRUE(ListAll(chain.back()).count("."));
    while (chain.size() > 1) {
        // Taken out of the chain but kept alive until the end of the round, because the parent is
        // reopened through it. On the first round the parent was never parked, so ReopenFromChild
        // also has to succeed on a directory that is still open.
        Directory done = std::move(chain.back());
        chain.pop_back();
        ASSERT_TRUE(chain.back().ReopenFromChild(done)) << chain.size();
    }
    // After 1500 steps upwards the last one left is the root again, and it can be listed like a
    // directory that was never parked.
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
    // Both Listed calls above went through whole listings, which fire checkpoints of their own.
    // Only those of the four calls below are to be compared.
    seen.clear();
    root.ReadDetails(file);
    root.SetFileAttributesTo(file, faArchive);
    root.DeleteFileAt(file);
    root.OpenChild(dir);
    // One checkpoint for each call, in call order. Any look that SetFileAttributesTo or
    // DeleteFileAt takes at the file on its own must not show up as an extra BeforeStat, because
    // tests that swap files at a checkpoint count on this order.
    const std::vector<std::pair<Checkpoint, std::string>> expected = {
        {Checkpoint::BeforeStat, "f.bak"},
        {Checkpoint::BeforeSetAttributes, "f.bak"},
        {Checkpoint::BeforeDelete, "f.bak"},
        {Checkpoint::BeforeOpenChild, "d"},
    };
    EXPECT_EQ(seen, expected);
    seen.clear();
    ListAll(root);
    // "f.bak" was deleted above and the dot names are filtered out by the hook, so "d" is the only
    // entry left to report.
    EXPECT_EQ(seen.size(), 1u);  // one AfterListing for "d"
}

TEST(FileSystemPosix, UnprivilegedFailuresMapToAccessDenied) {
    TempTree tree;
    // The empty name stands for the tree's root. The other user has to be able to pass through it,
    // or the opens below would fail for a reason this test is not about.
    tree.SetMode("", 0755);
    tree.MakeDir("locked");
    tree.MakeFile("locked/file.bak", "x");
    tree.SetMode("locked", 0555);  // listable, not writable
    tree.MakeDir("unsearchable");
    tree.MakeFile("unsearchable/inside.bak", "x");
    tree.SetMode("unsearchable", 0744);  // others may read it, not enter it
    // Remembered rather than assumed, since the mode that MakeFile gives is not set here.
    const unsigned modeBefore = tree.Mode("locked/file.bak");
    std::string why;
    const auto result = test::RunUnprivileged(
        [&]() -> std::string {
            // Listed throws when a name is missing. Returning the message as the result lets it
            // appear in the comparison at the end.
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
                // Reading names needs only read permission on the directory, but the stat of an
                // entry needs search permission, which 0744 does not give to others. So the entry
                // is listed and its details are refused.
                const int details = unsearchable.ReadDetails(inside);
                return std::to_string(attributes) + " " + std::to_string(deletion) + " " +
                       std::to_string(details);
            } catch (const std::exception& e) {
                return e.what();
            }
        },
        &why);
    if (!result) GTEST_SKIP() << why;
    // In order: changing the mode, deleting, and reading the details, each with the Windows code
    // for access denied.
    EXPECT_EQ(*result, "5 5 5");
    EXPECT_TRUE(tree.Exists("locked/file.bak"));
    EXPECT_EQ(tree.Mode("locked/file.bak"), modeBefore);
}

// ---------------------------------------------------------------------------
// The mount table.

constexpr const char* kHostMountInfo =
    "22 28 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "23 28 0:22 / /sys rw,nosuid shared:2 - sysfs sysfs rw\n"
    "24 28 0:5 / /dev rw,nosuid shared:8 - devtmpfs udev rw,size=8g\n"
    "25 24 0:23 / /dev/pts rw - devpts devpts rw\n"
    "26 28 0:24 / /run rw,nosuid shared:5 - tmpfs tmpfs rw,mode=755\n"
    "28 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "29 23 0:26 / /sys/fs/cgroup rw shared:9 - cgroup2 cgroup2 rw\n"
    "30 28 8:1 / /boot/efi rw,relatime shared:13 - vfat /dev/sda1 rw\n"
    "31 28 0:30 / /snap/core/123 ro,nodev,relatime shared:14 - squashfs /dev/loop0 ro\n"
    "32 28 0:31 / /tmp rw shared:15 - tmpfs tmpfs rw\n"
    "33 28 8:2 /srv/data /srv/data rw shared:1 - ext4 /dev/sda2 rw\n"
    "34 26 0:40 / /run/user/1000 rw shared:20 - tmpfs tmpfs rw\n"
    "35 34 0:41 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "36 26 8:17 / /run/media/ann/USB\\040STICK rw shared:30 - vfat /dev/sdb1 rw\n"
    "37 28 0:50 / /mnt/share rw shared:40 - cifs //server/share rw\n"
    "38 28 0:51 / /home/ann/remote rw - fuse.sshfs ann@host:/home rw\n"
    "39 28 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
    "40 28 0:60 / /var/lib/docker/overlay2/abc/merged rw - overlay overlay rw,lowerdir=x\n"
    "41 28 0:61 / /mnt/nfs rw master:7 - nfs4 nas:/export rw\n"
    "not a mount line\n"
    "42 28 8:3 / /home rw shared:2 - btrfs /dev/sda3 rw\n"
    "43 28 8:3 / /home rw shared:2 - btrfs /dev/sda3 rw\n";

// A container's table: the root is an overlay, two single files are bound over /etc, and /work is
// a bound directory from a device whose own root is mounted nowhere in this table.
constexpr const char* kContainerMountInfo =
    "600 500 0:90 / / rw,relatime - overlay overlay rw,lowerdir=/l1:/l2,upperdir=/u\n"
    "601 600 0:92 / /proc rw - proc proc rw\n"
    "602 600 0:93 / /dev rw - tmpfs tmpfs rw\n"
    "603 600 254:1 /docker/containers/x/hosts /etc/hosts rw - ext4 /dev/vda1 rw\n"
    "604 600 254:1 /docker/containers/x/hostname /etc/hostname rw - ext4 /dev/vda1 rw\n"
    "605 600 254:1 /home/ann/project /work rw - ext4 /dev/vda1 rw\n";

// Answers from tables instead of /dev and /sys.
class FakeProbe : public MountProbe {
public:
    std::string Label(const MountEntry& mount) override {
        auto it = Labels.find(mount.Source);
        return it == Labels.end() ? "" : it->second;
    }
    bool IsDirectory(const std::string& path) override {
        // Each question is recorded, so a test can also check which mount points were not looked
        // at. Paths that are not in Files count as directories.
        Asked.push_back(path);
        return Files.count(path) == 0;
    }
    int Removable(const MountEntry& mount) override {
        auto it = RemovableBySource.find(mount.Source);
        // -1 means no answer, as opposed to 0 for fixed and 1 for removable.
        return it == RemovableBySource.end() ? -1 : it->second;
    }
    std::map<std::string, std::string> Labels;
    std::set<std::string> Files;
    std::map<std::string, int> RemovableBySource;
    std::vector<std::string> Asked;
};

TEST(MountTable, ParsesMountInfoFields) {
    const auto mounts = ParseMountInfo(kHostMountInfo);
    // The other tests use fixed positions in this list, counted from 0 in file order. A line added
    // to the middle of the table moves them.
    ASSERT_EQ(mounts.size(), 21u);  // the malformed line is left out
    const MountEntry& usb = mounts[13];
    EXPECT_EQ(usb.MountId, 36u);
    EXPECT_EQ(usb.ParentId, 26u);
    EXPECT_EQ(usb.Major, 8u);
    EXPECT_EQ(usb.Minor, 17u);
    EXPECT_EQ(usb.Root, "/");
    // The table writes a space as \040, its octal code, because spaces separate the fields. The
    // parser has to decode it after splitting the line; decoding first would cut the path in two.
    EXPECT_EQ(usb.MountPoint, "/run/media/ann/USB STICK");
    EXPECT_EQ(usb.FsType, "vfat");
    EXPECT_EQ(usb.Source, "/dev/sdb1");
    const MountEntry& nfs = mounts[18];  // an optional field before the separator
    EXPECT_EQ(nfs.MountPoint, "/mnt/nfs");
    EXPECT_EQ(nfs.FsType, "nfs4");
    EXPECT_EQ(nfs.Source, "nas:/export");
    // For the bind mount on /srv/data this field is the directory inside the file system, where a
    // whole file system has "/". It is what sets a bind mount apart from an ordinary one.
    EXPECT_EQ(mounts[10].Root, "/srv/data");

    EXPECT_TRUE(ParseMountInfo("").empty());
    EXPECT_TRUE(ParseMountInfo("1 2 8:1 / /x rw - ext4\n").empty());  // no source
    EXPECT_EQ(ParseMountInfo("1 2 8:1 /a\\134b /tab\\011x rw - ext4 /dev/x rw")[0].MountPoint,
              "/tab\tx");
}

TEST(MountTable, SelectsDrivesAUserWouldClean) {
    FakeProbe probe;
    probe.Labels = {{"/dev/sda2", "System"}, {"/dev/sdb1", "USB STICK"}, {"/dev/sda3", "Data"}};
    // Of 21 mounts 9 remain. Dropped are the system mounts, /run and what is mounted in /run/user,
    // the snap image, the docker overlay, the bind on /srv/data, whose device 8:2 is already shown
    // as "/", and the second /home.
    const auto drives = SelectDrives(ParseMountInfo(kHostMountInfo), probe);
    std::vector<std::string> texts;
    for (const DriveInfo& drive : drives) {
        // The text starts with the root path itself, followed by the label or the network source
        // if there is one, so the two must not be changed apart from each other.
        EXPECT_EQ(drive.Text.compare(0, drive.Root.size(), drive.Root), 0);
        texts.push_back(drive.Text);
    }
    const std::vector<std::string> expected = {
        "/ System",
        "/boot/efi",
        "/home Data",
        "/home/ann/remote ann@host:/home",
        "/media/cdrom",
        "/mnt/nfs nas:/export",
        "/mnt/share //server/share",
        "/run/media/ann/USB STICK USB STICK",
        "/tmp",
    };
    EXPECT_EQ(texts, expected);
    // Network mount points are never looked at.
    for (const std::string& asked : probe.Asked) {
        // Even asking whether a path is a directory can hang when the server behind it does not
        // answer, so these two have to be selected from the table alone.
        EXPECT_NE(asked, "/mnt/share");
        EXPECT_NE(asked, "/mnt/nfs");
    }
}

TEST(MountTable, ContainerRootIsADriveAndFileBindsAreNot) {
    FakeProbe probe;
    probe.Files = {"/etc/hosts", "/etc/hostname"};
    const auto mounts = ParseMountInfo(kContainerMountInfo);
    const auto drives = SelectDrives(mounts, probe);
    // The two bound files are ruled out because the probe says they are not directories. /proc and
    // the tmpfs on /dev are ruled out as system mounts.
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].Root, "/");
    EXPECT_EQ(drives[1].Root, "/work");  // a bound directory of a file system not otherwise seen
    EXPECT_EQ(DriveKindOf(mounts[0], probe), kDriveFixed);
}

TEST(MountTable, DriveKinds) {
    FakeProbe probe;
    probe.RemovableBySource = {{"/dev/sdb1", 1}, {"/dev/sda2", 0}};
    auto mount = [](const char* type, const char* source) {
        MountEntry entry;
        entry.FsType = type;
        entry.Source = source;
        entry.MountPoint = "/x";
        return entry;
    };
    const std::vector<std::tuple<const char*, const char*, int>> table = {
        {"nfs", "nas:/e", kDriveRemote},
        {"nfs4", "nas:/e", kDriveRemote},
        {"cifs", "//s/x", kDriveRemote},
        {"smb3", "//s/x", kDriveRemote},
        {"fuse.sshfs", "u@h:/", kDriveRemote},
        {"9p", "share", kDriveRemote},
        {"ceph", "mon:/", kDriveRemote},
        {"iso9660", "/dev/sr0", kDriveCdRom},
        {"udf", "/dev/sr0", kDriveCdRom},
        {"tmpfs", "tmpfs", kDriveRamDisk},
        {"ramfs", "ramfs", kDriveRamDisk},
        {"vfat", "/dev/sdb1", kDriveRemovable},
        {"ext4", "/dev/sda2", kDriveFixed},
        {"btrfs", "/dev/mapper/root", kDriveFixed},  // no answer from /sys, but a disk
        {"zfs", "rpool/home", kDriveFixed},
        {"overlay", "overlay", kDriveFixed},
        {"proc", "proc", kDriveUnknown},
        {"fuse.mystery", "mystery", kDriveUnknown},
    };
    for (const auto& [type, source, kind] : table) {
        // The kind comes from the type first: network, optical and memory file systems need no
        // probe. For a disk the removable flag decides, so vfat on /dev/sdb1 is removable because
        // the probe says 1, not because it is vfat. An unknown type with no disk behind it stays
        // unknown.
        EXPECT_EQ(DriveKindOf(mount(type, source), probe), kind) << type << " " << source;
    }
}

TEST(MountTable, RemovableFlagFollowsPartitionsAndMappedDevices) {
    // A /sys/block lookalike: a removable stick with a partition, a fixed
    // disk, an encrypted device on the stick's partition, one on two disks.
    TempTree sys;
    sys.MakeFile("sdb/removable", "1\n");
    // A partition has no removable file of its own, so the answer for sdb/sdb1 has to come from
    // the disk directory above it.
    sys.MakeFile("sdb/sdb1/partition", "1\n");
    sys.MakeFile("sda/removable", "0\n");
    sys.MakeFile("sda/sda2/partition", "2\n");
    sys.MakeFile("dm-0/removable", "0\n");
    // The mapped device says 0 about itself, but it lies on a partition of the removable stick, so
    // 1 is expected for it. The links under slaves lead to what a device is built on.
    sys.MakeLink(sys.Path("sdb/sdb1"), "dm-0/slaves/sdb1");
    sys.MakeFile("md0/removable", "0\n");
    sys.MakeLink(sys.Path("sdb/sdb1"), "md0/slaves/sdb1");
    // With one part on the stick and one on a fixed disk, md0 counts as fixed: a single removable
    // part is not enough.
    sys.MakeLink(sys.Path("sda/sda2"), "md0/slaves/sda2");
    sys.MakeDir("loop9");
    const std::vector<std::pair<const char*, int>> table = {
        {"sdb", 1},  {"sdb/sdb1", 1}, {"sda", 0},    {"sda/sda2", 0},
        {"dm-0", 1}, {"md0", 0},      {"loop9", -1}, {"missing", -1},
    };
    for (const auto& [device, flag] : table) {
        EXPECT_EQ(RemovableFlagInSysfs(sys.Path(device)), flag) << device;
    }
}

TEST(MountTable, FindsTheMountOfAPath) {
    const auto mounts = ParseMountInfo(kHostMountInfo);
    auto holding = [&](const std::string& path) {
        const MountEntry* mount = FindMountHolding(mounts, path);
        return mount ? mount->MountPoint : std::string("none");
    };
    EXPECT_EQ(holding("/home/ann/notes.txt"), "/home");
    // A plain prefix comparison would place this path under /home. The match has to end at a slash
    // or at the end of the path.
    EXPECT_EQ(holding("/homes/x"), "/");
    EXPECT_EQ(holding("/home/ann/remote/deep/file"), "/home/ann/remote");
    EXPECT_EQ(holding("/"), "/");
    EXPECT_EQ(holding("relative"), "none");
    ASSERT_NE(FindMountAt(mounts, "/home/"), nullptr);
    // The trailing slash does not matter, and of the two mounts on /home, 42 and 43, the later
    // line wins because it covers the earlier one.
    EXPECT_EQ(FindMountAt(mounts, "/home/")->MountId, 43u);  // the one on top
    EXPECT_EQ(FindMountAt(mounts, "/home/ann"), nullptr);
    // The root that the drive selector can show.
    FakeProbe probe;
    const auto drives = SelectDrives(mounts, probe);
    EXPECT_EQ(DriveRootFor(mounts, drives, "/home/ann/x"), "/home");
    EXPECT_EQ(DriveRootFor(mounts, drives, "/srv/data/x"),
              "/");  // a bind of the root's file system
    // The tmpfs that holds the path is not among the drives, so the search goes on upwards until
    // it meets one that is, here "/".
    EXPECT_EQ(DriveRootFor(mounts, drives, "/run/user/1000/x"), "/");  // not a drive
    EXPECT_EQ(DriveRootFor(mounts, drives, "/mnt/share/a/b"), "/mnt/share");
    // With no drives to choose from, the answer is the mount point that holds the path.
    EXPECT_EQ(DriveRootFor(mounts, {}, "/run/user/1000/x"), "/run/user/1000");
    EXPECT_TRUE(PathIsWithin("/a/b", "/a"));
    EXPECT_FALSE(PathIsWithin("/ab", "/a"));
}

TEST(MountTable, ThisMachine) {
    // Reads only the mount table; nothing is changed.
    TempTree tree;
    DriveServices& drives = SystemDrives();
    // The temporary directory may be reached through a link, while the mount table knows only real
    // paths, so the comparison has to use the resolved one.
    const std::string real = std::filesystem::canonical(tree.Root()).string();
    const std::string root = drives.DriveRootOf(tree.Root());
    EXPECT_TRUE(PathIsWithin(real, root)) << root;
    EXPECT_EQ(drives.GetDriveKind(tree.Path("no/such/dir")), kDriveNoRoot);
    EXPECT_EQ(drives.GetDriveKind(tree.Root()), kDriveNoRoot);  // a directory, not a mount point
    const auto list = drives.DriveRoots();
    // Strictly smaller, so this checks both that the roots are sorted and that none appears twice.
    for (size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1].Root, list[i].Root);
    for (const DriveInfo& drive : list) {
        EXPECT_FALSE(PathIsWithin(drive.Root, "/proc")) << drive.Root;
        EXPECT_FALSE(PathIsWithin(drive.Root, "/sys")) << drive.Root;
    }
}

TEST(MountTable, ACallThatHangsIsGivenUp) {
    // Stands in for a stat on a dead server: a read nobody answers in time.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // Copied into the lambda by value, because its thread is still running after WithTimeLimit has
    // returned.
    const int readEnd = pipeFds[0];
    const auto hung = WithTimeLimit<int>(
        [readEnd]() -> std::optional<int> {
            char byte = 0;
            return static_cast<int>(read(readEnd, &byte, 1));
        },
        std::chrono::milliseconds(50));
    // Nothing has been written to the pipe, so the read cannot end by itself and the 50 ms have to
    // run out.
    EXPECT_FALSE(hung.has_value());
    ASSERT_EQ(write(pipeFds[1], "x", 1), 1);  // lets the abandoned thread end
    close(pipeFds[1]);
    EXPECT_EQ(WithTimeLimit<int>([]() -> std::optional<int> { return 7; }), 7);
    // A function that returns no value looks just like one that ran out of time, so callers cannot
    // tell the two apart.
    EXPECT_FALSE(WithTimeLimit<int>([]() -> std::optional<int> { return std::nullopt; }));
}

// ---------------------------------------------------------------------------
// Paths and whole files.

TEST(FileSystemPosix, PathsAreNativeAndNeverCut) {
    EXPECT_EQ(JoinPath("/", "etc"), "/etc");
    EXPECT_EQ(JoinPath("/tmp", "a.bak"), "/tmp/a.bak");
    EXPECT_EQ(JoinPath("/mnt/usb/", "x"), "/mnt/usb/x");
    const std::string longDir = "/" + std::string(300, 'd');
    // 301 characters, a slash and the 4 of "name" make 306, more than the 260 of the classic
    // Windows path limit. The join has to keep them all.
    EXPECT_EQ(JoinPath(longDir, "name").size(), longDir.size() + 5);
    EXPECT_FALSE(NamesAreCaseInsensitive());
    EXPECT_EQ(DisplayPath("/tmp/Mixed Case.bak"), "/tmp/Mixed Case.bak");
}

TEST(FileSystemPosix, ProcessDirectories) {
    TempTree tree;
    tree.MakeFile("file", "");
    // The current directory belongs to the whole process, so it is put back before the test goes
    // on; later tests may depend on it.
    const std::string before = CurrentDirectory();
    ASSERT_TRUE(SetCurrentDirectoryTo(tree.Root()));
    // The system reports the current directory with links resolved, which may differ from the path
    // that was passed in.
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

std::vector<std::string> NamesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir))
        names.push_back(item.path().filename().string());
    // The iterator gives no fixed order, so the names are sorted to be comparable. Dot files are
    // included, which means a forgotten temporary copy would show up whatever it is called.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileSystemPosix, ReplaceFileAtomically) {
    TempTree tree;
    const std::string path = tree.Path("Tidora.INI");
    // The file does not exist yet, so the replacement has to be able to create it as well.
    ASSERT_EQ(ReplaceFileAtomically(path, "first"), 0);
    EXPECT_EQ(tree.Read("Tidora.INI"), "first");

    // Set to something a new file would hardly get by default, so that the later check shows the
    // mode was carried over to the replacement.
    tree.SetMode("Tidora.INI", 0640);
    std::string seenInside;
    std::vector<std::string> namesInside;
    {
        // Runs in the middle of the replacement and looks at the directory as another program
        // would see it then. The inner block removes the hook before the later replacements run.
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
    // The temporary copy must be gone once the call has succeeded, whichever way it was made.
    EXPECT_EQ(NamesIn(tree.Root()), std::vector<std::string>{"Tidora.INI"});

    // Root writing a user's settings file leaves it the user's.
    if (test::RunningAsRoot()) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        ASSERT_EQ(ReplaceFileAtomically(path, "owned"), 0);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }

    // A read-only file is refused as on Windows, and kept byte for byte.
    ASSERT_EQ(ReplaceFileAtomically(path, "old"), 0);
    tree.SetMode("Tidora.INI", 0444);
    // A rename over the file needs only write permission on the directory, so the system itself
    // would allow it. The refusal comes from the layer looking at the file's mode.
    EXPECT_EQ(ReplaceFileAtomically(path, "new"), kErrorAccessDenied);
    EXPECT_EQ(tree.Read("Tidora.INI"), "old");
    EXPECT_EQ(ReplaceFileAtomically(tree.Path("missing/dir/x.ini"), "x"), kErrorFileNotFound);
    tree.MakeDir("adir");
    EXPECT_EQ(ReplaceFileAtomically(tree.Path("adir"), "x"), kErrorAccessDenied);
    // None of the three failed calls left a copy behind. "Tidora.INI" comes first because capitals
    // sort before small letters in byte order.
    EXPECT_EQ(NamesIn(tree.Root()), (std::vector<std::string>{"Tidora.INI", "adir"}));
}

TEST(FileSystemPosix, ReplaceFileAtomicallyInADirectoryWithoutWritePermission) {
    TempTree tree;
    tree.SetMode("", 0755);
    tree.MakeFile("Tidora.INI", "[Options]\nIncludeSubdirs=1\n");
    tree.SetMode("Tidora.INI", 0666);  // the file is writable, its directory is not
    std::string why;
    const auto result = test::RunUnprivileged(
        [&]() -> std::string {
            // Opening the file and writing into it would work for this user, but could leave it
            // half written. The call has to fail instead, since it cannot put a new file in this
            // directory.
            return std::to_string(ReplaceFileAtomically(tree.Path("Tidora.INI"), "lost"));
        },
        &why);
    if (!result) GTEST_SKIP() << why;
    EXPECT_EQ(*result, "5");
    EXPECT_EQ(tree.Read("Tidora.INI"), "[Options]\nIncludeSubdirs=1\n");
    EXPECT_EQ(NamesIn(tree.Root()), std::vector<std::string>{"Tidora.INI"});
}

TEST(FileSystemPosix, ReadFileLimited) {
    TempTree tree;
    tree.MakeFile("small", "0123456789");
    ASSERT_EQ(mkfifo(tree.Path("fifo").c_str(), 0600), 0);
    // Starts with other text to show that a successful read replaces the contents and does not
    // append to them.
    std::string contents = "stale";
    ASSERT_TRUE(ReadFileLimited(tree.Path("small"), 100, contents));
    EXPECT_EQ(contents, "0123456789");
    // A file longer than the limit still counts as success and is cut: 4 of its 10 bytes come
    // back. A caller that has to notice the cut must ask for more than it is willing to accept.
    ASSERT_TRUE(ReadFileLimited(tree.Path("small"), 4, contents));
    EXPECT_EQ(contents, "0123");
    EXPECT_FALSE(ReadFileLimited(tree.Path("missing"), 100, contents));
    // Opening a FIFO for reading normally blocks until a writer comes, and here none ever does. A
    // regression would show as a test that hangs, not as one that fails.
    EXPECT_FALSE(ReadFileLimited(tree.Path("fifo"), 100, contents));  // and does not wait
    EXPECT_FALSE(ReadFileLimited(tree.Root(), 100, contents));
}

}  // namespace
}  // namespace tidora

#endif  // _WIN32
