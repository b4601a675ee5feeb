// tidora.com, run as a shell runs it: a process of its own with its output
// in pipes, on trees of the tests' own.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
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
    explicit ConsoleRun(const std::wstring& arguments, DWORD flags = 0) {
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
        const std::wstring program = ConsoleProgram().wstring();
        std::wstring command = L"\"" + program + L"\" " + arguments;
        const bool started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                            flags, nullptr, nullptr, &startup, &process_);
        CloseHandle(outWrite);
        CloseHandle(errWrite);
        out_ = std::make_unique<PipeReader>(outRead);
        err_ = std::make_unique<PipeReader>(errRead);
        if (!started) throw std::runtime_error("tidora.com could not be started");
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

Outcome RunConsole(const std::wstring& arguments) {
    ConsoleRun run(arguments);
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

TEST(ConsoleCommand, VersionHelpAndBadUsage) {
    const Outcome version = RunConsole(L"--version");
    EXPECT_EQ(version.Status, 0u);
    EXPECT_EQ(version.Out, "tidora 1.2\r\n");
    const Outcome help = RunConsole(L"--help");
    EXPECT_EQ(help.Status, 0u);
    EXPECT_NE(help.Out.find("--run"), std::string::npos);
    const Outcome bad = RunConsole(L"--run --no-such-option");
    EXPECT_EQ(bad.Status, 2u);
    EXPECT_EQ(bad.Out, "");
    EXPECT_NE(bad.Err.find("Try 'tidora --help'."), std::string::npos) << bad.Err;
}

TEST(ConsoleCommand, RunsPrintTheLogLinesAsUtf8AndTheTotals) {
    TempDir temp;
    const fs::path tree = temp.Path() / "t";
    WriteFile(tree / "a.tdz", "12345");
    WriteFile(tree / "keep.txt", "1");
    WriteFile(tree / L"\u00e9.tdz", "1");
    const std::string dir = tree.string();
    const std::wstring args = L"--dir \"" + tree.wstring() + L"\" --pattern *.TDZ";

    const Outcome dry = RunConsole(L"--run --dry-run " + args);
    EXPECT_EQ(dry.Status, 0u) << dry.Err;
    EXPECT_EQ(FilesUnder(tree).size(), 3u);

    const Outcome run = RunConsole(L"--run --yes " + args);
    EXPECT_EQ(run.Status, 0u) << run.Err;
    EXPECT_EQ(run.Err, "");
    // The name's UTF-8 bytes, whatever the console's code page.
    EXPECT_EQ(run.Out, dir + "\\a.tdz  :  OK   ( 5 Bytes )\r\n" + dir +
                           "\\\xC3\xA9.tdz  :  OK   ( 1 Bytes )\r\n" + Totals("2", "2", "6"));
    EXPECT_EQ(FilesUnder(tree), std::vector<std::string>{"keep.txt"});
}

// The program's console output read back from a screen buffer of the
// test's own, given to it as its standard output and error.
TEST(ConsoleCommand, OnAConsoleShowsEveryCharacterAndLeavesTheCodePageAlone) {
    if (!AllocConsole()) {
        FreeConsole();
        AllocConsole();
    }
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    const HANDLE screen =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (screen == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console screen buffer here";
    constexpr SHORT kWidth = 400;
    SetConsoleScreenBufferSize(screen, {kWidth, 40});
    const UINT codePage = GetConsoleOutputCP();
    SetConsoleOutputCP(437);

    TempDir temp;
    const fs::path tree = temp.Path() / "t";
    WriteFile(tree / L"\u00e9\u03a9.tdz", "12");
    const std::wstring program = ConsoleProgram().wstring();
    std::wstring command =
        L"\"" + program + L"\" --run --yes --dir \"" + tree.wstring() + L"\" --pattern *.TDZ";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = screen;
    startup.hStdError = screen;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               nullptr, &startup, &process));
    WaitForSingleObject(process.hProcess, 60000);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    const UINT codePageAfter = GetConsoleOutputCP();
    SetConsoleOutputCP(codePage);

    std::vector<std::wstring> lines;
    for (SHORT row = 0; row < 6; ++row) {
        std::wstring line(kWidth, L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, line.data(), kWidth, {0, row}, &read);
        line.resize(line.find_last_not_of(L' ') + 1);
        lines.push_back(line);
    }
    CloseHandle(screen);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(codePageAfter, 437u);
    EXPECT_EQ(lines, (std::vector<std::wstring>{
                         tree.wstring() + L"\\\u00e9\u03a9.tdz  :  OK   ( 2 Bytes )", L"",
                         L"Files found      :          1", L"Files deleted    :          1",
                         L"Bytes deleted  :          2", L""}));
    EXPECT_TRUE(FilesUnder(tree).empty());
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
    ASSERT_TRUE(WaitUntil([&] { return run.OutSoFar().size() > 1000; }));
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
