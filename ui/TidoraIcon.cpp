#include "ui/TidoraIcon.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

// The resources live in a static library, so nothing would pull them into
// the program unless they are registered by hand. Q_INIT_RESOURCE must be
// used outside any namespace.
static void InitTidoraResources() {
    Q_INIT_RESOURCE(tidora);
}

namespace tidora {

namespace {

const QString kIconResource = QStringLiteral(":/tidora.svg");

QSvgRenderer& Renderer() {
    static const bool registered = (InitTidoraResources(), true);
    (void)registered;
    static QSvgRenderer renderer(kIconResource);
    return renderer;
}

}  // namespace

QPixmap TidoraPixmap(QSize size) {
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    Renderer().setAspectRatioMode(Qt::IgnoreAspectRatio);
    Renderer().render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

QIcon TidoraIcon() {
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) icon.addPixmap(TidoraPixmap({side, side}));
    return icon;
}

}  // namespace tidora
