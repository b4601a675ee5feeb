// The Recycle Bin. Until the shell's file operation is wired in, no file
// system has a trash here: every match stays where it is, and says so.
#include <string>

#include "engine/FileSystem.h"
#include "engine/Trash.h"

namespace tidora {

struct TrashCan::Impl {};

TrashCan::TrashCan() : impl_(std::make_unique<Impl>()) {}
TrashCan::~TrashCan() = default;

int TrashCan::Move(const Directory&, const DirectoryEntry&, TrashedFile&) {
    return kTrashUnavailable;
}

bool IsStillInTrash(const TrashedFile&) {
    return false;
}

RestoreOutcome RestoreFromTrash(const TrashedFile&, int& error) {
    error = 0;
    return RestoreOutcome::GoneFromTrash;
}

std::string UndoRecordPath(const std::string& settingsPath) {
    const size_t slash = settingsPath.find_last_of("\\/");
    if (slash == std::string::npos) return {};
    return settingsPath.substr(0, slash + 1) + "Tidora.UNDO";
}

bool MakeRecordDirectory(const std::string&) {
    return true;
}

}  // namespace tidora
