// The run log as a list model: one row per log line, read straight from the
// engine's RunLog. Sync() tells the view what changed since the last time.
#pragma once

#include <QAbstractListModel>
#include <cstddef>
#include <mutex>

#include "engine/run/RunLog.h"

namespace tidora {

class RunLogModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit RunLogModel(RunLog& log, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The lock under which a run on another thread writes the log; the model
    // reads only under it.
    void SetLock(std::recursive_mutex* lock) { lock_ = lock; }

    // Brings the rows in step with the log; true when anything changed.
    bool Sync();

    // The texts of the given rows, one per line, in row order.
    QString TextOfRows(QList<int> rows) const;

    // The length in bytes of the longest line the model has shown so far.
    size_t LongestLineBytes() const { return longest_; }

private:
    void Measure(size_t first, size_t end);

    std::unique_lock<std::recursive_mutex> Locked() const {
        return lock_ ? std::unique_lock<std::recursive_mutex>(*lock_)
                     : std::unique_lock<std::recursive_mutex>();
    }

    RunLog& log_;
    std::recursive_mutex* lock_ = nullptr;
    int rows_ = 0;
    size_t longest_ = 0;
};

}  // namespace tidora
