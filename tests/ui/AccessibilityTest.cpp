// What a screen reader is told about the windows, read through the same
// accessibility interfaces the platform bridge reads (the Xvfb test reads
// them over AT-SPI as well).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <filesystem>

#include "UiTestSupport.h"
#include "engine/run/EngineState.h"
#include "settings/Settings.h"
#include "ui/DirectoryListBox.h"
#include "ui/HelpWindow.h"
#include "ui/NeatoMeterWidget.h"
#include "ui/ReviewWindow.h"
#include "ui/RunLogModel.h"
#include "ui/RunLogView.h"
#include "ui/TidoraWindows.h"
#include "ui/UnitStart.h"
#include "ui/unitFilters.h"
#include "ui/unitList.h"
#include "ui/unitMain.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;

QAccessibleInterface* Of(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

QString Name(QObject* object) {
    QAccessibleInterface* iface = Of(object);
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<none>");
}

// The log reads as a list whose items are its lines; an item stands for its
// row, so it follows what the log holds there now.
TEST(AccessibilityTest, LogReadsAsAListOfItsLines) {
    RunLog log;
    for (int i = 0; i < 100000; ++i) log.Append("/x/" + std::to_string(i) + ".bak  :  LEAVED OUT");
    RunLogModel model(log);
    RunLogView view;
    view.setModel(&model);
    view.resize(300, 80);
    view.show();

    QAccessibleInterface* list = Of(&view);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 100000);
    QAccessibleInterface* last = list->child(99999);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->role(), QAccessible::ListItem);
    EXPECT_EQ(last->text(QAccessible::Name), "/x/99999.bak  :  LEAVED OUT");
    EXPECT_EQ(last->parent(), list);
    EXPECT_EQ(list->indexOfChild(last), 99999);
    EXPECT_EQ(list->child(99999), last) << "an item is made once per row";
    EXPECT_TRUE(last->state().offscreen);
    EXPECT_FALSE(list->child(0)->state().offscreen);
    EXPECT_EQ(list->child(100000), nullptr);

    // Selected and focused as the view has them.
    view.setFocus();
    view.setCurrentIndex(model.index(1));
    EXPECT_TRUE(list->child(1)->state().selected);
    EXPECT_FALSE(list->child(0)->state().selected);

    // The next run clears the log: the old items past its end are no longer valid.
    log.Clear();
    log.Append("/y/new.bak  :  OK   ( 1 Bytes )");
    model.Sync();
    EXPECT_EQ(list->childCount(), 1);
    EXPECT_FALSE(last->isValid());
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), "/y/new.bak  :  OK   ( 1 Bytes )");
}

// During a run the log keeps a line of one space below the last line
// written; a screen reader is not given it. The empty line the run's end
// leaves in its place is a line of the log like any other.
TEST(AccessibilityTest, LogHidesTheLineOfOneSpaceOfARun) {
    RunLog log;
    log.Append("/x/a.bak  :  OK   ( 1 Bytes )");
    log.Append(" ");
    RunLogModel model(log);
    RunLogView view;
    view.setModel(&model);
    view.show();
    QAccessibleInterface* list = Of(&view);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->childCount(), 1);
    EXPECT_EQ(list->child(1), nullptr);
    view.setFocus();
    view.setCurrentIndex(model.index(1));
    EXPECT_EQ(list->focusChild(), nullptr);

    log.SetLineAndAppend(1, "/x/b.bak  :  LEAVED OUT", " ");
    model.Sync();
    EXPECT_EQ(list->childCount(), 2);
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), "/x/b.bak  :  LEAVED OUT");

    log.SetLine(2, "");
    model.Sync();
    EXPECT_EQ(list->childCount(), 3);
    EXPECT_EQ(list->child(2)->text(QAccessible::Name), "");
}

TEST(AccessibilityTest, MeterIsAProgressBarWithItsValue) {
    NeatoMeterWidget meter;
    meter.SetPercent(37);
    QAccessibleInterface* iface = Of(&meter);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::ProgressBar);
    QAccessibleValueInterface* value = iface->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 37);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 100);
    EXPECT_EQ(iface->text(QAccessible::Value), "37%");
    meter.SetPercent(100);
    EXPECT_EQ(value->currentValue().toInt(), 100);
}

class AccessibleWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        oldCwd_ = fs::current_path();
        temp_.MakeDir("disk/work/sub");
        temp_.MakeDir("config");
        drives_.Add(temp_.Path("disk"), kDriveFixed, "[disk]");
        ini_ = temp_.Path("config/Tidora.INI");
        fs::current_path(temp_.Path("disk"));
        EngineState state;
        state.Options.LastDirectory = temp_.Path("disk/work");
        state.Options.ConfirmDelete = false;
        SettingsFile file(ini_);
        file.SaveSettings(state);
        file.SaveFileList({"*.BAK"});
        windows_ = CreateWindows(drives_, ini_);
        windows_.frmMain->Pump().SetInterval(std::chrono::microseconds(0));
        windows_.frmMain->show();
        QApplication::processEvents();
    }

    void TearDown() override {
        windows_ = {};
        QApplication::processEvents();
        fs::current_path(oldCwd_);
        QLocale::setDefault(QLocale::system());
    }

    test::TempDir temp_;
    test::FakeDrives drives_;
    std::string ini_;
    fs::path oldCwd_;
    TidoraWindows windows_;
};

TEST_F(AccessibleWindowsTest, ControlsAreNamedAfterTheirBoxes) {
    TfrmMain& main = *windows_.frmMain;
    auto& editor = static_cast<TfrmList&>(*windows_.frmList);
    const std::pair<QObject*, QString> names[] = {
        {main.lstPatterns, "Filenames to delete"},
        {main.lstDirectory, "Drive / Directory"},
        {main.logView, "Log"},
        {main.meter, "Progress"},
        {editor.edEntry, "Filename to delete"},
        {editor.lstEntries, "Actual Filelist"},
        {windows_.frmStart->memoSummary, "These are your choosen options"},
        // No number yet: the caption alone, not the box's title.
        {main.lbFilesFound, "Files found :"},
    };
    for (const auto& [object, name] : names) EXPECT_EQ(Name(object), name) << name.toStdString();
}

// Directory items are read by their names, with the level of the tree they
// stand at, not with the spaces that indent them on screen.
TEST_F(AccessibleWindowsTest, DirectoryItemsReadWithoutIndentationWithTheirLevel) {
    DirectoryListBox* box = windows_.frmMain->lstDirectory;
    QAccessibleInterface* list = Of(box);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), box->count());
    // The drive's root, work, then work's child sub.
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(list->child(0)->text(QAccessible::Description), "Level 1");
    const int last = box->count() - 1;
    EXPECT_EQ(list->child(last)->text(QAccessible::Name), "sub");
    EXPECT_EQ(list->child(last)->text(QAccessible::Description), "Level 3");
    EXPECT_EQ(list->child(last - 1)->text(QAccessible::Name), "work");
    EXPECT_EQ(list->child(last - 1)->text(QAccessible::Description), "Level 2");
    EXPECT_TRUE(box->item(last)->text().startsWith(' ')) << "the screen keeps its indentation";
}

TEST_F(AccessibleWindowsTest, ResultLabelsReadWithTheirNumbersAfterARun) {
    temp_.MakeFile("disk/work/sub/old.bak", "abc");
    temp_.MakeFile("disk/work/keep.txt", "x");
    TfrmMain& main = *windows_.frmMain;
    test::ModalAnswerer answers;
    answers.Click("cmdYes");
    answers.Press(QMessageBox::Ok);
    QTest::mouseClick(main.cmdStart, Qt::LeftButton);
    ASSERT_TRUE(test::WaitUntil([&] { return !main.RunActive() && answers.Pending() == 0; }));
    EXPECT_EQ(Name(main.lbFilesFound), "Files found : 1");
    EXPECT_EQ(Name(main.lbFilesDeleted), "Files deleted : 1");
    EXPECT_EQ(Name(main.lbBytesDeleted), "Bytes deleted : 3");
    // On screen the number keeps its padding, aligned on the right.
    EXPECT_EQ(main.lbFilesFound->text(), "         1");
    EXPECT_TRUE(main.lbFilesFound->alignment() & Qt::AlignRight);
}

// What a screen reader has to go on beyond a caption: the status bar's
// description in English beside the tooltip the user sees, the two unit
// boxes of the filters by their own names, the review's table by its name,
// and the help viewer as a window of its own.
TEST_F(AccessibleWindowsTest, ControlsWithoutACaptionAreToldApart) {
    TfrmMain& main = *windows_.frmMain;
    EXPECT_EQ(Of(main.sbStatus)->text(QAccessible::Description), "The file being processed");
    EXPECT_EQ(main.sbStatus->toolTip(), "Aktuell bearbeitet Datei");

    auto& filters = static_cast<TfrmFilters&>(*windows_.frmFilters);
    filters.cbMaxUnit->setCurrentIndex(1);
#ifdef Q_OS_WIN
    EXPECT_EQ(Name(filters.cbMinUnit), "At least, unit");
#else
    EXPECT_EQ(Name(filters.cbMinUnit), "At least, unit: Bytes");
    EXPECT_EQ(Name(filters.cbMaxUnit), "At most, unit: KB");
#endif
    QAccessibleInterface* units = Of(filters.cbMaxUnit);
    EXPECT_EQ(units->role(), QAccessible::ComboBox);
    EXPECT_EQ(units->text(QAccessible::Value), "KB");
    ASSERT_EQ(units->childCount(), 1);
    EXPECT_EQ(units->child(0)->object(), filters.cbMaxUnit->view());
    ASSERT_NE(units->actionInterface(), nullptr);
    EXPECT_TRUE(units->state().collapsed);

    ReviewList matches;
    TfrmReview review(matches, false, [](int64_t n) { return QString::number(n); });
    EXPECT_EQ(Name(review.tvMatches), "Matches");

    HelpWindow help;
    help.show();
    EXPECT_EQ(Of(&help)->role(), QAccessible::Window);
}

// Every option is reached from the keyboard by its own Alt key, one that no
// button or menu of the window takes too; the words read as before.
TEST_F(AccessibleWindowsTest, EveryOptionHasAMnemonicOfItsOwn) {
    TfrmMain& main = *windows_.frmMain;
    const auto mnemonic = [](const QString& text) {
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toLower() : QChar();
    };
    QMap<QChar, QString> taken;
    for (QAbstractButton* control : main.findChildren<QAbstractButton*>()) {
        const QChar key = mnemonic(control->text());
        if (key.isNull()) continue;
        EXPECT_FALSE(taken.contains(key))
            << control->objectName().toStdString() << " and " << taken.value(key).toStdString();
        taken.insert(key, control->objectName());
    }
    for (QAction* menu : main.menuBar()->actions()) {
        const QChar key = mnemonic(menu->text());
        EXPECT_FALSE(taken.contains(key)) << menu->text().toStdString();
        taken.insert(key, menu->text());
    }
    const std::pair<QCheckBox*, QString> options[] = {
        {main.chkSubs, "Include subdirectories"},
        {main.chkAskDel, "Confirm file deleting"},
        {main.chkHidden, "Include hidden files"},
        {main.chkAllowReadOnly, "Include Read-Only files"},
        {main.chkAllDrives, "All drives (without Floppy/CD-ROM)"},
        {main.chkLocalDisks, "All lokal harddrives"},
        {main.chkNetworkDrives, "All networkdrives"},
    };
    for (const auto& [box, words] : options) {
        EXPECT_FALSE(mnemonic(box->text()).isNull()) << words.toStdString();
        EXPECT_EQ(Name(box), words);
    }
    // Alt and the key toggle the box, as a click does (a moment later, as
    // the button shows itself pressed first).
    QApplication::setActiveWindow(&main);
    const bool hidden = main.chkHidden->isChecked();
    QTest::keyClick(&main, Qt::Key_H, Qt::AltModifier);
    EXPECT_TRUE(test::WaitUntil([&] { return main.chkHidden->isChecked() != hidden; }));
}

}  // namespace
}  // namespace tidora
