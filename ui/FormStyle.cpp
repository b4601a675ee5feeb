/*
 * Derives one scale factor from the desktop font and applies it to forms, style metrics and list
 * rows. FormScale computes it afresh at each call, and Scaled, ScaleForm and ScaleStyleWithFont
 * take it from there, so text, geometry and indicators grow in the same ratio. FormFont uses its
 * height as given; ScaleForm enlarges such fonts later, once the controls are created, named and
 * placed. The remaining functions fit and centre whole windows.
 */
#include "ui/FormStyle.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QListWidget>
#include <QProxyStyle>
#include <QScreen>
#include <QStyledItemDelegate>

namespace tidora {

namespace {

class FixedHeightDelegate : public QStyledItemDelegate {
public:
    FixedHeightDelegate(int height, QObject* parent)
        : QStyledItemDelegate(parent), height_(height) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(height_);
        return size;
    }

private:
    int height_;
};

// The application's style with its controls' pixel sizes at the forms' scale.
class ScaledStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Takes a style's key, not an object, so that QProxyStyle creates a base style of its own.
    explicit ScaledStyle(const QString& key) : QProxyStyle(key) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        const int pixels = QProxyStyle::pixelMetric(metric, option, widget);
        switch (metric) {
            case PM_IndicatorWidth:
            case PM_IndicatorHeight:
            case PM_ExclusiveIndicatorWidth:
            case PM_ExclusiveIndicatorHeight:
            case PM_CheckBoxLabelSpacing:
            case PM_RadioButtonLabelSpacing:
            case PM_ScrollBarExtent:
            case PM_ScrollBarSliderMin:
            case PM_SmallIconSize:
            case PM_ListViewIconSize:
            case PM_ButtonIconSize:
            case PM_MessageBoxIconSize:
            case PM_HeaderMarkSize:
                return Scaled(pixels);
            default:
                return pixels;
        }
    }
};

}  // namespace

QFont FormFont(int pixelHeight, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("sans-serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

double FormScale() {
    const QFont desktop = QApplication::font();
    double points = desktop.pointSizeF();
    // A font set in pixels reports no point size (-1), so it is converted at 96 dpi: 16 pixels
    // become 12 points, a scale of 1.33.
    if (points <= 0) points = desktop.pixelSize() * 72.0 / 96.0;
    return std::max(1.0, points / kDesignPointSize);
}

int Scaled(int designPixels) {
    return qRound(designPixels * FormScale());
}

// Reads the current sizes and multiplies them, so it must run once per form: a second call would
// scale the scaled form again.
void ScaleForm(QWidget& form) {
    const double scale = FormScale();
    if (scale == 1.0) return;
    auto scaled = [scale](int pixels) { return qRound(pixels * scale); };
    auto scaleSize = [&](QWidget& widget, QSize size) {
        const QSize to(scaled(size.width()), scaled(size.height()));
        // A fixed-size widget would clamp a plain resize to its old size, so its limits have to
        // move with it.
        if (widget.minimumSize() == widget.maximumSize()) {
            widget.setFixedSize(to);
        } else {
            widget.resize(to);
        }
    };

    QList<QWidget*> widgets = form.findChildren<QWidget*>();
    widgets.prepend(&form);
    for (QWidget* widget : widgets) {
        // Widgets that merely inherit their font follow their parent's. A font set in points has
        // pixelSize -1 and is left alone.
        if (widget->testAttribute(Qt::WA_SetFont) && widget->font().pixelSize() > 0) {
            QFont font = widget->font();
            font.setPixelSize(scaled(font.pixelSize()));
            widget->setFont(font);
        }
    }
    scaleSize(form, form.size());
    for (QWidget* widget : widgets) {
        if (widget == &form || widget->isWindow()) continue;
        // Qt's own parts, and whatever a layout places, are placed by their owners.
        const QString name = widget->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
        QWidget* parent = widget->parentWidget();
        if (parent == nullptr || parent->layout() != nullptr) continue;
        const QRect at = widget->geometry();
        scaleSize(*widget, at.size());
        // Positions are relative to the parent, so nested controls are scaled once each: at 1.5, a
        // control at 10 in a box at 20 goes to 15 in a box at 30.
        widget->move(scaled(at.x()), scaled(at.y()));
    }
}

void ScaleStyleWithFont() {
    QStyle* style = QApplication::style();
    // Finding the ScaledStyle already in place makes repeated calls harmless; otherwise its
    // metrics would be multiplied twice.
    if (style == nullptr || qobject_cast<ScaledStyle*>(style) != nullptr) return;
    // At the design font the desktop's style stays untouched.
    if (FormScale() == 1.0) return;
    // A style that is itself a proxy (qt6ct's) keeps its own style as the
    // one that sizes the parts it draws: the sizes must be asked of the
    // style underneath, or check marks in lists and the like stay small.
    while (auto* proxy = qobject_cast<QProxyStyle*>(style)) {
        // The new style is created by name, so the descent stops above a base style that has none.
        if (proxy->baseStyle() == nullptr || proxy->baseStyle()->name().isEmpty()) break;
        style = proxy->baseStyle();
    }
    QApplication::setStyle(new ScaledStyle(style->name()));
}

namespace {

QScreen* ScreenOf(const QWidget& window) {
    if (const QWidget* parent = window.parentWidget()) {
        if (QScreen* screen = parent->screen()) return screen;
    }
    return window.screen() ? window.screen() : QGuiApplication::primaryScreen();
}

}  // namespace

void ResizeWithinScreen(QWidget& window, QSize wanted) {
    if (const QScreen* screen = ScreenOf(window)) {
        // The frame as the window has it once shown; before that, room for
        // a title bar and borders of the usual size.
        QSize frame = window.frameGeometry().size() - window.geometry().size();
        // On a screen with 1920 x 1040 available, this fallback limits the window to 1904 x 1000.
        if (!window.isVisible() || frame.isEmpty()) frame = QSize(16, 40);
        wanted = wanted.boundedTo(screen->availableGeometry().size() - frame);
    }
    // Applied last, so the layout's minimum wins even over the screen's limit.
    window.resize(wanted.expandedTo(window.minimumSizeHint()));
}

void CenterOnScreen(QWidget& window) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // The frame is centred, not the client area, because move() on a window places the frame's
    // corner.
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

void SetItemHeight(QListWidget& box, int height) {
    box.setUniformItemSizes(true);
    // The view does not own its delegate; the box as parent deletes it. The height is scaled here,
    // once, when the delegate is made.
    box.setItemDelegate(new FixedHeightDelegate(Scaled(height), &box));
}

}  // namespace tidora

#include "FormStyle.moc"
