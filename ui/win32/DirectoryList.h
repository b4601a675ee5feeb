// The directory tree list on an owner-drawn list box: the chain of
// directories from the drive root down to the current directory (open
// folders), then the current directory's subdirectories (closed folders),
// each indented by its depth. A double click or Enter on an entry changes
// into it. Every change of the current directory makes it the process's
// current directory, writes it into the attached label (which shortens it
// in the middle) and calls the change handler.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/CleanupRun.h"
#include "engine/FileSystem.h"

namespace tidora::win32ui {

// What entering a directory finds out on the file system.
struct DirectoryVisit {
    bool Entered = false;
    std::string Directory;
    HeldDirectory Held;
    std::string Root;
    std::vector<std::string> Children;  // in natural order, without regard to case
};

class DirectoryList {
public:
    DirectoryList(DriveServices& drives, HWND list, HWND label);

    const std::string& Directory() const { return directory_; }
    const std::string& DriveRoot() const { return root_; }
    const HeldDirectory& Held() const { return held_; }

    // Enters path; false (and nothing changes) when it cannot be entered.
    bool SetDirectory(const std::string& path);
    // Enters and lists path: the half of SetDirectory that waits on the file
    // system, for any thread.
    static DirectoryVisit Visit(DriveServices& drives, const std::string& path);
    // Shows what Visit found (the window's thread).
    bool Enter(DirectoryVisit visit);
    // The drive with this root: the current directory when it lies on it,
    // otherwise the drive's root.
    bool SetDrive(const std::string& root);

    void ShowInLabel();
    void OnChange(std::function<void()> handler) { changed_ = std::move(handler); }

    // The list box's notifications and its owner drawing.
    void Command(WORD code);
    bool Key(WPARAM key);
    void Measure(MEASUREITEMSTRUCT& item, UINT dpi) const;
    void Draw(const DRAWITEMSTRUCT& item) const;

private:
    void OpenRow(int row);

    DriveServices& drives_;
    HWND list_;
    HWND label_;
    std::string directory_;
    std::string root_;
    HeldDirectory held_;
    std::vector<std::string> rowPaths_;
    std::function<void()> changed_;
};

}  // namespace tidora::win32ui
