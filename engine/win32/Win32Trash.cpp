// The Recycle Bin, through the shell. The shell takes paths, not handles:
// the path is the one the system gives the walk's open directory now, and
// the file's identity is checked through that handle right before the shell
// is called, and its absence through the handle right after. The shell's
// paths are Win32 paths, which change some names ("report." is "report"
// there): a file whose path holds such a name is left where it is.
//
// A drive without a Recycle Bin (a network drive, most removable media), a
// bin switched off and a file larger than the bin would have the shell
// delete for good: such files stay. Where the system has IFileOperation,
// its progress sink refuses every deletion the shell is not going to
// recycle; elsewhere (Wine) the older SHFileOperationW is asked to warn
// before deleting for good, and the warning is not let come up: the file
// stays then too. No box is ever shown from the run's thread.
#include <algorithm>
#include <string>
#include <thread>

#include "engine/FileSystem.h"
#include "engine/Places.h"
#include "engine/disposal/Trash.h"
#include "engine/win32/Win32Api.h"
#include "engine/win32/Win32Text.h"

// After windows.h, which they need.
#include <shellapi.h>
#include <shobjidl.h>

namespace tidora {

namespace {

constexpr int kErrorPathTooLong = 206;  // ERROR_FILENAME_EXCED_RANGE
constexpr int kErrorInvalidName = 123;  // ERROR_INVALID_NAME
// The system has no IFileOperation (Wine stubs it): the older call is used.
constexpr int kNoFileOperation = -100;
// The shell would not recycle the file but delete it for good: it stays.
constexpr int kNoRecycling = -1;

// The directory's path without the \\?\ prefix, which the shell does not
// take; empty when the system cannot name it. A normalized name is asked
// for first; some file systems and redirectors give only the name it was
// opened by.
std::wstring ShellPathOf(HANDLE dir) {
    std::wstring path;
    for (const DWORD form : {FILE_NAME_NORMALIZED, FILE_NAME_OPENED}) {
        path.assign(1024, L'\0');
        DWORD length = 0;
        for (;;) {
            length = GetFinalPathNameByHandleW(dir, path.data(), static_cast<DWORD>(path.size()),
                                               form | VOLUME_NAME_DOS);
            if (length == 0 || length < path.size()) break;
            path.resize(length + 1);
        }
        if (length != 0) {
            path.resize(length);
            break;
        }
        path.clear();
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

int ErrorOf(HRESULT result) {
    if (HRESULT_FACILITY(result) == FACILITY_WIN32) return static_cast<int>(HRESULT_CODE(result));
    if (result == E_ABORT) return ERROR_CANCELLED;
    return kErrorAccessDenied;
}

// What the shell tells of the one deletion: whether it was going to recycle
// (a deletion for good is refused before it starts), how it went and where
// the file is in the bin now.
class DeletionSink final : public IFileOperationProgressSink {
public:
    bool Refused = false;
    bool Reported = false;
    HRESULT Result = S_OK;
    bool InBin = false;
    std::wstring BinPath;

    HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem*) override {
        if (flags & TSF_DELETE_RECYCLE_IF_POSSIBLE) return S_OK;
        Refused = true;
        return E_ABORT;
    }
    HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem*, HRESULT result,
                                             IShellItem* created) override {
        Reported = true;
        Result = result;
        if (SUCCEEDED(result) && created != nullptr) {
            InBin = true;
            PWSTR name = nullptr;
            if (SUCCEEDED(created->GetDisplayName(SIGDN_DESKTOPABSOLUTEPARSING, &name))) {
                BinPath = name;
                CoTaskMemFree(name);
            }
        }
        return S_OK;
    }

    // Lives on the caller's stack, longer than the operation that holds it.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (id == __uuidof(IUnknown) || id == __uuidof(IFileOperationProgressSink)) {
            *out = static_cast<IFileOperationProgressSink*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT,
                                             IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override {
        return E_ABORT;  // a deletion moves nothing but to the bin
    }
    HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT,
                                           IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override {
        return E_ABORT;
    }
    HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT,
                                           IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return E_ABORT; }
    HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT,
                                          IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }
};

template <class Interface>
struct Released {
    Interface* Pointer = nullptr;
    ~Released() {
        if (Pointer) Pointer->Release();
    }
};

bool Missing(HRESULT result) {
    return result == E_NOTIMPL || result == REGDB_E_CLASSNOTREG ||
           result == CLASS_E_CLASSNOTAVAILABLE;
}

// The deletion through IFileOperation, in a single-threaded apartment of
// this thread's. 0, kNoRecycling, kNoFileOperation or an error code.
int RecycleWithFileOperation(const std::wstring& path, std::wstring& binPath) {
    Released<IFileOperation> operation;
    HRESULT result = CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL,
                                      IID_PPV_ARGS(&operation.Pointer));
    if (Missing(result)) return kNoFileOperation;
    if (FAILED(result)) return ErrorOf(result);
    constexpr DWORD quiet = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;
    result = operation.Pointer->SetOperationFlags(quiet | FOF_ALLOWUNDO | FOFX_RECYCLEONDELETE |
                                                  FOFX_EARLYFAILURE);
    // Windows 7 knows neither of the newer flags; undo allowed is the bin there.
    if (result == E_INVALIDARG) {
        result = operation.Pointer->SetOperationFlags(quiet | FOF_ALLOWUNDO);
    }
    if (Missing(result)) return kNoFileOperation;
    if (FAILED(result)) return ErrorOf(result);
    Released<IShellItem> item;
    result = SHCreateItemFromParsingName(path.c_str(), nullptr, IID_PPV_ARGS(&item.Pointer));
    if (FAILED(result)) return ErrorOf(result);
    DeletionSink sink;
    result = operation.Pointer->DeleteItem(item.Pointer, &sink);
    if (Missing(result)) return kNoFileOperation;
    if (SUCCEEDED(result)) result = operation.Pointer->PerformOperations();
    if (Missing(result)) return kNoFileOperation;
    if (sink.Refused) return kNoRecycling;
    if (sink.Reported && FAILED(sink.Result)) return ErrorOf(sink.Result);
    if (FAILED(result)) return ErrorOf(result);
    BOOL aborted = FALSE;
    if (FAILED(operation.Pointer->GetAnyOperationsAborted(&aborted)) || aborted || !sink.InBin) {
        return kErrorAccessDenied;
    }
    binPath = sink.BinPath;
    return 0;
}

int RecycleInApartment(const std::wstring& path, std::wstring& binPath) {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (init == RPC_E_CHANGED_MODE) {
        // This thread is in the multi-threaded apartment, where the shell's
        // operation cannot run: a thread of its own for it.
        int outcome = kErrorAccessDenied;
        std::thread([&] { outcome = RecycleInApartment(path, binPath); }).join();
        return outcome;
    }
    if (FAILED(init)) return ErrorOf(init);
    const int outcome = RecycleWithFileOperation(path, binPath);
    CoUninitialize();
    return outcome;
}

// Dialogs are not let come up on this thread while the hook is set.
LRESULT CALLBACK NoDialogs(int code, WPARAM window, LPARAM details) {
    if (code == HCBT_CREATEWND) {
        const auto* create = reinterpret_cast<CBT_CREATEWNDW*>(details)->lpcs;
        constexpr ULONG_PTR kDialogClass = 0x8002;  // the atom of "#32770"
        const auto name = reinterpret_cast<ULONG_PTR>(create->lpszClass);
        if (name == kDialogClass || (name > 0xFFFF && lstrcmpiW(create->lpszClass, L"#32770") == 0))
            return 1;
    }
    return CallNextHookEx(nullptr, code, window, details);
}

// The older call, where the system lacks IFileOperation. Asked to warn
// before deleting for good, with the warning kept from coming up: the
// shell takes that as "no", and the file stays.
int RecycleWithShellCall(const std::wstring& path) {
    std::wstring from = path;
    from.push_back(L'\0');  // the list ends with an empty name
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags =
        FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_WANTNUKEWARNING | FOF_NOERRORUI | FOF_SILENT;
    HHOOK hook = SetWindowsHookExW(WH_CBT, NoDialogs, nullptr, GetCurrentThreadId());
    if (hook == nullptr) return static_cast<int>(GetLastError());
    const int result = SHFileOperationW(&operation);
    UnhookWindowsHookEx(hook);
    if (result != 0) return win32::ShellErrorCode(result);
    if (operation.fAnyOperationsAborted) return kNoRecycling;
    return 0;
}

}  // namespace

struct TrashCan::Impl {};

TrashCan::TrashCan() : impl_(std::make_unique<Impl>()) {}
TrashCan::~TrashCan() = default;

Outcome TrashCan::Move(const Directory& dir, const DirectoryEntry& entry, TrashedFile& moved,
                       const TrashMoveNotice& notice) {
    if (!dir.IsOpen()) return Outcome::FromError(kErrorFileNotFound);
    if (entry.Name.empty() || entry.Name.find_first_of("\\/:") != std::string::npos ||
        entry.Name == "." || entry.Name == "..")
        return Outcome::FromError(kErrorAccessDenied);
    const std::wstring dirPath = ShellPathOf(reinterpret_cast<HANDLE>(dir.NativeHandle()));
    if (dirPath.empty()) return Outcome::FromError(kErrorFileNotFound);
    if (!HasRecycleBin(dirPath)) return Outcome::Of(Outcome::Kind::NoTrash);
    const std::wstring name = win32::Widen(entry.Name);
    if (!win32::Win32PathsCarry(name) || !win32::Win32PathsCarryAll(L"\\\\?\\" + dirPath)) {
        return Outcome::FromError(kErrorInvalidName);
    }
    // The name the system gives the handle must lead back to the directory
    // itself: where it does not (Wine drops a trailing dot or space from it),
    // the shell would be handed a path into another directory.
    {
        const Directory named = Directory::OpenRoot(win32::Narrow(dirPath));
        if (!named.IsOpen() || named.Device() != dir.Device() || named.Id() != dir.Id())
            return Outcome::FromError(kErrorInvalidName);
    }
    std::wstring path = dirPath;
    if (path.back() != L'\\') path.push_back(L'\\');
    path += name;
    if (path.size() >= MAX_PATH) return Outcome::FromError(kErrorPathTooLong);

    // Still the listed file, looked at through the directory's handle.
    DirectoryEntry probe = entry;
    if (int err = dir.ReadDetails(probe)) return Outcome::FromError(err);
    moved.OriginalPath = win32::Narrow(path);
    moved.Trash.clear();
    moved.Name = entry.Name;
    moved.Device = entry.Device;
    moved.Id = entry.Id;
    moved.Size = entry.Size;
    if (notice) {
        if (const int refused = notice(moved)) return Outcome::FromError(refused);
    }
    detail::ReachCheckpoint(Checkpoint::BeforeTrashMove, entry.Name);

    std::wstring binPath;
    int result = RecycleInApartment(path, binPath);
    if (result == kNoFileOperation) result = RecycleWithShellCall(path);
    if (result == kNoRecycling) return Outcome::Of(Outcome::Kind::NoTrash);
    if (result != 0) return Outcome::FromError(result);
    // Gone from its place, as the directory's handle sees it: a look by path
    // would be a Win32 path again.
    DirectoryEntry after = entry;
    const int gone = dir.ReadDetails(after);
    if (gone == 0) return Outcome::FromError(kErrorAccessDenied);
    if (gone != kErrorFileNotFound && gone != ERROR_PATH_NOT_FOUND) return Outcome::FromError(gone);
    moved.OriginalPath = win32::Narrow(path);
    moved.Trash = win32::Narrow(binPath);
    moved.Name = entry.Name;
    moved.Device = entry.Device;
    moved.Id = entry.Id;
    moved.Size = entry.Size;
    return Outcome{};
}

// Files go back from the Recycle Bin through the desktop's own Restore;
// the program does not look inside the bin, so it has nothing to undo.
struct TrashRestorer::Impl {};

TrashRestorer::TrashRestorer() : impl_(std::make_unique<Impl>()) {}
TrashRestorer::~TrashRestorer() = default;

RestoreOutcome TrashRestorer::Check(const TrashedFile&) {
    return RestoreOutcome::GoneFromTrash;
}

RestoreOutcome TrashRestorer::Restore(const TrashedFile&, int& error) {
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

// The record's lock: a byte of a file beside the record, shared by the runs
// that write into it.
UndoRecordLock::UndoRecordLock(const std::string& recordPath) {
    const HANDLE file = CreateFileW(
        win32::Widen(recordPath + ".runs").c_str(), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file != INVALID_HANDLE_VALUE) handle_ = reinterpret_cast<intptr_t>(file);
}

UndoRecordLock::~UndoRecordLock() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool UndoRecordLock::TryAlone() {
    if (handle_ == -1 || noLocks_) return true;
    OVERLAPPED at{};
    if (LockFileEx(reinterpret_cast<HANDLE>(handle_),
                   LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0)
        return true;
    if (GetLastError() == ERROR_LOCK_VIOLATION) return false;
    noLocks_ = true;  // a file system that keeps no locks
    return true;
}

// Windows cannot turn the lock shared without letting it go for a moment.
bool UndoRecordLock::Share() {
    if (handle_ == -1 || noLocks_) return true;
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED at{};
    UnlockFileEx(file, 0, 1, 0, &at);
    for (int waited = 0; waited < kFileLockWaitMs; waited += 2) {
        at = OVERLAPPED{};
        if (LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0) return true;
        Sleep(2);
    }
    return false;
}

AppendFile::~AppendFile() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

int AppendFile::Open(const std::string& path, bool& empty) {
    const HANDLE file = CreateFileW(win32::Widen(path).c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    LARGE_INTEGER size{};
    empty = GetFileSizeEx(file, &size) != 0 && size.QuadPart == 0;
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = reinterpret_cast<intptr_t>(file);
    return 0;
}

int AppendFile::Write(std::string_view text) {
    if (handle_ == -1) return kErrorAccessDenied;
    while (!text.empty()) {
        DWORD written = 0;
        if (WriteFile(reinterpret_cast<HANDLE>(handle_), text.data(),
                      static_cast<DWORD>(std::min<size_t>(text.size(), 1 << 30)), &written,
                      nullptr) == 0)
            return static_cast<int>(GetLastError());
        text.remove_prefix(written);
    }
    return 0;
}

void AppendFile::Sync() {
    if (handle_ != -1) FlushFileBuffers(reinterpret_cast<HANDLE>(handle_));
}

bool RemoveRecordFile(const std::string& path) {
    return DeleteFileW(win32::Widen(path).c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace tidora
