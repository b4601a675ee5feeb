#include "engine/disposal/Review.h"

#include <new>

#include "engine/disposal/Disposal.h"
#include "engine/run/Engine.h"

namespace tidora {

namespace {

// What JoinPath puts between a directory (not a root) and a name.
char Separator() {
    static const char separator = JoinPath("/dir/dir", "name")[8];
    return separator;
}

// Whether path is root or lies below it, whole components only.
bool WithinRoot(const std::string& path, const std::string& root) {
    if (path.compare(0, root.size(), root) != 0) return false;
    if (path.size() == root.size()) return true;
    return root.back() == Separator() || path[root.size()] == Separator();
}

// The directory as the review saw it, reached again from its target one
// name at a time; closed (not open) when it is not the same directory.
Directory Reopen(const ReviewList& list, const ReviewDirectory& reviewed) {
    Directory dir = Directory::OpenRoot(list.Roots[reviewed.Root]);
    for (const std::string& component : reviewed.Components) {
        if (!dir.IsOpen()) break;
        DirectoryEntry entry;
        entry.Name = component;
        entry.Attributes = faDirectory;
        dir = dir.OpenChild(entry);
    }
    if (!dir.IsOpen() || dir.Device() != reviewed.Device || dir.Id() != reviewed.Id)
        return Directory();
    return dir;
}

}  // namespace

std::string ReviewList::PathOf(const ReviewMatch& match) const {
    return JoinPath(Dirs[match.Dir].Path, std::string(NameOf(match)));
}

void ReviewList::AddMatch(uint32_t dir, std::string_view name, const DirectoryEntry& details) {
    ReviewMatch match;
    match.Dir = dir;
    match.NameOffset = names_.size();
    match.NameLength = static_cast<uint32_t>(name.size());
    match.Size = details.Size;
    match.ModifiedTime = details.ModifiedTime;
    match.Id = details.Id;
    names_.append(name);
    Matches.push_back(match);
}

size_t ReviewList::MemoryBytes() const {
    size_t bytes = names_.capacity() + Matches.capacity() * sizeof(ReviewMatch) +
                   Dirs.capacity() * sizeof(ReviewDirectory);
    for (const ReviewDirectory& dir : Dirs) {
        bytes += dir.Path.capacity();
        for (const std::string& component : dir.Components)
            bytes += sizeof component + component.capacity();
    }
    return bytes;
}

ReviewCollector::ReviewCollector(std::vector<std::string> roots) {
    list_.Roots = std::move(roots);
}

void ReviewCollector::Add(const std::string& dirPath, const Directory& dir, DirectoryEntry& entry) {
    if (dir.ReadDetails(entry) != 0) return;
    if ((entry.Attributes & faDirectory) != 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!haveLast_ || dirPath != lastDirPath_) {
        // Files of one directory come together: only a new directory is looked up.
        size_t root = list_.Roots.size();
        for (size_t i = 0; i < list_.Roots.size(); ++i) {
            if (WithinRoot(dirPath, list_.Roots[i]) &&
                (root == list_.Roots.size() || list_.Roots[i].size() > list_.Roots[root].size()))
                root = i;
        }
        if (root == list_.Roots.size()) list_.Roots.push_back(dirPath);
        ReviewDirectory reviewed;
        reviewed.Root = static_cast<uint32_t>(root);
        reviewed.Path = dirPath;
        reviewed.Device = dir.Device();
        reviewed.Id = dir.Id();
        const std::string& rootPath = list_.Roots[root];
        size_t pos = rootPath.size();
        while (pos < dirPath.size()) {
            if (dirPath[pos] == Separator()) {
                ++pos;
                continue;
            }
            size_t end = dirPath.find(Separator(), pos);
            if (end == std::string::npos) end = dirPath.size();
            reviewed.Components.push_back(dirPath.substr(pos, end - pos));
            pos = end;
        }
        list_.Dirs.push_back(std::move(reviewed));
        lastDir_ = static_cast<uint32_t>(list_.Dirs.size() - 1);
        lastDirPath_ = dirPath;
        haveLast_ = true;
    }
    list_.AddMatch(lastDir_, entry.Name, entry);
}

void HandleReviewedMatches(Engine& engine, const ReviewList& list,
                           const std::vector<uint8_t>& checked) {
    EngineState& state = engine.State;
    engine.StandingAnswer = DeletionAnswer::YesToAll;
    Directory current;
    size_t currentIndex = list.Dirs.size();
    for (size_t i = 0; i < list.Matches.size(); ++i) {
        engine.Pump.Run();
        // Waits while the window asks whether to cancel, as the walk does.
        if (state.StopRequested()) break;
        const ReviewMatch& match = list.Matches[i];
        const ReviewDirectory& reviewed = list.Dirs[match.Dir];
        const std::string name(list.NameOf(match));
        {
            // The window reads the status text from its own thread.
            std::lock_guard<std::recursive_mutex> lock(state.Lock);
            state.Status.SetEntry(reviewed.Path, name);
        }
        // Short of memory, the run ends, but not before the line of what was done.
        const auto record = [&engine, &reviewed](const DirectoryEntry& entry, Outcome outcome) {
            if (!Record(engine, reviewed.Path, entry, outcome)) throw std::bad_alloc();
        };
        // A match left alone unlooked at is counted as found with no details.
        DirectoryEntry entry;
        entry.Name = name;
        if (i >= checked.size() || checked[i] == 0) {
            record(entry, Outcome::Of(Outcome::Kind::Declined));
            continue;
        }
        if (match.Dir != currentIndex) {
            current = Reopen(list, reviewed);
            currentIndex = match.Dir;
        }
        if (!current.IsOpen()) {
            record(entry, Outcome::Of(Outcome::Kind::Changed));
            continue;
        }
        // Looked at afresh (the entry holds no identity yet): a file that took
        // the name meanwhile is a changed file, not a vanished one.
        Admission kept;
        kept.Admitted = true;
        kept.Reviewed = ReviewedDetails{match.Id, match.Size, match.ModifiedTime};
        record(entry, Dispose(engine, reviewed.Path, current, entry, kept));
    }
}

}  // namespace tidora
