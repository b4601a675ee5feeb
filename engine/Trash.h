// Moving matches to the trash instead of deleting them, and putting them
// back. On Linux the trash is the freedesktop.org one that file managers
// show (the home trash, or the trash at the top of the file's own file
// system); on Windows it is the Recycle Bin. A file is never copied from one
// file system to another: where its own file system has no trash, it stays.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FileSystem.h"

namespace tidora {

struct EngineState;

// The outcome of a move when the file's file system has no trash that may
// be used. Never a system error code (those are positive).
inline constexpr int kTrashUnavailable = -1;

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
    // The directory it came from (0: not known). It goes back into that
    // directory only, never into another one that has taken its path since.
    uint64_t DirDevice = 0;
    uint64_t DirId = 0;
};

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
    // back where it was found otherwise. 0 with moved filled in,
    // kTrashUnavailable, or a system error code; on failure nothing is left
    // behind in the trash.
    int Move(const Directory& dir, const DirectoryEntry& entry, TrashedFile& moved);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// What a run in trash mode carries: the trashes and the files it moved, in
// the order they were moved.
struct TrashRun {
    TrashCan Can;
    std::mutex Mutex;
    std::vector<TrashedFile> Moved;
};

// The disposal's move of one matching file whose details were just read:
// the read-only rule of a deletion, then the move. 0, kTrashUnavailable or
// a system error code.
int MoveMatchToTrash(TrashRun& run, const EngineState& state, const Directory& dir,
                     const DirectoryEntry& entry);

enum class RestoreOutcome {
    Restored,
    PlaceTaken,     // something has the file's name now: nothing is overwritten
    DirectoryGone,  // the file's directory is not there any more
    GoneFromTrash,  // the trash no longer holds this file (emptied, restored)
    Failed,         // the system refused; error says why
};

// Puts a file back where it was, never over anything.
RestoreOutcome RestoreFromTrash(const TrashedFile& file, int& error);
// Whether the trash still holds the file, as it was moved there.
bool IsStillInTrash(const TrashedFile& file);

// The user's trashes, as protected directories for a run that moves to the
// trash: the home trash by its path, and by name the ones other file systems
// keep at their top. What a trash holds, moved to the trash again, would get
// a second info file naming the trash as its origin, and its first one, with
// the real origin, would point at nothing.
std::vector<std::string> TrashDirectories();

// The record of the last run's moves, as text and back. Parsing refuses
// (false) a text that is not such a record.
std::string SerializeTrashRecord(const std::vector<TrashedFile>& files);
bool ParseTrashRecord(std::string_view text, std::vector<TrashedFile>& files);

// Where the record lives: beside the settings file when that lies beside
// the program (a portable copy), otherwise in the user's state directory
// ($XDG_STATE_HOME/tidora, or %LOCALAPPDATA%\Tidora). Empty when there is
// no such place.
std::string UndoRecordPath(const std::string& settingsPath);
// Creates the record's directory when it is missing. False when it cannot.
bool MakeRecordDirectory(const std::string& recordPath);

// Percent-encoding of a path as the trash's info files hold it: every byte
// except the unreserved characters and "/" as %XX.
std::string PercentEncodePath(std::string_view path);
// The other way; a "%" not followed by two hex digits stays as it is.
std::string PercentDecode(std::string_view text);

}  // namespace tidora
