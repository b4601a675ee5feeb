// tidora.com, run as a shell runs it: a process of its own with its output
// in pipes or on a console, on trees of the tests' own; and tidora.exe
// started with arguments, which writes the same.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "WindowDriver.h"

namespace tidora::windowtest {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    DWORD Status = 0;
    std::string Out;
    std::string Err;
};

// The console program beside the window program under test.
fs::path ConsoleProgram() {
    return ProgramUnderTest().replace_extension(".com");
}

// The two ways to the command line.
std::vector<fs::path> BothPrograms() {
    return {ConsoleProgram(), ProgramUnderTest()};
}

// Collects what a pipe brings until it is closed.
class PipeReader {
public:
    explicit PipeReader(HANDLE pipe) : pipe_(pipe), thread_([this] { Read(); }) {}
    ~PipeReader() {
        if (thread_.joinable()) thread_.join();
        CloseHandle(pipe_);
    }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    std::string Text() {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }
    std::string Finish() {
        thread_.join();
        return text_;
    }

private:
    void Read() {
        char buffer[4096];
        DWORD got = 0;
        while (::ReadFile(pipe_, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            text_.append(buffer, got);
        }
    }
    HANDLE pipe_;
    std::mutex mutex_;
    std::string text_;
    std::thread thread_;
};

class ConsoleRun {
public:
    explicit ConsoleRun(const std::wstring& arguments, DWORD flags = 0,
                        const fs::path& program = ConsoleProgram()) {
        // Under Wine the first window program of a session starts the
        // desktop's process, which takes that program's standard handles
        // and outlives it: it is started here, before there are pipes to
        // hold open, so that the pipes end with the program.
        GetDesktopWindow();
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
        CreatePipe(&outRead, &outWrite, &inherit, 0);
        CreatePipe(&errRead, &errWrite, &inherit, 0);
        SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = outWrite;
        startup.hStdError = errWrite;
        std::wstring command = L"\"" + program.wstring() + L"\" " + arguments;
        const bool started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                            flags, nullptr, nullptr, &startup, &process_);
        CloseHandle(outWrite);
        CloseHandle(errWrite);
        out_ = std::make_unique<PipeReader>(outRead);
        err_ = std::make_unique<PipeReader>(errRead);
        if (!started) throw std::runtime_error(program.string() + " could not be started");
    }
    ~ConsoleRun() {
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(process_.hProcess, 1);
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }
    ConsoleRun(const ConsoleRun&) = delete;
    ConsoleRun& operator=(const ConsoleRun&) = delete;

    DWORD Id() const { return process_.dwProcessId; }
    std::string OutSoFar() { return out_->Text(); }
    Outcome Finish() {
        Outcome outcome;
        WaitForSingleObject(process_.hProcess, 60000);
        GetExitCodeProcess(process_.hProcess, &outcome.Status);
        outcome.Out = out_->Finish();
        outcome.Err = err_->Finish();
        return outcome;
    }

private:
    PROCESS_INFORMATION process_{};
    std::unique_ptr<PipeReader> out_;
    std::unique_ptr<PipeReader> err_;
};

Outcome RunConsole(const std::wstring& arguments, const fs::path& program = ConsoleProgram()) {
    ConsoleRun run(arguments, 0, program);
    return run.Finish();
}

std::string Totals(const char* found, const char* deleted, const char* bytes) {
    auto right = [](const char* number) {
        const std::string text = number;
        return std::string(10 - text.size(), ' ') + text;
    };
    return "\r\nFiles found      : " + right(found) + "\r\nFiles deleted    : " + right(deleted) +
           "\r\nBytes deleted  : " + right(bytes) + "\r\n";
}

// The texts are Linux's, with the line ends of Windows text: "\r\n" for
// every "\n", and no "\r" anywhere else.
TEST(ConsoleCommand, VersionHelpAndBadUsage) {
    const std::string comHelp = RunConsole(L"--help").Out;
    for (const fs::path& program : BothPrograms()) {
        SCOPED_TRACE(program.filename().string());
        const Outcome version = RunConsole(L"--version", program);
        EXPECT_EQ(version.Status, 0u);
        EXPECT_EQ(version.Out, "tidora 1.2\r\n");
        const Outcome help = RunConsole(L"--help", program);
        EXPECT_EQ(help.Status, 0u);
        EXPECT_EQ(help.Out.substr(0, 25), "Usage: tidora [options]\r\n");
        EXPECT_EQ(help.Out, comHelp);
        size_t lineEnds = 0;
        for (size_t at = help.Out.find('\n'); at != std::string::npos;
             at = help.Out.find('\n', at + 1)) {
            EXPECT_TRUE(at > 0 && help.Out[at - 1] == '\r') << at;
            ++lineEnds;
        }
        EXPECT_EQ(static_cast<size_t>(std::count(help.Out.begin(), help.Out.end(), '\r')),
                  lineEnds);
        const Outcome bad = RunConsole(L"--run --no-such-option", program);
        EXPECT_EQ(bad.Status, 2u);
        EXPECT_EQ(bad.Out, "");
        EXPECT_NE(bad.Err.find("Try 'tidora --help'."), std::string::npos) << bad.Err;
    }
}

TEST(ConsoleCommand, RunsPrintTheLogLinesAsUtf8AndTheTotals) {
    for (const fs::path& program : BothPrograms()) {
        SCOPED_TRACE(program.filename().string());
        TempDir temp;
        const fs::path tree = temp.Path() / "t";
        WriteFile(tree / "a.tdz", "12345");
        WriteFile(tree / "keep.txt", "1");
        WriteFile(tree / L"\u00e9.tdz", "1");
        const std::string dir = tree.string();
        const std::wstring args = L"--dir \"" + tree.wstring() + L"\" --pattern *.TDZ";

        const Outcome dry = RunConsole(L"--run --dry-run " + args, program);
        EXPECT_EQ(dry.Status, 0u) << dry.Err;
        EXPECT_EQ(FilesUnder(tree).size(), 3u);

        const Outcome run = RunConsole(L"--run --yes " + args, program);
        EXPECT_EQ(run.Status, 0u) << run.Err;
        EXPECT_EQ(run.Err, "");
        // The name's UTF-8 bytes, whatever the console's code page.
        EXPECT_EQ(run.Out, dir + "\\a.tdz  :  OK   ( 5 Bytes )\r\n" + dir +
                               "\\\xC3\xA9.tdz  :  OK   ( 1 Bytes )\r\n" + Totals("2", "2", "6"));
        EXPECT_EQ(FilesUnder(tree), std::vector<std::string>{"keep.txt"});
    }
}

// A run of a program on a console screen buffer of the test's own, the
// screen's first rows read back after it. tidora.com is given the screen as
// its standard output and error, as a console program is; tidora.exe, a
// window program, is given no standard handles, as a shell starts it, and
// finds the console of the test that started it.
struct ScreenRun {
    DWORD Status = 0;
    std::vector<std::wstring> Rows;  // without the blanks at their ends
    DWORD ModeBefore = 0;
    DWORD ModeAfter = 0;
    UINT CodePageAfter = 0;
    std::string Out;  // standard output, when it went to a pipe
};

bool RunOnScreen(const fs::path& program, const std::wstring& arguments, SHORT rows, ScreenRun& run,
                 SHORT width = 400, bool outToPipe = false) {
    const bool windowProgram = program == ProgramUnderTest();
    GetDesktopWindow();  // before there is a pipe to hold open (see ConsoleRun)
    if (!AllocConsole()) {
        FreeConsole();
        AllocConsole();
    }
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    const HANDLE screen =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (screen == INVALID_HANDLE_VALUE) return false;
    if (windowProgram && !SetConsoleActiveScreenBuffer(screen)) return false;
    // The window first, which may not be wider than its buffer.
    const SMALL_RECT window{0, 0, static_cast<SHORT>(std::min<SHORT>(width, 80) - 1), 24};
    SetConsoleWindowInfo(screen, TRUE, &window);
    if (!SetConsoleScreenBufferSize(screen, {width, 200})) return false;
    // A console as cmd leaves it: no escape sequences read.
    SetConsoleMode(screen, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);
    GetConsoleMode(screen, &run.ModeBefore);
    const UINT codePage = GetConsoleOutputCP();
    SetConsoleOutputCP(437);

    std::wstring command = L"\"" + program.wstring() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = windowProgram ? nullptr : screen;
    startup.hStdError = windowProgram ? nullptr : screen;
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    if (outToPipe) {
        CreatePipe(&outRead, &outWrite, &inherit, 0);
        SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        startup.hStdOutput = outWrite;
    }
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    if (outToPipe) CloseHandle(outWrite);
    std::unique_ptr<PipeReader> out = outToPipe ? std::make_unique<PipeReader>(outRead) : nullptr;
    if (!started) throw std::runtime_error(program.string() + " could not be started");
    WaitForSingleObject(process.hProcess, 60000);
    if (out) run.Out = out->Finish();
    GetExitCodeProcess(process.hProcess, &run.Status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    run.CodePageAfter = GetConsoleOutputCP();
    SetConsoleOutputCP(codePage);
    GetConsoleMode(screen, &run.ModeAfter);

    for (SHORT row = 0; row < rows; ++row) {
        std::wstring line(static_cast<size_t>(width), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, line.data(), static_cast<DWORD>(width), {0, row},
                                    &read);
        line.resize(line.find_last_not_of(L' ') + 1);
        run.Rows.push_back(line);
    }
    CloseHandle(screen);
    return true;
}

// The program's console output read back from the screen.
TEST(ConsoleCommand, OnAConsoleShowsEveryCharacterAndLeavesTheCodePageAlone) {
    for (const fs::path& program : BothPrograms()) {
        SCOPED_TRACE(program.filename().string());
        TempDir temp;
        const fs::path tree = temp.Path() / "t";
        WriteFile(tree / L"\u00e9\u03a9.tdz", "12");
        ScreenRun run;
        if (!RunOnScreen(program, L"--run --yes --dir \"" + tree.wstring() + L"\" --pattern *.TDZ",
                         6, run))
            GTEST_SKIP() << "no console screen buffer here";
        EXPECT_EQ(run.Status, 0u);
        EXPECT_EQ(run.CodePageAfter, 437u);
        EXPECT_EQ(run.Rows, (std::vector<std::wstring>{
                                tree.wstring() + L"\\\u00e9\u03a9.tdz  :  OK   ( 2 Bytes )", L"",
                                L"Files found      :          1", L"Files deleted    :          1",
                                L"Bytes deleted  :          2", L""}));
        EXPECT_TRUE(FilesUnder(tree).empty());
    }
}

// The progress line is drawn over itself and cleared before each log line
// and the totals, whether the console reads escape sequences or not: none
// is left on the screen, no progress text is left beside the lines, and the
// console's mode is the one it had. On a narrow console the line is cut to
// its width, so that it never wraps into a row the clearing does not reach.
TEST(ConsoleCommand, TheProgressLineLeavesNoTraceOnAConsole) {
    TempDir temp;
    const fs::path tree = temp.Path() / "t";
    constexpr int kDirs = 300;
    for (int d = 0; d < kDirs; ++d) WriteFile(tree / ("d" + std::to_string(d)) / "keep.txt", "1");
    const std::wstring line = (tree / "zz" / "old.tdz").wstring() + L"  :  OK   ( 1 Bytes )";
    for (const auto& [program, width] :
         {std::pair{ConsoleProgram(), SHORT{400}}, std::pair{ConsoleProgram(), SHORT{40}},
          std::pair{ProgramUnderTest(), SHORT{40}}}) {
        SCOPED_TRACE(program.filename().string() + ", " + std::to_string(width));
        WriteFile(tree / "zz" / "old.tdz", "1");
        ScreenRun run;
        if (!RunOnScreen(program, L"--run --yes --dir \"" + tree.wstring() + L"\" --pattern *.TDZ",
                         12, run, width)) {
            GTEST_SKIP() << "no console screen buffer of this width here";
        }
        EXPECT_EQ(run.Status, 0u);
        EXPECT_EQ(run.ModeAfter, run.ModeBefore);
        // The log line as the console wraps it, then the totals.
        std::vector<std::wstring> expected;
        for (size_t at = 0; at < line.size(); at += static_cast<size_t>(width))
            expected.push_back(line.substr(at, static_cast<size_t>(width)));
        for (const wchar_t* row :
             {L"", L"Files found      :          1", L"Files deleted    :          1",
              L"Bytes deleted  :          1"})
            expected.push_back(row);
        expected.resize(12);
        EXPECT_EQ(run.Rows, expected);
    }
}

// tidora.exe started from a console with its output redirected, as by
// "tidora.exe --run ... > log.txt": the log lines go to the file as the
// UTF-8 bytes, what goes to standard error still reaches the console.
TEST(ConsoleCommand, TheWindowProgramWritesARedirectedStreamAsItIsAndTheOtherToTheConsole) {
    TempDir temp;
    const fs::path tree = temp.Path() / "t";
    WriteFile(tree / L"\u00e9.tdz", "12");
    const std::wstring dir = L" --dir \"" + tree.wstring() + L"\" --pattern *.TDZ";
    ScreenRun run;
    if (!RunOnScreen(ProgramUnderTest(), L"--run --yes" + dir, 3, run, 400, true))
        GTEST_SKIP() << "no console screen buffer here";
    EXPECT_EQ(run.Status, 0u);
    EXPECT_EQ(run.Out,
              tree.string() + "\\\xC3\xA9.tdz  :  OK   ( 2 Bytes )\r\n" + Totals("1", "1", "2"));
    EXPECT_EQ(run.Rows, (std::vector<std::wstring>{L"", L"", L""}));

    ScreenRun refused;
    ASSERT_TRUE(
        RunOnScreen(ProgramUnderTest(), L"--run --yes --frobnicate" + dir, 3, refused, 400, true));
    EXPECT_EQ(refused.Status, 2u);
    EXPECT_EQ(refused.Out, "");
    EXPECT_EQ(refused.Rows, (std::vector<std::wstring>{L"tidora: Unknown option 'frobnicate'.",
                                                       L"Try 'tidora --help'.", L""}));
}

TEST(ConsoleCommand, CtrlBreakCancelsPrintsTheTotalsAndExits130) {
    // Wine sends no console event without a terminal, and a console of the
    // program's own can keep it waiting: this one runs on Windows only.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr)
        GTEST_SKIP() << "Wine sends no console events here";
    TempDir temp;
    const fs::path tree = temp.Path() / "t";
    for (int d = 0; d < 40; ++d) {
        for (int f = 0; f < 100; ++f)
            WriteFile(tree / ("d" + std::to_string(d)) / ("f" + std::to_string(f) + ".tdz"), "x");
    }
    // A console of its own, which the test then shares to send the break.
    ConsoleRun run(L"--run --yes --dir \"" + tree.wstring() + L"\" --pattern *.TDZ",
                   CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP);
    // At the first line, as soon as the run has begun.
    ASSERT_TRUE(WaitUntil([&] { return run.OutSoFar().find('\n') != std::string::npos; }));
    FreeConsole();
    if (!AttachConsole(run.Id())) GTEST_SKIP() << "the program's console cannot be shared here";
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, run.Id()) &&
        !GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
        GTEST_SKIP() << "no console event can be sent here (Wine without a terminal)";
    }
    const Outcome outcome = run.Finish();
    EXPECT_EQ(outcome.Status, 130u) << outcome.Err;
    const size_t totals = outcome.Out.find("\r\nFiles found      : ");
    ASSERT_NE(totals, std::string::npos);
    size_t printed = 0;
    for (size_t at = 0; at < totals; at = outcome.Out.find('\n', at) + 1) ++printed;
    EXPECT_LT(printed, 4000u);
    EXPECT_EQ(FilesUnder(tree).size(), 4000u - printed);
}

}  // namespace
}  // namespace tidora::windowtest
