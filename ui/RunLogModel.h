// The run log as a list model: one row per log line, read straight from the
// engine's RunLog. Sync() tells the view what changed since the last time.
#pragma once

#include <QAbstractListModel>
#include <cstddef>

#include "engine/RunLog.h"

namespace tidora {

class RunLogModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit RunLogModel(RunLog& log, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Brings the rows in step with the log; true when anything changed.
    bool Sync();

    // The texts of the given rows, one per line, in row order.
    QString TextOfRows(QList<int> rows) const;

    // The length in bytes of the longest line the model has shown so far.
    size_t LongestLineBytes() const { return longest_; }

private:
    void Measure(size_t first, size_t end);

    RunLog& log_;
    int rows_ = 0;
    size_t longest_ = 0;
};

}  // namespace tidora
