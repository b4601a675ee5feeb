#include "ui/ReviewWindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/FormStyle.h"
#include "ui/ReviewModel.h"
#include "ui/core/ReviewRules.h"

namespace tidora {

TfrmReview::TfrmReview(const ReviewList& list, bool moveToTrash,
                       std::function<QString(int64_t)> formatNumber, QWidget* parent)
    : QDialog(parent), formatNumber_(formatNumber) {
    setObjectName(QStringLiteral("frmReview"));
    setWindowTitle(Text(std::string(kReviewCaption)));

    model_ = new ReviewModel(list, std::move(formatNumber), this);
    QLabel* filterLabel = CreateFilter();
    CreateTable();
    CreateButtons(moveToTrash);
    LayOut(filterLabel);
    ConnectControls();
    UpdateTotal();
    SizeColumns();
    // Grows with the font, but never past its screen: the buttons must be
    // on it.
    ResizeWithinScreen(*this, QSize(Scaled(720), Scaled(480)));
    // A keyboard user can start with Space on the first row.
    if (model_->rowCount() > 0) tvMatches->setCurrentIndex(model_->index(0, 0));
    tvMatches->setFocus();
}

QLabel* TfrmReview::CreateFilter() {
    edFilter = new QLineEdit(this);
    edFilter->setObjectName(QStringLiteral("edFilter"));
    edFilter->setPlaceholderText(Text(std::string(kReviewFilterHint)));
    edFilter->setClearButtonEnabled(true);
    auto* filterLabel = new QLabel(Text(std::string(kReviewFilterLabel)), this);
    filterLabel->setBuddy(edFilter);
    return filterLabel;
}

void TfrmReview::CreateTable() {
    tvMatches = new QTableView(this);
    tvMatches->setObjectName(QStringLiteral("tvMatches"));
    tvMatches->setAccessibleName(Text(std::string(kReviewTableName)));
    tvMatches->setModel(model_);
    tvMatches->setSortingEnabled(true);
    // Sorting is asked for by a click on a header; until then the walk's order.
    tvMatches->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    tvMatches->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvMatches->setWordWrap(false);
    tvMatches->setShowGrid(false);
    tvMatches->verticalHeader()->hide();
    // Fixed row heights: a million rows are laid out without asking each one.
    tvMatches->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tvMatches->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    tvMatches->horizontalHeader()->setSectionResizeMode(ReviewModel::PathColumn,
                                                        QHeaderView::Stretch);
    tvMatches->horizontalHeader()->setSectionResizeMode(ReviewModel::SizeColumn,
                                                        QHeaderView::Interactive);
    tvMatches->horizontalHeader()->setSectionResizeMode(ReviewModel::ModifiedColumn,
                                                        QHeaderView::Interactive);
}

void TfrmReview::SizeColumns() {
    // As wide as their widest text at the table's font: the largest size
    // there is, and a time with the widest digits. A million rows are not
    // measured one by one.
    const int64_t largest = model_->Table().LargestSize();
    const QFontMetrics metrics = tvMatches->fontMetrics();
    int widestDigit = 0;
    QChar widest = QLatin1Char('0');
    for (char digit = '0'; digit <= '9'; ++digit) {
        const int width = metrics.horizontalAdvance(QLatin1Char(digit));
        if (width > widestDigit) {
            widestDigit = width;
            widest = QLatin1Char(digit);
        }
    }
    const QString time = Text(WidestTimeText(widest.toLatin1()));
    // The item's margins as the style draws them, and a little air.
    const int margins =
        2 * (tvMatches->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tvMatches) +
             1) +
        metrics.averageCharWidth() * 2;
    const struct {
        int Column;
        QString Text;
    } columns[] = {{ReviewModel::SizeColumn, formatNumber_(largest)},
                   {ReviewModel::ModifiedColumn, time}};
    // The header's caption with room for the sort mark beside it.
    const QHeaderView* header = tvMatches->horizontalHeader();
    const int headerExtra =
        2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) +
        header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) + margins;
    for (const auto& column : columns) {
        const QString caption =
            model_->headerData(column.Column, Qt::Horizontal, Qt::DisplayRole).toString();
        tvMatches->setColumnWidth(
            column.Column,
            std::max(metrics.horizontalAdvance(column.Text) + margins,
                     header->fontMetrics().horizontalAdvance(caption) + headerExtra));
    }
}

void TfrmReview::CreateButtons(bool moveToTrash) {
    cmdSelectAll = new QPushButton(Text(std::string(kSelectAllCaption)), this);
    cmdSelectAll->setObjectName(QStringLiteral("cmdSelectAll"));
    cmdSelectNone = new QPushButton(Text(std::string(kSelectNoneCaption)), this);
    cmdSelectNone->setObjectName(QStringLiteral("cmdSelectNone"));
    lbTotal = new QLabel(this);
    lbTotal->setObjectName(QStringLiteral("lbTotal"));
    // Breaks into lines rather than widen the window past a small screen.
    lbTotal->setWordWrap(true);
    cmdDelete = new QPushButton(Text(std::string(ReviewDeleteCaption(moveToTrash))), this);
    cmdDelete->setObjectName(QStringLiteral("cmdDelete"));
    cmdCancel = new QPushButton(Text(std::string(kReviewCancelCaption)), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Enter must never delete.
    cmdDelete->setAutoDefault(false);
    cmdCancel->setDefault(true);
}

void TfrmReview::LayOut(QLabel* filterLabel) {
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(edFilter);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdSelectAll);
    buttons->addWidget(cmdSelectNone);
    // The stretch gives the label all spare width, which keeps the select buttons at the left and
    // the other two at the right.
    buttons->addWidget(lbTotal, 1);
    buttons->addWidget(cmdDelete);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(tvMatches, 1);
    layout->addLayout(buttons);
}

void TfrmReview::ConnectControls() {
    // The filter follows the typing after a short pause, so that a million
    // rows are not gone through at every key.
    filterTimer_ = new QTimer(this);
    filterTimer_->setSingleShot(true);
    filterTimer_->setInterval(kReviewFilterDelayMs);
    connect(edFilter, &QLineEdit::textChanged, filterTimer_, qOverload<>(&QTimer::start));
    connect(filterTimer_, &QTimer::timeout, this, [this] { model_->SetFilter(edFilter->text()); });
    edFilter->installEventFilter(this);
    connect(cmdSelectAll, &QPushButton::clicked, this, [this] { model_->CheckShown(true); });
    connect(cmdSelectNone, &QPushButton::clicked, this, [this] { model_->CheckShown(false); });
    connect(model_, &ReviewModel::TotalsChanged, this, &TfrmReview::UpdateTotal);
    connect(cmdDelete, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Enter in the filter field filters at once, and goes no further: the
// default button would end the review.
bool TfrmReview::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edFilter && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            filterTimer_->stop();
            model_->SetFilter(edFilter->text());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// One entry per match in the list's order, not in the table's. The reference is into the model, a
// child of this dialog, so it must be used or copied before the dialog is destroyed.
const std::vector<uint8_t>& TfrmReview::Checked() const {
    return model_->Checked();
}

void TfrmReview::UpdateTotal() {
    lbTotal->setText(Text(model_->Table().TotalText(
        [this](int64_t value) { return formatNumber_(value).toStdString(); })));
    cmdDelete->setEnabled(ReviewMayDelete(model_->CheckedFiles()));
}

}  // namespace tidora
