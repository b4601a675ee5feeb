// Limits on what a run deletes beyond the names: by age, by size, and
// directories it never enters. All of them are off by default; a run with
// every filter off handles exactly the files the patterns match.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/FileSystem.h"

namespace tidora {

enum class SizeUnit { Bytes, KB, MB, GB };  // KB = 1,024 bytes

// "Bytes", "KB", "MB", "GB".
const char* SizeUnitText(SizeUnit unit);
// The unit of that text, without regard to ASCII case; nullopt for any other text.
std::optional<SizeUnit> SizeUnitFromText(std::string_view text);

// A size as the user gave it: a count of units. 0 is a limit like any other
// (at most 0: only empty files); kNoSizeLimit, the default, is none.
inline constexpr int64_t kNoSizeLimit = -1;
struct SizeLimit {
    int64_t Count = kNoSizeLimit;
    SizeUnit Unit = SizeUnit::Bytes;

    bool IsSet() const { return Count >= 0; }
    // The limit in bytes (saturated far beyond any file's size).
    int64_t Bytes() const;
    // "10 MB", "512 Bytes".
    std::string Text() const;
    friend bool operator==(const SizeLimit&, const SizeLimit&) = default;
};

// A size typed by a person or given on a command line: a whole number of 0
// or more, then optionally (after blanks) a unit: B, K, KB, M, MB, G or GB
// without regard to case ("10", "10 MB", "2g"). nullopt for anything else.
std::optional<SizeLimit> ParseSizeLimit(std::string_view text);
// A number of days: a whole number from 0 to kMaxFilterDays. nullopt for anything else.
std::optional<int32_t> ParseDays(std::string_view text);
inline constexpr int32_t kMaxFilterDays = 100000;

struct FileFilters {
    // Only files not modified for at least this many days (0: any age).
    int32_t OlderThanDays = 0;
    // The age also counts from the last access: a file read recently stays.
    bool NotAccessed = false;
    SizeLimit MinSize;  // only files of at least this size
    SizeLimit MaxSize;  // only files of at most this size
    // Directories the walk never enters and never deletes in. An entry that
    // is a bare name (".git") is protected wherever it occurs; any other
    // entry is a path, protected as the place it leads to.
    std::vector<std::string> ProtectedDirectories;

    bool FiltersFiles() const { return OlderThanDays > 0 || MinSize.IsSet() || MaxSize.IsSet(); }
    bool IsSet() const { return FiltersFiles() || !ProtectedDirectories.empty(); }
    friend bool operator==(const FileFilters&, const FileFilters&) = default;
};

// Both sets at once: a file passes only when it passes each (the longer age,
// the larger minimum, the smaller maximum, the protected directories of both).
FileFilters Stricter(const FileFilters& a, const FileFilters& b);

// The start dialog's lines for the filters that are set, in the layout of
// its other lines ("Older than             :  30 days"); none when no filter
// is set.
std::vector<std::string> FilterSummaryLines(const FileFilters& filters);

// The filters of one run, prepared at its start: ages count from that
// moment, protected paths are resolved to their identities then.
class RunFilters {
public:
    // nowNanoseconds: the run's start, in nanoseconds since 1970-01-01 UTC.
    void Prepare(const FileFilters& filters, int64_t nowNanoseconds);
    // The same with the system clock.
    void Prepare(const FileFilters& filters);

    bool FiltersFiles() const { return filtersFiles_; }
    // Whether a file with these details (ReadDetails) is one the run may
    // handle. A file whose time the file system does not keep (0) is never
    // old enough.
    bool Admits(const DirectoryEntry& entry) const;

    // Whether the walk must keep out of the directory listed as name and
    // opened as dir.
    bool ProtectsDirectory(std::string_view name, const Directory& dir) const;
    // Whether a walk starting at path (opened as dir) would be inside a
    // protected directory: the directory itself or any directory above it,
    // by name or by identity.
    bool ProtectsStart(const std::string& path, const Directory& dir) const;

private:
    bool ProtectsName(std::string_view name) const;

    bool filtersFiles_ = false;
    bool byAge_ = false;
    bool notAccessed_ = false;
    int64_t cutoff_ = 0;  // a file modified after this is too young
    int64_t minBytes_ = 0;
    bool byMaxSize_ = false;  // a largest size is set (0 among them)
    int64_t maxBytes_ = 0;
    std::vector<std::string> names_;
    std::set<std::pair<uint64_t, uint64_t>> identities_;  // device, id
};

}  // namespace tidora
