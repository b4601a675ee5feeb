/*
 * Finds the system's own name for a directory and cuts path strings into root, parents and last
 * part. ResolveDirectoryPath opens the directory, asks Windows for its final name and returns that
 * only if DirectoryIdentity finds the same device and id through both names. The splitting
 * functions work on the text alone and rely on RootLength, where 0 means no complete root.
 * Failures come back as empty results or false.
 */
#include "engine/win32/Win32Api.h"

#include <cstdint>
#include <string>
#include <vector>

#include "engine/FileSystem.h"
#include "engine/Places.h"
#include "engine/win32/Win32Text.h"

namespace tidora {

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// The length of the root part: "C:\" or "\\server\share\".
size_t RootLength(const std::string& path) {
    if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) return 3;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        size_t server = path.find_first_of("\\/", 2);
        if (server == std::string::npos) return 0;
        size_t share = path.find_first_of("\\/", server + 1);
        // For "\\srv\data\x" the separators are at 5 and 10, so the root is 11 long; "\\srv\data"
        // is all root.
        return share == std::string::npos ? path.size() : share + 1;
    }
    return 0;
}

}  // namespace

std::string ResolveDirectoryPath(const std::string& path) {
    // An embedded null would end the path early at c_str() and open another directory.
    if (path.empty() || path.find('\0') != std::string::npos) return {};
    // Opened without FILE_FLAG_OPEN_REPARSE_POINT, so that links and
    // junctions lead where they point.
    HANDLE handle = CreateFileW(win32::LongPathForm(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    std::wstring name;
    BY_HANDLE_FILE_INFORMATION data;
    // Backup semantics open plain files too, hence the attribute check.
    if (GetFileInformationByHandle(handle, &data) &&
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // The size asked for counts the terminator, the length written does not. A name that grew
        // between the calls gives written >= needed and is dropped.
        DWORD needed = GetFinalPathNameByHandleW(handle, nullptr, 0, VOLUME_NAME_DOS);
        if (needed != 0) {
            name.resize(needed);
            DWORD written = GetFinalPathNameByHandleW(handle, name.data(), needed, VOLUME_NAME_DOS);
            name.resize(written < needed ? written : 0);
        }
    }
    CloseHandle(handle);
    // Tested first, since the shorter prefix below matches these names too: "\\?\UNC\srv\data"
    // becomes "\\srv\data".
    if (name.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        name = L"\\\\" + name.substr(8);
    } else if (name.rfind(L"\\\\?\\", 0) == 0) {
        name = name.substr(4);
    }
    // A drive root keeps its separator, any other directory has none at the end.
    std::string result = win32::Narrow(name);
    while (result.size() > RootLength(result) && IsSeparator(result.back())) result.pop_back();
    // The name the system gives must lead back to this very directory (Wine's
    // drops a trailing dot or space, and so names another one).
    uint64_t device = 0;
    uint64_t id = 0;
    uint64_t resolvedDevice = 0;
    uint64_t resolvedId = 0;
    // An empty result stands for any failure above.
    if (result.empty() || !DirectoryIdentity(path, device, id) ||
        !DirectoryIdentity(result, resolvedDevice, resolvedId) || device != resolvedDevice ||
        id != resolvedId) {
        return {};
    }
    return result;
}

std::vector<std::string> PathAndParents(const std::string& resolved) {
    std::vector<std::string> result;
    const size_t root = RootLength(resolved);
    if (root == 0) return result;
    std::string top = resolved.substr(0, root);
    // Only a share root without a trailing separator gets here.
    if (!IsSeparator(top.back())) top += '\\';
    result.push_back(top);
    for (size_t pos = root; pos < resolved.size();) {
        size_t end = resolved.find_first_of("\\/", pos);
        if (end == std::string::npos) end = resolved.size();
        // "C:\a\b" gives "C:\", "C:\a", "C:\a\b"; doubled separators add no entry.
        if (end > pos) result.push_back(resolved.substr(0, end));
        pos = end + 1;
    }
    return result;
}

std::string LastComponent(const std::string& path) {
    const size_t root = RootLength(path);
    size_t end = path.size();
    while (end > root && IsSeparator(path[end - 1])) --end;
    // A bare root has no last component.
    if (end <= root) return {};
    size_t begin = path.find_last_of("\\/", end - 1);
    begin = (begin == std::string::npos || begin < root) ? root : begin + 1;
    // Drive-relative "C:temp" has no root, so the letter and colon are skipped to give "temp".
    if (root == 0 && path.size() >= 2 && path[1] == ':' && begin == 0) begin = 2;
    return path.substr(begin, end - begin);
}

bool IsBareName(const std::string& text) {
    return !text.empty() && text.find_first_of("\\/:") == std::string::npos && text != "." &&
           text != "..";
}

std::vector<std::string> OtherMountedPaths(const std::string&) {
    return {};
}

bool DirectoryIdentity(const std::string& resolved, uint64_t& device, uint64_t& id) {
    const Directory dir = Directory::OpenRoot(resolved);
    if (!dir.IsOpen()) return false;
    // The outputs are set only on success.
    device = dir.Device();
    id = dir.Id();
    return true;
}

}  // namespace tidora
