/*
 * Checks the text that sums up a run before it starts, by filling a StartSummary by hand and
 * comparing what StartSummaryLines returns with exact strings, spacing included. The lines have
 * fixed places: the target at 0 and 1, four options at 2 to 5, the pattern heading at 6 and the
 * patterns from 7 on. Lines that depend on a setting follow after those. The tests share no state,
 * and the last one checks the caption separately.
 */
#include "ui/core/StartSummary.h"

#include <gtest/gtest.h>

namespace tidora {
namespace {

TEST(StartSummaryLines, AllDrivesTargetLines) {
    struct Case {
        bool hd, nw;
        const char* first;
    };
    // The two flags choose the wording of the first line; the directory line is the same for each
    // combination.
    for (const Case& c : {Case{true, true, "Selected drive         :  All drives"},
                          Case{true, false, "Selected drive         :  All lokal harddisks"},
                          Case{false, true, "Selected drive         :  All networkdrives"}}) {
        StartSummary summary;
        summary.AllDrives = true;
        summary.LokalHarddisks = c.hd;
        summary.Networkdrives = c.nw;
        // With AllDrives set, a drive that is still filled in must not show up in the text.
        summary.Drive = "/ignored";
        const std::vector<std::string> lines = StartSummaryLines(summary);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.first);
        EXPECT_EQ(lines[1], "Selected directory     :  \\ (all directories)");
    }
}

TEST(StartSummaryLines, OnePatternLinePerEntry) {
    StartSummary many;
#ifdef _WIN32
    // Given in lower and mixed case so that the upper-casing shows. The drive loses its backslash,
    // and the directory is shown without its drive.
    many.Drive = "c:\\";
    many.Directory = "c:\\Temp\\Mixed Case";
#else
    many.Drive = "/";
    many.Directory = "/home/Mixed Case";
#endif
    // The other options keep their defaults, so the lines checked below also pin those:
    // confirmation on, hidden and read-only files off.
    many.Options.IncludeSubdirs = false;
    for (int i = 0; i < 30; ++i) many.Patterns.push_back("*." + std::to_string(i));
    const std::vector<std::string> lines = StartSummaryLines(many);
    // 7 fixed lines and 30 patterns make 37; a long list is not shortened.
    ASSERT_EQ(lines.size(), 37u);
#ifdef _WIN32
    EXPECT_EQ(lines[0], "Selected drive         :  C:");
    EXPECT_EQ(lines[1], "Selected directory     :  \\TEMP\\MIXED CASE");
#else
    // Names are case-sensitive here: the path is shown as it is.
    EXPECT_EQ(lines[0], "Selected drive         :  /");
    EXPECT_EQ(lines[1], "Selected directory     :  /home/Mixed Case");
#endif
    EXPECT_EQ(lines[2], "Include subdirectories :  NO");
    EXPECT_EQ(lines[3], "Confirm file deleting  :  YES");
    EXPECT_EQ(lines[4], "Include hidden files   :  NO");
    EXPECT_EQ(lines[5], "Include Read-Only files:  NO");
    EXPECT_EQ(lines[6], "Filesnames to delete   :  30 file(s)");
    // 26 spaces put the pattern under the value column, since "Filesnames to delete   :  " is 26
    // characters long.
    EXPECT_EQ(lines[7], std::string(26, ' ') + "*.0");
    EXPECT_EQ(lines[36], std::string(26, ' ') + "*.29");
}

// Each option's line shows that option: set apart so that no two lines agree
// in every row.
TEST(StartSummaryLines, EachOptionLineShowsItsOwnOption) {
    struct Row {
        bool subdirs, confirm, hidden, readOnly;
        const char* lines[4];
    };
    // Read down the rows, the options run no-yes-yes, yes-no-yes, no-no-yes and yes-yes-no. No two
    // columns are equal, so a line that shows another's option fails in at least one row.
    const Row rows[] = {
        {false,
         true,
         false,
         true,
         {"Include subdirectories :  NO", "Confirm file deleting  :  YES",
          "Include hidden files   :  NO", "Include Read-Only files:  YES"}},
        {true,
         false,
         false,
         true,
         {"Include subdirectories :  YES", "Confirm file deleting  :  NO",
          "Include hidden files   :  NO", "Include Read-Only files:  YES"}},
        {true,
         true,
         true,
         false,
         {"Include subdirectories :  YES", "Confirm file deleting  :  YES",
          "Include hidden files   :  YES", "Include Read-Only files:  NO"}},
    };
    for (const Row& row : rows) {
        StartSummary summary;
        summary.Drive = "/";
        summary.Directory = "/t";
        summary.Options.IncludeSubdirs = row.subdirs;
        summary.Options.ConfirmDelete = row.confirm;
        summary.Options.IncludeHiddenFiles = row.hidden;
        summary.Options.IncludeReadOnlyFiles = row.readOnly;
        const std::vector<std::string> lines = StartSummaryLines(summary);
        ASSERT_GE(lines.size(), 6u);
        // The option lines begin at index 2, after the drive and the directory.
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(lines[2 + i], row.lines[i]);
    }
}

// Every line that appears only while something is on, in its place.
TEST(StartSummaryLines, EveryOptionalLine) {
    StartSummary summary;
    summary.AllDrives = true;
    summary.LokalHarddisks = true;
    summary.Patterns = {"*.*", "*.BAK", "*"};
    summary.Options.IncludeHiddenFiles = true;
    summary.Options.ReviewMatches = true;
    summary.Options.MoveToTrash = true;
    // One day and one directory check the singular wording. NotAccessed has no number of its own
    // here and shows the same 1 day.
    summary.Filters.OlderThanDays = 1;
    summary.Filters.NotAccessed = true;
    summary.Filters.ProtectedDirectories = {".GIT"};  // shown upper-cased on Windows
    // Compared as a whole, so a missing, extra or misplaced line fails. The warning names *.* and
    // * but leaves out *.BAK, which is narrower.
    const std::vector<std::string> expected{
        "Selected drive         :  All lokal harddisks",
        "Selected directory     :  \\ (all directories)",
        "Include subdirectories :  YES",
        "Confirm file deleting  :  YES",
        "Include hidden files   :  YES",
        "Include Read-Only files:  NO",
        "Filesnames to delete   :  3 file(s)",
        "                          *.*",
        "                          *.BAK",
        "                          *",
        "Older than             :  1 day",
        "Not accessed for       :  1 day",
        "Protected              :  1 directory",
        "                          .GIT",
        "Review matches first   :  YES",
        "                          (ticked files are not asked about again)",
        "Move to trash          :  YES",
        "WARNING: *.*, * match almost every file name !",
    };
    EXPECT_EQ(StartSummaryLines(summary), expected);

    // A single broad pattern changes the verb to "matches".
    summary.Patterns = {"*.*"};
    EXPECT_EQ(StartSummaryLines(summary).back(), "WARNING: *.* matches almost every file name !");
    // Without a broad pattern the warning disappears, which makes the trash line the last one.
    summary.Patterns = {"*.BAK"};
    EXPECT_EQ(StartSummaryLines(summary).back(), "Move to trash          :  YES");
}

TEST(StartSummaryLines, Caption) {
    EXPECT_EQ(StartCaption("Tidora 1.2"), "Tidora 1.2 - Startinformation");
}

}  // namespace
}  // namespace tidora
