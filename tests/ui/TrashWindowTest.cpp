// Trash mode and the undo of the last cleanup, driven through the window as
// a user drives them. The home trash and the state directory are temporary.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "UiTestSupport.h"
#include "settings/Settings.h"
#include "ui/TidoraWindows.h"
#include "ui/TrashCommands.h"
#include "ui/unitMain.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;

class TrashWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        oldCwd_ = fs::current_path();
        temp_.MakeDir("disk/TEMP");
        temp_.MakeDir("config");
        drives_.Add(temp_.Path("disk"), kDriveFixed, "[disk]");
        ini_ = temp_.Path("config/Tidora.INI");
        fs::current_path(temp_.Path("disk"));
        for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME"}) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        setenv("XDG_DATA_HOME", temp_.Path("data").c_str(), 1);
        setenv("XDG_STATE_HOME", temp_.Path("state").c_str(), 1);
    }

    void TearDown() override {
        windows_ = {};
        QApplication::processEvents();
        fs::current_path(oldCwd_);
        QLocale::setDefault(QLocale::system());
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    void WriteSettings(bool moveToTrash) {
        EngineState state;
        state.Options.LastDirectory = temp_.Path("disk/TEMP");
        state.Options.ConfirmDelete = false;
        state.Options.MoveToTrash = moveToTrash;
        SettingsFile file(ini_);
        file.SaveSettings(state);
        file.SaveFileList({"*.BAK"});
    }

    TfrmMain& Open() {
        windows_ = CreateWindows(drives_, ini_);
        TfrmMain& main = *windows_.frmMain;
        main.Pump().SetInterval(std::chrono::microseconds(0));
        main.show();
        QApplication::processEvents();
        return main;
    }

    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        const RunLog& log = windows_.frmMain->State().Log;
        for (size_t i = 0; i < log.Count(); ++i)
            if (!log.Line(i).empty()) lines.emplace_back(log.Line(i));
        return lines;
    }

    test::TempDir temp_;
    test::FakeDrives drives_;
    std::string ini_;
    fs::path oldCwd_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    TidoraWindows windows_;
    test::ModalAnswerer answers_;
};

TEST_F(TrashWindowTest, TheOptionIsSavedAndTakesNothingAwayWhenOff) {
    WriteSettings(false);
    TfrmMain& main = Open();
    const std::string before = temp_.Read("config/Tidora.INI");
    EXPECT_FALSE(main.Trash->mmTrash->isChecked());
    EXPECT_FALSE(main.Trash->mmUndo->isVisible());

    main.Trash->mmTrash->trigger();
    EXPECT_EQ(test::IniValue(temp_.Read("config/Tidora.INI"), "MoveToTrash"), "1");
    EXPECT_TRUE(main.Trash->mmUndo->isVisible());
    EXPECT_FALSE(main.Trash->mmUndo->isEnabled());  // nothing to undo yet
    main.Trash->mmTrash->trigger();
    EXPECT_EQ(temp_.Read("config/Tidora.INI"), before);

    // A deleting run writes no record and shows the original texts.
    temp_.MakeFile("disk/TEMP/A.BAK", "a");
    answers_.Click("cmdYes");
    answers_.Press(QMessageBox::Ok);
    QTest::mouseClick(main.cmdStart, Qt::LeftButton);
    EXPECT_FALSE(temp_.Exists("disk/TEMP/A.BAK"));
    EXPECT_EQ(main.Label2->text(), "Files deleted :");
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
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              temp_.Path("disk/TEMP/A.BAK") + "  :  TRASH   ( 5 Bytes )",
                              temp_.Path("disk/TEMP/sub/B.BAK") + "  :  TRASH   ( 4 Bytes )"}));
    EXPECT_EQ(main.Label2->text(), "Files moved to trash :");
    EXPECT_EQ(main.lbAnzahl->text().trimmed(), "2");
    ASSERT_EQ(answers_.SeenDialogs().size(), 2u);
    EXPECT_TRUE(answers_.SeenDialogs()[1].Text.contains("Files moved to trash :          2"))
        << answers_.SeenDialogs()[1].Text.toStdString();
    EXPECT_TRUE(main.Trash->mmUndo->isEnabled());

    // The record outlives the program.
    windows_ = {};
    QApplication::processEvents();
    TfrmMain& again = Open();
    ASSERT_TRUE(again.Trash->mmUndo->isEnabled());

    // One place is taken meanwhile: that file stays in the trash.
    temp_.MakeFile("disk/TEMP/sub/B.BAK", "someone else's");
    answers_.Press(QMessageBox::Ok);
    again.Trash->mmUndo->trigger();
    EXPECT_EQ(temp_.Read("disk/TEMP/A.BAK"), "alpha");
    EXPECT_EQ(temp_.Read("disk/TEMP/sub/B.BAK"), "someone else's");
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{
                  fs::canonical(temp_.Path("disk/TEMP")).string() + "/A.BAK  :  PUT BACK",
                  fs::canonical(temp_.Path("disk/TEMP")).string() +
                      "/sub/B.BAK  :  STAYS IN THE TRASH, ITS PLACE IS TAKEN"}));
    ASSERT_EQ(answers_.SeenDialogs().size(), 3u);
    EXPECT_TRUE(answers_.SeenDialogs()[2].Text.contains("Files left in trash  : 1"));
    EXPECT_TRUE(again.Trash->mmUndo->isEnabled());

    // Once the place is free, the rest comes back and nothing is left to undo.
    fs::remove(temp_.Path("disk/TEMP/sub/B.BAK"));
    answers_.Press(QMessageBox::Ok);
    again.Trash->mmUndo->trigger();
    EXPECT_EQ(temp_.Read("disk/TEMP/sub/B.BAK"), "beta");
    EXPECT_FALSE(again.Trash->mmUndo->isEnabled());
    EXPECT_TRUE(answers_.Unexpected().empty());
}

}  // namespace
}  // namespace tidora

#endif
