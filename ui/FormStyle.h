// The look the windows share: the fonts by pixel height, the centring on the
// screen and the fixed item height of the list boxes.
#pragma once

#include <QFont>

class QListWidget;
class QWidget;

namespace tidora {

// MS Sans Serif at the given character height; where it is missing (every
// Linux desktop) the system's sans-serif font of the same height.
QFont FormFont(int pixelHeight, bool bold = false);

// Moves a top-level window to the middle of the screen it is on.
void CenterOnScreen(QWidget& window);

// Every row of the list box gets the given height.
void SetItemHeight(QListWidget& box, int height);

}  // namespace tidora
