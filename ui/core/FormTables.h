// The windows' forms as data: every control of every form with its kind, its
// object name, its caption, its parent and its place, the tab order, the
// menus and the keys of the window. No toolkit: the Qt window maps each kind
// to a widget class, the Win32 window to a window class.
//
// Contract for a window built on these tables:
// - Create the controls of Form::Controls in their order (the order a screen
//   reader meets them, and the order of siblings). A control's Parent is the
//   object name of a control created before it; nullptr is the form's client
//   area. Place is relative to the parent, in pixels at 96 DPI with the
//   form's font of FontHeight pixels (MS Sans Serif, or the system's sans
//   serif where it is missing); scale every rectangle and font by the same
//   factor for another DPI or a larger desktop font.
// - Name is the object name tests and screen readers look up (nullptr: a
//   caption-only label with no name of its own); Role is the member that
//   holds the control in a window class. Both are unique within a form.
// - Caption is the text the user reads on the control (nullptr: none). An &
//   marks the mnemonic; "&&" is a literal ampersand. A label's caption may
//   hold "\n" (two lines).
// - AccessibleName is what a screen reader names a control that has no
//   caption of its own (nullptr: its caption, or nothing).
// - Buddy: a label that is read together with the named caption label before
//   it ("Files found :" then the number).
// - The design states (Checked, Disabled, Hidden, Default, Bold, FixedPitch,
//   FontHeight, WordWrap, Items) are how the control starts out.
// - TabOrder lists object names in the order Tab moves the focus; controls
//   not listed follow in creation order. Keys are the form's keyboard
//   commands that are no mnemonic (F1, Esc), each naming the control or menu
//   item it acts as.
// - Menus are the menu bar from left to right; each item's Name is its
//   object name, Checkable a check mark item. Some items exist only while an
//   option is on: see the window's rules (MainWindowRules.h).
#pragma once

#include <string_view>
#include <vector>

namespace tidora {

// What a control is, independent of any toolkit.
enum class ControlKind {
    GroupBox,       // a frame with a caption; holds the controls that name it as parent
    Panel,          // a raised frame without a caption
    Label,          // one or two lines of text
    CheckBox,       // a caption with a check mark
    Button,         // a push button
    ListBox,        // a list of text entries, one selected at a time
    Edit,           // a single-line text field
    ComboBox,       // a drop-down list of fixed Items
    DriveSelector,  // a drop-down list of the system's drives
    DirectoryList,  // the directories of the selected drive, as a tree
    Meter,          // the progress meter, a bar with its percentage
    StatusBar,      // one simple text panel at the bottom of the window
    Log,            // the run log: a read-only list of lines, menu-coloured
    TextView,       // read-only multi-line text, both scroll bars, no word wrap
    Picture,        // the program icon, stretched
};

// A place in pixels relative to the parent, at 96 DPI and the design font.
struct Rect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool operator==(const Rect&) const = default;
};

struct Control {
    const char* Role;  // the member that holds it
    ControlKind Kind;
    const char* Name;     // object name; nullptr: none
    const char* Caption;  // nullptr: none
    const char* Parent;   // object name of a control placed before; nullptr: the form
    Rect Place;
    const char* AccessibleName = nullptr;
    const char* Buddy = nullptr;  // the caption label read before this one
    bool Checked = false;         // check box checked at design
    bool Disabled = false;        // disabled at design
    bool Hidden = false;          // hidden until a run shows it
    bool Default = false;         // the form's default button
    bool Bold = false;
    bool FixedPitch = false;              // Courier New
    int FontHeight = 0;                   // pixels; 0: the form's
    bool WordWrap = false;                // a label whose text wraps at its width
    std::vector<const char*> Items = {};  // a combo box's entries
};

struct MenuItem {
    const char* Role;
    const char* Name;
    const char* Caption;
    bool Checkable = false;
};

struct Menu {
    const char* Role;
    const char* Name;
    const char* Caption;
    std::vector<MenuItem> Items;
};

// A key that acts as a control or menu item anywhere in the form.
struct KeyCommand {
    const char* Key;      // "F1", "Esc"
    const char* Command;  // object name of the control or menu item
};

enum class FormBorder {
    Fixed,   // a fixed single border; system menu and minimize button
    Dialog,  // a dialog border with a system menu only
};

struct Form {
    const char* Name;
    int ClientWidth;  // below the menu bar, at 96 DPI
    int ClientHeight;
    FormBorder Border;
    int FontHeight;  // pixels
    std::vector<Control> Controls;
    std::vector<const char*> TabOrder;
    std::vector<Menu> Menus;
    std::vector<KeyCommand> Keys;

    // The control of that object name, or nullptr.
    const Control* Find(std::string_view name) const;
    // The menu item of that object name, or nullptr.
    const MenuItem* FindItem(std::string_view name) const;
};

// The main window (frmMain): selectors, pattern list, options, buttons,
// results, meter, status bar and log; its menus and keys.
const Form& MainForm();
// The start dialog (frmStart): the summary and Yes / No.
const Form& StartForm();
// The pattern list editor (frmList).
const Form& ListForm();
// The about box (frmInfo).
const Form& InfoForm();
// The filters dialog (frmFilters): age, size and protected directories.
const Form& FiltersForm();
// The filters dialog's Add...: one protected directory by name or path.
const Form& ProtectedEntryForm();

}  // namespace tidora
