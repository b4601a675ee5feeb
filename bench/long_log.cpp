// A run log of 1,000,000 lines: the memory it adds and the time per line,
// written as the disposal writes it (the line at LogLine, then a one-space
// line below it). With the window built, the log goes through the main
// window's own list model and view, with messages let run through the
// message pump as in a run; the view is then scrolled to several places to
// check it stays usable.
//
// With --reader the log is then read as a screen reader reads it, through
// the view's accessibility interface: the number of lines, then the last,
// the middle and the first line by name. Run it under the accessibility bus
// (see README) to have the platform bridge and a listening client as well.
//
//   bench_long_log [--lines N] [--engine-only] [--reader]
//   QT_QPA_PLATFORM=offscreen bench_long_log     (the window's Memo1)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchTree.h"
#include "bench/MessageRunProbe.h"
#include "engine/CleanupRun.h"
#include "engine/disposal/Disposal.h"
#include "engine/run/EngineState.h"
#include "engine/run/MessagePump.h"

#ifdef TIDORA_BENCH_WITH_UI
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <filesystem>

#include "bench/EventGapProbe.h"
#include "ui/RunLogModel.h"
#include "ui/RunLogView.h"
#include "ui/TidoraApplication.h"
#include "ui/TidoraWindows.h"
#endif

namespace {

// Log lines shaped like those of a real run: a path of four to six
// components below a home directory, then the verdict with a size.
class LineMaker {
public:
    std::string Next(size_t i) {
        static const char* const words[] = {"report", "data",  "img",  "notes", "build", "cache",
                                            "main",   "setup", "file", "copy",  "draft", "Mail"};
        uint64_t h = (i + 1) * 0x9e3779b97f4a7c15ULL;
        std::string line = "/home/user";
        const int depth = 3 + static_cast<int>(h % 3);
        for (int d = 0; d < depth; ++d) {
            h = h * 6364136223846793005ULL + 1442695040888963407ULL;
            line += '/';
            line += words[(h >> 33) % 12];
            line += '_';
            line += std::to_string((h >> 40) % 20);
        }
        char tail[96];
        std::snprintf(tail, sizeof tail, "/%s%05zu.bak  :  OK   ( %d,%03d Bytes )", words[i % 12],
                      i % 100000, static_cast<int>((h >> 20) % 4),
                      static_cast<int>((h >> 8) % 1000));
        line += tail;
        return line;
    }
};

class NoWindow : public tidora::UserInterface {
public:
    void ProcessMessages() override {}
    void ShowProgressTitle() override {}
    tidora::DeletionAnswer ConfirmDeletion(const tidora::DeletionQuestion&) override {
        return tidora::DeletionAnswer::Yes;
    }
    void ShowInformation(const std::string&) override {}
    std::string FormatNumber(int64_t value) override { return std::to_string(value); }
    void PostToUserInterface(std::function<void()>) override {}
};

struct Result {
    tidora_bench::Stopwatch Watch;
    double Seconds = 0;
    long RssBeforeKb = 0;
    long RssAfterKb = 0;
    size_t TextBytes = 0;
    double LongestGapMs = 0;
};

// Writes the lines; a pump with the given interval lets the window's
// messages run as the walk does, once per line.
Result WriteLines(tidora::EngineState& state, tidora::UserInterface& window,
                  std::chrono::microseconds interval, size_t lines) {
    tidora_bench::MessageRunProbe probe(window);
    tidora::MessagePump pump(probe);
    pump.SetInterval(interval);
    LineMaker maker;
    // The line texts are made beforehand so that only the log is measured.
    std::vector<std::string> texts;
    texts.reserve(4096);
    for (size_t i = 0; i < 4096; ++i) texts.push_back(maker.Next(i));
    Result r;
    for (size_t i = 0; i < lines; ++i) r.TextBytes += texts[i % texts.size()].size();
    r.RssBeforeKb = tidora_bench::CurrentRssKb();
    r.Watch.Start();
    const double start = tidora_bench::Stopwatch::Now();
    probe.Reset();
    for (size_t i = 0; i < lines; ++i) {
        tidora::WriteLogLine(state, texts[i % texts.size()]);
        pump.Run();
    }
    tidora::FinishRunLog(state);
    pump.RunNow();
    r.Seconds = tidora_bench::Stopwatch::Now() - start;
    r.Watch.Stop();
    r.RssAfterKb = tidora_bench::CurrentRssKb();
    r.LongestGapMs = probe.LongestGapMs();
    return r;
}

void PrintResult(const char* name, const Result& r, size_t lines, const tidora::EngineState& state,
                 const std::string& extra) {
    const double addedMb = static_cast<double>(r.RssAfterKb - r.RssBeforeKb) / 1024.0;
    char figures[512];
    std::snprintf(figures, sizeof figures,
                  "lines=%zu log_lines=%zu ns_per_line=%.1f added_mb=%.1f text_mb=%.1f "
                  "log_buffer_mb=%.1f avg_line_bytes=%.1f%s%s",
                  lines, state.Log.Count(), r.Seconds * 1e9 / static_cast<double>(lines), addedMb,
                  static_cast<double>(r.TextBytes) / 1048576.0,
                  static_cast<double>(state.Log.MemoryBytes()) / 1048576.0,
                  static_cast<double>(r.TextBytes) / static_cast<double>(lines),
                  extra.empty() ? "" : " ", extra.c_str());
    r.Watch.Print(name, figures);
}

int RunEngineOnly(size_t lines) {
    NoWindow window;
    tidora::EngineState state;
    state.Log.Clear();
    const Result r = WriteLines(state, window, tidora::MessagePump(window).Interval(), lines);
    char extra[64];
    std::snprintf(extra, sizeof extra, "longest_gap_ms=%.3f", r.LongestGapMs);
    PrintResult("long_log_engine", r, lines, state, extra);
    return 0;
}

#ifdef TIDORA_BENCH_WITH_UI
// Reads the log through its accessibility interface; the figures go to extra.
std::string ReadAsScreenReader(QAbstractItemView* view) {
    const double start = tidora_bench::Stopwatch::Now();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    const int count = list ? list->childCount() : -1;
    size_t read = 0;
    bool named = count > 0;
    for (const int row : {count - 1, count / 2, 0}) {
        QAccessibleInterface* line = row >= 0 && list ? list->child(row) : nullptr;
        const QString name = line ? line->text(QAccessible::Name) : QString();
        named = named && (row == count - 1 || !name.isEmpty());
        read += static_cast<size_t>(name.size());
    }
    const double took = tidora_bench::Stopwatch::Now() - start;
    char figures[256];
    std::snprintf(figures, sizeof figures,
                  " accessibility_active=%s reader_rows=%d reader_named=%s reader_chars=%zu "
                  "reader_ms=%.3f",
                  QAccessible::isActive() ? "yes" : "no", count, named ? "yes" : "no", read,
                  took * 1000.0);
    return figures;
}

int RunWindow(int argc, char** argv, size_t lines, bool reader) {
    char settingsDir[] = "/tmp/tidora-bench-settings.XXXXXX";
    if (mkdtemp(settingsDir) == nullptr) return 1;
    tidora::TidoraApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    tidora::TidoraWindows windows =
        tidora::CreateWindows(tidora::SystemDrives(), std::string(settingsDir) + "/Tidora.INI");
    tidora::TfrmMain& main = *windows.frmMain;
    main.show();
    QCoreApplication::processEvents();

    tidora::EngineState& state = main.State();
    state.Log.Clear();
    main.SyncFromState();
    tidora_bench::EventGapProbe eventGaps;
    eventGaps.Start();
    const Result r = WriteLines(state, main, main.Pump().Interval(), lines);
    eventGaps.Stop();

    // Scrolls to several places, each followed by a repaint; each must show its row.
    QAbstractItemView* view = main.logView;
    const int rows = main.logModel->rowCount();
    std::string scrolls;
    bool allShown = true;
    double worst = 0;
    for (double at : {0.0, 0.25, 0.5, 0.75, 1.0, 0.1}) {
        const int row = std::min(rows - 1, static_cast<int>(at * (rows - 1)));
        const double start = tidora_bench::Stopwatch::Now();
        view->scrollTo(main.logModel->index(row), QAbstractItemView::PositionAtTop);
        view->viewport()->repaint();
        QCoreApplication::processEvents();
        const double took = tidora_bench::Stopwatch::Now() - start;
        worst = std::max(worst, took);
        const QModelIndex top = view->indexAt(QPoint(2, 2));
        // At the end the last row may sit lower than the top.
        const bool shown =
            view->visualRect(main.logModel->index(row)).intersects(view->viewport()->rect());
        allShown = allShown && shown && top.isValid();
        scrolls +=
            (scrolls.empty() ? "" : ",") + std::to_string(row) + (shown ? ":ok" : ":NOT-SHOWN");
    }
    // A page down with the scroll bar, as a user drags it.
    const double start = tidora_bench::Stopwatch::Now();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 3);
    view->viewport()->repaint();
    QCoreApplication::processEvents();
    worst = std::max(worst, tidora_bench::Stopwatch::Now() - start);

    char extra[512];
    std::snprintf(extra, sizeof extra,
                  "platform=%s rows=%d scrollable=%s worst_scroll_ms=%.2f longest_gap_ms=%.3f "
                  "longest_event_gap_ms=%.3f "
                  "scrolled_to=%s",
                  QGuiApplication::platformName().toUtf8().constData(), rows,
                  allShown ? "yes" : "no", worst * 1000.0, r.LongestGapMs, eventGaps.LongestMs(),
                  scrolls.c_str());
    std::string figures = extra;
    if (reader) figures += ReadAsScreenReader(view);
    PrintResult("long_log_window", r, lines, state, figures);
    std::error_code ignored;
    std::filesystem::remove_all(settingsDir, ignored);
    return allShown ? 0 : 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    size_t lines = 1000000;
    bool engineOnly = false;
    bool reader = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lines") == 0 && i + 1 < argc) {
            lines = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--engine-only") == 0) {
            engineOnly = true;
        } else if (std::strcmp(argv[i], "--reader") == 0) {
            reader = true;
        } else {
            std::fprintf(stderr, "usage: bench_long_log [--lines N] [--engine-only] [--reader]\n");
            return 2;
        }
    }
#ifdef TIDORA_BENCH_WITH_UI
    if (!engineOnly) return RunWindow(argc, argv, lines, reader);
#endif
    (void)engineOnly;
    (void)reader;
    return RunEngineOnly(lines);
}
