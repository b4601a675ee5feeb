#include "ui/TrashCommands.h"

#include <QAction>
#include <QDialog>
#include <QMenu>

#include "engine/DisplayText.h"
#include "engine/Engine.h"
#include "engine/FileSystem.h"
#include "ui/FormStyle.h"
#include "ui/ReviewWindow.h"
#include "ui/core/FormTables.h"
#include "ui/unitMain.h"

namespace tidora {

namespace {

constexpr size_t kRecordLimit = size_t{1} << 30;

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
// put back. Returns what stays in the trash and can be put back later: the
// files not tried (the undo was cancelled before them) and those that failed.
std::vector<TrashedFile> LogUndo(RunLog& log, const std::vector<TrashedFile>& files,
                                 const std::vector<UndoOutcome>& outcomes, int64_t& back) {
    back = 0;
    std::vector<TrashedFile> staying;
    std::string line;
    for (size_t i = 0; i < files.size(); ++i) {
        const TrashedFile& file = files[i];
        line.clear();
        AppendEscapedForDisplay(line, file.OriginalPath);
        if (i >= outcomes.size()) {
            staying.push_back(file);
            continue;
        }
        const UndoOutcome& outcome = outcomes[i];
        line += RestoreVerdict(outcome.Result, outcome.Error);
        log.Append(line);
        if (outcome.Result == RestoreOutcome::Restored) {
            ++back;
        } else if (outcome.Result != RestoreOutcome::GoneFromTrash) {
            staying.push_back(file);
        }
    }
    return staying;
}

}  // namespace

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
    if (main_.State().Options.MoveToTrash) run_ = std::make_unique<TrashRun>();
    return run_.get();
}

void TrashCommands::EndRun() {
    // The record is the last run's: a run that moved nothing leaves nothing
    // to undo. A user who never used the trash gets no record at all.
    std::vector<TrashedFile> moved;
    if (run_) {
        std::lock_guard<std::mutex> lock(run_->Mutex);
        moved = run_->Moved;
    }
    if (run_ || FileExists(RecordPath())) SaveRecord(moved);
    UpdateUndo();
}

ReviewCollector* TrashCommands::BeginReview(std::vector<std::string> roots) {
    review_.reset();
    if (main_.State().Options.ReviewMatches)
        review_ = std::make_unique<ReviewCollector>(std::move(roots));
    return review_.get();
}

void TrashCommands::FinishReview(Engine& engine) {
    engine.Review = nullptr;
    if (!review_) return;
    std::shared_ptr<ReviewCollector> review(std::move(review_));
    if (main_.runGivenUp_ || engine.State.Flags.AbortRequested || review->List().Matches.empty())
        return;
    main_.SyncFromState();
    TfrmReview dialog(
        review->List(), RunMovesToTrash(),
        [this](int64_t value) { return Text(main_.FormatNumber(value)); }, &main_);
    if (dialog.exec() != QDialog::Accepted) return;
    // On the run's thread, as the walk was: the window stays free and
    // Cancel works while the kept matches are handled. A run given up while
    // stuck keeps what it works on alive with it.
    auto checked = std::make_shared<const std::vector<uint8_t>>(dialog.Checked());
    main_.RunBodyOnRunThread(
        [&engine, review, checked] { HandleReviewedMatches(engine, review->List(), *checked); });
}

std::string TrashCommands::RecordPath() const {
    return UndoRecordPath(main_.Settings().Path());
}

bool TrashCommands::LoadRecord(std::vector<TrashedFile>& files) const {
    files.clear();
    const std::string path = RecordPath();
    std::string text;
    if (path.empty() || !ReadFileLimited(path, kRecordLimit, text)) return false;
    return ParseTrashRecord(text, files);
}

bool TrashCommands::SaveRecord(const std::vector<TrashedFile>& files) const {
    const std::string path = RecordPath();
    if (path.empty() || !MakeRecordDirectory(path)) return false;
    return ReplaceFileAtomically(path, SerializeTrashRecord(files)) == 0;
}

void TrashCommands::UpdateUndo() {
    if (mmUndo == nullptr) return;
    bool possible = false;
    std::vector<TrashedFile> files;
    if (!running_ && LoadRecord(files)) {
        for (const TrashedFile& file : files) {
            if (IsStillInTrash(file)) {
                possible = true;
                break;
            }
        }
    }
    mmUndo->setEnabled(possible);
    // The File menu keeps its one item for users who never use the trash.
    mmUndo->setVisible(possible || main_.State().Options.MoveToTrash);
}

void TrashCommands::mmUndoClick() {
    if (main_.RunActive()) return;
    auto files = std::make_shared<std::vector<TrashedFile>>();
    if (!LoadRecord(*files)) {
        UpdateUndo();
        return;
    }
    EngineState& state = main_.State();
    state.Log.Clear();
    main_.SyncLog(true);

    // The renames run on the run's thread, as a cleanup does: a file system
    // that stops answering holds that thread, not the window, and Cancel
    // stops the undo between two files.
    auto outcomes = std::make_shared<std::vector<UndoOutcome>>();
    outcomes->reserve(files->size());
    main_.runActive_ = true;
    state.Flags.AbortRequested = false;
    state.Flags.Running = true;
    main_.EnterRunningState();
    main_.RunBodyOnRunThread([files, outcomes, &state] {
        for (const TrashedFile& file : *files) {
            if (state.StopRequested()) break;
            UndoOutcome outcome;
            outcome.Result = RestoreFromTrash(file, outcome.Error);
            outcomes->push_back(outcome);
        }
    });
    if (main_.runGivenUp_) return;
    main_.EnterIdleState();
    state.Flags.Running = false;
    main_.runActive_ = false;

    int64_t back = 0;
    const std::vector<TrashedFile> staying = LogUndo(state.Log, *files, *outcomes, back);
    // What stayed can be put back later, once its place is free again.
    SaveRecord(staying);
    main_.SyncLog(true);
    UpdateUndo();
    std::string text = "Files put back       : " + main_.FormatNumber(back);
    if (!staying.empty())
        text +=
            "\nFiles left in trash  : " + main_.FormatNumber(static_cast<int64_t>(staying.size())) +
            "\n\nNothing was overwritten: the log shows why each file stayed.";
    main_.ShowInformation(text);
}

}  // namespace tidora
