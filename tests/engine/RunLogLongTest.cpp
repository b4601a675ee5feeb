// A log long enough to fill several of the run log's text blocks: lines on
// both sides of a block boundary must read back exactly, however they were
// written or replaced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/run/RunLog.h"

namespace tidora {
namespace {

std::string LineText(size_t i) {
    // Lengths vary so that the boundaries fall at different places in a line.
    return "/home/user/dir_" + std::to_string(i % 97) + "/file" + std::to_string(i) +
           std::string(i % 61, 'x') + ".bak  :  OK   ( " + std::to_string(i) + " Bytes )";
}

TEST(RunLogLong, LinesAcrossBlocksReadBackAsWritten) {
    RunLog log;
    // The same lines written in one call each, as the disposal writes them.
    RunLog joined;
    std::vector<std::string> expected;
    // The line at the end, then a one-space line below it.
    const size_t lines = 150000;  // about 16 MB of text
    for (size_t i = 0; i < lines; ++i) {
        expected.push_back(LineText(i));
        log.SetLine(i, expected.back());
        log.Append(" ");
        joined.SetLineAndAppend(i, expected.back(), " ");
    }
    ASSERT_EQ(log.Count(), lines + 1);
    ASSERT_EQ(joined.Count(), lines + 1);
    for (size_t i = 0; i < lines; ++i) {
        ASSERT_EQ(log.Line(i), expected[i]) << "line " << i;
        ASSERT_EQ(joined.Line(i), expected[i]) << "line " << i;
    }
    EXPECT_EQ(log.Line(lines), " ");
    EXPECT_EQ(joined.Line(lines), " ");
    EXPECT_EQ(joined.TakeChanges().FirstChanged, 0u);

    // A middle line, and a last line larger than a whole block, in one call.
    joined.SetLineAndAppend(3, "third", "appended");
    EXPECT_EQ(joined.Line(3), "third");
    EXPECT_EQ(joined.Line(4), expected[4]);
    EXPECT_EQ(joined.Line(lines + 1), "appended");
    EXPECT_EQ(joined.TakeChanges().FirstChanged, 3u);
    const std::string block(5u << 20, 'B');
    joined.SetLineAndAppend(lines + 1, block, " ");
    EXPECT_EQ(joined.Line(lines + 1), block);
    EXPECT_EQ(joined.Line(lines + 2), " ");
    EXPECT_EQ(joined.Line(lines), " ");
    joined.SetLineAndAppend(lines + 2, "next", " ");
    EXPECT_EQ(joined.Line(lines + 2), "next");
    EXPECT_EQ(joined.Line(lines + 1), block);
    EXPECT_EQ(joined.TakeChanges().FirstChanged, lines + 1);

    // A middle line that grows moves only what follows it, across the boundary too.
    const std::string longer(300, 'L');
    log.SetLine(7, longer);
    expected[7] = longer;
    log.SetLine(lines / 2, "");
    expected[lines / 2] = "";
    for (size_t i = 0; i < lines; ++i) ASSERT_EQ(log.Line(i), expected[i]) << "line " << i;

    // A last line larger than a whole block.
    const std::string huge(5u << 20, 'H');
    log.SetLine(lines, huge);
    EXPECT_EQ(log.Line(lines), huge);
    EXPECT_EQ(log.Line(lines - 1), expected[lines - 1]);
    log.Append("after");
    EXPECT_EQ(log.Line(lines + 1), "after");
    log.SetLine(lines + 5, "far");
    EXPECT_EQ(log.Line(lines + 4), "");
    EXPECT_EQ(log.Line(lines + 5), "far");
    EXPECT_GE(log.MemoryBytes(), huge.size());

    log.Clear();
    EXPECT_EQ(log.Count(), 0u);
    EXPECT_EQ(log.Line(0), "");
    log.SetLine(0, "again");
    EXPECT_EQ(log.Line(0), "again");
}

}  // namespace
}  // namespace tidora
