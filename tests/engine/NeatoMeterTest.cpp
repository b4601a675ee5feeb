/*
 * Drives a fresh TNeatoMeter through short scripts of setter calls and compares the completed
 * count, total and percentage it ends with. Each table row holds one script and its expected end
 * state, so a new case needs only a new row.
 */
#include "engine/run/NeatoMeter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tidora {
namespace {

// Steps run in list order, and order matters: a later total can clamp a completed value set
// earlier.
struct MeterStep {
    enum Kind { Total, Completed } What;
    int64_t Value;
};

struct MeterCase {
    const char* Name;
    std::vector<MeterStep> Steps;
    // Expected readings after the last step; values in between are not checked.
    int64_t Completed;
    int64_t Total;
    int Percent;
};

TEST(NeatoMeterTest, ClampsAndRoundsAsTheWindowShowsIt) {
    using S = MeterStep;
    // Percentages drop the fraction: 3001 of 5000 is 60.02, expected as 60. Completed 50 set
    // before total 20 must end as 20, so a new meter has to accept at least 20.
    const std::vector<MeterCase> cases = {
        {"part of the estimate", {{S::Total, 2000}, {S::Completed, 500}}, 500, 2000, 25},
        {"completed beyond total is clamped",
         {{S::Total, 2000}, {S::Completed, 2500}},
         2000,
         2000,
         100},
        {"total 0 is stored as 1", {{S::Total, 0}, {S::Completed, 5}}, 1, 1, 100},
        {"a smaller total clamps completed", {{S::Completed, 50}, {S::Total, 20}}, 20, 20, 100},
        {"a larger total keeps completed",
         {{S::Total, 10}, {S::Completed, 10}, {S::Total, 40}},
         10,
         40,
         25},
        {"percent rounds down", {{S::Total, 3}, {S::Completed, 2}}, 2, 3, 66},
        {"nothing done", {{S::Total, 2000}, {S::Completed, 0}}, 0, 2000, 0},
        // A tree larger than the estimate: full until the count arrives,
        // then the true fraction as the walk goes on.
        {"count larger than estimate",
         {{S::Total, 2000}, {S::Completed, 3000}, {S::Total, 5000}, {S::Completed, 3001}},
         3001,
         5000,
         60},
        {"beyond 32 bits",
         {{S::Total, 6'000'000'000}, {S::Completed, 3'000'000'000}},
         3'000'000'000,
         6'000'000'000,
         50},
    };
    for (const MeterCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TNeatoMeter meter;
        for (const MeterStep& step : c.Steps) {
            // Any kind other than Total goes to SetCompleted, so a new Kind needs its own branch.
            if (step.What == S::Total) {
                meter.SetTotal(step.Value);
            } else {
                meter.SetCompleted(step.Value);
            }
        }
        EXPECT_EQ(meter.Completed(), c.Completed);
        EXPECT_EQ(meter.Total(), c.Total);
        EXPECT_EQ(meter.Percent(), c.Percent);
    }
}

}  // namespace
}  // namespace tidora
