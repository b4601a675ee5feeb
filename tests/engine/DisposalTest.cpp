/*
 * Drives deletion runs over small temporary trees and compares what they leave behind: log lines,
 * counters, questions and the files on disk. A run follows one path: files are made, options and
 * patterns go into the rig's state, WalkDirectory handles the tree, and the results are read from
 * that state, the fake interface and the disk. A table covers combinations of options and answers;
 * separate tests cover links, huge sizes, odd names and standing answers. A test with its own
 * interface builds a second engine over the rig's state and calls PreparePatterns on it before the
 * walk.
 */
#include "engine/disposal/Disposal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/walking/Walk.h"

#ifdef _WIN32
#include "Win32FileSystemSupport.h"
#include "engine/win32/Win32Api.h"
#include "engine/win32/Win32Text.h"

#include <filesystem>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tidora {
namespace {

using test::TempTree;
using test::TestRig;

// One file to create under "d/". A name with a leading dot stands for a hidden file, and a mode
// without the 0200 bit for a read-only one.
struct FileSpec {
    const char* name;
    size_t size;
    unsigned mode;
};

// One row of the table. The number of verdicts is also the expected FilesFound, so a declined or
// refused file needs an entry here, while a file that is not to be found must have none.
struct DisposalCase {
    const char* title;
    std::vector<FileSpec> files;
    std::vector<std::string> patterns;
    bool confirm;
    bool hidden;
    bool readOnly;
    // Queued for the fake interface in this order; it stays empty in rows that do not confirm.
    std::vector<bool> answers;
    // The verdict after "<dir>/<name>", in the order the files are handled.
    std::map<std::string, std::string> verdicts;
    // Only files really removed count here, and bytes adds up the sizes of just those files.
    int64_t deleted;
    int64_t bytes;
};

// The patterns are in capitals and the names in small letters, so the rows also rely on matching
// that ignores case. For example, ro.bak with 7 bytes and mode 0444 matches *.BAK; without the
// read-only option it gives one verdict, "Access denied (5)", with 0 files and 0 bytes deleted,
// and with the option 1 file and 7 bytes. The last row shows that *.BAK takes neither a.b.bak nor
// x.bakxy.
const DisposalCase kCases[] = {
    {"deleted, size with thousands separator",
     {{"old.bak", 12345, 0644}, {"keep.txt", 3, 0644}},
     {"*.BAK"},
     false,
     false,
     false,
     {},
     {{"old.bak", "  :  OK   ( 12,345 Bytes )"}},
     1,
     12345},
    {"zero-length file counts as found and deleted",
     {{"empty.bak", 0, 0644}},
     {"*.BAK"},
     false,
     false,
     false,
     {},
     {{"empty.bak", "  :  OK   ( 0 Bytes )"}},
     1,
     0},
    {"declined is left out and counted as found only",
     {{"old.bak", 10, 0644}},
     {"*.BAK"},
     true,
     false,
     false,
     {false},
     {{"old.bak", "  :  LEAVED OUT"}},
     0,
     0},
    {"confirmed is deleted",
     {{"old.bak", 10, 0644}},
     {"*.BAK"},
     true,
     false,
     false,
     {true},
     {{"old.bak", "  :  OK   ( 10 Bytes )"}},
     1,
     10},
    {"read-only without the option fails with 5",
     {{"ro.bak", 7, 0444}},
     {"*.BAK"},
     false,
     false,
     false,
     {},
     {{"ro.bak", "  :  Access denied (5)"}},
     0,
     0},
    {"read-only with the option is cleared and deleted",
     {{"ro.bak", 7, 0444}},
     {"*.BAK"},
     false,
     false,
     true,
     {},
     {{"ro.bak", "  :  OK   ( 7 Bytes )"}},
     1,
     7},
    {"hidden read-only with both options is deleted",
     {{".bak", 4, 0444}},
     {"*.BAK"},
     false,
     true,
     true,
     {},
     {{".bak", "  :  OK   ( 4 Bytes )"}},
     1,
     4},
    {"hidden read-only without the read-only option fails with 5",
     {{".bak", 4, 0444}},
     {"*.BAK"},
     false,
     true,
     false,
     {},
     {{".bak", "  :  Access denied (5)"}},
     0,
     0},
    {"hidden read-only is not even found without hidden files",
     {{".bak", 4, 0444}},
     {"*.BAK"},
     false,
     false,
     true,
     {},
     {},
     0,
     0},
    {"a file matching two patterns is handled once",
     {{"old.bak", 5, 0644}},
     {"*.BAK", "OLD.*", "*"},
     true,
     false,
     false,
     {true, true},
     {{"old.bak", "  :  OK   ( 5 Bytes )"}},
     1,
     5},
    {"names matching no pattern leave no trace",
     {{"a.b.bak", 5, 0644}, {"x.bakxy", 5, 0644}},
     {"*.BAK"},
     false,
     false,
     false,
     {},
     {},
     0,
     0},
};

class DisposalTest : public ::testing::TestWithParam<DisposalCase> {};

// Runs one row from start to end in a tree and rig of its own, so no counter, log line or queued
// answer passes from one row to the next.
TEST_P(DisposalTest, OutcomesLogLinesAndCounters) {
    const DisposalCase& c = GetParam();
    SCOPED_TRACE(c.title);
    TempTree t;
    std::map<std::string, unsigned> modes;
    for (const FileSpec& f : c.files) {
        t.MakeFile(std::string("d/") + f.name, std::string(f.size, 'x'));
        // The mode comes after the content, because a file that is already 0444 could not be
        // filled by an ordinary user.
        t.SetMode(std::string("d/") + f.name, f.mode);
#ifdef _WIN32
        // Hidden is an attribute there: the dot-names of the table carry it.
        if (f.name[0] == '.') {
            const std::wstring path = win32::LongPathForm(t.Path(std::string("d/") + f.name));
            // SetFileAttributesW replaces the whole set, so the present attributes are read and
            // kept; writing the hidden flag alone would drop the read-only one that a mode of 0444
            // stands for.
            SetFileAttributesW(path.c_str(),
                               GetFileAttributesW(path.c_str()) | FILE_ATTRIBUTE_HIDDEN);
        }
#endif
        modes[f.name] = f.mode;
    }
    const std::string dir = t.Path("d");

    TestRig rig;
    rig.State.Options.ConfirmDelete = c.confirm;
    rig.State.Options.IncludeHiddenFiles = c.hidden;
    rig.State.Options.IncludeReadOnlyFiles = c.readOnly;
    // The choice about hidden files sits in the state twice, as an option and as the search mask.
    // Both are set from the same field here so that they agree.
    rig.State.SearchAttributeMask = c.hidden ? kMaskWithHidden : kMaskDirectories;
    for (const bool yes : c.answers) {
        rig.Ui.Answers.push_back(yes ? DeletionAnswer::Yes : DeletionAnswer::No);
    }
    // Used once the queued answers run out. A question too many is thus declined and leaves its
    // file in place.
    rig.Ui.DefaultAnswer = DeletionAnswer::No;
    rig.SetPatterns(c.patterns);
    WalkDirectory(rig.engine, dir);

    std::vector<std::string> expected;
    for (const auto& [name, verdict] : c.verdicts)
        expected.push_back(JoinPath(dir, name) + verdict);
    std::vector<std::string> lines = rig.LogLines();
    // The order of a directory listing is not fixed, so the lines are sorted; the expected ones
    // already come in name order because they are built from a std::map.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, expected);

    const RunCounters& k = rig.State.Counters;
    // Declined and refused files count as found too, which is why this compares with all verdicts
    // and not with the deletions.
    EXPECT_EQ(k.FilesFound, static_cast<int64_t>(c.verdicts.size()));
    EXPECT_EQ(k.FilesDeleted, c.deleted);
    EXPECT_EQ(k.BytesDeleted, c.bytes);
    // LogLine counts the file lines without the space line at the end. One file found gives
    // LogLine 1 but a log of 2 lines.
    EXPECT_EQ(k.LogLine, k.FilesFound);
    // During a run the log ends with a one-space line.
    if (k.FilesFound > 0) {
        // Has to stop the test on failure: the next check indexes Count() - 1, which would wrap
        // around on an empty log.
        ASSERT_EQ(rig.State.Log.Count(), static_cast<size_t>(k.FilesFound) + 1);
        EXPECT_EQ(rig.State.Log.Line(rig.State.Log.Count() - 1), " ");
    }

    if (c.confirm) {
        std::vector<std::string> questions;
        // The questions are expected in name order and compared unsorted. That holds because each
        // confirming row has a single file; a row with several would depend on the listing order.
        for (const auto& entry : c.verdicts) {
            questions.push_back("Do you really want to delete the following file ?\n\n" +
                                DisplayPath(JoinPath(dir, entry.first)));
        }
        // In the row with three matching patterns two answers are queued for old.bak, yet one
        // question is expected. Asking once per pattern would show up here.
        EXPECT_EQ(rig.Ui.Questions, questions);
    } else {
        EXPECT_TRUE(rig.Ui.Questions.empty());
    }

    // What was not deleted is untouched, protection included.
    for (const FileSpec& f : c.files) {
        const auto v = c.verdicts.find(f.name);
        // A file without a verdict was never a candidate and counts as still there, as do "LEAVED
        // OUT" and "Access denied (5)", neither of which contains "OK".
        const bool gone = v != c.verdicts.end() && v->second.find("OK") != std::string::npos;
        EXPECT_EQ(t.Exists(std::string("d/") + f.name), !gone) << f.name;
        if (!gone) {
#ifdef _WIN32
            // Only the read-only attribute stands for the mode there.
            EXPECT_EQ(t.Mode(std::string("d/") + f.name) & 0200, f.mode & 0200) << f.name;
#else
            EXPECT_EQ(t.Mode(std::string("d/") + f.name), f.mode) << f.name;
#endif
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DisposalTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DisposalCase>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // titles with their spaces and commas cannot serve. The index is used
                             // instead, Case0 being the first row, and the title appears through
                             // SCOPED_TRACE on a failure.
                             return "Case" + std::to_string(info.index);
                         });

// The details of an entry are read only for names that match and that the
// user agreed to delete.
TEST(DisposalDetailsTest, OnlyMatchingNamesAreStatted) {
    // Two names match and two do not, and one of the matching pair is declined. Only yes.bak
    // passes both gates, so only it may reach the BeforeStat checkpoint.
    TempTree t;
    t.MakeFile("d/yes.bak", "12");
    t.MakeFile("d/declined.bak", "12");
    t.MakeFile("d/no.txt", "12");
    t.MakeFile("d/other.doc", "12");
    TestRig rig;
    rig.State.Options.ConfirmDelete = true;
    rig.SetPatterns({"*.BAK"});
    std::vector<std::string> statted;
    SetCheckpointHook([&](Checkpoint point, const std::string& name) {
        if (point == Checkpoint::BeforeStat) statted.push_back(name);
    });
    // Answer by name, whatever the listing order.
    struct AnsweringUi : test::FakeUserInterface {
        DeletionAnswer ConfirmDeletion(const DeletionQuestion& question) override {
            // The base class is called for its recording only; the answer it returns is dropped.
            FakeUserInterface::ConfirmDeletion(question);
            // The question shows the name in its display form, which is upper-cased on Windows, so
            // the name searched for goes through DisplayPath as well.
            return question.Text.find(DisplayPath("yes.bak")) != std::string::npos
                       ? DeletionAnswer::Yes
                       : DeletionAnswer::No;
        }
    } ui;
    // The rig's own engine answers through rig.Ui, so this interface needs a pump and an engine of
    // its own. They share rig.State, which is why the patterns set above apply and the counters
    // can be read from the rig below.
    MessagePump pump(ui);
    Engine engine(rig.State, ui, pump);
    engine.PreparePatterns();
    WalkDirectory(engine, t.Path("d"));
    // The hook holds a reference to the local list of names and must be gone before this function
    // returns.
    SetCheckpointHook(nullptr);

    EXPECT_EQ(statted, std::vector<std::string>{"yes.bak"});
    EXPECT_FALSE(t.Exists("d/yes.bak"));
    EXPECT_TRUE(t.Exists("d/declined.bak"));
    // The declined file is counted as found even though its details were not read.
    EXPECT_EQ(rig.State.Counters.FilesFound, 2);
}

// Counters and the log's size text go past 32 bits (a sparse file, no disk used).
TEST(DisposalDetailsTest, SizesBeyondFourGigabytes) {
    TempTree t;
    t.MakeFile("d/huge.bak");
    // The LL suffix makes the product 64 bits wide. 5 * 1024^3 + 7 is 5,368,709,127; cut to 32
    // bits it would be 1,073,741,831, so a narrow counter or size text fails the checks below.
    const int64_t size = 5LL * 1024 * 1024 * 1024 + 7;
#ifdef _WIN32
    std::filesystem::resize_file(t.Path("d/huge.bak"), static_cast<uintmax_t>(size));
#else
    ASSERT_EQ(truncate(t.Path("d/huge.bak").c_str(), size), 0);
#endif
    TestRig rig;
    rig.SetPatterns({"*.BAK"});
    WalkDirectory(rig.engine, t.Path("d"));
    EXPECT_EQ(rig.LogLines(),
              std::vector<std::string>{t.Path("d/huge.bak") + "  :  OK   ( 5,368,709,127 Bytes )"});
    EXPECT_EQ(rig.State.Counters.BytesDeleted, size);
}

#ifndef _WIN32
// A file whose read-only bit was cleared but which then could not be deleted
// gets its protection back. As nobody: owner of the file, not of the directory.
TEST(DisposalDetailsTest, FailedDeletionRestoresReadOnly) {
    if (!test::RunningAsRoot()) GTEST_SKIP() << "needs root to give the file away to nobody";
    TempTree t;
    // Lets nobody pass through the root of the tree to reach "d".
    t.SetMode("", 0755);
    t.MakeFile("d/ro.bak", "abc");
    t.SetMode("d", 0755);  // nobody may not delete in here
    t.SetMode("d/ro.bak", 0444);
    // Owning the file lets nobody change its mode, while deleting it needs write permission on
    // "d", which nobody lacks. So clearing the protection succeeds and the deletion after it
    // fails.
    ASSERT_EQ(chown(t.Path("d/ro.bak").c_str(), 65534, 65534), 0);
    const std::string dir = t.Path("d");
    std::string why;
    const auto result = test::RunUnprivileged(
        [&] {
            TestRig rig;
            rig.State.Options.IncludeReadOnlyFiles = true;
            rig.SetPatterns({"*.BAK"});
            WalkDirectory(rig.engine, dir);
            const auto lines = rig.LogLines();
            // An empty log becomes an empty string instead of an index past the end, and then
            // fails the comparison below.
            return lines.empty() ? std::string() : lines[0];
        },
        &why);
    if (!result) GTEST_SKIP() << "cannot run without privileges: " << why;
    EXPECT_EQ(*result, dir + "/ro.bak  :  Access denied (5)");
    EXPECT_TRUE(t.Exists("d/ro.bak"));
    EXPECT_EQ(t.Mode("d/ro.bak"), 0444u);
}

#endif  // !_WIN32

// "Yes to all" and a run cancelled from the question hold for the rest of the
// run, and only for it. Four matches, listed in any order: the counts do not
// depend on which file got which answer.
TEST(DisposalDetailsTest, StandingAnswersHoldForTheRestOfTheRun) {
    using A = DeletionAnswer;
    struct Case {
        const char* title;
        std::vector<A> answers;
        size_t questions;
        int64_t deleted;
    };
    // In the second row the first file is declined, the second question is answered with yes to
    // all, and the other two files go without a question: 2 questions, 3 deletions. In the third
    // row one file is deleted, the second question cancels, and the remaining files are left out
    // unasked.
    const Case cases[] = {
        {"yes to all at once", {A::YesToAll}, 1, 4},
        {"no, then yes to all", {A::No, A::YesToAll}, 2, 3},
        {"yes, then cancelled", {A::Yes, A::CancelRun}, 2, 1},
        {"cancelled at once", {A::CancelRun}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TempTree t;
        for (const char* name : {"a.bak", "b.bak", "c.bak", "d.bak"})
            t.MakeFile(std::string("d/") + name, "x");
        TestRig rig;
        rig.State.Options.ConfirmDelete = true;
        rig.SetPatterns({"*.BAK"});
        rig.Ui.Answers.assign(c.answers.begin(), c.answers.end());
        rig.Ui.DefaultAnswer = A::No;
        WalkDirectory(rig.engine, t.Path("d"));
        EXPECT_EQ(rig.Ui.Questions.size(), c.questions);
        // Stays 4 in the cancelled rows too: files after the cancellation are still found and
        // logged as left out.
        EXPECT_EQ(rig.State.Counters.FilesFound, 4);
        EXPECT_EQ(rig.State.Counters.FilesDeleted, c.deleted);
        const auto lines = rig.LogLines();
        EXPECT_EQ(std::count_if(
                      lines.begin(), lines.end(),
                      [](const std::string& line) { return line.ends_with("  :  LEAVED OUT"); }),
                  4 - c.deleted);

        // The next run asks again.
        t.MakeFile("d/e.bak", "x");
        rig.Ui.Questions.clear();
        rig.SetPatterns({"*.BAK"});
        WalkDirectory(rig.engine, t.Path("d"));
        // The first run leaves 4 - deleted files, and e.bak makes it 5 - deleted. Each must be
        // asked about again, since the queued answers are used up and the default No settles only
        // one file at a time.
        EXPECT_EQ(rig.Ui.Questions.size(), static_cast<size_t>(5 - c.deleted));
    }
}

// The question names the file on its own (for the status bar) and says
// whether it is a link; answered Yes, a link goes and its target stays.
TEST(DisposalDetailsTest, QuestionCarriesThePathAndWhetherItIsALink) {
    TempTree t;
    t.MakeFile("d/old.bak", "x");
    t.MakeFile("target.txt", "keep");
#ifdef _WIN32
    if (win32::RunningUnderWine()) {
        GTEST_SKIP() << "Wine lists a link of its host to a file as a plain file";
    }
    const std::wstring link = win32::LongPathForm(t.Path("d/link.bak"));
    // A successful call is not enough: the result must also be a reparse point, or the test would
    // run on something that is not a link.
    if (!CreateSymbolicLinkW(link.c_str(), win32::LongPathForm(t.Path("target.txt")).c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        !test::IsReparsePoint(link)) {
        GTEST_SKIP() << "no file symbolic links here (developer mode or an administrator)";
    }
#else
    ASSERT_EQ(symlink(t.Path("target.txt").c_str(), t.Path("d/link.bak").c_str()), 0);
#endif
    TestRig rig;
    rig.State.Options.ConfirmDelete = true;
    rig.SetPatterns({"*.BAK"});
    rig.Ui.DefaultAnswer = DeletionAnswer::Yes;
    WalkDirectory(rig.engine, t.Path("d"));
    std::map<std::string, bool> asked;
    // Keyed by path, so the listing order of the two files does not matter.
    for (const DeletionQuestion& q : rig.Ui.QuestionsAsked) asked[q.Path] = q.SymbolicLink;
    EXPECT_EQ(asked, (std::map<std::string, bool>{{DisplayPath(t.Path("d/link.bak")), true},
                                                  {DisplayPath(t.Path("d/old.bak")), false}}));
    EXPECT_FALSE(t.Exists("d/link.bak"));
    EXPECT_EQ(t.Read("target.txt"), "keep");
}

#ifndef _WIN32
// Windows takes no control character in a name.
// A name that holds a line break and a terminal escape is shown escaped in
// the question, the status bar and its one log line, and the file the name
// really names is the one deleted.
TEST(DisposalDetailsTest, NamesAreShownEscapedAndDeletedByTheirBytes) {
    TempTree t;
    // The part after the line break looks like a log line of its own and claims 5 bytes. The file
    // holds 4, so the real line can be told from the forged text.
    const std::string forged = "x\nIMPORTANT.DOC  :  OK   ( 5 Bytes )\x1B[2K\tbak";
    t.MakeFile("d/" + forged, "1234");
    t.MakeFile("d/keep.txt", "keep");
    TestRig rig;
    rig.State.Options.ConfirmDelete = true;
    rig.SetPatterns({"X*.*"});
    struct AnsweringUi : test::FakeUserInterface {
        DeletionAnswer ConfirmDeletion(const DeletionQuestion& question) override {
            FakeUserInterface::ConfirmDeletion(question);
            // Read while the question is open, because the status text changes as the run goes on.
            Status.push_back(State->Status.Text());
            return DeletionAnswer::Yes;
        }
        const EngineState* State = nullptr;
        std::vector<std::string> Status;
    } ui;
    // Must be set before the walk, as ConfirmDeletion reads the state through this pointer.
    ui.State = &rig.State;
    MessagePump pump(ui);
    Engine engine(rig.State, ui, pump);
    engine.PreparePatterns();
    WalkDirectory(engine, t.Path("d"));

    const std::string shown = t.Path("d/x\\nIMPORTANT.DOC  :  OK   ( 5 Bytes )\\x1B[2K\\tbak");
    ASSERT_EQ(ui.QuestionsAsked.size(), 1u);
    EXPECT_EQ(ui.QuestionsAsked[0].Path, shown);
    EXPECT_EQ(ui.QuestionsAsked[0].Text,
              "Do you really want to delete the following file ?\n\n" + shown);
    EXPECT_EQ(ui.Status, std::vector<std::string>{shown});
    EXPECT_EQ(rig.LogLines(), std::vector<std::string>{shown + "  :  OK   ( 4 Bytes )"});
    EXPECT_FALSE(t.Exists("d/" + forged));
    EXPECT_EQ(t.Read("d/keep.txt"), "keep");
}

#endif  // !_WIN32

TEST(DisposalDetailsTest, WriteLogLineReplacesTheSpaceLine) {
    // After the first call the log is "first" and the space line; the second call puts "second" in
    // place of that space line and adds a new one. Hence 3 lines in the log, but a LogLine of 2.
    EngineState state;
    WriteLogLine(state, "first");
    WriteLogLine(state, "second");
    ASSERT_EQ(state.Log.Count(), 3u);
    EXPECT_EQ(state.Log.Line(0), "first");
    EXPECT_EQ(state.Log.Line(1), "second");
    EXPECT_EQ(state.Log.Line(2), " ");
    EXPECT_EQ(state.Counters.LogLine, 2);
}

}  // namespace
}  // namespace tidora
