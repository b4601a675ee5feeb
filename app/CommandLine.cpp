#include "app/CommandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which they need.
#include <io.h>
#include <shellapi.h>

#include "engine/win32/Win32Text.h"
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "app/NumberText.h"
#include "app/SettingsLocation.h"
#include "engine/CleanupRun.h"
#include "engine/FileSystem.h"
#include "engine/Places.h"
#include "engine/disposal/Trash.h"
#include "engine/matching/Filters.h"
#include "engine/run/DisplayText.h"
#include "engine/run/Engine.h"
#include "engine/run/EngineState.h"
#include "engine/run/MessagePump.h"
#include "engine/run/UserInterface.h"
#include "engine/walking/Count.h"
#include "engine/walking/ParallelWalk.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace tidora {

namespace {

#ifdef _WIN32
constexpr const char* kPathSeparators = "/\\";
#else
constexpr const char* kPathSeparators = "/";
#endif

// The signal that asked the run to stop, 0 while none did.
volatile std::sig_atomic_t g_stopSignal = 0;
// True while the run waits for its stop signal: from its start until the
// signal has come once.
std::atomic<bool> g_stopListened{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnStopSignal(int signal) {
    g_stopSignal = signal;
    g_stopListened = false;
}

void InstallStopSignals() {
    g_stopListened = true;
#ifdef _WIN32
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
#else
    // Once only: a second Ctrl-C ends the program at once, should the run
    // hang in a call to a dead file system.
    // Calls the signal cuts short go on where they were (SA_RESTART).
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed standard output is noticed at the next write and stops the
    // run with a message; dying of SIGPIPE would say nothing.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

// The program's own writers for stdout and stderr; none: the bytes as given.
StreamWriter g_outWriter = nullptr;
StreamWriter g_errWriter = nullptr;

// All of text to standard output, past the system's short writes and the
// writes a signal cuts short (the stop signal comes at any moment, and the
// line of a file already deleted must not be lost to it). False when the
// output cannot take it (a closed pipe, a full disk).
bool WriteAllOut(std::string_view text) {
    if (g_outWriter != nullptr) return g_outWriter(text);
    while (!text.empty()) {
#ifdef _WIN32
        const int written = _write(1, text.data(), static_cast<unsigned>(text.size()));
#else
        const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
#endif
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) return false;
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
    // A console, not any character device: NUL is one too, and like
    // /dev/null it is no terminal.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE),
                          &mode) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

int TerminalColumns() {
#ifndef _WIN32
    struct winsize size {};
    if (ioctl(fileno(stderr), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#else
    // A console wraps at its buffer's width, whatever part of it the window shows.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) && info.dwSize.X > 1)
        return info.dwSize.X;
#endif
    return 80;
}

// Text to a stream of stdio, through the program's writer when it has one.
void WriteStream(std::FILE* stream, const std::string& text) {
    const StreamWriter writer = stream == stdout ? g_outWriter : g_errWriter;
    if (writer != nullptr) {
        writer(text);
        return;
    }
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}

void PrintError(const std::string& text) {
    WriteStream(stderr, "tidora: " + text + "\n");
}

#ifdef _WIN32
std::filesystem::path FileSystemPath(const std::string& path) {
    return {win32::Widen(path)};
}
#else
std::filesystem::path FileSystemPath(const std::string& path) {
    return {path};
}
#endif

bool IsRelativePath(const std::string& path) {
#ifdef _WIN32
    // "C:\x", "\\server\share" and "\x" (on the current drive) are not.
    if (path.size() >= 2 && path[1] == ':') return false;
    return path.empty() || (path[0] != '\\' && path[0] != '/');
#else
    return path.empty() || path[0] != '/';
#endif
}

// A dry run's failure is one the run foresees ("would fail"), not one that happened.
const char* OutcomeName(const MatchReport& report, bool dryRun) {
    if (report.Result.What == Outcome::Kind::NoTrash) return "no trash";
    if (report.Verdict == MatchVerdict::Failed && dryRun) return "would fail";
    switch (report.Verdict) {
        case MatchVerdict::Deleted:
            return "deleted";
        case MatchVerdict::MovedToTrash:
            return "moved to trash";
        case MatchVerdict::LeftOut:
            return "left out";
        case MatchVerdict::Failed:
            return "failed";
        case MatchVerdict::WouldDelete:
            return "would be deleted";  // or moved to the trash: the totals say which
    }
    return "failed";
}

// The "error" of a match's JSON line: the system's code of a failure, -1
// for a file its drive has no trash for, else 0.
int ErrorNumber(const MatchReport& report) {
    return report.Result.What == Outcome::Kind::NoTrash ? -1 : report.Result.Error;
}

// The window's part for a run without one: log lines to standard output as
// they are written, progress on a terminal's standard error, messages to
// standard error, and never a question.
class ConsoleInterface : public UserInterface {
    // Room for a line of the longest path, every byte of it escaped.
    static constexpr size_t kLineRoom = size_t{1} << 16;

public:
    ConsoleInterface(EngineState& state, bool json, bool dryRun)
        : state_(state),
          json_(json),
          dryRun_(dryRun),
          progress_(IsTerminal(stderr)),
          sharedTerminal_(progress_ && IsTerminal(stdout)) {
        lineBuffer_.reserve(kLineRoom);
        escapedPath_.reserve(kLineRoom);
        heldLines_.reserve(2 * kLineRoom);
    }

    void SetCounts(const CountTasks* counts) { counts_ = counts; }
    // Whether the run's progress is shown (on a terminal only).
    bool ShowsProgress() const { return progress_; }

    void ProcessMessages() override {
        WriteHeldLines();
        NoticeStopSignal();
        RunPosted();
        ShowProgress();
    }

    void ShowProgressTitle() override {}

    // Never reached: a run that would ask is refused before it starts. Should
    // it come to a question all the same, the answer is the safe one.
    DeletionAnswer ConfirmDeletion(const DeletionQuestion&) override { return DeletionAnswer::No; }

    void ShowInformation(const std::string& text) override {
        WriteHeldLines();
        ClearProgress();
        PrintError(EscapeForDisplay(text));
    }

    std::string FormatNumber(int64_t value) override { return numbers_.Format(value); }

    void PostToUserInterface(std::function<void()> fn) override {
        std::lock_guard<std::mutex> lock(postedMutex_);
        posted_.push_back(std::move(fn));
    }

    void MatchHandled(const MatchReport& report) override {
        if (report.Verdict == MatchVerdict::Failed) ++failures_;
        if (report.Verdict == MatchVerdict::WouldDelete) {
            ++wouldFiles_;
            wouldBytes_ += std::max<int64_t>(report.Size, 0);
        }
        // The file is dealt with already: its line must come out even when
        // memory runs short, so it is put together in a buffer kept for it.
        if (!json_) {
            lineBuffer_.clear();
            AppendEscapedForDisplay(lineBuffer_, report.LogLine);
            lineBuffer_ += '\n';
            WriteBuffer();
        } else {
            try {
                WriteOut(JsonLine(report));
            } catch (const std::bad_alloc&) {
                WriteOut(PlainJsonLine(report));
            }
        }
        // The signal is looked at after every match, not only when messages
        // run: once it has been seen, nothing more is deleted.
        NoticeStopSignal();
    }

    // The keys in the order of their names. Put together as text, with the
    // library writing the path: a JSON object of the library may need memory
    // even as it is destroyed, and the run must survive running short.
    std::string JsonLine(const MatchReport& report) const {
        // JSON carries control characters safely; only bytes that are not
        // UTF-8 at all have to be written out.
        bool escaped = false;
        std::string path;
        try {
            path = nlohmann::json(std::string(report.Path)).dump();
        } catch (const nlohmann::json::type_error&) {
            path = nlohmann::json(EscapeForDisplay(report.Path)).dump();
            escaped = true;
        }
        std::string line = R"({"error":)" + std::to_string(ErrorNumber(report));
        if (escaped) line += R"(,"escaped":true)";
        line += R"(,"outcome":")";
        line += OutcomeName(report, dryRun_);
        line += R"(","path":)" + path + R"(,"size":)" +
                (report.Size >= 0 ? std::to_string(report.Size) : std::string("null")) +
                R"(,"type":"match"})";
        return line;
    }

    // The same object written by hand into the line's buffer, for when the
    // library finds no memory: the path as the log line shows it, escaped.
    std::string_view PlainJsonLine(const MatchReport& report) {
        std::string& out = lineBuffer_;
        const auto number = [&out](int64_t value) {
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
            out.append(digits, end);
        };
        out.assign(R"({"error":)");
        number(ErrorNumber(report));
        out += R"(,"escaped":true,"outcome":")";
        out += OutcomeName(report, dryRun_);
        out += R"(","path":")";
        for (const char c : EscapedPath(report.Path)) {
            if (c == '\\' || c == '"') out += '\\';
            out += c;
        }
        out += R"(","size":)";
        if (report.Size >= 0)
            number(report.Size);
        else
            out += "null";
        out += R"(,"type":"match"})";
        return out;
    }

    // The path escaped for display, in a buffer of its own kept from line to line.
    std::string_view EscapedPath(std::string_view path) {
        escapedPath_.clear();
        AppendEscapedForDisplay(escapedPath_, path);
        return escapedPath_;
    }

    // The lines of a batch of files already dealt with go out in one write
    // when it ends: writing them one at a time took as long as the rest of
    // the work on the run's thread.
    void MatchBatchBegins() override { holding_ = true; }
    void MatchBatchEnds() override {
        holding_ = false;
        WriteHeldLines();
    }

    // One line to standard output, at once: every deletion is on record
    // before the next one starts (in a batch, when it ends). A write that
    // fails stops the run.
    void WriteOut(std::string_view line) {
        if (line.data() != lineBuffer_.data()) lineBuffer_.assign(line);
        lineBuffer_ += '\n';
        WriteBuffer();
    }

    // Writes the line in the buffer, its line break included; in a batch,
    // keeps it with the others, in room kept for them.
    void WriteBuffer() {
        if (outputFailed_) return;
        if (holding_) {
            if (lineBuffer_.size() > heldLines_.capacity() - heldLines_.size()) WriteHeldLines();
            if (lineBuffer_.size() <= heldLines_.capacity()) {
                heldLines_ += lineBuffer_;
                return;
            }
        }
        WriteText(lineBuffer_);
    }

    void WriteHeldLines() {
        if (heldLines_.empty()) return;
        WriteText(heldLines_);
        heldLines_.clear();
    }

    void WriteText(std::string_view text) {
        if (outputFailed_) return;
        // On one terminal the lines go above the progress line, which
        // is drawn again below them.
        const bool redraw = sharedTerminal_ && progressShown_;
        if (sharedTerminal_) ClearProgress();
        if (!WriteAllOut(text)) {
            outputFailed_ = true;
            Stop();
            PrintError("standard output cannot be written: the run was stopped");
            return;
        }
        if (redraw) DrawProgress();
    }

    void NoticeStopSignal() {
        if (g_stopSignal != 0 && stopSignal_ == 0) {
            stopSignal_ = g_stopSignal;
            Stop();
        }
    }

    // Ends the progress line; the run's messages and totals come after it.
    void ClearProgress() {
        if (!progressShown_) return;
        WriteStream(stderr, "\r\x1b[K");
        progressShown_ = false;
    }

    int StopSignal() const { return stopSignal_; }
    bool OutputFailed() const { return outputFailed_; }
    int64_t Failures() const { return failures_; }
    // What a dry run would have deleted (or moved to the trash).
    int64_t WouldFiles() const { return wouldFiles_; }
    int64_t WouldBytes() const { return wouldBytes_; }

private:
    // As the window's Cancel with Yes: the walk stops at its next test of the flag.
    void Stop() {
        state_.Flags.AbortRequested = true;
        state_.Flags.Running = false;
    }

    void RunPosted() {
        std::deque<std::function<void()>> posted;
        {
            std::lock_guard<std::mutex> lock(postedMutex_);
            posted.swap(posted_);
        }
        for (auto& fn : posted) fn();
    }

    // "12 of 345 directories  /path/dir", at most a few times a second
    // and only on a terminal: a log file would fill up with it.
    void ShowProgress() {
        if (!progress_ || state_.Flags.AbortRequested) return;
        const auto now = std::chrono::steady_clock::now();
        if (progressShown_ && now - lastProgress_ < std::chrono::milliseconds(250)) return;
        lastProgress_ = now;
        const int64_t total = counts_ ? counts_->CurrentResult() : 0;
        std::string text = std::to_string(state_.Progress.DirsDone);
        text += total > 0 ? " of " + std::to_string(total) + " directories  "
                          : " directories (counting)  ";
        // The directory of the entry the walk is at: it changes slowly enough to be read.
        std::string entry = EscapeForDisplay(state_.Status.Text());
        const size_t separator = entry.find_last_of(kPathSeparators);
        if (separator != std::string::npos && separator > 0) entry.resize(separator);
        text += entry;
        // One line: cut to the terminal's width, counting characters, not bytes.
        const size_t columns = static_cast<size_t>(TerminalColumns()) - 1;
        size_t characters = 0;
        size_t cut = text.size();
        for (size_t i = 0; i < text.size(); ++i) {
            if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
            if (characters++ == columns) {
                cut = i;
                break;
            }
        }
        text.resize(cut);
        progressText_ = "\r\x1b[K" + text;
        DrawProgress();
    }

    void DrawProgress() {
        WriteStream(stderr, progressText_);
        progressShown_ = true;
    }

    EngineState& state_;
    const NumberText numbers_;
    const bool json_;
    const bool dryRun_;
    const bool progress_;
    const bool sharedTerminal_;  // standard output and standard error on the same terminal
    std::string progressText_;
    // The line being written and a path being escaped, their buffers kept
    // from line to line and large enough for any path: writing a line needs
    // no memory of its own.
    std::string lineBuffer_;
    // The lines of the batch being reported, while one is.
    std::string heldLines_;
    bool holding_ = false;
    std::string escapedPath_;
    const CountTasks* counts_ = nullptr;
    std::mutex postedMutex_;
    std::deque<std::function<void()>> posted_;
    bool progressShown_ = false;
    std::chrono::steady_clock::time_point lastProgress_;
    int stopSignal_ = 0;
    bool outputFailed_ = false;
    int64_t failures_ = 0;
    int64_t wouldFiles_ = 0;
    int64_t wouldBytes_ = 0;
};

// A directory as given, made absolute against the current directory, so that
// the log names each file by its full path as the window does. Only "."
// components and repeated or trailing separators are taken out: ".." is left
// to the system, which knows where a link leads.
std::string AbsoluteDirectory(const std::string& given) {
    std::string path = given;
    if (IsRelativePath(given)) path = JoinPath(CurrentDirectory(), given);
#ifndef _WIN32
    std::string cleaned;
    size_t i = 0;
    while (i < path.size()) {
        size_t end = path.find('/', i);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + i, end - i);
        if (!part.empty() && part != ".") {
            cleaned += '/';
            cleaned.append(part);
        }
        i = end + 1;
    }
    path = cleaned.empty() ? "/" : cleaned;
#endif
    return path;
}

struct RunRequest {
    std::string SettingsPath;
    bool SettingsGiven = false;
    std::vector<std::string> Directories;
    std::vector<std::string> Patterns;
    bool DryRun = false;
    bool Json = false;
    bool Yes = false;
    bool AllDrives = false;
    bool Trash = false;
    std::optional<std::string> OlderThan;
    std::optional<std::string> MinSize;
    std::optional<std::string> MaxSize;
    std::vector<std::string> Protect;
};

struct UsageError {
    std::string Text;
};

// Everything that can refuse the run is checked here, before anything is
// touched: a refused run deletes nothing.
struct PreparedRun {
    EngineState State;
    std::vector<HeldDirectory> Targets;  // empty in all-drives mode
};

// Takes the identity of a target now, so that the run goes over this very
// directory and not whatever its path names by the time the walk starts. A
// directory that cannot be opened would walk as an empty one and report
// success: refused, with the reason.
std::optional<UsageError> Hold(const std::string& dir, std::vector<HeldDirectory>& targets) {
    HeldDirectory held = HoldDirectory(dir);
    if (!held.Opened) {
        std::error_code error;
        if (std::filesystem::is_symlink(FileSystemPath(dir), error))
            return UsageError{EscapeForDisplay(dir) +
                              " is a symbolic link, which is never followed: give the directory "
                              "it leads to, " +
                              EscapeForDisplay(ResolveDirectoryPath(dir))};
        return UsageError{"the directory " + EscapeForDisplay(dir) + " cannot be opened"};
    }
    targets.push_back(std::move(held));
    return std::nullopt;
}

// A directory given twice, or inside another one given, would be walked
// twice: a dry run would list and count its matches twice, while a real run
// deletes them once. Compared by identity, so that a second spelling of the
// same place (a link above it, "..") is found too.
std::optional<UsageError> RefuseOverlaps(const std::vector<HeldDirectory>& targets) {
    for (size_t i = 0; i < targets.size(); ++i) {
        const std::string resolved = ResolveDirectoryPath(targets[i].Path);
        for (const std::string& place : PathAndParents(resolved)) {
            const Directory dir = Directory::OpenRoot(place);
            if (!dir.IsOpen()) continue;
            for (size_t j = 0; j < targets.size(); ++j) {
                if (j == i || dir.Device() != targets[j].Device || dir.Id() != targets[j].Id)
                    continue;
                return UsageError{"--dir: " + EscapeForDisplay(targets[i].Path) +
                                  (place == resolved
                                       ? " is given twice"
                                       : " lies within " + EscapeForDisplay(targets[j].Path)) +
                                  ", and would be walked twice"};
            }
        }
    }
    return std::nullopt;
}

// Reads the saved options, directory, patterns and filters once, into the
// state that every later step uses: the file may be rewritten or removed
// while the run goes on (an editor, a sync tool), and nothing of a later
// read could then stand in for what was checked. Without a file the run
// has the defaults of a first start and no saved directory or patterns.
// Reading never writes the file, nor anything beside it.
std::optional<UsageError> ReadSettings(const RunRequest& request, EngineState& state, bool& found) {
    const std::optional<IniReader> ini = IniReader::ReadFile(request.SettingsPath);
    if (!ini && (request.SettingsGiven || FileExists(request.SettingsPath) ||
                 DirectoryExists(request.SettingsPath)))
        return UsageError{"cannot read the settings file " +
                          EscapeForDisplay(request.SettingsPath)};
    found = ini.has_value();
    SettingsSnapshot settings;
    if (ini) settings = ReadSettingsSnapshot(*ini);
    state.Options = std::move(settings.Options);
    state.PatternList = std::move(settings.Patterns);
    state.Filters = std::move(settings.Filters);
    state.SearchAttributeMask =
        state.Options.IncludeHiddenFiles ? kMaskWithHidden : kMaskDirectories;
    return std::nullopt;
}

std::optional<UsageError> ChoosePatterns(const RunRequest& request, EngineState& state) {
    if (!request.Patterns.empty()) {
        for (const std::string& pattern : request.Patterns)
            if (pattern.empty()) return UsageError{"--pattern: a pattern cannot be empty"};
        state.PatternList = request.Patterns;
    }
    std::erase(state.PatternList, std::string());
    if (state.PatternList.empty())
        return UsageError{"no patterns: the settings hold none, and no --pattern was given"};
    return std::nullopt;
}

// Whether dir is a directory; otherwise missing as the message says, or the
// reason the system gives when it cannot even tell (a name too long, a loop
// of links, no memory left).
std::optional<UsageError> CheckDirectory(const std::string& dir, const std::string& missing) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(FileSystemPath(dir), error);
    if (!error && std::filesystem::is_directory(status)) return std::nullopt;
    if (!error || error == std::errc::no_such_file_or_directory ||
        error == std::errc::not_a_directory)
        return UsageError{missing};
    return UsageError{EscapeForDisplay(dir) + ": " + error.message()};
}

std::optional<UsageError> HoldGivenDirectories(const RunRequest& request, PreparedRun& run) {
    if (request.AllDrives) return UsageError{"--all-drives and --dir exclude each other"};
    for (const std::string& given : request.Directories) {
        if (given.empty()) return UsageError{"--dir: a directory cannot be empty"};
        const std::string dir = AbsoluteDirectory(given);
        if (auto error = CheckDirectory(dir, "no such directory: " + EscapeForDisplay(given)))
            return error;
        if (auto error = Hold(dir, run.Targets)) return error;
    }
    if (auto error = RefuseOverlaps(run.Targets)) return error;
    run.State.Options.AllDrives = false;
    return std::nullopt;
}

std::optional<UsageError> ChooseAllDrives(const RunRequest& request, CleanupOptions& options) {
    if (!request.AllDrives)
        return UsageError{
            "the settings choose all drives (AllDrives=1): give --all-drives to clean "
            "them, or --dir for a directory"};
    if (!options.LokalHarddisks && !options.Networkdrives)
        return UsageError{
            "--all-drives: the settings choose neither local hard disks (LokalHarddisks) "
            "nor network drives (Networkdrives)"};
    options.AllDrives = true;
    return std::nullopt;
}

// The directory the settings name, as they name it: a missing one is never
// replaced by a default, and a relative one would depend on where the run
// happens to be started.
std::optional<UsageError> HoldSavedDirectory(PreparedRun& run) {
    const std::string& saved = run.State.Options.LastDirectory;
    if (saved.empty())
        return UsageError{"no directory: the settings hold none, and no --dir was given"};
    if (IsRelativePath(saved))
        return UsageError{"the saved directory " + EscapeForDisplay(saved) +
                          " is not a full path: give one in LastDirectory, or --dir"};
    // "/srv/x//" names the files in it as "/srv/x/a.bak".
    const std::string dir = AbsoluteDirectory(saved);
    if (auto error = CheckDirectory(
            dir, "the saved directory " + EscapeForDisplay(saved) + " does not exist"))
        return error;
    return Hold(dir, run.Targets);
}

// The directories given, else all drives when asked for, else the saved directory.
std::optional<UsageError> ChooseTargets(const RunRequest& request, PreparedRun& run) {
    if (!request.Directories.empty()) return HoldGivenDirectories(request, run);
    if (request.AllDrives || run.State.Options.AllDrives)
        return ChooseAllDrives(request, run.State.Options);
    return HoldSavedDirectory(run);
}

std::optional<UsageError> ParseSizes(const RunRequest& request, FileFilters& filters) {
    const std::pair<const std::optional<std::string>*, SizeLimit FileFilters::*> sizes[] = {
        {&request.MinSize, &FileFilters::MinSize}, {&request.MaxSize, &FileFilters::MaxSize}};
    for (const auto& [given, field] : sizes) {
        if (!*given) continue;
        const auto limit = ParseSizeLimit(**given);
        if (!limit)
            return UsageError{
                std::string(field == &FileFilters::MinSize ? "--min-size" : "--max-size") +
                ": not a size (such as 10, 512K, 10MB, 2G): " + **given};
        filters.*field = *limit;
    }
    return std::nullopt;
}

std::optional<UsageError> ParseProtected(const RunRequest& request, FileFilters& filters) {
    for (const std::string& given : request.Protect) {
        if (given.empty()) return UsageError{"--protect: a directory cannot be empty"};
        // A bare name is protected wherever it occurs; a path must lead to a
        // directory now, or a mistyped one would silently protect nothing.
        if (given.find_first_of(kPathSeparators) == std::string::npos) {
            filters.ProtectedDirectories.push_back(given);
            continue;
        }
        const std::string dir = AbsoluteDirectory(given);
        if (!DirectoryExists(dir))
            return UsageError{"--protect: no such directory: " + EscapeForDisplay(given)};
        filters.ProtectedDirectories.push_back(dir);
    }
    return std::nullopt;
}

// The command line's filters narrow the saved ones: a file must pass both.
std::optional<UsageError> NarrowFilters(const RunRequest& request, FileFilters& saved) {
    FileFilters filters;
    if (request.OlderThan) {
        const auto days = ParseDays(*request.OlderThan);
        if (!days) return UsageError{"--older-than: not a number of days: " + *request.OlderThan};
        filters.OlderThanDays = *days;
    }
    if (auto error = ParseSizes(request, filters)) return error;
    if (auto error = ParseProtected(request, filters)) return error;
    saved = Stricter(saved, filters);
    if (saved.MinSize.IsSet() && saved.MaxSize.IsSet() &&
        saved.MinSize.Bytes() > saved.MaxSize.Bytes())
        return UsageError{"no file can be at least " + saved.MinSize.Text() + " and at most " +
                          saved.MaxSize.Text()};
    return std::nullopt;
}

// The command line asks nothing: the settings' questions need --yes (or a
// dry run, which deletes nothing), and are then left out.
std::optional<UsageError> DropQuestions(const RunRequest& request, CleanupOptions& options) {
    if (options.ConfirmDelete) {
        if (!request.Yes && !request.DryRun)
            return UsageError{
                "the settings ask before each deletion (ConfirmDelete=1), and the command "
                "line asks nothing: give --yes to delete without asking, or --dry-run"};
        options.ConfirmDelete = false;
    }
    // Picking from the list of matches is a question too.
    if (options.ReviewMatches) {
        if (!request.Yes && !request.DryRun)
            return UsageError{
                "the settings have the matches reviewed before deleting (ReviewMatches=1), and "
                "the command line shows no list: give --yes to go on without it, or --dry-run"};
        options.ReviewMatches = false;
    }
    return std::nullopt;
}

// Without a settings file the defaults of a first start hold: no directory,
// no patterns, a question before each deletion. Rather than refuse the
// first of these, say at once what such a run needs.
std::optional<UsageError> RefuseFirstStartWithoutEnough(const RunRequest& request,
                                                        bool settingsFound) {
    if (settingsFound) return std::nullopt;
    const bool targets = !request.Directories.empty() || request.AllDrives;
    if (targets && !request.Patterns.empty() && (request.Yes || request.DryRun))
        return std::nullopt;
    return UsageError{"there is no settings file yet (" + EscapeForDisplay(request.SettingsPath) +
                      "): save one from Tidora's window, or name it with --settings; without one, "
                      "give --dir and --pattern for what to clean, and --yes to delete without "
                      "asking (or --dry-run to see what would be deleted)"};
}

// A target inside a protected directory would be walked without a match
// and without a word: said instead.
std::optional<UsageError> RefuseProtectedTargets(const PreparedRun& run) {
    if (run.State.Filters.ProtectedDirectories.empty()) return std::nullopt;
    RunFilters filters;
    filters.Prepare(run.State.Filters);
    for (const HeldDirectory& target : run.Targets) {
        const Directory dir = Directory::OpenRoot(target.Path);
        if (filters.ProtectsStart(target.Path, dir))
            return UsageError{"the directory " + EscapeForDisplay(target.Path) +
                              " lies within a protected directory: nothing would be done in it"};
    }
    return std::nullopt;
}

std::optional<UsageError> Prepare(const RunRequest& request, PreparedRun& run) {
    EngineState& state = run.State;
    bool settingsFound = false;
    if (auto error = ReadSettings(request, state, settingsFound)) return error;
    if (auto error = RefuseFirstStartWithoutEnough(request, settingsFound)) return error;
    if (auto error = ChoosePatterns(request, state)) return error;
    if (auto error = ChooseTargets(request, run)) return error;
    if (auto error = NarrowFilters(request, state.Filters)) return error;
    if (auto error = RefuseProtectedTargets(run)) return error;
    if (auto error = DropQuestions(request, state.Options)) return error;
    // A profile that moves to the trash does so here too.
    if (request.Trash) state.Options.MoveToTrash = true;
    return std::nullopt;
}

// The record for the window's Undo last cleanup is written as the run
// moves files (and only by a run that moves to the trash); here it is
// finished, and a record that could not be written is said.
void FinishUndoRecord(TrashRun& trash) {
    trash.Record.Finish();
    if (trash.Record.Error() != 0)
        PrintError("the record for Undo last cleanup cannot be written: " +
                   EscapeForDisplay(trash.Record.Path()));
}

// Cleans one held directory, unless it lies on a CD-ROM drive or is no
// longer the directory that was held. False when it was refused.
bool CleanHeldTarget(Engine& engine, CountTasks& counts, ConsoleInterface& ui,
                     DriveServices& drives, const HeldDirectory& target) {
    const int kind = drives.GetDriveKind(drives.DriveRootOf(target.Path));
    if (kind == kDriveCdRom) {
        ui.ShowInformation("CD-ROM drives couldn't be cleaned.");
        return false;
    }
    Directory dir;
    const HeldCheck check = ReopenHeldDirectory(target, dir);
    if (check != HeldCheck::Same) {
        ui.ShowInformation("the directory " + target.Path +
                           (check == HeldCheck::Gone ? " does not exist any more"
                                                     : " was moved or replaced since the start") +
                           ": nothing was deleted in it");
        return false;
    }
    ProcessTarget(engine, counts, std::move(dir), target.Path, kind, {});
    return true;
}

// The run over every target, with the state of a running window around it;
// a stop signal ends it between two targets. True when a target was refused.
struct TargetsOutcome {
    bool TargetRefused = false;
    // Memory ran out: the run ended there, with every file deleted so far
    // printed and counted.
    bool OutOfMemory = false;
};

TargetsOutcome CleanTargets(Engine& engine, ConsoleInterface& ui, const PreparedRun& prepared) {
    EngineState& state = engine.State;
    DriveServices& drives = SystemDrives();
    TargetsOutcome outcome;
    CountTasks counts(state, ui);
    // The count only gives the progress line its total.
    if (!ui.ShowsProgress()) counts.SkipCounts();
    ui.SetCounts(&counts);
    state.Flags.AbortRequested = false;
    state.Flags.Running = true;
    state.Counters = RunCounters{};
    try {
        engine.PreparePatterns();
        if (state.Options.AllDrives) {
            for (const std::string& root : SelectDriveTargets(drives, state.Options)) {
                ui.NoticeStopSignal();
                if (state.Flags.AbortRequested) break;
                ProcessTarget(engine, counts, root, drives.GetDriveKind(root), {});
            }
        }
        for (const HeldDirectory& target : prepared.Targets) {
            ui.NoticeStopSignal();
            if (state.Flags.AbortRequested) break;
            if (!CleanHeldTarget(engine, counts, ui, drives, target)) outcome.TargetRefused = true;
        }
    } catch (const std::bad_alloc&) {
        outcome.OutOfMemory = true;
    }
    FinishRunLog(state);
    state.Status.Clear();
    state.Flags.Running = false;
    ui.SetCounts(nullptr);
    counts.StopAllCounts();
    return outcome;
}

void ReportTotals(ConsoleInterface& ui, const RunCounters& counters, const RunRequest& request,
                  bool toTrash) {
    if (!request.Json) {
        // The blank line is the log's last line, as the window leaves it.
        const auto format = [&ui](int64_t value) { return ui.FormatNumber(value); };
        ui.WriteOut("");
        ui.WriteOut(request.DryRun ? DryRunTotalsMessage(counters.FilesFound, ui.WouldFiles(),
                                                         ui.WouldBytes(), format, toTrash)
                                   : TotalsMessage(counters, format, toTrash));
        return;
    }
    // As the match lines, put together as text, the keys in name order.
    const auto number = [](int64_t value) { return std::to_string(value); };
    const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    std::string totals = R"({"bytes_deleted":)" + number(counters.BytesDeleted);
    if (request.DryRun) totals += R"(,"bytes_to_be_deleted":)" + number(ui.WouldBytes());
    totals += R"(,"cancelled":)" + flag(ui.StopSignal() != 0) + R"(,"dry_run":)" +
              flag(request.DryRun) + R"(,"failed":)" + number(ui.Failures()) +
              R"(,"files_deleted":)" + number(counters.FilesDeleted) + R"(,"files_found":)" +
              number(counters.FilesFound);
    if (request.DryRun) totals += R"(,"files_to_be_deleted":)" + number(ui.WouldFiles());
    totals += R"(,"trash":)" + flag(toTrash) + R"(,"type":"totals"})";
    ui.WriteOut(totals);
}

int Run(const RunRequest& request) {
    PreparedRun prepared;
    if (const auto error = Prepare(request, prepared)) {
        PrintError(error->Text);
        return kExitUsage;
    }
    EngineState& state = prepared.State;
    InstallStopSignals();

    ConsoleInterface ui(state, request.Json, request.DryRun);
    MessagePump pump(ui);
    Engine engine(state, ui, pump);
    engine.DryRun = request.DryRun;
    // The window's threads under the window's conditions (no question, no
    // review): the engine walks on one thread where a run needs it.
    engine.DeletionThreads = DefaultDeletionThreads();
    // Every line is printed as it is written and never shown again.
    state.KeepLog = false;
    TrashRun trash(request.DryRun ? std::string() : UndoRecordPath(request.SettingsPath));
    const bool toTrash = state.Options.MoveToTrash;
    if (toTrash) engine.Trash = &trash;
    const TargetsOutcome outcome = CleanTargets(engine, ui, prepared);
    ui.ClearProgress();
    FinishUndoRecord(trash);
    ReportTotals(ui, state.Counters, request, toTrash);

    // Said on standard error too, where a timer's journal shows the reason
    // for the status beside the lines that carry it.
    if (ui.Failures() > 0)
        PrintError(ui.FormatNumber(ui.Failures()) + (ui.Failures() == 1 ? " file" : " files") +
                   (request.DryRun ? " would fail to be " : " could not be ") +
                   (toTrash ? "moved to the trash" : "deleted"));
    if (outcome.OutOfMemory) PrintError("not enough memory: the run was stopped");
    // A directory left out for want of file descriptors leaves its matches
    // in place: never a success.
    const int64_t unopened = state.Counters.UnopenedDirs;
    if (unopened > 0)
        PrintError(ui.FormatNumber(unopened) + (unopened == 1 ? " directory" : " directories") +
                   " could not be opened: too many open files");
    if (ui.StopSignal() != 0) {
        PrintError("cancelled: nothing more was deleted");
        return 128 + ui.StopSignal();
    }
    if (ui.OutputFailed() || ui.Failures() > 0 || outcome.TargetRefused || outcome.OutOfMemory ||
        unopened > 0)
        return kExitSomeFailed;
    return kExitOk;
}

struct OptionRow {
    const char* Name;
    const char* ShortName;  // nullptr for none
    const char* Description;
    const char* ValueName;  // nullptr for an option without a value
};

// In the order --help lists them.
constexpr OptionRow kOptions[] = {
    {"help", "h", "Show this help and exit.", nullptr},
    {"version", nullptr, "Show the version and exit.", nullptr},
    {"run", nullptr, "Make one cleanup run without a window.", nullptr},
    {"settings", nullptr,
     "Read the options, the directory and the patterns from <file> instead of the saved "
     "Tidora.INI. The file is only read.",
     "file"},
    {"dir", nullptr, "Clean <dir> instead of the saved directory. May be given more than once.",
     "dir"},
    {"pattern", nullptr,
     "Use <pattern> instead of the saved pattern list. May be given more than once. Quote it, "
     "or the shell expands it.",
     "pattern"},
    {"dry-run", nullptr, "Walk and match, delete nothing: print what would be deleted.", nullptr},
    {"json", nullptr,
     "Print one JSON object per line: one per matching file (path, size, outcome, error), then "
     "one with the totals.",
     nullptr},
    {"yes", nullptr,
     "Delete without asking even when the settings ask before each deletion (ConfirmDelete=1); "
     "without it such a run is refused.",
     nullptr},
    {"all-drives", nullptr,
     "Clean all local hard disks and/or network drives, as the settings choose them. Required "
     "for such a run.",
     nullptr},
    {"trash", nullptr,
     "Move matches to the trash of their file system instead of deleting them. A file whose "
     "file system has no trash stays where it is.",
     nullptr},
    {"older-than", nullptr, "Only files not modified for at least <days> days.", "days"},
    {"min-size", nullptr, "Only files of at least <size> (bytes, or with K, M or G: 512K, 10MB).",
     "size"},
    {"max-size", nullptr, "Only files of at most <size>.", "size"},
    {"protect", nullptr,
     "Never enter <dir>: a name (node_modules) anywhere in the tree, or a path. May be given "
     "more than once. These filters narrow any saved ones.",
     "dir"},
};

constexpr const char* kDescription =
    "Deletes files by name. Started without arguments, Tidora opens its window.\n"
    "With --run it makes one cleanup run with the saved settings, without a\n"
    "window and without asking, and prints one line per matching file, then\n"
    "the totals.";

const OptionRow* FindOption(std::string_view name) {
    for (const OptionRow& row : kOptions)
        if (name == row.Name || (row.ShortName != nullptr && name == row.ShortName)) return &row;
    return nullptr;
}

std::string OptionNames(const OptionRow& row) {
    std::string names;
    if (row.ShortName != nullptr) names = std::string("-") + row.ShortName + ", ";
    names += std::string("--") + row.Name;
    if (row.ValueName != nullptr) names += std::string(" <") + row.ValueName + ">";
    return names;
}

// The options in two columns, the descriptions filled into lines of at most
// 79 characters.
std::string HelpText() {
    constexpr size_t kLineLength = 79;
    size_t namesWidth = 0;
    for (const OptionRow& row : kOptions)
        namesWidth = std::max(namesWidth, OptionNames(row).size());
    const size_t indent = 2 + namesWidth + 2;
    std::string text = std::string("Usage: tidora [options]\n") + kDescription + "\n\nOptions:\n";
    for (const OptionRow& row : kOptions) {
        std::string line = "  " + OptionNames(row);
        line.resize(indent, ' ');
        size_t lineStart = 0;  // of the description's current line
        bool first = true;
        bool continued = false;
        const std::string_view description = row.Description;
        size_t word = 0;
        while (word < description.size()) {
            size_t end = description.find(' ', word);
            if (end == std::string_view::npos) end = description.size();
            const std::string_view piece = description.substr(word, end - word);
            const size_t needed = (first ? 0 : 1) + piece.size();
            // A description's further lines hold one character more, as
            // the help has always been laid out.
            const size_t room = kLineLength - indent + (continued ? 1 : 0);
            if (!first && lineStart + needed > room) {
                line += '\n';
                line.append(indent, ' ');
                lineStart = 0;
                first = true;
                continued = true;
            }
            if (!first) line += ' ';
            line += piece;
            lineStart += (first ? 0 : 1) + piece.size();
            first = false;
            word = end + 1;
        }
        text += line + '\n';
    }
    text +=
        "\nExit status: 0 when every matching file was handled, 1 when some could not be,\n"
        "2 for bad usage or unreadable settings (nothing is deleted then), 128 + the\n"
        "signal's number after SIGINT (130) or SIGTERM (143).\n";
    return text;
}

// The arguments as the options parser takes them, checked first for the
// mistakes it would word differently. Each option comes with its value in
// one argument ("--dir=x"), so that a value may start with "-" as it always
// could; an empty value follows its option. Arguments that are no option
// are kept apart, as are all after "--".
struct CheckedArguments {
    std::vector<std::string> Options;  // the program's name first
    std::vector<std::string> Positional;
    std::string Error;  // empty when none
};

void AddWithValue(CheckedArguments& checked, const std::string& option, const std::string& value) {
    if (value.empty()) {
        checked.Options.push_back(option);
        checked.Options.push_back(value);
    } else {
        checked.Options.push_back(option + "=" + value);
    }
}

// "-h", or several short options run together; none of them takes a value.
void CheckShortOptions(const std::string& arg, CheckedArguments& checked,
                       std::vector<std::string>& unknown) {
    for (size_t c = 1; c < arg.size(); ++c) {
        const std::string name(1, arg[c]);
        const OptionRow* row = FindOption(name);
        if (row == nullptr || row->ValueName != nullptr)
            unknown.push_back(name);
        else
            checked.Options.push_back(std::string("--") + row->Name);
    }
}

// "--name", "--name=value" or "--name value"; true when it took the next
// argument as its value.
bool CheckLongOption(const std::string& arg, const std::string* next, CheckedArguments& checked,
                     std::vector<std::string>& unknown) {
    const size_t assign = arg.find('=');
    const std::string name = arg.substr(2, assign == std::string::npos ? assign : assign - 2);
    const OptionRow* row = FindOption(name);
    if (row == nullptr) {
        unknown.push_back(name);
        return false;
    }
    // "--h" is "-h": any name of an option may follow two dashes.
    const std::string option = std::string("--") + row->Name;
    if (row->ValueName == nullptr) {
        if (assign != std::string::npos)
            checked.Error = "Unexpected value after '--" + name + "'.";
        else
            checked.Options.push_back(option);
        return false;
    }
    if (assign != std::string::npos) {
        AddWithValue(checked, option, arg.substr(assign + 1));
        return false;
    }
    if (next == nullptr) {
        checked.Error = "Missing value after '" + arg + "'.";
        return false;
    }
    AddWithValue(checked, option, *next);
    return true;
}

CheckedArguments CheckArguments(const std::vector<std::string>& given) {
    CheckedArguments checked;
    checked.Options.push_back("tidora");
    std::vector<std::string> unknown;
    bool positionalOnly = false;
    for (size_t i = 1; i < given.size(); ++i) {
        const std::string& arg = given[i];
        if (positionalOnly || arg.size() < 2 || arg[0] != '-') {
            checked.Positional.push_back(arg);
        } else if (arg == "--") {
            positionalOnly = true;
        } else if (arg[1] != '-') {
            CheckShortOptions(arg, checked, unknown);
        } else if (CheckLongOption(arg, i + 1 < given.size() ? &given[i + 1] : nullptr, checked,
                                   unknown)) {
            ++i;  // its value
        }
    }
    if (checked.Error.empty() && unknown.size() == 1) {
        checked.Error = "Unknown option '" + unknown.front() + "'.";
    } else if (checked.Error.empty() && !unknown.empty()) {
        checked.Error = "Unknown options: " + unknown.front();
        for (size_t i = 1; i < unknown.size(); ++i) checked.Error += ", " + unknown[i];
        checked.Error += ".";
    }
    return checked;
}

struct ParsedCommandLine {
    bool Help = false;
    bool Version = false;
    bool Run = false;
    std::optional<std::string> Settings;
    RunRequest Request;
};

// The options into a request; a CLI::ParseError for what the check above let through.
ParsedCommandLine Parse(const std::vector<std::string>& options) {
    ParsedCommandLine parsed;
    RunRequest& request = parsed.Request;
    CLI::App app;
    app.set_help_flag();
    app.add_flag("-h,--help", parsed.Help);
    app.add_flag("--version", parsed.Version);
    app.add_flag("--run", parsed.Run);
    app.add_flag("--dry-run", request.DryRun);
    app.add_flag("--json", request.Json);
    app.add_flag("--yes", request.Yes);
    app.add_flag("--all-drives", request.AllDrives);
    app.add_flag("--trash", request.Trash);
    // Given more than once, the last value counts; the lists take every one.
    const auto last = CLI::MultiOptionPolicy::TakeLast;
    app.add_option("--settings", parsed.Settings)->multi_option_policy(last);
    app.add_option("--older-than", request.OlderThan)->multi_option_policy(last);
    app.add_option("--min-size", request.MinSize)->multi_option_policy(last);
    app.add_option("--max-size", request.MaxSize)->multi_option_policy(last);
    for (const auto& [name, values] :
         {std::pair{"--dir", &request.Directories}, std::pair{"--pattern", &request.Patterns},
          std::pair{"--protect", &request.Protect}})
        app.add_option(name, *values)
            ->expected(1)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    std::vector<const char*> argv;
    argv.reserve(options.size());
    for (const std::string& option : options) argv.push_back(option.c_str());
    app.parse(static_cast<int>(argv.size()), argv.data());
    return parsed;
}

// The arguments as the bytes they are (POSIX), or as UTF-8 from the
// system's own UTF-16 command line (Windows, where argv is in the ANSI
// code page and loses what it cannot hold).
std::vector<std::string> Arguments(int argc, char** argv) {
#ifdef _WIN32
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        std::vector<std::string> arguments;
        for (int i = 0; i < count; ++i) arguments.push_back(win32::Narrow(wide[i]));
        LocalFree(wide);
        return arguments;
    }
#endif
    return {argv, argv + argc};
}
}  // namespace

bool WantsWindow(int argc, char** argv) {
    // Qt's own options for a window program; each takes a value except -reverse.
    static constexpr const char* kWithValue[] = {
        "-style",         "-stylesheet",  "-platform", "-platformpluginpath",
        "-platformtheme", "-display",     "-geometry", "-qwindowgeometry",
        "-qwindowtitle",  "-qwindowicon", "-session",  "-plugin",
    };
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Qt takes "--style" for "-style" as well.
        if (arg.size() > 2 && arg.substr(0, 2) == "--") arg.remove_prefix(1);
        if (arg == "-reverse" || arg == "-widgetcount") continue;
        bool known = false;
        for (const char* option : kWithValue) {
            const std::string_view name = option;
            if (arg == name) {
                known = true;
                ++i;  // its value
                break;
            }
            if (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                arg[name.size()] == '=') {
                known = true;
                break;
            }
        }
        if (!known) return false;
    }
    return true;
}

void SetStreamWriter(std::FILE* stream, StreamWriter writer) {
    (stream == stdout ? g_outWriter : g_errWriter) = writer;
}

bool StopRunAsOnSignal(int signal) {
    if (!g_stopListened.exchange(false)) return false;
    g_stopSignal = signal;
    return true;
}

int RunCommandLine(int argc, char** argv) {
    return RunCommandLine(Arguments(argc, argv));
}

namespace {
int RunArguments(const std::vector<std::string>& arguments);
}  // namespace

int RunCommandLine(const std::vector<std::string>& arguments) {
    try {
        return RunArguments(arguments);
    } catch (const std::bad_alloc&) {
        // Outside the walk, which ends itself as on a failure: whatever was
        // done has been printed, and the status is never a success. Said
        // without making a string: memory may still be short.
        std::fputs("tidora: not enough memory: the run was stopped\n", stderr);
        std::fflush(stderr);
        return kExitSomeFailed;
    }
}

namespace {

int RunArguments(const std::vector<std::string>& arguments) {
    const CheckedArguments checked = CheckArguments(arguments);
    if (!checked.Error.empty()) {
        PrintError(checked.Error + "\nTry 'tidora --help'.");
        return kExitUsage;
    }
    ParsedCommandLine parsed;
    try {
        parsed = Parse(checked.Options);
    } catch (const CLI::ParseError& error) {
        PrintError(std::string(error.what()) + "\nTry 'tidora --help'.");
        return kExitUsage;
    }
    if (parsed.Help) {
        WriteStream(stdout, HelpText());
        return kExitOk;
    }
    if (parsed.Version) {
        WriteStream(stdout, "tidora " TIDORA_VERSION "\n");
        return kExitOk;
    }
    if (!checked.Positional.empty()) {
        PrintError("unexpected argument: " + checked.Positional.front() + "\nTry 'tidora --help'.");
        return kExitUsage;
    }
    if (!parsed.Run) {
        PrintError("nothing to do: give --run for a cleanup run\nTry 'tidora --help'.");
        return kExitUsage;
    }
    RunRequest& request = parsed.Request;
    request.SettingsGiven = parsed.Settings.has_value();
    request.SettingsPath = request.SettingsGiven ? *parsed.Settings : SettingsPath(false);
    return Run(request);
}

}  // namespace

}  // namespace tidora
