// Drives, the current and the program directory, and the whole-file reads
// and replacements of the settings, on Windows.
#include "engine/win32/Win32Api.h"
// After windows.h, which it needs.
#include <winnetwk.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/FileSystem.h"
#include "engine/win32/Win32Text.h"
#include "engine/win32/Win32TimeLimit.h"

namespace tidora {

using win32::LongPathForm;
using win32::Narrow;
using win32::Widen;

namespace {

// "C:\" for "c:", "C:" or "c:\temp"; empty when text does not begin with a drive letter.
std::string LetterRoot(const std::string& text) {
    if (text.size() < 2 || text[1] != ':') return {};
    char letter = text[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return {};
    return std::string(1, letter) + ":\\";
}

// No "insert a disk" box for an empty floppy or CD drive: the call just fails.
class QuietDriveErrors {
public:
    QuietDriveErrors() {
        SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_);
    }
    ~QuietDriveErrors() { SetThreadErrorMode(old_, nullptr); }
    QuietDriveErrors(const QuietDriveErrors&) = delete;
    QuietDriveErrors& operator=(const QuietDriveErrors&) = delete;

private:
    DWORD old_ = 0;
};

class Win32Drives final : public DriveServices {
public:
    std::vector<DriveInfo> DriveRoots() override {
        std::vector<DriveInfo> drives;
        const DWORD present = GetLogicalDrives();
        QuietDriveErrors quiet;
        for (int i = 0; i < 26; ++i) {
            if (!(present & (1u << i))) continue;
            const char letter = static_cast<char>('A' + i);
            DriveInfo drive;
            drive.Root = std::string(1, letter) + ":\\";
            drive.Text = std::string(1, letter) + ":";
            const std::wstring root = Widen(drive.Root);
            const UINT kind = GetDriveTypeW(root.c_str());
            std::wstring name;
            if (kind == DRIVE_REMOTE) {
                // Answered from the connection table: a dead server does not hold it up.
                const wchar_t device[] = {static_cast<wchar_t>(letter), L':', L'\0'};
                std::vector<wchar_t> buffer(1024);
                DWORD length = static_cast<DWORD>(buffer.size());
                DWORD result = WNetGetConnectionW(device, buffer.data(), &length);
                if (result == ERROR_MORE_DATA) {
                    buffer.resize(length + 1);
                    length = static_cast<DWORD>(buffer.size());
                    result = WNetGetConnectionW(device, buffer.data(), &length);
                }
                // A remembered connection that is not there now: nothing to clean,
                // and every look at it would wait for the server.
                if (result == ERROR_CONNECTION_UNAVAIL) continue;
                if (result == NO_ERROR) name = buffer.data();
            } else if (kind != DRIVE_NO_ROOT_DIR) {
                wchar_t label[MAX_PATH + 1] = {};
                if (GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr,
                                          nullptr, nullptr, 0)) {
                    name = label;
                }
            }
            // Appended in two steps: GCC 12 warns of an overlap that cannot
            // happen in " " + std::string&& once optimised.
            if (!name.empty()) {
                drive.Text += ' ';
                drive.Text += Narrow(name);
            }
            drives.push_back(std::move(drive));
        }
        return drives;
    }

    int GetDriveKind(const std::string& root) override {
        std::string text = root;
        if (text.size() == 2 && text[1] == ':') text += "\\";
        return static_cast<int>(GetDriveTypeW(Widen(text).c_str()));
    }

    std::string DriveRootOf(const std::string& path) override {
        std::string text = path;
        if (text.rfind("\\\\?\\UNC\\", 0) == 0) {
            text = "\\\\" + text.substr(8);
        } else if (text.rfind("\\\\?\\", 0) == 0) {
            text = text.substr(4);
        }
        if (std::string root = LetterRoot(text); !root.empty()) return root;
        if (text.rfind("\\\\", 0) == 0) {
            // \\server\share\ of a network path.
            const size_t server = text.find('\\', 2);
            if (server == std::string::npos) return text + "\\";
            const size_t share = text.find('\\', server + 1);
            return (share == std::string::npos ? text : text.substr(0, share)) + "\\";
        }
        // Relative, or "\" alone: the current drive.
        return LetterRoot(CurrentDirectory());
    }
};

std::string WithoutLastComponent(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) return {};
    std::string dir = path.substr(0, slash);
    if (dir.size() == 2 && dir[1] == ':') dir += "\\";  // the program lies in a drive root
    return dir;
}

int LastError() {
    return static_cast<int>(GetLastError());
}

bool WriteAll(HANDLE file, std::string_view contents) {
    while (!contents.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(contents.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, contents.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        contents.remove_prefix(written);
    }
    return true;
}

// Another program (a scanner, the indexer, a backup) may hold the file for
// a moment: a few more tries before the refusal counts.
template <typename Attempt>
DWORD Patiently(Attempt attempt) {
    for (int tries = 1;; ++tries) {
        const DWORD error = attempt();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || tries == 5) {
            return error;
        }
        Sleep(60);
    }
}

// GetFileAttributesW, with the network time limit where the path is on a
// server, which a dead connection would otherwise hold for minutes.
DWORD AttributesOf(const std::string& path) {
    const std::wstring wide = LongPathForm(path);
    if (!win32::IsRemotePath(wide)) return GetFileAttributesW(wide.c_str());
    const std::optional<DWORD> attributes = win32::WithCancellableTimeLimit<DWORD>(
        [wide]() -> std::optional<DWORD> { return GetFileAttributesW(wide.c_str()); });
    return attributes ? *attributes : INVALID_FILE_ATTRIBUTES;
}

}  // namespace

void SilenceSystemErrorBoxes() {
    // For the whole process, threads to come included, and added to what the
    // process was started with (the parent's mode is inherited).
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    win32::ExposePlaceholders();
}

DriveServices& SystemDrives() {
    static Win32Drives drives;
    return drives;
}

std::string CurrentDirectory() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return Narrow(buffer);
        }
        buffer.resize(length);
    }
}

bool SetCurrentDirectoryTo(const std::string& path) {
    if (path.empty()) return false;
    // The current directory is a Win32 path: one whose names it would
    // change ("keep." is "keep" there) would enter another directory.
    if (!win32::Win32PathsCarryAll(LongPathForm(path))) return false;
    // A directory on a server that does not answer in time is not entered;
    // one that just answered is.
    if (win32::IsRemotePath(LongPathForm(path)) && !DirectoryExists(path)) return false;
    return SetCurrentDirectoryW(Widen(path).c_str()) != 0;
}

std::string ProgramDirectory() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return WithoutLastComponent(Narrow(buffer));
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool DirectoryExists(const std::string& path) {
    if (path.empty()) return false;
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const std::string& path) {
    if (path.empty()) return false;
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

// A new file beside target, named temporary, so that the rename stays on
// its volume; INVALID_HANDLE_VALUE with the last error set.
HANDLE CreateTemporaryBeside(const std::wstring& target, std::wstring& temporary) {
    static std::atomic<unsigned> counter{0};
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = target + L".~" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(counter.fetch_add(1)) + L".tmp";
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    return file;
}

// One try at giving the written copy the target's name; 0 or the system
// error code. The data is on the disk already (flushed before); the rename
// is the file system's own journalled step. MOVEFILE_WRITE_THROUGH would
// only matter for a move that copies, which this never is.
DWORD PutInPlace(const std::wstring& temporary, const std::wstring& target) {
    // ReplaceFileW keeps what belongs to the file rather than to its
    // contents: its permissions, attributes, creation time and streams.
    // Wine's keeps none of them and leaves a copy of its own behind
    // whenever it fails; there a plain rename does as well.
    if (win32::RunningUnderWine()) {
        return MoveFileExW(temporary.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   ? 0
                   : GetLastError();
    }
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                            REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                            nullptr, nullptr)
                   ? 0
                   : GetLastError();
    }
    // The first write; should the file appear meanwhile, the next attempt replaces it.
    if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? ERROR_SHARING_VIOLATION
                                                                       : error;
}

}  // namespace

int ReplaceFileAtomically(const std::string& path, std::string_view contents) {
    const std::wstring target = LongPathForm(path);
    if (target.empty()) return ERROR_INVALID_NAME;
    // Windows refuses to replace a read-only file; Wine would replace it.
    const DWORD existing = GetFileAttributesW(target.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY)) {
        return ERROR_ACCESS_DENIED;
    }
    std::wstring temporary;
    HANDLE file = CreateTemporaryBeside(target, temporary);
    if (file == INVALID_HANDLE_VALUE) return LastError();

    const bool written = WriteAll(file, contents) && FlushFileBuffers(file);
    const int writeError = written ? 0 : LastError();
    CloseHandle(file);
    if (!written) {
        DeleteFileW(temporary.c_str());
        return writeError;
    }
    detail::ReachCheckpoint(Checkpoint::InsideReplace, path);
    const DWORD replaced = Patiently([&]() -> DWORD { return PutInPlace(temporary, target); });
    if (replaced == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
        replaced == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
        // The old file was moved out of the way but the new one could not
        // take its name: the new contents are put there by a plain rename.
        if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
        return LastError();  // the copy stays: it is all there is of the settings now
    }
    if (replaced != 0) {
        // 1175 among them: the old file could not be replaced and is as it was.
        DeleteFileW(temporary.c_str());
        return static_cast<int>(replaced);
    }
    return 0;
}

FileUpdateLock::FileUpdateLock(const std::string& path) {
    const std::wstring target = LongPathForm(path);
    if (target.empty()) return;
    HANDLE file = CreateFileW((target + L".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    // No lock file can be made here: the write cannot make its copy either.
    if (file == INVALID_HANDLE_VALUE) return;
    const ULONGLONG deadline = GetTickCount64() + kFileLockWaitMs;
    for (;;) {
        OVERLAPPED at{};
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            handle_ = reinterpret_cast<intptr_t>(file);
            return;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) break;
        if (GetTickCount64() >= deadline) {
            error_ = static_cast<int>(error);
            break;
        }
        Sleep(2);
    }
    CloseHandle(file);
}

FileUpdateLock::~FileUpdateLock() {
    // Closing the handle releases the lock.
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool ReadFileLimited(const std::string& path, size_t maxBytes, std::string& contents) {
    contents.clear();
    if (path.empty()) return false;
    HANDLE file = CreateFileW(LongPathForm(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    std::vector<char> buffer(64 * 1024);
    while (contents.size() < maxBytes) {
        const DWORD want =
            static_cast<DWORD>(std::min<size_t>(buffer.size(), maxBytes - contents.size()));
        DWORD got = 0;
        if (!ReadFile(file, buffer.data(), want, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        contents.append(buffer.data(), got);
    }
    CloseHandle(file);
    if (!ok) contents.clear();
    return ok;
}

}  // namespace tidora
