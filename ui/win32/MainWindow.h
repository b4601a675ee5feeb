// The main window of the Windows program: drive and directory selection,
// the pattern list, the options, Start and Cancel, the progress meter, the
// result labels, the status bar and the run log. It owns the process-wide
// state and shows the cleanup run, which the core's run controller goes
// through: the run's file-system work goes on a thread of its own, which
// reaches this window only through posted messages (a WM_APP message and a
// queue), so the window never waits on a file system while a run is on.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/CleanupRun.h"
#include "engine/disposal/Trash.h"
#include "engine/run/Engine.h"
#include "engine/run/EngineState.h"
#include "engine/run/MessagePump.h"
#include "engine/run/RunThread.h"
#include "engine/run/UserInterface.h"
#include "engine/walking/Count.h"
#include "settings/Settings.h"
#include "ui/core/FormTables.h"
#include "ui/core/MainWindowRules.h"
#include "ui/core/RunController.h"
#include "ui/win32/DirectoryList.h"
#include "ui/win32/Forms.h"

namespace tidora::win32ui {

class MainWindow : public UserInterface, public SettingsHost, public RunWindow {
public:
    MainWindow(DriveServices& drives, std::string settingsPath);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Creates and shows the window.
    HWND Create(int show);
    HWND Handle() const { return window_; }
    // The message loop's share: the accelerators and the dialog keys.
    bool PreTranslate(MSG& message);

    // UserInterface
    void ProcessMessages() override;
    void ShowProgressTitle() override;
    DeletionAnswer ConfirmDeletion(const DeletionQuestion& question) override;
    void ShowInformation(const std::string& text) override;
    std::string FormatNumber(int64_t value) override;
    void PostToUserInterface(std::function<void()> fn) override;

    // SettingsHost
    bool SelectDirectory(const std::string& path) override;
    std::string CurrentDriveRoot() override;

    // RunWindow
    void ShowError(const std::exception& error) override;
    void ClearResults() override;
    void ReloadSettings() override;
    HeldDirectory HoldSelectedDirectory() override;
    std::string SelectedDriveRoot() override;
    bool AskStartDialog() override;
    std::optional<StartTarget> AwaitTargetCheck(std::function<StartTarget()> check,
                                                std::chrono::milliseconds limit) override;
    void ShowRunningState() override;
    void ShowIdleState() override;
    void ShowRunBegins() override;
    void ShowRunEnds() override;
    bool AskCancel() override;
    void ShowCancelAnswer(bool cancelled) override;
    void BeginExtras(Engine& engine) override;
    std::optional<std::vector<uint8_t>> AskReview(const ReviewList& list) override;
    void EndExtras() override;
    bool MovesToTrash() const override { return trashRun_ != nullptr; }
    bool StoppableQuestions() const;
    void ShowDriveTarget(const std::string& root) override;
    void FollowRun(const std::function<void(std::function<void()> ended)>& start) override;
    void StopFollowing() override;
    void ShowResults(const ResultTexts& texts) override;
    void SyncFromState() override;
    std::string FormatNumberNow(int64_t value) override;
    void AfterDelay(int ms, std::function<void()> fn) override;
    void CloseWindow() override;
    void HideWindow() override;

    const std::wstring& Title() const { return title_; }
    std::vector<std::string> PatternEntries() const;
    void ReplacePatternEntries(std::vector<std::string> entries);
    SettingsFile& Settings() { return settings_; }
    FileFilters& Filters() { return state_.Filters; }
    void ShowAgain();

private:
    static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void InitDialog();
    // The owner-drawn directory list and drive selector; false for any other control.
    bool MeasureItem(MEASUREITEMSTRUCT& item) const;
    bool DrawItem(const DRAWITEMSTRUCT& item) const;
    // The answer to WM_VKEYTOITEM: -2 when the key was handled, -1 otherwise.
    int KeyToItem(HWND list, WORD key);
    void Resized(WPARAM kind);
    void Close();
    void Command(int id, int code);
    void Clicked(std::string_view name);
    HWND Item(std::string_view name) const { return FindControl(window_, form_, name); }
    bool Checked(std::string_view name) const;
    void SetChecked(std::string_view name, bool checked);
    void CheckMenu(std::string_view name, bool checked);
    void EnableMenus(bool enabled);
    void ApplySteps(const std::vector<StateStep>& steps);

    void CreateMenuBar();
    void SetUpControls();
    void FormCreate();
    void frmMainShow();
    void SaveSettings();
    void Guarded(const std::function<void()>& handler);

    void chkSubsClick();
    void chkAskDelClick();
    void chkHiddenClick();
    void chkAllowReadOnlyClick();
    void chkAllDrivesClick();
    void chkHDClick();
    void chkNWClick();
    void UpdateDirLabel(LabelVariant variant);
    void DirectoryListBox1Change();
    void DriveComboBox1Change();
    void FillDrives();
    void DrawDrive(const DRAWITEMSTRUCT& item) const;
    std::string SelectedDrive() const;
    void SelectDrive(const std::string& root);

    void cmdStartClick();
    void cmdEndClick();
    // Runs the window's messages until done says so; input only when letInput.
    void RunMessagesUntil(const std::function<bool()>& done, bool letInput);
    template <class T>
    std::optional<T> AwaitOffThread(std::function<T()> call, std::chrono::milliseconds limit);
    void OpenListEditor();
    void mmFiltersClick();
    void mmInfoClick();
    void mmHilfeClick();
    void mmEndClick();
    bool FormCloseQuery();
    void AppMini();
    void AppRest();

    void SyncLog();
    void LogText(NMLVDISPINFOW& info);
    void RunPosted();
    void SetTitle(const std::wstring& title);
    std::string ProgressTitle();
    void ApplyDpi(UINT dpi, const RECT* suggested);

    static constexpr UINT kPostedMessage = WM_APP + 1;
    static constexpr UINT kWakeMessage = WM_APP + 2;
    static constexpr UINT_PTR kRefreshTimer = 1;

    DriveServices& drives_;
    SettingsFile settings_;
    EngineState state_;
    MessagePump pump_{*this};
    std::unique_ptr<RunController> run_;

    HWND window_ = nullptr;
    HACCEL accelerators_ = nullptr;
    HMENU settingsMenu_ = nullptr;
    const Form& form_;
    FormFonts fonts_;
    UINT dpi_ = 96;
    std::wstring title_;
    std::unique_ptr<DirectoryList> directories_;
    std::vector<std::string> driveRoots_;
    std::vector<int> driveIcons_;  // in the system's small image list
    std::wstring logLine_;
    size_t logRows_ = 0;
    uint64_t statusRevision_ = 0;

    bool holdSelection_ = false;
    bool stopFollowing_ = false;
    // The trash of the run under way, while Move to trash is on.
    std::unique_ptr<TrashRun> trashRun_;
    std::atomic<bool> titlePending_{false};
    // The title saved at the start, the drive the minimized title shows, and
    // whether the window is minimized.
    std::string savedTitle_;
    std::string titleDrive_;
    std::atomic<bool> minimized_{false};

    std::mutex postedMutex_;
    std::deque<std::function<void()>> posted_;
};

}  // namespace tidora::win32ui
