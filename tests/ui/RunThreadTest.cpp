// The run works on a thread of its own: a file-system call that hangs holds
// neither the window nor its Cancel, and closing ends a program whose run
// does not come back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "WindowTest.h"
#include "engine/FileSystem.h"
#include "engine/run/RunThread.h"
#include "engine/walking/Walk.h"
#include "settings/Settings.h"
#include "ui/DirectoryListBox.h"
#include "ui/TidoraWindows.h"
#include "ui/unitMain.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;
using test::ModalAnswerer;
using test::WaitUntil;
using test::WhenTrue;

// A deletion that does not return until the test lets it: the file system
// call of a server that stopped answering.
class HeldDeletion {
public:
    // Holds the n-th deletion (1-based) of the run.
    explicit HeldDeletion(int n) : n_(n) {
        SetCheckpointHook([this](Checkpoint point, const std::string&) {
            if (point != Checkpoint::BeforeDelete) return;
            std::unique_lock<std::mutex> lock(mutex_);
            if (released_) ++afterRelease_;
            if (++deletions_ != n_) return;
            held_ = true;
            changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
        });
    }
    ~HeldDeletion() {
        Release();
        SetCheckpointHook({});
    }
    bool Held() {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_ && !released_;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    // Deletions begun after the release.
    int AfterRelease() {
        std::lock_guard<std::mutex> lock(mutex_);
        return afterRelease_;
    }

private:
    const int n_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int deletions_ = 0;
    int afterRelease_ = 0;
    bool held_ = false;
    bool released_ = false;
};

class RunThreadTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        for (int i = 0; i < kFiles; ++i) temp_.MakeFile(File(i), "z");
        WriteSettings(temp_.Path("disk/T"), {"*.BAK"});
    }

    // The pace of a real run: the run does not wait for the window.
    TfrmMain& Open() { return WindowTest::Open(std::chrono::milliseconds(30)); }

    static std::string File(int i) { return "disk/T/F" + std::to_string(10000 + i) + ".BAK"; }
    int FilesLeft() const {
        int left = 0;
        for (int i = 0; i < kFiles; ++i) left += temp_.Exists(File(i)) ? 1 : 0;
        return left;
    }
    // Under the run's lock: a run thread may still be writing the log.
    static std::vector<std::string> LogLines(TfrmMain& main) {
        std::lock_guard<std::recursive_mutex> lock(main.State().Lock);
        std::vector<std::string> lines;
        for (size_t i = 0; i < main.State().Log.Count(); ++i) {
            const std::string_view line = main.State().Log.Line(i);
            if (!line.empty() && line != " ") lines.emplace_back(line);
        }
        return lines;
    }

    // More than the run has in flight at once, so that a cancel leaves some.
    static constexpr int kFiles = 3000;
};

// While a deletion hangs, the window goes on handling its events, Cancel
// brings up its question at once, and after Yes nothing more is deleted once
// the call returns; the deletion that was under way finishes and is logged.
TEST_F(RunThreadTest, AHangingCallHoldsNeitherTheWindowNorItsCancel) {
    TfrmMain& main = Open();
    HeldDeletion held(3);
    AnswerStartWithYes();
    answers_.Press(QMessageBox::Yes);
    answers_.Press(QMessageBox::Ok);

    int ticksWhileHeld = 0;
    size_t linesAtTheAnswer = 0;
    bool askedWhileHeld = false;
    WhenTrue whileHeld([&] { return held.Held(); },
                       [&] {
                           QTimer tick;
                           QObject::connect(&tick, &QTimer::timeout, [&] { ++ticksWhileHeld; });
                           tick.start(10);
                           // The window's own timers keep running while the call
                           // hangs: as long as a busy machine needs for ten ticks.
                           WaitUntil([&] { return ticksWhileHeld >= 10; }, 30000);
                           QTest::mouseClick(main.cmdCancel, Qt::LeftButton);
                           askedWhileHeld = held.Held();
                           linesAtTheAnswer = LogLines(main).size();
                           held.Release();
                       });
    QTest::mouseClick(main.cmdStart, Qt::LeftButton);

    ASSERT_TRUE(whileHeld.Done());
    EXPECT_GE(ticksWhileHeld, 10);
    EXPECT_TRUE(askedWhileHeld);
    ASSERT_GE(answers_.SeenDialogs().size(), 2u);
    EXPECT_EQ(answers_.SeenDialogs()[1].Text, "Do you really want to cancel ?");
    // Nothing is logged past the deletion that hangs; once it returns, every
    // deletion is logged and none begins after the Yes.
    EXPECT_EQ(held.AfterRelease(), 0);
    const int deleted = kFiles - FilesLeft();
    EXPECT_GE(deleted, 3);
    EXPECT_LT(deleted, kFiles);
    const std::vector<std::string> lines = LogLines(main);
    ASSERT_EQ(lines.size(), static_cast<size_t>(deleted));
    EXPECT_LT(linesAtTheAnswer, lines.size());
    for (const std::string& line : lines)
        EXPECT_NE(line.find("  :  OK   ( 1 Bytes )"), std::string::npos);
    EXPECT_EQ(main.lbFilesDeleted->text().trimmed().remove(QLatin1Char(',')).toInt(), deleted);
    EXPECT_FALSE(main.RunActive());
    EXPECT_TRUE(answers_.Unexpected().empty());
}

// A run cancelled while its call hangs, then the window closed: the program
// ends although the run's thread does not come back.
TEST_F(RunThreadTest, ClosingEndsTheProgramWhileTheCancelledRunHangs) {
    TfrmMain& main = Open();
    bool ended = false;
    main.SetHungRunEnd(200, [&] { ended = true; });
    HeldDeletion held(1);
    AnswerStartWithYes();
    answers_.Press(QMessageBox::Yes);
    bool closedAtOnce = true;
    WhenTrue whileHeld([&] { return held.Held(); },
                       [&] {
                           QTest::mouseClick(main.cmdCancel, Qt::LeftButton);
                           closedAtOnce = main.close();
                           WaitUntil([&] { return ended; }, 30000);
                       });
    QTest::mouseClick(main.cmdStart, Qt::LeftButton);

    ASSERT_TRUE(whileHeld.Done());
    EXPECT_FALSE(closedAtOnce);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(main.isVisible());
    EXPECT_TRUE(main.RunThreadAlive());
    // The call returns at last: the thread ends by itself, deleting nothing more.
    held.Release();
    EXPECT_TRUE(WaitUntil([&] { return !main.RunThreadAlive(); }, 30000));
    EXPECT_EQ(held.AfterRelease(), 0);
    EXPECT_GT(FilesLeft(), 0);
}

// The last directory lies on a file system whose calls do not return: the
// window appears all the same, within the time limit of the directory
// change, and says that the directory could not be selected.
TEST_F(RunThreadTest, TheWindowAppearsWhenTheLastDirectoryHangs) {
    temp_.MakeDir("disk/hung");
    const std::string hung = temp_.Path("disk/hung");
    {
        EngineState state;
        state.Options.LastDirectory = hung;
        state.Options.ConfirmDelete = false;
        SettingsFile(ini_).SaveSettings(state);
    }
    // Shared with the hook: the threads that hang in it were given up and
    // leave it only after this test has returned.
    struct Hang {
        std::mutex Mutex;
        std::condition_variable Changed;
        bool Released = false;
    };
    auto hang = std::make_shared<Hang>();
    SetCheckpointHook([hang, hung](Checkpoint point, const std::string& name) {
        if (point != Checkpoint::BeforeEnterDirectory || name != hung) return;
        std::unique_lock<std::mutex> lock(hang->Mutex);
        hang->Changed.wait_for(lock, std::chrono::seconds(20), [&] { return hang->Released; });
    });
    answers_.Press(QMessageBox::Ok);
    QElapsedTimer clock;
    clock.start();
    TfrmMain& main = Open();
    const qint64 ms = clock.elapsed();
    {
        std::lock_guard<std::mutex> lock(hang->Mutex);
        hang->Released = true;
    }
    hang->Changed.notify_all();
    SetCheckpointHook({});

    EXPECT_LT(ms, 8000);
    EXPECT_TRUE(main.isVisible());
    ASSERT_EQ(answers_.SeenDialogs().size(), 1u);
    EXPECT_TRUE(answers_.SeenDialogs()[0].Text.startsWith("The last drive/directory"));
    EXPECT_NE(main.lstDirectory->Directory(), hung);
}

// A call on the file system that does not return until the test lets it
// go: the point and the name it is held at, the ticks of a window timer
// while it is held. Shared with the hook, since a thread given up while it
// hangs leaves the hook only after the test has returned.
struct HeldCall {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Released = false;
    bool Held = false;
    int Ticks = 0;

    void Release() {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Released = true;
        }
        Changed.notify_all();
    }
    void Tick() {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            ++Ticks;
        }
        Changed.notify_all();
    }
    bool WasHeld() {
        std::lock_guard<std::mutex> lock(Mutex);
        return Held;
    }
    bool IsHeld() {
        std::lock_guard<std::mutex> lock(Mutex);
        return Held && !Released;
    }
};

// Start looks at the confirmed directory once more, and that directory lies
// on a file system whose calls do not return: the window goes on handling
// its events, and after the time limit it says that the directory cannot be
// reached, as for one that is gone. Nothing is started or deleted.
TEST_F(RunThreadTest, AConfirmedDirectoryThatHangsAtStartIsRefusedWithoutHoldingTheWindow) {
    TfrmMain& main = Open();
    const std::string target = temp_.Path("disk/T");
    auto call = std::make_shared<HeldCall>();
    SetCheckpointHook([call, target](Checkpoint point, const std::string& name) {
        if (point != Checkpoint::BeforeOpenRoot || name != target) return;
        std::unique_lock<std::mutex> lock(call->Mutex);
        call->Held = true;
        call->Changed.wait_for(lock, std::chrono::seconds(30), [&] { return call->Released; });
    });
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [call] { call->Tick(); });
    tick.start(10);
    AnswerStartWithYes();
    int ticksAtTheMessage = 0;
    bool heldAtTheMessage = false;
    answers_.Then([&](QWidget* box) {
        {
            std::lock_guard<std::mutex> lock(call->Mutex);
            ticksAtTheMessage = call->Ticks;
        }
        heldAtTheMessage = call->IsHeld();
        QTest::mouseClick(static_cast<QMessageBox*>(box)->button(QMessageBox::Ok), Qt::LeftButton);
    });
    QTest::mouseClick(main.cmdStart, Qt::LeftButton);
    call->Release();
    SetCheckpointHook({});

    ASSERT_EQ(answers_.SeenDialogs().size(), 2u);
    EXPECT_EQ(answers_.SeenDialogs()[1].Text,
              QString::fromStdString("The directory  " + target +
                                     "  does not exist any more.\nNothing was deleted. Select "
                                     "another directory and press Start."));
    // The message came while the call still hung, and the window's timers
    // ran meanwhile.
    EXPECT_TRUE(heldAtTheMessage);
    EXPECT_GE(ticksAtTheMessage, 10);
    EXPECT_EQ(FilesLeft(), kFiles);
    EXPECT_FALSE(main.RunActive());
    EXPECT_TRUE(main.cmdStart->isEnabled());
    EXPECT_FALSE(main.cmdCancel->isVisible());
    EXPECT_TRUE(main.lbFilesFound->text().isEmpty());
    EXPECT_TRUE(answers_.Unexpected().empty());
}

// In all-drives mode the run selects each drive in the window. Entering the
// drive waits on its file system; while it waits, the window keeps handling
// its events, so a drive that answers late (within the limit of the
// directory change) is still selected.
TEST_F(RunThreadTest, SelectingADriveInAllDrivesModeWaitsOnTheRunsThread) {
    const std::string root = temp_.Path("disk");
    WriteSettings(root, {"*.BAK"}, [](CleanupOptions& o) {
        o.AllDrives = true;
        o.LokalHarddisks = true;
    });
    TfrmMain& main = Open();
    // Start-up selected the drive already; the run selects it once more.
    auto call = std::make_shared<HeldCall>();
    SetCheckpointHook([call, root](Checkpoint point, const std::string& name) {
        if (point != Checkpoint::BeforeEnterDirectory || name != root) return;
        std::unique_lock<std::mutex> lock(call->Mutex);
        if (call->Held) return;
        call->Held = true;
        // Let go once the window has handled a few of its timer's events.
        const int first = call->Ticks;
        call->Changed.wait_for(lock, std::chrono::seconds(20),
                               [&] { return call->Released || call->Ticks >= first + 5; });
    });
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [call] { call->Tick(); });
    tick.start(10);
    bool selectedDuringTheRun = false;
    WhenTrue selected(
        [&] { return main.Running() && call->WasHeld() && main.lstDirectory->Directory() == root; },
        [&] { selectedDuringTheRun = true; });
    AnswerStartWithYes();
    answers_.Press(QMessageBox::Ok);
    // Another directory is shown when Start is pressed, so that the run's
    // selection of the drive shows.
    ASSERT_TRUE(main.SelectDirectory(temp_.Path("disk/T")));
    QTest::mouseClick(main.cmdStart, Qt::LeftButton);
    call->Release();
    SetCheckpointHook({});

    EXPECT_TRUE(call->WasHeld());
    EXPECT_TRUE(selectedDuringTheRun);
    EXPECT_EQ(main.lstDirectory->Directory(), root);
    EXPECT_EQ(test::IniValue(Ini(), "LastDirectory"), root);
    EXPECT_EQ(FilesLeft(), 0);
    ASSERT_EQ(answers_.SeenDialogs().size(), 2u);
    EXPECT_TRUE(answers_.SeenDialogs()[1].Text.startsWith("Files found"));
    EXPECT_TRUE(answers_.Unexpected().empty());
}

// A window whose deletion question fails (a dialog that cannot be made, say)
// and whose posted calls wait for the test's thread, as they wait for the
// window's event loop.
class FailingWindow : public UserInterface {
public:
    void ProcessMessages() override {}
    void ShowProgressTitle() override {}
    DeletionAnswer ConfirmDeletion(const DeletionQuestion&) override {
        ++questions;
        throw std::runtime_error("no window for the question");
    }
    void ShowInformation(const std::string&) override {}
    std::string FormatNumber(int64_t value) override { return std::to_string(value); }
    void PostToUserInterface(std::function<void()> fn) override {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_.push_back(std::move(fn));
        changed_.notify_all();
    }
    // Runs what is posted until done() holds; false when nothing came in time.
    bool RunPostedUntil(const std::function<bool()>& done) {
        while (!done()) {
            std::function<void()> fn;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!changed_.wait_for(lock, std::chrono::seconds(10),
                                       [&] { return !posted_.empty(); }))
                    return false;
                fn = std::move(posted_.front());
                posted_.erase(posted_.begin());
            }
            fn();
        }
        return true;
    }
    int questions = 0;  // on the test's thread only

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::function<void()>> posted_;
};

// What fails on the window's thread fails the run: the walk does not go on
// to its next question, and the window gets the error when the run ends.
TEST(RunThreadInterface, AnErrorOnTheWindowsThreadEndsTheRunAndReachesTheWindow) {
    test::TempDir temp;
    temp.MakeFile("t/A.BAK", "a");
    temp.MakeFile("t/B.BAK", "b");
    EngineState state;
    state.Options.ConfirmDelete = true;
    state.PatternList = {"*.BAK"};
    FailingWindow window;
    RunThreadInterface runUi(window);
    MessagePump pump(runUi);
    Engine engine(state, runUi, pump);
    engine.PreparePatterns();
    RunThread run;
    bool ended = false;
    run.Start(
        runUi, [&] { WalkDirectory(engine, temp.Path("t")); }, [&] { ended = true; });
    ASSERT_TRUE(window.RunPostedUntil([&] { return ended; }));
    EXPECT_EQ(window.questions, 1);
    EXPECT_TRUE(temp.Exists("t/A.BAK"));
    EXPECT_TRUE(temp.Exists("t/B.BAK"));
    try {
        run.Join();
        ADD_FAILURE() << "the error did not reach the window";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "no window for the question");
    }
}

}  // namespace
}  // namespace tidora
