/*
 * Gives tests a temporary directory tree that is removed with its object, a scripted user
 * interface that records what it is told, and ways to run code in a child process. Tree methods
 * take paths relative to the root and turn them into system paths through Path. The fake interface
 * takes functions posted from other threads into a queue guarded by a mutex, and ProcessMessages
 * runs them on the thread that calls it. The child helpers fork, carry a string back through a
 * pipe and reap the child before they return.
 */
#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#else
#include "engine/FileSystem.h"
#include "engine/win32/Win32Api.h"
#include "engine/win32/Win32Text.h"

#include "Win32FileSystemSupport.h"

#include <cstdio>
#include <vector>
#endif

namespace fs = std::filesystem;

namespace tidora::test {

namespace {

#ifdef _WIN32
// Windows: the wide calls on the \\?\ form, which std::filesystem cannot use,
// so that trees may hold paths beyond 260 characters and read-only files.
std::wstring Long(const std::string& path) {
    return win32::LongPathForm(path);
}

// For \\?\C:\a\b the search starts at index 7, the "a", so \\?\C:\a is made first and then the
// whole path. A level that already exists is no error, which lets calls share parents.
void MakeDirectories(const std::string& path) {
    const std::wstring wide = Long(path);
    // Every prefix that ends before a separator, after the \\?\C:\ part.
    for (size_t at = wide.find(L'\\', 7);; at = wide.find(L'\\', at + 1)) {
        const std::wstring prefix = at == std::wstring::npos ? wide : wide.substr(0, at);
        if (!CreateDirectoryW(prefix.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            throw std::runtime_error("cannot create " + path);
        }
        if (at == std::wstring::npos) break;
    }
}

#endif

#ifndef _WIN32
// Deletes everything below the open directory fd, one handle at a time
// (a chain of thousands of levels needs no more), never following a link.
// Takes fd over. False when something could not be removed.
bool EmptyDirectoryAt(int fd) {
    // For a/b below the start, the names grow to a, b. The empty b is left through "..", removed
    // by name from a and popped, then a is listed again and goes the same way. An empty list means
    // that the start itself has been emptied.
    std::vector<std::string> names;  // the way down from the start
    while (true) {
        std::string sub;
        bool stuck = false;
        // closedir closes the descriptor its stream was made from, so the stream gets a duplicate
        // and fd stays usable for the calls below.
        int listFd = dup(fd);
        DIR* d = listFd < 0 ? nullptr : fdopendir(listFd);
        if (d == nullptr) {
            if (listFd >= 0) close(listFd);
            close(fd);
            return false;
        }
        while (dirent* e = readdir(d)) {
            const char* n = e->d_name;
            if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
            struct stat st {};
            // The type is that of the entry itself: a link to a directory counts as no directory
            // and is unlinked, leaving its target alone.
            if (fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                sub = n;
                break;
            }
            if (unlinkat(fd, n, 0) != 0) stuck = true;
        }
        closedir(d);
        // The files that can be removed are still tried after a failure. Giving up here also keeps
        // the loop from listing the same stubborn entry again and again.
        if (stuck) {
            close(fd);
            return false;
        }
        if (!sub.empty()) {
            // A test may have taken the permissions away. The owner needs them to list the
            // directory, delete names in it and come back through "..".
            fchmodat(fd, sub.c_str(), 0700, 0);
            int child = openat(fd, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                // Not enterable but perhaps empty (a mount point shows up
                // here only in another namespace).
                if (unlinkat(fd, sub.c_str(), AT_REMOVEDIR) != 0) {
                    close(fd);
                    return false;
                }
                continue;
            }
            close(fd);
            fd = child;
            names.push_back(sub);
            continue;
        }
        if (names.empty()) break;
        // The parent is opened before the child's descriptor is closed, since ".." is looked up
        // from the child. The removal must wait until fd is the parent, which holds the name.
        int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        if (parent < 0) return false;
        fd = parent;
        if (unlinkat(fd, names.back().c_str(), AT_REMOVEDIR) != 0) {
            close(fd);
            return false;
        }
        names.pop_back();
    }
    close(fd);
    return true;
}
#endif

}  // namespace

#ifdef _WIN32
void RemoveContents(const std::wstring& dir) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    // The entries are collected first and the search handle is closed before anything is deleted,
    // so deletions can't disturb the enumeration.
    std::vector<std::pair<std::wstring, DWORD>> entries;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") entries.emplace_back(name, data.dwFileAttributes);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    for (const auto& [name, attributes] : entries) {
        const std::wstring path = dir + L"\\" + name;
        // Windows refuses to delete a file that is marked read-only.
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        }
        const DWORD kinds = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        // Only a directory without a reparse point is entered. A directory link fails this
        // comparison and goes to RemoveDirectoryW below, which removes the link and not what it
        // points to.
        if ((attributes & kinds) == FILE_ATTRIBUTE_DIRECTORY) {
            RemoveContents(path);
            RemoveDirectoryW(path.c_str());
        } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || !RemoveDirectoryW(path.c_str())) {
            DeleteFileW(path.c_str());  // a file, or a link (removed, never followed)
        }
    }
}
#endif

TempTree::TempTree() {
#ifndef _WIN32
    std::string templ = (fs::temp_directory_path() / "tidora-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in templ and creates the directory in
    // the same step, so no other process can take the name in between.
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = templ;
#else
    // Test programs run side by side, and an unseeded rand() gives each the
    // same names: each process takes its own random start, and a name that
    // another one took first (exists, or lost the race to create it) is
    // passed over.
    const fs::path base = fs::temp_directory_path();
    static std::mt19937 names{std::random_device{}() ^
                              static_cast<unsigned>(GetCurrentProcessId())};
    for (unsigned i = 0;; ++i) {
        fs::path candidate =
            base / ("tidora-test-" + std::to_string(names()) + "-" + std::to_string(i));
        std::error_code error;
        if (fs::create_directory(candidate, error) && !error) {
            root_ = candidate.string();
            break;
        }
        // Reached when a name could not be created. The loop gives up once i is 1001, so a
        // directory that can't be written ends in an exception and not in an endless loop.
        if (i > 1000) throw std::runtime_error("no temporary directory can be made");
    }
#endif
}

// Failures are only printed, because a destructor that throws would end the test program.
TempTree::~TempTree() {
#ifndef _WIN32
    // The root's own mode may have been changed through an empty relative path.
    chmod(root_.c_str(), 0700);
    int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The order matters: EmptyDirectoryAt takes over and closes fd, and rmdir works only on an
    // empty directory.
    if (fd < 0 || !EmptyDirectoryAt(fd) || rmdir(root_.c_str()) != 0) {
        std::fprintf(stderr, "TempTree: could not remove %s completely\n", root_.c_str());
    }
#else
    const std::wstring root = Long(root_);
    RemoveContents(root);
    // Wine cannot remove a link of its host (it removes the target's name
    // instead): what is left goes with the host's rm, which follows none.
    if (!RemoveDirectoryW(root.c_str()) && !RemoveWithHostRm(root)) {
        std::fprintf(stderr, "TempTree: could not remove %s completely\n", root_.c_str());
    }
#endif
}

// An empty relative path means the root itself. On Windows "a/b" becomes the root followed by
// \a\b.
std::string TempTree::Path(std::string_view relative) const {
    if (relative.empty()) return root_;
#ifndef _WIN32
    return root_ + "/" + std::string(relative);
#else
    // The system's separator, so that paths compare equal to the engine's.
    std::string path = root_ + "\\" + std::string(relative);
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
#endif
}

void TempTree::MakeDir(std::string_view relative) {
#ifndef _WIN32
    fs::create_directories(Path(relative));
#else
    MakeDirectories(Path(relative));
#endif
}

void TempTree::MakeFile(std::string_view relative, std::string_view contents) {
#ifndef _WIN32
    const fs::path path(Path(relative));
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
#else
    const std::string path = Path(relative);
    const size_t slash = path.find_last_of('\\');
    // For "f" the last separator is the one right after the root, at index root_.size(), and there
    // is no parent to make. For "d/f" it lies two characters further on.
    if (slash > root_.size()) MakeDirectories(path.substr(0, slash));
    HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write " + path);
    DWORD written = 0;
    // The byte count is compared as well, so a short write is an error too.
    const bool ok =
        WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) &&
        written == contents.size();
    CloseHandle(file);
    if (!ok) throw std::runtime_error("cannot write " + path);
#endif
}

// The target goes into the link as given, not through Path. It may be missing, and a relative one
// is resolved from the link's directory.
void TempTree::MakeLink(std::string_view target, std::string_view relative) {
    const fs::path path(Path(relative));
    fs::create_directories(path.parent_path());
    fs::create_symlink(fs::path(std::string(target)), path);
}

void TempTree::SetMode(std::string_view relative, unsigned mode) {
#ifndef _WIN32
    // A link is followed here, so the mode of its target changes.
    if (fchmodat(AT_FDCWD, Path(relative).c_str(), mode, 0) != 0) {
        throw std::runtime_error("chmod failed: " + Path(relative));
    }
#else
    // Only the owner's write bit has a meaning here: read-only. Through the
    // wide \\?\ path, which any name and any depth can take.
    const std::wstring path = Long(Path(relative));
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // Mode 0444 lacks the bit 0200 and sets read-only; 0644 has it and clears read-only.
    const DWORD now = (mode & 0200) ? attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}
                                    : attributes | FILE_ATTRIBUTE_READONLY;
    // The failed query is tested first, so a value computed from the error code is never written
    // to the file.
    if (attributes == INVALID_FILE_ATTRIBUTES || !SetFileAttributesW(path.c_str(), now)) {
        throw std::runtime_error("cannot set the attributes of " + Path(relative));
    }
#endif
}

bool TempTree::Exists(std::string_view relative) const {
#ifndef _WIN32
    std::error_code ec;
    // The link itself is looked at, so a dangling link exists. A path that can't be examined
    // counts as missing.
    return fs::exists(fs::symlink_status(Path(relative), ec));
#else
    return GetFileAttributesW(Long(Path(relative)).c_str()) != INVALID_FILE_ATTRIBUTES;
#endif
}

std::string TempTree::Read(std::string_view relative) const {
#ifndef _WIN32
    // A file that can't be opened reads as an empty string, so a test that must tell missing from
    // empty needs Exists as well.
    std::ifstream in(Path(relative), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
#else
    std::string text;
    ReadFileLimited(Path(relative), size_t{1} << 30, text);
    return text;
#endif
}

// Gives the mode of a link itself, not of its target. The mask keeps the set-id and sticky bits; 0
// stands for a missing path as well as for a mode without any bits.
unsigned TempTree::Mode(std::string_view relative) const {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(Path(relative), ec);
    if (ec || !fs::exists(status)) return 0;
    return static_cast<unsigned>(status.permissions()) & 07777;
}

// The order is part of the contract: posted functions run before the status is compared, so a
// change they make is recorded in this very call, and the test's hook runs last. Several changes
// between two calls leave one entry, holding the last text.
void FakeUserInterface::ProcessMessages() {
    ++ProcessMessagesCalls;
    RunPosted();
    if (statusState_ != nullptr && statusState_->Status.Revision() != lastRevision_) {
        lastRevision_ = statusState_->Status.Revision();
        StatusSeen.push_back(std::to_string(statusState_->Progress.DirsDone) + " " +
                             statusState_->Status.Text());
    }
    if (OnProcessMessages) OnProcessMessages(ProcessMessagesCalls);
}

void FakeUserInterface::ShowProgressTitle() {
    ++ShowProgressTitleCalls;
}

// Prepared answers are used up from the front, one for each question. When they run out,
// DefaultAnswer serves every further question.
DeletionAnswer FakeUserInterface::ConfirmDeletion(const DeletionQuestion& question) {
    Questions.push_back(question.Text);
    QuestionsAsked.push_back(question);
    if (Answers.empty()) return DefaultAnswer;
    const DeletionAnswer answer = Answers.front();
    Answers.pop_front();
    return answer;
}

void FakeUserInterface::ShowInformation(const std::string& text) {
    Informations.push_back(text);
}

std::string FakeUserInterface::FormatNumber(int64_t value) {
    const bool negative = value < 0;
    // Through unsigned so that the smallest value has a magnitude too.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    std::string out;
    // A comma goes in where the number of digits left is a multiple of three: 1234567 has 7
    // digits, so commas come before index 1 (6 left) and index 4 (3 left), giving 1,234,567.
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

// May be called from any thread. The lock is released before the notification, so a woken waiter
// can take it at once.
void FakeUserInterface::PostToUserInterface(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(fn));
    }
    posted_.notify_all();
}

// Replaces a hook set earlier. The number is compared with ProcessMessagesCalls, which does not
// start again here, so a number already passed no longer matches. The hook keeps a reference:
// state must outlive its use.
void FakeUserInterface::AbortAfter(EngineState& state, int64_t calls) {
    OnProcessMessages = [&state, calls](int64_t call) {
        if (call == calls) state.Flags.AbortRequested = true;
    };
}

void FakeUserInterface::WatchStatus(const EngineState& state) {
    statusState_ = &state;
    // Starting from the current revision keeps a status set before the watch out of StatusSeen.
    lastRevision_ = state.Status.Revision();
}

bool FakeUserInterface::RunPosted() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The batch is taken out under the lock but run without it. A function may therefore post
        // another one without deadlock; that one waits for the next call.
        batch.swap(queue_);
    }
    for (auto& fn : batch) fn();
    return !batch.empty();
}

bool FakeUserInterface::WaitForPost(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before sleeping, so a function posted earlier is not missed. Nothing
    // is run here: true only says that the queue holds something, false that the time ran out.
    return posted_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
}

TestRig::TestRig() {
    Pump.SetInterval(std::chrono::microseconds(0));
    State.Options.IncludeSubdirs = true;
    State.Options.ConfirmDelete = false;
    State.Options.IncludeHiddenFiles = false;
    State.Options.IncludeReadOnlyFiles = false;
    State.SearchAttributeMask = kMaskDirectories;
}

void TestRig::SetPatterns(std::vector<std::string> patterns) {
    // The list must be in State first, as PreparePatterns is not handed it.
    State.PatternList = std::move(patterns);
    engine.PreparePatterns();
}

std::vector<std::string> TestRig::LogLines() const {
    std::vector<std::string> lines;
    for (size_t i = 0; i < State.Log.Count(); ++i) lines.emplace_back(State.Log.Line(i));
    // A last line of a single space is dropped, and only one such line.
    if (!lines.empty() && lines.back() == " ") lines.pop_back();
    return lines;
}

bool RunningAsRoot() {
#ifndef _WIN32
    return geteuid() == 0;
#else
    return false;
#endif
}

#ifndef _WIN32
// An empty string is a valid result; nullopt means that the child could not be started or did not
// exit with 0. Changes fn makes to memory stay in the child, so whatever the test needs must be in
// the returned text.
std::optional<std::string> RunInChild(const std::function<std::string()>& fn) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    // Output still buffered would be copied by fork and could appear twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        close(fds[0]);
        const std::string text = fn();
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) _exit(4);
            done += static_cast<size_t>(n);
        }
        // _exit skips the exit handlers and destructors of globals, which belong to the parent.
        _exit(0);
    }
    // read reports the end only when no write end is open, so the parent must close its own copy.
    close(fds[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    // Waiting comes after reading: a pipe holds a limited amount, and a child with more to write
    // would block forever if the parent waited first.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}
#endif

std::optional<std::string> RunUnprivileged(const std::function<std::string()>& fn,
                                           std::string* why) {
#ifdef _WIN32
    (void)why;
    return fn();
#else
    // Without root, fn runs in this process, so its side effects remain; as root they stay in the
    // child's memory. Callers should rely on the returned text alone.
    if (!RunningAsRoot()) return fn();
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        if (why) *why = "pipe failed";
        return std::nullopt;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        if (why) *why = "fork failed";
        return std::nullopt;
    }
    if (pid == 0) {
        close(pipeFds[0]);
        // These ids serve only when the system has no user "nobody".
        uid_t uid = 65534;
        gid_t gid = 65534;
        if (const passwd* pw = getpwnam("nobody")) {
            uid = pw->pw_uid;
            gid = pw->pw_gid;
        }
        // Groups go first and the user last, because after setuid the process may no longer change
        // its groups. The final test catches an account that is itself root.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 || geteuid() == 0) {
            _exit(3);
        }
        const std::string result = fn();
        size_t done = 0;
        while (done < result.size()) {
            const ssize_t n = write(pipeFds[1], result.data() + done, result.size() - done);
            if (n <= 0) _exit(4);
            done += static_cast<size_t>(n);
        }
        close(pipeFds[1]);
        _exit(0);
    }
    close(pipeFds[1]);
    std::string result;
    char buffer[4096];
    while (true) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (why) {
            *why = WIFEXITED(status) && WEXITSTATUS(status) == 3
                       ? "could not drop root's privileges"
                       : "the unprivileged child failed (status " + std::to_string(status) + ")";
        }
        return std::nullopt;
    }
    return result;
#endif
}

// The count includes the descriptor that the iteration itself holds: with only the three standard
// streams open it gives 4. Compare two results, before and after, to find a leak.
int OpenDescriptors() {
    int open = 0;
    for (const auto& item : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)item;
        ++open;
    }
    return open;
}

}  // namespace tidora::test
