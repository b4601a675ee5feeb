// The review window's rules, for every window alike: its texts, the table
// of the walk's matches as it is shown (which rows, in which order, each
// with its check mark and the text of each cell), the live total and the
// state of the Delete button. No toolkit: a window asks these and shows the
// answer.
//
// Contract for a window built on these rules:
// - The window is captioned kReviewCaption. From the top: the filter field
//   (kReviewFilterLabel with the field, kReviewFilterHint as its hint); the
//   table of the rows (accessible name kReviewTableName), its columns
//   captioned ReviewColumnCaption, Path with the check mark, Size right
//   aligned; then Select all, Select none, the total (ReviewTotalText), the
//   Delete button (ReviewDeleteCaption) and Cancel, in this order, which is
//   also the focus order after the filter field and the table.
// - Every match starts checked, in the walk's order. A click on a column's
//   header sorts by it (ReviewTable::SortBy); the filter follows the typing
//   after kReviewFilterDelayMs, at once on Enter.
// - Space on the current row and a click on its check box flip its mark;
//   Select all and Select none set the mark of the rows shown only.
// - Cancel is the default button: Enter never deletes. The Delete button is
//   enabled only while a match is checked (ReviewMayDelete). Cancel, Esc and
//   the close box delete nothing; the Delete button hands the marks on.
// - The focus starts on the table, on its first row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/disposal/Review.h"

namespace tidora {

inline constexpr std::string_view kReviewCaption = "Tidora - Review matches";
inline constexpr std::string_view kReviewFilterLabel = "&Filter:";
inline constexpr std::string_view kReviewFilterHint = "Show only paths containing...";
inline constexpr std::string_view kReviewTableName = "Matches";
inline constexpr std::string_view kSelectAllCaption = "Select &all";
inline constexpr std::string_view kSelectNoneCaption = "Select n&one";
inline constexpr std::string_view kReviewCancelCaption = "&Cancel";
// The filter waits this long after a key, so that a million rows are not
// gone through at every one.
inline constexpr int kReviewFilterDelayMs = 150;

// "&Delete", or "&Move to trash" for a run that moves to the trash.
std::string_view ReviewDeleteCaption(bool moveToTrash);

enum ReviewColumn { kReviewPathColumn = 0, kReviewSizeColumn = 1, kReviewModifiedColumn = 2 };
inline constexpr int kReviewColumnCount = 3;
// "Path", "Size", "Modified"; empty for any other column.
std::string_view ReviewColumnCaption(int column);

// A modification time (ns since 1970) as the table shows it, in local time:
// "yyyy-mm-dd hh:mm:ss"; empty for 0, a file system that keeps none, and
// for a time the C library cannot convert (before 1970 on Windows).
std::string ModifiedTimeText(int64_t modifiedTime);
// The widest time ModifiedTimeText gives, written with digit: for the column's width.
std::string WidestTimeText(char digit);

// "Checked: 3 of 4 files, 5 Bytes"; format gives the window's numbers.
std::string ReviewTotalText(int64_t checkedFiles, int64_t files, int64_t checkedBytes,
                            const std::function<std::string(int64_t)>& format);
inline bool ReviewMayDelete(int64_t checkedFiles) {
    return checkedFiles > 0;
}

// The matches of a review list as the table shows them: the rows are an
// index into the list, sorted and filtered here, so that a million matches
// sort and filter in a moment and cost a few bytes each beyond the list.
class ReviewTable {
public:
    // list must outlive the table. Every match starts checked.
    explicit ReviewTable(const ReviewList& list);

    // The rows shown, and the match (its index in the walk's order) of each.
    size_t Rows() const { return shown_.size(); }
    size_t MatchOf(size_t row) const { return shown_[row]; }
    bool IsChecked(size_t row) const { return checked_[shown_[row]] != 0; }
    // The text of a cell; format gives the window's numbers.
    std::string CellText(size_t row, int column,
                         const std::function<std::string(int64_t)>& format) const;

    // Sets one row's mark; false when it had it already.
    bool SetChecked(size_t row, bool checked);
    // Sets the mark of every row shown.
    void CheckShown(bool checked);

    // Sorted by column (the walk's order deciding ties); -1 is the walk's order.
    void Sort(int column, bool descending);
    // A click on the header of column: ascending by a column not sorted by
    // yet, the other way round by the one sorted by.
    void SortBy(int column);
    int SortColumn() const { return sortColumn_; }
    bool SortDescending() const { return descending_; }

    // Shows only the matches whose path holds text (UTF-8, ASCII letters in
    // either case); all when it is empty. False when the filter was that already.
    bool SetFilter(std::string_view text);
    // Whether SetFilter(text) would show the rows shown now.
    bool FiltersBy(std::string_view text) const;

    // Whether each match is checked, in the walk's order.
    const std::vector<uint8_t>& Checked() const { return checked_; }
    int64_t Matches() const { return static_cast<int64_t>(checked_.size()); }
    int64_t CheckedFiles() const { return checkedFiles_; }
    int64_t CheckedBytes() const { return checkedBytes_; }
    // The size of the largest match: for the Size column's width.
    int64_t LargestSize() const;
    std::string TotalText(const std::function<std::string(int64_t)>& format) const {
        return ReviewTotalText(checkedFiles_, Matches(), checkedBytes_, format);
    }

private:
    void Rebuild();
    void SetMatchChecked(size_t match, bool checked);

    const ReviewList& list_;
    std::vector<uint8_t> checked_;
    std::vector<uint32_t> shown_;  // match indexes, in the order shown
    std::string filter_;           // lower-case UTF-8; empty shows everything
    int sortColumn_ = -1;          // -1: the walk's order
    bool descending_ = false;
    int64_t checkedFiles_ = 0;
    int64_t checkedBytes_ = 0;
};

}  // namespace tidora
