/*
 * Edits a pattern list held in the caller's vector and answers which row to select next. Adding
 * prepares the typed text, looks for an exact copy and then finds the row by binary search, so the
 * list must already be in PatternLess order under the same collation; SortPatterns brings it into
 * that order, and adding and removing keep it.
 */
#include "ui/core/PatternListRules.h"

#include <algorithm>

#include "engine/matching/Matcher.h"

namespace tidora {

const char* const kBlankEntryRefusal = "A filename of only spaces can't be added.";

namespace {

// The bytes of the UTF-8 sequence that starts with lead (1 for a byte that
// starts none, so that text that is no UTF-8 is still walked byte by byte).
size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    // 0xF5 to 0xFF fail the test above and get 1 here; 0x80 to 0xC1 fall through to the last line.
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

}  // namespace

std::string PrepareEntry(const std::string& typed) {
    std::string entry;
    entry.reserve(typed.size());
    size_t units = 0;
    for (size_t i = 0; i < typed.size();) {
        // Capped at the bytes left, so a sequence cut off at the end of the text isn't read past
        // it.
        const size_t length =
            std::min(SequenceLength(static_cast<unsigned char>(typed[i])), typed.size() - i);
        // A character beyond the basic plane takes two UTF-16 units.
        const size_t needs = length == 4 ? 2 : 1;
        // With 199 units used, a four-byte character would make 201 and ends the loop, so whatever
        // follows it is dropped too.
        if (units + needs > kMaxEntryLength) break;
        units += needs;
        for (size_t k = 0; k < length; ++k) {
            char c = typed[i + k];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            entry += c;
        }
        i += length;
    }
    return entry;
}

bool PatternLess(const std::string& a, const std::string& b, const PatternCollation& collate) {
    const int order = collate(a, b);
    if (order != 0) return order < 0;
    // Bytes compare as unsigned here, which for UTF-8 is the order of code points.
    return a < b;
}

void SortPatterns(std::vector<std::string>& entries, const PatternCollation& collate) {
    std::stable_sort(
        entries.begin(), entries.end(),
        [&](const std::string& a, const std::string& b) { return PatternLess(a, b, collate); });
}

size_t PatternInsertRow(const std::vector<std::string>& sorted, const std::string& entry,
                        const PatternCollation& collate) {
    const auto at = std::upper_bound(
        sorted.begin(), sorted.end(), entry,
        [&](const std::string& a, const std::string& b) { return PatternLess(a, b, collate); });
    return static_cast<size_t>(at - sorted.begin());
}

AddResult AddPatternEntry(std::vector<std::string>& list, const std::string& typed,
                          const PatternCollation& collate) {
    AddResult result;
    if (typed.empty()) return result;
    if (IsBlankEntry(typed)) {
        result.What = AddResult::Blank;
        return result;
    }
    const std::string entry = PrepareEntry(typed);
    // Searches for the prepared form: typed "*.bak" finds "*.BAK" but not a stored "*.bak".
    const auto found = std::find(list.begin(), list.end(), entry);
    if (found != list.end()) {
        result.What = AddResult::Present;
        result.Row = static_cast<size_t>(found - list.begin());
        return result;
    }
    result.What = AddResult::Added;
    result.Row = PatternInsertRow(list, entry, collate);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(result.Row), entry);
    return result;
}

std::optional<size_t> RemovePatternEntry(std::vector<std::string>& list, size_t row) {
    if (row >= list.size()) return std::nullopt;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(row));
    if (list.empty()) return std::nullopt;
    // Of three entries, removing row 2 leaves two and gives row 1; removing row 0 gives 0.
    return std::min(row, list.size() - 1);
}

std::string ListCaption(const std::string& mainCaption) {
    return mainCaption + "  -  filelist";
}

}  // namespace tidora
