// The Qt side of the forms as data (ui/core/FormTables.h). Each form binds
// the members that hold its controls to the object names of its table, in
// the order the controls are created; the table gives each one its caption,
// parent, place and design state, and the member's widget class is the Qt
// widget for the control's kind. That order is the order of the siblings, so
// it is also the order in which a screen reader and the default focus chain
// meet them.
#pragma once

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <exception>
#include <initializer_list>
#include <type_traits>
#include <variant>

#include "ui/FormStyle.h"
#include "ui/TidoraApplication.h"
#include "ui/core/FormTables.h"

namespace tidora {

// One control of Window: the member that holds it, and its object name in
// the form's table. Kinds are the widget classes the form uses.
template <class Window, class... Kinds>
struct Binding {
    std::variant<Kinds * Window::*...> Member;
    const char* Name;
};

// Sets the text a user reads on the control: a group box's title, a button's
// or a label's text.
inline void SetCaption(QWidget& control, const QString& caption) {
    if (auto* box = qobject_cast<QGroupBox*>(&control))
        box->setTitle(caption);
    else if (auto* button = qobject_cast<QAbstractButton*>(&control))
        button->setText(caption);
    else if (auto* label = qobject_cast<QLabel*>(&control))
        label->setText(caption);
}

// Gives control the name, place and caption of its row in table.
template <class W>
W* PlaceFromTable(W* control, const Form& table, const char* name) {
    const Control* row = table.Find(name);
    Q_ASSERT(row != nullptr);
    if (row->Caption != nullptr) SetCaption(*control, QString::fromUtf8(row->Caption));
    const Rect& r = row->Place;
    return Place(control, name, r.Left, r.Top, r.Width, r.Height);
}

// The parent a row of table names, found below root; root for none.
inline QWidget* ParentFromTable(QWidget& root, const Form& table, const char* name) {
    const Control* row = table.Find(name);
    Q_ASSERT(row != nullptr);
    if (row->Parent == nullptr) return &root;
    auto* parent = root.findChild<QWidget*>(QString::fromLatin1(row->Parent));
    Q_ASSERT(parent != nullptr);
    return parent;
}

// Creates the control of each binding, in its order, on root or on the
// control its row names as parent, and stores each in its member of window.
template <class Window, class... Kinds>
void PlaceControls(Window& window, QWidget& root, const Form& table,
                   std::initializer_list<Binding<Window, Kinds...>> bindings) {
    for (const Binding<Window, Kinds...>& binding : bindings) {
        QWidget* parent = ParentFromTable(root, table, binding.Name);
        std::visit(
            [&](auto member) {
                using Widget =
                    std::remove_pointer_t<std::remove_reference_t<decltype(window.*member)>>;
                window.*member = PlaceFromTable(new Widget(parent), table, binding.Name);
            },
            binding.Member);
    }
}

// The design states of the table's controls found below root (check marks,
// disabled controls, the default button, the accessible names, bold and
// other font heights), and its tab order. Hidden controls are left to the
// window, which hides them when it enters its idle state.
void ApplyDesignStates(QWidget& root, const Form& table);
void ApplyTabOrder(QWidget& root, const Form& table);

// Every handler runs through this: an error it raises (a refused settings
// write) is shown like the application's general error message and ends
// that handler only, never the run that caused the selection.
template <class F>
auto Guard(F handler) {
    return [handler](auto&&...) {
        try {
            handler();
        } catch (const std::exception& error) {
            TidoraApplication::ShowError(error);
        }
    };
}

}  // namespace tidora
