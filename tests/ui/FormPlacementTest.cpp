// The Qt windows are built from the forms' tables (ui/core/FormTables.h):
// every control of a table is a widget of the class its kind maps to, with
// the table's parent and place, in the windows as the program creates them.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>

#include "WindowTest.h"
#include "ui/DirectoryListBox.h"
#include "ui/DriveComboBox.h"
#include "ui/FormStyle.h"
#include "ui/NeatoMeterWidget.h"
#include "ui/RunLogView.h"
#include "ui/core/FormTables.h"

namespace tidora {
namespace {

// Maps a table kind to the Qt class the widget must have. qobject_cast to a pointer gives null for
// a wrong class and accepts derived classes, so a subclass of QListWidget passes as a ListBox.
// Panel, Picture and Label share the QFrame case because QLabel derives from QFrame. A new kind
// needs its own case here, or its controls fall through to false.
bool FitsKind(const QWidget& widget, ControlKind kind) {
    switch (kind) {
        case ControlKind::GroupBox:
            return qobject_cast<const QGroupBox*>(&widget) != nullptr;
        case ControlKind::Panel:
        case ControlKind::Picture:
        case ControlKind::Label:
            return qobject_cast<const QFrame*>(&widget) != nullptr;
        case ControlKind::CheckBox:
            return qobject_cast<const QCheckBox*>(&widget) != nullptr;
        case ControlKind::Button:
            return qobject_cast<const QPushButton*>(&widget) != nullptr;
        case ControlKind::ListBox:
            return qobject_cast<const QListWidget*>(&widget) != nullptr;
        case ControlKind::Edit:
            return qobject_cast<const QLineEdit*>(&widget) != nullptr;
        case ControlKind::ComboBox:
            return qobject_cast<const QComboBox*>(&widget) != nullptr;
        case ControlKind::DriveSelector:
            return qobject_cast<const DriveComboBox*>(&widget) != nullptr;
        case ControlKind::DirectoryList:
            return qobject_cast<const DirectoryListBox*>(&widget) != nullptr;
        case ControlKind::Meter:
            return qobject_cast<const NeatoMeterWidget*>(&widget) != nullptr;
        case ControlKind::StatusBar:
            return qobject_cast<const QStatusBar*>(&widget) != nullptr;
        case ControlKind::Log:
            return qobject_cast<const RunLogView*>(&widget) != nullptr;
        case ControlKind::TextView:
            return qobject_cast<const QPlainTextEdit*>(&widget) != nullptr;
    }
    return false;
}

// The ASSERT lines leave just this function, so a mismatch in one window does not keep the caller
// from checking the next. The two traces put the form and control names into each failure message.
void ExpectBuiltFrom(const QWidget& window, const Form& form) {
    SCOPED_TRACE(form.Name);
    // The table's numbers are compared unscaled below. At any other scale the geometry checks
    // would fail for a reason that has nothing to do with the table, so the function stops here
    // first.
    ASSERT_EQ(FormScale(), 1.0) << "the places are the designed ones at the design font";
    for (const Control& row : form.Controls) {
        if (row.Name == nullptr) continue;
        SCOPED_TRACE(row.Name);
        // findChild searches the whole tree below the window, so controls nested in a group box
        // are found too. geometry() is relative to the direct parent, and the parent's name is
        // therefore checked as well as the numbers.
        const auto* widget = window.findChild<QWidget*>(QString::fromLatin1(row.Name));
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(FitsKind(*widget, row.Kind)) << widget->metaObject()->className();
        const Rect& r = row.Place;
        EXPECT_EQ(widget->geometry(), QRect(r.Left, r.Top, r.Width, r.Height));
        if (row.Parent != nullptr) {
            EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(row.Parent));
        }
        if (row.AccessibleName != nullptr) {
            EXPECT_EQ(widget->accessibleName(), QString::fromUtf8(row.AccessibleName));
        }
    }
}

class FormPlacementTest : public test::WindowTest {};

TEST_F(FormPlacementTest, EveryWindowAsItsTableSays) {
    WriteSettings(temp_.Path("disk"), {"*.BAK"});
    Open();
    ExpectBuiltFrom(*windows_.frmMain, MainForm());
    ExpectBuiltFrom(*windows_.frmStart, StartForm());
    ExpectBuiltFrom(*windows_.frmList, ListForm());
    ExpectBuiltFrom(*windows_.frmInfo, InfoForm());
    ExpectBuiltFrom(*windows_.frmFilters, FiltersForm());
}

}  // namespace
}  // namespace tidora
