// The pattern list editor, driven as a user drives it: typing, clicking the
// buttons and the list, closing. The main window is a small stand-in that
// keeps its list the way the main window does; the settings file is a real
// one in a temporary directory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "settings/Settings.h"
#include "ui/MainWindowLink.h"
#include "ui/PatternOrder.h"
#include "ui/unitList.h"

namespace tidora {
namespace {

// Holds the list in the two places the editor works with: entries in memory and a real settings
// file at iniPath. The tests read both to see what the editor handed back and what it wrote.
class FakeMainWindow : public MainWindowLink {
public:
    explicit FakeMainWindow(const QString& iniPath) : settings_(iniPath.toStdString()) {}

    QString ApplicationTitle() const override { return QStringLiteral("Tidora 1.2"); }
    QString MainCaption() const override { return QStringLiteral("Tidora 1.2"); }
    QStringList PatternEntries() const override { return entries; }
    // Sorts on the way in, so entries compares equal to a sorted list whatever order the editor
    // passes.
    void ReplacePatternEntries(const QStringList& replacement) override {
        entries = replacement;
        SortPatterns(entries);
    }
    SettingsFile& Settings() override { return settings_; }
    void ShowMainWindow() override { ++shown; }

    QStringList entries;
    int shown = 0;

private:
    SettingsFile settings_;
};

// Each test gets its own directory, main window and dialog. The usual course is StartWith to fill
// list and file, Open, some typing and clicking, then a comparison of Shown() with the main
// window's entries or the file. The dialog refers to *main_ and must not outlive it.
class ListEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so no test meets the null
        // pointers left behind.
        ASSERT_TRUE(dir_.isValid());
        // Only the name is made here. The file itself first appears when something is saved, which
        // StartWith does.
        iniPath_ = dir_.filePath(QStringLiteral("Tidora.INI"));
        main_ = std::make_unique<FakeMainWindow>(iniPath_);
        dialog_ = std::make_unique<TfrmList>(*main_);
    }

    void TearDown() override {
        // The dialog goes first, while the main window it refers to still exists. What it left in
        // the event queue is then handled before the next test.
        dialog_.reset();
        QApplication::processEvents();
    }

    // The list as the main window and the file hold it before the dialog opens.
    void StartWith(const QStringList& entries) {
        std::vector<std::string> lines;
        for (const QString& e : entries) lines.push_back(e.toStdString());
        main_->Settings().SaveFileList(lines);
        // The file has the entries in the order given, while this list is sorted, as
        // ReplacePatternEntries would leave it. A test may therefore pass them unsorted.
        main_->entries = entries;
        SortPatterns(main_->entries);
    }

    void Open() {
        dialog_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
        // Settles the focus and selection that showing the dialog may have queued, so that the
        // tests start from a quiet state.
        QApplication::processEvents();
    }

    // Typing replaces the field's text. QTest types ASCII only; other
    // characters arrive as an input method would deliver them.
    void Type(const QString& text) {
        // Moves the focus to the field, so a test that needs it on a button has to set it there
        // after typing. An empty text types nothing and leaves the old one in place, selected.
        dialog_->edEntry->setFocus();
        dialog_->edEntry->selectAll();
        for (QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClicks(dialog_->edEntry, QString(c));
            } else {
                // insert() replaces the selection just as a key press does, so a text that starts
                // with such a character, like "äpfel*.tmp", also clears the old one.
                dialog_->edEntry->insert(QString(c));
            }
        }
    }

    void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    void ClickRow(int row) {
        QListWidget* box = dialog_->lstEntries;
        // Item rectangles are in the coordinates of the viewport, which is why the click goes
        // there and not to the list box. The row must exist and be scrolled into view, or the
        // click hits no item.
        const QRect rect = box->visualItemRect(box->item(row));
        QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, rect.center());
    }

    QStringList Shown() const { return ListEntries(*dialog_->lstEntries); }

    // A file that is missing or can't be opened gives the same empty result as an empty one.
    QByteArray FileBytes() const {
        QFile file(iniPath_);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll();
    }

    // Reads the list back through the settings class and not from the bytes, so a comparison also
    // shows that what was written can be loaded again.
    QStringList FileList() {
        std::vector<std::string> lines;
        main_->Settings().LoadFileList(lines);
        QStringList entries;
        for (const std::string& line : lines) entries.append(QString::fromStdString(line));
        return entries;
    }

    QTemporaryDir dir_;
    QString iniPath_;
    std::unique_ptr<FakeMainWindow> main_;
    std::unique_ptr<TfrmList> dialog_;
};

TEST_F(ListEditorTest, LaysOutTheDialogAsDesigned) {
    Open();
    EXPECT_EQ(dialog_->size(), QSize(360, 220));
    // A size in pixels does not change with the resolution of the screen, which the fixed geometry
    // below relies on.
    EXPECT_EQ(dialog_->font().pixelSize(), 11);

    struct Control {
        const char* name;
        QRect geometry;
        // Null for the edit field and the list box, which have no caption. The text is only read
        // for buttons and group boxes.
        const char* text;
    };
    const Control controls[] = {
        {"GroupBox1", {8, 16, 121, 49}, "Filename to delete:"},
        {"Edit1", {16, 32, 105, 21}, nullptr},
        {"cmdAdd", {136, 24, 65, 25}, "&Add"},
        {"cmdDel", {136, 72, 65, 25}, "&Remove"},
        {"GroupBox2", {208, 16, 145, 161}, "Actual Filelist:"},
        {"ListBox1", {216, 32, 129, 137}, nullptr},
        {"cmdOk", {32, 184, 73, 25}, "&Ok"},
        {"cmdCancel", {128, 184, 73, 25}, "&Cancel"},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        auto* widget = dialog_->findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(widget, nullptr);
        // The edit field and the list box are children of the dialog too, although they lie inside
        // the frames: GroupBox1 covers x 8 to 129 and y 16 to 65, Edit1 x 16 to 121 and y 32 to
        // 53. All geometry is therefore in dialog coordinates.
        EXPECT_EQ(widget->parentWidget(), dialog_.get());
        EXPECT_EQ(widget->geometry(), c.geometry);
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            EXPECT_EQ(button->text(), QString::fromLatin1(c.text));
            // A default button would take the Enter pressed in the edit field, where Enter has to
            // add the entry and leave the dialog open.
            EXPECT_FALSE(button->isDefault());
        }
        if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            EXPECT_EQ(box->title(), QString::fromLatin1(c.text));
        }
    }

    // Edit1 first, then the controls in the order of the design; Tab goes round.
    const QWidget* chain[] = {dialog_->edEntry,    dialog_->cmdAdd, dialog_->cmdDel,
                              dialog_->lstEntries, dialog_->cmdOk,  dialog_->cmdCancel,
                              dialog_->edEntry};
    EXPECT_EQ(QApplication::focusWidget(), chain[0]);
    for (size_t i = 1; i < std::size(chain); ++i) {
        // Tab goes to whatever has the focus now, so six presses lead through the six controls and
        // back to the field. One wrong stop shifts those after it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), chain[i]) << chain[i]->objectName().toStdString();
    }
}

TEST_F(ListEditorTest, EnterInTheFieldAddsAndClosesNothingAFocusedButtonTakesEnter) {
    StartWith({QStringLiteral("*.BAK")});
    Open();
    Type(QStringLiteral("*.tmp"));
    QTest::keyClick(dialog_->edEntry, Qt::Key_Return);
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(Shown(), (QStringList{QStringLiteral("*.BAK"), QStringLiteral("*.TMP")}));
    EXPECT_EQ(QApplication::focusWidget(), dialog_->edEntry);
    // The list got "*.TMP", but the field keeps the text as typed, selected so that the next entry
    // overwrites it.
    EXPECT_EQ(dialog_->edEntry->selectedText(), QStringLiteral("*.tmp"));
    Type(QStringLiteral("*.old"));
    // The Enter of the number pad is a key of its own, Key_Enter and not Key_Return, and has to
    // add as well.
    QTest::keyClick(dialog_->edEntry, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(Shown().size(), 3);

    Type(QStringLiteral("~*.*"));
    dialog_->cmdAdd->setFocus();
    QTest::keyClick(dialog_->cmdAdd, Qt::Key_Return);
    EXPECT_EQ(Shown().size(), 4);
    dialog_->cmdCancel->setFocus();
    QTest::keyClick(dialog_->cmdCancel, Qt::Key_Return);
    EXPECT_FALSE(dialog_->isVisible());
    // The three added patterns were in the dialog's list only; Cancel drops them.
    EXPECT_EQ(main_->entries, QStringList{QStringLiteral("*.BAK")});
}

TEST_F(ListEditorTest, BlankEntriesAreRefusedWithAMessage) {
    StartWith({QStringLiteral("*.BAK")});
    Open();
    for (const QString& blank :
         {QStringLiteral(" "), QStringLiteral("   "), QStringLiteral(" \t ")}) {
        test::ModalAnswerer answers;
        // The answer is prepared before the click, because the message box is modal and the click
        // does not return until it is closed.
        answers.Press(QMessageBox::Ok);
        // Set directly: typed by QTest, the tab character would be a press of the Tab key and move
        // the focus.
        dialog_->edEntry->setText(blank);
        Click(dialog_->cmdAdd);
        ASSERT_EQ(answers.SeenDialogs().size(), 1u);
        EXPECT_EQ(answers.SeenDialogs()[0].Text,
                  QStringLiteral("A filename of only spaces can't be added."));
        EXPECT_EQ(Shown(), QStringList{QStringLiteral("*.BAK")});
        // The dialog's own focus: the message box had the application's.
        EXPECT_EQ(dialog_->focusWidget(), dialog_->edEntry);
    }
    // Spaces around a pattern are the user's: it is not blank.
    dialog_->edEntry->setText(QStringLiteral(" x "));
    Click(dialog_->cmdAdd);
    EXPECT_EQ(Shown().size(), 2);
}

TEST_F(ListEditorTest, AddingAnEntryAlreadyThereSelectsIt) {
    StartWith({QStringLiteral("A*"), QStringLiteral("B*"), QStringLiteral("C*")});
    Open();
    // Puts the selection on "A*" first, so that finding it on "B*" afterwards is the work of Add.
    ClickRow(0);
    Type(QStringLiteral("b*"));
    dialog_->cmdAdd->setFocus();
    Click(dialog_->cmdAdd);
    EXPECT_EQ(Shown().size(), 3);
    ASSERT_NE(dialog_->lstEntries->currentItem(), nullptr);
    EXPECT_EQ(dialog_->lstEntries->currentItem()->text(), QStringLiteral("B*"));
    EXPECT_TRUE(dialog_->lstEntries->currentItem()->isSelected());
    EXPECT_EQ(dialog_->edEntry->text(), QStringLiteral("b*"));
    // Unlike after a successful Add, the focus does not move to the field.
    EXPECT_EQ(QApplication::focusWidget(), dialog_->cmdAdd);
}

TEST_F(ListEditorTest, DeleteKeyInTheListRemovesTheSelectedEntry) {
    StartWith({QStringLiteral("A*"), QStringLiteral("B*"), QStringLiteral("C*")});
    Open();
    ClickRow(1);
    QTest::keyClick(dialog_->lstEntries, Qt::Key_Delete);
    EXPECT_EQ(Shown(), (QStringList{QStringLiteral("A*"), QStringLiteral("C*")}));
    // "C*" moved up into row 1 when "B*" went, so the same row number now means the next entry.
    EXPECT_EQ(dialog_->lstEntries->currentRow(), 1);
    EXPECT_EQ(dialog_->edEntry->text(), QStringLiteral("C*"));
    // Delete in the edit field edits the text only.
    Type(QStringLiteral("xy"));
    // Typing leaves the cursor at the end, where Delete has nothing to remove. From position 0 it
    // takes the "x" of "xy".
    dialog_->edEntry->setCursorPosition(0);
    QTest::keyClick(dialog_->edEntry, Qt::Key_Delete);
    EXPECT_EQ(dialog_->edEntry->text(), QStringLiteral("y"));
    EXPECT_EQ(Shown().size(), 2);
}

TEST_F(ListEditorTest, OpeningCopiesTheMainListAndItsFirstEntry) {
    StartWith({QStringLiteral("*.TMP"), QStringLiteral("*.BAK")});
    Open();
    EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("Tidora 1.2  -  filelist"));
    EXPECT_EQ(Shown(), (QStringList{QStringLiteral("*.BAK"), QStringLiteral("*.TMP")}));
    // The first entry in sorted order, not the "*.TMP" that was given first. It is put into the
    // field without being selected in the list.
    EXPECT_EQ(dialog_->edEntry->text(), QStringLiteral("*.BAK"));
    EXPECT_TRUE(dialog_->lstEntries->selectedItems().isEmpty());
}

TEST_F(ListEditorTest, OpeningWithAnEmptyListKeepsTheEditText) {
    Open();
    Type(QStringLiteral("left over"));
    Click(dialog_->cmdCancel);
    // The same dialog object is shown again. Opening takes the first entry of the list into the
    // field; with no entry there is nothing to overwrite the old text.
    Open();
    EXPECT_TRUE(Shown().isEmpty());
    EXPECT_EQ(dialog_->edEntry->text(), QStringLiteral("left over"));
}

TEST_F(ListEditorTest, AddUpperCasesAsciiOnlyAndKeepsTheListSorted) {
    Open();
    Type(QStringLiteral("*.bak"));
    Click(dialog_->cmdAdd);
    Type(QStringLiteral("*.tmp"));
    Click(dialog_->cmdAdd);
    Type(QStringLiteral("äpfel*.tmp"));
    Click(dialog_->cmdAdd);
    Type(QStringLiteral("a*"));
    Click(dialog_->cmdAdd);

    // An order every locale agrees on: no symbol is set against a letter, and
    // "ä" only against "a".
    EXPECT_EQ(Shown(), (QStringList{QStringLiteral("*.BAK"), QStringLiteral("*.TMP"),
                                    QStringLiteral("A*"), QStringLiteral("äPFEL*.TMP")}));

    // The edit field has the focus, its text selected, ready for the next one.
    EXPECT_EQ(QApplication::focusWidget(), dialog_->edEntry);
    EXPECT_EQ(dialog_->edEntry->selectedText(), QStringLiteral("a*"));
    // Nothing reaches the main window before Ok.
    EXPECT_TRUE(main_->entries.isEmpty());
}

TEST_F(ListEditorTest, AddCutsLongEntriesTo200Characters) {
    Open();
    // 250 characters, of which 200 may stay. The two letters show which end is cut: all 150 x
    // remain and 50 of the 100 y.
    const QString typed = QString(150, QLatin1Char('x')) + QString(100, QLatin1Char('y'));
    dialog_->edEntry->setText(typed);
    Click(dialog_->cmdAdd);
    ASSERT_EQ(Shown().size(), 1);
    EXPECT_EQ(Shown().first(), QString(150, QLatin1Char('X')) + QString(50, QLatin1Char('Y')));
}

TEST_F(ListEditorTest, DuplicateIsRefusedAndTheFocusStays) {
    StartWith({QStringLiteral("*.BAK")});
    Open();
    Type(QStringLiteral("*.bak"));
    dialog_->cmdAdd->setFocus();
    Click(dialog_->cmdAdd);
    // "*.bak" becomes "*.BAK" before it is looked up, so it counts as the entry that is already
    // there.
    EXPECT_EQ(Shown(), QStringList{QStringLiteral("*.BAK")});
    EXPECT_EQ(QApplication::focusWidget(), dialog_->cmdAdd);
    EXPECT_EQ(dialog_->edEntry->text(), QStringLiteral("*.bak"));

    // An empty field adds nothing, but the field gets the focus.
    dialog_->edEntry->clear();
    Click(dialog_->cmdAdd);
    EXPECT_EQ(Shown(), QStringList{QStringLiteral("*.BAK")});
    EXPECT_EQ(QApplication::focusWidget(), dialog_->edEntry);
}

TEST_F(ListEditorTest, EntriesDifferingInCaseFromTheFileBothStay) {
    // A hand-edited settings file may hold *.bak beside *.BAK.
    StartWith({QStringLiteral("*.bak"), QStringLiteral("*.TMP")});
    Open();
    Type(QStringLiteral("*.BAK"));
    Click(dialog_->cmdAdd);
    // What is typed is put in upper case, but the entries from the file are left as they are and
    // compared exactly. "*.BAK" is therefore not a duplicate of "*.bak".
    EXPECT_EQ(Shown().size(), 3);
    EXPECT_TRUE(Shown().contains(QStringLiteral("*.bak")));
    EXPECT_TRUE(Shown().contains(QStringLiteral("*.BAK")));
    EXPECT_EQ(Shown().last(), QStringLiteral("*.TMP"));
}

TEST_F(ListEditorTest, ClickingAnEntryPutsItIntoTheEditField) {
    StartWith({QStringLiteral("A*"), QStringLiteral("B*"), QStringLiteral("C*")});
    Open();
    ClickRow(1);
    EXPECT_EQ(dialog_->edEntry->text(), QStringLiteral("B*"));
    // The arrow keys select too.
    QTest::keyClick(dialog_->lstEntries, Qt::Key_Down);
    EXPECT_EQ(dialog_->edEntry->text(), QStringLiteral("C*"));
    // Tabbing into the list selects nothing, so the typed text stays.
    Type(QStringLiteral("typed"));
    // The Down key left "C*" selected. With the selection cleared, a changed field could only come
    // from the focus arriving in the list.
    dialog_->lstEntries->clearSelection();
    dialog_->lstEntries->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(dialog_->edEntry->text(), QStringLiteral("typed"));
}

TEST_F(ListEditorTest, ClickingTheEditFieldSelectsItsText) {
    StartWith({QStringLiteral("*.BAK")});
    Open();
    // The focus must be elsewhere first, so that the click is what brings it into the field.
    dialog_->cmdOk->setFocus();
    QTest::mouseClick(dialog_->edEntry, Qt::LeftButton, {}, QPoint(5, 10));
    // An ordinary click places the cursor and drops any selection, so the selection is read only
    // after the events that follow the click are handled.
    QApplication::processEvents();
    EXPECT_EQ(dialog_->edEntry->selectedText(), QStringLiteral("*.BAK"));
}

TEST_F(ListEditorTest, RemoveSelectsTheNextOrTheNewLastEntry) {
    StartWith(
        {QStringLiteral("A*"), QStringLiteral("B*"), QStringLiteral("C*"), QStringLiteral("D*")});
    Open();

    ClickRow(1);
    Click(dialog_->cmdDel);
    EXPECT_EQ(Shown(),
              (QStringList{QStringLiteral("A*"), QStringLiteral("C*"), QStringLiteral("D*")}));
    EXPECT_EQ(dialog_->lstEntries->currentRow(), 1);
    EXPECT_EQ(dialog_->edEntry->text(), QStringLiteral("C*"));
    EXPECT_EQ(QApplication::focusWidget(), dialog_->lstEntries);

    // Row 2 is "D*", the last of the three left, so no next entry exists and the selection has to
    // step back to "C*" in row 1.
    ClickRow(2);
    Click(dialog_->cmdDel);
    EXPECT_EQ(Shown(), (QStringList{QStringLiteral("A*"), QStringLiteral("C*")}));
    ASSERT_EQ(dialog_->lstEntries->selectedItems().size(), 1);
    EXPECT_EQ(dialog_->lstEntries->selectedItems().first()->text(), QStringLiteral("C*"));
    EXPECT_EQ(dialog_->edEntry->text(), QStringLiteral("C*"));

    // Remove again at once: the selection moved to the new last entry.
    Click(dialog_->cmdDel);
    EXPECT_EQ(Shown(), QStringList{QStringLiteral("A*")});
    EXPECT_EQ(dialog_->edEntry->text(), QStringLiteral("A*"));
}

TEST_F(ListEditorTest, RemovingTheOnlyEntryLeavesTheEditField) {
    StartWith({QStringLiteral("*.BAK")});
    Open();
    ClickRow(0);
    Type(QStringLiteral("typed"));
    // Typing did not touch the selection in the list, so row 0 is still the one to remove. No
    // entry follows it, and the field keeps the typed text.
    Click(dialog_->cmdDel);
    EXPECT_TRUE(Shown().isEmpty());
    EXPECT_EQ(dialog_->edEntry->text(), QStringLiteral("typed"));

    // With nothing selected, Remove does nothing.
    Click(dialog_->cmdDel);
    EXPECT_EQ(dialog_->edEntry->text(), QStringLiteral("typed"));
}

TEST_F(ListEditorTest, RemoveWithoutSelectionDoesNothing) {
    StartWith({QStringLiteral("A*"), QStringLiteral("B*")});
    Open();
    Click(dialog_->cmdDel);
    EXPECT_EQ(Shown(), (QStringList{QStringLiteral("A*"), QStringLiteral("B*")}));
    // Still the entry that opening put there.
    EXPECT_EQ(dialog_->edEntry->text(), QStringLiteral("A*"));
}

TEST_F(ListEditorTest, CancelAndTheCloseBoxChangeNothing) {
    const QStringList before{QStringLiteral("*.BAK"), QStringLiteral("*.TMP")};
    StartWith(before);
    const QByteArray fileBefore = FileBytes();

    for (const bool viaCloseBox : {false, true}) {
        SCOPED_TRACE(viaCloseBox ? "close box" : "Cancel");
        Open();
        Type(QStringLiteral("*.old"));
        Click(dialog_->cmdAdd);
        ClickRow(0);
        Click(dialog_->cmdDel);
        // "*.OLD" was sorted in behind "*.BAK", and row 0, "*.BAK", was then removed. The ASSERT
        // makes sure that there is a change to throw away, without which the checks below would
        // prove nothing.
        ASSERT_EQ(Shown(), (QStringList{QStringLiteral("*.OLD"), QStringLiteral("*.TMP")}));

        if (viaCloseBox) {
            dialog_->close();
        } else {
            Click(dialog_->cmdCancel);
        }
        EXPECT_FALSE(dialog_->isVisible());
        // The close box must count as a refusal, like Cancel, and not leave the result of an
        // earlier opening.
        EXPECT_EQ(dialog_->result(), QDialog::Rejected);
        EXPECT_EQ(main_->entries, before);
        EXPECT_EQ(FileBytes(), fileBefore);

        // The next opening starts again from the unchanged list.
        Open();
        EXPECT_EQ(Shown(), before);
        Click(dialog_->cmdCancel);
    }
}

TEST_F(ListEditorTest, OkHandsTheListBackAndWritesTheFile) {
    StartWith({QStringLiteral("A*"), QStringLiteral("B*"), QStringLiteral("C*"),
               QStringLiteral("D*"), QStringLiteral("E*")});
    Open();
    for (int i = 0; i < 3; ++i) {
        // The rows move up after a removal, so row 0 is "A*", then "B*", then "C*". "D*" and "E*"
        // remain.
        ClickRow(0);
        Click(dialog_->cmdDel);
    }
    Type(QStringLiteral("*.bak"));
    Click(dialog_->cmdAdd);
    Click(dialog_->cmdOk);

    const QStringList expected{QStringLiteral("*.BAK"), QStringLiteral("D*"), QStringLiteral("E*")};
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_EQ(main_->entries, expected);
    // Checked in both places: Ok has to update the main window's list and the file, and the two
    // must agree.
    EXPECT_EQ(FileList(), expected);
    // Five entries became three: no File4 or File5 is left behind.
    const QByteArray text = FileBytes();
    // Shows that the entries are stored under keys of this form, so that the missing File4 and
    // File5 below mean something.
    EXPECT_TRUE(text.contains("File3")) << text.toStdString();
    EXPECT_FALSE(text.contains("File4")) << text.toStdString();
    EXPECT_FALSE(text.contains("File5")) << text.toStdString();

    Open();
    EXPECT_EQ(Shown(), expected);
}

TEST_F(ListEditorTest, ARefusedWriteIsShownAndTheDialogStaysOpen) {
    StartWith({QStringLiteral("*.BAK")});
    const QByteArray fileBefore = FileBytes();
    // Takes away the right to write but not to read, so the dialog still opens and FileBytes can
    // still compare the contents.
    ASSERT_TRUE(QFile::setPermissions(iniPath_, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    Open();
    Type(QStringLiteral("*.tmp"));
    Click(dialog_->cmdAdd);

    test::ModalAnswerer answers;
    answers.Press(QMessageBox::Ok);
    Click(dialog_->cmdOk);
    ASSERT_EQ(answers.SeenDialogs().size(), 1u);
    EXPECT_EQ(answers.SeenDialogs()[0].Title, QStringLiteral("Tidora 1.2"));
    EXPECT_EQ(answers.SeenDialogs()[0].Text,
              QStringLiteral("Kann nicht nach ") + iniPath_ + QStringLiteral(" schreiben"));
    // Closing here would lose the edited list, so a failed save must leave the dialog as it is.
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(FileBytes(), fileBefore);

    // Once the file may be written again, Ok saves.
    ASSERT_TRUE(QFile::setPermissions(iniPath_, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    Click(dialog_->cmdOk);
    EXPECT_FALSE(dialog_->isVisible());
    // "*.TMP" was not typed again: the list kept in the open dialog is what the second Ok saves.
    EXPECT_EQ(FileList(), (QStringList{QStringLiteral("*.BAK"), QStringLiteral("*.TMP")}));
}

TEST(PatternOrderTest, IgnoresCaseAndKeepsCaseTwinsInAFixedOrder) {
    QStringList entries{QStringLiteral("b*"), QStringLiteral("A*"), QStringLiteral("C*"),
                        QStringLiteral("a*")};
    SortPatterns(entries);
    // With case ignored "A*" and "a*" are equal, so a second rule has to decide between them, and
    // it puts the capital first.
    EXPECT_EQ(entries, (QStringList{QStringLiteral("A*"), QStringLiteral("a*"),
                                    QStringLiteral("b*"), QStringLiteral("C*")}));
    // The twins come out in the same order whatever order they went in.
    QStringList reversed{QStringLiteral("C*"), QStringLiteral("a*"), QStringLiteral("b*"),
                         QStringLiteral("A*")};
    // Here "a*" goes in before "A*", the other way round than above. A stable sort that only
    // ignored case would keep that order and fail the comparison.
    SortPatterns(reversed);
    EXPECT_EQ(reversed, entries);
}

}  // namespace
}  // namespace tidora
