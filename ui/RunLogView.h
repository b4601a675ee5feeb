// The view of the run log: one line of text per row, all rows the same
// height, no wrapping. It works out everything from the row number and the
// scroll position, so a log of a million lines costs no more to follow,
// scroll or paint than one of ten: only the rows in sight are ever looked at.
// Lines can be selected like in any list (click, Shift, Ctrl, keyboard,
// Ctrl+A) and Ctrl+C copies every selected line.
#pragma once

#include <QAbstractItemView>

namespace tidora {

class RunLogView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit RunLogView(QWidget* parent = nullptr);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

    // The height of every row.
    int RowHeight() const;
    // The palette role of the text of rows that are not selected (Text, as
    // on the view's Base; WindowText when the view is drawn on Window).
    void SetTextRole(QPalette::ColorRole role);
    void CopySelection();

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

    void updateGeometries() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    int Rows() const;
    int TopRow() const;
    int VisibleRows() const;  // rows that fit whole into the viewport, at least 1
    int RowAt(int y) const;   // -1 when no row is there
    QString TextOf(int row) const;
    // Widens the horizontal range to a text that was measured or estimated.
    void Widen(int width);

    int contentWidth_ = 0;
    QPalette::ColorRole textRole_ = QPalette::Text;
};

}  // namespace tidora
