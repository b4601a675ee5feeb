// tidora.com: the command line as a console program beside tidora.exe, so
// that "tidora --run ..." typed in cmd or PowerShell (which try .COM before
// .EXE) runs in the console and the shell waits for its exit status.
#include <windows.h>

#include <csignal>

#include "app/CommandLine.h"
#include "engine/FileSystem.h"

namespace {

// Ctrl-C, Ctrl-Break and closing the console are the run's Cancel: the run
// stops at its next match, prints its totals and ends with 130, as after
// SIGINT on Linux. Ctrl-C reaches the command line's own SIGINT handler
// first; the others come here.
BOOL WINAPI StopOnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            std::raise(SIGINT);
            return TRUE;
        case CTRL_CLOSE_EVENT:
            std::raise(SIGINT);
            // The system ends the program when this returns: the run has
            // until then (a few seconds) to stop and print its totals.
            Sleep(4000);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

int main(int argc, char** argv) {
    tidora::SilenceSystemErrorBoxes();
    // The output is UTF-8 (the manifest makes it the program's code page): a
    // console shows it as such; redirected, the bytes go out unchanged.
    if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR ||
        GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR) {
        SetConsoleOutputCP(CP_UTF8);
    }
    SetConsoleCtrlHandler(StopOnConsoleEvent, TRUE);
    return tidora::RunCommandLine(argc, argv);
}
