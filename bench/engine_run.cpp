// The engine alone: one cleanup target as the Start button runs it - the real
// walk, matcher, disposal, run log and background count - with a window that
// does nothing but run the messages posted to it.
//
//   bench_engine_run DIR
//
// Deletes *.BAK and *.TMP below DIR, subdirectories included, confirmation
// off, hidden and read-only files included (so that it deletes what the
// floor and find delete).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchTree.h"
#include "bench/MessageRunProbe.h"
#include "engine/CleanupRun.h"
#include "engine/run/Engine.h"
#include "engine/run/MessagePump.h"
#include "engine/walking/Count.h"
#include "engine/walking/ParallelWalk.h"
#include "engine/walking/Walk.h"

namespace {

class QuietWindow : public tidora::UserInterface {
public:
    void ProcessMessages() override {
        ++messageRuns_;
        std::vector<std::function<void()>> ready;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ready.swap(posted_);
        }
        for (auto& fn : ready) fn();
    }
    void ShowProgressTitle() override {}
    tidora::DeletionAnswer ConfirmDeletion(const tidora::DeletionQuestion&) override {
        return tidora::DeletionAnswer::Yes;
    }
    void ShowInformation(const std::string& text) override { lastMessage_ = text; }
    std::string FormatNumber(int64_t value) override {
        // Thousands separated by commas, as the window's English locale does.
        std::string digits = std::to_string(value < 0 ? -value : value);
        std::string out;
        for (size_t i = 0; i < digits.size(); ++i) {
            if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
            out += digits[i];
        }
        return value < 0 ? "-" + out : out;
    }
    void PostToUserInterface(std::function<void()> fn) override {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_.push_back(std::move(fn));
    }

    long MessageRuns() const { return messageRuns_; }
    const std::string& LastMessage() const { return lastMessage_; }

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> posted_;
    long messageRuns_ = 0;
    std::string lastMessage_;
};

}  // namespace

int main(int argc, char** argv) {
    // --no-count: the walk alone, without the background count beside it,
    // to see what the count costs the walk.
    // --filters: every kind of filter set, each letting every match through
    // (a size limit no file reaches, protected names the tree does not hold,
    // a protected path outside it), to see what looking costs.
    // --threads N: the walk on N threads (the window's default
    // is about one per core, at most eight; 1 is the one-thread run).
    bool noCount = false;
    bool filters = false;
    size_t threads = tidora::DefaultDeletionThreads();
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--no-count") == 0) {
            noCount = true;
        } else if (std::strcmp(argv[i], "--filters") == 0) {
            filters = true;
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 2 < argc) {
            threads = static_cast<size_t>(std::max(1, std::atoi(argv[++i])));
        } else {
            argc = 0;
        }
    }
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: bench_engine_run [--no-count] [--filters] [--threads N] DIR\n");
        return 2;
    }
    const std::string root = argv[argc - 1];

    QuietWindow window;
    tidora::EngineState state;
    state.Options.IncludeSubdirs = true;
    state.Options.ConfirmDelete = false;
    state.Options.IncludeHiddenFiles = true;
    state.Options.IncludeReadOnlyFiles = true;
    state.SearchAttributeMask = tidora::kMaskWithHidden;
    state.PatternList = {"*.BAK", "*.TMP"};
    if (filters) {
        state.Filters.MaxSize = {1, tidora::SizeUnit::GB};
        state.Filters.ProtectedDirectories = {".git", ".hg", ".svn", "/proc"};
    }

    tidora_bench::MessageRunProbe probe(window);
    tidora::MessagePump pump(probe);
    tidora::Engine engine(state, window, pump);
    engine.DeletionThreads = threads;
    tidora::CountTasks counts(state, window);

    tidora_bench::Stopwatch watch;
    // What the Start handler does around the target, without the controls.
    state.Log.Clear();
    state.Flags.AbortRequested = false;
    state.Flags.Running = true;
    state.Counters = tidora::RunCounters{};
    engine.PreparePatterns();
    probe.Reset();
    if (noCount) {
        tidora::WalkDirectory(engine, root);
    } else {
        tidora::ProcessTarget(engine, counts, root, tidora::kDriveFixed, {});
    }
    tidora::FinishRunLog(state);
    state.Status.Clear();
    state.Flags.Running = false;
    pump.RunNow();
    window.ShowInformation(
        tidora::TotalsMessage(state.Counters, [&](int64_t v) { return window.FormatNumber(v); }));
    state.Progress.Meter.SetCompleted(0);
    watch.Stop();

    const double gapMs = probe.LongestGapMs();
    char extra[256];
    std::snprintf(extra, sizeof extra,
                  "deleted=%lld found=%lld bytes=%lld log_lines=%zu dirs_done=%lld "
                  "dir_count=%lld message_runs=%ld longest_gap_ms=%.3f threads=%zu",
                  static_cast<long long>(state.Counters.FilesDeleted),
                  static_cast<long long>(state.Counters.FilesFound),
                  static_cast<long long>(state.Counters.BytesDeleted), state.Log.Count(),
                  static_cast<long long>(state.Progress.DirsDone),
                  static_cast<long long>(state.Progress.DirCountResult), window.MessageRuns(),
                  gapMs, threads);
    watch.Print(filters ? (noCount ? "engine_no_count_filters" : "engine_filters")
                        : (noCount ? "engine_no_count" : "engine"),
                extra);
    return state.Counters.FilesDeleted == state.Counters.FilesFound ? 0 : 1;
}
