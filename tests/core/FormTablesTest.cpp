/*
 * Checks the tables that describe the program's windows: their controls, tab order, menus and
 * keys. One test walks every form listed in kForms and applies the same structural rules to each,
 * reading the controls in table order because a window creates them in that order. The other tests
 * pin chosen sizes, captions and flags of single forms, found by control name. A change to a
 * form's layout can therefore break both the general rules and the pinned values.
 */
#include "ui/core/FormTables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tidora {
namespace {

// Pairs a form's accessor with a title that is used only to say which form failed.
struct NamedForm {
    const char* Title;
    const Form& (*Get)();
};
// The structural rules reach just the forms in this array, so a new form needs a row here to be
// covered.
const NamedForm kForms[] = {{"main", MainForm},       {"start", StartForm},
                            {"list", ListForm},       {"info", InfoForm},
                            {"filters", FiltersForm}, {"protected entry", ProtectedEntryForm}};

// The kinds of control that may be the parent of others; a further container kind has to be added
// here before a form can use it as one.
bool Holds(ControlKind kind) {
    return kind == ControlKind::GroupBox || kind == ControlKind::Panel;
}

// What a window builds on: names and roles it can look up, parents it has
// created already, controls that lie inside their parents and the form, and
// a tab order, keys and menus that name what is there.
TEST(FormTables, EveryFormIsOneAWindowCanBuild) {
    for (const NamedForm& named : kForms) {
        SCOPED_TRACE(named.Title);
        const Form& form = named.Get();
        std::set<std::string> names, roles;
        for (const Control& control : form.Controls) {
            SCOPED_TRACE(control.Role);
            // insert reports false for a value already in the set, so a role used twice in one
            // form fails here. Names are held to the same rule below.
            EXPECT_TRUE(roles.insert(control.Role).second);
            // A control may go without a name, but then no parent, buddy or tab order entry can
            // refer to it.
            if (control.Name != nullptr) {
                EXPECT_TRUE(names.insert(control.Name).second);
            }
            // Without a parent the control is measured against the form's client area.
            Rect room{0, 0, form.ClientWidth, form.ClientHeight};
            if (control.Parent != nullptr) {
                // The set holds just the names met so far, so a parent further down the table
                // fails. The assertion stops the test here because the pointer found next is
                // dereferenced.
                ASSERT_TRUE(names.count(control.Parent)) << "parent placed later or missing";
                const Control* parent = form.Find(control.Parent);
                EXPECT_TRUE(Holds(parent->Kind));
                // A child's place counts from its parent's own corner, so the room starts at 0, 0
                // whatever the parent's position in the form.
                room = {0, 0, parent->Place.Width, parent->Place.Height};
            }
            const Rect& r = control.Place;
            EXPECT_GT(r.Width, 0);
            EXPECT_GT(r.Height, 0);
            EXPECT_GE(r.Left, 0);
            EXPECT_GE(r.Top, 0);
            // Touching the edge is allowed. A control at left 32 with width 137 needs a parent at
            // least 169 wide.
            EXPECT_LE(r.Left + r.Width, room.Width);
            EXPECT_LE(r.Top + r.Height, room.Height);
            // As with parents, the buddy has to stand earlier in the table than the control that
            // refers to it.
            if (control.Buddy != nullptr) {
                EXPECT_TRUE(names.count(control.Buddy));
            }
            // Holds in both directions: a combo box must bring its items, and no other kind may
            // have them.
            EXPECT_EQ(control.Items.empty(), control.Kind != ControlKind::ComboBox);
        }
        // By now the set holds the whole form, so the tab order may name controls in any sequence.
        for (const char* name : form.TabOrder) EXPECT_TRUE(names.count(name)) << name;
        // One set serves all menus of the form, so an item name can't be repeated even in another
        // menu.
        std::set<std::string> items;
        for (const Menu& menu : form.Menus) {
            for (const MenuItem& item : menu.Items) EXPECT_TRUE(items.insert(item.Name).second);
        }
        // A key may trigger a control or a menu item, so either set will do.
        for (const KeyCommand& key : form.Keys) {
            EXPECT_TRUE(names.count(key.Command) || items.count(key.Command)) << key.Key;
        }
    }
}

TEST(FormTables, MainWindowAsDesigned) {
    const Form& form = MainForm();
    EXPECT_EQ(form.ClientWidth, 559);
    EXPECT_EQ(form.ClientHeight, 361);
    struct Case {
        const char* name;
        ControlKind kind;
        const char* caption;
        const char* parent;
        Rect place;
    };
    // A null caption or parent means the table must have none. Memo1 fills the bottom of the form:
    // 283 + 78 is the client height of 361, and its width is the full 559.
    const Case cases[] = {
        {"chkSubs", ControlKind::CheckBox, "Include s&ubdirectories", nullptr, {336, 26, 177, 17}},
        {"chkHD", ControlKind::CheckBox, "All l&okal harddrives", "GroupBox4", {32, 120, 137, 17}},
        {"DirectoryListBox1", ControlKind::DirectoryList, nullptr, "GroupBox1", {8, 40, 153, 116}},
        {"lbAnzahl", ControlKind::Label, nullptr, "GroupBox5", {116, 41, 100, 14}},
        {"cmdEnd", ControlKind::Button, "&Cancel", nullptr, {188, 224, 65, 29}},
        {"Memo1", ControlKind::Log, nullptr, nullptr, {0, 283, 559, 78}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Control* control = form.Find(c.name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->Kind, c.kind);
        // Whether a caption exists is compared before its text, so that a missing caption and an
        // empty one stay different.
        EXPECT_EQ(control->Caption == nullptr, c.caption == nullptr);
        if (c.caption != nullptr) {
            EXPECT_STREQ(control->Caption, c.caption);
        }
        EXPECT_EQ(control->Parent == nullptr, c.parent == nullptr);
        if (c.parent != nullptr) {
            EXPECT_STREQ(control->Parent, c.parent);
        }
        EXPECT_EQ(control->Place, c.place);
    }
    EXPECT_TRUE(form.Find("chkSubs")->Checked);
    EXPECT_TRUE(form.Find("chkAskDel")->Checked);
    EXPECT_TRUE(form.Find("chkHD")->Disabled);
    // The button starts hidden and is brought up by the steps for the running state, which address
    // it by this name.
    EXPECT_TRUE(form.Find("cmdEnd")->Hidden);
    EXPECT_TRUE(form.Find("cmdEnd")->Default);
    EXPECT_STREQ(form.Find("lbAnzahl")->Buddy, "Label2");
    EXPECT_STREQ(form.Find("ListBox1")->AccessibleName, "Filenames to delete");

    // Asserted, since the lines below index into the vector and would read past the end of a
    // shorter one.
    ASSERT_EQ(form.TabOrder.size(), 14u);
    EXPECT_STREQ(form.TabOrder.front(), "ListBox1");
    EXPECT_STREQ(form.TabOrder[6], "Memo1");
    EXPECT_STREQ(form.TabOrder.back(), "chkNW");

    ASSERT_EQ(form.Menus.size(), 3u);
    EXPECT_STREQ(form.Menus[0].Caption, "&File");
    EXPECT_STREQ(form.Menus[0].Items.back().Caption, "&Exit");
    EXPECT_STREQ(form.Menus[2].Caption, "&?");
    EXPECT_STREQ(form.Menus[2].Items[0].Name, "mmHilfe");
    ASSERT_NE(form.FindItem("mmStoppable"), nullptr);
    EXPECT_TRUE(form.FindItem("mmStoppable")->Checkable);
    EXPECT_FALSE(form.FindItem("mmEdit")->Checkable);
    EXPECT_EQ(form.FindItem("nothing"), nullptr);
}

TEST(FormTables, DialogsAsDesigned) {
    const Form& start = StartForm();
    EXPECT_EQ(start.ClientWidth, 495);
    EXPECT_EQ(start.ClientHeight, 308);
    // The default button answers the Enter key, so Enter alone picks cmdNo and not cmdYes.
    EXPECT_TRUE(start.Find("cmdNo")->Default);
    EXPECT_FALSE(start.Find("cmdYes")->Default);
    EXPECT_TRUE(start.Find("Memo1")->FixedPitch);
    EXPECT_EQ(start.Find("Memo1")->Place, (Rect{8, 24, 481, 197}));

    const Form& list = ListForm();
    EXPECT_EQ(list.ClientWidth, 360);
    EXPECT_STREQ(list.Find("GroupBox2")->Caption, "Actual Filelist:");
    EXPECT_STREQ(list.TabOrder.front(), "Edit1");
    // No control of this form may claim the Enter key as its default button.
    for (const Control& control : list.Controls) EXPECT_FALSE(control.Default) << control.Role;

    const Form& info = InfoForm();
    EXPECT_STREQ(info.Find("ProductName")->Caption, "Tidora");
    EXPECT_EQ(info.Find("ProductName")->FontHeight, 24);
    EXPECT_STREQ(info.Find("ProgramIcon")->Parent, "Panel1");

    const Form& filters = FiltersForm();
    // The position in this list is the unit number in the filter fields, where GB is 3. Reordering
    // the items would change what a chosen unit means.
    EXPECT_EQ(filters.Find("cbMaxUnit")->Items.size(), 4u);
    EXPECT_STREQ(filters.Find("cbMaxUnit")->Items[3], "GB");
}

}  // namespace
}  // namespace tidora
