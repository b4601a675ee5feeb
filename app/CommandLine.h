// The second way in: tidora --help, --version and --run, for shells, scripts
// and timers. Same engine, same rules and log lines as the window; never a
// question, never a window.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tidora {

// Exit statuses of the command line.
inline constexpr int kExitOk = 0;
inline constexpr int kExitSomeFailed = 1;  // a match could not be handled
inline constexpr int kExitUsage = 2;       // bad usage, unreadable settings, nothing done
// After a signal: 128 + its number (130 for SIGINT).

// True when the program is to open its window: no arguments at all, or only
// the options Qt's window layer takes itself (-style Fusion, -platform xcb).
bool WantsWindow(int argc, char** argv);

// Writes text (UTF-8: whole lines, or the whole progress line) in a way of
// the program's own; false when it could not be written.
using StreamWriter = bool (*)(std::string_view text);
// Sends what the command line writes to stream (stdout or stderr) through
// writer; nullptr, the default, writes the bytes unchanged. Set before
// RunCommandLine.
void SetStreamWriter(std::FILE* stream, StreamWriter writer);

// Asks the run to stop as its stop signal (SIGINT, SIGTERM) does, from any
// thread: a console's Ctrl-C on Windows, which comes on a thread of its own.
// False when no run waits for it, before the run has begun or once it was
// asked: the program then ends at once, as the signal ends it on Linux.
bool StopRunAsOnSignal(int signal);

// Runs the command line given; the exit status. Needs no display and starts
// no toolkit.
int RunCommandLine(int argc, char** argv);
// The same for arguments in hand, the program's name first: the bytes given
// on POSIX, UTF-8 on Windows.
int RunCommandLine(const std::vector<std::string>& arguments);

}  // namespace tidora
