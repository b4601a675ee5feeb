// The review window's table as a Qt model over the core's ReviewTable
// (ui/core/ReviewRules.h): one row per match of a review walk, with its
// check mark, path, size and modification time, sorted and filtered there.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/disposal/Review.h"
#include "ui/core/ReviewRules.h"

namespace tidora {

class ReviewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        PathColumn = kReviewPathColumn,
        SizeColumn = kReviewSizeColumn,
        ModifiedColumn = kReviewModifiedColumn,
        ColumnCount = kReviewColumnCount
    };

    // list must outlive the model. Every match starts checked.
    ReviewModel(const ReviewList& list, std::function<QString(int64_t)> formatNumber,
                QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    // Shows only the matches whose path holds text (case-insensitive); all when empty.
    void SetFilter(const QString& text);
    // Checks or unchecks every row shown.
    void CheckShown(bool checked);

    // Whether each match is checked, in the walk's order.
    const std::vector<uint8_t>& Checked() const { return table_.Checked(); }
    int64_t CheckedFiles() const { return table_.CheckedFiles(); }
    int64_t CheckedBytes() const { return table_.CheckedBytes(); }
    const ReviewTable& Table() const { return table_; }

signals:
    void TotalsChanged();

private:
    ReviewTable table_;
    std::function<QString(int64_t)> formatNumber_;
    std::function<std::string(int64_t)> formatText_;
};

}  // namespace tidora
