// tidora.com: the command line as a console program beside tidora.exe, so
// that "tidora --run ..." typed in cmd or PowerShell (which try .COM before
// .EXE) runs in the console and the shell waits for its exit status.
#include "app/CommandLine.h"
#include "engine/FileSystem.h"
#include "ui/win32/Console.h"

int main(int argc, char** argv) {
    tidora::SilenceSystemErrorBoxes();
    tidora::win32ui::ConnectConsole(tidora::win32ui::ConsoleSource::Own);
    return tidora::RunCommandLine(argc, argv);
}
