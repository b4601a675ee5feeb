/*
 * Shows the log through a row count of its own, rows_, which after construction moves only in
 * Sync. The log can thus grow on another thread while the view still sees the old count, until
 * Sync collects the changes and announces them as a reset, or as removals, changes and insertions.
 */
#include "ui/RunLogModel.h"

#include <QStringList>
#include <algorithm>

namespace tidora {

RunLogModel::RunLogModel(RunLog& log, QObject* parent) : QAbstractListModel(parent), log_(log) {
    rows_ = static_cast<int>(log_.Count());
    // Changes up to now are in rows_ already; dropping them keeps the first Sync from reporting
    // them again.
    log_.TakeChanges();
    Measure(0, log_.Count());
}

void RunLogModel::Measure(size_t first, size_t end) {
    for (size_t row = first; row < end; ++row) longest_ = std::max(longest_, log_.Line(row).size());
}

int RunLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

QVariant RunLogModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const auto locked = Locked();
    const auto row = static_cast<size_t>(index.row());
    // The log may have become shorter since the last Sync.
    if (row >= log_.Count()) return {};
    const std::string_view line = log_.Line(row);
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

bool RunLogModel::Sync() {
    // Held while the signals go out: a view that calls data() in response locks again on this
    // thread, which the recursive mutex allows.
    const auto locked = Locked();
    const RunLog::Changes changes = log_.TakeChanges();
    const int count = static_cast<int>(log_.Count());
    if (changes.Cleared) {
        beginResetModel();
        rows_ = count;
        longest_ = 0;
        Measure(0, log_.Count());
        endResetModel();
        return true;
    }
    if (changes.FirstChanged == std::string_view::npos) return false;
    const int first = static_cast<int>(changes.FirstChanged);
    Measure(changes.FirstChanged, log_.Count());
    if (count < rows_) {
        beginRemoveRows({}, count, rows_ - 1);
        rows_ = count;
        endRemoveRows();
    }
    // With 8 rows, a first change at 7 and a new count of 10, row 7 is changed here and rows 8 and
    // 9 are inserted below.
    if (first < rows_) emit dataChanged(index(first), index(rows_ - 1), {Qt::DisplayRole});
    if (count > rows_) {
        beginInsertRows({}, rows_, count - 1);
        rows_ = count;
        endInsertRows();
    }
    return true;
}

QString RunLogModel::TextOfRows(QList<int> rows) const {
    // A selection may list its rows in any order.
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (int row : rows) lines.append(data(index(row)).toString());
    return lines.join('\n');
}

}  // namespace tidora
