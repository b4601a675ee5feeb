#include "engine/walking/Count.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/FileSystem.h"
#include "engine/walking/DirectoryStack.h"

namespace tidora {

namespace {

// Directory handles one count keeps open at once: an eighth of the walk's
// budget (which is sized from the process's limit), at least 4 and at most
// 16. The count runs beside the walk and the window, so it takes the smaller
// share; deeper ancestors are parked and opened again from their child on
// the way back up.
size_t CountHandleBudget() {
    return std::clamp<size_t>(DirectoryHandleBudget() / 8, 4, 16);
}

bool StopRequested(const std::atomic<bool>* stop) {
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// The subdirectories of one directory of the count's stack, to go into.
struct Level {
    std::vector<DirectoryEntry> Children;
    size_t Next = 0;
};

class Counter {
public:
    Counter(const std::atomic<bool>* stop, const RunFilters* protection)
        : stop_(stop), protection_(protection), stack_(StackPolicy(stop)) {}

    int64_t Run(const std::string& root) {
        // The root counts even when it cannot be listed.
        count_ = 1;
        Directory start = Directory::OpenRoot(root);
        if (protection_ && protection_->ProtectsStart(root, start)) return count_;
        if (!Enter(std::move(start))) return count_;
        while (!stack_.Empty()) {
            if (StopRequested(stop_)) break;
            Level& level = levels_.back();
            if (level.Next == level.Children.size()) {
                if (!Leave()) break;
                continue;
            }
            const DirectoryEntry& child = level.Children[level.Next++];
            // Counted from its parent's listing, and nothing below it to count:
            // most directories of a tree are such leaves, and listing them
            // beside the walk slows the walk down.
            if (stack_.Top().HasNoSubdirectories(child)) continue;
            Directory opened = stack_.OpenChild(child);
            // Counted from its parent's listing; never gone into.
            if (protection_ && protection_->ProtectsDirectory(child.Name, opened)) continue;
            if (!Enter(std::move(opened))) break;
        }
        return count_;
    }

private:
    // The count runs beside the walk and the window, which take from the
    // same limit and let go of what they hold soon: a directory is never
    // passed over for want of handles. The count waits for them, a little
    // longer each time, until it is stopped.
    static DirectoryStack::Policy StackPolicy(const std::atomic<bool>* stop) {
        return DirectoryStack::Policy{
            .Budget = CountHandleBudget(),
            .WaitForHandles =
                [stop](int waits) {
                    if (StopRequested(stop)) return false;
                    // 1, 2, 4 ... ms, at most 50.
                    std::this_thread::sleep_for(
                        std::chrono::milliseconds(std::min(1 << std::min(waits, 6), 50)));
                    return true;
                },
        };
    }

    // Lists dir once, counting its subdirectories and keeping those to go
    // into; the listing is closed before any child is opened, so the number
    // of open handles depends on the depth only. False when stopped.
    bool Enter(Directory dir) {
        // A child that cannot be opened (gone, no access, now a link, a mount
        // point) was counted from its parent's listing and has nothing below,
        // and so has a directory the count is already inside.
        if (!dir.IsOpen()) return true;
        if (!stack_.Push(std::move(dir))) {
            stack_.Pop();
            return true;
        }
        Level& level = levels_.emplace_back();
        {
            DirectoryListing listing = stack_.Top().List(kMaskWithHiddenAndSystem);
            DirectoryListing::Name listed;
            while (listing.Peek(listed)) {
                // "." and ".." and every name that begins with "." are never
                // gone into, and so not counted either.
                if ((listed.Attributes & faDirectory) != 0 && !listed.Text.empty() &&
                    listed.Text[0] != '.') {
                    ++count_;
                    listing.Take(level.Children.emplace_back());
                }
                if (StopRequested(stop_)) return false;
            }
        }
        if (level.Children.empty()) return Leave();
        return true;
    }

    // The deepest directory is done: back to its parent. False when the
    // parent cannot be reached as itself any more (it was moved meanwhile);
    // every directory above it is parked too, so the count ends there.
    bool Leave() {
        levels_.pop_back();
        return stack_.Pop();
    }

    const std::atomic<bool>* stop_;
    const RunFilters* protection_;
    int64_t count_ = 0;
    // One level per directory of the stack.
    std::vector<Level> levels_;
    DirectoryStack stack_;
};

// What one count shares between its thread and the window. Held by both
// through a shared_ptr, so that a thread which outlives its CountTasks (one
// that would not stop) touches nothing that was freed.
struct CountRecord {
    CountRecord(std::string root, std::shared_ptr<const RunFilters> protection)
        : Root(std::move(root)), Protection(std::move(protection)) {}

    const std::string Root;
    const std::shared_ptr<const RunFilters> Protection;  // may be null
    std::atomic<bool> Stop{false};

    std::mutex Mutex;
    std::condition_variable EndedChanged;
    // Under Mutex. The thread sets Ended last; once Stop is set under Mutex
    // the thread neither stores a result nor posts anything.
    bool Ended = false;
    bool HasResult = false;
    int64_t Result = 0;
};

}  // namespace

int64_t CountDirectories(const std::string& root, const std::atomic<bool>* stop,
                         const RunFilters* protection) {
    return Counter(stop, protection).Run(root);
}

struct CountTasks::Impl {
    Impl(EngineState& state, UserInterface& ui) : State(state), Ui(ui) {}

    struct Task {
        std::shared_ptr<CountRecord> Record;
        std::thread Thread;
    };

    static bool HasEnded(CountRecord& record) {
        std::lock_guard<std::mutex> lock(record.Mutex);
        return record.Ended;
    }

    // Joins the threads that have ended; they only return from here on.
    void Reap() {
        for (size_t i = 0; i < Tasks.size();) {
            if (HasEnded(*Tasks[i].Record)) {
                if (Tasks[i].Thread.joinable()) Tasks[i].Thread.join();
                Tasks.erase(Tasks.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }

    EngineState& State;
    UserInterface& Ui;
    bool Skipping = false;
    std::vector<Task> Tasks;
    // The latest StartCount: only its completion moves the meter.
    std::shared_ptr<CountRecord> Current;
};

namespace {

// The completion, on the window's thread. The record's own Stop decides,
// because StopAllCounts may have run between the post and this call.
void Complete(const std::weak_ptr<CountTasks::Impl>& owner,
              const std::shared_ptr<CountRecord>& record) {
    std::shared_ptr<CountTasks::Impl> impl = owner.lock();
    if (!impl || record->Stop.load() || impl->Current != record) return;
    int64_t result = 0;
    {
        std::lock_guard<std::mutex> lock(record->Mutex);
        result = record->Result;
    }
    // The run may be changing the meter on its own thread.
    std::lock_guard<std::recursive_mutex> lock(impl->State.Lock);
    impl->State.Progress.DirCountResult = result;
    impl->State.Progress.Meter.SetTotal(result);
}

void Fail(const std::weak_ptr<CountTasks::Impl>& owner, const std::shared_ptr<CountRecord>& record,
          const std::string& text) {
    std::shared_ptr<CountTasks::Impl> impl = owner.lock();
    if (!impl || record->Stop.load()) return;
    impl->Ui.ShowInformation(text);
}

void RunCount(std::shared_ptr<CountRecord> record, UserInterface* ui,
              std::weak_ptr<CountTasks::Impl> owner) {
    // The count only fills in the meter's total. On a busy machine its thread
    // gives way to the walk's, which does the work the user waits for: with
    // all cores taken, the two may otherwise share one and the walk waits its
    // turn.
    LowerThisThreadsPriority();
    int64_t result = 0;
    bool counted = false;
    std::string error;
    try {
        result = CountDirectories(record->Root, &record->Stop, record->Protection.get());
        counted = true;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "The directory count failed.";
    }

    std::lock_guard<std::mutex> lock(record->Mutex);
    // Posting under the lock: once the window has set Stop (under the same
    // lock) this thread never reaches the window again, even when it was
    // left running.
    if (!record->Stop.load()) {
        try {
            if (counted) {
                record->Result = result;
                record->HasResult = true;
                ui->PostToUserInterface([owner, record] { Complete(owner, record); });
            } else {
                // A failed count leaves the estimate as the meter's total: a
                // total of 1 would show a full meter for the rest of the walk.
                ui->PostToUserInterface([owner, record, error] { Fail(owner, record, error); });
            }
        } catch (...) {
            // Nothing could be queued (no memory): the meter keeps its estimate.
        }
    }
    record->Ended = true;
    record->EndedChanged.notify_all();
}

}  // namespace

CountTasks::CountTasks(EngineState& state, UserInterface& ui)
    : impl_(std::make_shared<Impl>(state, ui)) {}

CountTasks::~CountTasks() {
    StopAllCounts();
    for (Impl::Task& task : impl_->Tasks) {
        bool ended = false;
        {
            std::lock_guard<std::mutex> lock(task.Record->Mutex);
            task.Record->Stop = true;
            ended = task.Record->Ended;
        }
        // A thread that would not stop holds its record alive and touches
        // nothing else; it is left to end on its own.
        if (ended) {
            task.Thread.join();
        } else {
            task.Thread.detach();
        }
    }
    // Completions still queued find Stop set, or no owner any more.
    if (impl_->Current) impl_->Current->Stop = true;
}

void CountTasks::StartCount(const std::string& root, std::shared_ptr<const RunFilters> protection) {
    Impl& impl = *impl_;
    if (impl.Skipping) return;
    impl.Reap();
    auto record = std::make_shared<CountRecord>(root, std::move(protection));
    impl.Current = record;
    impl.Tasks.reserve(impl.Tasks.size() + 1);  // no throw once the thread runs
    try {
        std::thread thread(RunCount, record, &impl.Ui, std::weak_ptr<Impl>(impl_));
        impl.Tasks.push_back(Impl::Task{.Record = record, .Thread = std::move(thread)});
    } catch (const std::exception& e) {
        // No thread could be started: reported like a count that failed.
        record->Ended = true;
        std::weak_ptr<Impl> owner(impl_);
        std::string text = e.what();
        impl.Ui.PostToUserInterface([owner, record, text] { Fail(owner, record, text); });
    }
}

void CountTasks::SkipCounts() {
    impl_->Skipping = true;
}

int64_t CountTasks::CurrentResult() const {
    const std::shared_ptr<CountRecord>& record = impl_->Current;
    if (!record) return 0;
    std::lock_guard<std::mutex> lock(record->Mutex);
    return record->HasResult ? record->Result : 0;
}

int CountTasks::RunningCountTasks() const {
    int running = 0;
    for (const Impl::Task& task : impl_->Tasks) {
        if (!Impl::HasEnded(*task.Record)) ++running;
    }
    return running;
}

bool CountTasks::StopAllCounts() {
    Impl& impl = *impl_;
    bool allEnded = true;
    for (Impl::Task& task : impl.Tasks) {
        CountRecord& record = *task.Record;
        std::unique_lock<std::mutex> lock(record.Mutex);
        if (record.Ended) continue;
        // The thread sees the flag after its current entry. Waiting up to a
        // second covers a slow system call; the predicate's last check is the
        // second try. A thread still busy then is given up on: with Stop set it
        // will store and post nothing when it does end.
        record.Stop = true;
        if (!record.EndedChanged.wait_for(lock, std::chrono::milliseconds(1000),
                                          [&record] { return record.Ended; })) {
            allEnded = false;
        }
    }
    impl.Reap();
    return allEnded;
}

}  // namespace tidora
