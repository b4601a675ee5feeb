/*
 * Runs a copy of the program as a separate process and reads and works its windows through Win32
 * calls and messages. Program's constructor lays out the directory, then Start creates the process
 * and fills process_ and main_, on which Item, WaitForWindow and the list view readers depend.
 * Top-level windows are looked up by FindTopWindow, polled through WaitUntil because they appear
 * in the program's own time. Plain text messages are carried between processes by the system,
 * while list view structures and status bar text have to go through RemoteBuffer. The free
 * functions that take an HWND need no Program object.
 */
#include "WindowDriver.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "ui/core/FormTables.h"
#include "ui/win32/ControlIds.h"

namespace tidora::windowtest {

namespace fs = std::filesystem;

namespace {

// What FindTopWindow looks for and what it found, handed to the EnumWindows callback through its
// LPARAM. A null Caption accepts any caption, and a null Exclude leaves no window out.
struct FoundWindow {
    DWORD Process;
    HWND Exclude;
    const std::wstring* Caption;
    HWND Found = nullptr;
};

// TRUE lets the enumeration go on, FALSE ends it at the first match, so Found is the topmost
// matching window.
BOOL CALLBACK FindWindowOf(HWND window, LPARAM param) {
    auto* find = reinterpret_cast<FoundWindow*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != find->Process || window == find->Exclude || !IsWindowVisible(window))
        return TRUE;
    wchar_t caption[512] = {};
    GetWindowTextW(window, caption, 512);
    // The whole caption has to match, case included: "Tidora 1.2" does not find "Tidora 1.2 -
    // Startinformation".
    if (find->Caption != nullptr && *find->Caption != caption) return TRUE;
    find->Found = window;
    return FALSE;
}

HWND FindTopWindow(DWORD process, HWND exclude, const std::wstring* caption) {
    FoundWindow find{process, exclude, caption};
    EnumWindows(FindWindowOf, reinterpret_cast<LPARAM>(&find));
    return find.Found;
}

// A buffer in another process's memory, for the messages that pass a
// pointer the system does not carry over.
class RemoteBuffer {
public:
    RemoteBuffer(DWORD processId, size_t size) : size_(size) {
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE,
                               processId);
        if (process_ == nullptr) throw std::runtime_error("OpenProcess failed");
        // The pages come zero-filled, and the address means something only in the other process.
        memory_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
        if (memory_ == nullptr) throw std::runtime_error("VirtualAllocEx failed");
    }
    ~RemoteBuffer() {
        // MEM_RELEASE demands a size of 0 and frees the whole allocation. It needs the process
        // handle, so the handle is closed after it.
        VirtualFreeEx(process_, memory_, 0, MEM_RELEASE);
        CloseHandle(process_);
    }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;
    // For offsets and for passing in messages only: dereferencing it here would touch this
    // process's memory, not the program's.
    char* Address() const { return static_cast<char*>(memory_); }
    void Write(size_t offset, const void* data, size_t bytes) const {
        WriteProcessMemory(process_, Address() + offset, data, bytes, nullptr);
    }
    void Read(size_t offset, void* data, size_t bytes) const {
        ReadProcessMemory(process_, Address() + offset, data, bytes, nullptr);
    }
    // Copies everything from offset to the end of the buffer, then cuts at the first null. wcsnlen
    // keeps the search inside the copy when there is no null.
    std::wstring ReadText(size_t offset) const {
        std::wstring text((size_ - offset) / sizeof(wchar_t), L'\0');
        Read(offset, text.data(), text.size() * sizeof(wchar_t));
        text.resize(wcsnlen(text.c_str(), text.size()));
        return text;
    }

private:
    HANDLE process_ = nullptr;
    void* memory_ = nullptr;
    size_t size_;
};

}  // namespace

fs::path ProgramUnderTest() {
    const char* given = std::getenv("TIDORA_EXE");
    if (given == nullptr) throw std::runtime_error("TIDORA_EXE names no program");
    std::string path = given;
    // A path from the Linux root is turned round: "/build/tidora.exe" becomes
    // "Z:\build\tidora.exe". Any other path is used as given.
    if (!path.empty() && path.front() == '/') {
        std::replace(path.begin(), path.end(), '/', '\\');
        path = "Z:" + path;
    }
    return fs::path(path);
}

// The process id and a running number keep directories apart, between test processes and within
// one. A directory left by an earlier process with the same id is cleared first, so the test
// starts with an empty one.
TempDir::TempDir() {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    static int made = 0;
    path_ = fs::path(temp) / ("tidora-window-" + std::to_string(GetCurrentProcessId()) + "-" +
                              std::to_string(++made));
    fs::remove_all(path_);
    fs::create_directories(path_);
}

// The error_code overload keeps a file that cannot be removed from throwing out of the destructor.
TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// Makes the directories above the file and replaces a file already there. Binary mode writes
// "\r\n" as it stands; text mode would turn it into "\r\r\n".
void WriteFile(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

// A file that cannot be opened gives an empty string, so a test can poll for a setting before the
// file has been written.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> FilesUnder(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), dir).string());
    }
    // The directory iterator promises no order, so sorting is what lets a test compare the result
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

Program::Program(const fs::path& dir, const std::string& ini) : dir_(dir) {
    fs::create_directories(dir_);
    const fs::path program = ProgramUnderTest();
    fs::copy_file(program, dir_ / "tidora.exe", fs::copy_options::overwrite_existing);
    const fs::path help = program.parent_path() / "Tidora.HLP";
    if (fs::exists(help))
        fs::copy_file(help, dir_ / "Tidora.HLP", fs::copy_options::overwrite_existing);
    // With an empty ini nothing is written, and a test can put its own Tidora.INI there before
    // Start.
    if (!ini.empty()) WriteFile(dir_ / "Tidora.INI", ini);
}

Program::~Program() {
    // The handle is null until Start has created a process, so a Program that was never started
    // has nothing to end or close.
    if (process_.hProcess != nullptr) {
        // A wait of 0 ms only asks whether the program still runs. TerminateProcess returns before
        // the process has ended, hence the second wait: a running tidora.exe cannot be deleted,
        // and the directory is often removed right afterwards.
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.hProcess, 1);
            WaitForSingleObject(process_.hProcess, 5000);
        }
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }
}

void Program::Start(const std::vector<std::wstring>& environment) {
    // This process's environment with the extra variables in front.
    std::wstring block;
    // Each variable ends in a null and one more null ends the block, so {"A=1"} gives "A=1", null,
    // the inherited variables with their nulls, null.
    for (const std::wstring& variable : environment) block += variable + L'\0';
    wchar_t* own = GetEnvironmentStringsW();
    for (const wchar_t* p = own; *p != 0; p += wcslen(p) + 1) block += std::wstring(p) + L'\0';
    FreeEnvironmentStringsW(own);
    block += L'\0';

    const std::wstring exe = (dir_ / "tidora.exe").wstring();
    // CreateProcessW may write to its command line, so it gets a string of its own to change. The
    // quotes keep a path with spaces together as one argument.
    std::wstring command = L"\"" + exe + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // CREATE_UNICODE_ENVIRONMENT is needed because the block holds wide characters; without the
    // flag it would be read as ANSI.
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, block.data(), dir_.wstring().c_str(), &startup,
                        &process_)) {
        throw std::runtime_error("tidora.exe could not be started");
    }
    const std::wstring title = L"Tidora 1.2";
    // The result of the wait shows in main_, which stays null when the time runs out. process_ is
    // already filled by then, so the destructor still ends the program after the throw below.
    WaitUntil([&] {
        main_ = FindTopWindow(process_.dwProcessId, nullptr, &title);
        return main_ != nullptr;
    });
    if (main_ == nullptr) throw std::runtime_error("the main window never showed");
}

HWND Program::Item(std::string_view name) const {
    return win32ui::FindControl(main_, MainForm(), name);
}

// Waits 20 s at most. A program still running then gives STILL_ACTIVE (259) in place of an exit
// code.
DWORD Program::WaitForExit() {
    WaitForSingleObject(process_.hProcess, 20000);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
}

// The main window is excluded because a message box can bear the same caption: a search for
// "Tidora 1.2" would otherwise return the main window at once. Null when nothing shows within
// WaitUntil's limit.
HWND Program::WaitForWindow(const std::wstring& caption) {
    HWND found = nullptr;
    WaitUntil([&] {
        found = FindTopWindow(process_.dwProcessId, main_, &caption);
        return found != nullptr;
    });
    return found;
}

// A true answer takes the full 500 ms, a false one comes as soon as the window shows.
bool Program::NoWindow(const std::wstring& caption) {
    return !WaitUntil(
        [&] { return FindTopWindow(process_.dwProcessId, main_, &caption) != nullptr; },
        std::chrono::milliseconds(500));
}

std::wstring Program::MessageText(HWND box) {
    // The message box's text is its static control 0xFFFF.
    return Text(GetDlgItem(box, 0xFFFF));
}

// A window that is only hidden counts as gone too. The wait ends at WaitUntil's limit in either
// case.
void Program::WaitGone(HWND window) {
    WaitUntil([&] { return !IsWindow(window) || !IsWindowVisible(window); });
}

// The buffer holds an LVITEMW at offset 0 and the text right behind it, and pszText points to that
// text as the program sees it. The structure is read by the program, so both processes must lay
// out LVITEMW alike, which means the same bitness. Texts are cut at 1023 characters.
std::vector<std::wstring> Program::ListViewRows(HWND listView, int column) const {
    std::vector<std::wstring> rows;
    const auto count = SendMessageW(listView, LVM_GETITEMCOUNT, 0, 0);
    constexpr size_t kTextChars = 1024;
    RemoteBuffer buffer(process_.dwProcessId, sizeof(LVITEMW) + kTextChars * sizeof(wchar_t));
    for (LRESULT row = 0; row < count; ++row) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(row);
        item.iSubItem = column;
        item.pszText = reinterpret_cast<wchar_t*>(buffer.Address() + sizeof(LVITEMW));
        item.cchTextMax = static_cast<int>(kTextChars);
        buffer.Write(0, &item, sizeof(item));
        // Empties the text before each row, so that a row for which the control writes nothing
        // reads as empty and not as the row before it.
        const wchar_t nothing = 0;
        buffer.Write(sizeof(LVITEMW), &nothing, sizeof(nothing));
        SendMessageW(listView, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(buffer.Address()));
        rows.push_back(buffer.ReadText(sizeof(LVITEMW)));
    }
    return rows;
}

RECT Program::ListViewRowRect(HWND listView, int row) const {
    RemoteBuffer buffer(process_.dwProcessId, sizeof(RECT));
    RECT place{};
    // The message takes the wanted part of the row in left and overwrites the whole RECT with the
    // answer, so the same buffer is written first and then read back.
    place.left = LVIR_BOUNDS;
    buffer.Write(0, &place, sizeof(place));
    SendMessageW(listView, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(buffer.Address()));
    buffer.Read(0, &place, sizeof(place));
    return place;
}

// SB_GETTEXTW is given no buffer length, so the text with its null has to fit in the 1024
// characters. The null written first makes an unanswered message read as empty.
std::wstring Program::StatusText(HWND statusBar) const {
    constexpr size_t kTextChars = 1024;
    RemoteBuffer buffer(process_.dwProcessId, kTextChars * sizeof(wchar_t));
    const wchar_t nothing = 0;
    buffer.Write(0, &nothing, sizeof(nothing));
    // In simple mode the first part is the simple text.
    SendMessageW(statusBar, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(buffer.Address()));
    return buffer.ReadText(0);
}

// WM_GETTEXT is sent because GetWindowTextW does not read controls of another process. For
// "&Delete" length is 7, the buffer holds 8 with the null, and got is 7 again. A program that
// hangs costs up to 5 s a message and leaves length and got at 0, so the text is empty.
std::wstring Text(HWND window) {
    DWORD_PTR length = 0;
    SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length);
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 5000, &got);
    text.resize(got);
    return text;
}

void SetEditText(HWND window, const std::wstring& text) {
    SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// LB_GETTEXT takes no buffer size, so each row's length is asked first and one character added for
// the null, which the resize drops again. The list must not change while it is read.
std::vector<std::wstring> ListBoxRows(HWND listBox) {
    std::vector<std::wstring> rows;
    const auto count = SendMessageW(listBox, LB_GETCOUNT, 0, 0);
    for (LRESULT row = 0; row < count; ++row) {
        const auto length = SendMessageW(listBox, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        SendMessageW(listBox, LB_GETTEXT, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(length));
        rows.push_back(text);
    }
    return rows;
}

// Reads the entries of the drop-down list, not the text in the edit field, in the same two steps
// as ListBoxRows.
std::vector<std::wstring> ComboRows(HWND combo) {
    std::vector<std::wstring> rows;
    const auto count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT row = 0; row < count; ++row) {
        const auto length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(row), 0);
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(length));
        rows.push_back(text);
    }
    return rows;
}

// A three-state box in its indeterminate state counts as not checked.
bool Checked(HWND checkBox) {
    return SendMessageW(checkBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Click(HWND button) {
    PostMessageW(button, BM_CLICK, 0, 0);
}

void ClickAndWait(HWND button) {
    SendMessageW(button, BM_CLICK, 0, 0);
}

// A high word of 0 and an lParam of 0 make the message look like a menu choice. It is posted, so a
// modal dialog the command opens does not hold up the caller.
void PostCommand(HWND window, int id) {
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

// GetFocus sees only the calling thread's queue, hence GetGUIThreadInfo, which fails unless cbSize
// is set. Null when no window of that thread has the focus.
HWND Focused(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

void PressKey(HWND window, WPARAM key) {
    HWND target = Focused(window);
    if (target == nullptr) target = window;
    const UINT scan = MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
    // The low word is the repeat count and the scan code starts at bit 16; the key-up adds bit 30
    // (was down) and bit 31 (being released). For Enter, scan code 0x1C, that is 0x001C0001 and
    // then 0xC01C0001.
    PostMessageW(target, WM_KEYDOWN, key, 1 | (static_cast<LPARAM>(scan) << 16));
    PostMessageW(target, WM_KEYUP, key,
                 1 | (static_cast<LPARAM>(scan) << 16) | (LPARAM{1} << 30) | (LPARAM{1} << 31));
}

// IsWindowVisible is also false for a control whose parent window is hidden.
bool Visible(HWND window) {
    return IsWindowVisible(window) != FALSE;
}

// Tells the window's own state only: a control in a disabled dialog can still count as enabled.
bool Enabled(HWND window) {
    return IsWindowEnabled(window) != FALSE;
}

// The condition is tested before the clock, so it runs at least once and once more after the last
// sleep. The limit does not interrupt a condition that is itself slow.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void Screenshot(const std::string& name) {
    const char* dir = std::getenv("TIDORA_SCREENSHOTS");
    if (dir == nullptr || *dir == 0) return;
    // Let the windows paint what the last message changed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A positive height makes the rows run from the bottom up, the usual order in a BMP file, so
    // the bits can be written as they are.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    // BMP rows are padded to a multiple of 4 bytes: a width of 1366 gives 4098 bytes, and 4101 &
    // ~3 makes that 4100.
    const DWORD stride = static_cast<DWORD>((width * 3 + 3) & ~3);
    const DWORD imageBytes = stride * static_cast<DWORD>(height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
    file.bfSize = file.bfOffBits + imageBytes;
    // The directory may come as a Linux path, as in ProgramUnderTest, but here the slashes of a
    // relative path are turned too. It has to exist already, since ofstream creates no
    // directories.
    std::string path = std::string(dir);
    std::replace(path.begin(), path.end(), '/', '\\');
    if (!path.empty() && path.front() == '\\') path = "Z:" + path;
    std::ofstream out(fs::path(path) / (name + ".bmp"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(info.bmiHeader));
    out.write(static_cast<const char*>(bits), imageBytes);
    // The pixels belong to the bitmap, so it is deleted only after they have been written.
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

std::wstring WindowsPath(const fs::path& path) {
    return path.wstring();
}

}  // namespace tidora::windowtest
