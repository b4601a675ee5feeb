// The pattern list editor's rules: how a typed entry becomes a pattern, the
// order of the list, and what Add and Remove do to it. No toolkit: the list
// is a vector of UTF-8 entries the window mirrors in its list box.
//
// Contract for a window built on these rules:
// - The editor works on a copy of the main window's list and hands it back,
//   and saves it (SaveFileList), only on Ok; Cancel and the close box change
//   nothing. Its caption is ListCaption(main window caption).
// - On show: the list box gets the main window's entries in PatternLess
//   order; Edit1 gets the first entry when there is one and keeps its text
//   otherwise, and has the focus.
// - Add: AddPatternEntry; then the window shows its Outcome (see below).
//   Remove: RemovePatternEntry with the selected row.
// - Focus into Edit1 or a click in it selects all of its text.
// - Enter in Edit1 adds and never closes the dialog (no default button);
//   Delete in the list box removes.
// - A click on an entry puts it into Edit1.
// - The order compares by the platform's locale, case-insensitive; the
//   window hands in that comparison (QCollator, CompareStringEx).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tidora {

// Entries longer than this many UTF-16 units are cut on Add.
inline constexpr size_t kMaxEntryLength = 200;

// Upper-cases the ASCII letters only and cuts to kMaxEntryLength UTF-16
// units, never inside a character (one that takes two units is left out
// whole when it would cross the limit). text is UTF-8.
std::string PrepareEntry(const std::string& typed);

// The locale's case-insensitive comparison: below 0, 0 or above 0.
using PatternCollation = std::function<int(const std::string& a, const std::string& b)>;

// True when a is listed before b: by collate, and between entries it calls
// equal ("*.bak" and "*.BAK", possible from a hand-edited settings file) by
// their code points, so the order never depends on the order of insertion.
bool PatternLess(const std::string& a, const std::string& b, const PatternCollation& collate);
void SortPatterns(std::vector<std::string>& entries, const PatternCollation& collate);
// The row at which entry belongs in a list in that order (after any entries
// that compare equal).
size_t PatternInsertRow(const std::vector<std::string>& sorted, const std::string& entry,
                        const PatternCollation& collate);

struct AddResult {
    enum Outcome {
        Nothing,  // Edit1 was empty: only give Edit1 the focus and select its text
        Blank,    // only spaces: kBlankEntryRefusal, then focus and select as for Nothing
        Present,  // the entry is there already (exactly, case-sensitive): select Row and
                  // show it; Edit1 keeps its text and the focus stays where it is
        Added,    // inserted at Row: select nothing new, focus Edit1 and select its text
    };
    Outcome What = Nothing;
    size_t Row = 0;
};
// cmdAddClick on list (in PatternLess order) with Edit1's text.
AddResult AddPatternEntry(std::vector<std::string>& list, const std::string& typed,
                          const PatternCollation& collate);
extern const char* const kBlankEntryRefusal;

// cmdDelClick: removes the entry at row (nothing when row is past the end)
// and answers the row to select next (the same, or the new last one), which
// goes into Edit1 with the focus on the list; nullopt when nothing is
// selected after it (the list is empty: Edit1 keeps its text).
std::optional<size_t> RemovePatternEntry(std::vector<std::string>& list, size_t row);

// "<main caption>  -  filelist".
std::string ListCaption(const std::string& mainCaption);

}  // namespace tidora
