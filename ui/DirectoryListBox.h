// The directory tree list: the chain of directories from the drive root down
// to the current directory, then the current directory's subdirectories. A
// double click or Enter on an entry changes into it, and so does a path typed
// over the list ("/" or Ctrl+L begins one). Every change of the
// current directory, by the user or by code, makes it the process's current
// directory, writes it into the attached label and emits Change.
// Subdirectories made or removed meanwhile show up by themselves; such a
// refresh never changes the current directory, and the rows that stay keep
// their places on screen, the highlight and the row under the pointer.
#pragma once

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QListWidget>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <string>

#include "engine/CleanupRun.h"
#include "engine/FileSystem.h"
#include "ui/OffThread.h"

class QLabel;
class QLineEdit;
class QTimer;

namespace tidora {

// The order of the directory names: natural (proj2 before proj10), without
// regard to case.
bool NaturalLess(const QString& a, const QString& b);

// What entering a directory finds out on the file system. Entering makes it
// the process's current directory.
struct DirectoryVisit {
    bool Entered = false;
    std::string Directory;  // the system's own spelling of it
    HeldDirectory Held;
    // Only when it is not the directory the list shows already:
    std::string Root;  // the drive it lies on
    QStringList Children;
};

class DirectoryListBox : public QListWidget {
    Q_OBJECT
public:
    explicit DirectoryListBox(DriveServices& drives, QWidget* parent = nullptr);

    const std::string& Directory() const { return directory_; }
    // The root of the drive the current directory lies on.
    const std::string& DriveRoot() const { return root_; }
    // The current directory with the identity it had when it was selected.
    const HeldDirectory& Held() const { return held_; }
    // Changes into path; false (and nothing changes) when it cannot be entered.
    bool SetDirectory(const std::string& path);

    // SetDirectory in two halves, so that the half that waits on the file
    // system can run on another thread: Visit enters path and gathers what
    // the list shows of it (any thread; shown is the directory the list
    // shows now), Enter shows it (the window's thread).
    static DirectoryVisit Visit(DriveServices& drives, const std::string& path,
                                const std::string& shown);
    bool Enter(DirectoryVisit visit);
    // Changes to the drive with this root. The current directory is kept when
    // it already lies on that drive, as each drive keeps its own current
    // directory; otherwise the drive's root is entered.
    bool SetDrive(const std::string& root);

    // The label that shows the current directory, shortened in the middle
    // when it does not fit.
    void SetDirLabel(QLabel* label);
    void UpdateDirLabel();

    // The full path of a row.
    std::string PathOfRow(int row) const;

    // The rows' names, without their indentation.
    QString NameOfRow(int row) const;

    // Moves to the next row whose name begins with what was typed (letters
    // typed in quick succession add up, as in the file managers).
    void keyboardSearch(const QString& search) override;

signals:
    void Change();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A path typed in a field over the list: "/" or "~" begins one (on
    // Windows "\\" or "/"), Ctrl+L edits the current directory's. Enter
    // changes into it, Esc gives it up.
    void OpenPathEditor(const QString& text, bool selected);
    void ClosePathEditor();
    void GoToTypedPath();
    void Rebuild(QStringList children);
    // The subdirectories as listed again: rows of the ones gone are removed
    // and rows of new ones put in their places; the rest stay as they are.
    void ShowChildren(QStringList children);
    QListWidgetItem* MakeItem(const QString& text, const std::string& path, int level,
                              const QIcon& icon);
    void OpenRow(int row);
    void Watch();
    void RefreshAside();
    void TakeRefresh();

    DriveServices& drives_;
    std::string directory_;
    std::string root_;
    HeldDirectory held_;
    // Made and removed subdirectories show up without a new selection.
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* refresh_ = nullptr;
    // A refresh lists the subdirectories on a thread of its own; the list
    // takes the answer when it comes, if it still shows that directory.
    std::shared_ptr<OffThreadAnswer<QStringList>> refreshAnswer_;
    std::string refreshedDirectory_;
    QTimer* refreshPoll_ = nullptr;
    bool changedMeanwhile_ = false;
    QElapsedTimer lastPress_;
    QStringList shownChildren_;
    int chainRows_ = 0;  // the rows from the root down to the current directory
    QString typed_;
    QElapsedTimer lastTyped_;
    QPointer<QLabel> dirLabel_;
    QLineEdit* pathEditor_ = nullptr;
};

}  // namespace tidora
