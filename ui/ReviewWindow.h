// The review of a run's matches before anything is deleted: a table of
// every match with check marks, a filter, Select all and Select none, and a
// live total of what is checked. "Delete" (or "Move to trash") accepts the
// dialog; "Cancel" and the close box reject it.
#pragma once

#include <QDialog>
#include <functional>

#include "engine/disposal/Review.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace tidora {

class ReviewModel;

class TfrmReview : public QDialog {
    Q_OBJECT
public:
    TfrmReview(const ReviewList& list, bool moveToTrash,
               std::function<QString(int64_t)> formatNumber, QWidget* parent = nullptr);

    ReviewModel* Model() const { return model_; }
    const std::vector<uint8_t>& Checked() const;

    QLineEdit* edFilter = nullptr;
    QTableView* tvMatches = nullptr;
    QPushButton* cmdSelectAll = nullptr;
    QPushButton* cmdSelectNone = nullptr;
    QLabel* lbTotal = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdCancel = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The steps of the constructor, in the order of the focus chain.
    QLabel* CreateFilter();
    void CreateTable();
    void CreateButtons(bool moveToTrash);
    void LayOut(QLabel* filterLabel);
    void ConnectControls();
    void SizeColumns();
    void UpdateTotal();

    ReviewModel* model_ = nullptr;
    QTimer* filterTimer_ = nullptr;
    std::function<QString(int64_t)> formatNumber_;
};

}  // namespace tidora
