// The review window's table: one row per match of a review walk, with its
// check mark, path, size and modification time. The rows shown are an
// index into the list, sorted and filtered here rather than by a proxy, so
// that a million matches sort and filter in a moment and cost a few bytes
// each beyond the list itself.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Review.h"

namespace tidora {

class ReviewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { PathColumn = 0, SizeColumn = 1, ModifiedColumn = 2, ColumnCount = 3 };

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
    const std::vector<uint8_t>& Checked() const { return checked_; }
    int64_t CheckedFiles() const { return checkedFiles_; }
    int64_t CheckedBytes() const { return checkedBytes_; }

signals:
    void TotalsChanged();

private:
    void Rebuild();
    void SetChecked(size_t match, bool checked);

    const ReviewList& list_;
    std::function<QString(int64_t)> formatNumber_;
    std::vector<uint8_t> checked_;
    std::vector<uint32_t> shown_;  // match indexes, in the order shown
    std::string filter_;           // lower-case UTF-8; empty shows everything
    int sortColumn_ = -1;          // -1: the walk's order
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    int64_t checkedFiles_ = 0;
    int64_t checkedBytes_ = 0;
};

}  // namespace tidora
