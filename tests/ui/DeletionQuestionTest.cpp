// The question before each deletion, answered through its buttons and keys:
// the plain Yes/No of the first version, and the stoppable question (Yes to
// all, Cancel run) that the Settings menu switches on.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "UiTestSupport.h"
#include "WindowTest.h"
#include "settings/Settings.h"
#include "ui/TidoraWindows.h"
#include "ui/unitMain.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;
using test::ModalAnswerer;

// What one question looked like when it came up.
struct Asked {
    QString Text;
    QString Status;  // the status bar at that moment
    QStringList Buttons;
    QString Default;
};

class DeletionQuestionTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        for (const char* name : {"a.bak", "b.bak", "c.bak"})
            temp_.MakeFile(std::string("disk/work/") + name, "12");
    }

    TfrmMain& Open(bool stoppable) {
        WriteSettings(temp_.Path("disk/work"), {"*.BAK"},
                      [](CleanupOptions& options) { options.ConfirmDelete = true; });
        if (stoppable) SettingsFile(ini_).SaveSwitch("Questions", "Stoppable", true);
        return WindowTest::Open();
    }

    // Queues the start dialog's Yes, then answers questions with the given
    // actions (each gets the question box), then the totals message's OK.
    void Run(TfrmMain& main, const std::vector<std::function<void(QMessageBox*)>>& answers) {
        AnswerStartWithYes();
        for (const auto& answer : answers) {
            answers_.Then([this, &main, answer](QWidget* widget) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                ASSERT_NE(box, nullptr);
                if (box->windowTitle() == "Tidora - Confirmation") {
                    Asked asked{box->text(), main.StatusPanel->text(), {}, {}};
                    for (QAbstractButton* button : box->buttons()) {
                        if (!button->isHidden()) asked.Buttons << button->text();
                    }
                    asked.Buttons.sort();
                    if (box->defaultButton()) asked.Default = box->defaultButton()->text();
                    seen_.push_back(asked);
                }
                answer(box);
            });
        }
        answers_.Press(QMessageBox::Ok);
        QTest::mouseClick(main.cmdStart, Qt::LeftButton);
    }

    static std::function<void(QMessageBox*)> Click(const char* name) {
        return [name](QMessageBox* box) {
            auto* button = box->findChild<QPushButton*>(name);
            ASSERT_NE(button, nullptr) << name;
            QTest::mouseClick(button, Qt::LeftButton);
        };
    }
    static std::function<void(QMessageBox*)> Press(QMessageBox::StandardButton button) {
        return
            [button](QMessageBox* box) { QTest::mouseClick(box->button(button), Qt::LeftButton); };
    }
    static std::function<void(QMessageBox*)> Key(Qt::Key key) {
        return [key](QMessageBox* box) { QTest::keyClick(box, key); };
    }
    // The cancel question that Cancel run brings up.
    static std::function<void(QMessageBox*)> CancelQuestion(QMessageBox::StandardButton answer) {
        return [answer](QMessageBox* box) {
            ASSERT_EQ(box->windowTitle(), "Tidora - Question");
            QTest::mouseClick(box->button(answer), Qt::LeftButton);
        };
    }

    int Remaining() const {
        int n = 0;
        for (const char* name : {"a.bak", "b.bak", "c.bak"})
            n += temp_.Exists(std::string("disk/work/") + name) ? 1 : 0;
        return n;
    }

    std::vector<Asked> seen_;
};

// Switched off, the question is the plain Yes/No; No is the default, so
// Enter keeps the file. Esc asks whether to cancel the run, and No to that
// brings the same question back. The status bar names the file asked about.
TEST_F(DeletionQuestionTest, PlainQuestionHasYesAndNoWithNoAsTheDefault) {
    ASSERT_EQ(symlink(temp_.Path("disk/work/a.bak").c_str(), temp_.Path("disk/work/l.bak").c_str()),
              0);
    TfrmMain& main = Open(false);
    // Messages as seldom as can be: the status bar is not painted between
    // the walk's entry and its question.
    main.Pump().SetInterval(std::chrono::hours(1));
    EXPECT_FALSE(main.mmStoppable->isChecked());
    Run(main, {Key(Qt::Key_Return), Key(Qt::Key_Escape), CancelQuestion(QMessageBox::No),
               Key(Qt::Key_Return), Key(Qt::Key_Return), Key(Qt::Key_Return)});
    ASSERT_EQ(seen_.size(), 5u);
    EXPECT_EQ(seen_[1].Text, seen_[2].Text) << "the same file again";
    for (const Asked& asked : seen_) {
        EXPECT_EQ(asked.Buttons, (QStringList{"&No", "&Yes"}));
        EXPECT_EQ(asked.Default, "&No");
        const QString path = asked.Text.section('\n', -1);
        EXPECT_EQ(asked.Status, path);
        EXPECT_FALSE(asked.Text.contains("symbolic link")) << "the first version's text";
    }
    EXPECT_EQ(Remaining(), 3);
    EXPECT_TRUE(temp_.Exists("disk/work/l.bak"));
    EXPECT_EQ(main.StatusPanel->text(), "");
    EXPECT_TRUE(answers_.Unexpected().empty());
}

TEST_F(DeletionQuestionTest, YesToAllDeletesTheRestWithoutAsking) {
    TfrmMain& main = Open(true);
    Run(main, {Click("cmdYesToAll")});
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].Buttons, (QStringList{"&No", "&Yes", "Cancel &run", "Yes to &all"}));
    EXPECT_EQ(seen_[0].Default, "&No");
    EXPECT_EQ(Remaining(), 0);
    EXPECT_EQ(main.lbFilesDeleted->text(), "         3");
    EXPECT_TRUE(answers_.Unexpected().empty());

    // The next run asks again.
    temp_.MakeFile("disk/work/d.bak", "1");
    seen_.clear();
    Run(main, {Click("cmdYesToAll")});
    EXPECT_EQ(seen_.size(), 1u);
}

// Cancel run works as the Cancel button does: its question, then the run's
// end with the totals of what was done, and the status bar says so. Esc and
// the close box do the same, in the plain question too; No to the cancel
// question brings the question back.
TEST_F(DeletionQuestionTest, CancelRunAsksAndEndsTheRun) {
    struct Case {
        const char* title;
        bool stoppable;
        std::vector<std::function<void(QMessageBox*)>> answers;
        size_t questions;
        int remaining;
    };
    const Case cases[] = {
        {"Cancel run, Yes", true, {Click("cmdCancelRun"), CancelQuestion(QMessageBox::Yes)}, 1, 3},
        {"Esc, Yes", true, {Key(Qt::Key_Escape), CancelQuestion(QMessageBox::Yes)}, 1, 3},
        {"close box, Yes",
         true,
         {[](QMessageBox* box) { box->close(); }, CancelQuestion(QMessageBox::Yes)},
         1,
         3},
        {"Cancel run, No, then Yes to all",
         true,
         {Click("cmdCancelRun"), CancelQuestion(QMessageBox::No), Click("cmdYesToAll")},
         2,
         0},
        {"plain, Esc, Yes", false, {Key(Qt::Key_Escape), CancelQuestion(QMessageBox::Yes)}, 1, 3},
        {"plain, close box, Yes",
         false,
         {[](QMessageBox* box) { box->close(); }, CancelQuestion(QMessageBox::Yes)},
         1,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        seen_.clear();
        TfrmMain& main = Open(c.stoppable);
        Run(main, c.answers);
        EXPECT_EQ(seen_.size(), c.questions);
        if (seen_.size() == 2) {
            EXPECT_EQ(seen_[0].Text, seen_[1].Text) << "the same file again";
        }
        EXPECT_EQ(Remaining(), c.remaining);
        EXPECT_FALSE(main.RunActive());
        const bool cancelled = c.remaining == 3;
        EXPECT_EQ(main.StatusPanel->text(), cancelled ? "The cleanup was cancelled." : "");
        // The totals message keeps its text.
        const auto& dialogs = answers_.SeenDialogs();
        ASSERT_FALSE(dialogs.empty());
        EXPECT_TRUE(dialogs.back().Text.startsWith("Files found      :          "))
            << dialogs.back().Text.toStdString();
        EXPECT_TRUE(answers_.Unexpected().empty());
        windows_ = {};
        for (const char* name : {"a.bak", "b.bak", "c.bak"})
            temp_.MakeFile(std::string("disk/work/") + name, "12");
    }
}

TEST_F(DeletionQuestionTest, LinkIsNamedAsSuchAndTheSwitchIsSaved) {
    fs::remove(temp_.Path("disk/work/b.bak"));
    fs::remove(temp_.Path("disk/work/c.bak"));
    temp_.MakeFile("target.txt", "keep");
    ASSERT_EQ(symlink(temp_.Path("target.txt").c_str(), temp_.Path("disk/work/b.bak").c_str()), 0);
    TfrmMain& main = Open(false);
    main.mmStoppable->trigger();
    EXPECT_EQ(test::IniValue(temp_.Read("config/Tidora.INI"), "Stoppable"), "1");
    Run(main, {Press(QMessageBox::Yes), Press(QMessageBox::Yes)});
    ASSERT_EQ(seen_.size(), 2u);
    for (const Asked& asked : seen_) {
        const bool link = asked.Status.endsWith("b.bak");
        EXPECT_EQ(
            asked.Text.endsWith(
                "\n\nThis is a symbolic link: the link is removed, not the file it points to."),
            link)
            << asked.Text.toStdString();
    }
    EXPECT_FALSE(fs::is_symlink(temp_.Path("disk/work/b.bak")));
    EXPECT_EQ(temp_.Read("target.txt"), "keep");
    main.mmStoppable->trigger();
    EXPECT_EQ(test::IniValue(temp_.Read("config/Tidora.INI"), "Stoppable"), "0");
}

}  // namespace
}  // namespace tidora
