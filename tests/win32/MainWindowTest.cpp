// The Windows program's main window, start dialog and run, driven from
// outside on trees of the tests' own.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <cstdlib>

#include "WindowDriver.h"
#include "ui/core/FormTables.h"
#include "ui/win32/ControlIds.h"

namespace tidora::windowtest {
namespace {

namespace fs = std::filesystem;
using win32ui::FindControl;
using win32ui::MenuId;

// The main window, the totals box and the refusals all carry this bare caption, so a test answers
// one box and waits for it to go before it waits for the next. The other dialogs append a suffix,
// some after one blank and some after two, and the waits need it exactly.
const std::wstring kTitle = L"Tidora 1.2";

// Changes the letters a to z only: L"C:\\Tmp\\a1" becomes L"C:\\TMP\\A1", while an accented letter
// stays as it is. The text is taken by value, so the caller's string is untouched.
std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return text;
}

// The defaults give a run that asks nothing about single files, so StartOnTree({}) followed by
// StartAndConfirm goes straight through to the totals.
struct Options {
    bool Subdirs = true;
    bool Confirm = false;
    // The pattern is upper case while most test files end in .tdz, so the runs also depend on
    // matching that ignores case.
    std::vector<std::string> Patterns{"*.TDZ"};
    // The options beyond the first version's, as the settings file keeps them.
    bool MoveToTrash = false;
    // Turns the plain deletion question into the one with Yes to all and Cancel run. It has an
    // effect only together with Confirm, since otherwise no question is asked.
    bool Stoppable = false;
};

// Builds the whole settings file as text with CRLF line ends. AllDrives is written as 0 whatever
// the options say, so the program comes up on LastDirectory; a test that wants all drives has to
// tick the box itself.
std::string Ini(const fs::path& dir, const Options& options) {
    // The first choice is wrapped in std::string because a literal cannot be added to a plain
    // character pointer; from there on the left side is already a string, so the later choices
    // need no wrapping.
    std::string ini = "[Options]\r\nIncludeSubdirs=" + std::string(options.Subdirs ? "1" : "0") +
                      "\r\nConfirmDelete=" + (options.Confirm ? "1" : "0") +
                      "\r\nIncludeHiddenFiles=0\r\nIncludeReadOnlyFiles=0\r\nAllDrives=0\r\n"
                      "LokalHarddisks=0\r\nNetworkdrives=0\r\n" +
                      (options.MoveToTrash ? "MoveToTrash=1\r\n" : "") +
                      "LastDirectory=" + dir.string() +
                      "\r\n[NumberOfFiles]\r\nNumber=" + std::to_string(options.Patterns.size()) +
                      "\r\n[Files]\r\n";
    // The keys count from 1: two patterns give Number=2, File1 and File2. An empty list gives
    // Number=0 and no File line, which is how the refusal of an empty list is brought about.
    for (size_t i = 0; i < options.Patterns.size(); ++i)
        ini += "File" + std::to_string(i + 1) + "=" + options.Patterns[i] + "\r\n";
    // The section is left out altogether when the option is off, so those tests also cover a
    // settings file that has no such key.
    if (options.Stoppable) ini += "[Questions]\r\nStoppable=1\r\n";
    return ini;
}

// Each test gets a fixture of its own and with it a fresh temporary directory. The usual course is
// to write files under tree_, call StartOnTree, then StartAndConfirm, then WaitForTotals, and to
// compare the message, the log and the files that are left.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp returns at once and googletest then does not run the test's body, so the
        // unset tree_ is never used. Only the variable's presence is looked at.
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display for the windows";
        // The tree lies beside the program's directory, not above it, so the settings file neither
        // shows up in FilesUnder(tree_) nor comes within reach of a run.
        tree_ = temp_.Path() / "tree";
        fs::create_directories(tree_);
    }

    // Starts the program on the tree; nothing is pressed unless the
    // selected directory is the tree, so a run can never go anywhere else.
    void StartOnTree(const Options& options) {
        // A test may call this again in a loop. The new Program takes the same directory as the
        // old one, so the earlier process must have exited first; the loops close the main window
        // and wait for its exit code.
        program_ = std::make_unique<Program>(temp_.Path() / "program", "");
        // The settings go in between construction and Start: the directory is known only from the
        // Program object, and the program has to find the file there when it comes up.
        WriteFile(program_->Dir() / "Tidora.INI", Ini(tree_, options));
        program_->Start();
        ASSERT_EQ(Text(program_->Item("lbDir")), tree_.wstring());
    }

    // Start, and Yes in the start dialog.
    void StartAndConfirm() {
        // Returns without waiting for the dialog to go; the callers wait for what the run shows
        // next, be it a question, log rows or the totals. Tests that read the dialog first make
        // these steps themselves.
        Click(program_->Item("cmdStart"));
        HWND start = program_->WaitForWindow(kTitle + L" - Startinformation");
        ASSERT_NE(start, nullptr);
        Click(FindControl(start, StartForm(), "cmdYes"));
    }

    // The caption alone does not tell the totals from a refusal, so the callers check the handle
    // for null and then compare the text.
    HWND WaitForTotals() { return program_->WaitForWindow(kTitle); }

    // A message box that says text, answered OK.
    void ExpectMessage(const std::wstring& text) {
        HWND box = program_->WaitForWindow(kTitle);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(Program::MessageText(box), text);
        Click(GetDlgItem(box, IDOK));
        // Without this wait, a later wait for the same caption could find the box that is just
        // closing.
        Program::WaitGone(box);
    }

    // A question or dialog once it has the focus, so that keys reach it.
    HWND WaitForFocus(const std::wstring& caption) {
        // Null comes back both when the window never appears and when it appears but never gets
        // the focus, so callers have one check for the two.
        HWND window = program_->WaitForWindow(caption);
        if (window == nullptr) return nullptr;
        // IsChild is false for the window itself, hence the separate comparison; a dialog may hold
        // the focus itself or hand it to one of its controls.
        const bool focused = WaitUntil([&] {
            HWND focus = Focused(window);
            return focus == window || IsChild(window, focus);
        });
        return focused ? window : nullptr;
    }

    // Members are destroyed in reverse order, so program_ goes first, while the directory object
    // it runs in is still alive. Keep it declared last.
    TempDir temp_;
    fs::path tree_;
    std::unique_ptr<Program> program_;
};

TEST_F(WindowTest, RoadOfOneRun) {
    // The two matching files hold 5 and 7 bytes, which makes the total of 12 checked below. One of
    // them lies in a subdirectory with an upper-case ending, and keep.txt matches neither pattern.
    WriteFile(tree_ / "old.tdz", "12345");
    WriteFile(tree_ / "keep.txt", "1");
    WriteFile(tree_ / "sub" / "deep.TDZ", "1234567");
    Options options;
    options.Patterns = {"*.TDZ", "*.BAK"};
    StartOnTree(options);
    // The patterns were saved with *.TDZ first but are listed with *.BAK first: the list shows
    // them sorted, and the start dialog repeats that order.
    EXPECT_EQ(ListBoxRows(program_->Item("ListBox1")),
              (std::vector<std::wstring>{L"*.BAK", L"*.TDZ"}));
    Screenshot("main-window");

    Click(program_->Item("cmdStart"));
    HWND start = program_->WaitForWindow(kTitle + L" - Startinformation");
    ASSERT_NE(start, nullptr);
    // The main window is hidden while the start dialog is open; it comes back for the run or after
    // a No.
    EXPECT_FALSE(Visible(program_->Main()));
    // Splits the path after the drive letter and colon: for Z:\tmp\tree the drive is "Z:" and the
    // directory "\TMP\TREE". Only the directory part is expected in upper case. The tree must
    // therefore lie on a lettered drive.
    const std::wstring dir = Upper(tree_.wstring().substr(2));
    const std::wstring drive = tree_.wstring().substr(0, 2);
    EXPECT_EQ(Text(FindControl(start, StartForm(), "Memo1")),
              L"Selected drive         :  " + drive +
                  L"\r\n"
                  L"Selected directory     :  " +
                  dir +
                  L"\r\n"
                  L"Include subdirectories :  YES\r\n"
                  L"Confirm file deleting  :  NO\r\n"
                  L"Include hidden files   :  NO\r\n"
                  L"Include Read-Only files:  NO\r\n"
                  L"Filesnames to delete   :  2 file(s)\r\n"
                  L"                          *.BAK\r\n"
                  L"                          *.TDZ");
    Screenshot("start-dialog");
    Click(FindControl(start, StartForm(), "cmdYes"));

    HWND totals = WaitForTotals();
    ASSERT_NE(totals, nullptr);
    // Each number is right-aligned in ten places after a blank, so 2 follows ten blanks and 12
    // follows nine.
    EXPECT_EQ(Program::MessageText(totals),
              L"Files found      :          2\n"
              L"Files deleted    :          2\n"
              L"Bytes deleted  :         12");
    Screenshot("totals");
    EXPECT_EQ(FilesUnder(tree_), (std::vector<std::string>{"keep.txt"}));
    // Memo1 of the main window is a list view with one row per log line, whereas Memo1 of the
    // start dialog is an edit field. The log is read while the totals box is still open.
    const std::vector<std::wstring> log = program_->ListViewRows(program_->Item("Memo1"));
    // The length is asserted before the rows are indexed. The fixed order relies on the files of a
    // directory being logged ahead of those in its subdirectories.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], (tree_ / "old.tdz").wstring() + L"  :  OK   ( 5 Bytes )");
    EXPECT_EQ(log[1], (tree_ / "sub" / "deep.TDZ").wstring() + L"  :  OK   ( 7 Bytes )");
    Click(GetDlgItem(totals, IDOK));
    Program::WaitGone(totals);

    // The counters use the same ten places as the totals: nine blanks and 2, eight blanks and 12.
    EXPECT_EQ(Text(program_->Item("lbfoundfiles")), L"         2");
    EXPECT_EQ(Text(program_->Item("lbAnzahl")), L"         2");
    EXPECT_EQ(Text(program_->Item("lbAnzahlBytes")), L"        12");
    // The window is back at rest: Start can be pressed again, Cancel is hidden, the progress bar
    // stands at 0 and the status line is empty, since the run was not cancelled.
    EXPECT_TRUE(Enabled(program_->Item("cmdStart")));
    EXPECT_FALSE(Visible(program_->Item("cmdEnd")));
    EXPECT_EQ(SendMessageW(program_->Item("NM"), PBM_GETPOS, 0, 0), 0);
    EXPECT_EQ(program_->StatusText(program_->Item("StatusBar1")), L"");
}

TEST_F(WindowTest, StartDialogNoLeavesEverything) {
    WriteFile(tree_ / "old.tdz", "12345");
    StartOnTree({});
    // No has the focus and is the default: Enter answers No, as do Esc and
    // the close box.
    for (const std::string_view answer : {"cmdNo", "Enter", "Esc", "close box"}) {
        SCOPED_TRACE(answer);
        Click(program_->Item("cmdStart"));
        // Enter and Esc go to whatever has the focus, so the dialog must hold it before a key is
        // pressed.
        HWND start = WaitForFocus(kTitle + L" - Startinformation");
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(Focused(start), FindControl(start, StartForm(), "cmdNo"));
        if (answer == "cmdNo")
            Click(FindControl(start, StartForm(), "cmdNo"));
        else if (answer == "Enter")
            PressKey(start, VK_RETURN);
        else if (answer == "Esc")
            PressKey(start, VK_ESCAPE);
        else
            PostMessageW(start, WM_CLOSE, 0, 0);
        Program::WaitGone(start);
        // The main window reappears only after the dialog has closed, so its return is waited for,
        // not read once.
        ASSERT_TRUE(WaitUntil([&] { return Visible(program_->Main()); }));
        EXPECT_TRUE(program_->NoWindow(kTitle));
        EXPECT_EQ(FilesUnder(tree_), (std::vector<std::string>{"old.tdz"}));
        EXPECT_TRUE(program_->ListViewRows(program_->Item("Memo1")).empty());
        // The counter is blank and not 0, because no run has begun since this program was started.
        EXPECT_EQ(Text(program_->Item("lbfoundfiles")), L"");
        EXPECT_TRUE(Enabled(program_->Item("cmdStart")));
        EXPECT_FALSE(Visible(program_->Item("cmdEnd")));
    }
}

TEST_F(WindowTest, ConfirmedRunDeletesOnlyWhatWasAnsweredYes) {
    WriteFile(tree_ / "yes.tdz", "123");
    WriteFile(tree_ / "no.tdz", "1234");
    Options options;
    options.Confirm = true;
    StartOnTree(options);
    StartAndConfirm();
    // The order in which the two files come up is not assumed: each answer is chosen from the path
    // in the question, and both orders lead to the same totals.
    for (int asked = 0; asked < 2; ++asked) {
        HWND question = program_->WaitForWindow(L"Tidora - Confirmation");
        ASSERT_NE(question, nullptr);
        const std::wstring text = Program::MessageText(question);
        // Windows shows a path upper-cased.
        const bool yes = text.find(L"YES.TDZ") != std::wstring::npos;
        EXPECT_EQ(text, L"Do you really want to delete the following file ?\n\n" +
                            Upper((tree_ / (yes ? "yes.tdz" : "no.tdz")).wstring()));
        if (asked == 0) Screenshot("deletion-question");
        Click(GetDlgItem(question, yes ? IDYES : IDNO));
        // Both questions have the same caption, so the first must be gone before the next round
        // looks for the second.
        Program::WaitGone(question);
    }
    HWND totals = WaitForTotals();
    ASSERT_NE(totals, nullptr);
    // A file answered No still counts as found, but not as deleted, and only the 3 bytes of
    // yes.tdz are counted, not the 4 of no.tdz.
    EXPECT_EQ(Program::MessageText(totals),
              L"Files found      :          2\n"
              L"Files deleted    :          1\n"
              L"Bytes deleted  :          3");
    EXPECT_EQ(FilesUnder(tree_), (std::vector<std::string>{"no.tdz"}));
    const std::vector<std::wstring> log = program_->ListViewRows(program_->Item("Memo1"));
    // Searched for instead of indexed, because the log's order follows the order of the questions.
    EXPECT_NE(std::find(log.begin(), log.end(), (tree_ / "no.tdz").wstring() + L"  :  LEAVED OUT"),
              log.end());
}

TEST_F(WindowTest, CancelDuringRunAsksAndStops) {
    // Enough files that the run is still going when Cancel is pressed.
    constexpr int kDirs = 40;
    // 40 directories of 100 files make 4000 one-byte files; the checks at the end compare with
    // this product.
    constexpr int kFiles = 100;
    for (int d = 0; d < kDirs; ++d) {
        for (int f = 0; f < kFiles; ++f)
            WriteFile(tree_ / ("d" + std::to_string(d)) / ("f" + std::to_string(f) + ".tdz"), "x");
    }
    StartOnTree({});
    StartAndConfirm();
    // Cancel once the run has deleted some of them.
    ASSERT_TRUE(WaitUntil(
        [&] { return SendMessageW(program_->Item("Memo1"), LVM_GETITEMCOUNT, 0, 0) > 10; }));
    ASSERT_TRUE(Visible(program_->Item("cmdEnd"))) << "the run ended before Cancel was pressed";
    EXPECT_FALSE(Enabled(program_->Item("cmdStart")));
    EXPECT_FALSE(Enabled(program_->Item("cmdEdit")));

    // Cancel has the focus and is the default and the cancel button: Enter
    // and Esc ask as a click does. No: the run goes on; Yes: it stops.
    const std::pair<const char*, int> asks[] = {{"click", IDNO}, {"Enter", IDNO}, {"Esc", IDYES}};
    for (const auto& [how, answer] : asks) {
        SCOPED_TRACE(how);
        if (std::string_view(how) == "click")
            Click(program_->Item("cmdEnd"));
        else
            PressKey(program_->Main(), std::string_view(how) == "Enter" ? VK_RETURN : VK_ESCAPE);
        HWND question = program_->WaitForWindow(L"Tidora - Question");
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(Program::MessageText(question), L"Do you really want to cancel ?");
        if (answer == IDNO) Screenshot("cancel-question");
        Click(GetDlgItem(question, answer));
        Program::WaitGone(question);
        // After a No the buttons must still be in their state for a run: Cancel shown and Start
        // off.
        if (answer == IDNO) {
            EXPECT_TRUE(Visible(program_->Item("cmdEnd")));
            EXPECT_FALSE(Enabled(program_->Item("cmdStart")));
        }
    }
    HWND totals = WaitForTotals();
    ASSERT_NE(totals, nullptr);
    const std::wstring text = Program::MessageText(totals);
    // The first colon belongs to the "Files found" line. stoi skips the padding and stops at the
    // line end, so ":          57\nFiles" gives 57.
    const int found = std::stoi(text.substr(text.find(L':') + 1));
    EXPECT_GT(found, 0);
    // Fewer than all 4000 proves that the run was cut short and did not just finish.
    EXPECT_LT(found, kDirs * kFiles);
    // Nothing is asked per file here, so each file found was also deleted: with 57 found, 3943
    // must be left.
    EXPECT_EQ(FilesUnder(tree_).size(), static_cast<size_t>(kDirs * kFiles - found));
    Click(GetDlgItem(totals, IDOK));
    Program::WaitGone(totals);
    EXPECT_TRUE(Enabled(program_->Item("cmdStart")));
    EXPECT_FALSE(Visible(program_->Item("cmdEnd")));
}

TEST_F(WindowTest, RefusedStartsSayWhy) {
    WriteFile(tree_ / "old.tdz", "1");
    struct Case {
        const char* Name;
        std::vector<std::string> Patterns;
        bool AllDrives;
        std::wstring Message;
    };
    // An empty pattern list and all drives without a kind are the two refusals covered; each gets
    // a program of its own, because the settings are written before the start.
    const Case cases[] = {
        {"empty list", {}, false, L"The filelist is still empty. Please edit first the filelist."},
        {"all drives without a kind",
         {"*.TDZ"},
         true,
         L"Please select a drivetype to cleanup.\n(lokal drives and/or networkdrives)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Options options;
        options.Patterns = c.Patterns;
        StartOnTree(options);
        // Ticked by hand only after StartOnTree has compared the directory shown with the tree.
        // Ticking it makes the drive kinds available but selects none of them, which is what Start
        // then refuses.
        if (c.AllDrives) {
            Click(program_->Item("chkAllDrives"));
            ASSERT_TRUE(WaitUntil([&] { return Checked(program_->Item("chkAllDrives")); }));
            EXPECT_EQ(Text(program_->Item("lbDir")), L"Nothing selected");
            EXPECT_FALSE(Enabled(program_->Item("DirectoryListBox1")));
            EXPECT_TRUE(Enabled(program_->Item("chkHD")));
        }
        Click(program_->Item("cmdStart"));
        HWND refusal = program_->WaitForWindow(kTitle);
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(Program::MessageText(refusal), c.Message);
        // The refusal comes in place of the start dialog, not on top of it.
        EXPECT_TRUE(program_->NoWindow(kTitle + L" - Startinformation"));
        Click(GetDlgItem(refusal, IDOK));
        Program::WaitGone(refusal);
        EXPECT_EQ(FilesUnder(tree_), (std::vector<std::string>{"old.tdz"}));
        if (c.AllDrives) {
            // Off again: the directory comes back, whole, and the selectors with it.
            Click(program_->Item("chkAllDrives"));
            ASSERT_TRUE(WaitUntil([&] { return !Checked(program_->Item("chkAllDrives")); }));
            EXPECT_EQ(Text(program_->Item("lbDir")), tree_.wstring());
            EXPECT_TRUE(Enabled(program_->Item("DirectoryListBox1")));
            EXPECT_TRUE(Enabled(program_->Item("DriveComboBox1")));
        }
        PostMessageW(program_->Main(), WM_CLOSE, 0, 0);
        // Waiting for the exit is more than a check: the next round puts a new program and new
        // settings in the same directory.
        EXPECT_EQ(program_->WaitForExit(), 0u);
    }
}

// Wine's Recycle Bin is the desktop's trash where it can reach one; where
// the drive has none, the file stays where it is and the log says so.
TEST_F(WindowTest, MoveToTrashMovesTheMatchesAndSaysSo) {
    WriteFile(tree_ / "old.tdz", "12345");
    WriteFile(tree_ / "keep.txt", "1");
    Options options;
    options.MoveToTrash = true;
    StartOnTree(options);
    StartAndConfirm();
    HWND totals = WaitForTotals();
    ASSERT_NE(totals, nullptr);
    const std::vector<std::wstring> log = program_->ListViewRows(program_->Item("Memo1"));
    ASSERT_FALSE(log.empty());
    const std::wstring old = (tree_ / "old.tdz").wstring();
    // The first log line decides which of the two outcomes is expected, and the totals and the
    // files left must then agree with it.
    const bool moved = log[0] == old + L"  :  TRASH   ( 5 Bytes )";
    if (!moved) {
        // Whatever was not moved must be logged with exactly this reason; another failure text
        // fails the test.
        EXPECT_EQ(log[0], old + L"  :  NO TRASH ON THIS DRIVE, LEFT IN PLACE");
    }
    const std::wstring count = moved ? L"1" : L"0";
    const std::wstring bytes = moved ? L"5" : L"0";
    // The file counts as found in both outcomes; only the moved count and the bytes change, 1 and
    // 5 or 0 and 0.
    EXPECT_EQ(Program::MessageText(totals),
              L"Files found          :          1\n"
              L"Files moved to trash :          " +
                  count + L"\nBytes moved to trash :          " + bytes);
    std::vector<std::string> left{"keep.txt"};
    // Appending keeps the expected list in order, as "old.tdz" sorts after "keep.txt".
    if (!moved) left.push_back("old.tdz");
    EXPECT_EQ(FilesUnder(tree_), left);
    Click(GetDlgItem(totals, IDOK));
    Program::WaitGone(totals);
    // The captions beside the main window's counters change their wording along with the totals
    // box.
    EXPECT_EQ(Text(program_->Item("Label2")), L"Files moved to trash :");
    EXPECT_EQ(Text(program_->Item("Label3")), L"Bytes moved to trash :");
}

TEST_F(WindowTest, StoppableQuestionsAnswerForTheRestOfTheRun) {
    // The task dialog's own buttons: Yes to all and Cancel run.
    constexpr int kYesToAll = 100;
    constexpr int kCancelRun = 101;
    for (int answer : {kYesToAll, kCancelRun}) {
        SCOPED_TRACE(answer == kYesToAll ? "Yes to all" : "Cancel run");
        // Written anew in every round: Yes to all deletes both files in the first, and the second
        // needs two again.
        WriteFile(tree_ / "a.tdz", "1");
        WriteFile(tree_ / "b.tdz", "1");
        Options options;
        options.Confirm = true;
        options.Stoppable = true;
        StartOnTree(options);
        StartAndConfirm();
        HWND question = program_->WaitForWindow(L"Tidora - Confirmation");
        ASSERT_NE(question, nullptr);
        HWND button = nullptr;
        // The window can be found before its buttons exist, so the search is repeated. Each pass
        // walks the direct child buttons, handing the last one back to FindWindowExW to get its
        // successor, until the id fits or none is left.
        ASSERT_TRUE(WaitUntil([&] {
            button = FindWindowExW(question, nullptr, L"Button", nullptr);
            while (button != nullptr && GetDlgCtrlID(button) != answer)
                button = FindWindowExW(question, button, L"Button", nullptr);
            return button != nullptr;
        }));
        if (answer == kYesToAll) Screenshot("stoppable-question");
        Click(button);
        // Cancel run does not stop at once: it leads to the same cancel question as the Cancel
        // button, which needs its own Yes.
        if (answer == kCancelRun) {
            HWND cancel = program_->WaitForWindow(L"Tidora - Question");
            ASSERT_NE(cancel, nullptr);
            Click(GetDlgItem(cancel, IDYES));
        }
        HWND totals = WaitForTotals();
        // One answer of Yes to all covers both files. After Cancel run the count stays at 1,
        // because the second file is never reached.
        ASSERT_NE(totals, nullptr);
        // Cancel run leaves the file it was asked about, and asks no more.
        EXPECT_EQ(Program::MessageText(totals), answer == kYesToAll
                                                    ? L"Files found      :          2\n"
                                                      L"Files deleted    :          2\n"
                                                      L"Bytes deleted  :          2"
                                                    : L"Files found      :          1\n"
                                                      L"Files deleted    :          0\n"
                                                      L"Bytes deleted  :          0");
        EXPECT_EQ(FilesUnder(tree_).size(), answer == kYesToAll ? 0u : 2u);
        Click(GetDlgItem(totals, IDOK));
        Program::WaitGone(totals);
        if (answer == kCancelRun) {
            EXPECT_EQ(program_->StatusText(program_->Item("StatusBar1")),
                      L"The cleanup was cancelled.");
        }
        PostMessageW(program_->Main(), WM_CLOSE, 0, 0);
        EXPECT_EQ(program_->WaitForExit(), 0u);
    }
}

// The filters dialog from the Settings menu: a refused field keeps it open,
// Add... takes the path of a directory only, Esc changes nothing, Ok writes
// the filters to the settings file, and the next run keeps to them.
TEST_F(WindowTest, FiltersDialogSavesWhatTheRunKeepsTo) {
    WriteFile(tree_ / "small.tdz", "1");
    // 2048 bytes is exactly 2 KB, the smallest size set below, so the limit itself counts as large
    // enough. The copy under keep has the same size, so only the protection can spare it.
    WriteFile(tree_ / "big.tdz", std::string(2048, 'x'));
    WriteFile(tree_ / "keep" / "big.tdz", std::string(2048, 'x'));
    StartOnTree({});
    const fs::path ini = program_->Dir() / "Tidora.INI";
    const std::string before = ReadFile(ini);

    PostCommand(program_->Main(), MenuId(MainForm(), "mmFilters"));
    HWND filters = WaitForFocus(kTitle + L"  -  filters");
    ASSERT_NE(filters, nullptr);
    // The lambda holds filters by reference: when the dialog is opened a second time and filters
    // is assigned again, item looks in the new window.
    const auto item = [&](const char* name) { return FindControl(filters, FiltersForm(), name); };
    EXPECT_EQ(Focused(filters), item("edDays"));
    EXPECT_EQ(Text(item("edDays")), L"0");
    EXPECT_EQ(Text(item("edMinSize")), L"");
    EXPECT_EQ(Text(item("edMaxSize")), L"");
    EXPECT_EQ(ComboRows(item("cbMinUnit")),
              (std::vector<std::wstring>{L"Bytes", L"KB", L"MB", L"GB"}));
    EXPECT_TRUE(ListBoxRows(item("lbProtected")).empty());
    Screenshot("filters-dialog");

    // 2 KB against 1,000 bytes: refused, the dialog stays with the focus on
    // the field at fault, and nothing is written.
    SetEditText(item("edMinSize"), L"2");
    // Row 1 of the units is KB, so the smallest size is 2 * 1024 = 2048 bytes, more than the 1000
    // of the other field, whose unit stays at Bytes.
    SendMessageW(item("cbMinUnit"), CB_SETCURSEL, 1, 0);
    SetEditText(item("edMaxSize"), L"1000");
    Click(item("cmdOk"));
    ExpectMessage(L"The smallest size is larger than the largest: no file would be deleted.");
    EXPECT_TRUE(WaitUntil([&] { return Focused(filters) == item("edMinSize"); }));
    EXPECT_TRUE(Visible(filters));
    EXPECT_EQ(ReadFile(ini), before);
    // An emptied field means no upper limit; it is saved as MaxSize=-1.
    SetEditText(item("edMaxSize"), L"");

    const fs::path keep = tree_ / "keep";
    // The first path does not exist and is refused. The second ends in "\.\", which the list must
    // show as the plain directory. Path comparison goes element by element without resolving the
    // dot, so typed can still be told from keep below.
    for (const fs::path& typed : {tree_ / "missing", keep / "." / ""}) {
        SCOPED_TRACE(typed.string());
        Click(item("cmdAddDir"));
        HWND entry = WaitForFocus(L"Protected directory");
        ASSERT_NE(entry, nullptr);
        const auto entryItem = [&](const char* name) {
            return FindControl(entry, ProtectedEntryForm(), name);
        };
        EXPECT_FALSE(Enabled(entryItem("cmdOk"))) << "nothing typed yet";
        SetEditText(entryItem("edEntry"), typed.wstring());
        ASSERT_TRUE(WaitUntil([&] { return Enabled(entryItem("cmdOk")); }));
        if (typed == keep / "." / "") Screenshot("protected-entry");
        Click(entryItem("cmdOk"));
        if (typed == tree_ / "missing") {
            ExpectMessage(L"No directory was found at this path:\n" + typed.wstring() +
                          L"\n\nType the full path of a directory, or a name alone (such as "
                          L"node_modules) to protect every directory of that name.");
            // A refused path leaves the entry dialog open, so this round has to close it with
            // Cancel before the wait below can succeed.
            EXPECT_TRUE(Visible(entry));
            Click(entryItem("cmdCancel"));
        }
        Program::WaitGone(entry);
    }
    ClickAndWait(item("cmdAddVersionControl"));
    ClickAndWait(item("cmdAddVersionControl"));  // listed once
    EXPECT_EQ(ListBoxRows(item("lbProtected")),
              (std::vector<std::wstring>{keep.wstring(), L".git", L".hg", L".svn"}));
    Click(item("cmdOk"));
    Program::WaitGone(filters);
    const std::string saved = ReadFile(ini);
    std::string lines = saved;
    // The carriage returns are taken out so that the expected text can be written with plain line
    // ends; saved keeps the exact bytes for the comparison after Esc.
    std::erase(lines, '\r');
    EXPECT_NE(lines.find("\n[Filters]\nOlderThanDays=0\nNotAccessed=0\nMinSize=2\n"
                         "MinSizeUnit=KB\nMaxSize=-1\nMaxSizeUnit=Bytes\nNoSizeLimit=-1\n\n"
                         "[ProtectedDirectories]\nNumber=4\nDir1=" +
                         keep.string() + "\nDir2=.git\nDir3=.hg\nDir4=.svn\n"),
              std::string::npos)
        << saved;

    // Opened again it shows them; Esc leaves everything as it was.
    PostCommand(program_->Main(), MenuId(MainForm(), "mmFilters"));
    filters = WaitForFocus(kTitle + L"  -  filters");
    ASSERT_NE(filters, nullptr);
    EXPECT_EQ(Text(item("edMinSize")), L"2");
    EXPECT_EQ(SendMessageW(item("cbMinUnit"), CB_GETCURSEL, 0, 0), 1);
    // A real change is typed before Esc, so the unchanged file shows that the edit was dropped and
    // not merely that nothing was edited.
    SetEditText(item("edDays"), L"5");
    PressKey(filters, VK_ESCAPE);
    Program::WaitGone(filters);
    EXPECT_EQ(ReadFile(ini), saved);

    Click(program_->Item("cmdStart"));
    HWND start = program_->WaitForWindow(kTitle + L" - Startinformation");
    ASSERT_NE(start, nullptr);
    const std::wstring summary = Text(FindControl(start, StartForm(), "Memo1"));
    EXPECT_NE(summary.find(L"\r\nAt least               :  2 KB\r\n"), std::wstring::npos)
        << summary;
    // The summary grows for the filters' lines: its last line shows.
    HWND memo = FindControl(start, StartForm(), "Memo1");
    RECT view{};
    GetClientRect(memo, &view);
    const auto last =
        static_cast<short>(HIWORD(SendMessageW(memo, EM_POSFROMCHAR, summary.size() - 1, 0)));
    EXPECT_GE(last, 0);
    EXPECT_LT(last, view.bottom) << "the summary's last line is below the fold";
    Screenshot("start-dialog-filters");
    Click(FindControl(start, StartForm(), "cmdYes"));
    HWND totals = WaitForTotals();
    ASSERT_NE(totals, nullptr);
    // small.tdz stays because 1 byte is below 2 KB, and the copy under keep because its directory
    // is protected; only big.tdz in the tree itself goes.
    EXPECT_EQ(FilesUnder(tree_), (std::vector<std::string>{"keep\\big.tdz", "small.tdz"}));
    const std::vector<std::wstring> log = program_->ListViewRows(program_->Item("Memo1"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], (tree_ / "big.tdz").wstring() + L"  :  OK   ( 2,048 Bytes )");
}

// Esc at the deletion question is the run's Cancel, plain or stoppable: the
// cancel question comes, where Esc is No and brings the same question back,
// and Yes ends the run with the file left.
TEST_F(WindowTest, EscAtTheQuestionAsksToCancelTheRun) {
    for (bool stoppable : {false, true}) {
        SCOPED_TRACE(stoppable ? "stoppable" : "plain");
        WriteFile(tree_ / "a.tdz", "1");
        Options options;
        options.Confirm = true;
        options.Stoppable = stoppable;
        StartOnTree(options);
        StartAndConfirm();
        // The first round answers the cancel question with Esc, which must bring the deletion
        // question back; the second answers Yes and ends the run. The order cannot be turned
        // round.
        for (bool yes : {false, true}) {
            HWND question = WaitForFocus(L"Tidora - Confirmation");
            ASSERT_NE(question, nullptr);
            PressKey(question, VK_ESCAPE);
            HWND cancel = WaitForFocus(L"Tidora - Question");
            ASSERT_NE(cancel, nullptr);
            EXPECT_EQ(Program::MessageText(cancel), L"Do you really want to cancel ?");
            if (yes)
                Click(GetDlgItem(cancel, IDYES));
            else
                PressKey(cancel, VK_ESCAPE);
            Program::WaitGone(cancel);
        }
        HWND totals = WaitForTotals();
        ASSERT_NE(totals, nullptr);
        // The file was counted when it was found, before the question, so found is 1 although
        // nothing was deleted.
        EXPECT_EQ(Program::MessageText(totals),
                  L"Files found      :          1\n"
                  L"Files deleted    :          0\n"
                  L"Bytes deleted  :          0");
        EXPECT_EQ(FilesUnder(tree_), (std::vector<std::string>{"a.tdz"}));
        Click(GetDlgItem(totals, IDOK));
        Program::WaitGone(totals);
        PostMessageW(program_->Main(), WM_CLOSE, 0, 0);
        EXPECT_EQ(program_->WaitForExit(), 0u);
    }
}

// Tab goes round the window in its order, past Cancel, hidden while no run
// is on, and the drive kinds, off while all drives is.
TEST_F(WindowTest, TabGoesRoundTheWindowInItsOrder) {
    StartOnTree({});
    HWND main = program_->Main();
    ASSERT_TRUE(WaitUntil([&] { return Focused(main) == program_->Item("ListBox1"); }));
    // The list ends with ListBox1, where the focus began, so it closes the circle. cmdEnd, chkHD
    // and chkNW are missing from it because Tab must pass them by.
    for (const char* name :
         {"DriveComboBox1", "DirectoryListBox1", "cmdStart", "cmdEdit", "Memo1", "chkSubs",
          "chkAskDel", "chkHidden", "chkAllowReadOnly", "chkAllDrives", "ListBox1"}) {
        PressKey(main, VK_TAB);
        // Each step is waited for before the next Tab, as a key pressed too early would start from
        // the wrong control; a miss ends the test, since every later name would be off too.
        ASSERT_TRUE(WaitUntil([&] { return Focused(main) == program_->Item(name); },
                              std::chrono::milliseconds(5000)))
            << name;
    }
}

// Alt and a control's marked letter act on it wherever the focus is: the
// check boxes change (and the drive kinds' say what all drives cleans, each
// in its handler's wording), Start opens the start dialog (where Alt+N is
// No) and File list the editor.
TEST_F(WindowTest, MnemonicsActOnTheirControls) {
    StartOnTree({});
    HWND main = program_->Main();
    const auto alt = [](HWND window, wchar_t letter) {
        HWND focus = Focused(window);
        // Bit 29 marks the character as typed with Alt held down. It is posted so that it passes
        // through the program's message loop, where a dialog's marked letters are handled; a sent
        // message would go straight to the window procedure.
        PostMessageW(focus != nullptr ? focus : window, WM_SYSCHAR, letter, LPARAM{1} << 29);
    };
    struct Step {
        wchar_t Letter;
        const char* Box;
        std::wstring Target;  // lbDir afterwards; empty: the tree
    };
    // All drives before the drive kinds, which are off until it is on.
    const Step steps[] = {
        {L'u', "chkSubs", L""},
        {L'd', "chkAskDel", L""},
        {L'h', "chkHidden", L""},
        {L'r', "chkAllowReadOnly", L""},
        {L'v', "chkAllDrives", L"Nothing selected"},
        {L'o', "chkHD", L"All lokal harddisks"},
        {L'n', "chkNW", L"All lokal harddisks / networkdrives"},
        {L'o', "chkHD", L"All networkdrives"},
        {L'o', "chkHD", L"All lokal harddisks / networkdives"},
        {L'v', "chkAllDrives", L""},
    };
    // The steps build on each other: chkHD is switched on, off and on again while chkNW stays on.
    // The label depends on which box was clicked last, so the expected texts differ in spelling
    // for the same selection and must be kept as they are.
    for (const Step& step : steps) {
        HWND box = program_->Item(step.Box);
        // The state is read before the key, so a step asks only that the box changed and need not
        // know whether it started ticked.
        const bool before = Checked(box);
        alt(main, step.Letter);
        EXPECT_TRUE(
            WaitUntil([&] { return Checked(box) != before; }, std::chrono::milliseconds(5000)))
            << step.Box;
        const std::wstring target = step.Target.empty() ? tree_.wstring() : step.Target;
        HWND label = program_->Item("lbDir");
        EXPECT_TRUE(
            WaitUntil([&] { return Text(label) == target; }, std::chrono::milliseconds(5000)))
            << step.Box;
    }

    alt(main, L'a');
    HWND start = WaitForFocus(kTitle + L" - Startinformation");
    ASSERT_NE(start, nullptr);
    alt(start, L'n');
    Program::WaitGone(start);
    ASSERT_TRUE(WaitUntil([&] { return Visible(main); }));
    // Alt+N answered No, so no totals box may follow.
    EXPECT_TRUE(program_->NoWindow(kTitle));

    alt(main, L'l');
    HWND editor = WaitForFocus(kTitle + L"  -  filelist");
    ASSERT_NE(editor, nullptr);
    PressKey(editor, VK_ESCAPE);
    Program::WaitGone(editor);
}

// Minimized, the title shows the drive and how far the run has got; the
// end of the run restores the window and its title.
TEST_F(WindowTest, MinimizedTitleShowsTheDriveAndThePercent) {
    // 4000 files again, so that the run lasts long enough to be minimized in its middle.
    for (int d = 0; d < 40; ++d) {
        for (int f = 0; f < 100; ++f)
            WriteFile(tree_ / ("d" + std::to_string(d)) / ("f" + std::to_string(f) + ".tdz"), "x");
    }
    StartOnTree({});
    HWND main = program_->Main();
    const std::wstring minimized = kTitle + L" - " + tree_.root_name().wstring() + L"\\ ";
    PostMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(WaitUntil([&] { return Text(main) == minimized + L"0%"; })) << Text(main);
    // Restored before the run is started, so the minimized title seen later comes from the second
    // minimizing and not from this one.
    PostMessageW(main, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(WaitUntil([&] { return Text(main) == kTitle; })) << Text(main);

    StartAndConfirm();
    ASSERT_TRUE(WaitUntil(
        [&] { return SendMessageW(program_->Item("Memo1"), LVM_GETITEMCOUNT, 0, 0) > 10; }));
    ASSERT_TRUE(Visible(program_->Item("cmdEnd"))) << "the run ended before it was minimized";
    PostMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(WaitUntil([&] {
        const std::wstring title = Text(main);
        // The percentage moves on while it is read, so only its form is checked. A lone "%" would
        // make the title one character longer than the prefix; asking for more than that demands
        // at least one character in front of the sign.
        return title.starts_with(minimized) && title.ends_with(L"%") &&
               title.size() > minimized.size() + 1;
    })) << Text(main);
    HWND totals = WaitForTotals();
    ASSERT_NE(totals, nullptr);
    // Checked before OK is pressed: the window must already be restored when the totals appear.
    EXPECT_FALSE(IsIconic(main));
    EXPECT_EQ(Text(main), kTitle);
    Click(GetDlgItem(totals, IDOK));
    Program::WaitGone(totals);
}

// Files go back from the Recycle Bin through its own Restore: the File menu
// offers no Undo, also with Move to trash on.
TEST_F(WindowTest, TheFileMenuOffersNoUndo) {
    Options options;
    options.MoveToTrash = true;
    StartOnTree(options);
    // Dropped down for the screenshots: Settings, then File beside it.
    PostMessageW(program_->Main(), WM_SYSCOMMAND, SC_KEYMENU, 'f');
    // Down moves within the opened File menu, Right goes on to Settings and Left comes back to
    // File. The pauses give the menus time to draw, as there is no state here that could be waited
    // for.
    for (const WPARAM key : {VK_DOWN, VK_RIGHT, VK_LEFT}) {
        Sleep(300);
        PressKey(program_->Main(), key);
        Sleep(300);
        if (key == VK_RIGHT) Screenshot("settings-menu");
        if (key == VK_LEFT) Screenshot("file-menu");
    }
    // Esc closes one menu level at a time, so it is pressed several times to leave the menu
    // entirely.
    for (int i = 0; i < 3; ++i) PressKey(program_->Main(), VK_ESCAPE);
    HMENU file = GetSubMenu(GetMenu(program_->Main()), 0);
    // Wine keeps a program's menus to itself.
    if (file == nullptr) GTEST_SKIP() << "the menus of another program cannot be read here";
    // GetMenuState returns -1 for an id that is not in the menu. The check of mmEnd after it shows
    // that the lookup does find items, without which a missing mmUndo would prove nothing.
    EXPECT_EQ(GetMenuState(file, MenuId(MainForm(), "mmUndo"), MF_BYCOMMAND), UINT(-1));
    EXPECT_NE(GetMenuState(file, MenuId(MainForm(), "mmEnd"), MF_BYCOMMAND), UINT(-1));
}

}  // namespace
}  // namespace tidora::windowtest
