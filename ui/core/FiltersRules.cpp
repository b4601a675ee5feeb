/*
 * Turns filters into the texts and indexes of dialog fields and back again, and keeps the list of
 * protected directories. FieldsOf and ReadFilterFields are the two directions: reading builds a
 * fresh set of filters and hands it over only when every check has passed, otherwise just the
 * field at fault and a message. A typed entry goes through CheckProtectedEntry, whose accepted
 * result is meant for AddProtectedEntry. Nothing is kept between calls; the lists belong to the
 * caller and are changed in place.
 */
#include "ui/core/FiltersRules.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>

#include "engine/FileSystem.h"
#include "engine/Places.h"

namespace tidora {

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be private to this file.
const char* const kProtectedEntryCaption = "Protected directory";

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string Trimmed(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// A whole number of 0 or more that an INI value can hold; nullopt for anything else.
std::optional<int64_t> WholeNumber(const std::string& text) {
    const std::string digits = Trimmed(text);
    if (digits.empty()) return std::nullopt;
    // Wider than the limit it is checked against, so the step past the limit cannot overflow:
    // "2147483648" reaches 2147483648 at its last digit and is refused there. Signs and inner
    // blanks are refused as non-digits.
    int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
    }
    return value;
}

// A set limit of 0 shows as "0" and an unset one as empty text, the same distinction
// ReadFilterFields makes.
std::string ShownCount(const SizeLimit& limit) {
    return limit.IsSet() ? std::to_string(limit.Count) : std::string();
}

// Going through u8string marks the bytes as UTF-8; a plain std::string would be read in the
// system's narrow encoding on Windows.
std::filesystem::path PathOf(const std::string& utf8) {
    return {std::u8string(utf8.begin(), utf8.end())};
}

std::string Utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Filters stays empty, which marks the refusal. The field pointer is stored, not copied, so
// callers pass string literals.
FiltersReading Refused(const char* field, std::string text) {
    FiltersReading reading;
    reading.Field = field;
    reading.Refusal = std::move(text);
    return reading;
}

}  // namespace

FilterFields FieldsOf(const FileFilters& filters) {
    FilterFields fields;
    fields.Days = std::to_string(filters.OlderThanDays);
    fields.NotAccessed = filters.NotAccessed;
    fields.MinSize = ShownCount(filters.MinSize);
    // The cast is a valid index only while the enumerators' values follow the order of
    // kFilterUnits.
    fields.MinUnit = static_cast<size_t>(filters.MinSize.Unit);
    fields.MaxSize = ShownCount(filters.MaxSize);
    fields.MaxUnit = static_cast<size_t>(filters.MaxSize.Unit);
    fields.Protected = filters.ProtectedDirectories;
    return fields;
}

FiltersReading ReadFilterFields(const FilterFields& fields) {
    FileFilters edited;
    const std::optional<int32_t> days = ParseDays(fields.Days);
    if (!days) {
        return Refused("edDays", "The age must be a whole number of days from 0 to " +
                                     std::to_string(kMaxFilterDays) + ".");
    }
    edited.OlderThanDays = *days;
    edited.NotAccessed = fields.NotAccessed;
    // Limit is a reference, so the loop below writes straight into edited.
    const struct {
        const char* Field;
        const std::string& Text;
        size_t Unit;
        SizeLimit& Limit;
    } sizes[] = {{"edMinSize", fields.MinSize, fields.MinUnit, edited.MinSize},
                 {"edMaxSize", fields.MaxSize, fields.MaxUnit, edited.MaxSize}};
    for (const auto& size : sizes) {
        // An empty field is no limit; 0 is one (at most 0: empty files only).
        if (Trimmed(size.Text).empty()) continue;
        const std::optional<int64_t> count = WholeNumber(size.Text);
        if (!count) return Refused(size.Field, "The size must be a whole number of 0 or more.");
        size.Limit.Count = *count;
        // An index past the table takes the last unit, GB.
        size.Limit.Unit = kFilterUnits[std::min(size.Unit, kFilterUnits.size() - 1)];
    }
    // Compared in bytes because the units may differ: 2 MB against 500 KB is refused although 2 is
    // below 500. Equal sizes pass.
    if (edited.MinSize.IsSet() && edited.MaxSize.IsSet() &&
        edited.MinSize.Bytes() > edited.MaxSize.Bytes()) {
        return Refused("edMinSize",
                       "The smallest size is larger than the largest: no file would be deleted.");
    }
    edited.ProtectedDirectories = fields.Protected;
    FiltersReading reading;
    reading.Filters = std::move(edited);
    return reading;
}

std::string FiltersCaption(const std::string& mainCaption) {
    return mainCaption + "  -  filters";
}

bool AddProtectedEntry(std::vector<std::string>& list, const std::string& entry) {
    if (entry.empty() || std::find(list.begin(), list.end(), entry) != list.end()) return false;
    list.push_back(entry);
    return true;
}

std::optional<size_t> RemoveProtectedEntry(std::vector<std::string>& list, size_t row) {
    if (row >= list.size()) return std::nullopt;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(row));
    if (list.empty()) return std::nullopt;
    // With three entries, removing row 0 selects row 0 again, and removing row 2 selects row 1.
    return std::min(row, list.size() - 1);
}

std::vector<std::string> VersionControlNames() {
    return {".git", ".hg", ".svn"};
}

bool ProtectedEntryTyped(const std::string& text) {
    return !Trimmed(text).empty();
}

std::string CleanPath(const std::string& path) {
    std::filesystem::path clean = PathOf(path).lexically_normal();
    // "/a/b/" names "/a/b"; a root keeps its separator.
    if (clean.has_relative_path() && !clean.has_filename()) clean = clean.parent_path();
    return Utf8Of(clean);
}

ProtectedEntryCheck CheckProtectedEntry(const std::string& typed, const std::string& home) {
    ProtectedEntryCheck check;
    const std::string entry = Trimmed(typed);
    // Blank input leaves both Entry and Refusal empty, so an empty Refusal alone does not mean
    // acceptance.
    if (entry.empty()) return check;
    if (IsBareName(entry)) {
        check.Entry = entry;
        return check;
    }
    // "~/" leads from the home directory, as in a shell ("~" alone is a name).
    std::string path = entry;
    const auto separator = static_cast<char>(std::filesystem::path::preferred_separator);
    if (!home.empty() &&
        (path.rfind("~/", 0) == 0 || path.rfind(std::string("~") + separator, 0) == 0))
        path = home + path.substr(1);
    // A relative path is refused before the disk is asked, since it would depend on the current
    // directory. With no home known, "~/x" stays unexpanded and ends here too.
    if (!PathOf(path).is_absolute() || !DirectoryExists(path)) {
        check.Refusal = "No directory was found at this path:\n" + entry +
                        "\n\nType the full path of a directory, or a name alone (such as "
                        "node_modules) to protect every directory of that name.";
        return check;
    }
    check.Entry = CleanPath(path);
    return check;
}

}  // namespace tidora
