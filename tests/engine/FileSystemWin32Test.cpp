// The Windows file of the OS layer, against the system's own calls (under
// Wine in CI). The platform-neutral behaviour is covered by the other tests.
#ifdef _WIN32

#include "engine/win32/Win32Api.h"
// After windows.h, which it needs.
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "engine/Count.h"
#include "engine/FileSystem.h"
#include "engine/Walk.h"
#include "engine/win32/Win32Text.h"

namespace tidora {
namespace {

using test::TempTree;
using test::TestRig;
using win32::Widen;

// Wine's own path of the host for a Windows path; empty outside Wine.
std::string HostPath(const std::wstring& path) {
    using ToUnix = char* (*)(const wchar_t*);
    // kernel32.dll is loaded in every Windows process, so GetModuleHandleW finds it without taking
    // a reference, and nothing has to be released afterwards.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // The export exists in Wine alone, so a null pointer is also the sign of real Windows. The
    // cast goes through void (*)() because compilers warn about a direct cast from FARPROC to an
    // unrelated function type.
    auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    if (!toUnix) return {};
    char* text = toUnix(path.c_str());
    if (!text) return {};
    std::string result = text;
    // Wine hands out the text on the process heap, and the caller owns it. It is copied into the
    // string first, since the pointer is dead after HeapFree.
    HeapFree(GetProcessHeap(), 0, text);
    return result;
}

// Runs a program of Wine's host and waits until done() holds (Wine does not
// always wait for a host program to end). False outside Wine.
bool RunOnHost(const wchar_t* program, std::wstring command, const std::function<bool()>& done) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into its command line, which is why command is taken by value and
    // passed through data() instead of as a constant string.
    if (!CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return false;
    }
    // The result of the wait and the exit code are not looked at; done() alone decides. After at
    // most 10 seconds here, the loop asks up to 250 times with 20 ms between, so about 5 seconds
    // more.
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    for (int i = 0; i < 250; ++i) {
        if (done()) return true;
        Sleep(20);
    }
    return false;
}

bool IsReparsePoint(const std::wstring& path) {
    // INVALID_FILE_ATTRIBUTES has all bits set, the reparse bit among them. Without the first test
    // a missing path would pass for a link.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Under Wine, whose CreateSymbolicLinkW does nothing and which knows no
// junctions, a link is a symbolic link of the host, made with the host's ln.
bool MakeHostLink(const std::wstring& target, const std::wstring& link) {
    const std::string hostTarget = HostPath(target);
    const std::string hostLink = HostPath(link);
    if (hostTarget.empty() || hostLink.empty()) return false;
    // Wine maps Z: to the root of the host by default, so this starts the host's /bin/ln. Both
    // paths are quoted for blanks. The attributes are asked through the link, so success means
    // that Wine can reach something under the link's name.
    return RunOnHost(L"Z:\\bin\\ln",
                     L"ln -s \"" + Widen(hostTarget) + L"\" \"" + Widen(hostLink) + L"\"",
                     [&] { return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; });
}

// A temporary tree addressed with Windows separators and made with the wide
// calls, so that names outside the ANSI code page come out right.
class Win32Tree {
public:
    const std::string& Root() const { return tree_.Root(); }
    std::string Path(const std::string& relative) const {
        // An empty relative path gives the root without a trailing separator. The replacement runs
        // over the whole path, so forward slashes in the root and in the argument both change:
        // "sub/x" ends as root\sub\x.
        std::string path = Root();
        if (!relative.empty()) path += "\\" + relative;
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }
    std::wstring Wide(const std::string& relative) const {
        // The result begins with the four characters \\?\, which lift the MAX_PATH limit and
        // switch off the system's own path clean-up. MakeDirectoryLink counts on that prefix when
        // it cuts it off.
        return win32::LongPathForm(Path(relative));
    }
    void MakeDir(const std::string& relative) const {
        // A failed ASSERT leaves just this helper, not the test that called it. The test is marked
        // as failed but runs on, so later checks may fail as a consequence. The same holds for
        // MakeFile.
        ASSERT_TRUE(CreateDirectoryW(Wide(relative).c_str(), nullptr)) << relative;
    }
    void MakeFile(const std::string& relative, const std::string& contents = "",
                  DWORD attributes = 0) const {
        // CREATE_ALWAYS empties a file that is already there, and the share mode of 0 keeps others
        // out until the handle is closed. With attributes left at 0 the file keeps what the system
        // gives a new one.
        HANDLE file = CreateFileW(Wide(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << relative << " error " << GetLastError();
        DWORD written = 0;
        WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr);
        CloseHandle(file);
        // Attributes are set by path once the contents are written and the handle is closed, so a
        // read-only file can still be filled.
        if (attributes != 0) {
            ASSERT_TRUE(SetFileAttributesW(Wide(relative).c_str(), attributes)) << relative;
        }
    }
    bool Exists(const std::string& relative) const {
        return GetFileAttributesW(Wide(relative).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    DWORD Attributes(const std::string& relative) const {
        return GetFileAttributesW(Wide(relative).c_str());
    }
    // Emptied here, with \\?\ paths: the tree's own removal stops at
    // read-only files and at the old path length.
    ~Win32Tree() {
        // The body of a destructor runs before the members are destroyed, so the contents go first
        // and tree_ then has only the root left to deal with.
        const std::wstring root = Wide("");
        test::RemoveContents(root);
        // Wine cannot remove a link of its host (it removes the target's
        // name instead): what is left goes with the host's rm, which follows none.
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((root + L"\\*").c_str(), &data);
        // The listing of a directory includes "." and "..", so an emptied one counts 2 and more
        // than 2 means leftovers. FindFirstFileW has already delivered the first entry, which is
        // why the loop counts before it asks for the next.
        int entries = 0;
        if (find != INVALID_HANDLE_VALUE) {
            do ++entries;
            while (FindNextFileW(find, &data));
            FindClose(find);
        }
        const std::string host = HostPath(root);
        // Outside Wine the host path is empty and this step is skipped. The wait ends when the
        // root itself is gone, as rm removes it along with what it holds.
        if (entries > 2 && !host.empty()) {
            RunOnHost(L"Z:\\bin\\rm", L"rm -rf \"" + Widen(host) + L"\"",
                      [&] { return GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES; });
        }
    }

private:
    TempTree tree_;
};

// Keyed by name, so a name that came back twice would show up once, with the later attributes. A
// test that cares about duplicates has to read the listing itself, as the one for large
// directories does.
std::map<std::string, uint32_t> ListAll(const Directory& dir, uint32_t mask) {
    std::map<std::string, uint32_t> names;
    DirectoryListing listing = dir.List(mask);
    DirectoryEntry entry;
    while (listing.Next(entry)) names[entry.Name] = entry.Attributes;
    return names;
}

// Names are compared byte for byte, case included. On false, found is left as it was. The default
// mask lets hidden and system entries through, so a test can pick up any of its files without
// thinking of the mask.
bool FindEntry(const Directory& dir, const std::string& name, DirectoryEntry& found,
               uint32_t mask = kMaskWithHiddenAndSystem) {
    DirectoryListing listing = dir.List(mask);
    DirectoryEntry entry;
    while (listing.Next(entry)) {
        if (entry.Name == name) {
            found = entry;
            return true;
        }
    }
    return false;
}

// A directory symbolic link, a junction, or a link of Wine's host; empty
// when none can be made. Returns which one it made.
std::string MakeDirectoryLink(const Win32Tree& tree, const std::string& target,
                              const std::string& link) {
    // The three kinds of link are tried in turn, and success is judged by the reparse attribute on
    // the link's own path, not by the return value alone: a call can report success and leave
    // nothing behind.
    const std::wstring wideTarget = tree.Wide(target);
    const std::wstring wideLink = tree.Wide(link);
    if (CreateSymbolicLinkW(
            wideLink.c_str(), wideTarget.c_str(),
            SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
        IsReparsePoint(wideLink)) {
        return "symbolic link";
    }
    if (MakeHostLink(wideTarget, wideLink) && IsReparsePoint(wideLink)) return "host symbolic link";
    // A junction: an empty directory with a mount-point reparse point.
    if (!CreateDirectoryW(wideLink.c_str(), nullptr)) return {};
    // A directory can be opened only with FILE_FLAG_BACKUP_SEMANTICS. FILE_FLAG_OPEN_REPARSE_POINT
    // makes the handle stand for the directory entry itself instead of whatever a reparse point
    // there leads to.
    HANDLE handle = CreateFileW(wideLink.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    const std::wstring substitute = L"\\??\\" + wideTarget.substr(4);  // without \\?\.
    const USHORT substituteBytes = static_cast<USHORT>(substitute.size() * sizeof(wchar_t));
    // Eight bytes of header, eight for the four name fields, the target, and a terminator for each
    // of the two names. A target of 20 characters takes 40 bytes, so the buffer has 60, the data
    // length is 52, and the empty print name starts at 42, past the first terminator. The vector
    // starts zeroed, which supplies both terminators and the reserved field.
    std::vector<BYTE> buffer(8 + 8 + substituteBytes + 2 * sizeof(wchar_t));
    // Copied with memcpy because the fields are placed by byte offset in a plain byte buffer, with
    // no structure or alignment to rely on.
    auto put16 = [&](size_t at, USHORT value) { memcpy(&buffer[at], &value, 2); };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    memcpy(&buffer[0], &tag, 4);
    put16(4, static_cast<USHORT>(buffer.size() - 8));     // ReparseDataLength
    put16(8, 0);                                          // SubstituteNameOffset
    put16(10, substituteBytes);                           // SubstituteNameLength
    put16(12, static_cast<USHORT>(substituteBytes + 2));  // PrintNameOffset
    put16(14, 0);                                         // PrintNameLength
    memcpy(&buffer[16], substitute.data(), substituteBytes);
    DWORD returned = 0;
    const BOOL made =
        DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                        static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    CloseHandle(handle);
    if (!made || !IsReparsePoint(wideLink)) {
        // Takes back the directory made above. Otherwise an ordinary empty directory would stay
        // under the link's name while the caller is told that there is no link.
        RemoveDirectoryW(wideLink.c_str());
        return {};
    }
    return "junction";
}

// --- Listing --------------------------------------------------------------

TEST(FileSystemWin32, ListingReportsWindowsAttributesAndAppliesTheMask) {
    Win32Tree tree;
    tree.MakeDir("sub");
    tree.MakeDir("hiddendir");
    SetFileAttributesW(tree.Wide("hiddendir").c_str(), FILE_ATTRIBUTE_HIDDEN);
    tree.MakeFile("sub\\plain.txt", "x");
    struct Case {
        const char* name;
        DWORD set;
    };
    // The values cover the combinations that matter to deletion: readonly.txt is 0x21,
    // hiddenro.txt 0x23, hidden.txt 0x22, system.txt 0x24 and archive.txt 0x20.
    const Case files[] = {
        {"readonly.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
        {"hidden.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
        {"system.txt", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
        {"hiddenro.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
        {"archive.txt", FILE_ATTRIBUTE_ARCHIVE},
    };
    for (const Case& c : files) tree.MakeFile(c.name, "data", c.set);

    Directory dir = Directory::OpenRoot(tree.Root());
    ASSERT_TRUE(dir.IsOpen());
    const auto all = ListAll(dir, kMaskWithHiddenAndSystem);
    for (const Case& c : files) {
        ASSERT_TRUE(all.count(c.name)) << c.name;
        // The bits as Windows reports them, exactly: the disposal tests 0x21 and 0x23.
        EXPECT_EQ(all.at(c.name) & 0xFF, c.set) << c.name;
    }
    // 0x1F leaves out the archive bit (0x20), which is of no interest for directories, but still
    // catches a stray read-only, hidden or system bit.
    EXPECT_EQ(all.at("sub") & 0x1F, faDirectory);
    EXPECT_EQ(all.at("hiddendir") & 0x1F, faDirectory | faHidden);

    // 16: no hidden, no system. 18: hidden too. Read-only and archive always.
    const auto dirsOnly = ListAll(dir, kMaskDirectories);
    EXPECT_TRUE(dirsOnly.count("readonly.txt"));
    EXPECT_TRUE(dirsOnly.count("archive.txt"));
    EXPECT_TRUE(dirsOnly.count("sub"));
    EXPECT_FALSE(dirsOnly.count("hidden.txt"));
    EXPECT_FALSE(dirsOnly.count("hiddenro.txt"));
    EXPECT_FALSE(dirsOnly.count("hiddendir"));
    EXPECT_FALSE(dirsOnly.count("system.txt"));
    const auto withHidden = ListAll(dir, kMaskWithHidden);
    EXPECT_TRUE(withHidden.count("hidden.txt"));
    EXPECT_TRUE(withHidden.count("hiddendir"));
    EXPECT_FALSE(withHidden.count("system.txt"));
    const auto filesOnly = ListAll(dir, 0);
    // With a mask of 0 directories drop out of the listing while ordinary files remain. Later
    // tests use this to count the files in a directory without "." and "..".
    EXPECT_FALSE(filesOnly.count("sub"));
    EXPECT_TRUE(filesOnly.count("archive.txt"));

    DirectoryEntry subEntry;
    // A child is opened from an entry that was listed, not from a bare name. The entry carries
    // what the open can be checked against, which the tests on swapped directories depend on.
    ASSERT_TRUE(FindEntry(dir, "sub", subEntry));
    Directory sub = dir.OpenChild(subEntry);
    ASSERT_TRUE(sub.IsOpen());
    const auto inSub = ListAll(sub, kMaskDirectories);
    // The listing passes on the two dot entries as the system reports them, marked as directories,
    // so whoever descends from a listing has to leave them out.
    ASSERT_TRUE(inSub.count(".") && inSub.count(".."));
    EXPECT_TRUE(inSub.at(".") & faDirectory);
    EXPECT_TRUE(inSub.at("..") & faDirectory);
    EXPECT_TRUE(inSub.count("plain.txt"));
    // Directory and subdirectory lie on one volume, so the device agrees and the identity alone
    // tells them apart.
    EXPECT_NE(sub.Id(), dir.Id());
    EXPECT_EQ(sub.Device(), dir.Device());
}

// A directory whose listing takes many reads of the handle: every entry
// comes back once, the mask still applies, and a second listing at the same
// time has a place of its own.
TEST(FileSystemWin32, LargeDirectoryIsListedWholeThroughItsHandle) {
    Win32Tree tree;
    // Each name has about 206 characters, or 412 bytes in UTF-16, so 800 of them come to roughly
    // 330 KB. Every third file from 0 to 798 is hidden: 267 hidden files and 533 that the plain
    // mask should return.
    constexpr int kFiles = 800;
    std::set<std::string> made;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = std::to_string(i) + std::string(200, 'n') + ".bak";
        tree.MakeFile(name, "", i % 3 == 0 ? FILE_ATTRIBUTE_HIDDEN : 0);
        if (i % 3 != 0) made.insert(name);
    }
    Directory dir = Directory::OpenRoot(tree.Root());
    std::set<std::string> listed;
    size_t seenBySecond = 0;
    DirectoryListing listing = dir.List(kMaskDirectories);
    DirectoryEntry entry;
    while (listing.Next(entry)) {
        // insert() reports whether the name was new. A listing that started over or repeated a
        // block would fail here, while a comparison of the finished sets would not notice.
        EXPECT_TRUE(listed.insert(entry.Name).second) << entry.Name;
        // The second listing runs from start to end while the first stands at its tenth entry. If
        // both shared one position in the directory, the first would lose the rest of its names or
        // the second would come up short of its 802.
        if (listed.size() == 10) seenBySecond = ListAll(dir, kMaskWithHidden).size();
    }
    listed.erase(".");
    listed.erase("..");
    EXPECT_EQ(listed, made);
    EXPECT_EQ(seenBySecond, static_cast<size_t>(kFiles) + 2);
}

TEST(FileSystemWin32, DetailsGiveTheFull64BitSizeAndTheFileIdentity) {
    Win32Tree tree;
    tree.MakeFile("big.bin");
    // The value is 5,368,709,243. A reader that dropped the upper 32 bits would report
    // 1,073,741,947, which is positive and plausible, so nothing short of an exact comparison
    // shows the loss.
    const int64_t size = (int64_t{5} << 30) + 123;  // past both 2 and 4 GiB
    {
        HANDLE file = CreateFileW(tree.Wide("big.bin").c_str(), GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD returned = 0;
        // Marked sparse, the file takes up hardly any disk space despite its length. The result is
        // ignored: on a file system without sparse files SetEndOfFile can still set the length,
        // only at a higher cost.
        DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
        LARGE_INTEGER end;
        end.QuadPart = size;
        ASSERT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(file));
        // Closed before the listing, because NTFS may bring the size kept in the directory up to
        // date only when the handle is closed.
        CloseHandle(file);
    }
    Directory dir = Directory::OpenRoot(tree.Root());
    DirectoryEntry entry;
    ASSERT_TRUE(FindEntry(dir, "big.bin", entry));
    // The size is checked twice because it comes by two routes, first with the listing and then
    // from ReadDetails. Both have to carry all 64 bits.
    EXPECT_EQ(entry.Size, size);
    ASSERT_EQ(dir.ReadDetails(entry), 0);
    EXPECT_TRUE(entry.HasDetails);
    EXPECT_EQ(entry.Size, size);
    EXPECT_NE(entry.Id, 0u);
    EXPECT_EQ(entry.Device, dir.Device());
}

TEST(FileSystemWin32, DetailsGiveTheTimesInNanosecondsSince1970) {
    Win32Tree tree;
    tree.MakeFile("dated.txt", "x");
    // 2020-09-13 12:26:40.0000005 UTC written, 2023-11-14 22:13:20.1234567 UTC read.
    auto fileTime = [](int64_t unixSeconds, int64_t ticks) {
        // A FILETIME counts steps of 100 ns from 1601, and 11,644,473,600 seconds lie between that
        // and 1970. For 1,600,000,000 seconds and 5 ticks the sum is 132,444,736,000,000,005,
        // which is then split into two halves of 32 bits.
        const uint64_t value =
            static_cast<uint64_t>((unixSeconds + 11644473600) * 10'000'000 + ticks);
        FILETIME time;
        time.dwLowDateTime = static_cast<DWORD>(value);
        time.dwHighDateTime = static_cast<DWORD>(value >> 32);
        return time;
    };
    const FILETIME written = fileTime(1'600'000'000, 5);
    const FILETIME read = fileTime(1'700'000'000, 1'234'567);
    // The right to write attributes is enough for SetFileTime; the contents are neither read nor
    // written, so the system has no cause to touch the times itself.
    HANDLE file = CreateFileW(tree.Wide("dated.txt").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The order is creation, access, write, and a null pointer leaves that time alone. The two
    // dates lie years apart, so a mix-up of the fields could not go unnoticed.
    ASSERT_TRUE(SetFileTime(file, nullptr, &read, &written));
    CloseHandle(file);

    Directory dir = Directory::OpenRoot(tree.Root());
    DirectoryEntry entry;
    ASSERT_TRUE(FindEntry(dir, "dated.txt", entry));
    ASSERT_EQ(dir.ReadDetails(entry), 0);
    // One tick is 100 ns: 5 ticks end as 500, and 1,234,567 ticks as 123,456,700. A conversion
    // that went through whole seconds or microseconds would lose these last digits.
    EXPECT_EQ(entry.ModifiedTime, 1'600'000'000'000'000'500);
    EXPECT_EQ(entry.AccessedTime, 1'700'000'000'123'456'700);
}

TEST(FileSystemWin32, NamesOutsideAsciiTravelAsUtf8) {
    Win32Tree tree;
    // The first literal is broken in two because "e" is a hex digit: written in one piece, the
    // escape \x9F would swallow it.
    const std::vector<std::string> names = {
        "Gr\xC3\xBC\xC3\x9F"
        "e.bak",                         // Grüße.bak
        "\xE6\x97\xA5\xE6\x9C\xAC.bak",  // 日本.bak
        "smile\xF0\x9F\x98\x80.bak",     // a character outside the BMP
    };
    for (const std::string& name : names) tree.MakeFile(name, "abc");
    Directory dir = Directory::OpenRoot(tree.Root());
    const auto listed = ListAll(dir, kMaskDirectories);
    for (const std::string& name : names) {
        ASSERT_TRUE(listed.count(name)) << name;
        DirectoryEntry entry;
        // The name makes the whole trip here, from UTF-16 to UTF-8 in the listing and back again
        // for the details and the deletion. A conversion that lost anything would fail to find the
        // file.
        ASSERT_TRUE(FindEntry(dir, name, entry));
        ASSERT_EQ(dir.ReadDetails(entry), 0) << name;
        EXPECT_EQ(dir.DeleteFileAt(entry), 0) << name;
        EXPECT_FALSE(tree.Exists(name)) << name;
    }
}

TEST(FileSystemWin32, NameWithAnUnpairedSurrogateCanStillBeDeleted) {
    Win32Tree tree;
    // 0xD800 is the first half of a surrogate pair and has no second half here. Strict UTF-8
    // cannot express it, so the path is put together in UTF-16 and does not pass through Wide(),
    // which starts from a narrow string.
    const std::wstring name = std::wstring(L"odd") + wchar_t(0xD800) + L".bak";
    const std::wstring path = tree.Wide("") + L"\\" + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        GTEST_SKIP() << "this file system refuses such names (error " << GetLastError() << ")";
    }
    CloseHandle(file);
    Directory dir = Directory::OpenRoot(tree.Root());
    DirectoryEntry entry;
    ASSERT_TRUE(FindEntry(dir, win32::Narrow(name), entry));
    // Narrow and Widen have to undo each other even for this name. If the lone half became a
    // replacement character, the name would lead to no file and the deletion would fail.
    EXPECT_EQ(Widen(entry.Name), name);
    ASSERT_EQ(dir.ReadDetails(entry), 0);
    EXPECT_EQ(dir.DeleteFileAt(entry), 0);
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

// --- Attributes and deletion -----------------------------------------------

TEST(FileSystemWin32, DeletionReturnsTheRawWindowsErrorCodes) {
    Win32Tree tree;
    tree.MakeFile("readonly.bak", "x", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    tree.MakeFile("locked.bak", "x");
    tree.MakeFile("gone.bak", "x");
    Directory dir = Directory::OpenRoot(tree.Root());
    // The three entries are taken while all the files are there and free. What the calls report
    // below therefore reflects the state at the time of the call, not that of the listing.
    DirectoryEntry readOnly, locked, gone;
    ASSERT_TRUE(FindEntry(dir, "readonly.bak", readOnly));
    ASSERT_TRUE(FindEntry(dir, "locked.bak", locked));
    ASSERT_TRUE(FindEntry(dir, "gone.bak", gone));

    // DeleteFileAt does not lift the read-only attribute on its own; that is a separate step
    // through SetFileAttributesTo.
    EXPECT_EQ(dir.DeleteFileAt(readOnly), kErrorAccessDenied);
    EXPECT_TRUE(tree.Exists("readonly.bak"));

    // Opened with a share mode of 0, which refuses everyone else, deletion included. The handle
    // stays open throughout the call, so waiting does not help and the sharing violation comes
    // through in the end.
    HANDLE holder = CreateFileW(tree.Wide("locked.bak").c_str(), GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(dir.DeleteFileAt(locked), kErrorSharingViolation);
    CloseHandle(holder);
    EXPECT_TRUE(tree.Exists("locked.bak"));

    ASSERT_TRUE(DeleteFileW(tree.Wide("gone.bak").c_str()));
    EXPECT_EQ(dir.DeleteFileAt(gone), kErrorFileNotFound);
    // A name that has vanished gives the same code from all three calls, so a caller can treat it
    // alike wherever it is noticed.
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
    // The value asked for is plain archive (0x20), yet 0x23 becomes 0x22 and not 0x20: the hidden
    // bit survives. The former state goes to saved, which RestoreAttributes needs to bring back
    // 0x23.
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
        // A hard link makes start\x.bak a second name of the same file, equal to the first. The
        // walk begins in start, so it comes across this one name only.
        ASSERT_TRUE(CreateHardLinkW(tree.Wide("start\\x.bak").c_str(),
                                    tree.Wide("outside\\keep.txt").c_str(), nullptr));
        TestRig rig;
        rig.State.Options.IncludeReadOnlyFiles = includeReadOnly;
        rig.SetPatterns({"*.BAK"});
        WalkDirectory(rig.engine, tree.Path("start"));
        const std::string path = tree.Path("start\\x.bak");
        // "secret" has 6 bytes. With the option on, the name goes although the file is read-only;
        // with it off, the refusal is logged with the system's code 5.
        EXPECT_EQ(rig.LogLines(),
                  std::vector<std::string>{includeReadOnly ? path + "  :  OK   ( 6 Bytes )"
                                                           : path + "  :  Access denied (5)"});
        EXPECT_EQ(rig.State.Counters.FilesDeleted, includeReadOnly ? 1 : 0);
        EXPECT_EQ(tree.Exists("start\\x.bak"), !includeReadOnly);
        // The heart of the test: in both rounds the surviving name shows 0x21, so lifting the
        // attribute to delete one name must not leave its mark on the other.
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
    // All three ways of sharing are granted, so the holder does not forbid the deletion. What is
    // left open is when the name disappears.
    HANDLE holder = CreateFileW(tree.Wide("held.bak").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const int result = dir.DeleteFileAt(entry);
    // Either result will do, but it has to match the directory: 0 with the name gone, or a sharing
    // violation with the name still there. This is checked before holder is closed, as closing
    // could complete a pending deletion and change the picture.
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
    // The handle is captured by value and closed after 80 ms, while the main thread is in
    // DeleteFileAt. A deletion that gave up at the first sharing violation would return before
    // that.
    std::thread release([holder] {
        Sleep(80);
        CloseHandle(holder);
    });
    const int result = dir.DeleteFileAt(entry);
    // Joined before anything is checked, because a std::thread that is destroyed while still
    // joinable ends the program.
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
        // The pattern is in capitals and the file's name is not; they match because names are
        // compared here without regard to case.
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
    // Each row has one verdict per file, in the order of the table above. With hidden files off
    // just ro.bak is seen; with them on, the read-only option decides on ro.bak and hiddenro.bak,
    // while hidden.bak goes either way. The system files are blank in all rows, since neither mask
    // lets them in.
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
        // The option and the mask are separate settings, and the test has to set both so that they
        // agree: the mask decides what is listed, the option what may be deleted.
        rig.State.SearchAttributeMask = c.hidden ? kMaskWithHidden : kMaskDirectories;
        rig.SetPatterns({"*.BAK"});
        WalkDirectory(rig.engine, tree.Root());
        std::vector<std::string> expected;
        for (size_t i = 0; i < std::size(files); ++i) {
            if (!c.verdicts[i].empty())
                expected.push_back(tree.Path(files[i].name) + c.verdicts[i]);
            // Whatever was not deleted keeps its attributes, read-only included.
            if (c.verdicts[i] != deleted) {
                // This also covers files with an empty verdict, which the walk was not meant to
                // see at all. The six low bits take in read-only, hidden, system and archive.
                EXPECT_EQ(tree.Attributes(files[i].name) & 0x3F, files[i].attributes)
                    << files[i].name;
            }
        }
        std::vector<std::string> lines = rig.LogLines();
        // The order of a listing is up to the file system, so both sides are sorted before they
        // are compared.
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
        // The attributes are set once the files inside have been made, so the three directories
        // differ in nothing else.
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
        // The walk counts its start directory: with plain that makes 2, and with hid 3.
        // CountDirectories arrives at 4, the root and all three, whatever the option says.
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
    // A handle with DELETE access forces every later open of the directory to share deletion as
    // well. An open without FILE_SHARE_DELETE would end in a sharing violation, and the directory
    // would be passed over.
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
    // The subdirectory in the target exists for the count at the end: a count that followed the
    // link would come out higher.
    tree.MakeDir("outside\\inner");
    tree.MakeDir("start");
    tree.MakeFile("start\\old.bak", "x");
    const std::string made = MakeDirectoryLink(tree, "outside", "start\\link");
    if (made.empty()) GTEST_SKIP() << "neither a directory link nor a junction can be made here";
    SCOPED_TRACE(made);

    Directory start = Directory::OpenRoot(tree.Path("start"));
    DirectoryEntry link;
    ASSERT_TRUE(FindEntry(start, "link", link));
    // The entry carries both bits, so the directory bit alone does not tell whether it may be
    // entered. OpenChild turns it down even though its target exists and could be opened.
    EXPECT_TRUE(link.Attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_TRUE(link.Attributes & faDirectory);
    EXPECT_FALSE(start.OpenChild(link).IsOpen());

    TestRig rig;
    rig.SetPatterns({"*.BAK"});
    WalkDirectory(rig.engine, tree.Path("start"));
    // One line and no more: the link is neither followed nor reported as an error.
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
    // The entry is read while sub is still a real directory, so it shows no reparse bit. The
    // refusal at the end has to come from what is found when opening, not from the listing.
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
    // The listed directory lives on under another name, and the one now called sub has an identity
    // of its own. The name and the attributes give no hint of the exchange.
    ASSERT_TRUE(MoveFileW(tree.Wide("start\\sub").c_str(), tree.Wide("away").c_str()));
    ASSERT_TRUE(MoveFileW(tree.Wide("elsewhere").c_str(), tree.Wide("start\\sub").c_str()));
    EXPECT_FALSE(start.OpenChild(sub).IsOpen());
    // The counter-check: with a fresh entry the same name opens. So the refusal above was about
    // the identity recorded in the old entry, not about the directory itself.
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
    // Both directories have a secret.bak, hidden in A and plain in B. That catches a listing which
    // takes the names from the open handle but looks up the attributes by path: it would judge A's
    // file by B's attributes and return it.
    tree.MakeFile("A\\secret.bak", "a", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    tree.MakeFile("A\\a-only.txt", "a");
    tree.MakeFile("B\\secret.bak", "b", FILE_ATTRIBUTE_ARCHIVE);
    tree.MakeFile("B\\b-only.txt", "b");
    const std::string made = MakeDirectoryLink(tree, "A", "link");
    if (made.empty()) GTEST_SKIP() << "neither a directory link nor a junction can be made here";
    SCOPED_TRACE(made);
    // OpenRoot follows a link in the start path, unlike OpenChild. From here on the handle stands
    // for A, wherever the link may point.
    Directory start = Directory::OpenRoot(tree.Path("link"));
    ASSERT_TRUE(start.IsOpen());
    // Pointed at B.
    if (made == "host symbolic link") {
        // With -f the old link is replaced, and -n keeps ln from following it, which would put the
        // new link inside A. The wait is over when B's own file can be seen through the link.
        ASSERT_TRUE(RunOnHost(L"Z:\\bin\\ln",
                              L"ln -sfn \"" + Widen(HostPath(tree.Wide("B"))) + L"\" \"" +
                                  Widen(HostPath(tree.Wide("link"))) + L"\"",
                              [&] {
                                  return GetFileAttributesW(
                                             tree.Wide("link\\b-only.txt").c_str()) !=
                                         INVALID_FILE_ATTRIBUTES;
                              }));
    } else {
        // On a directory link or a junction RemoveDirectoryW removes the link itself and leaves A
        // with its contents alone. The new link has to be of the same kind, or the trace text
        // above would be wrong.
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
        // Of the points that the hook is told about, this one falls after the listing and before
        // the file is looked at again, which is the gap the test needs.
        if (point == Checkpoint::BeforeStat) {
            SetFileAttributesW(tree.Wide("plain.bak").c_str(),
                               FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
        }
    });
    WalkDirectory(rig.engine, tree.Root());
    // The hook refers to locals of this test and is shared by the whole process, so it must be
    // cleared before they go out of scope. The checks come after it.
    SetCheckpointHook(nullptr);
    EXPECT_TRUE(tree.Exists("plain.bak"));
    // The text is the usual one, but the code is 2 (file not found) and not 5: the file that was
    // listed no longer counts as being there.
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
    // Moved and not deleted, so the original file still exists with its identity and the new one
    // cannot inherit it. ReadDetails has just recorded that identity in the entry.
    ASSERT_TRUE(MoveFileW(tree.Wide("old.bak").c_str(), tree.Wide("moved.bak").c_str()));
    tree.MakeFile("old.bak", "another file");
    // Both calls compare the file they find under the name with the entry before they act. A
    // different file is reported like a missing one, and neither of the two files is lost.
    EXPECT_EQ(dir.DeleteFileAt(entry), kErrorFileNotFound);
    EXPECT_EQ(dir.SetFileAttributesTo(entry, faArchive), kErrorFileNotFound);
    EXPECT_TRUE(tree.Exists("old.bak"));
    EXPECT_TRUE(tree.Exists("moved.bak"));
}

// On Windows the link goes and the target stays. Under Wine, which opens the
// target whatever it is asked, the link is refused (2) and both stay.
TEST(FileSystemWin32, FileLinkIsRemovedAndItsTargetNeverTouched) {
    Win32Tree tree;
    // The target is read-only and the option to include such files is on, so the walk has reason
    // to lift the attribute. Done through the link, that would strip the target of its protection.
    tree.MakeFile("target.bak", "keep me", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    tree.MakeDir("start");
    const std::wstring link = tree.Wide("start\\link.bak");
    // The return value is not enough, because the call can report success without making a link;
    // the reparse attribute settles it. The result also decides which outcome is expected below.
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

// --- Paths -------------------------------------------------------------------

TEST(FileSystemWin32, PathsLongerThanTheOldLimitAreWalkedWhole) {
    Win32Tree tree;
    std::string relative;
    for (int i = 0; i < 12; ++i) {
        // Twelve names of 30 characters and 11 separators make 371, and the file name brings it to
        // 380 below the root, well past the old limit of 260. Each single name stays far below
        // 255, the limit for one component.
        relative += (relative.empty() ? "" : "\\") + std::string(30, static_cast<char>('a' + i));
        tree.MakeDir(relative);
    }
    const std::string file = relative + "\\deep.bak";
    tree.MakeFile(file, "xy");
    ASSERT_GT(tree.Path(file).size(), 300u);
    TestRig rig;
    rig.SetPatterns({"*.BAK"});
    WalkDirectory(rig.engine, tree.Root());
    EXPECT_EQ(rig.LogLines(), std::vector<std::string>{tree.Path(file) + "  :  OK   ( 2 Bytes )"});
    EXPECT_FALSE(tree.Exists(file));
    // The twelve nested directories and the root.
    EXPECT_EQ(CountDirectories(tree.Root()), 13);
}

TEST(FileSystemWin32, JoinAndDisplayFollowTheWindowsRules) {
    struct Case {
        const char* dir;
        const char* name;
        const char* joined;
    };
    // A separator is added unless the directory already ends in one. The exception is "C:", which
    // stands for the current directory of that drive: "C:\X" would be a different place, so the
    // result is "C:X".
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
        std::string appended = c.dir;
        // AppendToPath does the same work in place and has to agree with JoinPath in every case of
        // the table.
        AppendToPath(appended, c.name);
        EXPECT_EQ(appended, c.joined) << c.dir;
    }
    EXPECT_TRUE(NamesAreCaseInsensitive());
    // Just the ASCII letters are raised for display; the two letters outside ASCII keep their
    // bytes.
    EXPECT_EQ(DisplayPath("c:\\temp\\gr\xC3\xBC\xC3\x9F"
                          "e.bak"),
              "C:\\TEMP\\GR\xC3\xBC\xC3\x9F"
              "E.BAK");
}

// --- Drives and the process --------------------------------------------------

TEST(FileSystemWin32, DrivesAsTheSystemReportsThem) {
    DriveServices& drives = SystemDrives();
    EXPECT_EQ(drives.GetDriveKind("C:\\"), kDriveFixed);
    // The drive is recognised in small letters and without the trailing backslash too.
    EXPECT_EQ(drives.GetDriveKind("c:"), kDriveFixed);
    const DWORD present = GetLogicalDrives();
    int missing = -1;
    // Bit 0 of the mask is A: and bit 25 is Z:. The search goes down from Z: and stops at the
    // first free letter; if Z: is taken and Y: is not, missing is 24 and the root tried is "Y:\".
    // On a machine with all 26 letters in use the assertion below fails.
    for (int i = 25; i >= 0 && missing < 0; --i) {
        if (!(present & (1u << i))) missing = i;
    }
    ASSERT_GE(missing, 0);
    const std::string absent = std::string(1, static_cast<char>('A' + missing)) + ":\\";
    EXPECT_EQ(drives.GetDriveKind(absent), kDriveNoRoot);

    const std::vector<DriveInfo> roots = drives.DriveRoots();
    ASSERT_FALSE(roots.empty());
    bool sawC = false;
    for (size_t i = 0; i < roots.size(); ++i) {
        const DriveInfo& d = roots[i];
        ASSERT_EQ(d.Root.size(), 3u);
        EXPECT_EQ(d.Root.substr(1), ":\\");
        EXPECT_EQ(d.Text.substr(0, 2), d.Root.substr(0, 2));
        if (i > 0) {
            // Strictly ascending, which rules out duplicates as well as disorder.
            EXPECT_LT(roots[i - 1].Root, d.Root);
        }
        if (d.Root == "C:\\") sawC = true;
        EXPECT_NE(d.Root, absent);
    }
    EXPECT_TRUE(sawC);

    // A drive letter is returned in capitals. For a network path the root is server and share
    // together, with a closing backslash.
    EXPECT_EQ(drives.DriveRootOf("c:\\temp\\x"), "C:\\");
    EXPECT_EQ(drives.DriveRootOf("\\\\srv\\share\\dir\\f"), "\\\\srv\\share\\");
}

TEST(FileSystemWin32, ProgramAndCurrentDirectory) {
    wchar_t module[MAX_PATH];
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    const std::string program = win32::Narrow(module);
    const std::string dir = ProgramDirectory();
    // Joining the directory with the last part of the module's path has to give back exactly that
    // path, so neither a changed case nor a stray separator in ProgramDirectory would pass.
    EXPECT_EQ(JoinPath(dir, program.substr(program.find_last_of('\\') + 1)), program);
    EXPECT_TRUE(DirectoryExists(dir));
    EXPECT_TRUE(FileExists(program));
    EXPECT_FALSE(FileExists(dir));

    Win32Tree tree;
    // The current directory belongs to the whole process, so it is put back at the end. That has
    // to happen before tree is destroyed, since Windows does not remove a directory that is some
    // process's current one.
    const std::string before = CurrentDirectory();
    ASSERT_TRUE(SetCurrentDirectoryTo(tree.Root()));
    EXPECT_EQ(CurrentDirectory(), tree.Root());
    EXPECT_FALSE(SetCurrentDirectoryTo(tree.Path("missing")));
    ASSERT_TRUE(SetCurrentDirectoryTo(before));
}

TEST(FileSystemWin32, ReplaceFileAtomicallyLeavesNoTemporaryAndKeepsAProtectedFile) {
    Win32Tree tree;
    const std::string path = tree.Path("Tidora.INI");
    // The first call creates the file and the second replaces it, so both ways through the
    // function are taken.
    ASSERT_EQ(ReplaceFileAtomically(path, "first\r\n"), 0);
    ASSERT_EQ(ReplaceFileAtomically(path, "second\r\n"), 0);
    std::string contents;
    ASSERT_TRUE(ReadFileLimited(path, 1 << 20, contents));
    EXPECT_EQ(contents, "second\r\n");
    // The limit cuts the contents short and is not an error: three bytes of "second" come back and
    // the result is still true. The string is replaced, not added to.
    ASSERT_TRUE(ReadFileLimited(path, 3, contents));
    EXPECT_EQ(contents, "sec");

    // Refused like a write to a read-only settings file: the old contents stay.
    ASSERT_TRUE(SetFileAttributesW(tree.Wide("Tidora.INI").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ReplaceFileAtomically(path, "third"), kErrorAccessDenied);
    ASSERT_TRUE(ReadFileLimited(path, 1 << 20, contents));
    EXPECT_EQ(contents, "second\r\n");

    Directory dir = Directory::OpenRoot(tree.Root());
    const auto left = ListAll(dir, 0);
    // With a mask of 0 the listing holds files alone, so a size of 1 shows that neither the two
    // successful saves nor the refused one left a temporary file behind.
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
        if (point != Checkpoint::InsideReplace) return;
        holder = CreateFileW(tree.Wide("Tidora.INI").c_str(), GENERIC_READ, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    });
    const int result = ReplaceFileAtomically(path, "new");
    SetCheckpointHook(nullptr);
    // Shows that the hook was reached at all. If it was not, nothing held the file and the result
    // below would mean nothing.
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    CloseHandle(holder);
    // Two codes are accepted, since the one that comes back depends on the call by which the
    // system turns the replacement down. The holder stays open until the function has returned, so
    // no wait can outlast it.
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
    // Declared outside the hook, because the thread outlives the hook's call and has to be joined
    // by the test.
    std::thread release;
    SetCheckpointHook([&](Checkpoint point, const std::string&) {
        if (point != Checkpoint::InsideReplace) return;
        HANDLE holder = CreateFileW(tree.Wide("Tidora.INI").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        // The handle is captured by value, as holder is gone once the hook returns. The hook must
        // return at once: if it slept itself, the file would be free again before the replacement
        // was tried.
        release = std::thread([holder] {
            Sleep(80);
            CloseHandle(holder);
        });
    });
    const int result = ReplaceFileAtomically(path, "new");
    SetCheckpointHook(nullptr);
    // Shows that the hook ran and started the thread; join() on a thread that was never started
    // throws.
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
    // The hidden bit is one that a newly made file would not have, so finding it afterwards means
    // that it was carried over.
    ASSERT_TRUE(SetFileAttributesW(tree.Wide("Tidora.INI").c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    WIN32_FILE_ATTRIBUTE_DATA before{};
    ASSERT_TRUE(
        GetFileAttributesExW(tree.Wide("Tidora.INI").c_str(), GetFileExInfoStandard, &before));
    // Lets the system clock move on, so that a file with a creation time of its own would differ
    // from the old one in the comparison below.
    Sleep(20);
    ASSERT_EQ(ReplaceFileAtomically(path, "new"), 0);
    WIN32_FILE_ATTRIBUTE_DATA after{};
    ASSERT_TRUE(
        GetFileAttributesExW(tree.Wide("Tidora.INI").c_str(), GetFileExInfoStandard, &after));
    EXPECT_TRUE(after.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(CompareFileTime(&before.ftCreationTime, &after.ftCreationTime), 0);
    std::string contents;
    ASSERT_TRUE(ReadFileLimited(path, 100, contents));
    EXPECT_EQ(contents, "new");
}

TEST(FileSystemWin32, SystemErrorBoxesAreSilenced) {
    // The error mode applies to the whole process, so it is noted first and put back at the end
    // for the tests that follow.
    const UINT before = GetErrorMode();
    SilenceSystemErrorBoxes();
    // Just the two flags are looked at; others may already have been set when the test began.
    EXPECT_EQ(GetErrorMode() & (SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX),
              UINT{SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX});
    SetErrorMode(before);
}

}  // namespace
}  // namespace tidora

#endif  // _WIN32
