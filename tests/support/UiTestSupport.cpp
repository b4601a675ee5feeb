/*
 * Plays the user in window tests and supplies the drives and directories the windows work on.
 * Answers queued through Then wait until Poll finds a modal widget, which marks it in handled_ and
 * runs the front answer from a later event. Poll, WhenTrue and those delayed answers run on Qt
 * timers, so they advance only while the thread processes events, be it in WaitUntil or in a
 * dialog's own loop. FakeDrives and TempDir need no event loop.
 */
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tidora::test {

namespace fs = std::filesystem;

ModalAnswerer::ModalAnswerer() {
    timer_.setInterval(5);
    // A modal dialog's exec() blocks its caller but runs a nested event loop, where this timer
    // keeps firing; that is how a dialog gets answered while the test is stuck in the call that
    // opened it.
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start();
}

ModalAnswerer::~ModalAnswerer() {
    timer_.stop();
}

void ModalAnswerer::Then(std::function<void(QWidget*)> action) {
    queue_.push_back(std::move(action));
}

void ModalAnswerer::Press(QMessageBox::StandardButton button) {
    Then([button](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box == nullptr || box->button(button) == nullptr) {
            ADD_FAILURE() << "expected a message box with the button " << button << ", got "
                          << widget->windowTitle().toStdString();
            // ADD_FAILURE does not end the test, so the widget is closed here; otherwise the code
            // that opened it would go on waiting for an answer.
            widget->close();
            return;
        }
        QTest::mouseClick(box->button(button), Qt::LeftButton);
    });
}

void ModalAnswerer::Click(const QString& buttonName) {
    Then([buttonName](QWidget* widget) {
        auto* button = widget->findChild<QAbstractButton*>(buttonName);
        if (button == nullptr) {
            ADD_FAILURE() << "no button " << buttonName.toStdString() << " in "
                          << widget->windowTitle().toStdString();
            widget->close();
            return;
        }
        QTest::mouseClick(button, Qt::LeftButton);
    });
}

// A dialog that is hidden and shown again (the windows are kept for the
// program's life) is a new question: forget it once it hides.
void ModalAnswerer::MarkHandled(QWidget* widget) {
    // Only one widget is remembered. When dialog B opens over A, handled_ moves to B, and once B
    // hides, A counts as new and takes the next queued answer.
    if (handled_) handled_->removeEventFilter(this);
    handled_ = widget;
    widget->installEventFilter(this);
}

bool ModalAnswerer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && watched == handled_) {
        handled_->removeEventFilter(this);
        handled_ = nullptr;
    }
    return QObject::eventFilter(watched, event);
}

void ModalAnswerer::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == handled_ || !modal->isVisible()) return;
    Seen seen{modal->windowTitle(), {}, modal->objectName()};
    if (auto* box = qobject_cast<QMessageBox*>(modal)) seen.Text = box->text();
    if (queue_.empty()) {
        // A different widget restarts the wait. With punctual polls, 200 of them take about one
        // second and the 5000 ms clock decides; after a 6 s stall without polls, the count still
        // holds the dialog open.
        if (modal != stray_) {
            stray_ = modal;
            strayTicks_ = 0;
            strayClock_.start();
        }
        // Grace for the test to queue the answer, or for a helper of its own
        // to answer it: many polls and some seconds, so that a busy machine
        // that runs the polls late or close together makes no test fail.
        if (++strayTicks_ < 200 || !strayClock_.hasExpired(kStrayGraceMs)) return;
        unexpected_.push_back(seen);
        MarkHandled(modal);
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        return;
    }
    // Marked before the action runs, since another poll may come first and would spend a second
    // answer on the same dialog.
    MarkHandled(modal);
    seen_.push_back(seen);
    auto action = std::move(queue_.front());
    queue_.pop_front();
    // The dialog may be destroyed before the event arrives; the pointer is then null and the
    // answer, already off the queue, is dropped.
    QPointer<QWidget> target = modal;
    // From a fresh event: this timer does not fire again while its own slot
    // runs, and the action may open the next dialog.
    QTimer::singleShot(0, this, [target, action = std::move(action)] {
        if (target) action(target);
    });
}

WhenTrue::WhenTrue(std::function<bool()> condition, std::function<void()> action) {
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this,
            [this, condition = std::move(condition), action = std::move(action)] {
                if (done_ || !condition()) return;
                // Set before the action, which may itself process events: it cannot be started
                // again from there, and Done() is already true inside it.
                done_ = true;
                timer_.stop();
                action();
            });
    timer_.start();
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // One last check, as the condition may have come true during the final round of events. A
        // condition that holds at the start returns without processing any.
        if (deadline.hasExpired()) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(1);
    }
    return true;
}

void DoubleClick(QWidget* widget, QPoint pos) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
}

void ClickIndicator(QCheckBox* box) {
    QStyleOptionButton option;
    option.initFrom(box);
    // QTest clicks the middle of a widget by default, which in a wide check box can lie beyond the
    // indicator and its text, where a click toggles nothing.
    const QRect indicator =
        box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}

void ToggleWithSpace(QCheckBox* box) {
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
}

void FakeDrives::Add(const std::string& root, int kind, const std::string& label) {
    drives_.push_back({root, label.empty() ? root : root + "  " + label});
    kinds_[root] = kind;
}

std::vector<DriveInfo> FakeDrives::DriveRoots() {
    return drives_;
}

int FakeDrives::GetDriveKind(const std::string& root) {
    const auto found = kinds_.find(root);
    return found == kinds_.end() ? kDriveNoRoot : found->second;
}

// With roots /t/disk and /t/disk/sub, /t/disk/sub/x gives /t/disk/sub. /t/disk2 is not inside
// /t/disk because the next character is '2', not '/'. Roots must therefore be added without a
// trailing slash. With no drives the result is empty.
std::string FakeDrives::DriveRootOf(const std::string& path) {
    std::string best;
    for (const DriveInfo& drive : drives_) {
        const std::string& root = drive.Root;
        const bool inside = path == root || (path.compare(0, root.size(), root) == 0 &&
                                             path.size() > root.size() && path[root.size()] == '/');
        if (inside && root.size() > best.size()) best = root;
    }
    if (best.empty() && !drives_.empty()) best = drives_.front().Root;
    return best;
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tidora-ui-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so the string must be modifiable.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // The spelling the system reads back after changing into it.
    root_ = fs::canonical(pattern).string();
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

std::string TempDir::Path(const std::string& relative) const {
    return relative.empty() ? root_ : root_ + "/" + relative;
}

void TempDir::MakeDir(const std::string& relative) const {
    fs::create_directories(Path(relative));
}

void TempDir::MakeFile(const std::string& relative, const std::string& contents) const {
    const fs::path path = Path(relative);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

bool TempDir::Exists(const std::string& relative) const {
    std::error_code ignored;
    // symlink_status looks at the link itself, so a dangling link still counts as existing.
    return fs::exists(fs::symlink_status(Path(relative), ignored));
}

std::string TempDir::Read(const std::string& relative) const {
    // A file that cannot be opened reads as "", the same as an empty one; use Exists to tell them
    // apart.
    std::ifstream in(Path(relative), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sections are ignored and the first match wins. Key "Mask" turns "Mask=*.tmp" into "*.tmp" but
// skips "Mask2=a", since the '=' is part of the comparison. Case and spaces must match exactly.
std::string IniValue(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    }
    return {};
}

}  // namespace tidora::test
