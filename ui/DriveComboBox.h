// The drive selector: one entry per drive of the system, in the order the
// drive services give them. Changing the drive, by the user or by code,
// emits Change once.
#pragma once

#include <QComboBox>
#include <string>
#include <vector>

#include "engine/FileSystem.h"

namespace tidora {

class DriveComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit DriveComboBox(DriveServices& drives, QWidget* parent = nullptr);

    // Reads the drive list again.
    void Refresh();

    // The root of the selected drive ("" when there is none).
    std::string Drive() const;
    // Selects the drive whose root is root; false when there is no such drive.
    bool SetDrive(const std::string& root);
    // Selects the drive without emitting Change (putting a refused choice back).
    void RestoreDrive(const std::string& root);

    const std::vector<DriveInfo>& Drives() const { return drives_; }

signals:
    void Change();

private:
    DriveServices& services_;
    std::vector<DriveInfo> drives_;
};

}  // namespace tidora
