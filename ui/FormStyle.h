// The look the windows share: the fonts by pixel height, the centring on the
// screen and the fixed item height of the list boxes.
#pragma once

#include <QFont>
#include <QSize>
#include <QString>
#include <string>

class QListWidget;
class QWidget;

namespace tidora {

// MS Sans Serif at the given character height; where it is missing (every
// Linux desktop) the system's sans-serif font of the same height.
QFont FormFont(int pixelHeight, bool bold = false);

// The forms were laid out for the desktop's standard font of 9 points (the
// one Qt itself uses where the desktop names none, and Windows' own): with
// it, every form has exactly its designed geometry. A larger desktop font
// scales the forms by the ratio of the two, fonts and geometry alike, so
// that the larger text still fits; a smaller one leaves them as designed.
inline constexpr double kDesignPointSize = 9.0;
double FormScale();
// A designed length in pixels at the current scale.
int Scaled(int designPixels);
// Scales a form built at its designed geometry: its own size, the fonts set
// on it or its controls, and every control it places itself (by name, on a
// parent without a layout). Does nothing at the design font.
void ScaleForm(QWidget& form);

// Makes the application's style draw check boxes, radio buttons, scroll bars
// and the icons of lists and buttons at the forms' scale, so that they grow
// with a larger desktop font as the text does (Qt sizes them in pixels,
// whatever the font). The style itself stays the desktop's or the user's
// (without the hints of a proxy around it, such as qt6ct's). Any number of
// calls; at the design font nothing changes.
void ScaleStyleWithFont();

// Resizes a sizeable top-level window to wanted, or to less where its
// screen (the one of its parent, or the main one) has no room for that and
// its frame; never below what its layout needs.
void ResizeWithinScreen(QWidget& window, QSize wanted);

// Moves a top-level window to the middle of the screen it is on.
void CenterOnScreen(QWidget& window);

// Every row of the list box gets the given height.
void SetItemHeight(QListWidget& box, int height);

// A control with its name (the one tests and accessibility tools find) at
// its place in pixels relative to its parent.
template <class W>
W* Place(W* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// The engine's UTF-8 text as the windows show it.
inline QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

}  // namespace tidora
