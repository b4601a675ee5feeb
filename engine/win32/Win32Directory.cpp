// Directories, listings and the operations that change or delete a listed
// entry, on Windows.
//
// A directory is held open by a handle for as long as the walk is inside it,
// and everything about it goes through that handle: the listing reads the
// handle's own entries (GetFileInformationByHandleEx), and every entry is
// opened by its single name relative to it (NtCreateFile with
// RootDirectory), never through a reparse point, and is checked to be the
// object that was listed before it is changed or deleted. A link or junction
// in the start path that is pointed elsewhere during the run therefore
// changes nothing: the names, the attributes judged and the files deleted
// all belong to the directory that was opened. Directory handles share
// delete access, so that another program holding a directory does not hide
// it from the run, and a directory renamed meanwhile is still the one walked.
#include "engine/win32/Win32Api.h"
// After windows.h, which it needs.
#include <winternl.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/FileSystem.h"
#include "engine/run/DisplayText.h"
#include "engine/win32/Win32Text.h"
#include "engine/win32/Win32TimeLimit.h"

namespace tidora {

using win32::Narrow;
using win32::Widen;

namespace {

constexpr uint32_t kReparsePoint = FILE_ATTRIBUTE_REPARSE_POINT;  // 0x400
constexpr NTSTATUS kStatusNotImplemented = static_cast<NTSTATUS>(0xC0000002L);
constexpr NTSTATUS kStatusInvalidDeviceRequest = static_cast<NTSTATUS>(0xC0000010L);
constexpr NTSTATUS kStatusSharingViolation = static_cast<NTSTATUS>(0xC0000043L);
constexpr NTSTATUS kStatusDeletePending = static_cast<NTSTATUS>(0xC0000056L);
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Information classes of GetFileInformationByHandleEx and
// SetFileInformationByHandle newer than the API level this is built for,
// by their fixed values, with the records they use.
constexpr auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
constexpr auto kFileIdExtdDirectoryInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(19);
constexpr auto kFileIdExtdDirectoryRestartInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(20);
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x01;
constexpr DWORD kDispositionPosixSemantics = 0x02;
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;

struct IdInfo128 {
    ULONGLONG VolumeSerialNumber;
    BYTE FileId[16];
};

struct IdExtdDirInfo {
    ULONG NextEntryOffset;
    ULONG FileIndex;
    LARGE_INTEGER CreationTime;
    LARGE_INTEGER LastAccessTime;
    LARGE_INTEGER LastWriteTime;
    LARGE_INTEGER ChangeTime;
    LARGE_INTEGER EndOfFile;
    LARGE_INTEGER AllocationSize;
    ULONG FileAttributes;
    ULONG FileNameLength;
    ULONG EaSize;
    ULONG ReparsePointTag;
    BYTE FileId[16];
    WCHAR FileName[1];
};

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

// Whether an open object lies on a server: only the redirectors answer this class.
bool IsOnServer(HANDLE handle) {
    FILE_REMOTE_PROTOCOL_INFO info{};
    return GetFileInformationByHandleEx(handle, FileRemoteProtocolInfo, &info, sizeof info) != 0;
}

int64_t Quad(const FILETIME& time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime);
}

// What the layer knows of an open object.
struct ObjectInfo {
    uint32_t Attributes = 0;
    uint32_t ReparseTag = 0;  // read only for a reparse point
    uint64_t Volume = 0;      // the volume's serial
    uint64_t Device = 0;      // with Index the identity (win32::IdentityFrom)
    uint64_t Index = 0;
    int64_t Size = 0;
    uint32_t Links = 1;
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

// Where a file system gives no file ID (some redirectors and NAS servers
// report 0), the identity checks compare what else marks the object: when it
// was made and, for a file, its last write and size. A file written meanwhile
// then counts as changed, which only ever refuses.
uint64_t StandInId(bool directory, int64_t creation, int64_t lastWrite, int64_t size) {
    uint64_t mixed = static_cast<uint64_t>(creation) * 0x9E3779B97F4A7C15ull;
    if (!directory) {
        mixed ^= static_cast<uint64_t>(lastWrite) * 0xC2B2AE3D27D4EB4Full;
        mixed ^= static_cast<uint64_t>(size) * 0x165667B19E3779F9ull;
    }
    mixed ^= mixed >> 29;
    return mixed | 1;
}

int Describe(HANDLE handle, ObjectInfo& info) {
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(handle, &data)) return static_cast<int>(GetLastError());
    info.Attributes = data.dwFileAttributes;
    info.Links = data.nNumberOfLinks;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if ((data.dwFileAttributes & kReparsePoint) &&
        GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
        info.ReparseTag = tag.ReparseTag;
    }
    info.Size =
        static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    info.ModifiedTime = UnixNanoseconds(data.ftLastWriteTime);
    info.AccessedTime = UnixNanoseconds(data.ftLastAccessTime);
    // The full ID and the 64-bit volume serial where the system has them
    // (Windows 8 and later): on ReFS the 64-bit index is not unique.
    IdInfo128 id{};
    if (GetFileInformationByHandleEx(handle, kFileIdInfo, &id, sizeof id)) {
        const win32::FileIdentity identity = win32::IdentityFrom(id.VolumeSerialNumber, id.FileId);
        info.Volume = id.VolumeSerialNumber;
        info.Device = identity.Device;
        info.Index = identity.Id;
    } else {
        info.Volume = data.dwVolumeSerialNumber;
        info.Device = info.Volume;
        info.Index = (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
    }
    if (info.Index == 0) {
        info.Device = info.Volume;
        info.Index = StandInId((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                               Quad(data.ftCreationTime), Quad(data.ftLastWriteTime), info.Size);
    }
    return 0;
}

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(other.Release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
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

// Refusals that mean "this system or file system does not have that call".
bool IsUnsupported(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_LEVEL ||
           error == ERROR_CALL_NOT_IMPLEMENTED;
}

// Another program has the file for a moment (a scanner, the indexer): a
// deletion tries again a few times before it reports it.
constexpr int kBusyAttempts = 5;
constexpr DWORD kBusyPauseMs = 60;

enum class Kind { File, Directory };

// The listing classes, best first: full file IDs and reparse tags; 64-bit
// file IDs; no IDs at all (every file system has this one).
enum class ListLevel { IdExtd = 0, IdBoth = 1, Full = 2 };

// What a listing record of any class gives of one entry. Creation and
// LastWrite are known only in the classes with IDs.
struct ListedRecord {
    ULONG Next = 0;  // the next record's offset; 0 for the last one
    uint32_t Attributes = 0;
    int64_t Size = 0;
    uint64_t Id = 0;
    uint64_t DeviceMix = 0;   // what the ID's upper half adds to the volume (IdentityFrom)
    uint32_t ReparseTag = 0;  // of a reparse point
    const WCHAR* Name = nullptr;
    size_t NameBytes = 0;
    int64_t Creation = 0;
    int64_t LastWrite = 0;
};

template <class Info>
ListedRecord CommonFields(const Info& info) {
    ListedRecord record;
    record.Next = info.NextEntryOffset;
    record.Attributes = info.FileAttributes;
    record.Size = info.EndOfFile.QuadPart;
    // Where a record has no field of its own for it, the tag of a reparse
    // point is given in place of the extended attributes' size.
    if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) record.ReparseTag = info.EaSize;
    record.Name = info.FileName;
    record.NameBytes = info.FileNameLength;
    return record;
}

ListedRecord ReadRecord(const char* bytes, ListLevel level) {
    switch (level) {
        case ListLevel::IdExtd: {
            const auto& info = *reinterpret_cast<const IdExtdDirInfo*>(bytes);
            ListedRecord record = CommonFields(info);
            record.Creation = info.CreationTime.QuadPart;
            record.LastWrite = info.LastWriteTime.QuadPart;
            const win32::FileIdentity identity = win32::IdentityFrom(0, info.FileId);
            record.Id = identity.Id;
            record.DeviceMix = identity.Device;
            record.ReparseTag =
                (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? info.ReparsePointTag : 0;
            return record;
        }
        case ListLevel::IdBoth: {
            const auto& info = *reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes);
            ListedRecord record = CommonFields(info);
            record.Creation = info.CreationTime.QuadPart;
            record.LastWrite = info.LastWriteTime.QuadPart;
            record.Id = static_cast<uint64_t>(info.FileId.QuadPart);
            if (record.Id == ~uint64_t{0}) record.Id = 0;
            return record;
        }
        default:
            return CommonFields(*reinterpret_cast<const FILE_FULL_DIR_INFO*>(bytes));
    }
}

}  // namespace

struct Directory::Impl {
    std::wstring Path;  // the \\?\ form, for the fallback opens
    Handle Dir;
    uint64_t Volume = 0;  // the volume's serial
    uint64_t Device = 0;  // with Index the directory's identity (win32::IdentityFrom)
    uint64_t Index = 0;
    // What follows may change while other threads work in the directory
    // (a walk on several threads, a shared directory).
    std::atomic<bool> Parked{false};
    bool Remote = false;  // on a network drive: calls that wait on the server have a time limit
    // A call on the server was given up: the server is taken to be gone, and
    // nothing more is asked of it through this directory or those below.
    std::shared_ptr<std::atomic<bool>> Stalled = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> Listing{false};  // a listing reads through Dir
    // The listing's file IDs are those the handles give: false once this
    // directory's "." was listed with another ID than its own handle has
    // (a file system that makes up listing IDs); its entries then carry none.
    std::atomic<bool> ListingIds{true};
    std::atomic<bool> StandInsAgree{false};  // see IdentityOf

    // The best listing class this volume answers.
    std::atomic<ListLevel> Level{ListLevel::IdExtd};

    // Opens one entry of this directory without following a reparse point
    // and checks it is what the caller expects: the right kind, and, when
    // the entry's identity is known, the same volume and file ID. 0, or the
    // system error code; a changed entry fails with 2, like one that is gone.
    // status, when asked for, receives the system's own code of a failed open.
    int OpenEntry(const DirectoryEntry& entry, Kind kind, ACCESS_MASK access, ULONG share,
                  Handle& out, ObjectInfo& info, NTSTATUS* status = nullptr) const {
        if (status) *status = 0;
        if (!Dir.Valid()) return ERROR_INVALID_HANDLE;
        if (Stalled->load()) return ERROR_SEM_TIMEOUT;
        const std::wstring name = Widen(entry.Name);
        if (!IsSingleName(name)) return ERROR_INVALID_NAME;
        std::optional<int> error = OpenRelative(name, kind, access, share, out, status);
        if (!error) error = OpenByPath(name, kind, access, share, out, status);
        if (*error != 0) return *error;
        if (const int described = Describe(out.Get(), info)) return described;
        if (Nt().Wine && !OpenedByThatName(out.Get(), name)) return ERROR_FILE_NOT_FOUND;
        return IsListedEntry(entry, kind, info) ? 0 : ERROR_FILE_NOT_FOUND;
    }

    // The open relative to the directory's handle. Nothing when this file
    // system cannot open relative to a handle at all and the path has to do.
    std::optional<int> OpenRelative(const std::wstring& name, Kind kind, ACCESS_MASK access,
                                    ULONG share, Handle& out, NTSTATUS* status) const {
        const NtFunctions& nt = Nt();
        if (!nt.CreateFile || !nt.ToDosError || name.size() * sizeof(wchar_t) >= 0xFFFF)
            return std::nullopt;
        // No backup intent: the run has only the rights of its user.
        const ULONG options =
            FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT |
            (kind == Kind::Directory ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE);
        UNICODE_STRING text;
        text.Buffer = const_cast<PWSTR>(name.c_str());
        text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
        text.MaximumLength = text.Length;
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, Dir.Get(), nullptr);
        IO_STATUS_BLOCK io;
        HANDLE handle = INVALID_HANDLE_VALUE;
        const NTSTATUS result = nt.CreateFile(&handle, access | SYNCHRONIZE, &attributes, &io,
                                              nullptr, 0, share, FILE_OPEN, options, nullptr, 0);
        if (result >= 0) {
            out.Reset(handle);
            return 0;
        }
        if (result == kStatusNotImplemented || result == kStatusInvalidDeviceRequest)
            return std::nullopt;
        // Any other refusal is the answer.
        if (status) *status = result;
        return static_cast<int>(nt.ToDosError(result));
    }

    // The checked path form: the same flags through the full path (backup
    // semantics only because CreateFileW opens no directory without).
    int OpenByPath(const std::wstring& name, Kind kind, ACCESS_MASK access, ULONG share,
                   Handle& out, NTSTATUS* status) const {
        const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT |
                            (kind == Kind::Directory ? FILE_FLAG_BACKUP_SEMANTICS : 0);
        HANDLE handle = CreateFileW(ChildPath(Path, name).c_str(), access, share, nullptr,
                                    OPEN_EXISTING, flags, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const int error = static_cast<int>(GetLastError());
            if (status && error == ERROR_SHARING_VIOLATION) *status = kStatusSharingViolation;
            return error;
        }
        out.Reset(handle);
        return 0;
    }

    // What was opened is of the kind asked for and, when the listing gave
    // the entry's identity, that very file, and not a link swapped in for
    // an entry listed as a plain file or directory.
    static bool IsListedEntry(const DirectoryEntry& entry, Kind kind, const ObjectInfo& info) {
        const bool isDirectory = (info.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (isDirectory != (kind == Kind::Directory)) return false;
        if (entry.Id == 0) return true;
        return info.Index == entry.Id && info.Device == entry.Device &&
               (info.Attributes & kReparsePoint) == (entry.Attributes & kReparsePoint);
    }

    // The identity a listing record gives its entry. Where a listing with
    // IDs gives 0 (some redirectors and NAS servers), the identity is made
    // from the entry's times and size, as Describe makes the handle's. Both
    // are checked on the directory's own "." entry, whatever the mask: an ID
    // the directory's handle does not have means this file system's listings
    // cannot be compared, and its entries carry none. Made-up identities are
    // used only once "." has shown they agree. device receives the other
    // half of the identity.
    uint64_t IdentityOf(const ListedRecord& record, ListLevel level, uint64_t& device) {
        device = Volume ^ record.DeviceMix;
        const bool isDirectory = (record.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const uint64_t listed =
            record.Id != 0 || level == ListLevel::Full
                ? record.Id
                : StandInId(isDirectory, record.Creation, record.LastWrite, record.Size);
        if (listed != 0 && record.NameBytes == sizeof(WCHAR) && record.Name[0] == L'.') {
            if (listed == Index && device == Device) {
                StandInsAgree = true;
            } else {
                ListingIds = false;
            }
        }
        if (!ListingIds) {
            device = 0;
            return 0;
        }
        if (record.Id == 0 && StandInsAgree) return listed;
        return record.Id;
    }

    // OpenEntry, trying again for a moment while another program has the
    // file open without sharing it, or is deleting it. Other refusals (no
    // access, read-only) do not pass by waiting and are reported at once.
    int OpenEntryPatiently(const DirectoryEntry& entry, ACCESS_MASK access, Handle& out,
                           ObjectInfo& info) const {
        for (int attempt = 1;; ++attempt) {
            NTSTATUS status = 0;
            const int error = OpenEntry(entry, Kind::File, access, kShareAll, out, info, &status);
            const bool busy = status == kStatusSharingViolation || status == kStatusDeletePending;
            if (!busy || attempt == kBusyAttempts) return error;
            Sleep(kBusyPauseMs);
        }
    }

    // Whether the listed file's name is gone, waiting a moment while the
    // deletion is pending on another program's handle.
    bool NameGone(const DirectoryEntry& entry, uint64_t index) const {
        for (int attempt = 1;; ++attempt) {
            Handle handle;
            ObjectInfo info;
            DirectoryEntry unchecked = entry;
            unchecked.Id = 0;
            NTSTATUS status = 0;
            const int error = OpenEntry(unchecked, Kind::File, FILE_READ_ATTRIBUTES, kShareAll,
                                        handle, info, &status);
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
            if (error == 0 && info.Index != index) return true;  // a new file of that name
            if (attempt == kBusyAttempts) return false;
            Sleep(kBusyPauseMs);
        }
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
    // The directory, kept alive while a listing reads through its handle.
    std::shared_ptr<Directory::Impl> Dir;
    Handle Own;  // a handle of its own while another listing reads through the directory's
    uint32_t Mask = 0;
    ListLevel Level = ListLevel::IdExtd;
    bool First = true;
    // The records of one call; shared with a timed read that may outlive the listing.
    std::shared_ptr<std::vector<char>> Buffer;
    size_t Pos = 0;
    bool Filled = false;
    // The entry last peeked. Its name is converted from the system's UTF-16
    // anyway, so it is kept here whole.
    DirectoryEntry Current;

    static constexpr size_t kBufferSize = 64 * 1024;

    HANDLE Read() const { return Own.Valid() ? Own.Get() : Dir->Dir.Get(); }

    // The record at the read position; moves on to the next one, or marks
    // the buffer used up after the last.
    ListedRecord Take() {
        const ListedRecord record = ReadRecord(Buffer->data() + Pos, Level);
        if (record.Next == 0 || Pos + record.Next >= Buffer->size()) {
            Filled = false;
        } else {
            Pos += record.Next;
        }
        return record;
    }

    // Reads the next records into the buffer; false at the end or on an error.
    bool Fill() {
        for (;;) {
            FILE_INFO_BY_HANDLE_CLASS type;
            switch (Level) {
                case ListLevel::IdExtd:
                    type = First ? kFileIdExtdDirectoryRestartInfo : kFileIdExtdDirectoryInfo;
                    break;
                case ListLevel::IdBoth:
                    type = First ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo;
                    break;
                default:
                    type = First ? FileFullDirectoryRestartInfo : FileFullDirectoryInfo;
                    break;
            }
            const DWORD error = Query(type);
            if (error == 0) {
                First = false;
                Pos = 0;
                Filled = true;
                return true;
            }
            if (First && IsUnsupported(error) && Level != ListLevel::Full) {
                Level = static_cast<ListLevel>(static_cast<int>(Level) + 1);
                Dir->Level = Level;
                continue;
            }
            // ERROR_NO_MORE_FILES is the end. Anything else (a network error)
            // ends the listing as well: what came before was real.
            return false;
        }
    }

    DWORD Query(FILE_INFO_BY_HANDLE_CLASS type) {
        if (!Buffer) Buffer = std::make_shared<std::vector<char>>(kBufferSize);
        if (Dir->Stalled->load()) return ERROR_SEM_TIMEOUT;
        const HANDLE handle = Read();
        if (!Dir->Remote) {
            return GetFileInformationByHandleEx(handle, type, Buffer->data(),
                                                static_cast<DWORD>(Buffer->size()))
                       ? 0
                       : GetLastError();
        }
        // A dead server would hold the call: it gets the network time limit,
        // and the directory and the buffer stay alive for a call given up.
        std::shared_ptr<Directory::Impl> dir = Dir;
        std::shared_ptr<std::vector<char>> buffer = Buffer;
        const std::optional<DWORD> result = win32::WithCancellableTimeLimit<DWORD>(
            [dir, buffer, handle, type]() -> std::optional<DWORD> {
                return GetFileInformationByHandleEx(handle, type, buffer->data(),
                                                    static_cast<DWORD>(buffer->size()))
                           ? 0
                           : GetLastError();
            });
        if (!result) {
            // The handle may stay busy with the call that was given up, and
            // the entries listed before would each wait on the server again.
            Buffer.reset();
            Dir->Stalled->store(true);
            return ERROR_SEM_TIMEOUT;
        }
        return *result;
    }

    ~Impl() {
        if (Dir && !Own.Valid()) Dir->Listing = false;
    }
};

// --- DirectoryListing ---------------------------------------------------------

DirectoryListing::DirectoryListing() = default;
DirectoryListing::DirectoryListing(DirectoryListing&&) noexcept = default;
DirectoryListing& DirectoryListing::operator=(DirectoryListing&&) noexcept = default;
DirectoryListing::~DirectoryListing() = default;

bool DirectoryListing::Next(DirectoryEntry& entry) {
    Name name;
    if (!Peek(name)) return false;
    Take(entry);
    return true;
}

// Records are decoded one per call here: the batch stays empty.
bool DirectoryListing::PeekFurther(Name& name) {
    if (!impl_) return false;
    for (;;) {
        if (!impl_->Filled && !impl_->Fill()) {
            Close();
            return false;
        }
        const ListedRecord record = impl_->Take();
        uint64_t device = 0;
        const uint64_t id = impl_->Dir->IdentityOf(record, impl_->Level, device);
        if (!PassesMask(record.Attributes, impl_->Mask)) continue;
        DirectoryEntry& entry = impl_->Current;
        entry.Name = Narrow(std::wstring_view(record.Name, record.NameBytes / sizeof(WCHAR)));
        entry.Attributes = record.Attributes;
        entry.Size = (record.Attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : record.Size;
        // The listing's own identity where the file system gives one; where
        // it gives none, the first look at the entry (ReadDetails) fills it.
        entry.Id = id;
        entry.Device = id != 0 ? device : 0;
        entry.ReparseTag = record.ReparseTag;
        entry.ModifiedTime = 0;
        entry.AccessedTime = 0;
        entry.HasDetails = false;
        detail::ReachCheckpoint(Checkpoint::AfterListing, entry.Name);
        name.Text = entry.Name;
        name.Attributes = entry.Attributes;
        return true;
    }
}

void DirectoryListing::Take(DirectoryEntry& entry) const {
    if (impl_) entry = impl_->Current;
}

void DirectoryListing::Close() {
    batch_ = Batch();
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
    win32::ExposePlaceholders();
    detail::ReachCheckpoint(Checkpoint::BeforeOpenRoot, path);
    auto impl = std::make_shared<Impl>();
    impl->Path = win32::LongPathForm(path);
    impl->Remote = win32::IsRemotePath(impl->Path);
    // The start directory is the user's choice: a junction there is followed.
    // From here on the run goes through this handle only.
    const std::wstring wide = impl->Path;
    auto open = [wide]() -> std::optional<Handle> {
        return Handle(
            CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                        kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    };
    std::optional<Handle> handle =
        impl->Remote ? win32::WithCancellableTimeLimit<Handle>(open) : open();
    if (!handle || !handle->Valid()) return result;
    impl->Dir = std::move(*handle);
    // A local path may lead to a share through a link or junction: what
    // decides is where the directory opened lies.
    if (!impl->Remote) impl->Remote = IsOnServer(impl->Dir.Get());
    ObjectInfo info;
    if (Describe(impl->Dir.Get(), info) != 0 || !(info.Attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return result;
    }
    impl->Volume = info.Volume;
    impl->Device = info.Device;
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
    // Junctions, directory links, mounted folders and cloud placeholders are never entered.
    if (!(entry.Attributes & FILE_ATTRIBUTE_DIRECTORY) || (entry.Attributes & kReparsePoint)) {
        return result;
    }
    detail::ReachCheckpoint(Checkpoint::BeforeOpenChild, entry.Name);
    Handle handle;
    ObjectInfo info;
    if (impl_->OpenEntry(entry, Kind::Directory, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                         kShareAll, handle, info) != 0) {
        return result;
    }
    // Checked on the object itself: the listing may be older than the entry.
    if ((info.Attributes & kReparsePoint) || info.Volume != impl_->Volume) return result;
    auto impl = std::make_shared<Impl>();
    impl->Path = ChildPath(impl_->Path, Widen(entry.Name));
    impl->Dir.Reset(handle.Release());
    impl->Volume = info.Volume;
    impl->Device = info.Device;
    impl->Index = info.Index;
    impl->Remote = impl_->Remote;
    impl->Stalled = impl_->Stalled;
    impl->Level = impl_->Level.load();
    impl->ListingIds = impl_->ListingIds.load();
    impl->StandInsAgree = impl_->StandInsAgree.load();
    result.impl_ = std::move(impl);
    return result;
}

bool Directory::IsOpen() const {
    return impl_ && impl_->Dir.Valid();
}
uint64_t Directory::Device() const {
    return impl_ ? impl_->Device : 0;
}
uint64_t Directory::Id() const {
    return impl_ ? impl_->Index : 0;
}

DirectoryListing Directory::List(uint32_t attributeMask) const {
    DirectoryListing listing;
    if (!IsOpen() || impl_->Parked) return listing;
    auto impl = std::make_unique<DirectoryListing::Impl>();
    impl->Dir = impl_;
    impl->Mask = attributeMask;
    impl->Level = impl_->Level;
    if (impl_->Listing.exchange(true)) {
        // A second listing at the same time: a handle of its own, so that
        // its place in the directory is its own too.
        HANDLE own = ReOpenFile(impl_->Dir.Get(), FILE_LIST_DIRECTORY | SYNCHRONIZE, kShareAll,
                                FILE_FLAG_BACKUP_SEMANTICS);
        if (own == INVALID_HANDLE_VALUE) return listing;
        impl->Own.Reset(own);
    }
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
    entry.Device = info.Device;
    entry.ReparseTag = info.ReparseTag;
    entry.ModifiedTime = info.ModifiedTime;
    entry.AccessedTime = info.AccessedTime;
    entry.HasDetails = true;
    return 0;
}

int Directory::SetFileAttributesTo(DirectoryEntry& entry, uint32_t attributes,
                                   SavedAttributes* saved) const {
    if (saved) *saved = SavedAttributes{};
    if (!IsOpen()) return ERROR_INVALID_HANDLE;
    detail::ReachCheckpoint(Checkpoint::BeforeSetAttributes, entry.Name);
    Handle handle;
    ObjectInfo info;
    if (const int error =
            impl_->OpenEntry(entry, Kind::File, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                             kShareAll, handle, info)) {
        // A file with other names is not changed anyway: reading is enough
        // there, and its permissions may allow no more.
        if (error != ERROR_ACCESS_DENIED ||
            impl_->OpenEntry(entry, Kind::File, FILE_READ_ATTRIBUTES, kShareAll, handle, info) !=
                0 ||
            info.Links <= 1) {
            return error;
        }
    }
    const bool clearing = (attributes & FILE_ATTRIBUTE_READONLY) == 0;
    if (info.Links > 1) {
        // The attributes belong to the file, which all its names share:
        // clearing read-only here would unprotect it under its other names.
        // The deletion removes this name without the change (see DeleteFileAt).
        if (!clearing && !(info.Attributes & FILE_ATTRIBUTE_READONLY)) return ERROR_ACCESS_DENIED;
        entry.Attributes = (entry.Attributes & ~faReadOnly) | (clearing ? 0 : faReadOnly);
        return 0;
    }
    // Only the read-only bit changes: hidden and system stay as they are,
    // also while a deletion that may still fail is pending.
    const uint32_t now =
        (info.Attributes & ~FILE_ATTRIBUTE_READONLY) | (attributes & FILE_ATTRIBUTE_READONLY);
    if (now != info.Attributes) {
        if (const int error = Impl::WriteAttributes(handle.Get(), now)) return error;
        if (saved) {
            saved->Valid = true;
            saved->Native = info.Attributes;
        }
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

// NTFS keeps no count of a directory's subdirectories.
bool Directory::HasNoSubdirectories(const DirectoryEntry&) const {
    return false;
}

bool Directory::IsSymbolicLink(const DirectoryEntry& entry) const {
    // The listing reads the attribute word whole, reparse bit included, and
    // the tag with it. Only a name surrogate (a symbolic link, a junction)
    // stands for another object: a placeholder, a deduplicated or a
    // compressed file is the file itself. A tag not known is read on the
    // entry as it is now; where the system gives none at all (Wine's links
    // of its host), every reparse point is taken for a link, as before.
    if (!(entry.Attributes & kReparsePoint)) return false;
    uint32_t tag = entry.ReparseTag;
    if (tag == 0 && IsOpen()) {
        const Kind kind =
            (entry.Attributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Directory : Kind::File;
        Handle handle;
        ObjectInfo info;
        if (impl_->OpenEntry(entry, kind, FILE_READ_ATTRIBUTES, kShareAll, handle, info) == 0)
            tag = info.ReparseTag;
    }
    return tag == 0 || IsReparseTagNameSurrogate(tag) != 0;
}

int Directory::DeleteFileAt(const DirectoryEntry& entry) const {
    if (!IsOpen()) return ERROR_INVALID_HANDLE;
    detail::ReachCheckpoint(Checkpoint::BeforeDelete, entry.Name);
    Handle handle;
    ObjectInfo info;
    // Opened as the link itself when it is one: the link goes, its target stays.
    if (const int error =
            impl_->OpenEntryPatiently(entry, DELETE | FILE_READ_ATTRIBUTES, handle, info)) {
        return error;
    }
    // A file with other names whose read-only bit the caller cleared is
    // deleted without changing it (SetFileAttributesTo left it alone).
    // Anything else that is read-only is refused with 5, as DeleteFileW is.
    const bool readOnly = (info.Attributes & FILE_ATTRIBUTE_READONLY) != 0;
    const bool ignoreReadOnly = readOnly && info.Links > 1 && !(entry.Attributes & faReadOnly);
    if (readOnly && !ignoreReadOnly) return ERROR_ACCESS_DENIED;

    // POSIX semantics remove the name when this handle closes, even while
    // other programs still hold the file open (Windows 10 1709 and later, NTFS).
    DWORD flags = kDispositionDelete | kDispositionPosixSemantics;
    if (ignoreReadOnly) flags |= kDispositionIgnoreReadOnly;
    if (SetFileInformationByHandle(handle.Get(), kFileDispositionInfoEx, &flags, sizeof flags)) {
        return 0;
    }
    const DWORD exError = GetLastError();
    if (!IsUnsupported(exError)) return static_cast<int>(exError);

    // The classic disposition (FAT, exFAT, some servers, older systems):
    // the name goes only once every handle to the file is closed.
    Handle attributesHandle;
    if (ignoreReadOnly) {
        // Cleared just for the deletion and put back through the same
        // handle right after it, for the names that stay.
        ObjectInfo again;
        if (const int error =
                impl_->OpenEntry(entry, Kind::File, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                 kShareAll, attributesHandle, again)) {
            return error;
        }
        if (const int error = Impl::WriteAttributes(attributesHandle.Get(),
                                                    info.Attributes & ~FILE_ATTRIBUTE_READONLY)) {
            return error;
        }
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    const BOOL marked = SetFileInformationByHandle(handle.Get(), FileDispositionInfo, &disposition,
                                                   sizeof disposition);
    const int markError = marked ? 0 : static_cast<int>(GetLastError());
    if (ignoreReadOnly) Impl::WriteAttributes(attributesHandle.Get(), info.Attributes);
    if (markError != 0) return markError;
    handle.Reset();
    attributesHandle.Reset();
    // Another program holding the file keeps its name until it lets go: the
    // deletion has not happened yet, and may never if it is undone.
    return impl_->NameGone(entry, info.Index) ? 0 : ERROR_SHARING_VIOLATION;
}

// Handles are no scarce resource on Windows (millions per process), and the
// walk goes through them, not through paths: parking keeps the handle.
void Directory::Park() {
    if (impl_) impl_->Parked = true;
}

bool Directory::IsParked() const {
    return impl_ && impl_->Parked;
}

intptr_t Directory::NativeHandle() const {
    return IsOpen() ? reinterpret_cast<intptr_t>(impl_->Dir.Get()) : -1;
}

bool Directory::ReopenFromChild(const Directory& child, int* error) {
    // A parked directory keeps its handle here: nothing is opened.
    if (error != nullptr) *error = 0;
    if (!impl_ || !child.IsOpen()) return false;
    impl_->Parked = false;
    return IsOpen();
}

// --- Paths ----------------------------------------------------------------

std::string JoinPath(const std::string& dir, const std::string& name) {
    // A drive root such as C:\ already ends in the separator, and so does
    // the root of a share, \\server\share\.
    if (dir.size() <= 3 || dir.back() == '\\') return dir + name;
    return dir + "\\" + name;
}

void AppendToPath(std::string& dir, std::string_view name) {
    // The same rule as JoinPath.
    if (dir.size() > 3 && dir.back() != '\\') dir.push_back('\\');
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
    // Escaped after upper-casing, which would turn "\n" into "\N".
    return EscapeForDisplay(result);
}

}  // namespace tidora
