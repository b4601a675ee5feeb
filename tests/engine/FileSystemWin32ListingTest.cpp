// The Windows file-system layer's listing, against the system's own calls: the
// attributes and the mask, large directories, sizes, identities and times, and
// names outside ASCII.
// Under Wine in CI; the platform-neutral behaviour is covered by the other tests.
#ifdef _WIN32

#include "engine/win32/Win32Api.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "Win32FileSystemSupport.h"
#include "engine/FileSystem.h"
#include "engine/win32/Win32Text.h"

namespace tidora {
namespace {

using test::FindEntry;
using test::ListAll;
using test::Win32Tree;
using win32::Widen;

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
    // Together with archive (0x20) these give 0x21, 0x22, 0x24 and 0x23, and the last file has
    // 0x20 alone. Each value must come back unchanged from the listing.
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
    // 0x1F keeps read-only, hidden, system and directory (0x10) and drops archive and the higher
    // bits, which the file system may set on a directory by itself. The hidden directory therefore
    // gives 0x12.
    EXPECT_EQ(all.at("sub") & 0x1F, faDirectory);
    EXPECT_EQ(all.at("hiddendir") & 0x1F, faDirectory | faHidden);

    // 16: no hidden, no system. 18: hidden too. Read-only and archive always.
    const auto dirsOnly = ListAll(dir, kMaskDirectories);
    EXPECT_TRUE(dirsOnly.count("readonly.txt"));
    EXPECT_TRUE(dirsOnly.count("archive.txt"));
    EXPECT_TRUE(dirsOnly.count("sub"));
    EXPECT_FALSE(dirsOnly.count("hidden.txt"));
    // Read-only never keeps a file out of the listing, but hidden does, so a file with both is
    // left out under this mask.
    EXPECT_FALSE(dirsOnly.count("hiddenro.txt"));
    EXPECT_FALSE(dirsOnly.count("hiddendir"));
    EXPECT_FALSE(dirsOnly.count("system.txt"));
    const auto withHidden = ListAll(dir, kMaskWithHidden);
    EXPECT_TRUE(withHidden.count("hidden.txt"));
    EXPECT_TRUE(withHidden.count("hiddendir"));
    EXPECT_FALSE(withHidden.count("system.txt"));
    // Without the directory bit in the mask, directories drop out and ordinary files remain.
    const auto filesOnly = ListAll(dir, 0);
    EXPECT_FALSE(filesOnly.count("sub"));
    EXPECT_TRUE(filesOnly.count("archive.txt"));

    DirectoryEntry subEntry;
    ASSERT_TRUE(FindEntry(dir, "sub", subEntry));
    // A child is opened from the entry its parent listed, not from a path, so the entry has to be
    // found first.
    Directory sub = dir.OpenChild(subEntry);
    ASSERT_TRUE(sub.IsOpen());
    const auto inSub = ListAll(sub, kMaskDirectories);
    ASSERT_TRUE(inSub.count(".") && inSub.count(".."));
    EXPECT_TRUE(inSub.at(".") & faDirectory);
    EXPECT_TRUE(inSub.at("..") & faDirectory);
    EXPECT_TRUE(inSub.count("plain.txt"));
    // Two directories on one volume share the device and differ in identity, so it takes both
    // values to tell directories apart across volumes.
    EXPECT_NE(sub.Id(), dir.Id());
    EXPECT_EQ(sub.Device(), dir.Device());
}

// A directory whose listing takes many reads of the handle: every entry
// comes back once, the mask still applies, and a second listing at the same
// time has a place of its own.
TEST(FileSystemWin32, LargeDirectoryIsListedWholeThroughItsHandle) {
    Win32Tree tree;
    constexpr int kFiles = 800;
    std::set<std::string> made;
    // Names of 205 to 207 characters take about 330,000 bytes in UTF-16 over 800 files, so the
    // listing cannot come back in one small read. Every third file, from 0 on, is hidden: 267 of
    // them, which leaves 533 in the expected set.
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
        // The insertion fails for a name already seen, which catches an entry returned twice when
        // one read follows another.
        EXPECT_TRUE(listed.insert(entry.Name).second) << entry.Name;
        // A complete second listing runs while the first stands at its tenth entry. If both shared
        // one position in the directory, the first would lose or repeat entries afterwards.
        if (listed.size() == 10) seenBySecond = ListAll(dir, kMaskWithHidden).size();
    }
    listed.erase(".");
    listed.erase("..");
    EXPECT_EQ(listed, made);
    // The second listing also admits hidden files, so it sees all 800 and the entries "." and
    // "..", 802 in all.
    EXPECT_EQ(seenBySecond, static_cast<size_t>(kFiles) + 2);
}

TEST(FileSystemWin32, DetailsGiveTheFull64BitSizeAndTheFileIdentity) {
    Win32Tree tree;
    tree.MakeFile("big.bin");
    // The size is 5,368,709,243 bytes. Cut to 32 bits it would read 1,073,741,947, a believable
    // size, so only the exact comparison shows the loss.
    const int64_t size = (int64_t{5} << 30) + 123;  // past both 2 and 4 GiB
    {
        HANDLE file = CreateFileW(tree.Wide("big.bin").c_str(), GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD returned = 0;
        // A sparse file takes almost no disk space for its 5 GiB. The result is not checked,
        // because the length set below is the same where sparse files are not supported.
        DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
        LARGE_INTEGER end;
        end.QuadPart = size;
        // Moving the pointer past the end changes nothing by itself; SetEndOfFile then makes that
        // position the file's length without any data being written.
        ASSERT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(file));
        CloseHandle(file);
    }
    Directory dir = Directory::OpenRoot(tree.Root());
    DirectoryEntry entry;
    ASSERT_TRUE(FindEntry(dir, "big.bin", entry));
    // The size is checked twice: here as the listing gives it, and again after ReadDetails has
    // filled in the entry.
    EXPECT_EQ(entry.Size, size);
    ASSERT_EQ(dir.ReadDetails(entry), 0);
    EXPECT_TRUE(entry.HasDetails);
    EXPECT_EQ(entry.Size, size);
    EXPECT_NE(entry.Id, 0u);
    EXPECT_EQ(entry.Device, dir.Device());
}

// 128-bit file IDs (ReFS) in the engine's pair of device and ID: siblings
// whose IDs differ in one bit of either half stay apart, and NTFS IDs keep
// the volume's serial as their device.
TEST(FileSystemWin32, FileIdentitiesKeepAll128Bits) {
    struct Case {
        uint64_t low;
        uint64_t high;
        uint64_t device;
        uint64_t id;
    };
    const uint64_t volume = 0x1234;
    const Case cases[] = {
        {0x6a8, 0, 0x1234, 0x6a8},                   // NTFS
        {0x88, 0x6a8, 0x21423ab7668bc34bull, 0x88},  // ReFS siblings
        {0x89, 0x6a8, 0x21423ab7668bc34bull, 0x89},
        {0x88, 1, 0x9e3779b9e17d1798ull, 0x88},  // the other half alone differs
        {0x88, 2, 0x3c6ef372c2fa196cull, 0x88},
        {~uint64_t{0}, ~uint64_t{0}, 0x1234, 0},  // "no ID"
    };
    for (const Case& c : cases) {
        unsigned char id[16];
        std::memcpy(id, &c.low, 8);
        std::memcpy(id + 8, &c.high, 8);
        const win32::FileIdentity identity = win32::IdentityFrom(volume, id);
        EXPECT_EQ(identity.Device, c.device) << c.high << ":" << c.low;
        EXPECT_EQ(identity.Id, c.id) << c.high << ":" << c.low;
    }
}

// Only a reparse point that stands for another name is a link to the
// question; a placeholder or a deduplicated file is the file itself.
TEST(FileSystemWin32, OnlyNameSurrogatesCountAsLinks) {
    Win32Tree tree;
    const Directory dir = Directory::OpenRoot(tree.Root());
    struct Case {
        uint32_t attributes;
        uint32_t tag;
        bool link;
    };
    const Case cases[] = {
        {FILE_ATTRIBUTE_REPARSE_POINT, 0xA000000C, true},   // symbolic link
        {0x410, 0xA0000003, true},                          // junction
        {FILE_ATTRIBUTE_REPARSE_POINT, 0x9000001A, false},  // cloud file
        {0x410, 0x9000601A, false},                         // cloud folder
        {FILE_ATTRIBUTE_REPARSE_POINT, 0x80000013, false},  // deduplicated
        {FILE_ATTRIBUTE_REPARSE_POINT, 0x80000017, false},  // WOF-compressed
        {FILE_ATTRIBUTE_ARCHIVE, 0, false},
    };
    for (const Case& c : cases) {
        DirectoryEntry entry;
        entry.Name = "x";
        entry.Attributes = c.attributes;
        entry.ReparseTag = c.tag;
        EXPECT_EQ(dir.IsSymbolicLink(entry), c.link) << std::hex << c.tag;
    }
    // A real one, with its tag as the listing gives it.
    tree.MakeDir("target");
    const std::string made = test::MakeDirectoryLink(tree, "target", "link");
    if (made.empty()) GTEST_SKIP() << "neither a directory link nor a junction can be made here";
    DirectoryEntry link;
    ASSERT_TRUE(FindEntry(dir, "link", link));
    EXPECT_TRUE(dir.IsSymbolicLink(link)) << made << ", tag " << std::hex << link.ReparseTag;
    DirectoryEntry target;
    ASSERT_TRUE(FindEntry(dir, "target", target));
    EXPECT_FALSE(dir.IsSymbolicLink(target));
}

TEST(FileSystemWin32, DetailsGiveTheTimesInNanosecondsSince1970) {
    Win32Tree tree;
    tree.MakeFile("dated.txt", "x");
    // 2020-09-13 12:26:40.0000005 UTC written, 2023-11-14 22:13:20.1234567 UTC read.
    auto fileTime = [](int64_t unixSeconds, int64_t ticks) {
        // FILETIME counts steps of 100 nanoseconds from 1601, which is 11,644,473,600 seconds
        // before 1970. There are 10,000,000 steps to a second, and the 64-bit count is then split
        // into its low and high halves.
        const uint64_t value =
            static_cast<uint64_t>((unixSeconds + 11644473600) * 10'000'000 + ticks);
        FILETIME time;
        time.dwLowDateTime = static_cast<DWORD>(value);
        time.dwHighDateTime = static_cast<DWORD>(value >> 32);
        return time;
    };
    const FILETIME written = fileTime(1'600'000'000, 5);
    const FILETIME read = fileTime(1'700'000'000, 1'234'567);
    HANDLE file = CreateFileW(tree.Wide("dated.txt").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // SetFileTime takes creation, last access and last write in that order, so the read time comes
    // before the written one. The null leaves the creation time as it is.
    ASSERT_TRUE(SetFileTime(file, nullptr, &read, &written));
    CloseHandle(file);

    Directory dir = Directory::OpenRoot(tree.Root());
    DirectoryEntry entry;
    ASSERT_TRUE(FindEntry(dir, "dated.txt", entry));
    ASSERT_EQ(dir.ReadDetails(entry), 0);
    // Five steps of 100 nanoseconds end the value in 500, and the 1,234,567 steps of the access
    // time become 123,456,700 nanoseconds. Rounding to microseconds would lose the final digits of
    // both.
    EXPECT_EQ(entry.ModifiedTime, 1'600'000'000'000'000'500);
    EXPECT_EQ(entry.AccessedTime, 1'700'000'000'123'456'700);
}

TEST(FileSystemWin32, NamesOutsideAsciiTravelAsUtf8) {
    Win32Tree tree;
    // The names cover UTF-8 sequences of two, three and four bytes. The last needs a surrogate
    // pair in UTF-16, which must become a single four-byte sequence and turn back into the same
    // pair.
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
        ASSERT_TRUE(FindEntry(dir, name, entry));
        // Reading the details and deleting both start from the listed UTF-8 name, so each succeeds
        // only if that name leads back to the very file that was listed.
        ASSERT_EQ(dir.ReadDetails(entry), 0) << name;
        EXPECT_EQ(dir.DeleteFileAt(entry), 0) << name;
        EXPECT_FALSE(tree.Exists(name)) << name;
    }
}

TEST(FileSystemWin32, NameWithAnUnpairedSurrogateCanStillBeDeleted) {
    Win32Tree tree;
    // 0xD800 is the first half of a surrogate pair with no second half. Windows file systems may
    // accept such a name although it is not valid UTF-16.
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
    // Narrow and Widen must carry the lone surrogate there and back. A replacement character in
    // its place would name a different file, and this one could then be listed but not deleted.
    EXPECT_EQ(Widen(entry.Name), name);
    ASSERT_EQ(dir.ReadDetails(entry), 0);
    EXPECT_EQ(dir.DeleteFileAt(entry), 0);
    // The check uses the original wide path, so it does not depend on the conversion being tested.
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace tidora

#endif  // _WIN32
