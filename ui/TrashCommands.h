// The main window's commands for the safer ways of cleaning up: moving
// matches to the trash instead of deleting them, and putting the last
// cleanup's files back. Kept apart from the window's own handlers; the
// window calls in at the start and the end of a run.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/disposal/Review.h"
#include "engine/disposal/Trash.h"

class QAction;
class QMenu;

namespace tidora {

class TfrmMain;
struct Engine;

class TrashCommands : public QObject {
    Q_OBJECT
public:
    explicit TrashCommands(TfrmMain& main);
    ~TrashCommands() override;

    // "Undo last cleanup" goes into the File menu before Exit, the options
    // into the Settings menu.
    void AddToMenus(QMenu* fileMenu, QAction* beforeExit, QMenu* settingsMenu);
    // The options' check marks from the state, and whether there is anything to undo.
    void SyncFromOptions();
    // Commands that change the options or the files are not for a running cleanup.
    void SetRunning(bool running);

    // The trash of a run in trash mode, or nullptr when it deletes. The run
    // writes the undo record as it moves files; a run that deletes leaves
    // the record of the last trash run as it is.
    TrashRun* BeginRun();
    // Finishes the run's part of the record and updates the undo command.
    void EndRun();
    bool RunMovesToTrash() const { return run_ != nullptr; }

    // The review window over the walk's matches: the marks when its Delete
    // button closed it, nothing for Cancel.
    std::optional<std::vector<uint8_t>> AskReview(const ReviewList& list);

    void mmTrashClick();
    void mmReviewClick();
    void mmUndoClick();
    void UpdateUndo();

    QAction* mmTrash = nullptr;
    QAction* mmReview = nullptr;
    QAction* mmUndo = nullptr;

private:
    struct UndoLook;
    std::string RecordPath() const;
    // Runs body on the run's thread with the window in its running state:
    // the record and the trash are looked at, and files put back, there.
    // False when the run was given up (the window is closing).
    bool OnRunThread(std::function<void()> body);
    bool ConfirmUndo(const UndoLook& look);
    void PutBack(UndoLook& look);

    TfrmMain& main_;
    // Whether there is a record, known by its name only: the record itself
    // is read when the user asks for the undo, never at start.
    bool recordExists_ = false;
    std::unique_ptr<TrashRun> run_;
    bool running_ = false;
};

}  // namespace tidora
