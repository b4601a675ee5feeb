// The filters dialog as the main window opens it from its Settings menu,
// driven through its controls: values saved at Ok, nothing changed at
// Cancel, bad input refused with a message, directories added by name or
// path and removed;
// and the filters as the start dialog and the run then use them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "WindowTest.h"
#include "settings/Settings.h"
#include "ui/TidoraWindows.h"
#include "ui/unitFilters.h"
#include "ui/unitMain.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;
using test::ModalAnswerer;

QStringList Items(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
    return items;
}

class FiltersDialogTest : public test::WindowTest {
protected:
    // The system's locale, as the program has it.
    FiltersDialogTest() : WindowTest(false) {}

    void SetUp() override {
        WindowTest::SetUp();
        WriteSettings(temp_.Path("disk"), {"*.TMP"});
    }

    TfrmFilters& Dialog() { return static_cast<TfrmFilters&>(*windows_.frmFilters); }

    FileFilters Saved() {
        FileFilters filters;
        SettingsFile(ini_).LoadFilters(filters);
        return filters;
    }

    // Opens the dialog from the menu and hands it to fill, then to finish
    // (which closes it); returns the texts of the messages shown meanwhile.
    void Edit(TfrmMain& main, const std::function<void(TfrmFilters&)>& fill,
              const char* closeWith) {
        ModalAnswerer answers;
        answers.Then([&](QWidget* dialog) {
            ASSERT_EQ(dialog, windows_.frmFilters.get());
            fill(Dialog());
            QTest::mouseClick(dialog->findChild<QPushButton*>(closeWith), Qt::LeftButton);
        });
        main.mmFilters->trigger();
        EXPECT_TRUE(answers.Unexpected().empty());
        EXPECT_FALSE(Dialog().isVisible());
    }
};

TEST_F(FiltersDialogTest, OkSavesTheValuesAndCancelLeavesThemUntouched) {
    TfrmMain& main = Open();
    QString caption;
    Edit(
        main,
        [&](TfrmFilters& d) {
            caption = d.windowTitle();
            // A new file shows every filter off: no age, no size limit.
            EXPECT_EQ(d.edDays->text(), "0");
            EXPECT_EQ(d.edMinSize->text(), "");
            EXPECT_EQ(d.edMaxSize->text(), "");
            EXPECT_FALSE(d.chkNotAccessed->isChecked());
            EXPECT_EQ(d.lbProtected->count(), 0);
            QTest::keyClicks(d.edDays, "30");  // typed over the selected 0
            test::ClickIndicator(d.chkNotAccessed);
            d.edMinSize->setText("10");
            d.cbMinUnit->setCurrentText("KB");
            d.edMaxSize->setText("2");
            d.cbMaxUnit->setCurrentText("GB");
            QTest::mouseClick(d.cmdAddVersionControl, Qt::LeftButton);
            QTest::mouseClick(d.cmdAddVersionControl, Qt::LeftButton);  // no doubles
            QTest::mouseClick(d.cmdAddTrash, Qt::LeftButton);
        },
        "cmdOk");
    EXPECT_EQ(caption, "Tidora 1.2  -  filters");

    FileFilters expected;
    expected.OlderThanDays = 30;
    expected.NotAccessed = true;
    expected.MinSize = {10, SizeUnit::KB};
    expected.MaxSize = {2, SizeUnit::GB};
    expected.ProtectedDirectories = {".git", ".hg", ".svn"};
    for (const QString& entry : TfrmFilters::UserTrash())
        expected.ProtectedDirectories.push_back(entry.toStdString());
    EXPECT_EQ(Saved(), expected);
    EXPECT_EQ(main.State().Filters, expected);

    // Cancel after changing everything: neither the file nor the window's
    // filters change, and the next opening shows the saved values again.
    const std::string file = temp_.Read("config/Tidora.INI");
    Edit(
        main,
        [&](TfrmFilters& d) {
            d.edDays->setText("1");
            test::ClickIndicator(d.chkNotAccessed);
            d.edMaxSize->setText("0");
            d.lbProtected->setCurrentRow(0);
            QTest::mouseClick(d.cmdRemoveDir, Qt::LeftButton);
        },
        "cmdCancel");
    EXPECT_EQ(temp_.Read("config/Tidora.INI"), file);
    EXPECT_EQ(main.State().Filters, expected);
    Edit(
        main,
        [&](TfrmFilters& d) {
            EXPECT_EQ(d.edDays->text(), "30");
            EXPECT_TRUE(d.chkNotAccessed->isChecked());
            EXPECT_EQ(d.edMinSize->text(), "10");
            EXPECT_EQ(d.cbMinUnit->currentText(), "KB");
            EXPECT_EQ(d.edMaxSize->text(), "2");
            EXPECT_EQ(d.cbMaxUnit->currentText(), "GB");
            EXPECT_EQ(d.lbProtected->count(),
                      static_cast<int>(expected.ProtectedDirectories.size()));
        },
        "cmdCancel");
}

// At most 0 is a limit (empty files only); a field left empty is none.
TEST_F(FiltersDialogTest, ZeroIsALimitAndAnEmptyFieldIsNone) {
    TfrmMain& main = Open();
    Edit(
        main,
        [&](TfrmFilters& d) {
            d.edMinSize->setText(" ");
            d.edMaxSize->setText("0");
        },
        "cmdOk");
    FileFilters expected;
    expected.MaxSize = {0, SizeUnit::Bytes};
    EXPECT_EQ(Saved(), expected);
    EXPECT_EQ(main.State().Filters, expected);
    Edit(
        main,
        [&](TfrmFilters& d) {
            EXPECT_EQ(d.edMinSize->text(), "");
            EXPECT_EQ(d.edMaxSize->text(), "0");
        },
        "cmdCancel");
}

TEST_F(FiltersDialogTest, BadInputIsRefusedWithAMessageAndNothingIsSaved) {
    TfrmMain& main = Open();
    const std::string file = temp_.Read("config/Tidora.INI");
    const struct {
        const char* days;
        const char* min;
        const char* max;
        const char* message;
        const char* focused;
    } cases[] = {
        {"-5", "0", "0", "The age must be a whole number of days from 0 to 100000.", "edDays"},
        {"thirty", "0", "0", "The age must be a whole number of days from 0 to 100000.", "edDays"},
        {"", "0", "0", "The age must be a whole number of days from 0 to 100000.", "edDays"},
        {"0", "ten", "0", "The size must be a whole number of 0 or more.", "edMinSize"},
        {"0", "0", "1.5", "The size must be a whole number of 0 or more.", "edMaxSize"},
        {"0", "-1", "0", "The size must be a whole number of 0 or more.", "edMinSize"},
        {"0", "99999999999", "0", "The size must be a whole number of 0 or more.", "edMinSize"},
        {"0", "2000", "1",
         "The smallest size is larger than the largest: no file would be deleted.", "edMinSize"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.days) + " / " + c.min + " / " + c.max);
        ModalAnswerer answers;
        QString focused;
        answers.Then([&](QWidget*) {
            Dialog().edDays->setText(c.days);
            Dialog().edMinSize->setText(c.min);
            Dialog().edMaxSize->setText(c.max);
            Dialog().cbMinUnit->setCurrentText("Bytes");
            Dialog().cbMaxUnit->setCurrentText("KB");
            QTest::mouseClick(Dialog().cmdOk, Qt::LeftButton);
        });
        answers.Press(QMessageBox::Ok);
        // Still open after the message, with the focus on the field at fault.
        answers.Then([&](QWidget* dialog) {
            EXPECT_EQ(dialog, &Dialog());
            focused = Dialog().focusWidget() ? Dialog().focusWidget()->objectName() : "";
            QTest::mouseClick(Dialog().cmdCancel, Qt::LeftButton);
        });
        main.mmFilters->trigger();
        ASSERT_EQ(answers.SeenDialogs().size(), 3u);
        EXPECT_EQ(answers.SeenDialogs()[1].Text, c.message);
        EXPECT_EQ(focused, c.focused);
        EXPECT_TRUE(answers.Unexpected().empty());
        EXPECT_EQ(temp_.Read("config/Tidora.INI"), file);
        EXPECT_EQ(main.State().Filters, FileFilters());
    }
}

// Answers the directory chooser that the next Browse... opens, as a user
// does: the path typed into its name field, then Choose. The chooser fills
// its model on a thread of its own and may rewrite the field or hold Choose
// disabled until it has caught up (slow on a busy machine), so the answer
// is given again until the chooser has closed, never after a fixed time.
void ChooseWhenAsked(QWidget* owner, const std::string& dir) {
    auto* timer = new QTimer(owner);
    timer->setInterval(1);
    const QString path = QString::fromStdString(dir);
    QObject::connect(timer, &QTimer::timeout, owner,
                     [timer, owner, path, found = false, seen = QPointer<QFileDialog>()]() mutable {
                         // Closed (and gone once Browse... returned): this chooser is answered.
                         if (found && (!seen || !seen->isVisible())) {
                             timer->stop();
                             timer->deleteLater();
                             return;
                         }
                         if (!found) {
                             for (QFileDialog* chooser : owner->findChildren<QFileDialog*>())
                                 if (chooser->isVisible()) seen = chooser;
                             if (!seen) return;
                             found = true;
                         }
                         auto* name = seen->findChild<QLineEdit*>("fileNameEdit");
                         auto* buttons = seen->findChild<QDialogButtonBox*>("buttonBox");
                         ASSERT_TRUE(name && buttons);
                         if (name->text() != path) name->setText(path);
                         QPushButton* choose = buttons->button(QDialogButtonBox::Open);
                         if (choose->isEnabled()) QTest::mouseClick(choose, Qt::LeftButton);
                     });
    timer->start();
}

// Add... asks for a name or a path. A name alone is protected wherever it
// occurs and is taken as typed; a path must lead to a directory, and is
// listed cleaned; Browse... fills in a chosen one. Each is listed once.
TEST_F(FiltersDialogTest, AddTakesANameAloneOrThePathOfADirectory) {
    temp_.MakeDir("disk/keep");
    temp_.MakeDir("disk/also");
    const QString keep = QString::fromStdString(temp_.Path("disk/keep"));
    const QString also = QString::fromStdString(temp_.Path("disk/also"));
    const struct {
        QString typed;
        bool refused;
    } entries[] = {
        {"node_modules", false},
        {"  .git ", false},
        {keep, false},
        {also + "/../keep/", false},  // the same one again
        {QString::fromStdString(temp_.Path("disk/missing")), true},
        {"disk/keep", true},  // a path, but not a full one
        {"node_modules", false},
    };
    TfrmMain& main = Open();
    ModalAnswerer answers;
    std::vector<QString> messages;
    answers.Then([&](QWidget*) {
        for (const auto& entry : entries) {
            SCOPED_TRACE(entry.typed.toStdString());
            answers.Then([&](QWidget* dialog) {
                auto* ask = qobject_cast<ProtectedEntryDialog*>(dialog);
                ASSERT_NE(ask, nullptr);
                EXPECT_FALSE(ask->cmdOk->isEnabled()) << "nothing typed yet";
                QTest::keyClicks(ask->edEntry, entry.typed);
                QTest::mouseClick(ask->cmdOk, Qt::LeftButton);
                if (!entry.refused) return;
                EXPECT_TRUE(ask->isVisible()) << "still open after the message";
                QTest::mouseClick(ask->cmdCancel, Qt::LeftButton);
            });
            if (entry.refused)
                answers.Then([&](QWidget* box) {
                    messages.push_back(static_cast<QMessageBox*>(box)->text());
                    static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
                });
            QTest::mouseClick(Dialog().cmdAddDir, Qt::LeftButton);
        }
        // Browse... chooses a directory into the field; Ok adds it.
        answers.Then([&](QWidget* dialog) {
            auto* ask = static_cast<ProtectedEntryDialog*>(dialog);
            ChooseWhenAsked(ask, temp_.Path("disk/also"));
            QTest::mouseClick(ask->cmdBrowse, Qt::LeftButton);
            EXPECT_EQ(ask->edEntry->text(), also);
            QTest::mouseClick(ask->cmdOk, Qt::LeftButton);
        });
        QTest::mouseClick(Dialog().cmdAddDir, Qt::LeftButton);
        EXPECT_EQ(Items(Dialog().lbProtected), (QStringList{"node_modules", ".git", keep, also}));
        // Removing the last entry selects the new last one.
        Dialog().lbProtected->setCurrentRow(3);
        QTest::mouseClick(Dialog().cmdRemoveDir, Qt::LeftButton);
        EXPECT_EQ(Dialog().lbProtected->currentRow(), 2);
        QTest::mouseClick(Dialog().cmdOk, Qt::LeftButton);
    });
    main.mmFilters->trigger();
    EXPECT_TRUE(answers.Unexpected().empty());
    const QString refusal =
        "No directory was found at this path:\n%1\n\nType the full path of a directory, or a "
        "name alone (such as node_modules) to protect every directory of that name.";
    EXPECT_EQ(messages,
              (std::vector<QString>{refusal.arg(QString::fromStdString(temp_.Path("disk/missing"))),
                                    refusal.arg("disk/keep")}));
    EXPECT_EQ(Saved().ProtectedDirectories,
              (std::vector<std::string>{"node_modules", ".git", temp_.Path("disk/keep")}));
}

// Set in the dialog, the filters add their lines to the start dialog after
// the others, and the run that follows keeps to them.
TEST_F(FiltersDialogTest, TheStartDialogShowsTheFiltersAndTheRunKeepsToThem) {
    temp_.MakeFile("disk/small.tmp", "1");
    temp_.MakeFile("disk/big.tmp", std::string(2048, 'x'));
    temp_.MakeFile("disk/keep/big.tmp", std::string(2048, 'x'));
    TfrmMain& main = Open();
    Edit(
        main,
        [&](TfrmFilters& d) {
            d.edMinSize->setText("1");
            d.cbMinUnit->setCurrentText("KB");
            d.lbProtected->addItem(QString::fromStdString(temp_.Path("disk/keep")));
        },
        "cmdOk");

    ModalAnswerer answers;
    QString summary;
    answers.Then([&](QWidget* dialog) {
        summary = dialog->findChild<QPlainTextEdit*>("Memo1")->toPlainText();
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdYes"), Qt::LeftButton);
    });
    answers.Press(QMessageBox::Ok);  // the totals
    QTest::mouseClick(main.cmdStart, Qt::LeftButton);
    EXPECT_TRUE(answers.Unexpected().empty());
    const QStringList lines = summary.split('\n');
    ASSERT_EQ(lines.size(), 7 + 1 + 3);  // the options, the pattern, the filters
    EXPECT_EQ(lines[8], "At least               :  1 KB");
    EXPECT_EQ(lines[9], "Protected              :  1 directory");
    EXPECT_EQ(lines[10], QString(26, ' ') + QString::fromStdString(temp_.Path("disk/keep")));
    EXPECT_TRUE(temp_.Exists("disk/small.tmp"));
    EXPECT_FALSE(temp_.Exists("disk/big.tmp"));
    EXPECT_TRUE(temp_.Exists("disk/keep/big.tmp"));
    EXPECT_EQ(main.State().Counters.FilesFound, 1);
}

// Yes was said to the filters the dialog showed: filters changed in the file
// meanwhile (by a second instance) stop the run before anything is deleted.
TEST_F(FiltersDialogTest, FiltersChangedWhileTheStartDialogIsOpenStopTheRun) {
    temp_.MakeFile("disk/a.tmp", std::string(10, 'x'));
    TfrmMain& main = Open();
    ModalAnswerer answers;
    answers.Then([&](QWidget* dialog) {
        FileFilters other;
        other.MaxSize = {5, SizeUnit::Bytes};
        SettingsFile(ini_).SaveFilters(other);
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdYes"), Qt::LeftButton);
    });
    answers.Press(QMessageBox::Ok);
    QTest::mouseClick(main.cmdStart, Qt::LeftButton);
    EXPECT_TRUE(answers.Unexpected().empty());
    ASSERT_EQ(answers.SeenDialogs().size(), 2u);
    EXPECT_EQ(answers.SeenDialogs()[1].Text,
              "The options or the filelist were changed while the start dialog was open.\n"
              "Nothing was deleted.");
    EXPECT_TRUE(temp_.Exists("disk/a.tmp"));
}

}  // namespace
}  // namespace tidora
