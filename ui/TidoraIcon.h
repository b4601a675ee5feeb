// The program icon, drawn from its SVG: the window icon of every window and
// the picture of the about box.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace tidora {

QIcon TidoraIcon();

// The icon drawn into exactly this size (stretched when the proportions
// differ).
QPixmap TidoraPixmap(QSize size);

}  // namespace tidora
