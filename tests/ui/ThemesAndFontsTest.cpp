// The windows in the user's theme: a dark palette leaves no text dark on
// dark, and a large desktop font scales every form so that nothing is cut
// off. With TIDORA_SCREENSHOTS set to a directory, each case also leaves
// pictures of the windows there to look at (run the binary once more with
// QT_SCALE_FACTOR=2 for the HiDPI ones).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTableView>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "UiTestSupport.h"
#include "settings/Settings.h"
#include "ui/FormStyle.h"
#include "ui/HelpWindow.h"
#include "ui/ReviewModel.h"
#include "ui/ReviewWindow.h"
#include "ui/RunLogModel.h"
#include "ui/RunLogView.h"
#include "ui/TidoraWindows.h"
#include "ui/unitInfo.h"
#include "ui/unitMain.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;

QPalette DarkPalette() {
    QPalette p;
    const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
    return p;
}

// Pixels in the widget's picture as light as the palette's text.
int LightPixels(QWidget& widget) {
    const QImage image = widget.grab().toImage();
    int light = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 170) ++light;
    return light;
}

class ThemesAndFontsTest : public ::testing::Test {
protected:
    std::vector<QWidget*> Forms() const {
        return {windows_.frmMain.get(), windows_.frmStart.get(), windows_.frmList.get(),
                windows_.frmInfo.get(), windows_.frmFilters.get()};
    }

    void SetUp() override {
        oldCwd_ = fs::current_path();
        oldFont_ = QApplication::font();
        oldPalette_ = QApplication::palette();
        temp_.MakeDir("disk/work/sub");
        temp_.MakeDir("config");
        drives_.Add(temp_.Path("disk"), kDriveFixed, "[disk]");
        ini_ = temp_.Path("config/Tidora.INI");
        fs::current_path(temp_.Path("disk"));
        EngineState state;
        state.Options.LastDirectory = temp_.Path("disk/work");
        SettingsFile file(ini_);
        file.SaveSettings(state);
        file.SaveFileList({"*.BAK", "~*.*"});
    }

    void TearDown() override {
        windows_ = {};
        QApplication::processEvents();
        QApplication::setFont(oldFont_);
        QApplication::setPalette(oldPalette_);
        fs::current_path(oldCwd_);
    }

    TfrmMain& Open() {
        windows_ = CreateWindows(drives_, ini_);
        windows_.frmMain->show();
        QApplication::processEvents();
        return *windows_.frmMain;
    }

    // Pictures of every window, for a person to look at.
    void Photograph(const std::string& name) {
        const char* dir = std::getenv("TIDORA_SCREENSHOTS");
        if (dir == nullptr) return;
        fs::create_directories(dir);
        const std::string suffix = qApp->devicePixelRatio() > 1
                                       ? name + "_x" + std::to_string(int(qApp->devicePixelRatio()))
                                       : name;
        for (QWidget* window : Forms()) {
            window->grab().save(QString::fromStdString(std::string(dir) + "/" + suffix + "_") +
                                window->objectName() + ".png");
        }
    }

    test::TempDir temp_;
    test::FakeDrives drives_;
    std::string ini_;
    fs::path oldCwd_;
    QFont oldFont_;
    QPalette oldPalette_;
    TidoraWindows windows_;
};

TEST_F(ThemesAndFontsTest, DarkPaletteLeavesNoTextDarkOnDark) {
    QApplication::setPalette(DarkPalette());
    TfrmMain& main = Open();
    main.State().Log.Append("/work/old.bak  :  OK   ( 12,345 Bytes )");
    main.SyncLog(true);
    QApplication::processEvents();
    auto* info = static_cast<TfrmInfo*>(windows_.frmInfo.get());
    // Text that used to be drawn in a fixed black.
    EXPECT_GT(LightPixels(*main.logView->viewport()), 20) << "the log's lines";
    EXPECT_GT(LightPixels(*info->ProductName), 20) << "the about box's product name";
    Photograph("dark");
}

// Everything the user reads must fit its control: its text (with a check
// box's indicator) no wider than the control, no taller than it, and the
// control inside its parent.
std::vector<std::string> Clipped(QWidget& form) {
    std::vector<std::string> clipped;
    QList<QWidget*> widgets = form.findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (widget->isWindow() || widget->objectName().isEmpty() ||
            widget->objectName().startsWith("qt_") || widget->isHidden())
            continue;
        const QFontMetrics fm = widget->fontMetrics();
        QString text;
        int extra = 0;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
            if (widget->objectName() == "lbDir") continue;  // shortened to fit by design
            if (label->wordWrap()) {
                // Its lines break to its width: they must fit its height.
                const int needed = label->heightForWidth(label->width());
                if (needed > label->height())
                    clipped.push_back(label->objectName().toStdString() +
                                      " too low: " + std::to_string(needed) + " > " +
                                      std::to_string(label->height()));
                text.clear();
            }
        } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
            text = check->text();
            QStyleOptionButton option;
            option.initFrom(check);
            extra = check->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, check) +
                    check->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, check);
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            text = button->text();
            extra = 4;
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            text = box->title();
            extra = 8;
        }
        text.remove('&');
        const std::string name = widget->objectName().toStdString();
        if (!text.isEmpty()) {
            int width = 0;
            for (const QString& line : text.split('\n'))
                width = std::max(width, fm.horizontalAdvance(line));
            if (width + extra > widget->width())
                clipped.push_back(name + " too narrow: " + std::to_string(width + extra) + " > " +
                                  std::to_string(widget->width()));
            if (!qobject_cast<QGroupBox*>(widget) && fm.height() > widget->height() + 1)
                clipped.push_back(name + " too low: " + std::to_string(fm.height()) + " > " +
                                  std::to_string(widget->height()));
        }
        QWidget* parent = widget->parentWidget();
        if (parent != nullptr &&
            !parent->rect().adjusted(-1, -1, 1, 1).contains(widget->geometry()))
            clipped.push_back(name + " outside its parent");
    }
    return clipped;
}

TEST_F(ThemesAndFontsTest, LargeDesktopFontScalesEveryFormAndNothingIsClipped) {
    // The design font: every form keeps its designed size.
    {
        TfrmMain& main = Open();
        EXPECT_EQ(main.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, main.chkSubs), 14);
        EXPECT_EQ(main.centralWidget()->size(), QSize(559, 361));
        EXPECT_EQ(windows_.frmList->size(), QSize(360, 220));
        for (QWidget* form : Forms()) EXPECT_EQ(Clipped(*form), std::vector<std::string>{});
    }
    windows_ = {};

    QFont large = QApplication::font();
    large.setPointSizeF(16);
    QApplication::setFont(large);
    const double scale = 16.0 / kDesignPointSize;
    TfrmMain& main = Open();
    EXPECT_EQ(main.centralWidget()->size(), QSize(qRound(559 * scale), qRound(361 * scale)));
    EXPECT_EQ(windows_.frmList->size(), QSize(qRound(360 * scale), qRound(220 * scale)));
    EXPECT_EQ(windows_.frmInfo->size(), QSize(qRound(328 * scale), qRound(267 * scale)));
    EXPECT_EQ(windows_.frmFilters->size(), QSize(qRound(440 * scale), qRound(396 * scale)));
    EXPECT_EQ(windows_.frmFilters->findChild<QLabel*>("lbMinSize")->font().pixelSize(),
              qRound(11 * scale));
    EXPECT_EQ(main.cmdStart->geometry(), QRect(qRound(120 * scale), qRound(224 * scale),
                                               qRound(61 * scale), qRound(29 * scale)));
    // The parts Qt sizes in pixels grow with the font: indicators, scroll
    // bars, the icons of the lists (Fusion's are 14, 14 and 16 pixels).
    const struct {
        QStyle::PixelMetric metric;
        int pixels;
    } metrics[] = {{QStyle::PM_IndicatorWidth, 14},
                   {QStyle::PM_ScrollBarExtent, 14},
                   {QStyle::PM_SmallIconSize, 16}};
    for (const auto& m : metrics)
        EXPECT_EQ(main.style()->pixelMetric(m.metric, nullptr, main.chkSubs),
                  qRound(m.pixels * scale))
            << m.metric;
    // The log still reaches the bottom of the window.
    EXPECT_NEAR(main.logView->geometry().bottom() + 1, main.centralWidget()->height(), 1);
    main.lbFilesFound->setText("     1,234");
    main.lbBytesDeleted->setText("12,345,678");
    for (QWidget* form : Forms()) {
        SCOPED_TRACE(form->objectName().toStdString());
        EXPECT_EQ(Clipped(*form), std::vector<std::string>{});
    }
    Photograph("font16");
}

// The stoppable question, at a large font in a dark palette: its four
// buttons and its text fit.
TEST_F(ThemesAndFontsTest, StoppableQuestionFitsAtALargeFontInADarkPalette) {
    temp_.MakeFile("disk/work/old.bak", "x");
    SettingsFile(ini_).SaveSwitch("Questions", "Stoppable", true);
    QApplication::setPalette(DarkPalette());
    QFont large = QApplication::font();
    large.setPointSizeF(16);
    QApplication::setFont(large);
    TfrmMain& main = Open();
    test::ModalAnswerer answers;
    answers.Click("cmdYes");
    std::vector<std::string> clipped = {"not asked"};
    answers.Then([&](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        ASSERT_NE(box, nullptr);
        clipped.clear();
        // A message box is only as wide as its screen allows: on a screen
        // below 800 logical pixels (the offscreen one at scale 2) even Qt's
        // own buttons are squeezed, so only the picture is taken there.
        const bool roomy = box->screen()->availableGeometry().width() >= 800;
        for (QAbstractButton* button : roomy ? box->buttons() : QList<QAbstractButton*>()) {
            const int width = button->fontMetrics().horizontalAdvance(button->text().remove('&'));
            if (width + 4 > button->width()) clipped.push_back(button->text().toStdString());
        }
        if (const char* dir = std::getenv("TIDORA_SCREENSHOTS")) {
            fs::create_directories(dir);
            box->grab().save(QString::fromUtf8(dir) + "/question_dark_font16" +
                             (qApp->devicePixelRatio() > 1 ? "_x2" : "") + ".png");
        }
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    });
    answers.Press(QMessageBox::Ok);
    QTest::mouseClick(main.cmdStart, Qt::LeftButton);
    EXPECT_EQ(clipped, std::vector<std::string>{});
    EXPECT_TRUE(temp_.Exists("disk/work/old.bak"));
}

// The sizeable windows: at the design font the review has its designed
// size; at 18 points they grow, its columns hold their widest texts, and
// neither window leaves its screen, buttons included.
TEST_F(ThemesAndFontsTest, SizeableWindowsGrowWithTheFontWithinTheirScreen) {
    ReviewList list;
    list.Roots = {"/work"};
    list.Dirs.push_back(ReviewDirectory{0, {}, "/work", 1, 1});
    DirectoryEntry big;
    big.Size = 3'000'000'000;
    big.ModifiedTime = int64_t{1'700'000'000} * 1'000'000'000;
    list.AddMatch(0, "big.bak", big);
    const auto format = [](int64_t n) {
        return QLocale(QLocale::English, QLocale::UnitedStates).toString(qlonglong(n));
    };
    {
        TfrmReview review(list, false, format);
        const QRect screen = review.screen()->availableGeometry();
        if (screen.width() >= 736 && screen.height() >= 520) {
            EXPECT_EQ(review.size(), QSize(720, 480));
        }
    }

    QFont large = QApplication::font();
    large.setPointSizeF(18);
    QApplication::setFont(large);
    TfrmMain& main = Open();
    TfrmReview review(list, false, format, &main);
    review.show();
    HelpWindow& help = OpenHelp(&main, "Tidora 1.2");
    QApplication::processEvents();
    const QRect screen = main.screen()->availableGeometry();
    const bool roomy = screen.width() >= 1440 && screen.height() >= 960;
    if (roomy) {
        EXPECT_EQ(review.size(), QSize(1440, 960));
        EXPECT_GE(help.width(), 1120);
    }
    // Where the screen has room for what their layouts need at all (not on
    // the offscreen one at scale 2, 400 by 300).
    for (QWidget* window : {static_cast<QWidget*>(&review), static_cast<QWidget*>(&help)}) {
        SCOPED_TRACE(window->objectName().toStdString());
        if (window->minimumSizeHint().width() > screen.width()) continue;
        EXPECT_TRUE(screen.contains(window->frameGeometry()))
            << window->frameGeometry().width() << "x" << window->frameGeometry().height();
        for (QPushButton* button : window->findChildren<QPushButton*>())
            EXPECT_TRUE(screen.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
                << button->objectName().toStdString();
    }

    const QFontMetrics metrics = review.tvMatches->fontMetrics();
    const struct {
        int column;
        QString text;
    } widest[] = {{ReviewModel::SizeColumn, "3,000,000,000"},
                  {ReviewModel::ModifiedColumn,
                   review.Model()->index(0, ReviewModel::ModifiedColumn).data().toString()}};
    for (const auto& cell : widest) {
        SCOPED_TRACE(cell.text.toStdString());
        EXPECT_EQ(review.Model()->index(0, cell.column).data().toString(), cell.text);
        EXPECT_GT(review.tvMatches->columnWidth(cell.column),
                  metrics.horizontalAdvance(cell.text) + 6);
    }
    Photograph("font18");
    if (const char* dir = std::getenv("TIDORA_SCREENSHOTS")) {
        review.grab().save(QString::fromUtf8(dir) + "/font18_frmReview.png");
        help.grab().save(QString::fromUtf8(dir) + "/font18_help.png");
    }
    help.close();
}

// A desktop style that is itself a proxy around another one (qt6ct's is):
// the check marks that the style draws inside lists grow too.
TEST_F(ThemesAndFontsTest, ChecksInListsGrowUnderAStyleThatIsAProxy) {
    QApplication::setStyle(new QProxyStyle(QStringLiteral("Fusion")));
    QFont large = QApplication::font();
    large.setPointSizeF(18);
    QApplication::setFont(large);
    ScaleStyleWithFont();
    QTableView table;
    QStyleOptionViewItem option;
    option.initFrom(&table);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    option.rect = QRect(0, 0, 300, 40);
    EXPECT_EQ(table.style()
                  ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &table)
                  .width(),
              28);
    QApplication::setStyle(QStringLiteral("Fusion"));
}

}  // namespace
}  // namespace tidora
