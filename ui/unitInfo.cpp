/*
 * Shows the about box over a table of control places. The constructor places everything in
 * unscaled pixels and calls ScaleForm last; FormShow then fills in the texts that depend on the
 * application title and measures the version label again. The ways of closing meet in done, which
 * brings the main window back.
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
#include "ui/core/AboutBoxRules.h"

namespace tidora {

namespace {

// A label keeps its place; like a self-sizing label it grows to the right
// when the font makes its text wider than the room it was given.
// scaled: at the current scale, in a form that ScaleForm has scaled already.
void PlaceLabel(QLabel& label, const Rect& place, bool scaled) {
    const auto length = [scaled](int pixels) { return scaled ? Scaled(pixels) : pixels; };
    const int width = length(place.Width);
    const int height = length(place.Height);
    label.setGeometry(length(place.Left), length(place.Top), width, height);
    // The hint depends on the text and font already set. A label given 100 by 13 pixels whose hint
    // is 120 by 12 becomes 120 by 13: each side keeps the larger value.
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
    setFixedSize(InfoForm().ClientWidth, InfoForm().ClientHeight);
    setWindowIcon(TidoraIcon());

    using Row = Binding<TfrmInfo, QFrame, QLabel, QPushButton>;
    PlaceControls(*this, *this, InfoForm(),
                  {
                      Row{&TfrmInfo::pnlInfo, "Panel1"},
                      Row{&TfrmInfo::ProgramIcon, "ProgramIcon"},
                      Row{&TfrmInfo::ProductName, "ProductName"},
                      Row{&TfrmInfo::Version, "Version"},
                      Row{&TfrmInfo::OKButton, "OKButton"},
                  });
    ApplyDesignStates(*this, InfoForm());
    pnlInfo->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pnlInfo->setLineWidth(1);
    ProgramIcon->setScaledContents(true);
    // The pixmap is made for the size PlaceControls has just given the label; scaled contents
    // stretch it when ScaleForm enlarges the label afterwards.
    ProgramIcon->setPixmap(TidoraPixmap(ProgramIcon->size()));
    PlaceLabel(*ProductName, InfoForm().Find("ProductName")->Place, false);
    PlaceLabel(*Version, InfoForm().Find("Version")->Place, false);
    connect(OKButton, &QPushButton::clicked, this, Guard([this] { OKButtonClick(); }));
    ScaleForm(*this);
}

void TfrmInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    CenterOnScreen(*this);
    FormShow();
}

void TfrmInfo::FormShow() {
    const std::string title = main_.ApplicationTitle().toStdString();
    setWindowTitle(Text(InfoCaption(title)));
    Version->setText(Text(VersionText(title)));
    // The new text may need another width than the one measured in the constructor. The form is
    // scaled by now, so the table's pixels must be scaled too.
    PlaceLabel(*Version, InfoForm().Find("Version")->Place, true);
    OKButton->setFocus(Qt::OtherFocusReason);
}

void TfrmInfo::OKButtonClick() {
    accept();
}

void TfrmInfo::done(int result) {
    // Shown before the box closes: if the box were the last visible window, Qt would report the
    // last window closed, which by default ends the application.
    main_.ShowMainWindow();
    QDialog::done(result);
}

}  // namespace tidora
