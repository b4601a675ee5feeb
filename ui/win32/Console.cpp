#include "ui/win32/Console.h"

#include <windows.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/CommandLine.h"

namespace tidora::win32ui {
namespace {

// Ends the program at once, as SIGINT's default ends it on Linux: no code
// of the program's runs any more (another thread may hold a lock).
void EndAsInterrupted() {
    TerminateProcess(GetCurrentProcess(), 128 + SIGINT);
}

// Ctrl-C, Ctrl-Break and closing the console are the run's Cancel: the run
// stops at its next match, prints its totals and ends with 130, as after
// SIGINT on Linux. Before the run listens for it, and at a second press,
// the program ends at once with the same status, as SIGINT ends it there.
BOOL WINAPI StopOnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (!StopRunAsOnSignal(SIGINT)) EndAsInterrupted();
            return TRUE;
        case CTRL_CLOSE_EVENT:
            if (!StopRunAsOnSignal(SIGINT)) EndAsInterrupted();
            // The system ends the program when this returns: the run has
            // until then (a few seconds) to stop and print its totals.
            Sleep(4000);
            return TRUE;
        default:
            return FALSE;
    }
}

// A standard handle that leads nowhere: none was given (a window program
// started from a console), or one that is no longer open.
bool GoesNowhere(DWORD standardHandle) {
    const HANDLE handle = GetStdHandle(standardHandle);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE ||
           GetFileType(handle) == FILE_TYPE_UNKNOWN;
}

// The streams that lead nowhere written to the console of the process that
// started the program, when it has one; the others stay where they go.
void BorrowParentConsole() {
    const bool out = GoesNowhere(STD_OUTPUT_HANDLE);
    const bool err = GoesNowhere(STD_ERROR_HANDLE);
    if (!out && !err) return;
    // Already attached is as good (Wine hands its console on to a window
    // program too).
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return;
    // Read access too: the width and the cursor are asked of it.
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE) return;
    // The C library's streams as well, for what is written past the writers.
    if (out) {
        SetStdHandle(STD_OUTPUT_HANDLE, screen);
        std::freopen("CONOUT$", "w", stdout);
    }
    if (err) {
        SetStdHandle(STD_ERROR_HANDLE, screen);
        std::freopen("CONOUT$", "w", stderr);
    }
}

// The console behind a standard handle, or nullptr when it goes to a pipe
// or a file (which take the UTF-8 bytes unchanged).
HANDLE ConsoleOf(DWORD standardHandle) {
    const HANDLE handle = GetStdHandle(standardHandle);
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

// A console is given UTF-16: it shows every character whatever its code
// page, which stays the user's.
bool WriteToConsole(HANDLE console, std::string_view text) {
    if (text.empty()) return true;
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return false;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    // In pieces a console takes at once, never between the two halves of a
    // character beyond the first 65536.
    std::wstring_view rest = wide;
    while (!rest.empty()) {
        size_t piece = std::min<size_t>(rest.size(), 8192);
        if (piece < rest.size() && IS_HIGH_SURROGATE(rest[piece - 1])) --piece;
        DWORD written = 0;
        if (!WriteConsoleW(console, rest.data(), static_cast<DWORD>(piece), &written, nullptr) ||
            written == 0)
            return false;
        rest.remove_prefix(written);
    }
    return true;
}

HANDLE g_outConsole = nullptr;
HANDLE g_errConsole = nullptr;

// The progress line goes back to its start and clears it with "\r\x1b[K",
// which a console reads only with virtual terminal processing on, and not
// every console that takes that mode honours it (Wine's shows the sequence).
// On a console the line is cleared through the console's own calls instead:
// the console's mode is never changed, and no escape sequence reaches it.
constexpr std::string_view kClearLine = "\r\x1b[K";

// Back to the start of the cursor's line, blanked.
void ClearCursorLine(HANDLE console) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(console, &info)) return;
    const COORD start{0, info.dwCursorPosition.Y};
    DWORD written = 0;
    FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(info.dwSize.X), start, &written);
    SetConsoleCursorPosition(console, start);
}

bool WriteToOutConsole(std::string_view text) {
    return WriteToConsole(g_outConsole, text);
}
bool WriteToErrConsole(std::string_view text) {
    for (size_t at = text.find(kClearLine); at != std::string_view::npos;
         at = text.find(kClearLine)) {
        if (!WriteToConsole(g_errConsole, text.substr(0, at))) return false;
        ClearCursorLine(g_errConsole);
        text.remove_prefix(at + kClearLine.size());
    }
    return WriteToConsole(g_errConsole, text);
}

}  // namespace

void ConnectConsole(ConsoleSource source) {
    if (source == ConsoleSource::Parent) BorrowParentConsole();
    g_outConsole = ConsoleOf(STD_OUTPUT_HANDLE);
    g_errConsole = ConsoleOf(STD_ERROR_HANDLE);
    if (g_outConsole != nullptr) SetStreamWriter(stdout, WriteToOutConsole);
    if (g_errConsole != nullptr) SetStreamWriter(stderr, WriteToErrConsole);
    SetConsoleCtrlHandler(StopOnConsoleEvent, TRUE);
}

}  // namespace tidora::win32ui
