// The start dialog: its summary of the target and the options, and a run
// that goes over the directory the dialog showed and nothing else. When that
// directory is changed while the dialog is open, Yes runs nothing, says why
// and leaves the selection and the settings file as they were.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "WindowTest.h"
#include "settings/Settings.h"
#include "ui/DirectoryListBox.h"
#include "ui/TidoraWindows.h"
#include "ui/UnitStart.h"
#include "ui/unitMain.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;
using test::ModalAnswerer;

// Opens the main window on a prepared settings file, clicks Start and compares files, settings and
// window state once the dialogs have closed. The click on cmdStart does not return while a modal
// dialog is open, so the steps for the dialogs are queued in a ModalAnswerer beforehand and run
// inside them: the first acts on the start dialog, a second one dismisses the message that
// follows. Tests that loop over cases empty windows_ at the end of each round, so that the next
// Open starts afresh. The summary text for drives and long lists is checked without a window,
// straight from StartSummaryLines.
class UnitStartTest : public test::WindowTest {
protected:
    // The system's locale, as the program has it.
    UnitStartTest() : WindowTest(false) {}

    // Writes the settings before the window is opened, because the window takes its directory and
    // patterns from that file. Called the other way round, it would come up without lastDirectory
    // selected.
    TfrmMain& Open(const std::string& lastDirectory,
                   const std::vector<std::string>& patterns = {"*.BAK"}) {
        WriteSettings(lastDirectory, patterns);
        return WindowTest::Open();
    }
};

// A directory removed and made again at the same path after it was
// selected: Start takes the identity it has when pressed, so the new one is
// what the dialog shows and what the run goes over.
TEST_F(UnitStartTest, ADirectoryMadeAgainBeforeStartIsTheOneConfirmed) {
    temp_.MakeFile("disk/w/tree/old.bak", "o");
    const std::string target = temp_.Path("disk/w/tree");
    TfrmMain& main = Open(target);
    ASSERT_EQ(main.lstDirectory->Directory(), target);
    fs::rename(target, temp_.Path("disk/w/moved"));
    temp_.MakeFile("disk/w/tree/new.bak", "n");

    ModalAnswerer answers;
    answers.Click(QStringLiteral("cmdYes"));
    answers.Press(QMessageBox::Ok);
    QTest::mouseClick(main.cmdStart, Qt::LeftButton);
    ASSERT_EQ(answers.SeenDialogs().size(), 2u);
    EXPECT_TRUE(answers.SeenDialogs()[1].Text.startsWith("Files found      :          1"))
        << answers.SeenDialogs()[1].Text.toStdString();
    EXPECT_FALSE(temp_.Exists("disk/w/tree/new.bak"));
    EXPECT_TRUE(temp_.Exists("disk/w/moved/old.bak"));
}

TEST_F(UnitStartTest, ATargetChangedDuringTheDialogIsNotRun) {
    const std::string gone =
        "  does not exist any more.\nNothing was deleted. Select another directory and press "
        "Start.";
    const std::string replaced =
        "  is not the one you confirmed any more: it was moved or replaced.\nNothing was "
        "deleted. Select the directory again and press Start.";
    const struct {
        const char* name;
        std::function<void(test::TempDir&)> change;
        const std::string& message;
        std::vector<std::string> moved;  // where the confirmed tree's files are now
    } cases[] = {
        {"removed", [](test::TempDir& t) { fs::remove_all(t.Path("disk/w/p/tree")); }, gone, {}},
        {"renamed away",
         [](test::TempDir& t) { fs::rename(t.Path("disk/w/p/tree"), t.Path("disk/w/p/moved")); },
         gone,
         {"disk/w/p/moved/mine.bak", "disk/w/p/moved/sub/deep.bak"}},
        {"an ancestor renamed and replaced by a link elsewhere",
         [](test::TempDir& t) {
             fs::rename(t.Path("disk/w/p"), t.Path("disk/w/q"));
             fs::create_directory_symlink(t.Path("disk/outside"), t.Path("disk/w/p"));
         },
         replaced,
         {"disk/w/q/tree/mine.bak", "disk/w/q/tree/sub/deep.bak"}},
        {"a new directory of the same name",
         [](test::TempDir& t) {
             fs::rename(t.Path("disk/w/p/tree"), t.Path("disk/w/p/moved"));
             t.MakeFile("disk/w/p/tree/new.bak", "n");
         },
         replaced,
         {"disk/w/p/moved/mine.bak", "disk/w/p/tree/new.bak"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(temp_.Path("disk"));
        temp_.MakeFile("disk/w/p/tree/mine.bak", "m");
        temp_.MakeFile("disk/w/p/tree/sub/deep.bak", "d");
        temp_.MakeFile("disk/outside/tree/theirs.bak", "t");
        temp_.MakeFile("disk/keep/important.bak", "i");
        temp_.MakeFile("disk/work/sibling.bak", "s");
        fs::current_path(temp_.Path("disk"));
        const std::string target = temp_.Path("disk/w/p/tree");
        TfrmMain& main = Open(target);
        ASSERT_EQ(main.lstDirectory->Directory(), target);
        const std::string iniBefore = temp_.Read("config/Tidora.INI");

        ModalAnswerer answers;
        answers.Then([&](QWidget* dialog) {
            c.change(temp_);
            QTest::mouseClick(dialog->findChild<QPushButton*>("cmdYes"), Qt::LeftButton);
        });
        answers.Press(QMessageBox::Ok);
        QTest::mouseClick(main.cmdStart, Qt::LeftButton);

        ASSERT_EQ(answers.SeenDialogs().size(), 2u);
        EXPECT_EQ(answers.SeenDialogs()[1].Text.toStdString(),
                  "The directory  " + target + c.message);
        EXPECT_TRUE(answers.Unexpected().empty());
        // Nothing was deleted anywhere, the moved directory included.
        for (const char* kept :
             {"disk/outside/tree/theirs.bak", "disk/keep/important.bak", "disk/work/sibling.bak"})
            EXPECT_TRUE(temp_.Exists(kept)) << kept;
        for (const std::string& moved : c.moved) EXPECT_TRUE(temp_.Exists(moved)) << moved;
        // No run, no fallback: the selection and the file are the user's to change.
        EXPECT_FALSE(main.RunActive());
        EXPECT_TRUE(main.cmdStart->isEnabled());
        EXPECT_EQ(main.State().Log.Count(), 0u);
        EXPECT_EQ(main.lstDirectory->Directory(), target);
        EXPECT_EQ(main.State().Options.LastDirectory, target);
        EXPECT_EQ(temp_.Read("config/Tidora.INI"), iniBefore);
        windows_ = {};
    }
}

TEST_F(UnitStartTest, AnUnchangedTargetIsRunEvenWhenTheSettingsNameAnother) {
    // The reload after the dialog may find another directory in the file (a
    // second instance saved it): the run still goes over the one shown.
    temp_.MakeFile("disk/mine/a.bak", "a");
    temp_.MakeFile("disk/other/b.bak", "b");
    TfrmMain& main = Open(temp_.Path("disk/mine"));
    ModalAnswerer answers;
    answers.Then([&](QWidget* dialog) {
        EngineState other;
        other.Options.LastDirectory = temp_.Path("disk/other");
        other.Options.ConfirmDelete = false;
        SettingsFile(ini_).SaveSettings(other);
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdYes"), Qt::LeftButton);
    });
    answers.Press(QMessageBox::Ok);
    QTest::mouseClick(main.cmdStart, Qt::LeftButton);
    ASSERT_EQ(answers.SeenDialogs().size(), 2u);
    EXPECT_TRUE(answers.SeenDialogs()[1].Text.startsWith("Files found      :          1"));
    EXPECT_FALSE(temp_.Exists("disk/mine/a.bak"));
    EXPECT_TRUE(temp_.Exists("disk/other/b.bak"));
    EXPECT_EQ(main.lstDirectory->Directory(), temp_.Path("disk/mine"));
}

// The file edited by hand (or by a second instance) before Start: Start
// reads it as it is then, the dialog shows it, and Yes runs it.
TEST_F(UnitStartTest, OptionsChangedInTheFileBeforeStartAreShownAndRun) {
    temp_.MakeFile("disk/mine/a.bak", "a");
    temp_.MakeFile("disk/mine/.h.bak", "h");
    TfrmMain& main = Open(temp_.Path("disk/mine"));
    EngineState edited;
    edited.Options.LastDirectory = temp_.Path("disk/mine");
    edited.Options.ConfirmDelete = false;
    edited.Options.IncludeHiddenFiles = true;
    SettingsFile(ini_).SaveSettings(edited);

    QString summary;
    ModalAnswerer answers;
    answers.Then([&](QWidget* dialog) {
        summary = dialog->findChild<QPlainTextEdit*>("Memo1")->toPlainText();
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdYes"), Qt::LeftButton);
    });
    answers.Press(QMessageBox::Ok);
    QTest::mouseClick(main.cmdStart, Qt::LeftButton);
    EXPECT_TRUE(summary.contains("Include hidden files   :  YES")) << summary.toStdString();
    ASSERT_EQ(answers.SeenDialogs().size(), 2u);
    EXPECT_TRUE(answers.SeenDialogs()[1].Text.startsWith("Files found      :          2"))
        << answers.SeenDialogs()[1].Text.toStdString();
    EXPECT_FALSE(temp_.Exists("disk/mine/.h.bak"));
    EXPECT_TRUE(main.chkHidden->isChecked());
}

// Lines beyond the first version's summary (here the trash's) are never
// below its visible part: the summary grows until every line shows. The
// first version's own summary keeps its size, and a long list scrolls.
TEST_F(UnitStartTest, EveryLineOfALongerSummaryShows) {
    std::vector<std::string> patterns;
    for (int i = 0; i < 20; ++i) patterns.push_back("*." + std::to_string(i));
    for (const bool trash : {true, false}) {
        SCOPED_TRACE(trash ? "trash" : "first version");
        WriteSettings(temp_.Path("disk"), patterns,
                      [trash](CleanupOptions& options) { options.MoveToTrash = trash; });
        TfrmMain& main = WindowTest::Open();
        int scrollRange = -1;
        QSize size;
        ModalAnswerer answers;
        answers.Then([&](QWidget* dialog) {
            auto* memo = dialog->findChild<QPlainTextEdit*>("Memo1");
            scrollRange = memo->verticalScrollBar()->maximum();
            size = dialog->size();
            QTest::mouseClick(dialog->findChild<QPushButton*>("cmdNo"), Qt::LeftButton);
        });
        QTest::mouseClick(main.cmdStart, Qt::LeftButton);
        if (trash) {
            EXPECT_EQ(scrollRange, 0);
            EXPECT_GT(size.height(), 308);
        } else {
            EXPECT_GT(scrollRange, 0);
            EXPECT_EQ(size, QSize(495, 308));
        }
        windows_ = {};
    }
}

// The three files tell the possible errors apart. With *.BAK and disk/mine shown, a.bak is what
// Yes would cover, b.txt is matched only by the new list *.*, and c.bak lies outside the shown
// directory, where the all drives case would reach it.
TEST_F(UnitStartTest, OptionsOrListChangedInTheFileDuringTheDialogAreNotRun) {
    // The window reads the file again when the dialog shows it: what a second
    // instance saved meanwhile was never shown, so Yes does not cover it.
    const struct {
        const char* name;
        // Gets the shown directory too, so that a case can save it unchanged and differ in the
        // drive options alone.
        std::function<void(SettingsFile&, const std::string&)> change;
    } cases[] = {
        {"another list", [](SettingsFile& f, const std::string&) { f.SaveFileList({"*.*"}); }},
        {"all drives",
         [](SettingsFile& f, const std::string& dir) {
             EngineState s;
             s.Options.LastDirectory = dir;
             s.Options.ConfirmDelete = false;
             s.Options.AllDrives = true;
             s.Options.LokalHarddisks = true;
             f.SaveSettings(s);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_.MakeFile("disk/mine/a.bak", "a");
        temp_.MakeFile("disk/mine/b.txt", "b");
        temp_.MakeFile("disk/c.bak", "c");
        TfrmMain& main = Open(temp_.Path("disk/mine"));
        ModalAnswerer answers;
        answers.Then([&](QWidget* dialog) {
            // A second SettingsFile on the same path plays the other instance; the window's own
            // one knows nothing of the change.
            SettingsFile file(ini_);
            c.change(file, temp_.Path("disk/mine"));
            QTest::mouseClick(dialog->findChild<QPushButton*>("cmdYes"), Qt::LeftButton);
        });
        answers.Press(QMessageBox::Ok);
        QTest::mouseClick(main.cmdStart, Qt::LeftButton);
        ASSERT_EQ(answers.SeenDialogs().size(), 2u);
        EXPECT_EQ(answers.SeenDialogs()[1].Text,
                  "The options or the filelist were changed while the start dialog was open.\n"
                  "Nothing was deleted.");
        for (const char* kept : {"disk/mine/a.bak", "disk/mine/b.txt", "disk/c.bak"})
            EXPECT_TRUE(temp_.Exists(kept)) << kept;
        EXPECT_FALSE(main.RunActive());
        windows_ = {};
    }
}

TEST_F(UnitStartTest, AfterARunTheFocusIsOnStart) {
    // Not on Filelist, where the next Enter would open the editor.
    temp_.MakeFile("disk/t/a.bak", "a");
    TfrmMain& main = Open(temp_.Path("disk/t"));
    main.activateWindow();
    ModalAnswerer answers;
    answers.Click("cmdYes");
    answers.Press(QMessageBox::Ok);
    QTest::mouseClick(main.cmdStart, Qt::LeftButton);
    // The summary and the closing message must both have been answered before the focus is looked
    // at.
    ASSERT_EQ(answers.SeenDialogs().size(), 2u);
    EXPECT_EQ(main.focusWidget(), main.cmdStart);
}

TEST_F(UnitStartTest, BlankEntriesInTheFileAreNoPatterns) {
    // " " and "" (Number above the File keys) would both match ".x".
    temp_.MakeFile("disk/t/.x", "x");
    temp_.MakeFile("disk/t/a.bak", "a");
    // Two of the three entries are blank, one of spaces and one a tab, and *.BAK stands between
    // them. That way neither a blank first nor a blank last entry may hide the real one.
    TfrmMain& main = Open(temp_.Path("disk/t"), {"   ", "*.BAK", "\t"});
    std::string ini = temp_.Read("config/Tidora.INI");
    // Raises the count without adding a key, so the fourth entry is read as an empty string. The 8
    // is the length of "Number=3", and the new text is just as long.
    ini.replace(ini.find("Number=3"), 8, "Number=4");
    fs::remove(ini_);
    temp_.MakeFile("config/Tidora.INI", ini);
    // Hiding and showing makes the window read the changed file; until then it still holds the
    // list from opening.
    main.hide();
    main.show();
    QApplication::processEvents();
    EXPECT_EQ(main.PatternEntries(), QStringList{QStringLiteral("*.BAK")});

    ModalAnswerer answers;
    QString summary;
    answers.Then([&](QWidget* dialog) {
        summary = dialog->findChild<QPlainTextEdit*>("Memo1")->toPlainText();
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdYes"), Qt::LeftButton);
    });
    answers.Press(QMessageBox::Ok);
    QTest::mouseClick(main.cmdStart, Qt::LeftButton);
    // The label "Filesnames to delete", three spaces, the colon and two more spaces make 26
    // characters, so the pattern is indented to the column where the values start. The count is 1,
    // not 4: blank entries are not counted either.
    EXPECT_TRUE(
        summary.endsWith("Filesnames to delete   :  1 file(s)\n" + QString(26, ' ') + "*.BAK"))
        << summary.toStdString();
    EXPECT_TRUE(temp_.Exists("disk/t/.x"));
    EXPECT_FALSE(temp_.Exists("disk/t/a.bak"));
}

// The warning names just the patterns that are too wide: in the third case * and ?*.* but not A*.
// With one such pattern the verb is "matches", with several it is "match".
TEST_F(UnitStartTest, APatternMatchingAlmostEverythingAddsAWarningAndNoStaysDefault) {
    const struct {
        std::vector<std::string> patterns;
        QString warning;  // the line after the pattern lines, empty for none
    } cases[] = {
        {{"*.BAK", "~*.*"}, {}},
        {{"*.*", "*.BAK"}, QStringLiteral("WARNING: *.* matches almost every file name !")},
        {{"*", "?*.*", "A*"}, QStringLiteral("WARNING: *, ?*.* match almost every file name !")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patterns.front());
        temp_.MakeFile("disk/t/a.bak", "a");
        TfrmMain& main = Open(temp_.Path("disk/t"), c.patterns);
        ModalAnswerer answers;
        QStringList lines;
        QWidget* focus = nullptr;
        bool noIsDefault = false;
        // The values are taken while the dialog is open, because the click on cmdStart returns
        // only after it has closed.
        answers.Then([&](QWidget* dialog) {
            lines = dialog->findChild<QPlainTextEdit*>("Memo1")->toPlainText().split('\n');
            focus = QApplication::focusWidget();
            noIsDefault = dialog->findChild<QPushButton*>("cmdNo")->isDefault();
            // Sent to the dialog and not to a button, so that the dialog decides what Enter means.
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        QTest::mouseClick(main.cmdStart, Qt::LeftButton);
        const qsizetype patternLines = static_cast<qsizetype>(c.patterns.size());
        // Seven lines come before the patterns. The cases give 7+2 = 9, 7+2+1 = 10 and 7+3+1 = 11
        // lines. If the dialog never opened, lines is empty and the test stops before indexing it.
        ASSERT_EQ(lines.size(), 7 + patternLines + (c.warning.isEmpty() ? 0 : 1));
        // Index 6 is the last line before the patterns, so 6 plus their number is the last pattern
        // line, for two patterns index 8. It is indented like the first.
        EXPECT_TRUE(lines[6 + patternLines].startsWith(QString(26, ' ')));
        if (!c.warning.isEmpty()) {
            EXPECT_EQ(lines.last(), c.warning);
        }
        EXPECT_EQ(focus, windows_.frmStart->cmdNo);
        EXPECT_TRUE(noIsDefault);
        // A fixed size: resized, its buttons vanished.
        EXPECT_EQ(windows_.frmStart->minimumSize(), windows_.frmStart->maximumSize());
        EXPECT_TRUE(temp_.Exists("disk/t/a.bak"));  // Enter answered No
        windows_ = {};
    }
}

}  // namespace
}  // namespace tidora
