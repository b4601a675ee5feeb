// The filters dialog: age, size and protected directories. A modal dialog
// that edits a copy of the run's filters and hands them back, and writes
// them to the settings file, only on Ok; input that is no number is refused
// there with a message. Add... asks for a protected directory by name or
// path.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "engine/matching/Filters.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tidora {

class MainWindowLink;

// Asks for one protected directory: a name alone (".git", "node_modules"),
// protected wherever it occurs, or the path of a directory, typed or chosen
// with Browse. A path must lead to a directory; Ok refuses it otherwise.
class ProtectedEntryDialog : public QDialog {
    Q_OBJECT

public:
    // title: the caption of its messages.
    ProtectedEntryDialog(const QString& title, QWidget* parent = nullptr);

    QLineEdit* edEntry;
    QPushButton* cmdBrowse;
    QPushButton* cmdOk;
    QPushButton* cmdCancel;

    // The entry for the list, once accepted: the name, or the cleaned path.
    const QString& Entry() const { return entry_; }

private:
    void cmdBrowseClick();
    void cmdOkClick();

    QString title_;
    QString entry_;
};

class TfrmFilters : public QDialog {
    Q_OBJECT

public:
    // filters: the main window's filters, replaced on Ok.
    TfrmFilters(MainWindowLink& main, FileFilters& filters, QWidget* parent = nullptr);

    QGroupBox* GroupAge;
    QLineEdit* edDays;
    QCheckBox* chkNotAccessed;
    QLabel* lbAccessHelp;
    QGroupBox* GroupSize;
    QLineEdit* edMinSize;
    QComboBox* cbMinUnit;
    QLineEdit* edMaxSize;
    QComboBox* cbMaxUnit;
    QGroupBox* GroupProtected;
    QListWidget* lbProtected;
    QPushButton* cmdAddDir;
    QPushButton* cmdRemoveDir;
    QPushButton* cmdAddVersionControl;
    QPushButton* cmdAddTrash;
    QPushButton* cmdOk;
    QPushButton* cmdCancel;

    void cmdAddDirClick();
    void cmdRemoveDirClick();
    void cmdAddVersionControlClick();
    void cmdAddTrashClick();
    void cmdOkClick();

    // The user's Trash as this system keeps it. On Linux the trash in the
    // home directory by its path, and by name the trash directories that
    // other file systems keep at their top for this user and for all; on
    // Windows the name of the recycle bin of every drive.
    static QStringList UserTrash();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The steps of the constructor, in the order the controls are created.
    void CreateAgeGroup();
    void CreateSizeGroup();
    void CreateProtectedGroup();
    void CreateButtons();
    void NameFields();
    void ConnectButtons();
    void FormShow();
    std::vector<std::string> ProtectedEntries() const;
    void AddProtected(const std::string& entry);
    // Says what is wrong, puts the focus on the field, and answers false.
    bool Refuse(QLineEdit* field, const QString& text);

    MainWindowLink& main_;
    FileFilters& filters_;
};

}  // namespace tidora
