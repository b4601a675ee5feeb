// Directories, listings and the operations that change or delete a listed
// entry, on Windows.
//
// A directory is held open by a handle for as long as the walk is inside it.
// The handle does not share delete access, so while it is open the directory
// cannot be renamed or replaced (by a junction, say) on Windows. Every entry is
// then opened by its single name relative to that handle (NtCreateFile with
// RootDirectory), never through a reparse point, and is checked to be the
// object that was read before it is changed or deleted. Listings use
// FindFirstFileExW on the directory's \\?\ path; what they return is only ever
// acted on through the handle, so a listing that raced a rename finds names
// that then fail with 2.
#include "engine/win32/Win32Api.h"
// After windows.h, which it needs.
#include <winternl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Checkpoints.h"
#include "engine/FileSystem.h"
#include "engine/win32/Win32Text.h"

namespace tidora {

using win32::Narrow;
using win32::Widen;

namespace {

constexpr uint32_t kReparsePoint = FILE_ATTRIBUTE_REPARSE_POINT;  // 0x400
constexpr NTSTATUS kStatusNotImplemented = static_cast<NTSTATUS>(0xC0000002L);
constexpr NTSTATUS kStatusInvalidParameter = static_cast<NTSTATUS>(0xC000000DL);
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Directories the walk is inside may not be renamed or deleted meanwhile.
constexpr ULONG kShareDirectory = FILE_SHARE_READ | FILE_SHARE_WRITE;

using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                        PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(NTSTATUS);

struct NtFunctions {
    NtCreateFileFn CreateFile = nullptr;
    RtlNtStatusToDosErrorFn ToDosError = nullptr;
    bool Wine = false;  // ntdll is Wine's
};

template <typename Function>
Function Lookup(HMODULE module, const char* name) {
    // Through the generic function type, which converts to any other.
    using Generic = void (*)();
    return reinterpret_cast<Function>(reinterpret_cast<Generic>(GetProcAddress(module, name)));
}

// ntdll is in every process; looked up once rather than linked, so that the
// path form below still works should a system lack the call.
const NtFunctions& Nt() {
    static const NtFunctions functions = [] {
        NtFunctions f;
        if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
            f.CreateFile = Lookup<NtCreateFileFn>(ntdll, "NtCreateFile");
            f.ToDosError = Lookup<RtlNtStatusToDosErrorFn>(ntdll, "RtlNtStatusToDosError");
            f.Wine = GetProcAddress(ntdll, "wine_get_version") != nullptr;
        }
        return f;
    }();
    return functions;
}

// What the layer knows of an open object.
struct ObjectInfo {
    uint32_t Attributes = 0;
    uint64_t Volume = 0;
    uint64_t Index = 0;
    int64_t Size = 0;
    int64_t ModifiedTime = 0;  // nanoseconds since 1970-01-01 UTC
    int64_t AccessedTime = 0;
};

// A FILETIME counts 100-nanosecond steps from 1601-01-01 UTC; 0 means the
// file system keeps no such time.
int64_t UnixNanoseconds(const FILETIME& time) {
    const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    if (ticks == 0) return 0;
    constexpr int64_t kTicksFrom1601To1970 = 116444736000000000;
    return (static_cast<int64_t>(ticks) - kTicksFrom1601To1970) * 100;
}

int Describe(HANDLE handle, ObjectInfo& info) {
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(handle, &data)) return static_cast<int>(GetLastError());
    info.Attributes = data.dwFileAttributes;
    info.Volume = data.dwVolumeSerialNumber;
    info.Index = (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
    info.Size =
        static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    info.ModifiedTime = UnixNanoseconds(data.ftLastWriteTime);
    info.AccessedTime = UnixNanoseconds(data.ftLastAccessTime);
    return 0;
}

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Reset(); }
    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE Release() {
        HANDLE h = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return h;
    }
    void Reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        if (Valid()) CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// One name component: never empty, never "." or "..", no separator and no
// colon (which would name a stream of the file). A name from a listing always
// is one; anything else must not reach an open.
bool IsSingleName(const std::wstring& name) {
    if (name.empty() || name == L"." || name == L"..") return false;
    return name.find_first_of(L"\\/:") == std::wstring::npos && name.size() <= 32767;
}

std::wstring ChildPath(const std::wstring& dir, const std::wstring& name) {
    if (!dir.empty() && dir.back() == L'\\') return dir + name;
    return dir + L"\\" + name;
}

enum class Kind { File, Directory };

}  // namespace

struct Directory::Impl {
    std::wstring Path;  // the \\?\ form
    Handle Dir;
    uint64_t Volume = 0;
    uint64_t Index = 0;
    bool Parked = false;

    // Opens one entry of this directory without following a reparse point
    // and checks it is what the caller expects: the right kind, and, when
    // the entry's identity is known, the same volume and file index. 0, or
    // the system error code; a changed entry fails with 2, like one that is gone.
    int OpenEntry(const DirectoryEntry& entry, Kind kind, ACCESS_MASK access, ULONG share,
                  Handle& out, ObjectInfo& info) const {
        if (!Dir.Valid()) return ERROR_INVALID_HANDLE;
        const std::wstring name = Widen(entry.Name);
        if (!IsSingleName(name)) return ERROR_INVALID_NAME;

        const ULONG options =
            FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT |
            (kind == Kind::Directory ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE);
        const NtFunctions& nt = Nt();
        bool opened = false;
        if (nt.CreateFile && nt.ToDosError && name.size() * sizeof(wchar_t) < 0xFFFF) {
            UNICODE_STRING text;
            text.Buffer = const_cast<PWSTR>(name.c_str());
            text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
            text.MaximumLength = text.Length;
            OBJECT_ATTRIBUTES attributes;
            InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, Dir.Get(),
                                       nullptr);
            IO_STATUS_BLOCK status;
            HANDLE handle = INVALID_HANDLE_VALUE;
            const NTSTATUS result =
                nt.CreateFile(&handle, access | SYNCHRONIZE, &attributes, &status, nullptr, 0,
                              share, FILE_OPEN, options, nullptr, 0);
            if (result >= 0) {
                out.Reset(handle);
                opened = true;
            } else if (result != kStatusNotImplemented && result != kStatusInvalidParameter) {
                return static_cast<int>(nt.ToDosError(result));
            }
        }
        if (!opened) {
            // The checked path form: the same flags through the full path.
            const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
            HANDLE handle = CreateFileW(ChildPath(Path, name).c_str(), access, share, nullptr,
                                        OPEN_EXISTING, flags, nullptr);
            if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
            out.Reset(handle);
        }
        if (const int error = Describe(out.Get(), info)) return error;
        if (nt.Wine && !OpenedByThatName(out.Get(), name)) return ERROR_FILE_NOT_FOUND;

        const bool isDirectory = (info.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (isDirectory != (kind == Kind::Directory)) return ERROR_FILE_NOT_FOUND;
        if (entry.Id != 0 && (info.Index != entry.Id || info.Volume != entry.Device)) {
            return ERROR_FILE_NOT_FOUND;
        }
        // A file listed as a plain file that is now a link was swapped in.
        if (entry.Id != 0 &&
            (info.Attributes & kReparsePoint) != (entry.Attributes & kReparsePoint)) {
            return ERROR_FILE_NOT_FOUND;
        }
        return 0;
    }

    // Wine opens the target of a host symbolic link even when asked for the
    // link itself, and lists a link to a file as a plain file: a deletion
    // would then remove the target. The handle's own path tells. (Not on
    // Windows, which honours the flag, and where a file with several hard
    // links may report any of its names.)
    bool OpenedByThatName(HANDLE handle, const std::wstring& name) const {
        const std::wstring opened = FinalPath(handle);
        const std::wstring dir = FinalPath(Dir.Get());
        if (opened.empty() || dir.empty()) return false;
        const std::wstring expected = ChildPath(dir, name);
        return CompareStringOrdinal(opened.c_str(), static_cast<int>(opened.size()),
                                    expected.c_str(), static_cast<int>(expected.size()),
                                    TRUE) == CSTR_EQUAL;
    }

    // The handle's path below its volume's root, as the system keeps it.
    static std::wstring FinalPath(HANDLE handle) {
        std::vector<char> buffer(sizeof(FILE_NAME_INFO) + 1024 * sizeof(wchar_t));
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
            if (GetFileInformationByHandleEx(handle, FileNameInfo, info,
                                             static_cast<DWORD>(buffer.size()))) {
                return std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
            }
            if (GetLastError() != ERROR_MORE_DATA) return {};
            buffer.resize(sizeof(FILE_NAME_INFO) + 65536 * sizeof(wchar_t));
        }
        return {};
    }

    // Sets the attribute word through an open handle; 0 means "no change"
    // there, so plain files get FILE_ATTRIBUTE_NORMAL.
    static int WriteAttributes(HANDLE handle, uint32_t attributes) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
        if (!SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) {
            return static_cast<int>(GetLastError());
        }
        return 0;
    }
};

struct DirectoryListing::Impl {
    HANDLE Find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW Data{};
    bool Pending = false;  // Data holds an entry not yet handed out
    uint32_t Mask = 0;

    ~Impl() {
        if (Find != INVALID_HANDLE_VALUE) FindClose(Find);
    }
};

// --- DirectoryListing ---------------------------------------------------------

DirectoryListing::DirectoryListing() = default;
DirectoryListing::DirectoryListing(DirectoryListing&&) noexcept = default;
DirectoryListing& DirectoryListing::operator=(DirectoryListing&&) noexcept = default;
DirectoryListing::~DirectoryListing() = default;

bool DirectoryListing::Next(DirectoryEntry& entry) {
    if (!impl_) return false;
    for (;;) {
        if (!impl_->Pending) {
            if (impl_->Find == INVALID_HANDLE_VALUE || !FindNextFileW(impl_->Find, &impl_->Data)) {
                Close();
                return false;
            }
        }
        impl_->Pending = false;
        const WIN32_FIND_DATAW& data = impl_->Data;
        if (!PassesMask(data.dwFileAttributes, impl_->Mask)) continue;
        entry = DirectoryEntry();
        entry.Name = Narrow(data.cFileName);
        // Windows lists everything the disposal reads, but not the file
        // index: ReadDetails fetches that, with the same values once more.
        entry.Attributes = data.dwFileAttributes;
        entry.Size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                          data.nFileSizeLow);
        entry.HasDetails = false;
        detail::ReachCheckpoint(Checkpoint::AfterListing, entry.Name);
        return true;
    }
}

void DirectoryListing::Close() {
    impl_.reset();
}

// --- Directory ----------------------------------------------------------------

Directory::Directory() = default;
Directory::Directory(Directory&&) noexcept = default;
Directory& Directory::operator=(Directory&&) noexcept = default;
Directory::~Directory() = default;

Directory Directory::OpenRoot(const std::string& path) {
    Directory result;
    if (path.empty()) return result;
    auto impl = std::make_unique<Impl>();
    impl->Path = win32::LongPathForm(path);
    // The start directory is the user's choice: a junction there is followed.
    HANDLE handle =
        CreateFileW(impl->Path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                    kShareDirectory, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return result;
    impl->Dir.Reset(handle);
    ObjectInfo info;
    if (Describe(handle, info) != 0 || !(info.Attributes & FILE_ATTRIBUTE_DIRECTORY)) return result;
    impl->Volume = info.Volume;
    impl->Index = info.Index;
    result.impl_ = std::move(impl);
    return result;
}

Directory Directory::OpenChild(const DirectoryEntry& entry, int* error) const {
    // Windows has no small per-process cap on handles: running out is not a
    // case a walker can mend by closing a few.
    if (error != nullptr) *error = 0;
    Directory result;
    if (!IsOpen() || impl_->Parked) return result;
    // Junctions, directory links and mounted folders are never entered.
    if (!(entry.Attributes & FILE_ATTRIBUTE_DIRECTORY) || (entry.Attributes & kReparsePoint)) {
        return result;
    }
    detail::ReachCheckpoint(Checkpoint::BeforeOpenChild, entry.Name);
    Handle handle;
    ObjectInfo info;
    if (impl_->OpenEntry(entry, Kind::Directory, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                         kShareDirectory, handle, info) != 0) {
        return result;
    }
    // Checked on the object itself: the listing may be older than the entry.
    if ((info.Attributes & kReparsePoint) || info.Volume != impl_->Volume) return result;
    auto impl = std::make_unique<Impl>();
    impl->Path = ChildPath(impl_->Path, Widen(entry.Name));
    impl->Dir.Reset(handle.Release());
    impl->Volume = info.Volume;
    impl->Index = info.Index;
    result.impl_ = std::move(impl);
    return result;
}

bool Directory::IsOpen() const {
    return impl_ && impl_->Dir.Valid();
}
uint64_t Directory::Device() const {
    return impl_ ? impl_->Volume : 0;
}
uint64_t Directory::Id() const {
    return impl_ ? impl_->Index : 0;
}

DirectoryListing Directory::List(uint32_t attributeMask) const {
    DirectoryListing listing;
    if (!IsOpen() || impl_->Parked) return listing;
    auto impl = std::make_unique<DirectoryListing::Impl>();
    impl->Mask = attributeMask;
    const std::wstring pattern = ChildPath(impl_->Path, L"*.*");
    impl->Find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &impl->Data,
                                  FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (impl->Find == INVALID_HANDLE_VALUE) return listing;
    impl->Pending = true;
    listing.impl_ = std::move(impl);
    return listing;
}

int Directory::ReadDetails(DirectoryEntry& entry) const {
    if (!IsOpen()) return ERROR_INVALID_HANDLE;
    detail::ReachCheckpoint(Checkpoint::BeforeStat, entry.Name);
    const Kind kind = (entry.Attributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Directory : Kind::File;
    Handle handle;
    ObjectInfo info;
    if (const int error =
            impl_->OpenEntry(entry, kind, FILE_READ_ATTRIBUTES, kShareAll, handle, info)) {
        return error;
    }
    entry.Attributes = info.Attributes;
    entry.Size = info.Size;
    entry.Id = info.Index;
    entry.Device = info.Volume;
    entry.ModifiedTime = info.ModifiedTime;
    entry.AccessedTime = info.AccessedTime;
    entry.HasDetails = true;
    return 0;
}

int Directory::SetFileAttributesTo(DirectoryEntry& entry, uint32_t attributes,
                                   SavedAttributes* saved) const {
    if (!IsOpen()) return ERROR_INVALID_HANDLE;
    detail::ReachCheckpoint(Checkpoint::BeforeSetAttributes, entry.Name);
    Handle handle;
    ObjectInfo info;
    if (const int error =
            impl_->OpenEntry(entry, Kind::File, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                             kShareAll, handle, info)) {
        return error;
    }
    // Only the read-only bit changes: hidden and system stay as they are,
    // also while a deletion that may still fail is pending.
    const uint32_t now =
        (info.Attributes & ~FILE_ATTRIBUTE_READONLY) | (attributes & FILE_ATTRIBUTE_READONLY);
    if (now != info.Attributes) {
        if (const int error = Impl::WriteAttributes(handle.Get(), now)) return error;
    }
    if (saved) {
        saved->Valid = true;
        saved->Native = info.Attributes;
    }
    entry.Attributes = (entry.Attributes & ~faReadOnly) | (now & faReadOnly);
    return 0;
}

void Directory::RestoreAttributes(DirectoryEntry& entry, const SavedAttributes& saved) const {
    if (!IsOpen() || !saved.Valid) return;
    Handle handle;
    ObjectInfo info;
    if (impl_->OpenEntry(entry, Kind::File, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                         handle, info) != 0) {
        return;
    }
    if (info.Attributes != saved.Native && Impl::WriteAttributes(handle.Get(), saved.Native) != 0)
        return;
    entry.Attributes = (entry.Attributes & ~faReadOnly) | (saved.Native & faReadOnly);
}

int Directory::DeleteFileAt(const DirectoryEntry& entry) const {
    if (!IsOpen()) return ERROR_INVALID_HANDLE;
    detail::ReachCheckpoint(Checkpoint::BeforeDelete, entry.Name);
    Handle handle;
    ObjectInfo info;
    // Opened as the link itself when it is one: the link goes, its target stays.
    if (const int error = impl_->OpenEntry(entry, Kind::File, DELETE | FILE_READ_ATTRIBUTES,
                                           kShareAll, handle, info)) {
        return error;
    }
    // Refused with 5 while the file is read-only, as DeleteFileW is.
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(handle.Get(), FileDispositionInfo, &disposition,
                                    sizeof disposition)) {
        return static_cast<int>(GetLastError());
    }
    return 0;
}

// Handles are no scarce resource on Windows (millions per process), and a
// directory held open cannot be moved away: parking keeps the handle.
void Directory::Park() {
    if (impl_) impl_->Parked = true;
}

bool Directory::IsParked() const {
    return impl_ && impl_->Parked;
}

intptr_t Directory::NativeHandle() const {
    return IsOpen() ? reinterpret_cast<intptr_t>(impl_->Dir.Get()) : -1;
}

bool Directory::ReopenFromChild(const Directory& child) {
    if (!impl_ || !child.IsOpen()) return false;
    impl_->Parked = false;
    return IsOpen();
}

// --- Paths ----------------------------------------------------------------

std::string JoinPath(const std::string& dir, const std::string& name) {
    // A drive root such as C:\ already ends in the separator.
    if (dir.size() <= 3) return dir + name;
    return dir + "\\" + name;
}

void AppendToPath(std::string& dir, std::string_view name) {
    if (dir.size() > 3) dir.push_back('\\');
    dir.append(name);
}

bool NamesAreCaseInsensitive() {
    return true;
}

std::string DisplayPath(const std::string& path) {
    std::string result = path;
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

}  // namespace tidora
