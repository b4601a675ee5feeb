// The directory list as a keyboard user meets it: names in natural order,
// type-ahead over the names, and a list that follows the file system.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <filesystem>

#include "UiTestSupport.h"
#include "ui/DirectoryListBox.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;

class DirectoryListTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldCwd_ = fs::current_path();
        for (const char* name : {"proj10", "proj2", "Proj1", "alpha", "beta"})
            temp_.MakeDir(std::string("disk/") + name);
        drives_.Add(temp_.Path("disk"), kDriveFixed);
        list_ = std::make_unique<DirectoryListBox>(drives_);
        list_->resize(153, 400);
        list_->show();
        ASSERT_TRUE(list_->SetDirectory(temp_.Path("disk")));
        list_->setFocus();
    }
    void TearDown() override {
        list_.reset();
        fs::current_path(oldCwd_);
    }

    QStringList Names() const {
        QStringList names;
        for (int row = 1; row < list_->count(); ++row) names << list_->NameOfRow(row);
        return names;
    }
    QString Current() const { return list_->NameOfRow(list_->currentRow()); }
    // Letters typed one after another, each a new search.
    void TypeAfterAPause(const char* text) {
        QTest::qWait(QApplication::keyboardInputInterval() + 50);
        QTest::keyClicks(list_.get(), QString::fromLatin1(text));
    }

    test::TempDir temp_;
    test::FakeDrives drives_;
    fs::path oldCwd_;
    std::unique_ptr<DirectoryListBox> list_;
};

TEST_F(DirectoryListTest, NamesComeInNaturalOrder) {
    EXPECT_EQ(Names(), (QStringList{"alpha", "beta", "Proj1", "proj2", "proj10"}));
}

TEST_F(DirectoryListTest, TypeAheadFindsANameByItsFirstLetters) {
    const struct {
        const char* typed;
        const char* found;
    } steps[] = {
        {"b", "beta"},        {"proj1", "Proj1"},  // the first that begins so, whatever its case
        {"proj10", "proj10"}, {"p", "Proj1"},  // the same letter again goes on, round to the top
        {"p", "proj2"},       {"x", "proj2"},  // nothing begins so: the row stays
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        TypeAfterAPause(step.typed);
        EXPECT_EQ(Current(), QString::fromLatin1(step.found));
    }
    // Enter then changes into the directory found.
    QTest::keyClick(list_.get(), Qt::Key_Return);
    EXPECT_EQ(list_->Directory(), temp_.Path("disk/proj2"));
}

TEST_F(DirectoryListTest, MadeAndRemovedDirectoriesShowUpWithoutANewSelection) {
    TypeAfterAPause("beta");
    temp_.MakeDir("disk/proj3");
    fs::remove(temp_.Path("disk/alpha"));
    EXPECT_TRUE(test::WaitUntil([&] {
        return Names() == QStringList{"beta", "Proj1", "proj2", "proj3", "proj10"};
    })) << Names().join(' ').toStdString();
    EXPECT_EQ(Current(), QStringLiteral("beta"));  // the highlight stays
    EXPECT_EQ(list_->Directory(), temp_.Path("disk"));
}

// A path typed over the list: "/" or "~" begins one, Ctrl+L edits the one
// shown; Enter changes into it (a path that is not a full one goes on from
// the directory shown), a directory that cannot be opened is said so and
// the field stays for another try, Esc gives it up.
TEST_F(DirectoryListTest, ATypedPathIsChangedInto) {
    const QString disk = QString::fromStdString(temp_.Path("disk"));
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", temp_.Path("disk/alpha").c_str());
    const struct {
        const char* begin;  // the key that opens the field, "^L" for Ctrl+L
        QString typed;      // after what the field then holds
        std::string entered;
        QString message;  // "" for none
    } cases[] = {
        {"/", disk.mid(1) + "/beta", temp_.Path("disk/beta"), ""},
        {"^L", "../proj2", temp_.Path("disk/proj2"), ""},  // typed over the one shown
        {"~", "", temp_.Path("disk/alpha"), ""},
        {"/", disk.mid(1) + "/missing", temp_.Path("disk/alpha"),
         "This directory cannot be opened:\n" + disk + "/missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.begin + c.typed.toStdString());
        if (std::string(c.begin) == "^L") {
            QTest::keyClick(list_.get(), Qt::Key_L, Qt::ControlModifier);
        } else {
            QTest::keyClicks(list_.get(), c.begin);
        }
        auto* field = list_->findChild<QLineEdit*>("PathEditor");
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->isVisible());
        EXPECT_EQ(list_->focusWidget(), field);
        QTest::keyClicks(field, c.typed);
        test::ModalAnswerer answers;
        if (!c.message.isEmpty()) answers.Press(QMessageBox::Ok);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(list_->Directory(), c.entered);
        if (c.message.isEmpty()) {
            EXPECT_FALSE(field->isVisible());
            EXPECT_EQ(list_->focusWidget(), list_.get());
            continue;
        }
        ASSERT_EQ(answers.SeenDialogs().size(), 1u);
        EXPECT_EQ(answers.SeenDialogs()[0].Text, c.message);
        EXPECT_TRUE(field->isVisible()) << "kept for another try";
        QTest::keyClick(field, Qt::Key_Escape);
        EXPECT_FALSE(field->isVisible());
        EXPECT_EQ(list_->focusWidget(), list_.get());
    }
    qputenv("HOME", home);
}

// A list longer than its box, scrolled down, while another program makes
// and removes directories in the one shown: the rows stay where they are on
// screen, under the pointer too, so that a double click in the middle of
// it still opens the directory the user aimed at; the highlight and the
// selected directory stay; new directories appear.
class DirectoryListRefreshTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldCwd_ = fs::current_path();
        for (int i = 1; i <= 40; ++i) temp_.MakeDir(Dir(i));
        drives_.Add(temp_.Path("disk"), kDriveFixed);
        list_ = std::make_unique<DirectoryListBox>(drives_);
        list_->resize(153, 116);
        list_->show();
        ASSERT_TRUE(list_->SetDirectory(temp_.Path("disk")));
    }
    void TearDown() override {
        list_.reset();
        fs::current_path(oldCwd_);
    }
    static std::string Dir(int i) {
        char name[16];
        std::snprintf(name, sizeof name, "disk/d%02d", i);
        return name;
    }
    int RowNamed(const QString& name) const {
        for (int row = 0; row < list_->count(); ++row)
            if (list_->NameOfRow(row) == name) return row;
        return -1;
    }
    QString NameAt(QPoint pos) const {
        const QModelIndex index = list_->indexAt(pos);
        return index.isValid() ? list_->NameOfRow(index.row()) : QString();
    }
    // The middle of the row in the viewport.
    QPoint PlaceOf(const QString& name) const {
        return list_->visualRect(list_->model()->index(RowNamed(name), 0)).center();
    }

    test::TempDir temp_;
    test::FakeDrives drives_;
    fs::path oldCwd_;
    std::unique_ptr<DirectoryListBox> list_;
};

TEST_F(DirectoryListRefreshTest, RowsStayInPlaceAndNewDirectoriesAppear) {
    QWidget* viewport = list_->viewport();
    list_->setCurrentRow(RowNamed("d30"));
    list_->scrollToItem(list_->item(RowNamed("d25")), QAbstractItemView::PositionAtTop);
    const QString top = NameAt(QPoint(4, 2));
    const QPoint aimed = PlaceOf("d28");
    QTest::mouseMove(viewport, aimed);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, aimed);
    ASSERT_EQ(list_->currentItem()->data(Qt::AccessibleTextRole).toString(), "d28");
    QSignalSpy changes(list_.get(), &DirectoryListBox::Change);

    // Made and removed above the rows in sight, and below the pointer.
    for (const char* made : {"disk/a1", "disk/a2", "disk/a3", "disk/d29x"}) temp_.MakeDir(made);
    for (int removed : {2, 3, 39}) fs::remove(temp_.Path(Dir(removed)));
    ASSERT_TRUE(test::WaitUntil([&] { return RowNamed("a3") > 0 && RowNamed("d39") < 0; }));
    EXPECT_EQ(RowNamed("d29x"), RowNamed("d29") + 1);
    EXPECT_EQ(RowNamed("d02"), -1);

    EXPECT_EQ(NameAt(aimed), "d28") << "the row under the pointer";
    EXPECT_EQ(NameAt(QPoint(4, 2)), top) << "the top row";
    EXPECT_EQ(list_->currentItem()->data(Qt::AccessibleTextRole).toString(), "d28");
    EXPECT_EQ(list_->Directory(), temp_.Path("disk"));
    EXPECT_EQ(changes.count(), 0);

    // The double click the user aimed opens that directory.
    test::DoubleClick(viewport, aimed);
    EXPECT_EQ(list_->Directory(), temp_.Path("disk/d28"));
    // And in the level just opened, a directory made now shows up.
    temp_.MakeDir("disk/d28/inner");
    EXPECT_TRUE(test::WaitUntil([&] { return RowNamed("inner") > 0; }));
}

// The directory shown is emptied by another program: its subdirectories
// go, the list keeps showing it with the highlight on it.
TEST_F(DirectoryListRefreshTest, ADirectoryEmptiedMeanwhileStaysSelected) {
    list_->setCurrentRow(RowNamed("d40"));
    for (int i = 1; i <= 40; ++i) fs::remove(temp_.Path(Dir(i)));
    ASSERT_TRUE(test::WaitUntil([&] { return list_->count() < 10; }));
    EXPECT_EQ(RowNamed("d40"), -1);
    EXPECT_EQ(list_->currentRow(), list_->count() - 1);
    EXPECT_EQ(list_->PathOfRow(list_->currentRow()), temp_.Path("disk"));
    EXPECT_EQ(list_->Directory(), temp_.Path("disk"));
}

}  // namespace
}  // namespace tidora
