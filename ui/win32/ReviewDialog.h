// The review of a run's matches before anything is deleted, as the core's
// review rules describe it (ui/core/ReviewRules.h): a resizable modal dialog
// with the filter field, a virtual list view (LVS_OWNERDATA) of every match
// with check boxes and sortable columns, so that a million rows cost no
// handles and a screen reader or a test program can still read each one,
// Select all, Select none, the live total, Delete (or Move to trash) and
// Cancel.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/disposal/Review.h"

namespace tidora::win32ui {

// The dialog's controls, for a test program that drives it from outside.
enum ReviewControlId : int {
    kReviewFilterLabelId = 3000,
    kReviewFilterId = 3001,
    kReviewTableId = 3002,
    kReviewSelectAllId = 3003,
    kReviewSelectNoneId = 3004,
    kReviewTotalId = 3005,
    kReviewDeleteId = 3006,
    kReviewCancelId = IDCANCEL,
};

// Modal over owner: the marks in the walk's order when Delete closed it,
// nothing for Cancel, Esc and the close box. format gives the window's numbers.
std::optional<std::vector<uint8_t>> RunReviewDialog(HWND owner, const ReviewList& list,
                                                    bool moveToTrash,
                                                    std::function<std::string(int64_t)> format);

}  // namespace tidora::win32ui
