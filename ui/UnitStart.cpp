#include "ui/UnitStart.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "engine/FileSystem.h"
#include "engine/Matcher.h"
#include "ui/Accessibility.h"
#include "ui/DirectoryListBox.h"
#include "ui/DriveComboBox.h"
#include "ui/FormPlacement.h"
#include "ui/FormStyle.h"
#include "ui/unitMain.h"

namespace tidora {

namespace {

// The outer size is 503 x 335 with the classic 4-pixel frame and 19-pixel
// caption; the controls are placed in the client area inside it.
constexpr int kClientWidth = 503 - 8;
constexpr int kClientHeight = 335 - 27;
const QString kIndent(26, ' ');

QString YesNo(bool value) {
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

}  // namespace

QStringList StartSummaryLines(const StartSummary& summary) {
    QStringList lines;
    if (summary.AllDrives) {
        if (summary.LokalHarddisks && summary.Networkdrives)
            lines << QStringLiteral("Selected drive         :  All drives");
        else if (summary.LokalHarddisks)
            lines << QStringLiteral("Selected drive         :  All lokal harddisks");
        else if (summary.Networkdrives)
            lines << QStringLiteral("Selected drive         :  All networkdrives");
        lines << QStringLiteral("Selected directory     :  \\ (all directories)");
    } else {
#ifdef _WIN32
        // The drive letter and colon, then the rest of the path.
        lines << "Selected drive         :  " + Text(summary.Drive.substr(0, 2)).toUpper();
        lines << "Selected directory     :  " +
                     Text(summary.Directory.size() > 2 ? summary.Directory.substr(2) : "\\")
                         .toUpper();
#else
        // A drive is a mount point here, and the directory is shown whole:
        // the part after the mount point alone would not say where it is.
        lines << "Selected drive         :  " + Text(DisplayPath(summary.Drive));
        lines << "Selected directory     :  " + Text(DisplayPath(summary.Directory));
#endif
    }
    const CleanupOptions& options = summary.Options;
    lines << "Include subdirectories :  " + YesNo(options.IncludeSubdirs);
    lines << "Confirm file deleting  :  " + YesNo(options.ConfirmDelete);
    lines << "Include hidden files   :  " + YesNo(options.IncludeHiddenFiles);
    lines << "Include Read-Only files:  " + YesNo(options.IncludeReadOnlyFiles);
    lines << "Filesnames to delete   :  " + QString::number(summary.Patterns.size()) + " file(s)";
    for (const std::string& entry : summary.Patterns) lines << kIndent + Text(entry);
    for (const std::string& line : FilterSummaryLines(summary.Filters)) lines << Text(line);
    // Later options appear only while they are on.
    if (options.ReviewMatches) lines << QStringLiteral("Review matches first   :  YES");
    if (options.MoveToTrash) lines << QStringLiteral("Move to trash          :  YES");
    // The count above says "1 file(s)" even when that one entry deletes
    // nearly everything in the tree.
    QStringList everything;
    for (const std::string& entry : summary.Patterns) {
        if (MatchesAlmostEverything(entry)) everything << Text(entry);
    }
    if (!everything.isEmpty()) {
        lines << "WARNING: " + everything.join(QStringLiteral(", ")) +
                     (everything.size() == 1 ? QStringLiteral(" matches")
                                             : QStringLiteral(" match")) +
                     QStringLiteral(" almost every file name !");
    }
    return lines;
}

TfrmStart::TfrmStart(TfrmMain& main, QWidget* parent) : QDialog(parent), main_(main) {
    setObjectName(QStringLiteral("frmStart"));
    setFont(FormFont(11));
    // Fixed: made larger or smaller, the summary and the buttons did not
    // follow, and the buttons could vanish.
    setFixedSize(kClientWidth, kClientHeight);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    CenterOnScreen(*this);

    using Row = Placement<TfrmStart, QLabel, QPlainTextEdit, QPushButton>;
    PlaceControls(
        *this, *this,
        {
            Row{&TfrmStart::Label1, "Label1", "These are your choosen options:", nullptr, 8, 8, 187,
                13},
            Row{&TfrmStart::Memo1, "Memo1", nullptr, nullptr, 8, 24, 481, 197},
            Row{&TfrmStart::Label2, "Label2", "Are you sure to start with these options ?", nullptr,
                124, 232, 234, 13},
            Row{&TfrmStart::Label3, "Label3", "( No waranty for unintentional deleted files )",
                nullptr, 112, 252, 250, 13},
            Row{&TfrmStart::cmdYes, "cmdYes", "&Yes (on your own risk)", nullptr, 84, 276, 137, 25},
            Row{&TfrmStart::cmdNo, "cmdNo", "&No", nullptr, 248, 276, 137, 25},
        });
    for (QLabel* label : {Label1, Label2, Label3}) label->setFont(FormFont(11, true));

    Memo1->setReadOnly(true);
    // A screen reader names the summary after the line above it.
    Memo1->setAccessibleName(NameFromCaption(Label1->text()));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont fixed(QStringLiteral("Courier New"));
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setFixedPitch(true);
    fixed.setPixelSize(13);
    Memo1->setFont(fixed);
    // Menu-coloured, in the colours of whatever palette is in use.
    Memo1->viewport()->setBackgroundRole(QPalette::Window);

    cmdYes->setAutoDefault(false);
    cmdNo->setDefault(true);
    setTabOrder(Memo1, cmdYes);
    setTabOrder(cmdYes, cmdNo);

    connect(cmdYes, &QPushButton::clicked, this, Guard([this] { cmdYesClick(); }));
    connect(cmdNo, &QPushButton::clicked, this, Guard([this] { cmdNoClick(); }));
    ScaleForm(*this);
    CenterOnScreen(*this);
}

void TfrmStart::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TfrmStart::FormShow() {
    setWindowTitle(main_.ApplicationTitle() + QStringLiteral(" - Startinformation"));
    StartSummary summary;
    summary.AllDrives = main_.chkAllDrives->isChecked();
    summary.LokalHarddisks = main_.chkHD->isChecked();
    summary.Networkdrives = main_.chkNW->isChecked();
    summary.Drive = main_.DriveComboBox1->Drive();
    summary.Directory = main_.DirectoryListBox1->Directory();
    summary.Options = main_.State().Options;
    summary.Patterns = main_.State().PatternList;
    summary.Filters = main_.State().Filters;
    Memo1->setPlainText(StartSummaryLines(summary).join('\n'));
    cmdNo->setFocus();
}

void TfrmStart::cmdYesClick() {
    main_.SetStartConfirmed(true);
    main_.ShowMainWindow();
    close();
}

void TfrmStart::cmdNoClick() {
    main_.SetStartConfirmed(false);
    main_.ShowMainWindow();
    close();
}

void TfrmStart::FormCloseQuery() {
    main_.ShowMainWindow();
}

void TfrmStart::closeEvent(QCloseEvent* event) {
    FormCloseQuery();
    QDialog::closeEvent(event);
}

void TfrmStart::done(int result) {
    // Escape ends the dialog without a close event; the main window must
    // come back however the dialog ends.
    main_.ShowMainWindow();
    QDialog::done(result);
}

}  // namespace tidora
