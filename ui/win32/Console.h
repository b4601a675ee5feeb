// The command line's way to a console, the same for tidora.com and for
// tidora.exe started with arguments: what is written to a console goes in
// UTF-16 through WriteConsoleW (every character shows, whatever the code
// page, which stays the user's), what is redirected goes as the UTF-8 bytes
// unchanged, the progress line is cleared through the console's own calls
// (its mode is never changed), and Ctrl-C, Ctrl-Break and closing the
// console are the run's Cancel, as SIGINT is on Linux.
#pragma once

namespace tidora::win32ui {

// Where the program finds its console.
enum class ConsoleSource {
    // A console program: the console the system gave it, if any.
    Own,
    // A window program, which starts with none: the console of the process
    // that started it (a shell) takes the standard streams that are not
    // redirected; the redirected ones are written as they are. The shell
    // does not wait for a window program: its prompt comes back at once.
    Parent,
};

// Connects the command line's standard output and error to the console,
// where they go to one, and makes the console's events the run's Cancel.
// Called once, before RunCommandLine.
void ConnectConsole(ConsoleSource source);

}  // namespace tidora::win32ui
