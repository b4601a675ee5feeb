// The about box: the product name, the version and the icon. The main window
// hides itself while the box is open; every way of closing the box shows it
// again, which makes it reload the settings and the pattern list.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace tidora {

class MainWindowLink;

class TfrmInfo : public QDialog {
    Q_OBJECT

public:
    explicit TfrmInfo(MainWindowLink& main, QWidget* parent = nullptr);

    QFrame* pnlInfo;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QPushButton* OKButton;

    void OKButtonClick();

    // OK, the close box and Escape all end here.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    MainWindowLink& main_;
};

}  // namespace tidora
