#include "ui/Accessibility.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QHash>
#include <QItemSelectionModel>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>
#include <utility>

#include "ui/HelpWindow.h"
#include "ui/NeatoMeterWidget.h"
#include "ui/RunLogView.h"

namespace tidora {

namespace {

// The rows of the log a screen reader is given. During a run the log keeps a
// line of one space below the last one written, where the next one goes: on
// screen it is empty, read aloud it is a "blank" after every line.
int ReadableRows(const RunLogView* view) {
    const QAbstractItemModel* model = view->model();
    if (model == nullptr) return 0;
    const int rows = model->rowCount(view->rootIndex());
    if (rows > 0 &&
        model->index(rows - 1, 0, view->rootIndex()).data().toString() == QLatin1String(" "))
        return rows - 1;
    return rows;
}

// One line of the run log. It stands for a row number, not for a text: the
// text is read from the log when asked, so a line that was replaced reads
// its new text, and a row past the end of a cleared log is no longer valid.
class LogLineAccessible : public QAccessibleInterface {
public:
    LogLineAccessible(RunLogView* view, int row) : view_(view), row_(row) {}

    int Row() const { return row_; }

    bool isValid() const override { return view_ && row_ < ReadableRows(view_); }
    // No object of its own: the view's object belongs to the view's interface.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) return {};
        return Index().data(Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        // Index() needs a live view and model, so validity is settled first. visualRect answers in
        // viewport coordinates, while a screen reader expects screen coordinates.
        if (!isValid()) return {};
        const QRect r = view_->visualRect(Index());
        return {view_->viewport()->mapToGlobal(r.topLeft()), r.size()};
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) return s;
        s.readOnly = true;
        s.selectable = true;
        s.focusable = true;
        const QModelIndex index = Index();
        if (const QItemSelectionModel* selection = view_->selectionModel()) {
            s.selected = selection->isSelected(index);
        }
        s.focused = view_->hasFocus() && view_->currentIndex() == index;
        // The scroll bar's value is taken as the number of the top row. With a viewport 200 high,
        // rows 16 high and top at 10, shown is 200 / 16 + 1 = 13, so rows 10 to 22 count as on
        // screen; the extra one covers a row cut off at the bottom. The max keeps a row height of
        // 0 from dividing by zero.
        const int top = view_->verticalScrollBar()->value();
        const int shown = view_->viewport()->height() / std::max(1, view_->RowHeight()) + 1;
        s.offscreen = row_ < top || row_ >= top + shown;
        s.invisible = !view_->isVisible();
        return s;
    }

private:
    QModelIndex Index() const { return view_->model()->index(row_, 0, view_->rootIndex()); }

    QPointer<RunLogView> view_;
    int row_;
};

// The run log as a list whose items are its lines. Items are made only for
// the rows a screen reader asks about, and kept for the life of the view.
class RunLogAccessible : public QAccessibleWidget {
public:
    explicit RunLogAccessible(RunLogView* view) : QAccessibleWidget(view, QAccessible::List) {}

    ~RunLogAccessible() override {
        // The lines have no QObject whose destruction would make Qt drop them, so their
        // registrations are ended here.
        for (const QAccessible::Id id : std::as_const(lines_)) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    RunLogView* View() const { return static_cast<RunLogView*>(widget()); }

    int childCount() const override { return ReadableRows(View()); }

    // Registering passes ownership of the new line to Qt; only its id is kept here. An id that no
    // longer resolves is replaced by a fresh line under the same row. Rows are checked against the
    // current count first, so a remembered line beyond the end of a shortened log is not handed
    // out.
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        const auto found = lines_.constFind(index);
        if (found != lines_.constEnd()) {
            if (QAccessibleInterface* line = QAccessible::accessibleInterface(*found)) return line;
        }
        auto* line = new LogLineAccessible(View(), index);
        lines_.insert(index, QAccessible::registerAccessibleInterface(line));
        return line;
    }

    // The role test comes before the cast, which relies on list items being lines. Comparing the
    // registered object with the child then rules out a line with the same row number that belongs
    // elsewhere.
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr || child->role() != QAccessible::ListItem) return -1;
        const int row = static_cast<const LogLineAccessible*>(child)->Row();
        const auto found = lines_.constFind(row);
        if (found == lines_.constEnd()) return -1;
        return QAccessible::accessibleInterface(*found) == child ? row : -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        RunLogView* view = View();
        // The point arrives in screen coordinates. One outside the viewport, or on the empty area
        // below the last line, gives no child.
        const QPoint local = view->viewport()->mapFromGlobal(QPoint(x, y));
        if (!view->viewport()->rect().contains(local)) return nullptr;
        const QModelIndex index = view->indexAt(local);
        return index.isValid() ? child(index.row()) : nullptr;
    }

    QAccessibleInterface* focusChild() const override {
        const RunLogView* view = View();
        if (!view->hasFocus() || !view->currentIndex().isValid()) return nullptr;
        return child(view->currentIndex().row());  // none on the line of one space
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiSelectable = true;
        s.extSelectable = true;
        return s;
    }

private:
    // Row number to registered id; mutable because child() is const yet fills it on demand.
    mutable QHash<int, QAccessible::Id> lines_;
};

// The meter as a progress bar: its value is the percentage it shows.
class MeterAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit MeterAccessible(NeatoMeterWidget* meter)
        : QAccessibleWidget(meter, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return QString::number(Meter()->Percent()) + '%';
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return Meter()->Percent(); }
    void setCurrentValue(const QVariant&) override {}  // shows progress, takes no input
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    NeatoMeterWidget* Meter() const { return static_cast<NeatoMeterWidget*>(widget()); }
};

class ResultLabelAccessible : public QAccessibleWidget {
public:
    explicit ResultLabelAccessible(ResultLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        const auto* label = static_cast<const ResultLabel*>(widget());
        if (t == QAccessible::Name) {
            // A name set explicitly on the label wins over the caption and number.
            return label->accessibleName().isEmpty() ? label->SpokenText()
                                                     : label->accessibleName();
        }
        if (t == QAccessible::Value) return label->text().trimmed();
        return QAccessibleWidget::text(t);
    }
};

// The combo box by its name. Its popup list is its one child, and it opens
// and closes as Qt's own combo box does.
class NamedComboBoxAccessible : public QAccessibleWidget {
public:
    explicit NamedComboBoxAccessible(QComboBox* box)
        : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        const QString shown = Box()->currentText();
        const QString name = Box()->accessibleName();
        switch (t) {
            case QAccessible::Value:
                return shown;
            case QAccessible::Name:
                if (name.isEmpty()) return shown;
#ifdef Q_OS_WIN
                return name;
#else
                // The readers on Linux take the name for what the box shows.
                return name + QStringLiteral(": ") + shown;
#endif
            default:
                return QAccessibleWidget::text(t);
        }
    }

    int childCount() const override {
        return 1;
    }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(Box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == Box()->view() ? 0 : -1;
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = Box()->view()->isVisible();
        s.collapsed = !s.expanded;
        return s;
    }

    QStringList actionNames() const override {
        return {showMenuAction(), pressAction()};
    }
    QStringList keyBindingsForAction(const QString&) const override {
        return {};
    }
    void doAction(const QString& name) override {
        if (name != showMenuAction() && name != pressAction()) return;
        if (Box()->view()->isVisible())
            Box()->hidePopup();
        else
            Box()->showPopup();
    }

private:
    QComboBox* Box() const {
        return static_cast<QComboBox*>(widget());
    }
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (className == QLatin1String(RunLogView::staticMetaObject.className())) {
        return new RunLogAccessible(static_cast<RunLogView*>(object));
    }
    if (className == QLatin1String(NeatoMeterWidget::staticMetaObject.className())) {
        return new MeterAccessible(static_cast<NeatoMeterWidget*>(object));
    }
    if (className == QLatin1String(ResultLabel::staticMetaObject.className())) {
        return new ResultLabelAccessible(static_cast<ResultLabel*>(object));
    }
    if (className == QLatin1String(NamedComboBox::staticMetaObject.className())) {
        return new NamedComboBoxAccessible(static_cast<NamedComboBox*>(object));
    }
    // A window of its own, not a filler inside another one.
    if (className == QLatin1String(HelpWindow::staticMetaObject.className())) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    }
    return nullptr;
}

}  // namespace

void InstallAccessibility() {
    // The static's initializer runs on the first call only, so the factory is registered once
    // however many controls are made.
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
}

// The caption is not owned and may be null; otherwise it must stay alive whenever SpokenText is
// called.
ResultLabel::ResultLabel(QLabel* caption, QWidget* parent) : QLabel(parent), caption_(caption) {
    InstallAccessibility();
}

QString ResultLabel::SpokenText() const {
    const QString caption = caption_ ? caption_->text() : QString();
    const QString number = text().trimmed();
    if (number.isEmpty()) return caption;
    return caption + ' ' + number;
}

NamedComboBox::NamedComboBox(QWidget* parent) : QComboBox(parent) {
    InstallAccessibility();
}

// Trimming first exposes a colon followed by spaces; trimming again removes the space before it.
// "&Options : " becomes "Options :", then "Options ", then "Options". Only one colon is taken off.
QString NameFromCaption(const QString& caption) {
    QString name = caption;
    name.remove(QLatin1Char('&'));
    name = name.trimmed();
    if (name.endsWith(QLatin1Char(':'))) name.chop(1);
    return name.trimmed();
}

}  // namespace tidora
