// The run log as a list model: one row per log line, read straight from the
// engine's RunLog. Sync() tells the view what changed since the last time.
#pragma once

#include <QAbstractListModel>
#include <QListView>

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

private:
    RunLog& log_;
    int rows_ = 0;
};

// The view of the log: Ctrl+C copies every selected line, not only the
// current one.
class RunLogView : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;
    void CopySelection();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace tidora
