#include "ui/TrashCommands.h"

#include <QAction>
#include <QDateTime>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <set>

#include "engine/FileSystem.h"
#include "engine/run/DisplayText.h"
#include "engine/run/Engine.h"
#include "ui/FormStyle.h"
#include "ui/ReviewWindow.h"
#include "ui/core/FormTables.h"
#include "ui/unitMain.h"

namespace tidora {

namespace {

std::string RestoreVerdict(RestoreOutcome outcome, int error) {
    switch (outcome) {
        case RestoreOutcome::Restored:
            return "  :  PUT BACK";
        case RestoreOutcome::PlaceTaken:
            return "  :  STAYS IN THE TRASH, ITS PLACE IS TAKEN";
        case RestoreOutcome::DirectoryGone:
            return "  :  STAYS IN THE TRASH, ITS DIRECTORY IS GONE";
        case RestoreOutcome::GoneFromTrash:
            return "  :  NO LONGER IN THE TRASH";
        case RestoreOutcome::NotATrashItem:
            return "  :  LEFT ALONE, THE TRASH DOES NOT HOLD IT AS RECORDED";
        case RestoreOutcome::Failed:
            break;
    }
    return "  :  STAYS IN THE TRASH, Access denied (" + std::to_string(error) + ")";
}

struct UndoOutcome {
    RestoreOutcome Result = RestoreOutcome::Failed;
    int Error = 0;
};

// One log line per file tried, in the record's order; back counts the files
// put back. Returns how many stay in the trash that can be put back later:
// those not tried (the undo was cancelled before them) and those that failed.
int64_t LogUndo(RunLog& log, const std::vector<TrashedFile>& files,
                const std::vector<UndoOutcome>& outcomes, int64_t& back) {
    back = 0;
    int64_t staying = 0;
    std::string line;
    for (size_t i = 0; i < files.size(); ++i) {
        if (i >= outcomes.size()) {
            ++staying;
            continue;
        }
        line.clear();
        AppendEscapedForDisplay(line, files[i].OriginalPath);
        const UndoOutcome& outcome = outcomes[i];
        line += RestoreVerdict(outcome.Result, outcome.Error);
        log.Append(line);
        if (outcome.Result == RestoreOutcome::Restored) {
            ++back;
        } else if (outcome.Result != RestoreOutcome::GoneFromTrash &&
                   outcome.Result != RestoreOutcome::NotATrashItem) {
            ++staying;
        }
    }
    return staying;
}

// "the cleanup of 03/01/2027 14:02", or of several that ran at once.
std::string RunsText(const TrashRecord& record, const std::vector<TrashedFile>& files) {
    std::set<size_t> runs;
    for (const TrashedFile& file : files) runs.insert(file.Run);
    std::vector<std::string> times;
    for (const size_t run : runs) {
        const QDateTime started = QDateTime::fromSecsSinceEpoch(record.Runs[run].Started);
        times.push_back(QLocale().toString(started, QLocale::ShortFormat).toStdString());
    }
    std::string text = times.size() == 1 ? "the cleanup of " : "the cleanups of ";
    for (size_t i = 0; i < times.size(); ++i) {
        if (i > 0) text += i + 1 == times.size() ? " and " : ", ";
        text += times[i];
    }
    return text;
}

}  // namespace

// What the look at the record found, on the run's thread.
struct TrashCommands::UndoLook {
    bool Read = false;
    TrashRecord Record;                // its runs; the files are looked at as they are read
    std::vector<TrashedFile> InTrash;  // what will be put back, in the record's order
    int64_t Gone = 0;                  // no longer in the trash
    int64_t Skipped = 0;               // damaged lines, and lines naming no item of a trash
};

TrashCommands::TrashCommands(TfrmMain& main) : QObject(&main), main_(main) {}
TrashCommands::~TrashCommands() = default;

void TrashCommands::AddToMenus(QMenu* fileMenu, QAction* beforeExit, QMenu* settingsMenu) {
    const auto caption = [](const char* name) {
        return QString::fromUtf8(MainForm().FindItem(name)->Caption);
    };
    mmUndo = new QAction(caption("mmUndo"), fileMenu);
    mmUndo->setObjectName(QStringLiteral("mmUndo"));
    fileMenu->insertAction(beforeExit, mmUndo);
    mmTrash = settingsMenu->addAction(caption("mmTrash"));
    mmTrash->setObjectName(QStringLiteral("mmTrash"));
    mmTrash->setCheckable(true);
    mmReview = settingsMenu->addAction(caption("mmReview"));
    mmReview->setObjectName(QStringLiteral("mmReview"));
    mmReview->setCheckable(true);
    // triggered, not toggled: only the user's choice is saved, not the
    // check marks set from the file.
    connect(mmTrash, &QAction::triggered, this, [this] { mmTrashClick(); });
    connect(mmReview, &QAction::triggered, this, [this] { mmReviewClick(); });
    connect(mmUndo, &QAction::triggered, this, [this] { mmUndoClick(); });
    UpdateUndo();
}

void TrashCommands::SyncFromOptions() {
    const CleanupOptions& options = main_.State().Options;
    mmTrash->setChecked(options.MoveToTrash);
    mmReview->setChecked(options.ReviewMatches);
    const std::string path = RecordPath();
    recordExists_ = !path.empty() && FileExists(path);
    UpdateUndo();
}

void TrashCommands::SetRunning(bool running) {
    running_ = running;
    mmTrash->setEnabled(!running);
    mmReview->setEnabled(!running);
    UpdateUndo();
}

void TrashCommands::mmTrashClick() {
    main_.State().Options.MoveToTrash = mmTrash->isChecked();
    main_.SaveSettings();
    UpdateUndo();
}

void TrashCommands::mmReviewClick() {
    main_.State().Options.ReviewMatches = mmReview->isChecked();
    main_.SaveSettings();
}

TrashRun* TrashCommands::BeginRun() {
    run_.reset();
    if (main_.State().Options.MoveToTrash) run_ = std::make_unique<TrashRun>(RecordPath());
    return run_.get();
}

void TrashCommands::EndRun() {
    if (run_) {
        std::lock_guard<std::mutex> lock(run_->Mutex);
        run_->Record.Finish();
        if (!run_->Moved.empty()) recordExists_ = true;
    }
    UpdateUndo();
}

std::optional<std::vector<uint8_t>> TrashCommands::AskReview(const ReviewList& list) {
    TfrmReview dialog(
        list, RunMovesToTrash(), [this](int64_t value) { return Text(main_.FormatNumber(value)); },
        &main_);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Checked();
}

std::string TrashCommands::RecordPath() const {
    return UndoRecordPath(main_.Settings().Path());
}

void TrashCommands::UpdateUndo() {
    if (mmUndo == nullptr) return;
    mmUndo->setEnabled(!running_ && recordExists_);
    // The File menu keeps its one item for users who never use the trash.
    mmUndo->setVisible(recordExists_ || main_.State().Options.MoveToTrash);
}

bool TrashCommands::OnRunThread(std::function<void()> body) {
    return main_.Run().RunTask(std::move(body));
}

// The undo dialog: how many files go back, from which run, and their list
// on request, before anything is done.
bool TrashCommands::ConfirmUndo(const UndoLook& look) {
    QDialog dialog(&main_);
    dialog.setObjectName(QStringLiteral("frmUndo"));
    dialog.setWindowTitle(QStringLiteral("Undo last cleanup"));
    const int64_t count = static_cast<int64_t>(look.InTrash.size());
    std::string text = "Put back " + main_.FormatNumber(count) + (count == 1 ? " file" : " files") +
                       " that " + RunsText(look.Record, look.InTrash) +
                       " moved to the trash?\n\nNothing is overwritten: a file whose place is "
                       "taken stays in the trash.";
    if (look.Gone > 0)
        text += "\n" + main_.FormatNumber(look.Gone) +
                (look.Gone == 1 ? " file is" : " files are") + " no longer in the trash.";
    if (look.Skipped > 0)
        text += "\n" + main_.FormatNumber(look.Skipped) + (look.Skipped == 1 ? " line" : " lines") +
                " of the record could not be used and " + (look.Skipped == 1 ? "was" : "were") +
                " skipped.";
    auto* summary = new QLabel(Text(text), &dialog);
    summary->setObjectName(QStringLiteral("lbUndoSummary"));
    summary->setWordWrap(true);
    auto* list = new QPlainTextEdit(&dialog);
    list->setObjectName(QStringLiteral("memoUndoFiles"));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->hide();
    auto* putBack = new QPushButton(QStringLiteral("&Put back"), &dialog);
    putBack->setObjectName(QStringLiteral("cmdPutBack"));
    putBack->setDefault(true);
    auto* showList = new QPushButton(QStringLiteral("Show &list"), &dialog);
    showList->setObjectName(QStringLiteral("cmdShowList"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(putBack, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    connect(showList, &QPushButton::clicked, &dialog, [&look, list, showList, &dialog] {
        // Filled when first asked for: the list may be long.
        if (list->document()->isEmpty()) {
            std::string lines;
            for (const TrashedFile& file : look.InTrash) {
                AppendEscapedForDisplay(lines, file.OriginalPath);
                lines.push_back('\n');
            }
            if (!lines.empty()) lines.pop_back();
            list->setPlainText(Text(lines));
        }
        list->show();
        showList->setEnabled(false);
        dialog.resize(dialog.width(), std::max(dialog.height(), 360));
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(putBack);
    buttons->addWidget(showList);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(summary);
    layout->addWidget(list, 1);
    layout->addLayout(buttons);
    return dialog.exec() == QDialog::Accepted;
}

void TrashCommands::mmUndoClick() {
    if (main_.RunActive()) return;
    EngineState& state = main_.State();
    state.Log.Clear();
    main_.SyncLog(true);

    // The record is read and the trash looked at on the run's thread, as a
    // cleanup is: a long record or a file system that stops answering holds
    // that thread, not the window, and Cancel stops the look.
    auto look = std::make_shared<UndoLook>();
    const std::string path = RecordPath();
    const bool done = OnRunThread([look, path, &state] {
        // Line by line: of a long record only what is still in the trash is kept.
        TrashRestorer restorer;
        look->Read = !path.empty() && ReadTrashRecord(path, look->Record, [&](TrashedFile& file) {
            if (state.StopRequested()) return false;
            switch (restorer.Check(file)) {
                case RestoreOutcome::Restored:
                    look->InTrash.push_back(std::move(file));
                    break;
                case RestoreOutcome::NotATrashItem:
                    ++look->Skipped;
                    break;
                default:
                    ++look->Gone;
            }
            return true;
        });
        look->Skipped += static_cast<int64_t>(look->Record.DamagedLines);
    });
    if (!done || state.Flags.AbortRequested) return;
    if (look->InTrash.empty()) {
        if (look->Read) RemoveUndoRecordIfIdle(path, look->Record.Fingerprint);
        recordExists_ = FileExists(path);
        UpdateUndo();
        std::string text = "Nothing of the last cleanup is left in the trash to put back.";
        if (look->Skipped > 0)
            text += "\n" + main_.FormatNumber(look->Skipped) +
                    " lines of the record could not be used.";
        main_.ShowInformation(text);
        return;
    }
    if (!ConfirmUndo(*look)) return;
    PutBack(*look);
}

void TrashCommands::PutBack(UndoLook& look) {
    EngineState& state = main_.State();
    auto outcomes = std::make_shared<std::vector<UndoOutcome>>();
    outcomes->reserve(look.InTrash.size());
    const std::vector<TrashedFile>& files = look.InTrash;
    // Cancel stops the undo between two files.
    if (!OnRunThread([&files, outcomes, &state] {
            TrashRestorer restorer;
            for (const TrashedFile& file : files) {
                if (state.StopRequested()) break;
                UndoOutcome outcome;
                outcome.Result = restorer.Restore(file, outcome.Error);
                outcomes->push_back(outcome);
            }
        }))
        return;

    int64_t back = 0;
    const int64_t staying = LogUndo(state.Log, files, *outcomes, back);
    // What stayed can be put back later, once its place is free again.
    const std::string path = RecordPath();
    if (staying == 0) RemoveUndoRecordIfIdle(path, look.Record.Fingerprint);
    recordExists_ = FileExists(path);
    main_.SyncLog(true);
    UpdateUndo();
    std::string text = "Files put back       : " + main_.FormatNumber(back);
    if (staying > 0)
        text += "\nFiles left in trash  : " + main_.FormatNumber(staying) +
                "\n\nNothing was overwritten: the log shows why each file stayed.";
    main_.ShowInformation(text);
}

}  // namespace tidora
