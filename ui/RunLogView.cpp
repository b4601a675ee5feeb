/*
 * Draws a list of equally high, single-line rows, so that positions come from arithmetic and no
 * layout is kept per row. The vertical scroll bar counts rows and the horizontal one pixels; hit
 * testing, scrolling, selection and painting all start from those two values. updateGeometries
 * sets the ranges from the row count and an estimated text width, and paintEvent widens the
 * horizontal range when a painted line turns out longer. Copying and the width estimate need a
 * RunLogModel; the rest works through the plain model interface.
 */
#include "ui/RunLogView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>

#include "ui/Accessibility.h"
#include "ui/RunLogModel.h"

namespace tidora {

namespace {

constexpr int kTextMargin = 3;  // left of the text, as a list view's item has

}  // namespace

RunLogView::RunLogView(QWidget* parent) : QAbstractItemView(parent) {
    setEditTriggers(NoEditTriggers);
    setSelectionBehavior(SelectRows);
    setHorizontalScrollMode(ScrollPerPixel);
    // Scrolling by item is what lets the bar's value serve as a row number in TopRow.
    setVerticalScrollMode(ScrollPerItem);
    setAutoScroll(true);
    InstallAccessibility();
}

int RunLogView::Rows() const {
    return model() == nullptr ? 0 : model()->rowCount(rootIndex());
}

// The same for every row; the conversions between rows and pixels below rely on it.
int RunLogView::RowHeight() const {
    return fontMetrics().height() + 2;
}

void RunLogView::SetTextRole(QPalette::ColorRole role) {
    textRole_ = role;
    viewport()->update();
}

int RunLogView::TopRow() const {
    return verticalScrollBar()->value();
}

// Whole rows only: 200 pixels at 16 each give 12. At least 1, so that a very low viewport still
// has a page to scroll by.
int RunLogView::VisibleRows() const {
    return std::max(1, viewport()->height() / RowHeight());
}

// With row 100 on top and rows of 16 pixels, y = 40 falls in row 102. Above the viewport or below
// the last row the answer is -1.
int RunLogView::RowAt(int y) const {
    if (y < 0) return -1;
    const int row = TopRow() + y / RowHeight();
    return row < Rows() ? row : -1;
}

QString RunLogView::TextOf(int row) const {
    return model()->index(row, 0, rootIndex()).data(Qt::DisplayRole).toString();
}

void RunLogView::Widen(int width) {
    // The width never shrinks here, so the horizontal range does not jump as shorter lines scroll
    // into view.
    if (width <= contentWidth_) return;
    contentWidth_ = width;
    horizontalScrollBar()->setRange(
        0, std::max(0, contentWidth_ + 2 * kTextMargin - viewport()->width()));
}

QRect RunLogView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.parent() != rootIndex()) return {};
    // Relative to the viewport: with row 10 on top and a height of 16, row 12 lies at 32 and row 9
    // at -16, outside but still correct.
    const int y = (index.row() - TopRow()) * RowHeight();
    return {-horizontalOffset(), y, std::max(contentWidth_, viewport()->width()), RowHeight()};
}

void RunLogView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid()) return;
    const int row = index.row();
    const int top = TopRow();
    const int visible = VisibleRows();
    QScrollBar* bar = verticalScrollBar();
    // The targets may lie below zero or past the end; the scroll bar clamps them to its range.
    switch (hint) {
        case PositionAtTop:
            bar->setValue(row);
            break;
        case PositionAtBottom:
            // For the row to be last, visible - 1 rows go above it: row 50 with 20 visible puts
            // row 31 on top.
            bar->setValue(row - visible + 1);
            break;
        case PositionAtCenter:
            bar->setValue(row - visible / 2);
            break;
        case EnsureVisible:
            // Scrolls as little as possible, and not at all when the row is already in full view.
            if (row < top) {
                bar->setValue(row);
            } else if (row >= top + visible) {
                bar->setValue(row - visible + 1);
            }
            break;
    }
}

QModelIndex RunLogView::indexAt(const QPoint& point) const {
    const int row = RowAt(point.y());
    return row < 0 ? QModelIndex() : model()->index(row, 0, rootIndex());
}

QModelIndex RunLogView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers) {
    const int rows = Rows();
    if (rows == 0) return {};
    const QModelIndex current = currentIndex();
    int row = current.isValid() ? current.row() : 0;
    // One row less than fits, so that a line of the old page stays in sight as a landmark.
    const int page = std::max(1, VisibleRows() - 1);
    switch (cursorAction) {
        case MoveUp:
        case MovePrevious:
            --row;
            break;
        case MoveDown:
        case MoveNext:
            // With no current row, row is 0 already, and the first Down should land there and not
            // on the second line.
            if (current.isValid()) ++row;
            break;
        case MovePageUp:
            row -= page;
            break;
        case MovePageDown:
            row += page;
            break;
        case MoveHome:
            row = 0;
            break;
        case MoveEnd:
            row = rows - 1;
            break;
        case MoveLeft:
        case MoveRight:
            // Left and Right do not move between rows, as there is just one column.
            return current;
    }
    // Clamping makes Up on the first row and Page Down near the end stop at the edge.
    return model()->index(std::clamp(row, 0, rows - 1), 0, rootIndex());
}

int RunLogView::horizontalOffset() const {
    return horizontalScrollBar()->value();
}

// In pixels, unlike the scroll bar's own value, which is in rows.
int RunLogView::verticalOffset() const {
    return TopRow() * RowHeight();
}

bool RunLogView::isIndexHidden(const QModelIndex&) const {
    return false;
}

void RunLogView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    const int rows = Rows();
    if (rows == 0 || selectionModel() == nullptr) return;
    // A drag upwards or to the left gives a rectangle with negative size; normalized, its top is
    // above its bottom.
    const QRect r = rect.normalized();
    // Rows the rectangle touches, clamped to the log: dragging past the end selects to the end.
    const int first = std::clamp(TopRow() + std::max(0, r.top()) / RowHeight(), 0, rows - 1);
    const int last = std::clamp(TopRow() + std::max(0, r.bottom()) / RowHeight(), 0, rows - 1);
    const QItemSelection selection(model()->index(first, 0, rootIndex()),
                                   model()->index(last, 0, rootIndex()));
    selectionModel()->select(selection, command);
}

QRegion RunLogView::visualRegionForSelection(const QItemSelection& selection) const {
    const int top = TopRow();
    // Reaches past the last whole row, so that a row cut off by the lower edge is included.
    const int bottom = top + VisibleRows() + 1;
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        // Each range is cut to the rows in view, so a selection of the whole log costs no more
        // than a small one.
        const int first = std::max(range.top(), top);
        const int last = std::min(range.bottom(), bottom);
        if (first > last) continue;
        region += QRect(0, (first - top) * RowHeight(), viewport()->width(),
                        (last - first + 1) * RowHeight());
    }
    return region;
}

void RunLogView::updateGeometries() {
    const int rows = Rows();
    const int visible = VisibleRows();
    QScrollBar* vertical = verticalScrollBar();
    vertical->setSingleStep(1);
    vertical->setPageStep(visible);
    // The highest value puts the last row at the bottom: 100 rows with 20 visible give 80. A log
    // that fits entirely gives 0.
    vertical->setRange(0, std::max(0, rows - visible));

    // The widest line is estimated from the longest one in bytes; lines that
    // are painted are measured and may widen it further.
    if (const auto* logModel = qobject_cast<const RunLogModel*>(model())) {
        // Capped at 1048576 bytes, so that the length fits an int and the multiplication by the
        // character width below stays in range: at 8 pixels it gives 8388608.
        const auto longest =
            static_cast<int>(std::min<size_t>(logModel->LongestLineBytes(), 1 << 20));
        contentWidth_ = std::max(contentWidth_, longest * fontMetrics().averageCharWidth());
    }
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
    horizontal->setPageStep(viewport()->width());
    horizontal->setRange(0, std::max(0, contentWidth_ + 2 * kTextMargin - viewport()->width()));
    QAbstractItemView::updateGeometries();
}

void RunLogView::rowsInserted(const QModelIndex& parent, int start, int end) {
    // The base class goes first to do its own bookkeeping; then the scroll ranges must take in the
    // new rows before the repaint.
    QAbstractItemView::rowsInserted(parent, start, end);
    updateGeometries();
    viewport()->update();
}

void RunLogView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                             const QList<int>& roles) {
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    updateGeometries();
    viewport()->update();
}

// dx comes in pixels and dy in rows: going from value 10 to 12 gives dy = -2, and the picture
// moves up by two row heights. The strip uncovered is then painted.
void RunLogView::scrollContentsBy(int dx, int dy) {
    // A vertical step is a row; the viewport moves by its height.
    viewport()->scroll(dx, dy * RowHeight());
}

void RunLogView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int height = RowHeight();
    const int rows = Rows();
    const int top = TopRow();
    // Only rows the exposed area touches are painted. With row 10 on top and a height of 16, an
    // area from y = 32 to 79 needs rows 12 to 14.
    const int first = top + std::max(0, area.top()) / height;
    const int last = std::min(rows - 1, top + area.bottom() / height);
    const QPalette& colours = palette();
    const QModelIndex current = currentIndex();
    // Scrolling to the right moves the text's start to the left, past the edge if need be, while
    // the row's background keeps the viewport's full width.
    const int x = kTextMargin - horizontalOffset();
    const int width = viewport()->width();
    int widest = 0;
    for (int row = first; row <= last; ++row) {
        const QRect line(0, (row - top) * height, width, height);
        const QModelIndex index = model()->index(row, 0, rootIndex());
        const bool selected = selectionModel() != nullptr && selectionModel()->isSelected(index);
        if (selected) {
            // Without the keyboard focus the selection is drawn in the palette's inactive
            // highlight colour.
            painter.fillRect(line, colours.brush(hasFocus() ? QPalette::Active : QPalette::Inactive,
                                                 QPalette::Highlight));
            painter.setPen(colours.color(QPalette::HighlightedText));
        } else {
            painter.setPen(colours.color(textRole_));
        }
        const QString text = TextOf(row);
        // Measured while the text is at hand, which corrects the estimate from bytes for the lines
        // really seen.
        widest = std::max(widest, fontMetrics().horizontalAdvance(text));
        painter.drawText(QRect(x, line.top(), std::max(width, contentWidth_) + kTextMargin, height),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        // The focus frame marks the current row, which need not be a selected one; its background
        // colour follows whichever fill lies beneath it.
        if (hasFocus() && index == current) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = line;
            focus.backgroundColor =
                colours.color(selected ? QPalette::Highlight : viewport()->backgroundRole());
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }
    // After the loop, so that the scroll range is adjusted at most once per paint.
    Widen(widest);
}

void RunLogView::CopySelection() {
    const auto* logModel = qobject_cast<const RunLogModel*>(model());
    if (logModel == nullptr || selectionModel() == nullptr) return;
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.append(index.row());
    // With nothing selected the clipboard keeps its contents.
    if (rows.isEmpty()) return;
    QGuiApplication::clipboard()->setText(logModel->TextOfRows(rows));
}

void RunLogView::keyPressEvent(QKeyEvent* event) {
    // Taken before the base class sees the key, so that several selected rows are copied as lines
    // in log order.
    if (event->matches(QKeySequence::Copy)) {
        CopySelection();
        event->accept();
        return;
    }
    QAbstractItemView::keyPressEvent(event);
}

bool RunLogView::viewportEvent(QEvent* event) {
    // A new font or size changes how many rows fit and how wide the text is.
    if (event->type() == QEvent::Resize) updateGeometries();
    return QAbstractItemView::viewportEvent(event);
}

void RunLogView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QAbstractItemView::currentChanged(current, previous);
    // A screen reader follows the line the keyboard is on.
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        // The row number serves as the child's number, so the event names the line and not the
        // whole list.
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace tidora
