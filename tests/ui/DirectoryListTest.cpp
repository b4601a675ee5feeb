// The directory list as a keyboard user meets it: names in natural order,
// type-ahead over the names, and a list that follows the file system.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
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

}  // namespace
}  // namespace tidora
