// The start dialog: a plain-text summary of the target and the options, and
// the last chance to refuse. Only Yes lets the run go on. The main window is
// hidden while it is open; the dialog shows it again when it closes.
#pragma once

#include <QDialog>
#include <QStringList>
#include <string>
#include <vector>

#include "engine/EngineState.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tidora {

class TfrmMain;

// What the summary is made of, as the main window's controls show it.
struct StartSummary {
    bool AllDrives = false;       // chkAllDrives checked
    bool LokalHarddisks = false;  // chkHD checked
    bool Networkdrives = false;   // chkNW checked
    std::string Drive;            // root of the drive selected in DriveComboBox1
    std::string Directory;        // current directory of DirectoryListBox1
    CleanupOptions Options;
    std::vector<std::string> Patterns;
    FileFilters Filters;  // their lines follow the others, only when one is set
};

QStringList StartSummaryLines(const StartSummary& summary);

class TfrmStart : public QDialog {
    Q_OBJECT
public:
    explicit TfrmStart(TfrmMain& main, QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* cmdYes = nullptr;
    QPushButton* cmdNo = nullptr;

    void cmdYesClick();
    void cmdNoClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void FormShow();
    void FormCloseQuery();

    TfrmMain& main_;
};

}  // namespace tidora
