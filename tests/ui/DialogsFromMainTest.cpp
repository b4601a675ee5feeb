// The list editor, the about box and Help as the main window opens them: by
// its button, its menu and a double click on its list, with every modal
// dialog answered through its controls.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <filesystem>

#include "UiTestSupport.h"
#include "WindowTest.h"
#include "settings/Settings.h"
#include "ui/HelpWindow.h"
#include "ui/PatternOrder.h"
#include "ui/TidoraWindows.h"
#include "ui/unitInfo.h"
#include "ui/unitList.h"
#include "ui/unitMain.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;
using test::ModalAnswerer;
using test::WhenTrue;

class DialogsFromMainTest : public test::WindowTest {
protected:
    // The system's locale, as the program has it.
    DialogsFromMainTest() : WindowTest(false) {}

    void WriteList(const std::vector<std::string>& patterns) {
        WriteSettings(temp_.Path("disk"), patterns);
    }

    std::vector<std::string> FileList() {
        std::vector<std::string> list;
        SettingsFile(ini_).LoadFileList(list);
        return list;
    }

    TfrmList& Editor() { return static_cast<TfrmList&>(*windows_.frmList); }
};

TEST_F(DialogsFromMainTest, EachWayIntoTheEditorEditsTheMainListAndSavesOnOk) {
    WriteList({"*.TMP"});
    TfrmMain& main = Open();
    ASSERT_EQ(main.PatternEntries(), QStringList{QStringLiteral("*.TMP")});

    // Added in the editor, then Ok: the main window's list and the file.
    // Each way adds one entry; the list after it is written out in full, so
    // that upper-casing and sorting are checked, not recomputed. The entries
    // sort alike in the C and the English collation.
    const struct {
        const char* way;
        std::function<void()> open;
        const char* typed;
        std::vector<std::string> after;
    } ways[] = {
        {"button",
         [&] { QTest::mouseClick(main.cmdFileList, Qt::LeftButton); },
         "*.bak",
         {"*.BAK", "*.TMP"}},
        {"menu", [&] { main.mmEditList->trigger(); }, "~*.*", {"*.BAK", "*.TMP", "~*.*"}},
        {"double click",
         [&] {
             const QRect row = main.lstPatterns->visualItemRect(main.lstPatterns->item(0));
             // A double click: the first click, then the second one.
             QTest::mouseClick(main.lstPatterns->viewport(), Qt::LeftButton, {}, row.center());
             QTest::mouseDClick(main.lstPatterns->viewport(), Qt::LeftButton, {}, row.center());
         },
         "*.$$$",
         {"*.$$$", "*.BAK", "*.TMP", "~*.*"}},
        {"double click below the entries",
         [&] {
             const QPoint below(10, main.lstPatterns->viewport()->height() - 5);
             QTest::mouseClick(main.lstPatterns->viewport(), Qt::LeftButton, {}, below);
             QTest::mouseDClick(main.lstPatterns->viewport(), Qt::LeftButton, {}, below);
         },
         "*.old",
         {"*.$$$", "*.BAK", "*.OLD", "*.TMP", "~*.*"}},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        ModalAnswerer answers;
        QString caption;
        answers.Then([&](QWidget* dialog) {
            ASSERT_EQ(dialog, windows_.frmList.get());
            caption = dialog->windowTitle();
            Editor().edEntry->setText(QString::fromLatin1(way.typed));
            QTest::mouseClick(Editor().cmdAdd, Qt::LeftButton);
            QTest::mouseClick(Editor().cmdOk, Qt::LeftButton);
        });
        way.open();
        EXPECT_EQ(answers.SeenDialogs().size(), 1u);
        EXPECT_TRUE(answers.Unexpected().empty());
        EXPECT_EQ(caption, QStringLiteral("Tidora 1.2  -  filelist"));

        QStringList shown;
        for (const std::string& e : way.after) shown << QString::fromStdString(e);
        EXPECT_EQ(main.PatternEntries(), shown);
        EXPECT_EQ(main.State().PatternList, way.after);
        EXPECT_EQ(FileList(), way.after);
    }
}

TEST_F(DialogsFromMainTest, CancelLeavesTheMainListAndTheFile) {
    WriteList({"*.TMP", "*.BAK"});
    TfrmMain& main = Open();
    const QStringList before = main.PatternEntries();
    const std::string fileBefore = temp_.Read("config/Tidora.INI");

    {
        ModalAnswerer answers;
        answers.Then([&](QWidget*) {
            Editor().edEntry->setText(QStringLiteral("*.old"));
            QTest::mouseClick(Editor().cmdAdd, Qt::LeftButton);
            Editor().lstEntries->setCurrentRow(0);
            QTest::mouseClick(Editor().cmdDel, Qt::LeftButton);
            QTest::mouseClick(Editor().cmdCancel, Qt::LeftButton);
        });
        main.cmdEditClick();
        EXPECT_EQ(answers.SeenDialogs().size(), 1u);
        EXPECT_TRUE(answers.Unexpected().empty());
    }
    EXPECT_EQ(main.PatternEntries(), before);
    EXPECT_EQ(temp_.Read("config/Tidora.INI"), fileBefore);

    // The next opening shows the unchanged list; the close box changes nothing either.
    QStringList shownAgain;
    {
        ModalAnswerer answers;
        answers.Then([&](QWidget*) {
            shownAgain = ListEntries(*Editor().lstEntries);
            Editor().close();
        });
        main.mmEditClick();
        EXPECT_EQ(answers.SeenDialogs().size(), 1u);
    }
    EXPECT_EQ(shownAgain, before);
    EXPECT_EQ(main.PatternEntries(), before);
    EXPECT_EQ(temp_.Read("config/Tidora.INI"), fileBefore);
}

TEST_F(DialogsFromMainTest, EditorCannotBeOpenedDuringARunButHelpCan) {
    for (int i = 0; i < 40; ++i) temp_.MakeFile("disk/F" + std::to_string(i) + ".BAK", "z");
    WriteList({"*.BAK"});
    TfrmMain& main = Open();

    ModalAnswerer answers;
    answers.Click("cmdYes");         // the start dialog
    answers.Press(QMessageBox::Ok);  // the totals
    bool tried = false;
    WhenTrue duringRun([&] { return main.Running(); },
                       [&] {
                           main.cmdEditClick();
                           main.mmEditList->trigger();
                           main.ListBox1DblClick();
                           main.mmInfo->trigger();
                           main.mmHelpTopics->trigger();
                           tried = true;
                       });
    QTest::mouseClick(main.cmdStart, Qt::LeftButton);

    ASSERT_TRUE(tried);
    // Only the start dialog and the totals were seen: no editor, no about box.
    ASSERT_EQ(answers.SeenDialogs().size(), 2u);
    EXPECT_EQ(answers.SeenDialogs()[0].Title, QStringLiteral("Tidora 1.2 - Startinformation"));
    EXPECT_TRUE(answers.SeenDialogs()[1].Text.startsWith(QStringLiteral("Files found")));
    EXPECT_TRUE(answers.Unexpected().empty());
    EXPECT_FALSE(windows_.frmList->isVisible());
    EXPECT_TRUE(main.isVisible());
    auto* help = main.findChild<HelpWindow*>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->windowTitle().startsWith(QStringLiteral("Tidora 1.2 - Help")));
}

TEST_F(DialogsFromMainTest, AboutBoxHidesTheMainWindowWhichReloadsWhenShownAgain) {
    WriteList({"*.TMP"});
    TfrmMain& main = Open();

    ModalAnswerer answers;
    bool mainHidden = false;
    QString caption, version;
    answers.Then([&](QWidget* box) {
        ASSERT_EQ(box, windows_.frmInfo.get());
        mainHidden = !main.isVisible();
        caption = box->windowTitle();
        version = static_cast<TfrmInfo*>(box)->Version->text();
        // Meanwhile the settings file changes (say, a second copy of Tidora).
        SettingsFile(ini_).SaveFileList({"*.NEW", "*.OLD"});
        QTest::mouseClick(static_cast<TfrmInfo*>(box)->OKButton, Qt::LeftButton);
    });
    main.mmInfo->trigger();

    EXPECT_TRUE(mainHidden);
    EXPECT_EQ(caption, QStringLiteral("Tidora 1.2 - Info"));
    EXPECT_EQ(version, QStringLiteral("Version  1.2"));
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(main.PatternEntries(),
              (QStringList{QStringLiteral("*.NEW"), QStringLiteral("*.OLD")}));
    EXPECT_TRUE(answers.Unexpected().empty());
}

TEST_F(DialogsFromMainTest, F1OpensTheHelpCentredOnTheWindowAndEscOrCtrlWCloseIt) {
    WriteList({"*.TMP"});
    TfrmMain& main = Open();
    const QRect screen = main.screen()->availableGeometry();
    // Off the screen's centre with room for the help around it, then in a
    // corner, where the help stays whole on the screen.
    const struct {
        QKeySequence close;
        QPoint at;
        bool centred;
    } cases[] = {{QKeySequence(Qt::Key_Escape), screen.center() - QPoint(340, 220), true},
                 {QKeySequence(Qt::CTRL | Qt::Key_W), screen.topLeft(), false}};
    for (const auto& [close, at, centred] : cases) {
        SCOPED_TRACE(close.toString().toStdString());
        main.move(at);
        QApplication::processEvents();
        QApplication::setActiveWindow(&main);
        QTest::keyClick(main.lstPatterns, Qt::Key_F1);
        auto* help = main.findChild<HelpWindow*>();
        ASSERT_NE(help, nullptr);
        ASSERT_TRUE(help->isVisible());
        // Within the rounding of two centres.
        const int offCentre =
            (help->frameGeometry().center() - main.frameGeometry().center()).manhattanLength();
        if (centred) {
            EXPECT_LE(offCentre, 4);
        }
        EXPECT_TRUE(screen.contains(help->frameGeometry()))
            << help->frameGeometry().x() << "," << help->frameGeometry().y() << " "
            << help->frameGeometry().width() << "x" << help->frameGeometry().height();
        // As the window manager does with a new window; offscreen, the
        // main window would stay the active one.
        QApplication::setActiveWindow(help);
        QTest::keySequence(help->Browser, close);
        EXPECT_FALSE(help->isVisible());
    }
}

}  // namespace
}  // namespace tidora
