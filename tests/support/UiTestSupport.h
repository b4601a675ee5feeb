// Helpers for the window tests: answering modal dialogs the way a user
// does, waiting for a condition while events run, toggling check boxes, and
// a fake set of drives whose roots are temporary directories.
#pragma once

#include <QElapsedTimer>
#include <QMessageBox>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/FileSystem.h"

class QCheckBox;
class QWidget;

namespace tidora::test {

// Answers modal dialogs in order. A timer looks for
// QApplication::activeModalWidget(); each new modal widget gets the next
// queued action, run from a fresh event so that an action that opens a
// further dialog can be answered too. A modal widget that nothing was
// queued for is written down and closed after a while, so a test fails
// instead of hanging.
class ModalAnswerer : public QObject {
public:
    struct Seen {
        QString Title;
        QString Text;  // a message box's text, empty for other dialogs
        QString ObjectName;
    };

    ModalAnswerer();
    ~ModalAnswerer() override;

    // The next modal widget is handed to action.
    void Then(std::function<void(QWidget*)> action);
    // The next modal widget is a message box: press one of its buttons.
    void Press(QMessageBox::StandardButton button);
    // The next modal widget is a dialog: click its button with this object name.
    void Click(const QString& buttonName);

    const std::vector<Seen>& SeenDialogs() const { return seen_; }
    const std::vector<Seen>& Unexpected() const { return unexpected_; }
    size_t Pending() const { return queue_.size(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Poll();
    void MarkHandled(QWidget* widget);

    QTimer timer_;
    std::deque<std::function<void(QWidget*)>> queue_;
    QPointer<QWidget> handled_;
    QPointer<QWidget> stray_;
    int strayTicks_ = 0;
    QElapsedTimer strayClock_;
    static constexpr qint64 kStrayGraceMs = 5000;
    std::vector<Seen> seen_;
    std::vector<Seen> unexpected_;
};

// Runs action once, from the event loop, as soon as condition holds (checked
// at every pass of the event loop, also inside a running cleanup).
class WhenTrue : public QObject {
public:
    WhenTrue(std::function<bool()> condition, std::function<void()> action);
    bool Done() const { return done_; }

private:
    QTimer timer_;
    bool done_ = false;
};

// Lets events run until condition holds or timeoutMs passed; the result is
// the condition.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// A user's double click: press, release, the double click, release.
// QTest::mouseDClick alone sends only the double click, which item views
// take as a plain press.
void DoubleClick(QWidget* widget, QPoint pos);

// A user's click on the check box's indicator.
void ClickIndicator(QCheckBox* box);
// Focus and Space, as a keyboard user toggles a check box.
void ToggleWithSpace(QCheckBox* box);

// Drives for tests: every root is a directory the test made.
class FakeDrives : public DriveServices {
public:
    void Add(const std::string& root, int kind, const std::string& label = "");
    std::vector<DriveInfo> DriveRoots() override;
    int GetDriveKind(const std::string& root) override;
    // The longest root that path lies in; the first root when none.
    std::string DriveRootOf(const std::string& path) override;

private:
    std::vector<DriveInfo> drives_;
    std::map<std::string, int> kinds_;
};

// A fresh temporary directory and small file helpers within it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Root() const { return root_; }
    std::string Path(const std::string& relative) const;
    void MakeDir(const std::string& relative) const;
    void MakeFile(const std::string& relative, const std::string& contents = "") const;
    bool Exists(const std::string& relative) const;
    std::string Read(const std::string& relative) const;

private:
    std::string root_;
};

// The value of key in an INI text ("" when absent).
std::string IniValue(const std::string& text, const std::string& key);

}  // namespace tidora::test
