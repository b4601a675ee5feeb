/*
 * Keeps the table behind a review list: which matches are shown, in what order, and which are
 * checked, along with the texts for its cells, captions and totals. Rows are positions in shown_,
 * which holds match indexes; Rebuild makes it anew, first by the filter and then by the sort, so a
 * row number may mean another match after either changes. Check marks and their running totals go
 * by match index and so survive filtering and sorting.
 */
#include "ui/core/ReviewRules.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

#include "engine/FileSystem.h"

namespace tidora {

namespace {

// Changes ASCII letters in place and leaves other bytes alone, so UTF-8 stays intact, but accented
// letters still differ by case when filtering.
void LowerAscii(std::string& text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// The two calls take their arguments in opposite order and report success differently: 0 for
// localtime_s, a non-null pointer for localtime_r. Both fill the caller's struct instead of a
// shared one.
bool LocalTime(std::time_t seconds, std::tm& local) {
#ifdef _WIN32
    return localtime_s(&local, &seconds) == 0;
#else
    return localtime_r(&seconds, &local) != nullptr;
#endif
}

}  // namespace

std::string_view ReviewDeleteCaption(bool moveToTrash) {
    return moveToTrash ? "&Move to trash" : "&Delete";
}

std::string_view ReviewColumnCaption(int column) {
    switch (column) {
        case kReviewPathColumn:
            return "Path";
        case kReviewSizeColumn:
            return "Size";
        case kReviewModifiedColumn:
            return "Modified";
        default:
            return {};
    }
}

std::string ModifiedTimeText(int64_t modifiedTime) {
    // 0 counts as no time and leaves the cell empty.
    if (modifiedTime == 0) return {};
    // Whole seconds, rounded down also before 1970.
    const int64_t milliseconds = modifiedTime / 1000000;
    int64_t seconds = milliseconds / 1000;
    // Division cuts toward zero, so negative times need one step down: -1500 ms gives -1 with
    // remainder -500, and becomes -2.
    if (milliseconds % 1000 < 0) --seconds;
    std::tm local{};
    if (!LocalTime(static_cast<std::time_t>(seconds), local)) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// Has the layout of ModifiedTimeText and must change with it; '8' gives "8888-88-88 88:88:88".
std::string WidestTimeText(char digit) {
    std::string text = "0000-00-00 00:00:00";
    std::replace(text.begin(), text.end(), '0', digit);
    return text;
}

std::string ReviewTotalText(int64_t checkedFiles, int64_t files, int64_t checkedBytes,
                            const std::function<std::string(int64_t)>& format) {
    return "Checked: " + format(checkedFiles) + " of " + format(files) + " files, " +
           format(checkedBytes) + " Bytes";
}

// All matches start out checked, so the totals begin as the full count and the sum of all sizes;
// SetMatchChecked adjusts them from there.
ReviewTable::ReviewTable(const ReviewList& list) : list_(list), checked_(list.Matches.size(), 1) {
    checkedFiles_ = static_cast<int64_t>(list.Matches.size());
    for (const ReviewMatch& match : list.Matches) checkedBytes_ += match.Size;
    Rebuild();
}

std::string ReviewTable::CellText(size_t row, int column,
                                  const std::function<std::string(int64_t)>& format) const {
    // row must lie within shown_; it is turned into a match index before the list is read.
    const ReviewMatch& match = list_.Matches[shown_[row]];
    switch (column) {
        case kReviewPathColumn:
            return DisplayPath(list_.PathOf(match));
        case kReviewSizeColumn:
            return format(match.Size);
        case kReviewModifiedColumn:
            return ModifiedTimeText(match.ModifiedTime);
        default:
            return {};
    }
}

bool ReviewTable::SetChecked(size_t row, bool checked) {
    if (IsChecked(row) == checked) return false;
    SetMatchChecked(shown_[row], checked);
    return true;
}

// Matches hidden by the filter keep their marks.
void ReviewTable::CheckShown(bool checked) {
    for (const uint32_t match : shown_) SetMatchChecked(match, checked);
}

void ReviewTable::SetMatchChecked(size_t match, bool checked) {
    // Without this return a repeated call would count a match twice. With sizes 100 and 50 checked
    // the totals are 2 and 150; unchecking the second gives 1 and 100, and unchecking it again
    // changes nothing.
    if ((checked_[match] != 0) == checked) return;
    checked_[match] = checked ? 1 : 0;
    const int64_t sign = checked ? 1 : -1;
    checkedFiles_ += sign;
    checkedBytes_ += sign * list_.Matches[match].Size;
}

void ReviewTable::Sort(int column, bool descending) {
    sortColumn_ = column;
    descending_ = descending;
    Rebuild();
}

void ReviewTable::SortBy(int column) {
    // Choosing the sorted column again flips the direction; another column starts ascending.
    Sort(column, column == sortColumn_ && !descending_);
}

// Tells whether SetFilter would leave the table as it is, by the same lowering: "TMP" equals a
// current filter "tmp".
bool ReviewTable::FiltersBy(std::string_view text) const {
    std::string filter(text);
    LowerAscii(filter);
    return filter == filter_;
}

bool ReviewTable::SetFilter(std::string_view text) {
    std::string filter(text);
    LowerAscii(filter);
    if (filter == filter_) return false;
    filter_ = std::move(filter);
    Rebuild();
    return true;
}

// Looks at the whole list, not just the shown rows, so the answer doesn't change with the filter;
// 0 for an empty list.
int64_t ReviewTable::LargestSize() const {
    int64_t largest = 0;
    for (const ReviewMatch& match : list_.Matches) largest = std::max(largest, match.Size);
    return largest;
}

namespace {

using KeyedMatch = std::pair<int64_t, uint32_t>;  // sort key, match index

// The matches whose path holds filter (lower case), in the walk's order. A
// directory whose path holds the text shows all its files; for the others
// the whole path is looked at.
void FilterMatches(const ReviewList& list, const std::string& filter,
                   std::vector<uint32_t>& shown) {
    // -1 means not looked at yet, then 0 or 1, so a directory's path is lowered and searched once
    // however many matches it has.
    std::vector<int8_t> dirHolds(list.Dirs.size(), -1);
    std::string path;
    for (size_t i = 0; i < list.Matches.size(); ++i) {
        const ReviewMatch& match = list.Matches[i];
        int8_t& holds = dirHolds[match.Dir];
        if (holds < 0) {
            path = list.Dirs[match.Dir].Path;
            LowerAscii(path);
            holds = path.find(filter) != std::string::npos ? 1 : 0;
        }
        bool found = holds == 1;
        // The text may lie in the file name or run across from directory to name, which the
        // directory's path alone can't show.
        if (!found) {
            path = list.PathOf(match);
            LowerAscii(path);
            found = path.find(filter) != std::string::npos;
        }
        if (found) shown.push_back(static_cast<uint32_t>(i));
    }
}

// Each directory's place in the order of their paths, ranked once.
std::vector<uint32_t> DirectoryRanks(const ReviewList& list) {
    // byPath lists directories in path order, and rank turns that around. Paths C, A, B give
    // byPath 1, 2, 0 and rank 2, 0, 1.
    std::vector<uint32_t> byPath(list.Dirs.size());
    for (size_t i = 0; i < byPath.size(); ++i) byPath[i] = static_cast<uint32_t>(i);
    std::sort(byPath.begin(), byPath.end(),
              [&list](uint32_t a, uint32_t b) { return list.Dirs[a].Path < list.Dirs[b].Path; });
    std::vector<uint32_t> rank(byPath.size());
    for (size_t i = 0; i < byPath.size(); ++i) rank[byPath[i]] = static_cast<uint32_t>(i);
    return rank;
}

int64_t SortKey(const ReviewMatch& match, int column, const std::vector<uint32_t>& dirRank) {
    switch (column) {
        case kReviewPathColumn:
            // dirRank is filled for the path column alone, so no other case may index it.
            return dirRank[match.Dir];
        case kReviewSizeColumn:
            return match.Size;
        case kReviewModifiedColumn:
            return match.ModifiedTime;
        default:
            return 0;
    }
}

// Sorted by directory already: within each directory, by name.
void SortWithinDirectories(const ReviewList& list, bool descending,
                           std::vector<KeyedMatch>& keyed) {
    const auto byName = [&list, descending](const KeyedMatch& a, const KeyedMatch& b) {
        const std::string_view x = list.NameOf(list.Matches[a.second]);
        const std::string_view y = list.NameOf(list.Matches[b.second]);
        if (x != y) return descending ? y < x : x < y;
        return a.second < b.second;
    };
    // Takes one run of equal keys at a time: keys 0, 0, 3 give the ranges 0 to 2 and 2 to 3, ends
    // excluded.
    for (size_t begin = 0; begin < keyed.size();) {
        size_t end = begin + 1;
        while (end < keyed.size() && keyed[end].first == keyed[begin].first) ++end;
        std::sort(keyed.begin() + static_cast<ptrdiff_t>(begin),
                  keyed.begin() + static_cast<ptrdiff_t>(end), byName);
        begin = end;
    }
}

// Sorted on keys taken out once, with the walk's order deciding ties in
// both directions: a million rows sort in a fraction of a second.
void SortMatches(const ReviewList& list, int column, bool descending,
                 std::vector<uint32_t>& shown) {
    std::vector<KeyedMatch> keyed(shown.size());
    const std::vector<uint32_t> dirRank =
        column == kReviewPathColumn ? DirectoryRanks(list) : std::vector<uint32_t>();
    for (size_t i = 0; i < shown.size(); ++i) {
        const int64_t key = SortKey(list.Matches[shown[i]], column, dirRank);
        // Turning the key around instead of the comparison keeps ties in ascending match order:
        // sizes 5 and 9 become -6 and -10, so 9 comes first.
        keyed[i] = {descending ? -key - 1 : key, shown[i]};
    }
    // Pairs compare by key and then by match index, so no two are equal and an unstable sort still
    // gives one fixed order.
    std::sort(keyed.begin(), keyed.end());
    if (column == kReviewPathColumn) SortWithinDirectories(list, descending, keyed);
    for (size_t i = 0; i < keyed.size(); ++i) shown[i] = keyed[i].second;
}

}  // namespace

void ReviewTable::Rebuild() {
    // Starts from the list rather than the previous rows, so the result depends on the current
    // filter and sort alone. FilterMatches appends, hence the clear.
    shown_.clear();
    if (filter_.empty()) {
        shown_.resize(list_.Matches.size());
        for (size_t i = 0; i < shown_.size(); ++i) shown_[i] = static_cast<uint32_t>(i);
    } else {
        FilterMatches(list_, filter_, shown_);
    }
    // A negative column means unsorted and leaves the walk's order.
    if (sortColumn_ >= 0) SortMatches(list_, sortColumn_, descending_, shown_);
}

}  // namespace tidora
