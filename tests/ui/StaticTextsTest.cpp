// Every fixed text of the four windows, read from the real widgets: the
// captions, group boxes, labels, check boxes, buttons, menus and the status
// bar's tooltip. The odd spellings ("choosen", "waranty", "lokal", "Aktuell
// bearbeitet Datei") are the program's own and must not be corrected.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <map>

#include "UiTestSupport.h"
#include "WindowTest.h"
#include "ui/unitMain.h"

namespace tidora {
namespace {

// The window's own caption is kept under this name.
const QString kCaption = QStringLiteral("(caption)");

// The fixed text of a named object: what a user reads on it.
QString TextOf(const QObject& object) {
    // No class tested here derives from another one in the list, so the order of the casts doesn't
    // change the result. QAbstractButton covers push buttons and check boxes alike.
    if (auto* box = qobject_cast<const QGroupBox*>(&object)) return box->title();
    if (auto* button = qobject_cast<const QAbstractButton*>(&object)) return button->text();
    if (auto* label = qobject_cast<const QLabel*>(&object)) return label->text();
    if (auto* menu = qobject_cast<const QMenu*>(&object)) return menu->title();
    if (auto* action = qobject_cast<const QAction*>(&object)) return action->text();
    // Other kinds of object, such as layouts, give an empty string but still get an entry in the
    // map if they are named.
    return {};
}

// Every named object of a window with a text, by object name.
using Texts = std::map<QString, QString>;
Texts TextsOf(const QWidget& window) {
    Texts texts{{kCaption, window.windowTitle()}};
    // findChildren searches the whole tree, so controls inside group boxes are found too. If two
    // objects share a name, the one found later replaces the earlier.
    for (const QObject* child : window.findChildren<QObject*>()) {
        if (!child->objectName().isEmpty()) texts[child->objectName()] = TextOf(*child);
    }
    return texts;
}

// Names are object names as set on the widgets, which need not match the members that hold them.
struct Expected {
    const char* name;
    const char* text;
};

// Checks one way only: each expected entry must be in the window, but further objects in seen are
// ignored. A new control is thus not covered until it is added to its table.
void ExpectTexts(const Texts& seen, std::initializer_list<Expected> expected) {
    for (const Expected& e : expected) {
        // fromLatin1 turns each byte into one character. That suits the ASCII texts of the tables;
        // a letter beyond ASCII in a UTF-8 source would become two characters and not match.
        const auto it = seen.find(QString::fromLatin1(e.name));
        // Stops at the first missing name, because the next line dereferences the iterator. It
        // leaves only this helper; the calling test goes on.
        ASSERT_NE(it, seen.end()) << e.name;
        // A wrong text doesn't end the loop, so one run reports all the differing texts up to a
        // missing name.
        EXPECT_EQ(it->second, QString::fromLatin1(e.text)) << e.name;
    }
}

class StaticTextsTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The settings are written before the window is opened on them.
        WriteSettings(temp_.Path("disk"), {"*.BAK"});
        Open();
    }

    // The texts of the modal dialog that trigger opens, closed by its button
    // named closer.
    Texts TextsOfDialog(const std::function<void()>& trigger, const QString& closer) {
        Texts texts;
        // Queued before the trigger: a modal dialog runs its own event loop, so trigger() may not
        // return until the handler has closed the dialog.
        answers_.Then([&](QWidget* dialog) {
            // Read while the dialog is still open, before the click that closes it.
            texts = TextsOf(*dialog);
            // closer must be the object name of a push button in this dialog; for any other name
            // findChild returns null.
            QTest::mouseClick(dialog->findChild<QPushButton*>(closer), Qt::LeftButton);
        });
        trigger();
        // The handler writes to the local texts, so the function waits until it has been used up
        // before returning them.
        EXPECT_TRUE(test::WaitUntil([&] { return answers_.Pending() == 0; }));
        EXPECT_TRUE(answers_.Unexpected().empty());
        return texts;
    }
};

TEST_F(StaticTextsTest, MainWindow) {
    // The ampersands belong to the compared text. "Include s&ubdirectories" makes U the shortcut
    // letter, so moving the ampersand fails the test even though the words stay the same. The
    // three result labels are expected to be empty because no run has taken place.
    ExpectTexts(TextsOf(Main()), {
                                     {"(caption)", "Tidora 1.2"},
                                     {"GroupBox1", "Drive / Directory:"},
                                     {"GroupBox2", "Filenames to delete:"},
                                     {"GroupBox4", "Options:"},
                                     {"chkSubs", "Include s&ubdirectories"},
                                     {"chkAskDel", "Confirm file &deleting"},
                                     {"chkHidden", "Include &hidden files"},
                                     {"chkAllowReadOnly", "Include &Read-Only files"},
                                     {"chkAllDrives", "All dri&ves (without Floppy/CD-ROM)"},
                                     {"chkHD", "All l&okal harddrives"},
                                     {"chkNW", "All &networkdrives"},
                                     {"GroupBox3", "Selected drive / directory"},
                                     {"GroupBox5", "Status of last Cleanup:"},
                                     {"Label1", "Files found :"},
                                     {"Label2", "Files deleted :"},
                                     {"Label3", "Bytes deleted :"},
                                     {"lbfoundfiles", ""},
                                     {"lbAnzahl", ""},
                                     {"lbAnzahlBytes", ""},
                                     {"GroupBox6", "Progress"},
                                     {"cmdStart", "St&art"},
                                     {"cmdEnd", "&Cancel"},
                                     {"cmdEdit", "File&list"},
                                     {"mmDatei", "&File"},
                                     {"mmEnd", "&Exit"},
                                     {"mmEinstell", "&Settings"},
                                     {"mmEdit", "&Edit filelist"},
                                     {"mmHelp", "&?"},
                                     {"mmHilfe", "&Help"},
                                     {"mmInfo", "&Info"},
                                 });
    // TextOf reads titles and texts but no tooltips, so this one is checked apart from the table.
    EXPECT_EQ(Main().sbStatus->toolTip(), QStringLiteral("Aktuell bearbeitet Datei"));
}

TEST_F(StaticTextsTest, StartDialog) {
    // Closed with cmdNo, so the options are not confirmed and the test has no run to wait for.
    const Texts texts = TextsOfDialog([&] { QTest::mouseClick(Main().cmdStart, Qt::LeftButton); },
                                      QStringLiteral("cmdNo"));
    // Label1 to Label3 are also names in the main window. They don't clash, since each map is
    // built from one window.
    ExpectTexts(texts, {
                           {"(caption)", "Tidora 1.2 - Startinformation"},
                           {"Label1", "These are your choosen options:"},
                           {"Label2", "Are you sure to start with these options ?"},
                           {"Label3", "( No waranty for unintentional deleted files )"},
                           {"cmdYes", "&Yes (on your own risk)"},
                           {"cmdNo", "&No"},
                       });
}

TEST_F(StaticTextsTest, ListEditor) {
    // Leaves through cmdCancel rather than cmdOk, as the test only reads the editor and has no
    // list to accept.
    const Texts texts =
        TextsOfDialog([&] { QTest::mouseClick(Main().cmdFileList, Qt::LeftButton); },
                      QStringLiteral("cmdCancel"));
    ExpectTexts(texts, {
                           {"(caption)", "Tidora 1.2  -  filelist"},
                           {"GroupBox1", "Filename to delete:"},
                           {"GroupBox2", "Actual Filelist:"},
                           {"cmdAdd", "&Add"},
                           {"cmdDel", "&Remove"},
                           {"cmdOk", "&Ok"},
                           {"cmdCancel", "&Cancel"},
                       });
}

TEST_F(StaticTextsTest, AboutBox) {
    const Texts texts =
        TextsOfDialog([&] { Main().mmInfo->trigger(); }, QStringLiteral("OKButton"));
    // Spaces are compared exactly, so the two in "Version  1.2" count.
    ExpectTexts(texts, {
                           {"(caption)", "Tidora 1.2 - Info"},
                           {"ProductName", "Tidora"},
                           {"Version", "Version  1.2"},
                           {"OKButton", "OK"},
                       });
}

}  // namespace
}  // namespace tidora
