// Trash mode and the undo of the last cleanup, driven through the window as
// a user drives them. The home trash and the state directory are temporary.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "UiTestSupport.h"
#include "WindowTest.h"
#include "settings/Settings.h"
#include "ui/ReviewModel.h"
#include "ui/ReviewWindow.h"
#include "ui/TidoraWindows.h"
#include "ui/TrashCommands.h"
#include "ui/unitMain.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;

// Each test runs the real window against temporary directories. Answers to dialogs are queued in
// answers_ before the click or trigger that opens them, because that call returns only after the
// dialogs have been dealt with.
class TrashWindowTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        temp_.MakeDir("disk/TEMP");
        // The old values are copied into strings because a later setenv may invalidate the pointer
        // from getenv. An unset variable is kept as nullopt, which is not the same as one set to
        // an empty text.
        for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME"}) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        // Both variables have to be set before a test calls Open(). The directories are only named
        // here, not created, so a test can tell from the existence of "state" whether a run wrote
        // anything there.
        setenv("XDG_DATA_HOME", temp_.Path("data").c_str(), 1);
        setenv("XDG_STATE_HOME", temp_.Path("state").c_str(), 1);
    }

    // The environment belongs to the whole process: without this, later tests in the same program
    // would inherit paths into this test's temporary directory.
    void TearDown() override {
        WindowTest::TearDown();
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    // Hides the base class's WriteSettings, hence the qualified call inside. Call it before
    // Open(), so that the window comes up with these options. The one pattern is upper case, yet
    // the review tests match .bak files with it.
    void WriteSettings(bool moveToTrash, bool review = false) {
        WindowTest::WriteSettings(temp_.Path("disk/TEMP"), {"*.BAK"}, [&](CleanupOptions& options) {
            options.MoveToTrash = moveToTrash;
            options.ReviewMatches = review;
        });
    }

    // Reads the log of the window that is open now, so after a restart it holds nothing of the
    // earlier window's run. Empty lines are dropped, which lets tests compare the whole result
    // with just the lines that carry text.
    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        const RunLog& log = windows_.frmMain->State().Log;
        for (size_t i = 0; i < log.Count(); ++i)
            if (!log.Line(i).empty()) lines.emplace_back(log.Line(i));
        return lines;
    }

    // Answers the undo dialog: its summary, with the run's time as
    // <time>, and its list of files once shown; then clicks button.
    void AnswerUndo(std::string& summary, std::string& list, const char* button) {
        // The lambda runs later, when the dialog opens. It writes through references, so the
        // caller's strings must still be alive then, and button must point to text that lasts as
        // long, such as a literal.
        answers_.Then([&summary, &list, button](QWidget* dialog) {
            EXPECT_EQ(dialog->objectName(), "frmUndo");
            summary = dialog->findChild<QLabel*>("lbUndoSummary")->text().toStdString();
            // The time differs from run to run, so whatever stands between "cleanup of " and "
            // moved" is replaced to give a text that can be compared exactly.
            summary = std::regex_replace(summary, std::regex("cleanup of .* moved"),
                                         "cleanup of <time> moved");
            auto* memo = dialog->findChild<QPlainTextEdit*>("memoUndoFiles");
            EXPECT_FALSE(memo->isVisible());
            QTest::mouseClick(dialog->findChild<QPushButton*>("cmdShowList"), Qt::LeftButton);
            EXPECT_TRUE(memo->isVisible());
            list = memo->toPlainText().toStdString();
            // This click comes last because it ends the dialog; the texts have been copied out by
            // then.
            QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
        });
    }

    // Follows from XDG_STATE_HOME as set in SetUp. Tests read, rewrite and look for this file to
    // see what the undo has to work with.
    std::string RecordPath() { return temp_.Path("state/tidora/last-cleanup"); }

    // Name and value of each variable as they were before the test; nullopt means it was not set
    // and has to be unset again.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(TrashWindowTest, TheOptionIsSavedAndTakesNothingAwayWhenOff) {
    WriteSettings(false);
    TfrmMain& main = Open();
    // Taken after Open(), so the comparison below covers only what the two toggles change.
    const std::string before = temp_.Read("config/Tidora.INI");
    EXPECT_FALSE(main.Trash->mmTrash->isChecked());
    EXPECT_FALSE(main.Trash->mmUndo->isVisible());

    main.Trash->mmTrash->trigger();
    // The option reaches the file as soon as the menu item is triggered, without closing the
    // window.
    EXPECT_EQ(test::IniValue(temp_.Read("config/Tidora.INI"), "MoveToTrash"), "1");
    EXPECT_TRUE(main.Trash->mmUndo->isVisible());
    EXPECT_FALSE(main.Trash->mmUndo->isEnabled());  // nothing to undo yet
    // Switching off again must restore the file to the same text as before, not merely set the key
    // to another value.
    main.Trash->mmTrash->trigger();
    EXPECT_EQ(temp_.Read("config/Tidora.INI"), before);

    // A deleting run writes no record and shows the original texts.
    temp_.MakeFile("disk/TEMP/A.BAK", "a");
    AnswerStartWithYes();
    answers_.Press(QMessageBox::Ok);
    QTest::mouseClick(main.cmdStart, Qt::LeftButton);
    EXPECT_FALSE(temp_.Exists("disk/TEMP/A.BAK"));
    EXPECT_EQ(main.lbDeletedCaption->text(), "Files deleted :");
    // Checks the whole state directory and not just the record, so even an empty directory left by
    // a deleting run would fail here.
    EXPECT_FALSE(fs::exists(temp_.Path("state")));
    ASSERT_EQ(answers_.SeenDialogs().size(), 2u);
    EXPECT_TRUE(answers_.SeenDialogs()[1].Text.contains("Files deleted    : "));
}

TEST_F(TrashWindowTest, ARunMovesToTheTrashAndUndoPutsBackWhatItCanAcrossARestart) {
    temp_.MakeFile("disk/TEMP/A.BAK", "alpha");
    temp_.MakeFile("disk/TEMP/sub/B.BAK", "beta");
    temp_.MakeFile("disk/TEMP/keep.txt", "keep");
    WriteSettings(true);
    TfrmMain& main = Open();
    EXPECT_TRUE(main.Trash->mmTrash->isChecked());

    QString summary;
    // Answers the start dialog by hand instead of with AnswerStartWithYes(), because its text has
    // to be read before Yes closes it.
    answers_.Then([&](QWidget* dialog) {
        summary = dialog->findChild<QPlainTextEdit*>("Memo1")->toPlainText();
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdYes"), Qt::LeftButton);
    });
    answers_.Press(QMessageBox::Ok);
    QTest::mouseClick(main.cmdStart, Qt::LeftButton);

    EXPECT_TRUE(summary.endsWith("Move to trash          :  YES")) << summary.toStdString();
    EXPECT_FALSE(temp_.Exists("disk/TEMP/A.BAK"));
    EXPECT_FALSE(temp_.Exists("disk/TEMP/sub/B.BAK"));
    EXPECT_TRUE(temp_.Exists("disk/TEMP/keep.txt"));
    // The sizes are those of the contents: "alpha" has 5 bytes and "beta" 4. keep.txt does not
    // match the pattern and gets no line.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              temp_.Path("disk/TEMP/A.BAK") + "  :  TRASH   ( 5 Bytes )",
                              temp_.Path("disk/TEMP/sub/B.BAK") + "  :  TRASH   ( 4 Bytes )"}));
    EXPECT_EQ(main.lbDeletedCaption->text(), "Files moved to trash :");
    EXPECT_EQ(main.lbFilesDeleted->text().trimmed(), "2");
    ASSERT_EQ(answers_.SeenDialogs().size(), 2u);
    EXPECT_TRUE(answers_.SeenDialogs()[1].Text.contains("Files moved to trash :          2"))
        << answers_.SeenDialogs()[1].Text.toStdString();
    EXPECT_TRUE(main.Trash->mmUndo->isEnabled());

    // The record outlives the program.
    windows_ = {};
    // Lets Qt deal with events still queued from the old window before the new one opens.
    QApplication::processEvents();
    TfrmMain& again = Open();
    ASSERT_TRUE(again.Trash->mmUndo->isEnabled());

    // One place is taken meanwhile: that file stays in the trash. Undo
    // says first what it will do; Cancel there does nothing.
    temp_.MakeFile("disk/TEMP/sub/B.BAK", "someone else's");
    // The undo shows paths with symbolic links resolved, while the run's log above shows them as
    // configured. The two differ when the temporary directory is reached through a link.
    const std::string dir = fs::canonical(temp_.Path("disk/TEMP")).string();
    std::string undoSummary, list;
    AnswerUndo(undoSummary, list, "cmdCancel");
    again.Trash->mmUndo->trigger();
    EXPECT_EQ(undoSummary,
              "Put back 2 files that the cleanup of <time> moved to the trash?\n\nNothing is "
              "overwritten: a file whose place is taken stays in the trash.");
    // B.BAK is listed and counted although its place is already taken; that only shows in the
    // outcome of putting back.
    EXPECT_EQ(list, dir + "/A.BAK\n" + dir + "/sub/B.BAK");
    EXPECT_FALSE(temp_.Exists("disk/TEMP/A.BAK"));
    EXPECT_TRUE(again.Trash->mmUndo->isEnabled());

    // Two answers this time: the undo dialog, then the message that reports the result.
    AnswerUndo(undoSummary, list, "cmdPutBack");
    answers_.Press(QMessageBox::Ok);
    again.Trash->mmUndo->trigger();
    EXPECT_EQ(temp_.Read("disk/TEMP/A.BAK"), "alpha");
    EXPECT_EQ(temp_.Read("disk/TEMP/sub/B.BAK"), "someone else's");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              dir + "/A.BAK  :  PUT BACK",
                              dir + "/sub/B.BAK  :  STAYS IN THE TRASH, ITS PLACE IS TAKEN"}));
    // SeenDialogs() keeps counting across the restart: two from the run, one from the cancelled
    // undo and two from this one make 5, so the report is at index 4.
    ASSERT_EQ(answers_.SeenDialogs().size(), 5u);
    EXPECT_EQ(answers_.SeenDialogs()[4].Text,
              "Files put back       : 1\nFiles left in trash  : 1\n\nNothing was overwritten: the "
              "log shows why each file stayed.");
    // B.BAK is still in the trash, so there is something left to undo.
    EXPECT_TRUE(again.Trash->mmUndo->isEnabled());

    // A run that deletes for good leaves the record of the trash run.
    temp_.MakeFile("disk/TEMP/C.BAK", "gamma");
    // Read after the partial undo, so the comparison below shows that the deleting run leaves the
    // record exactly as that undo left it.
    const std::string record = temp_.Read("state/tidora/last-cleanup");
    // The settings started with the trash on, so one trigger switches to deleting for good.
    again.Trash->mmTrash->trigger();
    AnswerStartWithYes();
    answers_.Press(QMessageBox::Ok);
    QTest::mouseClick(again.cmdStart, Qt::LeftButton);
    EXPECT_FALSE(temp_.Exists("disk/TEMP/C.BAK"));
    EXPECT_EQ(temp_.Read("state/tidora/last-cleanup"), record);

    // Once the place is free, the rest comes back, nothing is left to undo
    // and the record goes.
    fs::remove(temp_.Path("disk/TEMP/sub/B.BAK"));
    AnswerUndo(undoSummary, list, "cmdPutBack");
    answers_.Press(QMessageBox::Ok);
    again.Trash->mmUndo->trigger();
    // B.BAK is the 1 file to put back. A.BAK, put back by the earlier undo, is the one counted as
    // no longer in the trash.
    EXPECT_EQ(undoSummary,
              "Put back 1 file that the cleanup of <time> moved to the trash?\n\nNothing is "
              "overwritten: a file whose place is taken stays in the trash.\n1 file is no longer "
              "in the trash.");
    EXPECT_EQ(temp_.Read("disk/TEMP/sub/B.BAK"), "beta");
    EXPECT_FALSE(again.Trash->mmUndo->isEnabled());
    EXPECT_FALSE(fs::exists(RecordPath()));
    EXPECT_TRUE(answers_.Unexpected().empty());
}

// The record is only looked at when the user asks for the undo: at start
// its name is enough. A damaged line is passed over and said; what is left
// of the record still counts.
TEST_F(TrashWindowTest, UndoLooksAtTheRecordOnlyWhenAskedAndSkipsDamagedLines) {
    temp_.MakeFile("disk/TEMP/A.BAK", "alpha");
    temp_.MakeFile("disk/TEMP/B.BAK", "beta");
    WriteSettings(true);
    {
        TfrmMain& main = Open();
        AnswerStartWithYes();
        answers_.Press(QMessageBox::Ok);
        QTest::mouseClick(main.cmdStart, Qt::LeftButton);
        // main refers to the window that is dropped here, so the block around it keeps the name
        // from being used afterwards.
        windows_ = {};
        QApplication::processEvents();
    }
    std::string record = temp_.Read("state/tidora/last-cleanup");
    // Searching with the newline in front finds "file" only at the start of a line; adding 1 steps
    // over that newline to the "f".
    const size_t firstFile = record.find("\nfile\t") + 1;
    // A line naming a file that was never in a trash, and a damaged one.
    const std::string line = record.substr(firstFile, record.find('\n', firstFile) + 1 - firstFile);
    // Both bad lines go in front of the good ones, so the undo has to read on past them. The
    // second is a copy of the first file line with its trash directory renamed; it keeps its
    // newline, so the next line stays whole.
    record.insert(firstFile,
                  "file\tdamaged\n" + std::regex_replace(line, std::regex("/Trash\t"), "/Other\t"));
    // The stream is a temporary that closes at the end of this statement, so the record is
    // complete on disk before the window opens.
    std::ofstream(RecordPath(), std::ios::binary | std::ios::trunc) << record;

    TfrmMain& main = Open();
    ASSERT_TRUE(main.Trash->mmUndo->isEnabled());
    std::string summary, list;
    AnswerUndo(summary, list, "cmdPutBack");
    answers_.Press(QMessageBox::Ok);
    main.Trash->mmUndo->trigger();
    // The 2 files are A.BAK and B.BAK from the intact lines; the 2 skipped lines are the ones
    // inserted above.
    EXPECT_EQ(summary,
              "Put back 2 files that the cleanup of <time> moved to the trash?\n\nNothing is "
              "overwritten: a file whose place is taken stays in the trash.\n2 lines of the "
              "record could not be used and were skipped.");
    EXPECT_EQ(temp_.Read("disk/TEMP/A.BAK"), "alpha");
    EXPECT_EQ(temp_.Read("disk/TEMP/B.BAK"), "beta");

    // A record whose files have all left the trash: Undo is offered, and
    // says there is nothing to put back once it has looked.
    fs::create_directories(temp_.Path("state/tidora"));
    std::ofstream(RecordPath(), std::ios::binary | std::ios::trunc) << record;
    // The record was written behind the window's back, so the menu has to be brought up to date
    // before Undo is offered again.
    main.Trash->SyncFromOptions();
    ASSERT_TRUE(main.Trash->mmUndo->isEnabled());
    // Only a message box is expected here, not the undo dialog, so a single answer is queued.
    answers_.Press(QMessageBox::Ok);
    main.Trash->mmUndo->trigger();
    ASSERT_FALSE(answers_.SeenDialogs().empty());
    EXPECT_EQ(answers_.SeenDialogs().back().Text,
              "Nothing of the last cleanup is left in the trash to put back.\n2 lines of the "
              "record could not be used.");
    // Finding nothing to put back also removes the record, which is why Undo is disabled
    // afterwards.
    EXPECT_FALSE(fs::exists(RecordPath()));
    EXPECT_FALSE(main.Trash->mmUndo->isEnabled());
    EXPECT_TRUE(answers_.Unexpected().empty());
}

// The rows of the review table as shown: check mark, path relative to the
// target, size.
std::vector<std::string> Rows(TfrmReview* review, const std::string& base) {
    // Reads the model the view shows, so sorting and filtering are reflected. Every path must
    // start with base; base and the slash after it are cut off, so base + "/sub/mid.bak" with 3
    // bytes becomes "[x] sub/mid.bak 3".
    std::vector<std::string> rows;
    QAbstractItemModel* model = review->tvMatches->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex path = model->index(row, ReviewModel::PathColumn);
        const bool checked = path.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
        rows.push_back(std::string(checked ? "[x] " : "[ ] ") +
                       path.data().toString().toStdString().substr(base.size() + 1) + " " +
                       model->index(row, ReviewModel::SizeColumn).data().toString().toStdString());
    }
    return rows;
}

TEST_F(TrashWindowTest, TheReviewDeletesOnlyTheCheckedUnchangedFiles) {
    temp_.MakeFile("disk/TEMP/big.bak", std::string(1500, 'b'));
    temp_.MakeFile("disk/TEMP/small.bak", "s");
    temp_.MakeFile("disk/TEMP/sub/mid.bak", "mid");
    temp_.MakeFile("disk/TEMP/sub/changed.bak", "c");
    WriteSettings(false, true);
    TfrmMain& main = Open();
    EXPECT_TRUE(main.Trash->mmReview->isChecked());
    const std::string base = temp_.Path("disk/TEMP");

    // These are filled while the review is open and checked once the run is over.
    QString summary;
    std::vector<std::string> sorted, filtered, afterNone, afterClear;
    QString total;
    answers_.Then([&](QWidget* dialog) {
        summary = dialog->findChild<QPlainTextEdit*>("Memo1")->toPlainText();
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdYes"), Qt::LeftButton);
    });
    answers_.Then([&](QWidget* widget) {
        auto* review = qobject_cast<TfrmReview*>(widget);
        // On failure this leaves only the lambda; the test itself goes on after the click.
        ASSERT_NE(review, nullptr);
        // Nothing is gone while the window is open.
        EXPECT_TRUE(temp_.Exists("disk/TEMP/big.bak"));
        // 1500 + 1 + 3 + 1 bytes; all matches start out checked.
        EXPECT_EQ(review->lbTotal->text(), "Checked: 4 of 4 files, 1,505 Bytes");

        // Sorting by size, biggest first: two clicks on the header.
        QHeaderView* header = review->tvMatches->horizontalHeader();
        // The header takes clicks in its viewport's coordinates; the offset puts the click inside
        // the size column and not on its edge.
        const QPoint sizeHeader(header->sectionViewportPosition(ReviewModel::SizeColumn) + 5, 5);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeHeader);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeHeader);
        sorted = Rows(review, base);

        // Unchecking the biggest with the keyboard, as a user does.
        review->tvMatches->setFocus();
        review->tvMatches->setCurrentIndex(review->tvMatches->model()->index(0, 0));
        QTest::keyClick(review->tvMatches, Qt::Key_Space);
        total = review->lbTotal->text();

        // Filtering to the subdirectory, and Select none there only.
        QTest::keyClicks(review->edFilter, "/SUB/");
        // The filter takes effect on Return. It is typed in upper case to show that case does not
        // matter.
        QTest::keyClick(review->edFilter, Qt::Key_Return);
        filtered = Rows(review, base);
        QTest::mouseClick(review->cmdSelectNone, Qt::LeftButton);
        afterNone = Rows(review, base);
        // Acts on the filtered rows only: the two files in sub are checked again, while big.bak,
        // hidden by the filter, stays unchecked.
        QTest::mouseClick(review->cmdSelectAll, Qt::LeftButton);
        review->edFilter->clear();
        QTest::keyClick(review->edFilter, Qt::Key_Return);
        afterClear = Rows(review, base);

        // A file changes after it was reviewed.
        temp_.MakeFile("disk/TEMP/sub/changed.bak", "changed since");
        // The file grew from 1 to 13 bytes after it was listed, and it is still checked, so only
        // the comparison with the reviewed state can spare it.
        QTest::mouseClick(review->cmdDelete, Qt::LeftButton);
    });
    answers_.Press(QMessageBox::Ok);
    QTest::mouseClick(main.cmdStart, Qt::LeftButton);

    EXPECT_TRUE(summary.endsWith("Review matches first   :  YES")) << summary.toStdString();
    // small.bak and sub/changed.bak both have 1 byte, so their order is left open: the last two
    // entries are compared with themselves.
    EXPECT_EQ(sorted, (std::vector<std::string>{"[x] big.bak 1,500", "[x] sub/mid.bak 3", sorted[2],
                                                sorted[3]}));
    // Unchecking big.bak takes 1500 from the 1505 bytes.
    EXPECT_EQ(total, "Checked: 3 of 4 files, 5 Bytes");
    ASSERT_EQ(filtered.size(), 2u);
    // rfind with position 0 can match only at the start of the text, so this tests for a prefix.
    for (const std::string& row : filtered) EXPECT_EQ(row.rfind("[x] sub/", 0), 0u) << row;
    for (const std::string& row : afterNone) EXPECT_EQ(row.rfind("[ ] sub/", 0), 0u) << row;
    ASSERT_EQ(afterClear.size(), 4u);
    EXPECT_EQ(afterClear[0], "[ ] big.bak 1,500");  // the filter's Select all left it alone

    EXPECT_TRUE(temp_.Exists("disk/TEMP/big.bak"));
    EXPECT_FALSE(temp_.Exists("disk/TEMP/small.bak"));
    EXPECT_FALSE(temp_.Exists("disk/TEMP/sub/mid.bak"));
    EXPECT_EQ(temp_.Read("disk/TEMP/sub/changed.bak"), "changed since");
    const std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), 4u);
    // Looks for a line anywhere in the log, so the tests below do not depend on the order of
    // files. With the size check above, each of the four files has exactly one line.
    const auto has = [&](const std::string& line) {
        return std::find(log.begin(), log.end(), line) != log.end();
    };
    EXPECT_TRUE(has(base + "/big.bak  :  LEAVED OUT"));
    EXPECT_TRUE(has(base + "/small.bak  :  OK   ( 1 Bytes )"));
    EXPECT_TRUE(has(base + "/sub/mid.bak  :  OK   ( 3 Bytes )"));
    EXPECT_TRUE(has(base + "/sub/changed.bak  :  CHANGED SINCE THE REVIEW, LEFT ALONE"));
    EXPECT_EQ(main.lbFilesDeleted->text().trimmed(), "2");
    EXPECT_TRUE(answers_.Unexpected().empty());
}

TEST_F(TrashWindowTest, CancelInTheReviewDeletesNothing) {
    temp_.MakeFile("disk/TEMP/a.bak", "a");
    WriteSettings(false, true);
    TfrmMain& main = Open();
    AnswerStartWithYes();
    answers_.Click("cmdCancel");
    answers_.Press(QMessageBox::Ok);
    QTest::mouseClick(main.cmdStart, Qt::LeftButton);
    EXPECT_TRUE(temp_.Exists("disk/TEMP/a.bak"));
    EXPECT_TRUE(LogLines().empty());
    // The start dialog, the review and a closing message: the run still reports its end after
    // Cancel.
    EXPECT_EQ(answers_.SeenDialogs().size(), 3u);
    EXPECT_TRUE(answers_.Unexpected().empty());
}

// Enter in the filter field filters at once; it is not the default
// button's, which would end the review with nothing deleted.
TEST(ReviewWindowKeysTest, EnterInTheFilterFiltersAndKeepsTheReviewOpen) {
    ReviewList list;
    list.Roots = {"/work"};
    list.Dirs.push_back(ReviewDirectory{0, {}, "/work", 1, 1});
    DirectoryEntry details;
    details.Size = 3;
    list.AddMatch(0, "big.bak", details);
    list.AddMatch(0, "other.bak", details);
    TfrmReview review(list, false, [](int64_t n) { return QString::number(n); });
    // show() returns at once, unlike exec(), so the test can send keys itself and look at the
    // window after it has closed.
    review.show();
    QTest::keyClicks(review.edFilter, "big");
    QTest::keyClick(review.edFilter, Qt::Key_Return);
    EXPECT_EQ(review.Model()->rowCount(), 1);
    EXPECT_TRUE(review.isVisible());
    // Elsewhere Enter is still Cancel's.
    review.tvMatches->setFocus();
    QTest::keyClick(review.tvMatches, Qt::Key_Return);
    EXPECT_FALSE(review.isVisible());
    // Rejected is also the value a dialog has before it ends, so this counts only together with
    // the visibility check above.
    EXPECT_EQ(review.result(), QDialog::Rejected);
}

}  // namespace
}  // namespace tidora

#endif
