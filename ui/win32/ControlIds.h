// The identifiers of the Windows program's controls and menu commands, made
// from the forms' tables: a control's is its row in the table (from 1000),
// a menu item's its place in the menu bar (from 2000). The window test
// program finds a control by its object name through them, as a test of
// the Linux window finds it by its object name.
#pragma once

#include <windows.h>

#include <string_view>

#include "ui/core/FormTables.h"

namespace tidora::win32ui {

inline constexpr int kFirstControlId = 1000;
inline constexpr int kFirstMenuId = 2000;
// The program's icon in its resources.
inline constexpr int kIconId = 1;

// 0 when the form has no control of that name.
inline int ControlId(const Form& form, std::string_view name) {
    for (size_t i = 0; i < form.Controls.size(); ++i) {
        const char* own = form.Controls[i].Name;
        if (own != nullptr && name == own) return kFirstControlId + static_cast<int>(i);
    }
    return 0;
}

// The object name of a control's identifier, or an empty name.
inline std::string_view ControlName(const Form& form, int id) {
    const int row = id - kFirstControlId;
    if (row < 0 || static_cast<size_t>(row) >= form.Controls.size()) return {};
    const char* name = form.Controls[static_cast<size_t>(row)].Name;
    return name != nullptr ? std::string_view(name) : std::string_view();
}

inline int MenuId(const Form& form, std::string_view name) {
    int id = kFirstMenuId;
    for (const Menu& menu : form.Menus) {
        for (const MenuItem& item : menu.Items) {
            if (name == item.Name) return id;
            ++id;
        }
    }
    return 0;
}

inline std::string_view MenuName(const Form& form, int id) {
    int next = kFirstMenuId;
    for (const Menu& menu : form.Menus) {
        for (const MenuItem& item : menu.Items) {
            if (next++ == id) return item.Name;
        }
    }
    return {};
}

inline HWND FindControl(HWND window, const Form& form, std::string_view name) {
    return GetDlgItem(window, ControlId(form, name));
}

}  // namespace tidora::win32ui
