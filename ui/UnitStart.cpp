#include "ui/UnitStart.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <algorithm>

#include "ui/DirectoryListBox.h"
#include "ui/DriveComboBox.h"
#include "ui/FormPlacement.h"
#include "ui/FormStyle.h"
#include "ui/core/StartSummary.h"
#include "ui/unitMain.h"

namespace tidora {

TfrmStart::TfrmStart(TfrmMain& main, QWidget* parent) : QDialog(parent), main_(main) {
    setObjectName(QStringLiteral("frmStart"));
    setFont(FormFont(11));
    const Form& form = StartForm();
    // Fixed: made larger or smaller, the summary and the buttons did not
    // follow, and the buttons could vanish.
    setFixedSize(form.ClientWidth, form.ClientHeight);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    CenterOnScreen(*this);

    using Row = Binding<TfrmStart, QLabel, QPlainTextEdit, QPushButton>;
    PlaceControls(*this, *this, form,
                  {
                      Row{&TfrmStart::lbChosen, "Label1"},
                      Row{&TfrmStart::memoSummary, "Memo1"},
                      Row{&TfrmStart::lbSure, "Label2"},
                      Row{&TfrmStart::lbNoWarranty, "Label3"},
                      Row{&TfrmStart::cmdYes, "cmdYes"},
                      Row{&TfrmStart::cmdNo, "cmdNo"},
                  });
    ApplyDesignStates(*this, form);

    memoSummary->setReadOnly(true);
    memoSummary->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoSummary->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoSummary->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont fixed(QStringLiteral("Courier New"));
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setFixedPitch(true);
    fixed.setPixelSize(form.Find("Memo1")->FontHeight);
    memoSummary->setFont(fixed);
    // Menu-coloured, in the colours of whatever palette is in use.
    memoSummary->viewport()->setBackgroundRole(QPalette::Window);

    cmdYes->setAutoDefault(false);
    ApplyTabOrder(*this, form);

    connect(cmdYes, &QPushButton::clicked, this, Guard([this] { cmdYesClick(); }));
    connect(cmdNo, &QPushButton::clicked, this, Guard([this] { cmdNoClick(); }));
    ScaleForm(*this);
    designedSize_ = size();
    designedSummary_ = memoSummary->geometry();
    for (QWidget* control : {static_cast<QWidget*>(lbSure), static_cast<QWidget*>(lbNoWarranty),
                             static_cast<QWidget*>(cmdYes), static_cast<QWidget*>(cmdNo)})
        below_.emplace_back(control, control->pos());
    CenterOnScreen(*this);
}

void TfrmStart::FitSummary(int lines, bool beyondFirstVersion) {
    int grow = 0;
    if (beyondFirstVersion) {
        const QFontMetrics metrics(memoSummary->font());
        const int needed = lines * metrics.lineSpacing() + 2 * memoSummary->frameWidth() +
                           static_cast<int>(2 * memoSummary->document()->documentMargin()) +
                           memoSummary->horizontalScrollBar()->sizeHint().height() +
                           metrics.descent() +
                           // A style that draws its scroll bar taller than it
                           // hints (qt6ct's) would hide half of the last line.
                           metrics.lineSpacing();
        grow = std::max(0, needed - designedSummary_.height());
        // As far as the screen allows; beyond that the summary scrolls.
        if (const QScreen* shown = screen()) {
            const int room = shown->availableGeometry().height() - frameGeometry().height() +
                             height() - designedSize_.height();
            grow = std::min(grow, std::max(0, room));
        }
    }
    memoSummary->setGeometry(designedSummary_.adjusted(0, 0, 0, grow));
    for (const auto& [control, place] : below_) control->move(place + QPoint(0, grow));
    setFixedSize(designedSize_ + QSize(0, grow));
}

void TfrmStart::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TfrmStart::FormShow() {
    setWindowTitle(Text(StartCaption(main_.ApplicationTitle().toStdString())));
    StartSummary summary;
    summary.AllDrives = main_.chkAllDrives->isChecked();
    summary.LokalHarddisks = main_.chkLocalDisks->isChecked();
    summary.Networkdrives = main_.chkNetworkDrives->isChecked();
    summary.Drive = main_.cbDrive->Drive();
    summary.Directory = main_.lstDirectory->Directory();
    summary.Options = main_.State().Options;
    summary.Patterns = main_.State().PatternList;
    summary.Filters = main_.State().Filters;
    QStringList lines;
    for (const std::string& line : StartSummaryLines(summary)) lines << Text(line);
    memoSummary->setPlainText(lines.join('\n'));
    // The first version's summary: the target, the four options, the count
    // and the patterns. What follows them is easy to miss below the fold.
    const qsizetype firstVersion = 7 + static_cast<qsizetype>(summary.Patterns.size());
    FitSummary(static_cast<int>(lines.size()), lines.size() > firstVersion);
    CenterOnScreen(*this);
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
