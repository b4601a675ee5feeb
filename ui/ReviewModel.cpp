/*
 * Adapts the core's table to Qt's views: reads go straight to table_, while sorting, filtering and
 * checking change it and announce that with the signals that fit, a layout change, a reset or
 * dataChanged. A row number is a place in the table as now sorted and filtered, so it can mean
 * another match after either. Both ways of changing check marks also emit TotalsChanged, from
 * which a listener can refresh its total.
 */
#include "ui/ReviewModel.h"

#include <utility>

#include "ui/FormStyle.h"

namespace tidora {

ReviewModel::ReviewModel(const ReviewList& list, std::function<QString(int64_t)> formatNumber,
                         QObject* parent)
    : QAbstractTableModel(parent), table_(list), formatNumber_(std::move(formatNumber)) {
    // The table takes a formatter that returns std::string, so this wraps formatNumber_. Capturing
    // this holds because a QObject cannot be copied or moved.
    formatText_ = [this](int64_t value) { return formatNumber_(value).toStdString(); };
}

int ReviewModel::rowCount(const QModelIndex& parent) const {
    // A cell has no children: a valid parent must yield 0, or a view could take the table for a
    // tree.
    return parent.isValid() ? 0 : static_cast<int>(table_.Rows());
}

int ReviewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ReviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(table_.Rows())) return {};
    const auto row = static_cast<size_t>(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return Text(table_.CellText(row, index.column(), formatText_));
        case Qt::CheckStateRole:
            if (index.column() != PathColumn) return {};
            return table_.IsChecked(row) ? Qt::Checked : Qt::Unchecked;
        case Qt::TextAlignmentRole:
            if (index.column() == SizeColumn)
                return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
            return {};
        default:
            return {};
    }
}

bool ReviewModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != PathColumn)
        return false;
    table_.SetChecked(static_cast<size_t>(index.row()),
                      value.value<Qt::CheckState>() == Qt::Checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit TotalsChanged();
    return true;
}

Qt::ItemFlags ReviewModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == PathColumn) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant ReviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    const std::string_view caption = ReviewColumnCaption(section);
    if (caption.empty()) return {};
    return Text(std::string(caption));
}

void ReviewModel::sort(int column, Qt::SortOrder order) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    table_.Sort(column, order == Qt::DescendingOrder);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ReviewModel::SetFilter(const QString& text) {
    const std::string filter = text.toStdString();
    // A reset makes the views drop their selection and current row, so an unchanged filter returns
    // before it.
    if (table_.FiltersBy(filter)) return;
    beginResetModel();
    table_.SetFilter(filter);
    endResetModel();
}

void ReviewModel::CheckShown(bool checked) {
    table_.CheckShown(checked);
    // With no rows the last index would be row -1; with 5 rows the range is 0 to 4.
    if (table_.Rows() > 0)
        emit dataChanged(index(0, PathColumn),
                         index(static_cast<int>(table_.Rows()) - 1, PathColumn),
                         {Qt::CheckStateRole});
    emit TotalsChanged();
}

}  // namespace tidora
