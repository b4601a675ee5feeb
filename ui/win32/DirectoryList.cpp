/*
 * Fills and draws a list box that shows one directory as a small tree: its root, the directories
 * leading down to it, then its subdirectories. A change has two halves: Visit does the file system
 * work without touching a window, and Enter takes over the result and rebuilds the rows.
 * SetDirectory runs both; a double click, the Return key and a new drive all lead there. The list
 * box holds the escaped text and the packed level for drawing, while rowPaths_ holds the real
 * paths, matched to the rows by number.
 */
#include "ui/win32/DirectoryList.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>

#include "engine/run/DisplayText.h"
#include "engine/win32/Win32Text.h"
#include "ui/win32/Forms.h"

namespace tidora::win32ui {

namespace {

constexpr int kItemHeight = 16;
constexpr int kIndent = 8;
// The lowest bit of a row's item data; the bits above it are the level. An open folder at level 2
// is stored as (2 << 1) | 1 = 5.
constexpr LPARAM kOpenFolder = 1;

// Gives the absolute path, or the path unchanged when Windows cannot resolve it. The first call
// counts the terminating null and the second does not: a drive root needs 4 characters and yields
// 3, so the resize drops the null.
std::string FullPath(const std::string& path) {
    const std::wstring wide = Wide(path);
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::wstring full(needed, L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    full.resize(got);
    // A drive root keeps its backslash; no other directory ends in one.
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
    return Utf8(full);
}

// Names only, not paths. A directory that cannot be listed gives an empty result, just as one
// without subdirectories does.
std::vector<std::string> Subdirectories(const std::string& dir) {
    std::vector<std::wstring> names;
    std::wstring pattern = win32::LongPathForm(dir);
    if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    HANDLE find =
        FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchLimitToDirectories,
                         nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // Limiting the search to directories is only a hint that a file system may ignore, so
            // files are still dropped here. The continue goes on to FindNextFileW in the loop's
            // condition.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0) continue;
            if (name == L"." || name == L"..") continue;
            names.push_back(name);
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    // Digits compare as numbers: "dir2" comes before "dir10".
    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        return StrCmpLogicalW(a.c_str(), b.c_str()) < 0;
    });
    std::vector<std::string> children;
    children.reserve(names.size());
    for (const std::wstring& name : names) children.push_back(Utf8(name));
    return children;
}

// The index in the system's image list. With SHGFI_USEFILEATTRIBUTES the attribute alone decides,
// so no folder of that name has to exist.
int FolderIcon(bool open) {
    SHFILEINFOW info{};
    UINT flags = SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_SMALLICON;
    if (open) flags |= SHGFI_OPENICON;
    SHGetFileInfoW(L"folder", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof(info), flags);
    return info.iIcon;
}

// The list belongs to the system: it must not be destroyed.
HIMAGELIST SmallSystemIcons() {
    SHFILEINFOW info{};
    return reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(L"folder", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof(info),
                       SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
}

}  // namespace

DirectoryList::DirectoryList(DriveServices& drives, HWND list, HWND label)
    : drives_(drives), list_(list), label_(label) {}

// The path is made absolute before the current directory changes, since a relative one would mean
// another place afterwards. On failure Entered is not set, which Enter takes as a refusal.
DirectoryVisit DirectoryList::Visit(DriveServices& drives, const std::string& path) {
    DirectoryVisit visit;
    const std::string full = FullPath(path);
    if (!DirectoryExists(full) || !SetCurrentDirectoryTo(full)) return visit;
    visit.Entered = true;
    visit.Directory = full;
    visit.Held = HoldDirectory(full);
    visit.Root = drives.DriveRootOf(full);
    visit.Children = Subdirectories(full);
    return visit;
}

bool DirectoryList::SetDirectory(const std::string& path) {
    return Enter(Visit(drives_, path));
}

// A failed visit changes nothing: the old directory, its rows and the label stay, and changed_ is
// not called.
bool DirectoryList::Enter(DirectoryVisit visit) {
    if (!visit.Entered) return false;
    directory_ = std::move(visit.Directory);
    root_ = std::move(visit.Root);
    held_ = std::move(visit.Held);

    // Painting is held back until the rows are complete, so the list does not flicker while it is
    // filled.
    SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list_, LB_RESETCONTENT, 0, 0);
    rowPaths_.clear();
    auto add = [&](const std::string& text, const std::string& path, int level, bool open) {
        const std::wstring wide = Wide(EscapeForDisplay(text));
        const auto row =
            SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
        SendMessageW(list_, LB_SETITEMDATA, static_cast<WPARAM>(row),
                     (static_cast<LPARAM>(level) << 1) | (open ? kOpenFolder : 0));
        // Kept beside the row because its text is escaped and cannot serve as a path. The numbers
        // agree only while the list box does not sort its rows.
        rowPaths_.push_back(path);
    };
    // With the root "C:\" and the directory "C:\Docs\Work", the rows are "C:\" at level 0, Docs at
    // 1 and Work at 2, all open; the subdirectories follow at level 3, closed.
    int level = 0;
    std::string path = root_;
    add(root_, root_, level++, true);
    std::string rest = directory_.size() > root_.size() ? directory_.substr(root_.size()) : "";
    size_t start = 0;
    while (start < rest.size()) {
        size_t end = rest.find('\\', start);
        if (end == std::string::npos) end = rest.size();
        const std::string name = rest.substr(start, end - start);
        // A backslash at the start of the rest gives an empty piece, which must not become a row.
        if (!name.empty()) {
            path = JoinPath(path, name);
            add(name, path, level++, true);
        }
        start = end + 1;
    }
    // Taken before the subdirectories are added, when the last row is still the directory itself:
    // row 2 in the example above.
    const auto current = static_cast<WPARAM>(rowPaths_.size() - 1);
    for (const std::string& child : visit.Children)
        add(child, JoinPath(directory_, child), level, false);
    SendMessageW(list_, LB_SETCURSEL, current, 0);
    SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list_, nullptr, TRUE);
    ShowInLabel();
    if (changed_) changed_();
    return true;
}

bool DirectoryList::SetDrive(const std::string& root) {
    // Choosing the drive already shown, in whatever case, keeps the directory instead of going
    // back to the root.
    if (!root_.empty() && _wcsicmp(Wide(root_).c_str(), Wide(root).c_str()) == 0) return true;
    return SetDirectory(root);
}

void DirectoryList::ShowInLabel() {
    if (label_ != nullptr) SetText(label_, EscapeForDisplay(directory_));
}

void DirectoryList::OpenRow(int row) {
    // With nothing selected LB_GETCURSEL gives -1, which ends here.
    if (row < 0 || static_cast<size_t>(row) >= rowPaths_.size()) return;
    const std::string path = rowPaths_[static_cast<size_t>(row)];
    if (path == directory_) return;
    SetDirectory(path);
}

void DirectoryList::Command(WORD code) {
    if (code == LBN_DBLCLK) OpenRow(static_cast<int>(SendMessageW(list_, LB_GETCURSEL, 0, 0)));
}

// True tells the caller that the key was used, even when the row was already the current
// directory.
bool DirectoryList::Key(WPARAM key) {
    if (key != VK_RETURN) return false;
    OpenRow(static_cast<int>(SendMessageW(list_, LB_GETCURSEL, 0, 0)));
    return true;
}

void DirectoryList::Measure(MEASUREITEMSTRUCT& item, UINT dpi) const {
    item.itemHeight = static_cast<UINT>(Scale(kItemHeight, dpi));
}

void DirectoryList::Draw(const DRAWITEMSTRUCT& item) const {
    // An empty list box asks for its focus to be drawn with the item number -1: there is no row to
    // read.
    if (item.itemID == static_cast<UINT>(-1)) return;
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    const bool enabled = IsWindowEnabled(list_) != FALSE;
    FillRect(item.hDC, &item.rcItem,
             GetSysColorBrush(selected && enabled ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    const UINT dpi = DpiOf(list_);
    const auto data = static_cast<LPARAM>(item.itemData);
    const int level = static_cast<int>(data >> 1);
    // Undoes the packing done in Enter: data 5 gives level 2, an indent of 2 + 8 * 2 = 18 before
    // scaling.
    int x = item.rcItem.left + Scale(2 + kIndent * level, dpi);
    const int icon = Scale(16, dpi);
    const int top = item.rcItem.top + (item.rcItem.bottom - item.rcItem.top - icon) / 2;
    ImageList_DrawEx(SmallSystemIcons(), FolderIcon((data & kOpenFolder) != 0), item.hDC, x, top,
                     icon, icon, CLR_NONE, CLR_NONE, ILD_TRANSPARENT);
    x += icon + Scale(3, dpi);
    const auto length = SendMessageW(list_, LB_GETTEXTLEN, item.itemID, 0);
    // One more character for the null that LB_GETTEXT writes, cut off again below. An error
    // length, which is negative, counts as empty text.
    std::wstring text(static_cast<size_t>(length < 0 ? 0 : length) + 1, L'\0');
    SendMessageW(list_, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length < 0 ? 0 : length));
    RECT place = item.rcItem;
    place.left = x;
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC,
                 GetSysColor(!enabled ? COLOR_GRAYTEXT
                                      : (selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT)));
    DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &place,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    if ((item.itemState & ODS_FOCUS) != 0) DrawFocusRect(item.hDC, &item.rcItem);
}

}  // namespace tidora::win32ui
