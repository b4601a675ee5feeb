// The review of the matches in the Windows program, driven from outside on
// trees of the tests' own: what the user leaves checked is all that goes.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <cstdlib>

#include "WindowDriver.h"
#include "ui/core/FormTables.h"
#include "ui/win32/ControlIds.h"
#include "ui/win32/ReviewDialog.h"

namespace tidora::windowtest {
namespace {

namespace fs = std::filesystem;
using win32ui::FindControl;

const std::wstring kTitle = L"Tidora 1.2";
const std::wstring kReview = L"Tidora - Review matches";

std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return text;
}

class ReviewWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display for the windows";
        tree_ = temp_.Path() / "tree";
        WriteFile(tree_ / "big.tdz", std::string(700, 'b'));
        WriteFile(tree_ / "small.tdz", "s");
        WriteFile(tree_ / "sub" / "mid.tdz", "mid");
        WriteFile(tree_ / "sub" / "two.tdz", "tw");
        WriteFile(tree_ / "keep.txt", "k");
    }

    // Starts the program on the tree with the review on or off in its
    // settings; nothing is pressed unless the selected directory is the tree.
    void StartOnTree(bool review) {
        program_ = std::make_unique<Program>(temp_.Path() / "program", "");
        WriteFile(
            program_->Dir() / "Tidora.INI",
            "[Options]\r\nIncludeSubdirs=1\r\nConfirmDelete=0\r\nIncludeHiddenFiles=0\r\n"
            "IncludeReadOnlyFiles=0\r\nAllDrives=0\r\nLokalHarddisks=0\r\nNetworkdrives=0\r\n" +
                std::string(review ? "ReviewMatches=1\r\n" : "") + "LastDirectory=" +
                tree_.string() + "\r\n[NumberOfFiles]\r\nNumber=1\r\n[Files]\r\nFile1=*.TDZ\r\n");
        program_->Start();
        ASSERT_EQ(Text(program_->Item("lbDir")), tree_.wstring());
    }

    // Start, Yes in the start dialog, and the review window once it shows.
    HWND StartAndReview() {
        Click(program_->Item("cmdStart"));
        HWND start = program_->WaitForWindow(kTitle + L" - Startinformation");
        if (start == nullptr) return nullptr;
        summary_ = Text(FindControl(start, StartForm(), "Memo1"));
        Click(FindControl(start, StartForm(), "cmdYes"));
        return program_->WaitForWindow(kReview);
    }

    // The rows as shown: check mark, path below the tree, size.
    std::vector<std::wstring> Rows(HWND review) const {
        HWND list = GetDlgItem(review, win32ui::kReviewTableId);
        const std::vector<std::wstring> paths = program_->ListViewRows(list, 0);
        const std::vector<std::wstring> sizes = program_->ListViewRows(list, 1);
        const std::wstring base = Upper(tree_.wstring()) + L"\\";
        std::vector<std::wstring> rows;
        for (size_t row = 0; row < paths.size(); ++row) {
            const auto state =
                SendMessageW(list, LVM_GETITEMSTATE, row, static_cast<LPARAM>(LVIS_STATEIMAGEMASK));
            const bool checked = (static_cast<UINT>(state) & LVIS_STATEIMAGEMASK) >> 12 == 2;
            std::wstring path = paths[row];
            if (path.rfind(base, 0) == 0) path = path.substr(base.size());
            rows.push_back((checked ? L"[x] " : L"[ ] ") + path + L" " + sizes[row]);
        }
        return rows;
    }

    static std::wstring Total(HWND review) {
        return Text(GetDlgItem(review, win32ui::kReviewTotalId));
    }

    // The row count once it is count (the filter follows after a pause).
    static bool ShowsRows(HWND review, LRESULT count) {
        HWND list = GetDlgItem(review, win32ui::kReviewTableId);
        return WaitUntil([&] { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == count; });
    }

    // A click of the mouse on a column's header, posted as the mouse gives it.
    static void ClickHeader(HWND review, int column) {
        HWND list = GetDlgItem(review, win32ui::kReviewTableId);
        auto* header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
        // In the middle of the column, away from the dividers that resize it.
        POINT at{0, 5};
        for (int before = 0; before < column; ++before)
            at.x += static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, before, 0));
        at.x += static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0)) / 2;
        PostMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        PostMessageW(header, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    }

    static void PressKey(HWND window, WPARAM key) {
        PostMessageW(window, WM_KEYDOWN, key, 1);
        PostMessageW(window, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001));
    }

    TempDir temp_;
    fs::path tree_;
    std::unique_ptr<Program> program_;
    std::wstring summary_;
};

TEST_F(ReviewWindowTest, OnlyTheCheckedMatchesAreDeleted) {
    // Off in the settings; the menu command turns it on and writes the key.
    StartOnTree(false);
    PostCommand(program_->Main(), win32ui::MenuId(MainForm(), "mmReview"));
    ASSERT_TRUE(WaitUntil([&] {
        return ReadFile(program_->Dir() / "Tidora.INI").find("ReviewMatches=1") !=
               std::string::npos;
    }));
    HWND review = StartAndReview();
    ASSERT_NE(review, nullptr);
    EXPECT_NE(summary_.find(L"\r\nReview matches first   :  YES"), std::wstring::npos) << summary_;
    // Nothing is gone while the window is open.
    EXPECT_EQ(FilesUnder(tree_).size(), 5u);
    EXPECT_EQ(Total(review), L"Checked: 4 of 4 files, 706 Bytes");
    EXPECT_EQ(Text(GetDlgItem(review, win32ui::kReviewDeleteId)), L"&Delete");

    // Biggest first: two clicks on the Size header.
    Screenshot("review-opened");
    ClickHeader(review, 1);
    WaitUntil([&] { return Rows(review).front() == L"[x] SMALL.TDZ 1"; });
    ASSERT_EQ(Rows(review).front(), L"[x] SMALL.TDZ 1");
    ClickHeader(review, 1);
    WaitUntil([&] { return Rows(review).front() == L"[x] BIG.TDZ 700"; });
    EXPECT_EQ(Rows(review), (std::vector<std::wstring>{L"[x] BIG.TDZ 700", L"[x] SUB\\MID.TDZ 3",
                                                       L"[x] SUB\\TWO.TDZ 2", L"[x] SMALL.TDZ 1"}));

    // Space unchecks the current row, the first.
    HWND list = GetDlgItem(review, win32ui::kReviewTableId);
    PressKey(list, VK_SPACE);
    ASSERT_TRUE(WaitUntil([&] { return Total(review) == L"Checked: 3 of 4 files, 6 Bytes"; }));
    EXPECT_EQ(Rows(review).front(), L"[ ] BIG.TDZ 700");
    Screenshot("review");

    // A click on a row's check box flips it; a click beside it does not.
    const RECT second = program_->ListViewRowRect(list, 1);
    const auto clickAt = [&](int x) {
        const LPARAM at = MAKELPARAM(second.left + x, (second.top + second.bottom) / 2);
        PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(list, WM_LBUTTONUP, 0, at);
    };
    clickAt(10);
    ASSERT_TRUE(WaitUntil([&] { return Total(review) == L"Checked: 2 of 4 files, 3 Bytes"; }));
    EXPECT_EQ(Rows(review)[1], L"[ ] SUB\\MID.TDZ 3");
    clickAt(200);
    clickAt(10);
    ASSERT_TRUE(WaitUntil([&] { return Total(review) == L"Checked: 3 of 4 files, 6 Bytes"; }));
    EXPECT_EQ(Rows(review)[1], L"[x] SUB\\MID.TDZ 3");

    // The filter, in another case; Select none there only; Enter filters at
    // once and keeps the window open.
    HWND filter = GetDlgItem(review, win32ui::kReviewFilterId);
    SetEditText(filter, L"\\sub\\");
    ASSERT_TRUE(ShowsRows(review, 2));
    ClickAndWait(GetDlgItem(review, win32ui::kReviewSelectNoneId));
    EXPECT_EQ(Rows(review),
              (std::vector<std::wstring>{L"[ ] SUB\\MID.TDZ 3", L"[ ] SUB\\TWO.TDZ 2"}));
    EXPECT_EQ(Total(review), L"Checked: 1 of 4 files, 1 Bytes");
    Screenshot("review-filtered");
    ClickAndWait(GetDlgItem(review, win32ui::kReviewSelectAllId));
    SetEditText(filter, L"two");
    PressKey(filter, VK_RETURN);
    ASSERT_TRUE(ShowsRows(review, 1));
    EXPECT_TRUE(Visible(review));
    SetEditText(filter, L"");
    ASSERT_TRUE(ShowsRows(review, 4));
    EXPECT_EQ(Rows(review).front(), L"[ ] BIG.TDZ 700");  // Select all left it alone

    Click(GetDlgItem(review, win32ui::kReviewDeleteId));
    HWND totals = program_->WaitForWindow(kTitle);
    ASSERT_NE(totals, nullptr);
    EXPECT_EQ(Program::MessageText(totals),
              L"Files found      :          4\n"
              L"Files deleted    :          3\n"
              L"Bytes deleted  :          6");
    EXPECT_EQ(FilesUnder(tree_), (std::vector<std::string>{"big.tdz", "keep.txt"}));
    const std::vector<std::wstring> log = program_->ListViewRows(program_->Item("Memo1"));
    EXPECT_NE(std::find(log.begin(), log.end(), (tree_ / "big.tdz").wstring() + L"  :  LEAVED OUT"),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(),
                        (tree_ / "sub" / "two.tdz").wstring() + L"  :  OK   ( 2 Bytes )"),
              log.end());
    Click(GetDlgItem(totals, IDOK));
    Program::WaitGone(totals);
}

// Cancel, Esc and the close box: nothing is deleted, nothing logged.
TEST_F(ReviewWindowTest, LeavingTheReviewDeletesNothing) {
    StartOnTree(true);
    const char* ways[] = {"Cancel", "Esc", "close box"};
    for (const std::string way : ways) {
        SCOPED_TRACE(way);
        // The last one in trash mode, whose button says so.
        const bool trash = way == "close box";
        if (trash) {
            PostCommand(program_->Main(), win32ui::MenuId(MainForm(), "mmTrash"));
            ASSERT_TRUE(WaitUntil([&] {
                return ReadFile(program_->Dir() / "Tidora.INI").find("MoveToTrash=1") !=
                       std::string::npos;
            }));
        }
        HWND review = StartAndReview();
        ASSERT_NE(review, nullptr);
        EXPECT_EQ(Text(GetDlgItem(review, win32ui::kReviewDeleteId)),
                  trash ? L"&Move to trash" : L"&Delete");
        if (way == "Cancel") {
            // With nothing checked there is nothing to delete.
            ClickAndWait(GetDlgItem(review, win32ui::kReviewSelectNoneId));
            EXPECT_FALSE(Enabled(GetDlgItem(review, win32ui::kReviewDeleteId)));
            Click(GetDlgItem(review, win32ui::kReviewCancelId));
        } else if (way == "Esc") {
            PressKey(GetDlgItem(review, win32ui::kReviewTableId), VK_ESCAPE);
        } else {
            PostMessageW(review, WM_CLOSE, 0, 0);
        }
        HWND totals = program_->WaitForWindow(kTitle);
        ASSERT_NE(totals, nullptr);
        EXPECT_EQ(Program::MessageText(totals), trash ? L"Files found          :          0\n"
                                                        L"Files moved to trash :          0\n"
                                                        L"Bytes moved to trash :          0"
                                                      : L"Files found      :          0\n"
                                                        L"Files deleted    :          0\n"
                                                        L"Bytes deleted  :          0");
        EXPECT_EQ(FilesUnder(tree_).size(), 5u);
        for (const std::wstring& line : program_->ListViewRows(program_->Item("Memo1")))
            EXPECT_EQ(line, L"");
        Click(GetDlgItem(totals, IDOK));
        Program::WaitGone(totals);
        ASSERT_TRUE(WaitUntil([&] { return Enabled(program_->Item("cmdStart")); }));
    }
}

}  // namespace
}  // namespace tidora::windowtest
