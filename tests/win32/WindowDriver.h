// Drives the real tidora.exe from outside, as a user would: a copy of the
// program in a directory of its own (with its Tidora.INI beside it, the
// portable place, so that no test reads another's settings), started as a
// process of its own; its windows are found by process and caption, read
// with the messages any program may send (WM_GETTEXT, LB_GETTEXT,
// PBM_GETPOS, and the list view's and the status bar's messages through a
// buffer in the program's memory) and clicked with posted BM_CLICK, so that
// a modal dialog the click opens never blocks the test.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tidora::windowtest {

// The program under test, from the path the Linux side gives (TIDORA_EXE);
// under Wine the Linux root is drive Z:.
std::filesystem::path ProgramUnderTest();

// A directory of the test's own under the system's temporary directory,
// removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, const std::string& contents);
std::string ReadFile(const std::filesystem::path& path);
// The names under dir, relative to it, with "\" between levels, sorted.
std::vector<std::string> FilesUnder(const std::filesystem::path& dir);

class Program {
public:
    // Copies the program (and its help file) into dir; ini, when not empty,
    // becomes the Tidora.INI beside it.
    Program(const std::filesystem::path& dir, const std::string& ini);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Starts the program with extra environment variables ("NAME=value")
    // and waits until its main window is visible.
    void Start(const std::vector<std::wstring>& environment = {});
    HWND Main() const { return main_; }
    // A control of the main window by its object name.
    HWND Item(std::string_view name) const;
    DWORD Id() const { return process_.dwProcessId; }
    // Waits for the program to end; its exit code.
    DWORD WaitForExit();

    // A visible top-level window of the program other than the main window
    // whose caption is caption, once it is there.
    HWND WaitForWindow(const std::wstring& caption);
    // True when no such window shows within a short time.
    bool NoWindow(const std::wstring& caption);
    // A message box's text (its static control).
    static std::wstring MessageText(HWND box);
    // Waits until the window is gone.
    static void WaitGone(HWND window);

    std::filesystem::path Dir() const { return dir_; }

    // The list view's rows (the texts of one column) and the status bar's
    // simple text, read through a buffer in the program's memory.
    std::vector<std::wstring> ListViewRows(HWND listView, int column = 0) const;
    // A list view row's place in its client area (LVIR_BOUNDS).
    RECT ListViewRowRect(HWND listView, int row) const;
    std::wstring StatusText(HWND statusBar) const;

private:
    std::filesystem::path dir_;
    PROCESS_INFORMATION process_{};
    HWND main_ = nullptr;
};

std::wstring Text(HWND window);
void SetEditText(HWND window, const std::wstring& text);
std::vector<std::wstring> ListBoxRows(HWND listBox);
std::vector<std::wstring> ComboRows(HWND combo);
bool Checked(HWND checkBox);
// Posted: a click that opens a modal dialog must not block the test.
void Click(HWND button);
// Sent: for a button whose click opens nothing, so that the test goes on
// once the click has had its effect.
void ClickAndWait(HWND button);
void PostCommand(HWND window, int id);
// The control that has the keyboard focus on the thread of window.
HWND Focused(HWND window);
// A key pressed and let go where the focus is on the thread of window, as
// the keyboard gives it (posted, so that the dialog's own loop sees it).
void PressKey(HWND window, WPARAM key);
bool Visible(HWND window);
bool Enabled(HWND window);

// Waits up to 20 s for condition; false when it never held.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

// Saves the screen as name.bmp in the directory TIDORA_SCREENSHOTS names,
// when it names one.
void Screenshot(const std::string& name);

// A path as a Windows path for the program, and its text upper-cased.
std::wstring WindowsPath(const std::filesystem::path& path);

}  // namespace tidora::windowtest
