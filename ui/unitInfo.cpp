/*
 * Shows the about box, with a version cut out of the application title at each opening. The
 * constructor places the controls in design units and scales the form at the end; showEvent then
 * centres it and has FormShow fill in the texts. Closing runs through done, which brings the main
 * window back.
 */
#include "ui/unitInfo.h"

#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>
#include <algorithm>

#include "ui/FormPlacement.h"
#include "ui/FormStyle.h"
#include "ui/MainWindowLink.h"
#include "ui/TidoraIcon.h"

namespace tidora {

namespace {

// A label keeps its place; like a self-sizing label it grows to the right
// when the font makes its text wider than the room it was given.
void PlaceLabel(QLabel& label, int left, int top, int width, int height) {
    // The hint is taken after placing and can only enlarge the label: 53 by 13 with a hint of 70
    // by 12 becomes 70 by 13.
    label.setGeometry(left, top, width, height);
    const QSize hint = label.sizeHint();
    if (hint.width() > width || hint.height() > height) {
        label.resize(std::max(width, hint.width()), std::max(height, hint.height()));
    }
}

}  // namespace

TfrmInfo::TfrmInfo(MainWindowLink& main, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      main_(main) {
    setObjectName(QStringLiteral("frmInfo"));
    setModal(true);
    setFont(FormFont(11));
    setFixedSize(328, 267);
    setWindowIcon(TidoraIcon());

    using Row = Placement<TfrmInfo, QFrame, QLabel, QPushButton>;
    PlaceControls(
        *this, *this,
        {
            Row{&TfrmInfo::Panel1, "Panel1", nullptr, nullptr, 8, 8, 313, 217},
            Row{&TfrmInfo::ProgramIcon, "ProgramIcon", nullptr, "Panel1", 8, 16, 57, 65},
            Row{&TfrmInfo::ProductName, "ProductName", "Tidora", "Panel1", 112, 8, 89, 29},
            Row{&TfrmInfo::Version, "Version", "Version ", "Panel1", 128, 32, 53, 13},
            Row{&TfrmInfo::OKButton, "OKButton", "OK", nullptr, 127, 236, 75, 25},
        });
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setPixmap(TidoraPixmap(ProgramIcon->size()));
    ProductName->setFont(FormFont(24, true));
    // Placed again after setFont, because the size hint depends on the font.
    PlaceLabel(*ProductName, 112, 8, 89, 29);
    PlaceLabel(*Version, 128, 32, 53, 13);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, Guard([this] { OKButtonClick(); }));
    // Must follow the placing above, which uses unscaled numbers.
    ScaleForm(*this);
}

void TfrmInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    CenterOnScreen(*this);
    FormShow();
}

void TfrmInfo::FormShow() {
    const QString title = main_.ApplicationTitle();
    setWindowTitle(title + QStringLiteral(" - Info"));
    // The version is read from the title: its four characters from the
    // seventh on, " 1.2" for "Tidora 1.2".
    Version->setText(QStringLiteral("Version ") + title.mid(6, 4));
    // The form is scaled by now, so the design numbers go through Scaled, unlike in the
    // constructor. The longer text is measured afresh.
    PlaceLabel(*Version, Scaled(128), Scaled(32), Scaled(53), Scaled(13));
    OKButton->setFocus(Qt::OtherFocusReason);
}

void TfrmInfo::OKButtonClick() {
    accept();
}

void TfrmInfo::done(int result) {
    // Shown before the dialog closes, so that the program is not left without a visible window in
    // between.
    main_.ShowMainWindow();
    QDialog::done(result);
}

}  // namespace tidora
