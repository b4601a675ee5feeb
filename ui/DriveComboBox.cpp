/*
 * Fills the selector from the drive services and keeps drives_ parallel to the entries, so a row
 * number is also an index into drives_. Lookups go by root, not by the displayed text, which may
 * be upper-cased. The combo box's own index signal is what becomes Change, so blocking signals
 * makes a selection silent.
 */
#include "ui/DriveComboBox.h"

#include <QSignalBlocker>

namespace tidora {

namespace {

// Drive texts are shown in upper case only where names are compared
// without regard to case: elsewhere an upper-cased mount point is another path.
QString DriveText(const DriveInfo& drive) {
    const QString text = QString::fromStdString(drive.Text);
    return NamesAreCaseInsensitive() ? text.toUpper() : text;
}

}  // namespace

DriveComboBox::DriveComboBox(DriveServices& drives, QWidget* parent)
    : QComboBox(parent), services_(drives) {
    Refresh();
    connect(this, &QComboBox::currentIndexChanged, this, [this] { emit Change(); });
}

void DriveComboBox::Refresh() {
    // Read before clear() drops the selection. If that root is gone, row stays 0 and the first
    // drive is selected, without Change.
    const std::string current = Drive();
    const QSignalBlocker blocker(this);
    clear();
    drives_ = services_.DriveRoots();
    for (const DriveInfo& drive : drives_) addItem(DriveText(drive));
    int row = 0;
    for (size_t i = 0; i < drives_.size(); ++i)
        if (drives_[i].Root == current) row = static_cast<int>(i);
    if (!drives_.empty()) setCurrentIndex(row);
}

std::string DriveComboBox::Drive() const {
    const int row = currentIndex();
    if (row < 0 || row >= static_cast<int>(drives_.size())) return {};
    return drives_[static_cast<size_t>(row)].Root;
}

bool DriveComboBox::SetDrive(const std::string& root) {
    for (size_t i = 0; i < drives_.size(); ++i) {
        if (drives_[i].Root == root) {
            // Choosing the row that is already current emits nothing, yet still returns true.
            setCurrentIndex(static_cast<int>(i));
            return true;
        }
    }
    return false;
}

void DriveComboBox::RestoreDrive(const std::string& root) {
    const QSignalBlocker blocker(this);
    SetDrive(root);
}

}  // namespace tidora
