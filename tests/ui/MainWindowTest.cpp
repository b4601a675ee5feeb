// The main window and the cleanup run, driven as a user drives them: clicks
// and keys on the real widgets, every modal dialog answered through its
// buttons. Every drive is a temporary directory of a chosen kind; no test
// ever cleans a real drive.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "UiTestSupport.h"
#include "WindowTest.h"
#include "engine/CleanupRun.h"
#include "engine/disposal/Disposal.h"
#include "settings/Settings.h"
#include "ui/DirectoryListBox.h"
#include "ui/DriveComboBox.h"
#include "ui/NeatoMeterWidget.h"
#include "ui/RunLogModel.h"
#include "ui/RunLogView.h"
#include "ui/TidoraApplication.h"
#include "ui/TidoraWindows.h"
#include "ui/UnitStart.h"
#include "ui/unitMain.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;
using test::ModalAnswerer;
using test::WhenTrue;

// The log is read under the run's lock: a run thread may still be writing it.
std::string LogText(TfrmMain& main) {
    // Held over the whole loop, so that Count and Line speak of the same log, and the text is a
    // copy that stays valid after the lock is gone.
    std::lock_guard<std::recursive_mutex> lock(main.State().Lock);
    std::string text;
    for (size_t i = 0; i < main.State().Log.Count(); ++i)
        text += std::string(main.State().Log.Line(i)) + "\n";
    return text;
}

size_t LogCount(TfrmMain& main) {
    std::lock_guard<std::recursive_mutex> lock(main.State().Lock);
    return main.State().Log.Count();
}

// Each line is copied into a string of its own while the lock is held, so the caller may compare
// the result while the log goes on growing.
std::vector<std::string> LogLines(TfrmMain& main) {
    std::lock_guard<std::recursive_mutex> lock(main.State().Lock);
    std::vector<std::string> lines;
    for (size_t i = 0; i < main.State().Log.Count(); ++i)
        lines.emplace_back(main.State().Log.Line(i));
    return lines;
}

class MainWindowTest : public test::WindowTest {
protected:
    // Start, with a guard that the target is one of this test's directories.
    void PressStart() {
        // The click comes back when the dialogs and the run are over, which is why the tests read
        // the results directly after PressStart. Answers and probes must therefore be set up
        // before it is called.
        TfrmMain& main = Main();
        // With AllDrives set the run takes its targets from the drive list and not from the
        // directory shown, so the path is compared in the other case. A failed ASSERT returns
        // before the click and no run starts.
        if (!main.State().Options.AllDrives) {
            const std::string dir = main.lstDirectory->Directory();
            ASSERT_EQ(dir.compare(0, temp_.Root().size(), temp_.Root()), 0) << dir;
        }
        QTest::mouseClick(main.cmdStart, Qt::LeftButton);
    }
};

// The window's focus chain from ListBox1 on, by object name: every control
// that takes the focus with Tab, or (takingFocusNow) only those that are
// visible and enabled, which are the ones Tab reaches.
QStringList TabChain(QWidget& window, bool takingFocusNow = true) {
    // The focus chain is a ring, so the walk begins at ListBox1 and ends when it comes round to it
    // again. The window must have a control of that name.
    QWidget* first = window.findChild<QWidget*>("ListBox1");
    QStringList order;
    QWidget* widget = first;
    do {
        // TabFocus is one bit of the policy, hence the mask. Widgets without an object name, such
        // as inner parts of a compound control, are left out of the order.
        const bool takes =
            (widget->focusPolicy() & Qt::TabFocus) && !widget->objectName().isEmpty();
        // isVisibleTo asks whether the widget would show if the window did, so the answer does not
        // depend on the window itself being on the screen.
        if (takes && (!takingFocusNow || (widget->isVisibleTo(&window) && widget->isEnabled())))
            order << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != first);
    return order;
}

// Which controls can be used, and whether Cancel is there.
struct ControlStates {
    // The order of these fields is a contract: StatesOf and the three constants below fill them by
    // position. As all are bool, two swapped values would still compile and compare the wrong
    // controls.
    bool cmdEndVisible, cmdStart, cmdEdit, chkAskDel, chkSubs, chkHidden, chkAllowReadOnly,
        DriveComboBox1, DirectoryListBox1, ListBox1, chkAllDrives, chkHD, chkNW;
    bool operator==(const ControlStates&) const = default;
};

// The fields carry the controls' object names, the members read here have others: cmdEndVisible
// comes from cmdCancel, cmdEdit from cmdFileList, chkHD from chkLocalDisks and chkNW from
// chkNetworkDrives. The first value is visibility, the others are whether the control is enabled.
ControlStates StatesOf(TfrmMain& m) {
    return {
        m.cmdCancel->isVisible(),        m.cmdStart->isEnabled(),     m.cmdFileList->isEnabled(),
        m.chkAskDel->isEnabled(),        m.chkSubs->isEnabled(),      m.chkHidden->isEnabled(),
        m.chkAllowReadOnly->isEnabled(), m.cbDrive->isEnabled(),      m.lstDirectory->isEnabled(),
        m.lstPatterns->isEnabled(),      m.chkAllDrives->isEnabled(), m.chkLocalDisks->isEnabled(),
        m.chkNetworkDrives->isEnabled()};
}

// During a run Cancel is visible and everything else in the struct is disabled, so that neither
// the options nor the target can be changed under the running walk.
constexpr ControlStates kRunning{true,  false, false, false, false, false, false,
                                 false, false, false, false, false, false};
// Idle with a single directory as the target: the last two, the drive kinds, are disabled because
// they count only together with chkAllDrives.
constexpr ControlStates kIdle{false, true, true, true, true,  true, true,
                              true,  true, true, true, false, false};
// Idle with all drives chosen is the reverse: the drive and directory lists (eighth and ninth
// value) are off, the two drive kinds are on.
constexpr ControlStates kIdleAllDrives{false, true,  true, true, true, true, true,
                                       false, false, true, true, true, true};

TEST_F(MainWindowTest, OneRunDeletesTheMatchingFilesAndReportsTheTotals) {
    // Three files match and one does not. Their sizes add up to 12,345 + 3 + 1 = 12,349 bytes, the
    // total expected below, and X.BAK is reached only if subdirectories are included.
    temp_.MakeFile("disk/TEMP/OLD.BAK", std::string(12345, 'x'));
    temp_.MakeFile("disk/TEMP/NEW.TMP", "abc");
    temp_.MakeFile("disk/TEMP/KEEP.TXT", "keep");
    temp_.MakeFile("disk/TEMP/SUB/X.BAK", "y");
    const std::string dir = temp_.Path("disk/TEMP");
    WriteSettings(dir, {"*.TMP", "*.BAK"});
    TfrmMain& main = Open();
    ASSERT_EQ(main.lstDirectory->Directory(), dir);
    // Saved as *.TMP, *.BAK and expected the other way round: the window lists the patterns
    // sorted, not in the order of the file.
    EXPECT_EQ(main.PatternEntries(), (QStringList{"*.BAK", "*.TMP"}));

    bool hiddenDuringDialog = false;
    // Answers are used in the order the dialogs appear, here the start dialog and then the totals.
    // Whether the window is hidden has to be noted inside the answer, since it is shown again by
    // the time PressStart returns.
    answers_.Then([&](QWidget* dialog) {
        hiddenDuringDialog = !main.isVisible();
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdYes"), Qt::LeftButton);
    });
    answers_.Press(QMessageBox::Ok);
    ControlStates running{};
    bool waitCursor = false;
    bool arrowOnCancel = false;
    // The first function is the condition waited for, the second is what to do once it holds. The
    // probe looks at the window in the middle of the run, which the test body cannot do while
    // PressStart has not returned.
    WhenTrue probe([&] { return main.Running(); },
                   [&] {
                       running = StatesOf(main);
                       waitCursor = main.cursor().shape() == Qt::WaitCursor;
                       arrowOnCancel = main.cmdCancel->cursor().shape() == Qt::ArrowCursor;
                       EXPECT_EQ(QApplication::focusWidget(), main.cmdCancel);
                   });
    PressStart();

    EXPECT_TRUE(hiddenDuringDialog);
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(probe.Done());
    EXPECT_EQ(running, kRunning);
    EXPECT_TRUE(waitCursor);
    EXPECT_TRUE(arrowOnCancel);
    EXPECT_EQ(StatesOf(main), kIdle);
    EXPECT_NE(main.cursor().shape(), Qt::WaitCursor);
    EXPECT_FALSE(main.Running());

    EXPECT_FALSE(temp_.Exists("disk/TEMP/OLD.BAK"));
    EXPECT_FALSE(temp_.Exists("disk/TEMP/NEW.TMP"));
    EXPECT_FALSE(temp_.Exists("disk/TEMP/SUB/X.BAK"));
    EXPECT_TRUE(temp_.Exists("disk/TEMP/KEEP.TXT"));

    // The directory's own files first, in listing order, then the subdirectory.
    const std::vector<std::string> lines = LogLines(main);
    ASSERT_EQ(lines.size(), 4u) << LogText(main);
    const std::string oldLine = dir + "/OLD.BAK  :  OK   ( 12,345 Bytes )";
    const std::string newLine = dir + "/NEW.TMP  :  OK   ( 3 Bytes )";
    // Two files of one directory come in the order the file system lists them, which is not fixed,
    // so both orders are accepted. The file of the subdirectory must still come third.
    EXPECT_TRUE((lines[0] == oldLine && lines[1] == newLine) ||
                (lines[0] == newLine && lines[1] == oldLine))
        << LogText(main);
    EXPECT_EQ(lines[2], dir + "/SUB/X.BAK  :  OK   ( 1 Bytes )");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(main.logView->model()->rowCount(), 4);

    ASSERT_EQ(answers_.SeenDialogs().size(), 2u);
    const auto& totals = answers_.SeenDialogs()[1];
    EXPECT_EQ(totals.Title, "Tidora 1.2");
    // Each number stands right-aligned in ten characters after the colon and one space: 12,349 has
    // six characters and gets four more spaces in front. The labels in the window show the same
    // ten characters.
    EXPECT_EQ(totals.Text,
              "Files found      :          3\n"
              "Files deleted    :          3\n"
              "Bytes deleted  :     12,349");
    EXPECT_EQ(main.lbFilesFound->text(), "         3");
    EXPECT_EQ(main.lbFilesDeleted->text(), "         3");
    EXPECT_EQ(main.lbBytesDeleted->text(), "    12,349");
    // The meter goes back to zero and the status text is cleared at the end of the run. Tests that
    // want to see either must read it while the run is going on.
    EXPECT_EQ(main.State().Progress.Meter.Completed(), 0);
    EXPECT_TRUE(main.StatusPanel->text().isEmpty());
    EXPECT_EQ(main.logView->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(answers_.Unexpected().empty());
}

// Names with line breaks and escape sequences are shown written out in the
// directory list and its label, the start dialog, the status bar, the
// question and the log; the run deletes the file they really name.
TEST_F(MainWindowTest, OddNamesAreShownEscapedEverywhere) {
    // The first path holds a real tab, the second a backslash followed by the letter t. Both are
    // kept because files are found by the real name and texts are compared with the written-out
    // one.
    const std::string dir = temp_.Path("disk/odd\tname");
    const std::string shownDir = temp_.Path("disk/odd\\tname");
    temp_.MakeFile("disk/odd\tname/x\ny.BAK", "12");
    // The hex escape ends at the bracket, which is no hex digit, so the name holds the single
    // character 1B followed by [2J.
    temp_.MakeDir("disk/odd\tname/sub\x1B[2J");
    WriteSettings(dir, {"*.BAK"}, [](CleanupOptions& o) { o.ConfirmDelete = true; });
    TfrmMain& main = Open();
    ASSERT_EQ(main.lstDirectory->Directory(), dir);
    EXPECT_EQ(main.lbTarget->text().toStdString(), shownDir);
    QStringList items;
    for (int row = 0; row < main.lstDirectory->count(); ++row)
        items << main.lstDirectory->item(row)->text().trimmed();
    EXPECT_TRUE(items.contains("odd\\tname")) << items.join("|").toStdString();
    EXPECT_TRUE(items.contains("sub\\x1B[2J")) << items.join("|").toStdString();

    QString summary, question, status;
    answers_.Then([&](QWidget* dialog) {
        summary = dialog->findChild<QPlainTextEdit*>("Memo1")->toPlainText();
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdYes"), Qt::LeftButton);
    });
    // With ConfirmDelete on, the question for the one file comes between the start dialog and the
    // totals. The status text is read while the box is open, because it is empty again after the
    // run.
    answers_.Then([&](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        ASSERT_NE(box, nullptr);
        question = box->text();
        status = main.StatusPanel->text();
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    answers_.Press(QMessageBox::Ok);
    PressStart();

    const std::string shownFile = shownDir + "/x\\ny.BAK";
    EXPECT_NE(summary.toStdString().find("Selected directory     :  " + shownDir + "\n"),
              std::string::npos)
        << summary.toStdString();
    EXPECT_EQ(question.toStdString(),
              "Do you really want to delete the following file ?\n\n" + shownFile);
    EXPECT_EQ(status.toStdString(), shownFile);
    EXPECT_EQ(LogLines(main), (std::vector<std::string>{shownFile + "  :  OK   ( 2 Bytes )", ""}));
    EXPECT_FALSE(temp_.Exists("disk/odd\tname/x\ny.BAK"));
    EXPECT_TRUE(answers_.Unexpected().empty());
}

TEST_F(MainWindowTest, StartAnsweredNoLeavesLogAndResultsEmptyAndReloadsTheSettings) {
    temp_.MakeFile("disk/TEMP/A.BAK", "a");
    const std::string dir = temp_.Path("disk/TEMP");
    // Matches no file, so the first run leaves A.BAK in place and its log consists of one empty
    // line. That gives the second Start something to clear.
    WriteSettings(dir, {"*.NONE"});
    TfrmMain& main = Open();

    // A first run leaves a log and results behind.
    AnswerStartWithYes();
    answers_.Press(QMessageBox::Ok);
    PressStart();
    ASSERT_EQ(main.lbFilesFound->text(), "         0");
    ASSERT_EQ(main.State().Log.Count(), 1u);

    // While the dialog is open the settings file changes; the main window
    // shown again by the dialog reads it.
    answers_.Then([&](QWidget* dialog) {
        // Written while the main window is hidden behind the start dialog. The new patterns can
        // reach the window only by its reading the settings again when it is shown, and that is
        // checked at the end.
        SettingsFile(ini_).SaveFileList({"*.BAK", "*.OLD"});
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdNo"), Qt::LeftButton);
    });
    // No totals are queued for this Start: answered with No, it runs nothing. The three dialogs
    // counted below are the start dialog and totals of the first run and this start dialog.
    PressStart();
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(main.State().Log.Count(), 0u);
    EXPECT_EQ(main.logView->model()->rowCount(), 0);
    EXPECT_TRUE(main.lbFilesFound->text().isEmpty());
    EXPECT_TRUE(main.lbFilesDeleted->text().isEmpty());
    EXPECT_TRUE(main.lbBytesDeleted->text().isEmpty());
    EXPECT_EQ(StatesOf(main), kIdle);
    EXPECT_TRUE(temp_.Exists("disk/TEMP/A.BAK"));
    EXPECT_EQ(main.PatternEntries(), (QStringList{"*.BAK", "*.OLD"}));
    EXPECT_EQ(answers_.SeenDialogs().size(), 3u);
    EXPECT_TRUE(answers_.Unexpected().empty());
}

TEST_F(MainWindowTest, StartDialogShowsTheSummaryAndEnterAnswersNo) {
    temp_.MakeFile("disk/TEMP/A.BAK", "a");
    const std::string dir = temp_.Path("disk/TEMP");
    WriteSettings(dir, {"*.BAK", "~*.*"}, [](CleanupOptions& o) {
        o.IncludeHiddenFiles = true;
        o.ConfirmDelete = true;
    });
    TfrmMain& main = Open();
    QString caption, summary;
    QWidget* focus = nullptr;
    QStringList tabbed, backTabbed;
    answers_.Then([&](QWidget* dialog) {
        caption = dialog->windowTitle();
        summary = dialog->findChild<QPlainTextEdit*>("Memo1")->toPlainText();
        // Taken before any key is sent, as the tabbing below moves it. The focus must begin on No,
        // so that a hasty Enter deletes nothing.
        focus = QApplication::focusWidget();
        // Tab goes round the dialog, and Shift+Tab back, to No again.
        for (int i = 0; i < 3; ++i) {
            // The widget with the focus is looked up again for each key. An editable text field
            // would keep Tab for itself, so Memo1 appearing once and cmdYes after it also shows
            // that the summary lets the focus go on.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            tabbed << QApplication::focusWidget()->objectName();
        }
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            backTabbed << QApplication::focusWidget()->objectName();
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    PressStart();
    EXPECT_EQ(caption, "Tidora 1.2 - Startinformation");
    EXPECT_EQ(focus, windows_.frmStart->cmdNo);
    EXPECT_EQ(tabbed, (QStringList{"Memo1", "cmdYes", "cmdNo"}));
    EXPECT_EQ(backTabbed, (QStringList{"cmdYes", "Memo1", "cmdNo"}));
    // The values begin at column 26: a label padded to 23 characters, the colon and two spaces.
    // The patterns are indented by the same 26 spaces and so stand under the other values.
    EXPECT_EQ(summary.toStdString(), "Selected drive         :  " + temp_.Path("disk") + "\n" +
                                         "Selected directory     :  " + dir + "\n" +
                                         "Include subdirectories :  YES\n"
                                         "Confirm file deleting  :  YES\n"
                                         "Include hidden files   :  YES\n"
                                         "Include Read-Only files:  NO\n"
                                         "Filesnames to delete   :  2 file(s)\n"
                                         "                          *.BAK\n"
                                         "                          ~*.*");
    EXPECT_FALSE(main.StartConfirmed());
    EXPECT_TRUE(temp_.Exists("disk/TEMP/A.BAK"));
    EXPECT_EQ(StatesOf(main), kIdle);
    EXPECT_TRUE(main.isVisible());
}

TEST_F(MainWindowTest, EachDeletionIsConfirmedAndNoLeavesTheFile) {
    temp_.MakeFile("disk/TEMP/YES.BAK", "12");
    temp_.MakeFile("disk/TEMP/NO.BAK", "34");
    const std::string dir = temp_.Path("disk/TEMP");
    WriteSettings(dir, {"*.BAK"}, [](CleanupOptions& o) { o.ConfirmDelete = true; });
    TfrmMain& main = Open();
    AnswerStartWithYes();
    QStringList questions;
    // The two files may be asked about in either order. The same answer is therefore queued twice
    // and picks its button from the file name in the text, not from its place in the queue.
    for (int i = 0; i < 2; ++i) {
        answers_.Then([&](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            ASSERT_NE(box, nullptr);
            questions << box->windowTitle() + "|" + box->text();
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
            const bool yes = box->text().contains("YES.BAK");
            QTest::mouseClick(box->button(yes ? QMessageBox::Yes : QMessageBox::No),
                              Qt::LeftButton);
        });
    }
    answers_.Press(QMessageBox::Ok);
    PressStart();
    ASSERT_EQ(questions.size(), 2);
    EXPECT_TRUE(questions.contains(QString::fromStdString(
        "Tidora - Confirmation|Do you really want to delete the following file ?\n\n" + dir +
        "/YES.BAK")));
    EXPECT_FALSE(temp_.Exists("disk/TEMP/YES.BAK"));
    EXPECT_TRUE(temp_.Exists("disk/TEMP/NO.BAK"));
    const std::string log = LogText(main);
    EXPECT_NE(log.find(dir + "/YES.BAK  :  OK   ( 2 Bytes )\n"), std::string::npos) << log;
    EXPECT_NE(log.find(dir + "/NO.BAK  :  LEAVED OUT\n"), std::string::npos) << log;
    // A file that was left out still counts as found: two found, one deleted.
    EXPECT_EQ(main.lbFilesFound->text(), "         2");
    EXPECT_EQ(main.lbFilesDeleted->text(), "         1");
    EXPECT_TRUE(answers_.Unexpected().empty());
}

TEST_F(MainWindowTest, CancelDuringARunAsksAndYesStopsWhileNoGoesOn) {
    // Each pass has its own directory, settings, window and answerer, so nothing of the cancelled
    // run can be mistaken for a result of the one that goes on.
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "Yes" : "No");
        const std::string sub = cancel ? "disk/YES" : "disk/NO";
        for (int i = 0; i < 40; ++i) temp_.MakeFile(sub + "/F" + std::to_string(i) + ".BAK", "z");
        WriteSettings(temp_.Path(sub), {"*.BAK"});
        TfrmMain& main = Open();
        ModalAnswerer answers;
        answers.Click("cmdYes");
        QString question;
        answers.Then([&](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            ASSERT_NE(box, nullptr);
            question = box->windowTitle() + "|" + box->text();
            EXPECT_EQ(box->icon(), QMessageBox::Question);
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));  // Enter cancels
            QTest::mouseClick(box->button(cancel ? QMessageBox::Yes : QMessageBox::No),
                              Qt::LeftButton);
        });
        answers.Press(QMessageBox::Ok);
        WhenTrue pressCancel([&] { return main.Running(); },
                             [&] { QTest::mouseClick(main.cmdCancel, Qt::LeftButton); });
        // Start again while the cancelled walk unwinds: nothing may happen.
        size_t logBeforeSecondStart = 0;
        ControlStates afterYes{};
        // The condition describes the short time after Yes in which the window no longer counts as
        // running but the run has not ended. In the No pass nothing is aborted, the condition
        // never holds and Done() stays false.
        WhenTrue pressStartAgain(
            [&] {
                return main.State().Flags.AbortRequested && main.RunActive() && !main.Running();
            },
            [&] {
                afterYes = StatesOf(main);
                logBeforeSecondStart = LogCount(main);
                QTest::mouseClick(main.cmdStart, Qt::LeftButton);
                // A Start that was accepted would clear the log. An unchanged count, together with
                // no fourth dialog further down, shows that the click was ignored.
                EXPECT_EQ(LogCount(main), logBeforeSecondStart);
            });
        PressStart();

        EXPECT_EQ(question, "Tidora - Question|Do you really want to cancel ?");
        int left = 0;
        for (int i = 0; i < 40; ++i)
            left += temp_.Exists(sub + "/F" + std::to_string(i) + ".BAK") ? 1 : 0;
        if (cancel) {
            // Cancel is pressed as soon as the run is seen running, so fewer than ten of the 40
            // files may be gone before it stops. The exact number depends on timing and is not
            // checked here.
            EXPECT_GT(left, 30);
            EXPECT_TRUE(pressStartAgain.Done());
            EXPECT_FALSE(afterYes.cmdEndVisible);
            EXPECT_TRUE(afterYes.cmdStart);
            EXPECT_TRUE(afterYes.cmdEdit);
            EXPECT_FALSE(afterYes.chkSubs);  // the rest waits for the run's end
        } else {
            EXPECT_EQ(left, 0);
            EXPECT_FALSE(pressStartAgain.Done());
        }
        // Either way the run ends with its totals and the idle state.
        ASSERT_EQ(answers.SeenDialogs().size(), 3u);
        EXPECT_TRUE(answers.SeenDialogs()[2].Text.startsWith("Files found      : "));
        // Ties the label to the disk without knowing how far the run came: with 35 files left it
        // must read 5, and after No, with none left, 40.
        EXPECT_EQ(main.lbFilesDeleted->text().trimmed().toInt(), 40 - left);
        EXPECT_EQ(StatesOf(main), kIdle);
        EXPECT_FALSE(main.RunActive());
        EXPECT_TRUE(answers.Unexpected().empty());
        // Drops the windows before the next pass writes its settings and opens new ones. The
        // reference main must not be used after this line.
        windows_ = {};
    }
}

class AllDrivesTest : public MainWindowTest {
protected:
    // The base SetUp must run first, since temp_ and drives_ are filled on top of what it
    // prepares. The list then reads disk, d1, d2, cd, net, d3, and the tests below rely on that
    // order.
    void SetUp() override {
        MainWindowTest::SetUp();
        for (const char* name : {"d1", "d2", "cd", "net", "d3"}) temp_.MakeDir(name);
        drives_.Add(temp_.Path("d1"), kDriveFixed);
        drives_.Add(temp_.Path("d2"), kDriveFixed);
        drives_.Add(temp_.Path("cd"), kDriveCdRom);
        drives_.Add(temp_.Path("net"), kDriveRemote);
        drives_.Add(temp_.Path("d3"), kDriveRemovable);
        // Every drive gets a file that matches, also those a run must leave alone. A file still
        // there afterwards then shows that its drive was skipped, not that it had nothing to
        // delete.
        for (const char* name : {"d1", "d2", "cd", "net", "d3", "disk"})
            temp_.MakeFile(std::string(name) + "/sub/OLD.BAK", "b");
    }
};

TEST_F(AllDrivesTest, TargetsAreTheChosenDriveKindsInListOrder) {
    struct Case {
        bool hd, nw;
        std::vector<std::string> targets;
    };
    // Goes through the four combinations of the two kinds. The CD-ROM cd and the removable d3 are
    // in no expected list, and with both kinds off there is no target at all.
    for (const Case& c : {Case{true, false, {"disk", "d1", "d2"}}, Case{false, true, {"net"}},
                          Case{true, true, {"disk", "d1", "d2", "net"}}, Case{false, false, {}}}) {
        CleanupOptions options;
        options.AllDrives = true;
        options.LokalHarddisks = c.hd;
        options.Networkdrives = c.nw;
        std::vector<std::string> expected;
        for (const std::string& name : c.targets) expected.push_back(temp_.Path(name));
        EXPECT_EQ(SelectDriveTargets(drives_, options), expected);
    }
}

TEST_F(AllDrivesTest, ARunCleansEveryFixedDriveAndSelectsEachInTurn) {
    WriteSettings(temp_.Path("disk"), {"*.BAK"}, [](CleanupOptions& o) {
        o.AllDrives = true;
        o.LokalHarddisks = true;
    });
    TfrmMain& main = Open();
    EXPECT_EQ(main.lbTarget->text(), "All lokal harddisks");
    EXPECT_EQ(StatesOf(main), kIdleAllDrives);
    QString summary;
    answers_.Then([&](QWidget* dialog) {
        summary = dialog->findChild<QPlainTextEdit*>("Memo1")->toPlainText();
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdYes"), Qt::LeftButton);
    });
    answers_.Press(QMessageBox::Ok);
    std::vector<std::string> selected;
    // The work is done in the condition itself, so the action is empty. The condition is asked
    // again and again during the run and becomes true only after the run has ended with at least
    // one directory seen.
    WhenTrue watch(
        [&] {
            // Adds a directory only when it differs from the last one noted, so the many looks at
            // one drive leave one entry and the list shows the sequence of drives.
            if (main.Running() &&
                (selected.empty() || selected.back() != main.lstDirectory->Directory()))
                selected.push_back(main.lstDirectory->Directory());
            return !main.RunActive() && !selected.empty();
        },
        [] {});
    PressStart();
    EXPECT_TRUE(
        summary.startsWith("Selected drive         :  All lokal harddisks\n"
                           "Selected directory     :  \\ (all directories)\n"));
    for (const char* name : {"disk", "d1", "d2"})
        EXPECT_FALSE(temp_.Exists(std::string(name) + "/sub/OLD.BAK")) << name;
    for (const char* name : {"cd", "net", "d3"})
        EXPECT_TRUE(temp_.Exists(std::string(name) + "/sub/OLD.BAK")) << name;
    // One entry for each cleaned drive, in list order. A drive cleaned without being selected in
    // the window, or selected twice with another between, would change this list.
    EXPECT_EQ(selected,
              (std::vector<std::string>{temp_.Path("disk"), temp_.Path("d1"), temp_.Path("d2")}));
    // Selecting a drive saved it; the end of the run shows wording C.
    EXPECT_EQ(test::IniValue(Ini(), "LastDirectory"), temp_.Path("d2"));
    // The window opened with the ending harddisks and now shows harddrives. The two texts are set
    // at different moments and compared exactly, so one cannot stand in for the other.
    EXPECT_EQ(main.lbTarget->text(), "All lokal harddrives");
    EXPECT_EQ(StatesOf(main), kIdleAllDrives);
    EXPECT_EQ(main.lbFilesFound->text(), "         3");
    EXPECT_TRUE(answers_.Unexpected().empty());
}

TEST_F(AllDrivesTest, CancelDuringTheFirstDriveSkipsTheOthers) {
    for (int i = 0; i < 20; ++i) temp_.MakeFile("disk/F" + std::to_string(i) + ".BAK", "z");
    // Both kinds are on, so that d1, d2 and net all lie ahead of the run when it is cancelled on
    // disk, the first target.
    WriteSettings(temp_.Path("disk"), {"*.BAK"}, [](CleanupOptions& o) {
        o.AllDrives = true;
        o.LokalHarddisks = true;
        o.Networkdrives = true;
    });
    TfrmMain& main = Open();
    AnswerStartWithYes();
    // The answers in order: Yes to the start dialog, Yes to the question whether to cancel, Ok to
    // the totals, which appear after a cancelled run too.
    answers_.Press(QMessageBox::Yes);
    answers_.Press(QMessageBox::Ok);
    WhenTrue pressCancel([&] { return main.Running(); },
                         [&] { QTest::mouseClick(main.cmdCancel, Qt::LeftButton); });
    PressStart();
    EXPECT_TRUE(pressCancel.Done());
    for (const char* name : {"d1", "d2", "net"})
        EXPECT_TRUE(temp_.Exists(std::string(name) + "/sub/OLD.BAK")) << name;
    // Even the first drive is not finished: its own 20 files come before its subdirectories, and
    // the cancel arrives while the run is still among them.
    EXPECT_TRUE(temp_.Exists("disk/sub/OLD.BAK"));
    EXPECT_EQ(main.lbTarget->text(), "All lokal harddrives / networkdrives");
    EXPECT_EQ(answers_.SeenDialogs().size(), 3u);
    EXPECT_TRUE(answers_.Unexpected().empty());
}

TEST_F(AllDrivesTest, NetworkOnlyWithoutNetworkDrivesEndsAtOnceWithZeroTotals) {
    // Replaces the list that SetUp made, so that no network drive is left in it. The files on the
    // former drives stay but no longer belong to any drive.
    drives_ = {};
    drives_.Add(temp_.Path("disk"), kDriveFixed);
    WriteSettings(temp_.Path("disk"), {"*.BAK"}, [](CleanupOptions& o) {
        o.AllDrives = true;
        o.Networkdrives = true;
    });
    Open();
    AnswerStartWithYes();
    answers_.Press(QMessageBox::Ok);
    PressStart();
    // The start dialog and the totals, with no message in between: an empty list of targets is a
    // normal run that finds nothing.
    ASSERT_EQ(answers_.SeenDialogs().size(), 2u);
    EXPECT_EQ(answers_.SeenDialogs()[1].Text,
              "Files found      :          0\n"
              "Files deleted    :          0\n"
              "Bytes deleted  :          0");
    EXPECT_TRUE(temp_.Exists("disk/sub/OLD.BAK"));
}

TEST_F(MainWindowTest, StartRefusesWithoutPatternsOrWithoutADriveKind) {
    struct Case {
        std::vector<std::string> patterns;
        bool allDrives;
        const char* message;
    };
    // The first case fails for its empty file list, the second has a pattern but neither drive
    // kind chosen. Both expect the refusal before the start dialog opens, so a single answer is
    // queued for each.
    for (const Case& c :
         {Case{{}, false, "The filelist is still empty. Please edit first the filelist."},
          Case{{"*.BAK"},
               true,
               "Please select a drivetype to cleanup.\n(lokal drives and/or networkdrives)"}}) {
        WriteSettings(temp_.Path("disk"), c.patterns,
                      [&](CleanupOptions& o) { o.AllDrives = c.allDrives; });
        TfrmMain& main = Open();
        if (c.allDrives) {
            EXPECT_EQ(main.lbTarget->text(), "Nothing selected");
        }
        ModalAnswerer answers;
        answers.Press(QMessageBox::Ok);
        PressStart();
        ASSERT_EQ(answers.SeenDialogs().size(), 1u);
        EXPECT_EQ(answers.SeenDialogs()[0].Text, c.message);
        EXPECT_EQ(answers.SeenDialogs()[0].Title, "Tidora 1.2");
        EXPECT_TRUE(main.isVisible());
        EXPECT_EQ(StatesOf(main), c.allDrives ? kIdleAllDrives : kIdle);
        EXPECT_TRUE(answers.Unexpected().empty());
        windows_ = {};
    }
}

TEST_F(MainWindowTest, CdRomDriveIsNotCleanedButTheRunEnds) {
    temp_.MakeFile("cdrom/A.BAK", "a");
    // What makes this a CD-ROM is the kind given here. The directory itself is an ordinary one and
    // A.BAK could be deleted, so its survival is due to the check of the kind.
    drives_.Add(temp_.Path("cdrom"), kDriveCdRom);
    WriteSettings(temp_.Path("cdrom"), {"*.BAK"});
    TfrmMain& main = Open();
    EXPECT_EQ(main.cbDrive->Drive(), temp_.Path("cdrom"));
    AnswerStartWithYes();
    // Two Ok answers follow the Yes: one for the message that the drive cannot be cleaned, one for
    // the totals, which come with zero files all the same.
    answers_.Press(QMessageBox::Ok);
    answers_.Press(QMessageBox::Ok);
    PressStart();
    ASSERT_EQ(answers_.SeenDialogs().size(), 3u);
    EXPECT_EQ(answers_.SeenDialogs()[1].Text, "CD-ROM drives couldn't be cleaned.");
    EXPECT_TRUE(answers_.SeenDialogs()[2].Text.startsWith("Files found      :          0"));
    EXPECT_TRUE(temp_.Exists("cdrom/A.BAK"));
    EXPECT_EQ(StatesOf(main), kIdle);
}

TEST_F(MainWindowTest, MinimizedDuringARunTheTitleShowsTheProgressAndTheEndRestores) {
    for (int i = 0; i < 10; ++i) temp_.MakeFile("disk/T/F" + std::to_string(i) + ".BAK", "z");
    WriteSettings(temp_.Path("disk/T"), {"*.BAK"});
    TfrmMain& main = Open();
    AnswerStartWithYes();
    answers_.Press(QMessageBox::Ok);
    QString minimizedTitle, status;
    int percent = -1;
    // The two probes work one after the other: the first minimizes the window once the run is
    // going, the second waits for that and for more than three log lines, so that there is some
    // progress to show.
    WhenTrue minimize([&] { return main.Running(); }, [&] { main.showMinimized(); });
    WhenTrue look([&] { return main.Minimized() && LogCount(main) > 3; },
                  [&] {
                      minimizedTitle = main.windowTitle();
                      status = main.StatusPanel->text();
                      // Read in the same step as the title, so both belong to the same moment. The
                      // title is then checked against this value and no fixed percentage, which
                      // would depend on timing.
                      percent = main.meter->Percent();
                  });
    PressStart();
    EXPECT_TRUE(look.Done());
    // The title names the drive, disk, although the run works in the directory disk/T below it.
    // The status text, by contrast, begins with the directory.
    const QString prefix = QString::fromStdString("Tidora 1.2 - " + temp_.Path("disk") + " ");
    EXPECT_EQ(minimizedTitle, prefix + QString::number(percent) + "%");
    // The status bar names the entry being looked at.
    EXPECT_TRUE(status.startsWith(QString::fromStdString(temp_.Path("disk/T/"))))
        << status.toStdString();
    EXPECT_FALSE(main.isMinimized());
    EXPECT_FALSE(main.Minimized());
    EXPECT_EQ(main.windowTitle(), "Tidora 1.2");
}

TEST_F(MainWindowTest, ClosingWhileACountRunsAsksFirst) {
    WriteSettings(temp_.Path("disk"), {"*.BAK"});
    TfrmMain& main = Open();
    // The count of this window's drive is held at its first listing. What
    // the hook waits on is shared with it: a count given up at the close may
    // still pass through it after the test has returned.
    struct Hold {
        std::mutex Mutex;
        std::condition_variable Released;
        bool Release = false;
    };
    auto hold = std::make_shared<Hold>();
    const auto ui = std::this_thread::get_id();
    // The hook is called from the thread that counts as well as from others that pass a
    // checkpoint. It holds a shared pointer and a thread id by value, so it depends on nothing
    // that lives on this test's stack.
    SetCheckpointHook([hold, ui](Checkpoint, const std::string&) {
        // The window's own thread must never wait here: it has to answer the dialogs and set
        // Release, and would otherwise block itself for good.
        if (std::this_thread::get_id() == ui) return;
        std::unique_lock lock(hold->Mutex);
        // The condition is checked before waiting and after each wake-up. A stray wake-up
        // therefore does not let the count go, and once Release is set later checkpoints pass
        // straight through.
        hold->Released.wait(lock, [&] { return hold->Release; });
    });
    auto letGo = [hold] {
        std::lock_guard lock(hold->Mutex);
        hold->Release = true;
        hold->Released.notify_all();
    };
    temp_.MakeDir("disk/a/b");
    main.Counts().StartCount(temp_.Path("disk"));
    ASSERT_EQ(main.Counts().RunningCountTasks(), 1);

    QStringList asked;
    auto answer = [&](QMessageBox::StandardButton button, bool thenRelease) {
        // button and thenRelease are captured by value because this function runs later, when the
        // call of answer that queued it has long returned. The other captures belong to the test
        // and are still there.
        answers_.Then([&, button, thenRelease](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            ASSERT_NE(box, nullptr);
            asked << box->text();
            EXPECT_NE(box->button(QMessageBox::Cancel), nullptr);
            // For Yes the count is let go before the click, so that its thread is not stuck in the
            // hook while the close is stopping it.
            if (thenRelease) letGo();
            QTest::mouseClick(box->button(button), Qt::LeftButton);
        });
    };
    answer(QMessageBox::No, false);
    EXPECT_FALSE(main.close());
    answer(QMessageBox::Cancel, false);
    EXPECT_FALSE(main.close());
    EXPECT_TRUE(main.isVisible());
    // Neither answer touched the count: let go, and it ends with its result.
    EXPECT_EQ(main.Counts().RunningCountTasks(), 1);
    letGo();
    // The result is set by another thread, so the test waits for the number of tasks to reach
    // zero, with a limit that keeps a count that never ends from hanging it.
    test::WaitUntil([&] { return main.Counts().RunningCountTasks() == 0; }, 30000);
    EXPECT_EQ(main.Counts().RunningCountTasks(), 0);
    EXPECT_EQ(main.Counts().CurrentResult(), 3);  // disk, a, b

    // Held once more, and Yes stops it.
    {
        // Release is still true from the first count and must be reset before the next one starts,
        // or that count would run through and the close would have nothing to ask about. The inner
        // block gives the lock back first.
        std::lock_guard lock(hold->Mutex);
        hold->Release = false;
    }
    main.Counts().StartCount(temp_.Path("disk"));
    ASSERT_EQ(main.Counts().RunningCountTasks(), 1);
    answer(QMessageBox::Yes, true);
    EXPECT_TRUE(main.close());
    EXPECT_EQ(main.Counts().RunningCountTasks(), 0);
    // One question for each of the three closes, answered No, Cancel and Yes in turn, and the same
    // text each time.
    EXPECT_EQ(asked, QStringList(3, "One prozess is still running. Kill it ?"));
    // The hook was set through a free function and not on this window, so it is taken out again
    // before other tests run.
    SetCheckpointHook({});
}

TEST_F(MainWindowTest, ClosingDuringARunAsksToCancelInstead) {
    for (int i = 0; i < 10; ++i) temp_.MakeFile("disk/T/F" + std::to_string(i) + ".BAK", "z");
    WriteSettings(temp_.Path("disk/T"), {"*.BAK"});
    TfrmMain& main = Open();
    AnswerStartWithYes();
    // Closing during a run brings up the question of the Cancel button. No lets the run go on to
    // its totals, and the window stays open afterwards.
    answers_.Press(QMessageBox::No);
    answers_.Press(QMessageBox::Ok);
    bool closed = true;
    WhenTrue tryClose([&] { return main.Running(); }, [&] { closed = main.close(); });
    PressStart();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(main.isVisible());
    ASSERT_EQ(answers_.SeenDialogs().size(), 3u);
    EXPECT_EQ(answers_.SeenDialogs()[1].Text, "Do you really want to cancel ?");
}

TEST_F(MainWindowTest, ClosingWhileACancelledRunUnwindsClosesAtItsEnd) {
    for (int i = 0; i < 10; ++i) temp_.MakeFile("disk/T/F" + std::to_string(i) + ".BAK", "z");
    WriteSettings(temp_.Path("disk/T"), {"*.BAK"});
    TfrmMain& main = Open();
    AnswerStartWithYes();
    answers_.Press(QMessageBox::Yes);
    answers_.Press(QMessageBox::Ok);
    WhenTrue pressCancel([&] { return main.Running(); },
                         [&] { QTest::mouseClick(main.cmdCancel, Qt::LeftButton); });
    // Both variables start with the opposite of what is expected, so a probe that never ran could
    // not pass for a correct result.
    bool closedAtOnce = true;
    bool visibleThen = false;
    // The close has to fall between the Yes and the end of the run. Earlier it would bring up the
    // question again, later it would simply close the window.
    WhenTrue tryClose([&] { return main.State().Flags.AbortRequested && main.RunActive(); },
                      [&] {
                          closedAtOnce = main.close();
                          visibleThen = main.isVisible();
                      });
    PressStart();
    EXPECT_TRUE(tryClose.Done());
    EXPECT_FALSE(closedAtOnce);
    EXPECT_TRUE(visibleThen);
    // The totals of the part that was done, then the window closes.
    ASSERT_EQ(answers_.SeenDialogs().size(), 3u);
    EXPECT_TRUE(answers_.SeenDialogs()[2].Text.startsWith("Files found      : "));
    // close() returned false above, yet the window is gone now: the wish to close was kept and
    // carried out after the totals were answered.
    EXPECT_FALSE(main.isVisible());
    EXPECT_TRUE(answers_.Unexpected().empty());
}

TEST_F(MainWindowTest, DriveChangesSelectTheDriveAndAFailedOneGoesBack) {
    temp_.MakeDir("second/inner");
    // The order of adding sets the indexes: disk is 0, gone is 1 and second is 2. One press of
    // Down therefore lands on the drive that has no directory.
    drives_.Add(temp_.Path("gone"), kDriveRemovable);  // never created: no medium
    drives_.Add(temp_.Path("second"), kDriveFixed);
    WriteSettings(temp_.Path("disk"), {"*.BAK"});
    TfrmMain& main = Open();
    ASSERT_EQ(main.cbDrive->Drive(), temp_.Path("disk"));

    answers_.Press(QMessageBox::Ok);
    main.cbDrive->setFocus();
    // The change fails, one message is shown, and the drive list, the directory list and the saved
    // directory must all be back at disk. If the three disagreed, a run could work somewhere other
    // than the window shows.
    QTest::keyClick(main.cbDrive, Qt::Key_Down);
    ASSERT_EQ(answers_.SeenDialogs().size(), 1u);
    EXPECT_EQ(answers_.SeenDialogs()[0].Text, "The last drive / directory will be selected.");
    EXPECT_EQ(main.cbDrive->Drive(), temp_.Path("disk"));
    EXPECT_EQ(main.lstDirectory->Directory(), temp_.Path("disk"));
    EXPECT_EQ(test::IniValue(Ini(), "LastDirectory"), temp_.Path("disk"));

    // Chosen by index to get past gone without a second message. A successful change goes to the
    // directory list, the label, the settings file and the current directory of the process.
    main.cbDrive->setCurrentIndex(2);
    EXPECT_EQ(main.lstDirectory->Directory(), temp_.Path("second"));
    EXPECT_EQ(main.lbTarget->text().toStdString(), temp_.Path("second"));
    EXPECT_EQ(test::IniValue(Ini(), "LastDirectory"), temp_.Path("second"));
    EXPECT_EQ(fs::current_path().string(), temp_.Path("second"));
    EXPECT_TRUE(answers_.Unexpected().empty());
}

TEST_F(MainWindowTest, DirectoryListChangesIntoAnEntryOnDoubleClickOrEnter) {
    temp_.MakeDir("disk/alpha/beta");
    temp_.MakeDir("disk/gamma");
    temp_.MakeDir("disk/.hidden");
    WriteSettings(temp_.Path("disk"), {"*.BAK"});
    TfrmMain& main = Open();
    DirectoryListBox& list = *main.lstDirectory;
    // The chain down to the current directory, then its subdirectories.
    ASSERT_EQ(list.count(), 3);
    // Row 0 is the current directory itself, the others are its subdirectories. With .hidden made
    // above, the count of three also shows that it is not listed.
    EXPECT_EQ(list.PathOfRow(0), temp_.Path("disk"));
    EXPECT_EQ(list.PathOfRow(1), temp_.Path("disk/alpha"));
    EXPECT_EQ(list.PathOfRow(2), temp_.Path("disk/gamma"));

    // visualItemRect gives coordinates of the viewport, so the double click has to be sent there
    // and not to the list widget.
    const QRect alpha = list.visualItemRect(list.item(1));
    test::DoubleClick(list.viewport(), alpha.center());
    EXPECT_EQ(list.Directory(), temp_.Path("disk/alpha"));
    EXPECT_EQ(test::IniValue(Ini(), "LastDirectory"), temp_.Path("disk/alpha"));
    // Three rows again, but others: disk, alpha and alpha/beta. gamma is gone, as it lies beside
    // the way down to the current directory and not on it.
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.PathOfRow(2), temp_.Path("disk/alpha/beta"));

    list.setFocus();
    list.setCurrentRow(0);
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_EQ(list.Directory(), temp_.Path("disk"));
    EXPECT_EQ(main.lbTarget->text().toStdString(), temp_.Path("disk"));

    // A long path is saved whole (cut, it would name another directory) and
    // shown shortened in the middle.
    std::string deep = "disk";
    // Six names of 50 letters, each with its slash, make 306 characters after disk. The whole path
    // passes 255 while each single name stays well below it.
    for (int i = 0; i < 6; ++i) deep += "/" + std::string(50, static_cast<char>('a' + i));
    temp_.MakeDir(deep);
    ASSERT_GT(temp_.Path(deep).size(), 255u);
    ASSERT_TRUE(list.SetDirectory(temp_.Path(deep)));
    EXPECT_EQ(test::IniValue(Ini(), "LastDirectory"), temp_.Path(deep));
    EXPECT_TRUE(main.lbTarget->text().contains(QChar(0x2026)));
    // The last name consists of the letter f alone, so this ending shows that the tail of the path
    // survived the shortening.
    EXPECT_TRUE(main.lbTarget->text().endsWith('f'));
}

TEST_F(MainWindowTest, EveryOptionClickIsSavedAtOnce) {
    WriteSettings(temp_.Path("disk"), {"*.BAK"});
    TfrmMain& main = Open();
    struct Case {
        QCheckBox* box;
        const char* key;
    };
    // The order matters: chkAllDrives has to be switched on before the two drive kinds, which are
    // disabled until then, and chkNetworkDrives must come last for the wording checked after the
    // loop.
    const Case cases[] = {
        {main.chkSubs, "IncludeSubdirs"},        {main.chkAskDel, "ConfirmDelete"},
        {main.chkHidden, "IncludeHiddenFiles"},  {main.chkAllowReadOnly, "IncludeReadOnlyFiles"},
        {main.chkAllDrives, "AllDrives"},        {main.chkLocalDisks, "LokalHarddisks"},
        {main.chkNetworkDrives, "Networkdrives"}};
    bool useSpace = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The starting state is read and not assumed, so the loop holds whatever the defaults are.
        // It is first compared with the file, so that the later check really sees a change.
        const bool before = c.box->isChecked();
        ASSERT_EQ(test::IniValue(Ini(), c.key), before ? "1" : "0");
        // Mouse and space bar take turns: chkSubs is clicked, chkAskDel toggled with the space
        // bar, and so on to a click on the seventh box. Both ways must end in the same save.
        useSpace ? test::ToggleWithSpace(c.box) : test::ClickIndicator(c.box);
        useSpace = !useSpace;
        EXPECT_EQ(c.box->isChecked(), !before);
        EXPECT_EQ(test::IniValue(Ini(), c.key), !before ? "1" : "0");
    }
    EXPECT_EQ(main.State().SearchAttributeMask, kMaskWithHidden);
    // All drives, both kinds, the last click on chkNW: wording A.
    EXPECT_EQ(main.lbTarget->text(), "All lokal harddisks / networkdrives");
    // Off and on again leaves both kinds chosen as before, but now the local disks were clicked
    // last, and the label has a different text for that.
    test::ClickIndicator(main.chkLocalDisks);
    EXPECT_EQ(main.lbTarget->text(), "All networkdrives");
    test::ClickIndicator(main.chkLocalDisks);
    EXPECT_EQ(main.lbTarget->text(), "All lokal harddisks / networkdives");  // wording B
    EXPECT_FALSE(main.cbDrive->isEnabled());
    EXPECT_FALSE(main.lstDirectory->isEnabled());

    test::ClickIndicator(main.chkAllDrives);
    EXPECT_EQ(main.lbTarget->text().toStdString(), temp_.Path("disk"));
    EXPECT_TRUE(main.cbDrive->isEnabled());
    EXPECT_TRUE(main.lstDirectory->isEnabled());
    EXPECT_FALSE(main.chkLocalDisks->isEnabled());
    EXPECT_FALSE(main.chkNetworkDrives->isEnabled());
}

TEST(TotalsMessage, NumbersRightAlignedInTenCharacters) {
    RunCounters counters;
    counters.FilesFound = 1234567;
    counters.FilesDeleted = 0;
    // The total has 14 characters with its commas. It is expected whole after the single space: a
    // number too wide for its ten places pushes the line out and is not cut.
    counters.BytesDeleted = 12345678901;  // past 32 bits and past ten characters
    // The number format is handed in, so the test names its locale and does not depend on the one
    // the program happens to run under.
    const auto format = [](int64_t value) {
        return QLocale(QLocale::English, QLocale::UnitedStates)
            .toString(static_cast<qlonglong>(value))
            .toStdString();
    };
    EXPECT_EQ(TotalsMessage(counters, format),
              "Files found      :  1,234,567\n"
              "Files deleted    :          0\n"
              "Bytes deleted  : 12,345,678,901");
    // A separator of several bytes is still one character.
    EXPECT_EQ(RightAligned10("1\u202f234"), "     1\u202f234");
}

// The sizes in the log are the locale's numbers as it is at each run, also
// for a size the run before wrote already.
TEST_F(MainWindowTest, LoggedSizesFollowTheLocaleOfEachRun) {
    temp_.MakeDir("disk/T");
    WriteSettings(temp_.Path("disk/T"), {"*.BAK"});
    TfrmMain& main = Open();
    auto run = [&] {
        // Both files are made anew for each run, since the run before deleted them. They have the
        // same size, so the second line of a run repeats a number that was already formatted.
        temp_.MakeFile("disk/T/A.BAK", std::string(1234, 'a'));
        temp_.MakeFile("disk/T/B.BAK", std::string(1234, 'b'));
        AnswerStartWithYes();
        answers_.Press(QMessageBox::Ok);
        PressStart();
        std::vector<std::string> sizes;
        for (size_t i = 0; i < main.State().Log.Count(); ++i) {
            const std::string line(main.State().Log.Line(i));
            const size_t at = line.find("  :  OK   ( ");
            // The text searched for is 12 characters long, so the rest of the line starts at the
            // first digit of the size.
            if (at != std::string::npos) sizes.push_back(line.substr(at + 12));
        }
        return sizes;
    };
    EXPECT_EQ(run(), (std::vector<std::string>{"1,234 Bytes )", "1,234 Bytes )"}));
    EXPECT_EQ(main.lbBytesDeleted->text(), "     2,468");
    // Changed while the same window stays open. The second run can show 1.234 only if it asks for
    // the locale anew and drops any number text formatted before.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(run(), (std::vector<std::string>{"1.234 Bytes )", "1.234 Bytes )"}));
    EXPECT_EQ(main.lbBytesDeleted->text(), "     2.468");
    EXPECT_TRUE(answers_.Unexpected().empty());
}

TEST_F(MainWindowTest, ARefusedSettingsWriteIsShownAndTheRestGoesOn) {
    WriteSettings(temp_.Path("disk"), {"*.BAK"});
    TfrmMain& main = Open();
    // Done after the window has read its settings: with the directory gone, the next save has
    // nowhere to write. Saving must not quietly pass over that.
    fs::remove_all(temp_.Path("config"));
    answers_.Press(QMessageBox::Ok);
    test::ClickIndicator(main.chkHidden);
    ASSERT_EQ(answers_.SeenDialogs().size(), 1u);
    EXPECT_EQ(answers_.SeenDialogs()[0].Text.toStdString(),
              "Kann nicht nach " + ini_ + " schreiben");
    // The box keeps its new state although it could not be saved, so the option still holds for
    // this window.
    EXPECT_TRUE(main.chkHidden->isChecked());
    EXPECT_TRUE(main.isVisible());
}

TEST(TidoraApplication, AnErrorEscapingAnEventHandlerIsShown) {
    class Throwing : public QObject {
    public:
        bool event(QEvent* e) override {
            if (e->type() == QEvent::User) throw std::runtime_error("Something went wrong");
            return QObject::event(e);
        }
    } target;
    ModalAnswerer answers;
    answers.Press(QMessageBox::Ok);
    QEvent event(QEvent::User);
    // sendEvent passes through the application's virtual notify, and that is where the exception
    // has to be caught. Were it not, it would come out of this call and end the test. False says
    // that the event was not handled.
    EXPECT_FALSE(QApplication::sendEvent(&target, &event));
    ASSERT_EQ(answers.SeenDialogs().size(), 1u);
    EXPECT_EQ(answers.SeenDialogs()[0].Text, "Something went wrong");
}

TEST_F(MainWindowTest, TheLogCopiesSelectedLinesAndFollowsTheEnd) {
    for (int i = 0; i < 12; ++i) temp_.MakeFile("disk/L/F" + std::to_string(i) + ".BAK", "z");
    WriteSettings(temp_.Path("disk/L"), {"*.BAK"});
    TfrmMain& main = Open();
    AnswerStartWithYes();
    answers_.Press(QMessageBox::Ok);
    PressStart();
    RunLogView& log = *main.logView;
    // One line for each of the 12 files and the empty line that closes the run.
    ASSERT_EQ(log.model()->rowCount(), 13);
    // One row per line, each as high as the next: nothing wraps.
    EXPECT_EQ(log.visualRect(log.model()->index(1, 0)).top() -
                  log.visualRect(log.model()->index(0, 0)).top(),
              log.RowHeight());
    EXPECT_EQ(log.visualRect(log.model()->index(0, 0)).height(), log.RowHeight());
    // Scrolled to the end: the last line is in view.
    QApplication::processEvents();
    EXPECT_TRUE(log.viewport()->rect().intersects(log.visualRect(log.model()->index(12, 0))));

    log.setFocus();
    // Row 2 is selected before row 0 on purpose for the check below: the copy must follow the
    // order of the log and not the order of selecting, and must leave out row 1.
    log.selectionModel()->select(log.model()->index(2, 0), QItemSelectionModel::Select);
    log.selectionModel()->select(log.model()->index(0, 0), QItemSelectionModel::Select);
    QTest::keyClick(&log, Qt::Key_C, Qt::ControlModifier);
    const std::vector<std::string> lines = LogLines(main);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), lines[0] + "\n" + lines[2]);
}

TEST_F(MainWindowTest, ALongLogIsSelectedCopiedAndScrolledLikeAList) {
    WriteSettings(temp_.Path("disk"), {"*.BAK"});
    TfrmMain& main = Open();
    EngineState& state = main.State();
    constexpr int kLines = 100000;
    // The lines go straight into the engine's log without a run, which would need as many files.
    // SyncFromState then brings the view up to date, as nothing else tells it about them here.
    for (int i = 0; i < kLines; ++i)
        WriteLogLine(state, "/x/line" + std::to_string(i) + ".bak  :  OK   ( 1 Bytes )");
    WriteLogLine(state, "/x/" + std::string(400, 'w') + ".bak  :  OK   ( 1 Bytes )");
    main.SyncFromState();
    RunLogView& log = *main.logView;
    log.scrollToBottom();
    QApplication::processEvents();
    const int rows = log.model()->rowCount();
    // The 100,000 short lines, the wide one and one further row. Row 5000 showing line5000 further
    // down proves that nothing was put in front of them.
    ASSERT_EQ(rows, kLines + 2);
    const auto index = [&](int row) { return log.model()->index(row, 0); };
    // visualRect is in viewport coordinates, so a row scrolled out of sight has a rectangle that
    // does not meet the viewport.
    const auto shown = [&](int row) {
        return log.viewport()->rect().intersects(log.visualRect(index(row)));
    };
    EXPECT_TRUE(shown(rows - 1));
    EXPECT_FALSE(shown(0));
    // The widest line can be scrolled into view.
    EXPECT_GT(log.horizontalScrollBar()->maximum(), 400 * log.fontMetrics().averageCharWidth() / 2);

    // A click and a Shift+click select a range, Ctrl+C copies it.
    log.scrollTo(index(5000), QAbstractItemView::PositionAtTop);
    // Lets the view carry out pending layout and scrolling before indexAt is asked which row lies
    // one pixel below the top edge.
    QApplication::processEvents();
    EXPECT_EQ(log.indexAt(QPoint(5, 1)).row(), 5000);
    QTest::mouseClick(log.viewport(), Qt::LeftButton, Qt::NoModifier,
                      log.visualRect(index(5000)).center());
    // The plain click before set the start of the range at row 5000. Shift extends it to 5002, so
    // three lines are copied, joined by line breaks with none after the last.
    QTest::mouseClick(log.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      log.visualRect(index(5002)).center());
    QTest::keyClick(&log, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "/x/line5000.bak  :  OK   ( 1 Bytes )\n"
              "/x/line5001.bak  :  OK   ( 1 Bytes )\n"
              "/x/line5002.bak  :  OK   ( 1 Bytes )");

    // The keyboard moves through the whole log.
    QTest::keyClick(&log, Qt::Key_End);
    EXPECT_EQ(log.currentIndex().row(), rows - 1);
    EXPECT_TRUE(shown(rows - 1));
    QTest::keyClick(&log, Qt::Key_Home);
    EXPECT_EQ(log.currentIndex().row(), 0);
    EXPECT_TRUE(shown(0));
    // From row 0, where Home left the current row, Shift and Down extend the selection to row 1,
    // hence two rows.
    QTest::keyClick(&log, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(log.selectionModel()->selectedRows().size(), 2);
}

TEST_F(MainWindowTest, WindowLayoutNamesAndTabOrder) {
    WriteSettings(temp_.Path("disk"), {"*.BAK"});
    TfrmMain& main = Open();
    EXPECT_EQ(main.centralWidget()->size(), QSize(559, 361));
    // Equal minimum and maximum sizes mean that the window cannot be resized, so the fixed places
    // below hold as long as it is open.
    EXPECT_EQ(main.minimumSize(), main.maximumSize());
    EXPECT_EQ(main.windowTitle(), "Tidora 1.2");
    struct Place {
        const char* name;
        QRect rect;
    };
    // Places are relative to each control's parent. Of the two at the bottom, the status bar ends
    // at 259 + 24 = 283, where Memo1 begins, and Memo1 ends at 283 + 78 = 361, the height of the
    // central widget.
    for (const Place& p :
         {Place{"GroupBox1", {8, 4, 169, 161}}, Place{"DirectoryListBox1", {8, 40, 153, 116}},
          Place{"chkSubs", {336, 26, 177, 17}}, Place{"chkNW", {32, 141, 153, 17}},
          Place{"lbDir", {8, 16, 297, 17}}, Place{"NM", {4, 16, 97, 17}},
          Place{"cmdEnd", {188, 224, 65, 29}}, Place{"StatusBar1", {0, 259, 559, 24}},
          Place{"Memo1", {0, 283, 559, 78}}}) {
        auto* widget = main.findChild<QWidget*>(p.name);
        ASSERT_NE(widget, nullptr) << p.name;
        EXPECT_EQ(widget->geometry(), p.rect) << p.name;
    }
    // Options added since the first version follow its items in the Settings menu.
    QStringList menus;
    for (QAction* action : main.menuBar()->actions()) {
        QStringList items;
        for (QAction* item : action->menu()->actions())
            if (item->isVisible()) items << item->text();
        // Only the first entry of this menu is compared, so an option added after it does not
        // break the test, while one put before it does.
        if (action->text() == "&Settings") items = items.mid(0, 1);
        menus << action->text() + ": " + items.join(", ");
    }
    EXPECT_EQ(menus,
              (QStringList{"&File: &Exit", "&Settings: &Edit filelist", "&?: &Help, &Info"}));
    EXPECT_EQ(main.sbStatus->toolTip(), "Aktuell bearbeitet Datei");

    // The whole chain, hidden and disabled controls included: a control out
    // of place there is out of place whenever it can take the focus.
    const QStringList designed = {"ListBox1",
                                  "DriveComboBox1",
                                  "DirectoryListBox1",
                                  "cmdStart",
                                  "cmdEnd",
                                  "cmdEdit",
                                  "Memo1",
                                  "chkSubs",
                                  "chkAskDel",
                                  "chkHidden",
                                  "chkAllowReadOnly",
                                  "chkAllDrives",
                                  "chkHD",
                                  "chkNW"};
    // Other widgets that take the focus are dropped from the chain before comparing. What is
    // tested is the order of the designed controls among themselves, and that none of them is
    // missing.
    QStringList chain;
    for (const QString& name : TabChain(main, false)) {
        if (designed.contains(name)) chain << name;
    }
    EXPECT_EQ(chain, designed);

    // Among the controls that take the focus in each state.
    EXPECT_EQ(TabChain(main), (QStringList{"ListBox1", "DriveComboBox1", "DirectoryListBox1",
                                           "cmdStart", "cmdEdit", "Memo1", "chkSubs", "chkAskDel",
                                           "chkHidden", "chkAllowReadOnly", "chkAllDrives"}));
    // With all drives on, the drive and directory lists fall out of the chain and the two drive
    // kinds join it at the end. The ASSERT after the click makes sure that the state was reached
    // before the order is judged.
    QTest::mouseClick(main.chkAllDrives, Qt::LeftButton);
    ASSERT_TRUE(main.chkAllDrives->isChecked());
    EXPECT_EQ(TabChain(main),
              (QStringList{"ListBox1", "cmdStart", "cmdEdit", "Memo1", "chkSubs", "chkAskDel",
                           "chkHidden", "chkAllowReadOnly", "chkAllDrives", "chkHD", "chkNW"}));
    QTest::mouseClick(main.chkAllDrives, Qt::LeftButton);
    ASSERT_FALSE(main.chkAllDrives->isChecked());

    for (int i = 0; i < 10; ++i) temp_.MakeFile("disk/F" + std::to_string(i) + ".BAK", "z");
    AnswerStartWithYes();
    answers_.Press(QMessageBox::Ok);
    QStringList running;
    QWidget* focused = nullptr;
    WhenTrue whileRunning([&] { return main.Running(); },
                          [&] {
                              running = TabChain(main);
                              focused = QApplication::focusWidget();
                          });
    PressStart();
    ASSERT_TRUE(whileRunning.Done());
    // During a run Tab moves between Cancel and the log alone, and the focus sits on Cancel, so
    // the run can be stopped from the keyboard.
    EXPECT_EQ(running, (QStringList{"cmdEnd", "Memo1"}));
    EXPECT_EQ(focused, main.cmdCancel);
}

}  // namespace
}  // namespace tidora
