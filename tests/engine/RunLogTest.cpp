#include "engine/run/RunLog.h"

#include <gtest/gtest.h>

namespace tidora {
namespace {

TEST(RunLog, ReplacesAndAppendsLinesLikeATextControl) {
    RunLog log;
    log.SetLine(0, "first");  // an empty log gets its line created
    log.Append(" ");
    log.SetLine(1, "second");
    log.Append(" ");
    ASSERT_EQ(log.Count(), 3u);
    EXPECT_EQ(log.Line(0), "first");
    EXPECT_EQ(log.Line(1), "second");
    EXPECT_EQ(log.Line(2), " ");

    log.SetLine(0, "a much longer first line");  // a middle line moves the rest
    EXPECT_EQ(log.Line(0), "a much longer first line");
    EXPECT_EQ(log.Line(1), "second");
    log.SetLine(2, "");
    EXPECT_EQ(log.Line(2), "");
    EXPECT_EQ(log.Line(3), "");  // past the end reads empty

    log.SetLine(5, "far");  // lines up to it come into being empty
    EXPECT_EQ(log.Count(), 6u);
    EXPECT_EQ(log.Line(4), "");
    EXPECT_EQ(log.Line(5), "far");
}

TEST(RunLog, ReportsTheLowestChangedLineOnce) {
    RunLog log;
    log.Append("a");
    log.Append("b");
    auto changes = log.TakeChanges();
    EXPECT_EQ(changes.FirstChanged, 0u);
    EXPECT_FALSE(changes.Cleared);
    EXPECT_EQ(log.TakeChanges().FirstChanged, std::string_view::npos);

    log.SetLine(1, "B");
    log.Append("c");
    EXPECT_EQ(log.TakeChanges().FirstChanged, 1u);

    log.Clear();
    log.Append("new");
    changes = log.TakeChanges();
    EXPECT_TRUE(changes.Cleared);
    EXPECT_EQ(log.Count(), 1u);
}

}  // namespace
}  // namespace tidora
