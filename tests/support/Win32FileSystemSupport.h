// Helpers for the tests of the Windows file-system layer: a temporary tree
// made with the wide calls, whole listings, and links of every kind the
// system (or Wine's host) can make.
#pragma once
#ifdef _WIN32

#include "engine/win32/Win32Api.h"
// After windows.h, which it needs.
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/FileSystem.h"
#include "engine/win32/Win32Text.h"

namespace tidora::test {

// Wine's own path of the host for a Windows path; empty outside Wine.
inline std::string HostPath(const std::wstring& path) {
    using ToUnix = char* (*)(const wchar_t*);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    if (!toUnix) return {};
    char* text = toUnix(path.c_str());
    if (!text) return {};
    std::string result = text;
    HeapFree(GetProcessHeap(), 0, text);
    return result;
}

// Runs a program of Wine's host and waits until done() holds (Wine does not
// always wait for a host program to end). False outside Wine.
inline bool RunOnHost(const wchar_t* program, std::wstring command,
                      const std::function<bool()>& done) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return false;
    }
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    for (int i = 0; i < 250; ++i) {
        if (done()) return true;
        Sleep(20);
    }
    return false;
}

// Wine cannot remove a link of its host (it removes the target's name
// instead): what is left of dir (a \\?\ path) goes with the host's rm,
// which follows none. False outside Wine or when dir is still there.
inline bool RemoveWithHostRm(const std::wstring& dir) {
    const std::string host = HostPath(dir);
    if (host.empty()) return false;
    return RunOnHost(L"Z:\\bin\\rm", L"rm -rf \"" + win32::Widen(host) + L"\"",
                     [&] { return GetFileAttributesW(dir.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

inline bool IsReparsePoint(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Under Wine, whose CreateSymbolicLinkW does nothing and which knows no
// junctions, a link is a symbolic link of the host, made with the host's ln.
inline bool MakeHostLink(const std::wstring& target, const std::wstring& link) {
    const std::string hostTarget = HostPath(target);
    const std::string hostLink = HostPath(link);
    if (hostTarget.empty() || hostLink.empty()) return false;
    return RunOnHost(
        L"Z:\\bin\\ln",
        L"ln -s \"" + win32::Widen(hostTarget) + L"\" \"" + win32::Widen(hostLink) + L"\"",
        [&] { return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; });
}

// A link at link to target, both relative to the tree's root: a symbolic
// link where the account may make one, else (under Wine) a link of the
// host; false when neither can be made.
inline bool MakeLinkInTree(const TempTree& t, const std::string& target, const std::string& link,
                           bool directory) {
    const std::wstring to = win32::LongPathForm(t.Path(target));
    const std::wstring at = win32::LongPathForm(t.Path(link));
    const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE |
                        (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    if (CreateSymbolicLinkW(at.c_str(), to.c_str(), flags) && IsReparsePoint(at)) return true;
    return MakeHostLink(to, at);
}

// A temporary tree addressed with Windows separators and made with the wide
// calls, so that names outside the ANSI code page come out right.
class Win32Tree {
public:
    const std::string& Root() const { return tree_.Root(); }
    std::string Path(const std::string& relative) const {
        std::string path = Root();
        if (!relative.empty()) path += "\\" + relative;
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }
    std::wstring Wide(const std::string& relative) const {
        return win32::LongPathForm(Path(relative));
    }
    void MakeDir(const std::string& relative) const {
        ASSERT_TRUE(CreateDirectoryW(Wide(relative).c_str(), nullptr)) << relative;
    }
    void MakeFile(const std::string& relative, const std::string& contents = "",
                  DWORD attributes = 0) const {
        HANDLE file = CreateFileW(Wide(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << relative << " error " << GetLastError();
        DWORD written = 0;
        WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr);
        CloseHandle(file);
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
        const std::wstring root = Wide("");
        test::RemoveContents(root);
        // Wine cannot remove a link of its host (it removes the target's
        // name instead): what is left goes with the host's rm, which follows none.
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((root + L"\\*").c_str(), &data);
        int entries = 0;
        if (find != INVALID_HANDLE_VALUE) {
            do ++entries;
            while (FindNextFileW(find, &data));
            FindClose(find);
        }
        if (entries > 2) RemoveWithHostRm(root);
    }

private:
    TempTree tree_;
};

inline std::map<std::string, uint32_t> ListAll(const Directory& dir, uint32_t mask) {
    std::map<std::string, uint32_t> names;
    DirectoryListing listing = dir.List(mask);
    DirectoryEntry entry;
    while (listing.Next(entry)) names[entry.Name] = entry.Attributes;
    return names;
}

inline bool FindEntry(const Directory& dir, const std::string& name, DirectoryEntry& found,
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
inline std::string MakeDirectoryLink(const Win32Tree& tree, const std::string& target,
                                     const std::string& link) {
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
    HANDLE handle = CreateFileW(wideLink.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    const std::wstring substitute = L"\\??\\" + wideTarget.substr(4);  // without \\?\.
    const USHORT substituteBytes = static_cast<USHORT>(substitute.size() * sizeof(wchar_t));
    std::vector<BYTE> buffer(8 + 8 + substituteBytes + 2 * sizeof(wchar_t));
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
        RemoveDirectoryW(wideLink.c_str());
        return {};
    }
    return "junction";
}

}  // namespace tidora::test

#endif  // _WIN32
