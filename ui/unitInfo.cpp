#include "ui/unitInfo.h"

#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>
#include <algorithm>

#include "ui/FormStyle.h"
#include "ui/MainWindowLink.h"
#include "ui/TidoraIcon.h"

namespace tidora {

namespace {

// A label keeps its place; like a self-sizing label it grows to the right
// when the font makes its text wider than the room it was given.
void PlaceLabel(QLabel& label, int left, int top, int width, int height) {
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

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    Panel1->setGeometry(8, 8, 313, 217);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(8, 16, 57, 65);
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setPixmap(TidoraPixmap(ProgramIcon->size()));

    ProductName = new QLabel(QStringLiteral("Tidora"), Panel1);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    ProductName->setFont(FormFont(24, true));
    PlaceLabel(*ProductName, 112, 8, 89, 29);

    Version = new QLabel(QStringLiteral("Version "), Panel1);
    Version->setObjectName(QStringLiteral("Version"));
    PlaceLabel(*Version, 128, 32, 53, 13);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(127, 236, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &TfrmInfo::OKButtonClick);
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
    PlaceLabel(*Version, Scaled(128), Scaled(32), Scaled(53), Scaled(13));
    OKButton->setFocus(Qt::OtherFocusReason);
}

void TfrmInfo::OKButtonClick() {
    accept();
}

void TfrmInfo::done(int result) {
    main_.ShowMainWindow();
    QDialog::done(result);
}

}  // namespace tidora
