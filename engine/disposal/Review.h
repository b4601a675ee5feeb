// Reviewing the matches before anything is deleted: a walk that only
// collects what it would handle, and the handling afterwards of the matches
// the user kept, each checked once more right before.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FileSystem.h"

namespace tidora {

struct Engine;

// A directory that holds matches: the target it lies in, the names that lead
// to it from there, and its identity as the walk saw it.
struct ReviewDirectory {
    uint32_t Root = 0;                    // index into ReviewList::Roots
    std::vector<std::string> Components;  // from the root down, empty for the root itself
    std::string Path;                     // the text the walk used
    uint64_t Device = 0;
    uint64_t Id = 0;
};

// One match, small: a million of them must fit comfortably. The name lives
// in the list's shared buffer.
struct ReviewMatch {
    uint32_t Dir = 0;
    uint32_t NameLength = 0;
    uint64_t NameOffset = 0;
    int64_t Size = 0;
    int64_t ModifiedTime = 0;  // ns since 1970, 0 when the file system keeps none
    uint64_t Id = 0;
};

class ReviewList {
public:
    std::vector<std::string> Roots;
    std::vector<ReviewDirectory> Dirs;
    std::vector<ReviewMatch> Matches;  // in the walk's order

    std::string_view NameOf(const ReviewMatch& match) const {
        return std::string_view(names_).substr(match.NameOffset, match.NameLength);
    }
    // The path the log line gives: JoinPath of the directory and the name.
    std::string PathOf(const ReviewMatch& match) const;
    void AddMatch(uint32_t dir, std::string_view name, const DirectoryEntry& details);
    size_t MemoryBytes() const;

private:
    std::string names_;
};

// Collects the matches of a walk instead of handling them. roots are the
// targets the run walks; the walk's directory texts start with one of them.
class ReviewCollector {
public:
    explicit ReviewCollector(std::vector<std::string> roots);
    // A match of the walk, with its details read now. A file that cannot be
    // looked at (gone already) is not listed.
    void Add(const std::string& dirPath, const Directory& dir, DirectoryEntry& entry);
    ReviewList& List() { return list_; }

private:
    std::mutex mutex_;
    ReviewList list_;
    std::string lastDirPath_;
    uint32_t lastDir_ = 0;
    bool haveLast_ = false;
};

// Handles the checked matches in the walk's order with the usual log lines
// and counters; an unchecked one is left out as a declined one is. The
// user's ticks are the confirmation: a checked match is not asked about
// again, whatever ConfirmDelete says.
// Each directory is opened again from its target, one name at a time,
// following no link, and must be the directory that was reviewed; each file
// must still be the same file, of the same size and modification time. A
// file that is not is left alone with its own log line. Stops early on a
// cancel.
void HandleReviewedMatches(Engine& engine, const ReviewList& list,
                           const std::vector<uint8_t>& checked);

// The log line's verdict for a file that changed since the review.
inline constexpr std::string_view kChangedSinceReview = "  :  CHANGED SINCE THE REVIEW, LEFT ALONE";

}  // namespace tidora
