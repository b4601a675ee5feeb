// The start dialog: a plain-text summary of the target and the options, and
// the last chance to refuse. Only Yes lets the run go on. The main window is
// hidden while it is open; the dialog shows it again when it closes.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <utility>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tidora {

class TfrmMain;

class TfrmStart : public QDialog {
    Q_OBJECT
public:
    explicit TfrmStart(TfrmMain& main, QWidget* parent = nullptr);

    QLabel* lbChosen = nullptr;
    QPlainTextEdit* memoSummary = nullptr;
    QLabel* lbSure = nullptr;
    QLabel* lbNoWarranty = nullptr;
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
    // Grows the summary until all of its lines show, for a summary with
    // lines beyond the first version's; back to the designed size otherwise.
    void FitSummary(int lines, bool beyondFirstVersion);

    TfrmMain& main_;
    // The designed (scaled) size of the dialog and of the summary, and the
    // places of the controls below the summary.
    QSize designedSize_;
    QRect designedSummary_;
    std::vector<std::pair<QWidget*, QPoint>> below_;
};

}  // namespace tidora
