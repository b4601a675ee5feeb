// Google Benchmark timings of the per-entry steps of a run: what one entry
// costs in the matcher, the message pump, the status text and the log.
//
//   bench_micro [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/disposal/Disposal.h"
#include "engine/matching/Matcher.h"
#include "engine/run/EngineState.h"
#include "engine/run/MessagePump.h"

namespace {

class NoWindow : public tidora::UserInterface {
public:
    void ProcessMessages() override { ++runs; }
    void ShowProgressTitle() override {}
    tidora::DeletionAnswer ConfirmDeletion(const tidora::DeletionQuestion&) override {
        return tidora::DeletionAnswer::Yes;
    }
    void ShowInformation(const std::string&) override {}
    std::string FormatNumber(int64_t value) override { return std::to_string(value); }
    void PostToUserInterface(std::function<void()>) override {}
    long runs = 0;
};

const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = {
        "report00012.txt", "data00345.BAK", "img01234.jpg",  "notes00001",  "Mail00077.tmp",
        "cache00999.log",  "setup00012.h",  "main00042.cpp", ".hidden1234", "copy00001.Doc"};
    return names;
}

// Both patterns of the benchmark run against one name, as the disposal tries them.
void BM_MatchTwoPatterns(benchmark::State& st) {
    const std::string bak = tidora::NormalizePattern("*.BAK");
    const std::string tmp = tidora::NormalizePattern("*.TMP");
    size_t i = 0;
    for (auto _ : st) {
        const std::string& name = Names()[i++ % Names().size()];
        benchmark::DoNotOptimize(tidora::MatchFileName(bak, name) ||
                                 tidora::MatchFileName(tmp, name));
    }
}
BENCHMARK(BM_MatchTwoPatterns);

// Both patterns prepared, as a run matches every file: the list's one pass at
// the first dot, else each prepared pattern.
void BM_MatchPreparedList(benchmark::State& st) {
    const std::vector<tidora::MatchPattern> patterns = {
        tidora::MatchPattern(tidora::NormalizePattern("*.BAK")),
        tidora::MatchPattern(tidora::NormalizePattern("*.TMP"))};
    const tidora::PatternLeads leads(patterns);
    size_t i = 0;
    for (auto _ : st) {
        const std::string& name = Names()[i++ % Names().size()];
        benchmark::DoNotOptimize(tidora::MatchesAnyPattern(patterns, leads, name, {}));
    }
}
BENCHMARK(BM_MatchPreparedList);

// Each prepared pattern in turn, as a list that is not all *.EXT is tried.
void BM_MatchPreparedEach(benchmark::State& st) {
    const tidora::MatchPattern bak(tidora::NormalizePattern("*.BAK"));
    const tidora::MatchPattern tilde(tidora::NormalizePattern("~*.*"));
    size_t i = 0;
    for (auto _ : st) {
        const std::string& name = Names()[i++ % Names().size()];
        const size_t dot = tidora::FirstDot(name);
        benchmark::DoNotOptimize(tidora::MatchFileName(bak, name, dot) ||
                                 tidora::MatchFileName(tilde, name, dot));
    }
}
BENCHMARK(BM_MatchPreparedEach);

// The pump call made at every entry.
void BM_PumpRun(benchmark::State& st) {
    NoWindow window;
    tidora::MessagePump pump(window);
    for (auto _ : st) pump.Run();
}
BENCHMARK(BM_PumpRun);

void BM_StatusSetEntry(benchmark::State& st) {
    tidora::StatusText status;
    const std::string dir = "/home/user/projects/report_3/data_11/cache_2";
    size_t i = 0;
    for (auto _ : st) status.SetEntry(dir, Names()[i++ % Names().size()]);
}
BENCHMARK(BM_StatusSetEntry);

// One log line as the disposal writes it (replace the last line, append the one-space line).
void BM_WriteLogLine(benchmark::State& st) {
    tidora::EngineState state;
    const std::string line =
        "/home/user/projects/report_3/data_11/cache_2/data00345.BAK  :  OK   ( 1,234 Bytes )";
    for (auto _ : st) {
        tidora::WriteLogLine(state, line);
        if (state.Counters.LogLine >= 1000000) {
            st.PauseTiming();
            state.Log.Clear();
            state.Counters.LogLine = 0;
            st.ResumeTiming();
        }
    }
}
BENCHMARK(BM_WriteLogLine);

}  // namespace

BENCHMARK_MAIN();
