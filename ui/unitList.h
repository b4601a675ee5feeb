// The pattern list editor: a modal dialog that edits a copy of the main
// window's list and hands it back, and writes it to the settings file, only
// on Ok.
#pragma once

#include <QDialog>

class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tidora {

class MainWindowLink;

class TfrmList : public QDialog {
    Q_OBJECT

public:
    explicit TfrmList(MainWindowLink& main, QWidget* parent = nullptr);

    QGroupBox* grpEntry;
    QLineEdit* edEntry;
    QPushButton* cmdAdd;
    QPushButton* cmdDel;
    QGroupBox* grpEntries;
    QListWidget* lstEntries;
    QPushButton* cmdOk;
    QPushButton* cmdCancel;

    void cmdAddClick();
    void cmdDelClick();
    void ListBox1Click();
    void cmdOkClick();
    void cmdCancelClick();

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void frmListShow();
    void Edit1Enter();

    MainWindowLink& main_;
    // Set while the dialog itself changes the list box, so that only the
    // user's selections copy an entry into Edit1.
    bool filling_ = false;
};

}  // namespace tidora
