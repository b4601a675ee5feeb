// Forms as data. Each form lists its controls in one table: the member that
// holds the control (its type is the control's kind), the object name that
// tests and accessibility tools find, the caption, the parent and the place
// in pixels relative to the parent, in the order the controls are created.
// That order is the order of the siblings, so it is also the order in which
// a screen reader and the default focus chain meet them.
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

namespace tidora {

// One control of Form; Kinds are the widget classes the form's table uses.
template <class Form, class... Kinds>
struct Placement {
    std::variant<Kinds * Form::*...> Member;
    const char* Name;
    const char* Caption;  // nullptr: none
    const char* Parent;   // the object name of a control placed before; nullptr: the root
    int Left, Top, Width, Height;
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

// Creates every control of table, in its order, on root or on the control
// its row names as parent, and stores each in its member of form.
template <class Form, class... Kinds>
void PlaceControls(Form& form, QWidget& root,
                   std::initializer_list<Placement<Form, Kinds...>> table) {
    for (const Placement<Form, Kinds...>& place : table) {
        QWidget* parent = &root;
        if (place.Parent != nullptr) {
            parent = root.findChild<QWidget*>(QString::fromLatin1(place.Parent));
            Q_ASSERT(parent != nullptr);
        }
        std::visit(
            [&](auto member) {
                using Widget =
                    std::remove_pointer_t<std::remove_reference_t<decltype(form.*member)>>;
                auto* control = new Widget(parent);
                form.*member = control;
                if (place.Caption != nullptr)
                    SetCaption(*control, QString::fromUtf8(place.Caption));
                Place(control, place.Name, place.Left, place.Top, place.Width, place.Height);
            },
            place.Member);
    }
}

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
