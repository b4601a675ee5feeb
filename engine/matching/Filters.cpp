/*
 * Turns typed sizes and day counts into filter values, merges two filter sets, words them for
 * display and applies them during a run. Typed text passes through the parsers into FileFilters,
 * which keeps the user's own units. Prepare then reduces that to a cutoff time, byte counts, bare
 * names and device/id pairs, and the tests read only this prepared state. It has to run before any
 * of those tests, because a fresh RunFilters admits every file and protects nothing.
 */
#include "engine/matching/Filters.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "engine/Places.h"

namespace tidora {

namespace {

constexpr int64_t kSecondsPerDay = 86'400;
// Beyond this many days the cutoff would fall before the earliest time an
// int64 of nanoseconds can hold.
constexpr int64_t kDaysInRange =
    std::numeric_limits<int64_t>::max() / kNanosecondsPerSecond / kSecondsPerDay / 2;

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Comparing the sizes first also keeps the loop from reading past the end of b. Only a-z are
// folded, so the bytes of non-ASCII letters must be identical.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    }
    return true;
}

std::string_view TrimBlanks(std::string_view text) {
    const size_t begin = text.find_first_not_of(" \t");
    // Without this return an all-blank text would carry npos into substr, which throws for a start
    // past the end.
    if (begin == std::string_view::npos) return {};
    const size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end + 1 - begin);
}

// Leading decimal digits as a number up to limit; the rest of the text in *rest.
std::optional<int64_t> LeadingNumber(std::string_view text, int64_t limit, std::string_view* rest) {
    size_t digits = 0;
    int64_t value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + (text[digits] - '0');
        // Checked after every digit, so value is never above limit when it is multiplied by 10.
        // That cannot overflow for the limits passed here, which fit in 32 bits; a limit near the
        // int64 maximum would break this. *rest is left unwritten on failure.
        if (value > limit) return std::nullopt;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    *rest = text.substr(digits);
    return value;
}

int64_t UnitBytes(SizeUnit unit) {
    switch (unit) {
        case SizeUnit::KB:
            return int64_t{1} << 10;
        case SizeUnit::MB:
            return int64_t{1} << 20;
        case SizeUnit::GB:
            return int64_t{1} << 30;
        case SizeUnit::Bytes:
            break;
    }
    return 1;
}

std::string Days(int32_t days) {
    return std::to_string(days) + (days == 1 ? " day" : " days");
}

// A summary line: the label padded to the 26 characters of the start dialog's other labels.
std::string Line(std::string label, const std::string& value) {
    // 23 characters plus the three of ":  " make the 26 that the protected directories are
    // indented by in FilterSummaryLines. A longer label would be cut off here.
    label.resize(23, ' ');
    return label + ":  " + value;
}

}  // namespace

const char* SizeUnitText(SizeUnit unit) {
    switch (unit) {
        case SizeUnit::KB:
            return "KB";
        case SizeUnit::MB:
            return "MB";
        case SizeUnit::GB:
            return "GB";
        case SizeUnit::Bytes:
            break;
    }
    return "Bytes";
}

std::optional<SizeUnit> SizeUnitFromText(std::string_view text) {
    for (SizeUnit unit : {SizeUnit::Bytes, SizeUnit::KB, SizeUnit::MB, SizeUnit::GB}) {
        if (EqualIgnoringAsciiCase(text, SizeUnitText(unit))) return unit;
    }
    return std::nullopt;
}

int64_t SizeLimit::Bytes() const {
    // An unset limit (-1) and a limit of 0 both give 0, so callers that must tell them apart ask
    // IsSet first.
    if (Count <= 0) return 0;
    const int64_t unit = UnitBytes(Unit);
    // Dividing the maximum instead of multiplying the count finds the overflow before it happens.
    // For GB the largest count that is still multiplied is 8,589,934,591.
    if (Count > std::numeric_limits<int64_t>::max() / unit)
        return std::numeric_limits<int64_t>::max();
    return Count * unit;
}

std::string SizeLimit::Text() const {
    return std::to_string(Count) + " " + SizeUnitText(Unit);
}

std::optional<SizeLimit> ParseSizeLimit(std::string_view text) {
    text = TrimBlanks(text);
    std::string_view rest;
    const auto count = LeadingNumber(text, std::numeric_limits<int32_t>::max(), &rest);
    if (!count) return std::nullopt;
    rest = TrimBlanks(rest);
    SizeLimit limit;
    limit.Count = *count;
    // "10 MB" arrives here as count 10 and rest "MB", while "1.5 MB" leaves ".5 MB", which is no
    // unit and is refused. The single letters are tested separately because SizeUnitFromText knows
    // only the spellings that SizeUnitText gives.
    if (rest.empty() || EqualIgnoringAsciiCase(rest, "B")) {
        limit.Unit = SizeUnit::Bytes;
    } else if (auto unit = SizeUnitFromText(rest)) {
        limit.Unit = *unit;
    } else if (EqualIgnoringAsciiCase(rest, "K")) {
        limit.Unit = SizeUnit::KB;
    } else if (EqualIgnoringAsciiCase(rest, "M")) {
        limit.Unit = SizeUnit::MB;
    } else if (EqualIgnoringAsciiCase(rest, "G")) {
        limit.Unit = SizeUnit::GB;
    } else {
        return std::nullopt;
    }
    return limit;
}

std::optional<int32_t> ParseDays(std::string_view text) {
    text = TrimBlanks(text);
    std::string_view rest;
    const auto days = LeadingNumber(text, kMaxFilterDays, &rest);
    // Anything after the digits is refused, so "30 days" is not a valid entry. The cast below is
    // lossless because LeadingNumber has already held the value to kMaxFilterDays.
    if (!days || !rest.empty()) return std::nullopt;
    return static_cast<int32_t>(*days);
}

FileFilters Stricter(const FileFilters& a, const FileFilters& b) {
    FileFilters result;
    result.OlderThanDays = std::max(a.OlderThanDays, b.OlderThanDays);
    result.NotAccessed = a.NotAccessed || b.NotAccessed;
    // Compared in bytes, so 2 MB beats 1500 KB although its count is smaller. On a tie, such as 1
    // MB and 1024 KB, the wording of a is kept.
    result.MinSize = a.MinSize.Bytes() >= b.MinSize.Bytes() ? a.MinSize : b.MinSize;
    // An unset maximum has to be sorted out before the comparison: its Bytes() is 0, which would
    // win as the smaller limit and let only empty files through.
    if (!a.MaxSize.IsSet()) {
        result.MaxSize = b.MaxSize;
    } else if (!b.MaxSize.IsSet()) {
        result.MaxSize = a.MaxSize;
    } else {
        result.MaxSize = a.MaxSize.Bytes() <= b.MaxSize.Bytes() ? a.MaxSize : b.MaxSize;
    }
    result.ProtectedDirectories = a.ProtectedDirectories;
    for (const std::string& entry : b.ProtectedDirectories) {
        // Entries are compared as text, so two spellings of one path both stay in the list. Those
        // of a come first, in their order.
        if (std::find(result.ProtectedDirectories.begin(), result.ProtectedDirectories.end(),
                      entry) == result.ProtectedDirectories.end()) {
            result.ProtectedDirectories.push_back(entry);
        }
    }
    return result;
}

std::vector<std::string> FilterSummaryLines(const FileFilters& filters) {
    std::vector<std::string> lines;
    if (filters.OlderThanDays > 0) {
        lines.push_back(Line("Older than", Days(filters.OlderThanDays)));
        // Nested under the age because Prepare ignores NotAccessed when no age is set.
        if (filters.NotAccessed)
            lines.push_back(Line("Not accessed for", Days(filters.OlderThanDays)));
    }
    if (filters.MinSize.IsSet()) lines.push_back(Line("At least", filters.MinSize.Text()));
    if (filters.MaxSize.IsSet()) lines.push_back(Line("At most", filters.MaxSize.Text()));
    const size_t count = filters.ProtectedDirectories.size();
    if (count > 0) {
        lines.push_back(Line("Protected",
                             std::to_string(count) + (count == 1 ? " directory" : " directories")));
        for (const std::string& entry : filters.ProtectedDirectories) {
            lines.push_back(std::string(26, ' ') + DisplayPath(entry));
        }
    }
    return lines;
}

void RunFilters::Prepare(const FileFilters& filters, int64_t nowNanoseconds) {
    *this = RunFilters();
    byAge_ = filters.OlderThanDays > 0;
    notAccessed_ = byAge_ && filters.NotAccessed;
    if (byAge_) {
        // kDaysInRange is half of what an int64 of nanoseconds holds, about 53,375 days, so the
        // subtraction cannot overflow for a present-day start. kMaxFilterDays allows more than
        // that; such ages get the lowest possible cutoff, which every later time fails.
        cutoff_ = filters.OlderThanDays > kDaysInRange
                      ? std::numeric_limits<int64_t>::min()
                      : nowNanoseconds -
                            int64_t{filters.OlderThanDays} * kSecondsPerDay * kNanosecondsPerSecond;
    }
    minBytes_ = filters.MinSize.Bytes();
    byMaxSize_ = filters.MaxSize.IsSet();
    maxBytes_ = filters.MaxSize.Bytes();
    // A minimum of 0 bytes excludes nothing and does not count as a filter. A maximum of 0 does
    // exclude files, which is why it needs byMaxSize_ beside the byte count.
    filtersFiles_ = byAge_ || minBytes_ > 0 || byMaxSize_;

    for (const std::string& entry : filters.ProtectedDirectories) {
        if (IsBareName(entry)) {
            names_.push_back(entry);
            continue;
        }
        // Known by identity: a second path to the same place, through a
        // link or "..", reaches a directory with the same device and id.
        // A path that leads nowhere now protects nothing.
        const std::string resolved = ResolveDirectoryPath(entry);
        if (resolved.empty()) continue;
        uint64_t device = 0;
        uint64_t id = 0;
        if (DirectoryIdentity(resolved, device, id)) identities_.emplace(device, id);
    }
}

void RunFilters::Prepare(const FileFilters& filters) {
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    Prepare(filters, now.count());
}

bool RunFilters::Admits(const DirectoryEntry& entry) const {
    // With no file filter on, the entry's times and size are never looked at.
    if (!filtersFiles_) return true;
    if (byAge_) {
        // A time of 0 needs its own test, since it would otherwise pass as a file from 1970. The
        // cutoff itself passes: at 30 days, a file modified exactly 30 days before the start is
        // admitted and one modified a nanosecond later is not.
        if (entry.ModifiedTime == 0 || entry.ModifiedTime > cutoff_) return false;
        if (notAccessed_ && (entry.AccessedTime == 0 || entry.AccessedTime > cutoff_)) return false;
    }
    if (minBytes_ > 0 && entry.Size < minBytes_) return false;
    if (byMaxSize_ && entry.Size > maxBytes_) return false;
    return true;
}

bool RunFilters::ProtectsName(std::string_view name) const {
    const bool anyCase = NamesAreCaseInsensitive();
    for (const std::string& protectedName : names_) {
        if (anyCase ? EqualIgnoringAsciiCase(name, protectedName) : name == protectedName)
            return true;
    }
    return false;
}

bool RunFilters::ProtectsDirectory(std::string_view name, const Directory& dir) const {
    if (ProtectsName(name)) return true;
    // A directory that is not open has no identity to look up, so only its name can protect it.
    return dir.IsOpen() && identities_.count({dir.Device(), dir.Id()}) != 0;
}

bool RunFilters::ProtectsStart(const std::string& path, const Directory& dir) const {
    // Must come before the path is resolved: with nothing protected, a start that cannot be
    // resolved would otherwise be refused below.
    if (names_.empty() && identities_.empty()) return false;
    // Tests the last name as the path was given. If that is a link called ".git", the resolved
    // path below may no longer contain the name.
    if (ProtectsDirectory(LastComponent(path), dir)) return true;
    // Every directory above, by the names and identities of where the path
    // really leads. A start that cannot be resolved is not known to be safe.
    const std::string resolved = ResolveDirectoryPath(path);
    if (resolved.empty()) return true;
    // A bind mount of a directory inside a protected one has parents of its
    // own: the directory is looked for where the file system's other mounts
    // show it too.
    std::vector<std::string> paths = OtherMountedPaths(resolved);
    paths.push_back(resolved);
    for (const std::string& path : paths) {
        // With ".git" protected, a start at /src/.git/hooks is caught when the loop reaches
        // /src/.git. Names and identities are both tested at each step, since either kind of entry
        // may protect a parent.
        for (const std::string& place : PathAndParents(path)) {
            if (ProtectsName(LastComponent(place))) return true;
            uint64_t device = 0;
            uint64_t id = 0;
            if (DirectoryIdentity(place, device, id) && identities_.count({device, id}) != 0)
                return true;
        }
    }
    return false;
}

}  // namespace tidora
