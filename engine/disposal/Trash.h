// Moving matches to the trash instead of deleting them, and putting them
// back. On Linux the trash is the freedesktop.org one that file managers
// show (the home trash, or the trash at the top of the file's own file
// system); on Windows it is the Recycle Bin. A file is never copied from one
// file system to another: where its own file system has no trash, it stays.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FileSystem.h"
#include "engine/run/Outcome.h"

namespace tidora {

struct EngineState;

// One file the trash holds for us, with what it takes to put it back.
struct TrashedFile {
    std::string OriginalPath;  // absolute, as the system names the directory
    // Linux: the trash directory, the one holding files/ and info/.
    // Windows: the item's path inside the Recycle Bin.
    std::string Trash;
    std::string Name;  // its name in the trash's files/ (Linux)
    uint64_t Device = 0;
    uint64_t Id = 0;
    int64_t Size = 0;
    // The directory it came from. It goes back into that directory only,
    // never into another one that has taken its path since.
    uint64_t DirDevice = 0;
    uint64_t DirId = 0;
    size_t Run = 0;  // in a record read back: its index in TrashRecord::Runs
};

// Told of each file right before it goes into the trash, with everything
// the record needs about it: 0, or the system error code that stops that
// move (the file stays).
using TrashMoveNotice = std::function<int(const TrashedFile&)>;

// The trashes of one run. Finds (and creates, where the rules allow) the
// trash of each file system the first time a file of it is moved, and keeps
// its directories open until it goes away. Safe to use from several threads.
class TrashCan {
public:
    TrashCan();
    ~TrashCan();
    TrashCan(const TrashCan&) = delete;
    TrashCan& operator=(const TrashCan&) = delete;

    // Moves a listed file of dir, whose details were read right before, into
    // the trash of its file system. The move is relative to dir's handle;
    // what arrives in the trash is checked to be the listed file, and put
    // back where it was found otherwise. notice, when given, hears of the
    // file once its name in the trash is chosen and before anything of it is
    // written there, so that a record kept through it names every info file
    // a run killed at any point can leave. Done with moved filled in,
    // NoTrash, LeftOut (dir is a trash's own), or Failed; on failure nothing
    // is left behind in the trash.
    Outcome Move(const Directory& dir, const DirectoryEntry& entry, TrashedFile& moved,
                 const TrashMoveNotice& notice = nullptr);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The record's lock (the OS layer's): shared by the runs that write into
// the record, exclusive for the one that replaces or removes it.
class UndoRecordLock {
public:
    explicit UndoRecordLock(const std::string& recordPath);
    ~UndoRecordLock();
    UndoRecordLock(const UndoRecordLock&) = delete;
    UndoRecordLock& operator=(const UndoRecordLock&) = delete;
    // Exclusive, without waiting: true when no one else holds it. Also true
    // where the file system keeps no locks.
    bool TryAlone();
    // Shared (turned so from exclusive without letting go), waiting for a
    // while for one that holds it exclusively. False when it did not come.
    bool Share();

private:
    intptr_t handle_ = -1;
    bool noLocks_ = false;
};

// A file written only at its end, each Write one system call where it can.
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    // 0 or a system error code; the file is made when it is missing, and
    // empty tells whether it holds nothing yet.
    int Open(const std::string& path, bool& empty);
    int Write(std::string_view text);
    void Sync();

private:
    intptr_t handle_ = -1;
};

// The record of the last trash run, kept in a file as the run goes, so that
// it names what is in the trash even after a run that was killed. One line
// per file, written before the file moves. The record's lock is shared by
// the trash runs that write into it at the same time: a run that finds none
// of them running replaces the record, the others add to it.
class UndoRecordWriter {
public:
    // An empty path keeps no record.
    explicit UndoRecordWriter(std::string path);
    ~UndoRecordWriter();
    UndoRecordWriter(const UndoRecordWriter&) = delete;
    UndoRecordWriter& operator=(const UndoRecordWriter&) = delete;

    // The line of one file about to move; the first one begins the run's
    // part of the record. False when the record cannot be written.
    bool Add(const TrashedFile& file);
    // The run's last line; the record is flushed to disk and the lock let go.
    void Finish();
    // The system error code of the first write that failed (0: none).
    int Error() const { return error_; }
    const std::string& Path() const { return path_; }

private:
    bool Begin();
    bool Write(const std::string& text);

    std::string path_;
    std::string runId_;
    std::unique_ptr<UndoRecordLock> lock_;
    std::unique_ptr<AppendFile> file_;
    bool begun_ = false;
    bool finished_ = false;
    int error_ = 0;
    size_t unsynced_ = 0;
};

// What a run in trash mode carries: the trashes, the record and the files
// it moved, in the order they were moved.
struct TrashRun {
    explicit TrashRun(std::string recordPath = {}) : Record(std::move(recordPath)) {}
    TrashCan Can;
    std::mutex Mutex;
    UndoRecordWriter Record;  // under Mutex
    std::vector<TrashedFile> Moved;
};

// The disposal's move of one matching file whose details were just read:
// the read-only rule of a deletion, then the move, with TrashCan::Move's
// outcome.
Outcome MoveMatchToTrash(TrashRun& run, const EngineState& state, const Directory& dir,
                         const DirectoryEntry& entry);

enum class RestoreOutcome {
    Restored,
    PlaceTaken,     // something has the file's name now: nothing is overwritten
    DirectoryGone,  // the file's directory is not there any more
    GoneFromTrash,  // the trash no longer holds this file (emptied, restored)
    NotATrashItem,  // the record's line names nothing this program put in a trash
    Failed,         // the system refused; error says why
};

// Puts files back for one Undo. Nothing of the record is trusted: a file
// is taken only from files/ of the trash this program itself uses for that
// file system and user, under a single name, when it is still the file
// that was moved (device and inode) and its info file names the same
// origin. The trashes and the directories it has opened stay open for the
// files after (each checked by identity), so that files of one directory
// cost no walk from the root each.
class TrashRestorer {
public:
    TrashRestorer();
    ~TrashRestorer();
    TrashRestorer(const TrashRestorer&) = delete;
    TrashRestorer& operator=(const TrashRestorer&) = delete;

    // Restored when the trash holds the file as it was moved, GoneFromTrash
    // or NotATrashItem otherwise. An info file whose file never arrived (a
    // run killed between the two) is removed on the way.
    RestoreOutcome Check(const TrashedFile& file);
    // Puts a file back where it was, never over anything.
    RestoreOutcome Restore(const TrashedFile& file, int& error);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The record read back. Its lines are taken one by one: a damaged line is
// counted and passed over, the others still count.
struct TrashRecord {
    struct RunInfo {
        std::string Id;
        int64_t Started = 0;  // seconds since 1970
        bool Finished = false;
    };
    std::vector<RunInfo> Runs;
    std::vector<TrashedFile> Files;  // in the order they were moved
    size_t DamagedLines = 0;
    uint64_t Fingerprint = 0;  // of the text read (ReadTrashRecord), to know it unchanged later
};
TrashRecord ParseTrashRecord(std::string_view text);
// The record at path read line by line, however long it is: each file is
// handed to take as its line is read (false from take stops the reading),
// the runs and the count of damaged lines go into record, whose Files stay
// empty. False when it cannot be read.
bool ReadTrashRecord(const std::string& path, TrashRecord& record,
                     const std::function<bool(TrashedFile&)>& take);

// The record's lines, as UndoRecordWriter writes them.
extern const std::string_view kTrashRecordHeader;  // with its line break
std::string TrashRecordRunLine(std::string_view runId, int64_t started);
std::string TrashRecordFileLine(std::string_view runId, const TrashedFile& file);
std::string TrashRecordEndLine(std::string_view runId);

// Where the record lives: beside the settings file when that lies beside
// the program (a portable copy), otherwise in the user's state directory
// ($XDG_STATE_HOME/tidora, or %LOCALAPPDATA%\Tidora). Empty when there is
// no such place.
std::string UndoRecordPath(const std::string& settingsPath);
// Creates the record's directory when it is missing. False when it cannot.
bool MakeRecordDirectory(const std::string& recordPath);
// Removes the record once nothing of it is left to put back: unless a
// trash run is writing into it now, or it has changed since it was read
// (ReadTrashRecord's fingerprint).
void RemoveUndoRecordIfIdle(const std::string& recordPath, uint64_t fingerprint);
// The OS layer's removal of the record file; true when it is gone.
bool RemoveRecordFile(const std::string& path);

// Percent-encoding of a path as the trash's info files hold it: every byte
// except the unreserved characters and "/" as %XX.
std::string PercentEncodePath(std::string_view path);
// The other way; a "%" not followed by two hex digits stays as it is.
std::string PercentDecode(std::string_view text);

}  // namespace tidora
