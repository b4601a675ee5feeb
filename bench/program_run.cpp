// The whole program: the real windows, created as the program creates them,
// clean the tree from the Start click through the start dialog's Yes to the
// totals message - log, status bar, meter and all. The modal dialogs are
// answered as soon as they are shown.
//
//   QT_QPA_PLATFORM=offscreen bench_program_run DIR
//   QT_QPA_PLATFORM=xcb DISPLAY=:99 bench_program_run DIR     (under Xvfb)
//   bench_program_run --hold-ms 10000 [--hold-at N] DIR
//   bench_program_run --trash DIR
//
// With --hold-ms one file-system call of the run does not return for that
// long: the N-th deletion (default 1000) waits in the checkpoint hook, as
// the unlink of a server that stopped answering would. The figure that
// counts then is longest_event_gap_ms: how long the window's events waited
// while the call hung.
//
// With --trash the run moves the matches to the trash (the Settings menu's
// command, clicked before the run), and once the totals are shown File >
// Undo last cleanup puts them back, its dialog answered with Put back as
// soon as it is shown: undo_ms is from that command to the message that
// tells how many files were put back, undo_look_ms the part of it until the
// dialog was shown (the record read and the trash looked at). The trash is
// the one of $HOME / $XDG_DATA_HOME: run it with a HOME made for it.
//
// Deletes *.BAK and *.TMP below DIR, subdirectories included, confirmation
// off, hidden and read-only files included. The settings live in a fresh
// temporary directory. Prints one BENCH line: the measured interval, the
// longest time events waited (EventGapProbe) and the totals.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "bench/BenchTree.h"
#include "bench/EventGapProbe.h"
#include "engine/FileSystem.h"
#include "ui/RunLogModel.h"
#include "ui/TidoraApplication.h"
#include "ui/TidoraWindows.h"
#include "ui/TrashCommands.h"

namespace {

// Answers the start dialog with Yes and notes the totals message, each as
// soon as it is shown. Watching Show events costs one comparison per event.
class DialogAnswerer : public QObject {
public:
    DialogAnswerer(tidora::TfrmMain& main, tidora::TfrmStart& start) : main_(main), start_(start) {}

    double YesTime = 0;
    double EndTime = 0;
    double UndoShownTime = 0;
    double UndoEndTime = 0;
    tidora_bench::EventGapProbe EventGaps;
    QString Totals;
    QString UndoTotals;
    QStringList Unexpected;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show) return false;
        if (watched->objectName() == QStringLiteral("frmUndo")) {
            UndoShownTime = tidora_bench::Stopwatch::Now();
            if (auto* putBack = watched->findChild<QPushButton*>(QStringLiteral("cmdPutBack")))
                QTimer::singleShot(0, putBack, [putBack] { putBack->click(); });
            else
                Unexpected.append(QStringLiteral("an undo dialog without Put back"));
        } else if (watched == &start_) {
            QTimer::singleShot(0, &start_, [this] {
                YesTime = tidora_bench::Stopwatch::Now();
                start_.cmdYes->click();
                // The run starts here; the dialog's own event loop is not a gap of the run.
                EventGaps.Start();
            });
        } else if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            if (box->text().startsWith(QStringLiteral("Files found"))) {
                EndTime = tidora_bench::Stopwatch::Now();
                EventGaps.Stop();
                Totals = box->text();
            } else if (box->text().startsWith(QStringLiteral("Files put back"))) {
                UndoEndTime = tidora_bench::Stopwatch::Now();
                UndoTotals = box->text();
            } else if (box->text().startsWith(QStringLiteral("One prozess is still running"))) {
                // Quitting right after a fast run can find the background
                // count still going: it is stopped, as a user would let it be.
                QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Yes)->click(); });
                return false;
            } else {
                Unexpected.append(box->text());
            }
            QTimer::singleShot(0, box, [box] { box->accept(); });
        }
        return false;
    }

private:
    tidora::TfrmMain& main_;
    tidora::TfrmStart& start_;
};

void SetChecked(QCheckBox* box, bool checked) {
    // A click, as the user gives it, so that the handler runs and saves the settings.
    if (box->isChecked() != checked) box->click();
}

// Holds the n-th deletion of the run for a while, on whichever thread it is made.
class HeldDeletion {
public:
    HeldDeletion(long long n, long long ms) : n_(n), ms_(ms) {
        tidora::SetCheckpointHook([this](tidora::Checkpoint point, const std::string&) {
            if (point != tidora::Checkpoint::BeforeDelete || ++deletions_ != n_) return;
            const double from = tidora_bench::Stopwatch::Now();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms_));
            heldMs_ = (tidora_bench::Stopwatch::Now() - from) * 1000.0;
        });
    }
    ~HeldDeletion() { tidora::SetCheckpointHook({}); }
    HeldDeletion(const HeldDeletion&) = delete;
    HeldDeletion& operator=(const HeldDeletion&) = delete;
    double HeldMs() const { return heldMs_; }

private:
    const long long n_;
    const long long ms_;
    std::atomic<long long> deletions_{0};
    std::atomic<double> heldMs_{0};
};

// The number in "Files put back : N", its digit groups joined; "-" without one.
std::string PutBack(const QString& text) {
    if (text.isEmpty()) return "-";
    std::string digits;
    for (const QChar c : text.section(QLatin1Char('\n'), 0, 0))
        if (c.isDigit()) digits += static_cast<char>(c.unicode());
    return digits.empty() ? "-" : digits;
}

}  // namespace

int main(int argc, char** argv) {
    long long holdMs = 0;
    long long holdAt = 1000;
    bool trash = false;
    std::string root;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--hold-ms" && i + 1 < argc) {
            holdMs = std::atoll(argv[++i]);
        } else if (arg == "--hold-at" && i + 1 < argc) {
            holdAt = std::atoll(argv[++i]);
        } else if (arg == "--trash") {
            trash = true;
        } else if (root.empty() && arg.rfind("--", 0) != 0) {
            root = arg;
        } else {
            root.clear();
            break;
        }
    }
    if (root.empty() || holdAt < 1) {
        std::fprintf(stderr,
                     "usage: bench_program_run [--hold-ms MS [--hold-at N]] [--trash] DIR\n");
        return 2;
    }
    char settingsDir[] = "/tmp/tidora-bench-settings.XXXXXX";
    if (mkdtemp(settingsDir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string settingsPath = std::string(settingsDir) + "/Tidora.INI";

    tidora::TidoraApplication app(argc, argv);
    // As the program itself starts.
    QApplication::setStyle(QStringLiteral("Windows"));
    QCoreApplication::setApplicationName(QStringLiteral("tidora"));
    tidora::TidoraWindows windows = tidora::CreateWindows(tidora::SystemDrives(), settingsPath);
    tidora::TfrmMain& main = *windows.frmMain;
    main.show();

    DialogAnswerer answerer(main, *windows.frmStart);
    app.installEventFilter(&answerer);

    std::unique_ptr<HeldDeletion> held;
    if (holdMs > 0) held = std::make_unique<HeldDeletion>(holdAt, holdMs);

    tidora_bench::Stopwatch watch;
    double startTime = 0;
    double undoTime = 0;
    int status = 0;
    QTimer::singleShot(0, &main, [&] {
        // The same choices a user makes in the window; each saves the settings.
        if (!main.SelectDirectory(root)) {
            std::fprintf(stderr, "cannot select %s\n", root.c_str());
            status = 1;
            app.quit();
            return;
        }
        const std::vector<std::string> patterns = {"*.BAK", "*.TMP"};
        main.Settings().SaveFileList(patterns);
        main.ReplacePatternEntries({QStringLiteral("*.BAK"), QStringLiteral("*.TMP")});
        SetChecked(main.chkAllDrives, false);
        SetChecked(main.chkSubs, true);
        SetChecked(main.chkAskDel, false);
        SetChecked(main.chkHidden, true);
        SetChecked(main.chkAllowReadOnly, true);
        if (trash && !main.Trash->mmTrash->isChecked()) main.Trash->mmTrash->trigger();
        QCoreApplication::processEvents();

        watch.Start();
        startTime = tidora_bench::Stopwatch::Now();
        QTest::mouseClick(main.cmdStart, Qt::LeftButton);
        // The click returns once the run has ended and its message was answered;
        // the figure ends where the message appeared.
        watch.Stop();
        if (answerer.EndTime > 0) watch.SetWall(answerer.EndTime - startTime);
        if (trash && answerer.EndTime > 0) {
            // The menu command as a user picks it; it returns once its
            // message was answered.
            undoTime = tidora_bench::Stopwatch::Now();
            main.Trash->mmUndo->trigger();
        }
        app.quit();
    });
    app.exec();
    if (status != 0) return status;

    const tidora::EngineState& state = main.State();
    std::string extra;
    char buf[640];
    std::snprintf(
        buf, sizeof buf,
        "platform=%s start_dialog_ms=%.1f yes_to_totals_ms=%.1f undo_ms=%.1f undo_look_ms=%.1f "
        "put_back=%s longest_event_gap_ms=%.3f held_ms=%.1f "
        "deleted=%lld found=%lld log_lines=%zu dirs_done=%lld",
        QGuiApplication::platformName().toUtf8().constData(),
        (answerer.YesTime - startTime) * 1000.0, (answerer.EndTime - answerer.YesTime) * 1000.0,
        undoTime > 0 ? (answerer.UndoEndTime - undoTime) * 1000.0 : 0.0,
        undoTime > 0 ? (answerer.UndoShownTime - undoTime) * 1000.0 : 0.0,
        PutBack(answerer.UndoTotals).c_str(), answerer.EventGaps.LongestMs(),
        held ? held->HeldMs() : 0.0, static_cast<long long>(state.Counters.FilesDeleted),
        static_cast<long long>(state.Counters.FilesFound), state.Log.Count(),
        static_cast<long long>(state.Progress.DirsDone));
    extra = buf;
    const std::string name = "program_" + QGuiApplication::platformName().toStdString() +
                             (held ? "_held" : "") + (trash ? "_trash" : "");
    watch.Print(name.c_str(), extra);
    for (const QString& text : answerer.Unexpected)
        std::fprintf(stderr, "unexpected message: %s\n", text.toUtf8().constData());
    std::error_code ignored;
    std::filesystem::remove_all(settingsDir, ignored);
    if (answerer.Totals.isEmpty()) {
        std::fprintf(stderr, "the run showed no totals message\n");
        return 1;
    }
    if (trash && answerer.UndoTotals.isEmpty()) {
        std::fprintf(stderr, "the undo showed no message\n");
        return 1;
    }
    return state.Counters.FilesDeleted == state.Counters.FilesFound ? 0 : 1;
}
