/*
 * Carries the states and tab order of a form's table over to widgets that already exist. Both
 * passes find a control by its object name below root, so they must run after PlaceControls has
 * created and named it. A state row without a widget is skipped, while a tab stop without one
 * asserts.
 */
#include "ui/FormPlacement.h"

#include <QPushButton>

namespace tidora {

namespace {

QWidget* Named(QWidget& root, const char* name) {
    return root.findChild<QWidget*>(QString::fromLatin1(name));
}

void ApplyDesignState(QWidget* control, const Control& row, int formFontHeight) {
    if (row.Checked) {
        if (auto* box = qobject_cast<QAbstractButton*>(control)) box->setChecked(true);
    }
    if (row.Disabled) control->setEnabled(false);
    if (row.Default) {
        if (auto* button = qobject_cast<QPushButton*>(control)) button->setDefault(true);
    }
    if (row.AccessibleName != nullptr)
        control->setAccessibleName(QString::fromUtf8(row.AccessibleName));
    // A fixed-pitch font is the form's own choice of face and size.
    if (!row.FixedPitch && (row.Bold || row.FontHeight != 0)) {
        // FormFont builds a whole font, so a row that is only bold must bring the form's height
        // along: FontHeight 0 on a form of 13 gives 13 bold.
        control->setFont(FormFont(row.FontHeight != 0 ? row.FontHeight : formFontHeight, row.Bold));
    }
}

}  // namespace

void ApplyDesignStates(QWidget& root, const Form& table) {
    for (const Control& row : table.Controls) {
        if (row.Name == nullptr) continue;
        QWidget* control = Named(root, row.Name);
        if (control != nullptr) ApplyDesignState(control, row, table.FontHeight);
    }
}

void ApplyTabOrder(QWidget& root, const Form& table) {
    QWidget* previous = nullptr;
    for (const char* name : table.TabOrder) {
        QWidget* control = Named(root, name);
        Q_ASSERT(control != nullptr);
        if (previous != nullptr) QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

}  // namespace tidora
