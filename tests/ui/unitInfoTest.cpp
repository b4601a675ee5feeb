// The about box and the help viewer, on the real windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <cstdlib>
#include <filesystem>

#include "ui/HelpWindow.h"
#include "ui/MainWindowLink.h"
#include "ui/unitInfo.h"

namespace tidora {
namespace {

// Gives the about box the little it needs from a main window: one string serves as title and
// caption, the pattern list is empty and a replacement is dropped. The box holds on to it by
// reference, so the tests declare it before the box and it is destroyed after it.
class MainWindowStandIn : public MainWindowLink {
public:
    QString ApplicationTitle() const override { return title; }
    QString MainCaption() const override { return title; }
    QStringList PatternEntries() const override { return {}; }
    void ReplacePatternEntries(const QStringList&) override {}
    SettingsFile& Settings() override { std::abort(); }
    void ShowMainWindow() override { ++shown; }

    QString title = QStringLiteral("Tidora 1.2");
    // A count and not a flag: closing the box must show the main window once, and a second call
    // has to fail the test too.
    int shown = 0;
};

TEST(AboutBoxTest, ShowsNameVersionAndIconAsDesigned) {
    MainWindowStandIn main;
    TfrmInfo box(main);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));

    EXPECT_EQ(box.windowTitle(), QStringLiteral("Tidora 1.2 - Info"));
    EXPECT_EQ(box.Version->text(), QStringLiteral("Version  1.2"));
    EXPECT_EQ(box.ProductName->text(), QStringLiteral("Tidora"));
    EXPECT_TRUE(box.ProductName->font().bold());
    EXPECT_EQ(box.ProductName->font().pixelSize(), 24);
    EXPECT_EQ(box.size(), QSize(328, 267));
    EXPECT_EQ(box.pnlInfo->geometry(), QRect(8, 8, 313, 217));
    EXPECT_EQ(box.pnlInfo->frameShadow(), QFrame::Raised);
    EXPECT_EQ(box.ProgramIcon->geometry(), QRect(8, 16, 57, 65));
    EXPECT_FALSE(box.ProgramIcon->pixmap().isNull());
    // Only the positions of the two labels are fixed. Their widths depend on the font, so they are
    // compared with the size hints below.
    EXPECT_EQ(box.ProductName->pos(), QPoint(112, 8));
    EXPECT_EQ(box.Version->pos(), QPoint(128, 32));
    // The labels are never narrower than their text.
    EXPECT_GE(box.Version->width(), box.Version->sizeHint().width());
    EXPECT_GE(box.ProductName->width(), box.ProductName->sizeHint().width());
    // Centred to within a pixel in the 328 wide window: 127 pixels are left of the button and 328
    // - 127 - 75 = 126 right of it.
    EXPECT_EQ(box.OKButton->geometry(), QRect(127, 236, 75, 25));
    EXPECT_EQ(box.OKButton->text(), QStringLiteral("OK"));
    EXPECT_TRUE(box.OKButton->isDefault());
    EXPECT_FALSE(box.windowIcon().isNull());
    box.close();
}

TEST(AboutBoxTest, VersionIsReadFromTheTitle) {
    // The four characters from the seventh on, whatever they are.
    const struct {
        const char* title;
        // In "Tidora 1.2" the seventh character is the space, so the cut gives " 1.2" and the
        // result has two spaces after "Version". "Tidora 1.25b" loses its "5b" to the limit of
        // four, and "Tidora" has no seventh character, which leaves "Version " with its own space.
        const char* version;
    } cases[] = {
        {"Tidora 1.2", "Version  1.2"},
        {"Tidora 1.25b", "Version  1.2"},
        {"Tidora", "Version "},
    };
    for (const auto& c : cases) {
        MainWindowStandIn main;
        main.title = QString::fromLatin1(c.title);
        TfrmInfo box(main);
        box.show();
        EXPECT_EQ(box.Version->text(), QString::fromLatin1(c.version)) << c.title;
        box.close();
    }
}

TEST(AboutBoxTest, EveryWayOfClosingShowsTheMainWindowOnce) {
    enum class Way { OkButton, Enter, Escape, CloseBox };
    for (Way way : {Way::OkButton, Way::Enter, Way::Escape, Way::CloseBox}) {
        // The trace shows the number of the enumerator: 0 is OkButton, 1 Enter, 2 Escape and 3
        // CloseBox.
        SCOPED_TRACE(static_cast<int>(way));
        MainWindowStandIn main;
        TfrmInfo box(main);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        // Opening the box must not count, or the 1 expected at the end could come from here and
        // not from the closing.
        EXPECT_EQ(main.shown, 0);
        switch (way) {
            case Way::OkButton:
                QTest::mouseClick(box.OKButton, Qt::LeftButton);
                break;
            case Way::Enter:
                // The key goes to the window and not to the button, so the window itself has to
                // turn Enter into a closing.
                QTest::keyClick(&box, Qt::Key_Return);
                break;
            case Way::Escape:
                QTest::keyClick(&box, Qt::Key_Escape);
                break;
            case Way::CloseBox:
                // close() sends the close event that the title bar's close box sends too.
                box.close();
                break;
        }
        EXPECT_FALSE(box.isVisible());
        EXPECT_EQ(main.shown, 1);
    }
}

// The help file of the source tree.
QString SourceHelpFile() {
    // Found from the path of this source file: tests/ui/../../data/Tidora.HLP becomes
    // data/Tidora.HLP. If the compiler was given a relative path, the result is relative as well
    // and depends on the working directory.
    const std::filesystem::path here(__FILE__);
    return QString::fromStdString(
        (here.parent_path() / "../../data/Tidora.HLP").lexically_normal().string());
}

// Goes through the fragments of each text block and collects the anchor names in their character
// formats. One name can sit on several fragments; the set takes it once, and inOrder, which may be
// null, lists it where it was first met.
QSet<QString> AnchorNames(const QTextDocument& document, QStringList* inOrder = nullptr) {
    QSet<QString> names;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            for (const QString& name : it.fragment().charFormat().anchorNames()) {
                // Has to come before the insert, after which no name would count as new.
                if (!names.contains(name) && inOrder) inOrder->append(name);
                names.insert(name);
            }
        }
    }
    return names;
}

TEST(HelpTest, HelpFileHasTopicsAndEveryLinkLeadsToOne) {
    QFile file(SourceHelpFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << SourceHelpFile().toStdString();
    // The file is looked at in two ways: as raw HTML for its links and marked-up phrases, and as
    // the document the viewer built from it for the anchors and the plain text. A link is thus
    // checked against the topics the viewer really has.
    const QString html = QString::fromUtf8(file.readAll());

    HelpWindow window;
    window.ShowTopic(SourceHelpFile(), QStringLiteral("Start"), {});
    QStringList order;
    const QSet<QString> anchors = AnchorNames(*window.Browser->document(), &order);
    // first() must not be called on an empty list, so the test stops here if there are no anchors.
    ASSERT_FALSE(order.isEmpty());
    EXPECT_EQ(order.first(), QStringLiteral("Start"));

    // Matches links within the file, written with double quotes: href="#Warning" gives the target
    // Warning.
    const QRegularExpression link(QStringLiteral("href=\"#([^\"]+)\""));
    int links = 0;
    // hasNext() only looks ahead. The next() in the body moves on, so the body must call it
    // exactly once per round.
    for (auto match = link.globalMatch(html); match.hasNext(); ++links) {
        const QString target = match.next().captured(1);
        EXPECT_TRUE(anchors.contains(target)) << "no topic " << target.toStdString();
    }
    // Without this, a file in which the expression finds no link would pass with nothing checked.
    EXPECT_GT(links, 0);
    // The rules a user is surprised by are explained.
    for (const char* phrase : {"*.*</tt> does not match names without an extension",
                               "<tt>*B.TMP</tt> works like <tt>*.TMP</tt>",
                               "One character at the end of a name may be left over", "LEAVED OUT",
                               "Access denied (", "OK&nbsp;&nbsp;&nbsp;( "}) {
        // Searched in the raw HTML, so the tags and &nbsp; entities are part of what has to match.
        EXPECT_TRUE(html.contains(QString::fromUtf8(phrase))) << phrase;
    }
    // And what the program says and offers beyond its first version, in
    // its own words, with nothing left that says otherwise.
    const QString text = window.Browser->toPlainText();
    // Searched in the displayed text, where the tags are gone, so markup inside a phrase does not
    // matter.
    for (const char* phrase :
         {"WARNING: *.* matches almost every file name !", "Move to trash instead of deleting",
          "Undo last cleanup", "Review matches before deleting",
          "Stoppable questions (Yes to all, Cancel run)", "Filters...", "node_modules",
          "tidora --run", "NO TRASH ON THIS DRIVE, LEFT IN PLACE",
          "CHANGED SINCE THE REVIEW, LEFT ALONE", "STAYS IN THE TRASH, ITS PLACE IS TAKEN"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(phrase))) << phrase;
    }
    EXPECT_FALSE(text.contains(QStringLiteral("wastebasket")));
}

TEST(HelpTest, OpensAtTheTopicAndFollowsLinks) {
    HelpWindow window;
    window.SetApplicationTitle(QStringLiteral("Tidora 1.2"));
    // The window has to be low compared with the document: the distance between the two topics is
    // measured against the height of the viewport below.
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.ShowTopic(SourceHelpFile(), QStringLiteral("Start"), {});
    // Lets pending layout and scrolling take place before the scroll bar is read.
    QApplication::processEvents();
    EXPECT_EQ(window.File(), QFileInfo(SourceHelpFile()).absoluteFilePath());
    EXPECT_EQ(window.Browser->source().fragment(), QStringLiteral("Start"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tidora 1.2 - Help"));
    const int startAt = window.Browser->verticalScrollBar()->value();

    // A topic far down the file scrolls there; Start scrolls back.
    window.ShowTopic(SourceHelpFile(), QStringLiteral("Warning"), {});
    QApplication::processEvents();
    const int warningAt = window.Browser->verticalScrollBar()->value();
    // More than a whole viewport further down, so Warning cannot have been in view at Start and
    // the viewer must have scrolled.
    EXPECT_GT(warningAt, startAt + window.Browser->viewport()->height());
    window.ShowTopic(SourceHelpFile(), QStringLiteral("Start"), {});
    QApplication::processEvents();
    EXPECT_EQ(window.Browser->verticalScrollBar()->value(), startAt);

    // A bare fragment is resolved against the file being shown, as for a link in the page. It must
    // end at the same place as ShowTopic did.
    window.Browser->setSource(QUrl(QStringLiteral("#Warning")));
    QApplication::processEvents();
    EXPECT_EQ(window.Browser->verticalScrollBar()->value(), warningAt);
    EXPECT_TRUE(
        window.Browser->toPlainText().contains(QStringLiteral("Tidora deletes files by name")));
}

TEST(HelpTest, MissingFileIsReportedWithTheNamesLookedFor) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString programDir = dir.filePath(QStringLiteral("bin"));
    const QStringList candidates = HelpFileCandidates(programDir);

    HelpWindow window;
    window.SetApplicationTitle(QStringLiteral("Tidora 1.2"));
    // An empty file name stands for a lookup that found nothing; the candidates are passed so that
    // the page can list them.
    window.ShowTopic(QString(), QStringLiteral("Start"), candidates);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tidora 1.2 - Help - Tidora.HLP not found"));
    const QString text = window.Browser->toPlainText();
    EXPECT_TRUE(window.File().isEmpty());
    EXPECT_TRUE(text.contains(QStringLiteral("could not be found")));
    for (const QString& candidate : candidates) {
        EXPECT_TRUE(text.contains(candidate)) << candidate.toStdString();
    }

    // A file that vanished between lookup and showing is reported the same way.
    window.ShowTopic(dir.filePath(QStringLiteral("Tidora.HLP")), QStringLiteral("Start"), {});
    // No candidates were passed this time, so the name in the text can only come from the file
    // argument.
    EXPECT_TRUE(window.Browser->toPlainText().contains(dir.filePath(QStringLiteral("Tidora.HLP"))));
}

TEST(HelpTest, LooksBesideTheProgramFirstThenInTheDataDirectory) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    const QDir root(prefix.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("bin")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("share/tidora")));
    const QString programDir = root.filePath(QStringLiteral("bin"));
    const QString beside = root.filePath(QStringLiteral("bin/Tidora.HLP"));
    const QString installed = root.filePath(QStringLiteral("share/tidora/Tidora.HLP"));

    // The order is the order of preference: beside the program, then share/tidora next to bin
    // under the same prefix, then the fixed system path.
    EXPECT_EQ(HelpFileCandidates(programDir),
              (QStringList{beside, installed, QStringLiteral("/usr/share/tidora/Tidora.HLP")}));

    ASSERT_TRUE(QFile::copy(SourceHelpFile(), installed));
    // The less preferred file is copied first. With the one beside the program already there, a
    // lookup could not show that this one is found at all.
    EXPECT_EQ(FindHelpFile(programDir), installed);
    ASSERT_TRUE(QFile::copy(SourceHelpFile(), beside));
    EXPECT_EQ(FindHelpFile(programDir), beside);
    // A directory of that name is no help file.
    ASSERT_TRUE(QFile::remove(beside));
    ASSERT_TRUE(root.mkpath(QStringLiteral("bin/Tidora.HLP")));
    EXPECT_EQ(FindHelpFile(programDir), installed);
}

TEST(HelpTest, OneViewerPerOwnerCaptionedWithTheTitle) {
    QWidget owner;
    HelpWindow& first = OpenHelp(&owner, QStringLiteral("Tidora 1.2"));
    EXPECT_TRUE(first.isVisible());
    // Only the start is compared: whether a help file is found depends on where the test program
    // lies, and without one the caption goes on with the missing name.
    EXPECT_TRUE(first.windowTitle().startsWith(QStringLiteral("Tidora 1.2 - Help")));
    EXPECT_FALSE(first.isModal());
    first.close();
    HelpWindow& again = OpenHelp(&owner, QStringLiteral("Tidora 1.2"));
    // Closing must only hide the viewer. The reference first is used again here, so it has to
    // outlive close(), and reopening has to give the same object.
    EXPECT_EQ(&again, &first);
    EXPECT_TRUE(again.isVisible());
    EXPECT_EQ(owner.findChildren<HelpWindow*>().size(), 1);
}

}  // namespace
}  // namespace tidora
