// The Recycle Bin, through the shell's file operation with undo allowed.
// The shell takes paths, not handles: the path is the one the system gives
// the walk's open directory now, and the file's identity is checked through
// that handle right before the shell is called. A drive without a Recycle
// Bin (a network drive, most removable media) has no trash: its files stay,
// since the shell would delete them for good there.
#include <string>

#include "engine/FileSystem.h"
#include "engine/Trash.h"
#include "engine/win32/Win32Api.h"
#include "engine/win32/Win32Text.h"

#include <shellapi.h>

namespace tidora {

namespace {

constexpr int kErrorPathTooLong = 206;  // ERROR_FILENAME_EXCED_RANGE

// The directory's path without the \\?\ prefix, which the shell does not
// take; empty when the system cannot name it.
std::wstring ShellPathOf(HANDLE dir) {
    std::wstring path(1024, L'\0');
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(dir, path.data(), static_cast<DWORD>(path.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(length + 1);
    }
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
    if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
    return path;
}

// Whether the shell would recycle rather than delete on the drive that
// holds path: a local fixed drive with a Recycle Bin.
bool HasRecycleBin(const std::wstring& path) {
    if (path.size() < 3 || path[1] != L':') return false;
    const std::wstring root = path.substr(0, 3);
    if (GetDriveTypeW(root.c_str()) != DRIVE_FIXED) return false;
    SHQUERYRBINFO info{};
    info.cbSize = sizeof info;
    return SUCCEEDED(SHQueryRecycleBinW(root.c_str(), &info));
}

}  // namespace

struct TrashCan::Impl {};

TrashCan::TrashCan() : impl_(std::make_unique<Impl>()) {}
TrashCan::~TrashCan() = default;

int TrashCan::Move(const Directory& dir, const DirectoryEntry& entry, TrashedFile& moved) {
    if (!dir.IsOpen()) return kErrorFileNotFound;
    if (entry.Name.empty() || entry.Name.find_first_of("\\/:") != std::string::npos ||
        entry.Name == "." || entry.Name == "..")
        return kErrorAccessDenied;
    const std::wstring dirPath = ShellPathOf(reinterpret_cast<HANDLE>(dir.NativeHandle()));
    if (dirPath.empty()) return kErrorFileNotFound;
    if (!HasRecycleBin(dirPath)) return kTrashUnavailable;
    std::wstring path = dirPath;
    if (path.back() != L'\\') path.push_back(L'\\');
    path += win32::Widen(entry.Name);
    if (path.size() >= MAX_PATH) return kErrorPathTooLong;

    // Still the listed file, looked at through the directory's handle.
    DirectoryEntry probe = entry;
    if (int err = dir.ReadDetails(probe)) return err;
    detail::ReachCheckpoint(Checkpoint::BeforeTrashMove, entry.Name);

    std::wstring from = path;
    from.push_back(L'\0');  // the list ends with an empty name
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    // Undo allowed: to the Recycle Bin. A file the bin cannot take would be
    // deleted for good; the shell asks about that one instead of doing it.
    operation.fFlags =
        FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_WANTNUKEWARNING | FOF_NOERRORUI | FOF_SILENT;
    const int result = SHFileOperationW(&operation);
    if (result != 0) return result;
    if (operation.fAnyOperationsAborted) return kErrorAccessDenied;
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return kErrorAccessDenied;
    moved.OriginalPath = win32::Narrow(path);
    moved.Trash.clear();
    moved.Name = entry.Name;
    moved.Device = entry.Device;
    moved.Id = entry.Id;
    moved.Size = entry.Size;
    return 0;
}

// Files go back from the Recycle Bin through the desktop's own Restore;
// the program does not look inside the bin, so it has nothing to undo.
bool IsStillInTrash(const TrashedFile&) {
    return false;
}

RestoreOutcome RestoreFromTrash(const TrashedFile&, int& error) {
    error = 0;
    return RestoreOutcome::GoneFromTrash;
}

std::vector<std::string> TrashDirectories() {
    return {"$Recycle.Bin"};
}

std::string UndoRecordPath(const std::string& settingsPath) {
    const size_t slash = settingsPath.find_last_of("\\/");
    if (slash == std::string::npos) return {};
    return settingsPath.substr(0, slash + 1) + "Tidora.UNDO";
}

bool MakeRecordDirectory(const std::string&) {
    return true;
}

}  // namespace tidora
