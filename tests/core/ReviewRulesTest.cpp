// The review table's rules without a window: its rows in the walk's order,
// sorted and filtered, the marks and the totals.
#include "ui/core/ReviewRules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace tidora {
namespace {

// A formatter without digit grouping, so the expected totals are the same under every locale.
std::string Plain(int64_t value) {
    return std::to_string(value);
}

// Two directories of the walk: the root and sub below it.
class ReviewRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        const std::string root = "C:\\t";
#else
        const std::string root = "/t";
#endif
        list_.Roots = {root};
        // Both directories must exist before the first Add, which refers to them by their index.
        list_.Dirs.resize(2);
        list_.Dirs[0].Path = root;
        list_.Dirs[1].Path = JoinPath(root, "Sub");
        // The path of this directory split into names, counted from the root; the root itself has
        // none.
        list_.Dirs[1].Components = {"Sub"};
        // The values are picked to collide: b.bak and c.bak share the size 30 to force a tie,
        // A.bak and a.bak differ only in case, and a.bak has the time 0, which stands for no time.
        Add(0, "b.bak", 30, 3);
        Add(0, "A.bak", 1000, 1);
        Add(1, "c.bak", 30, 2);
        Add(1, "a.bak", 5, 0);
    }

    void Add(uint32_t dir, const char* name, int64_t size, int64_t seconds) {
        DirectoryEntry details;
        details.Size = size;
        // Times are kept in nanoseconds, so 3 seconds become 3000000000.
        details.ModifiedTime = seconds * 1000000000;
        list_.AddMatch(dir, name, details);
    }

    // The rows' names, in the order shown, a mark before each unchecked one.
    std::vector<std::string> Names(const ReviewTable& table) const {
        std::vector<std::string> names;
        for (size_t row = 0; row < table.Rows(); ++row) {
            // A row is only a position on screen. MatchOf turns it into the index of the match,
            // which stays the same when the table is sorted or filtered.
            const std::string name(list_.NameOf(list_.Matches[table.MatchOf(row)]));
            names.push_back(table.IsChecked(row) ? name : "-" + name);
        }
        return names;
    }

    // Filled afresh before each test. Tables are built from it and their match indexes are looked
    // up in it, so Names works only for tables over this list.
    ReviewList list_;
};

TEST_F(ReviewRulesTest, SortsByEachColumnWithTheWalksOrderDecidingTies) {
    ReviewTable table(list_);
    // Before any sort the rows stand in the walk's order, and every file starts out checked.
    EXPECT_EQ(Names(table), (std::vector<std::string>{"b.bak", "A.bak", "c.bak", "a.bak"}));
    struct Case {
        int Column;
        bool Descending;
        std::vector<std::string> Names;
    };
    // Descending turns the column's order round but not the ties: b.bak stays before c.bak at size
    // 30 in both directions. In byte order A.bak comes before b.bak, as capitals precede small
    // letters. Column -1 brings back the walk's order.
    const Case cases[] = {
        // By directory, then by name in byte order.
        {kReviewPathColumn, false, {"A.bak", "b.bak", "a.bak", "c.bak"}},
        {kReviewPathColumn, true, {"c.bak", "a.bak", "b.bak", "A.bak"}},
        {kReviewSizeColumn, false, {"a.bak", "b.bak", "c.bak", "A.bak"}},
        {kReviewSizeColumn, true, {"A.bak", "b.bak", "c.bak", "a.bak"}},
        {kReviewModifiedColumn, false, {"a.bak", "A.bak", "c.bak", "b.bak"}},
        {-1, false, {"b.bak", "A.bak", "c.bak", "a.bak"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Column) + (c.Descending ? " descending" : " ascending"));
        // The same table is sorted again and again. After the descending path sort c.bak stands
        // before b.bak, yet the size sort puts b.bak first, so ties can't depend on the previous
        // order.
        table.Sort(c.Column, c.Descending);
        EXPECT_EQ(Names(table), c.Names);
    }
}

TEST_F(ReviewRulesTest, AHeaderClickSortsUpThenDownAndANewColumnUpAgain) {
    ReviewTable table(list_);
    const std::pair<int, bool> clicks[] = {{kReviewSizeColumn, false},
                                           {kReviewSizeColumn, true},
                                           {kReviewSizeColumn, false},
                                           {kReviewPathColumn, false}};
    // Starts from another column sorted downwards, to show that the first click on Size does not
    // take over that direction.
    table.Sort(kReviewModifiedColumn, true);
    for (const auto& [column, descending] : clicks) {
        table.SortBy(column);
        EXPECT_EQ(table.SortColumn(), column);
        EXPECT_EQ(table.SortDescending(), descending);
    }
}

TEST_F(ReviewRulesTest, MarksFollowTheMatchThroughSortingAndFiltering) {
    ReviewTable table(list_);
    // 30 + 1000 + 30 + 5 gives the 1065 bytes.
    EXPECT_EQ(table.TotalText(Plain), "Checked: 4 of 4 files, 1065 Bytes");
    EXPECT_TRUE(ReviewMayDelete(table.CheckedFiles()));
    table.Sort(kReviewSizeColumn, true);
    // The result tells whether the mark changed, so repeating the call gives false.
    EXPECT_TRUE(table.SetChecked(0, false));  // A.bak, the biggest
    EXPECT_FALSE(table.SetChecked(0, false));
    EXPECT_EQ(table.TotalText(Plain), "Checked: 3 of 4 files, 65 Bytes");

    // The directory's path holds the text, in another case: all its files.
    EXPECT_TRUE(table.SetFilter("SUB"));
    EXPECT_TRUE(table.FiltersBy("sub"));
    // The text differs from the current filter only in case, so nothing changes and the result is
    // false.
    EXPECT_FALSE(table.SetFilter("sUb"));
    EXPECT_EQ(Names(table), (std::vector<std::string>{"c.bak", "a.bak"}));
    // Reaches only the rows shown, c.bak and a.bak. Their 30 and 5 bytes leave the total of 65,
    // and b.bak with 30 remains although it is filtered out.
    table.CheckShown(false);
    EXPECT_EQ(table.TotalText(Plain), "Checked: 1 of 4 files, 30 Bytes");
    // A name's text, anywhere in the walk.
    table.SetFilter("a.B");
    // The size order set earlier outlives a change of filter, so A.bak still comes first.
    EXPECT_EQ(Names(table), (std::vector<std::string>{"-A.bak", "-a.bak"}));
    table.SetFilter("nothing like it");
    EXPECT_EQ(table.Rows(), 0u);
    table.CheckShown(true);  // no row shown: nothing changes
    table.SetFilter("");
    EXPECT_EQ(Names(table), (std::vector<std::string>{"-A.bak", "b.bak", "-c.bak", "-a.bak"}));
    // The marks are listed by match in the walk's order, not by row: b.bak is match 0 although it
    // stands in row 1. Code that deletes by these marks must index the matches with them.
    EXPECT_EQ(table.Checked(), (std::vector<uint8_t>{1, 0, 0, 0}));
    table.SetChecked(1, false);
    EXPECT_EQ(table.TotalText(Plain), "Checked: 0 of 4 files, 0 Bytes");
    // With nothing checked there is nothing to delete, so deletion is not offered.
    EXPECT_FALSE(ReviewMayDelete(table.CheckedFiles()));
}

TEST_F(ReviewRulesTest, CellsAndCaptions) {
    ReviewTable table(list_);
#ifdef _WIN32
    // Windows shows a path upper-cased.
    EXPECT_EQ(table.CellText(2, kReviewPathColumn, Plain), "C:\\T\\SUB\\C.BAK");
#else
    EXPECT_EQ(table.CellText(2, kReviewPathColumn, Plain), "/t/Sub/c.bak");
#endif
    // The table is unsorted, so row 1 is the second match, A.bak.
    EXPECT_EQ(table.CellText(1, kReviewSizeColumn, Plain), "1000");
    EXPECT_EQ(table.LargestSize(), 1000);
    EXPECT_EQ(table.CellText(3, kReviewModifiedColumn, Plain), "");  // none kept
    EXPECT_EQ(ReviewColumnCaption(kReviewPathColumn), "Path");
    EXPECT_EQ(ReviewColumnCaption(kReviewSizeColumn), "Size");
    EXPECT_EQ(ReviewColumnCaption(kReviewModifiedColumn), "Modified");
    // A column past the last has an empty caption instead of being an error.
    EXPECT_EQ(ReviewColumnCaption(3), "");
    EXPECT_EQ(ReviewDeleteCaption(false), "&Delete");
    EXPECT_EQ(ReviewDeleteCaption(true), "&Move to trash");
    // The given digit fills every digit place of the time format, which gives a text to measure
    // the column's width with.
    EXPECT_EQ(WidestTimeText('8'), "8888-88-88 88:88:88");
}

// Fractions of a second are rounded down, also before 1970: 1.5 seconds before the epoch counts as
// 2, which gives 01:59:58 in a zone two hours ahead.
TEST(ReviewTimeTest, ModifiedTimeIsLocalTimeToTheSecond) {
    const char* old = std::getenv("TZ");
    // Copied at once, because changing the environment may invalidate the pointer that getenv
    // returned.
    const std::string saved = old != nullptr ? old : "";
#ifdef _WIN32
    _putenv("TZ=XYZ-2");
    _tzset();
#else
    // In a TZ value the sign is reversed: -2 means two hours ahead of UTC. tzset then makes the C
    // library take up the new zone.
    setenv("TZ", "XYZ-2", 1);
    tzset();
#endif
    // 2027-01-03 14:02:05.9 UTC, two hours ahead.
    EXPECT_EQ(ModifiedTimeText(1798984925900000000), "2027-01-03 16:02:05");
#ifndef _WIN32
    // Before 1970, which Windows' C library does not convert.
    EXPECT_EQ(ModifiedTimeText(-1500000000), "1970-01-01 01:59:58");
#endif
    EXPECT_EQ(ModifiedTimeText(0), "");
#ifdef _WIN32
    _putenv(("TZ=" + saved).c_str());
    _tzset();
#else
    // The old pointer is only compared with null here, not read. A variable that was unset must be
    // removed again, since an empty TZ is not the same as none, and later tests share this
    // process.
    if (old != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
#endif
}

}  // namespace
}  // namespace tidora
