/*
 * Paints a percentage as a filled bar with the number centred on it. SetPercent stores the clamped
 * value and asks for a repaint; paintEvent draws everything from percent_ and the palette.
 */
#include "ui/NeatoMeterWidget.h"

#include "ui/Accessibility.h"

#include <QAccessible>
#include <QPainter>
#include <algorithm>

namespace tidora {

NeatoMeterWidget::NeatoMeterWidget(QWidget* parent) : QWidget(parent) {
    // Qt does not clear the background then, so paintEvent has to cover the whole area, which its
    // first fillRect does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    InstallAccessibility();
}

void NeatoMeterWidget::SetPercent(int percent) {
    percent = std::clamp(percent, 0, 100);
    // An unchanged value causes neither a repaint nor an accessibility event.
    if (percent == percent_) return;
    percent_ = percent;
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, percent_);
        QAccessible::updateAccessibility(&event);
    }
}

void NeatoMeterWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    const QPalette& colours = palette();
    painter.fillRect(area, colours.color(QPalette::Window));
    QRect bar = area;
    // Multiplied before dividing, as percent_ / 100 alone would be 0 below 100. A width of 150 at
    // 33 percent gives 49 pixels.
    bar.setWidth(area.width() * percent_ / 100);
    painter.fillRect(bar, colours.color(QPalette::Active, QPalette::Highlight));

    // The text in the window's text colour where the bar is not, and in the
    // highlighted text colour over the bar, so it stays readable at any value.
    const QString text = QString::number(percent_) + '%';
    painter.setFont(font());
    painter.setClipRect(area.adjusted(bar.width(), 0, 0, 0));
    painter.setPen(colours.color(QPalette::WindowText));
    painter.drawText(area, Qt::AlignCenter, text);
    painter.setClipRect(bar);
    painter.setPen(colours.color(QPalette::Active, QPalette::HighlightedText));
    painter.drawText(area, Qt::AlignCenter, text);
    painter.setClipping(false);
    painter.setPen(colours.color(QPalette::Mid));
    // One pixel smaller because drawRect's outline extends a pixel beyond the given width and
    // height.
    painter.drawRect(area.adjusted(0, 0, -1, -1));
}

}  // namespace tidora
