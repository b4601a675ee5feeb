// The command line called in the test's own process, as a console program
// on Windows calls it: these run on Linux and, cross-built, under Wine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/CommandLine.h"
#include "app/NumberText.h"

namespace {

// Status starts at -1, which no test here expects, so an outcome that was never filled in cannot
// pass for a run.
struct Outcome {
    int Status = -1;
    std::string Out;
    std::string Err;
};

// Takes the arguments by value because it puts the program name in front of them, in the place
// where argv[0] stands. Both captures are ended before it returns, since googletest allows one
// capture per stream at a time and several tests call this more than once.
Outcome RunTidora(std::vector<std::string> args) {
    args.insert(args.begin(), "tidora");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Outcome outcome;
    outcome.Status = tidora::RunCommandLine(args);
    outcome.Out = ::testing::internal::GetCapturedStdout();
    outcome.Err = ::testing::internal::GetCapturedStderr();
    return outcome;
}

TEST(CommandLineLibrary, HelpAndVersion) {
    const Outcome version = RunTidora({"--version"});
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out, "tidora " TIDORA_VERSION "\n");
    EXPECT_EQ(version.Err, "");

    // Both columns, and a description's further lines one character wider.
    for (const char* help : {"--help", "-h", "--h"}) {
        // Help is asked for together with --run and still wins: the status is 0 and the usage text
        // comes out.
        const Outcome outcome = RunTidora({"--run", help});
        EXPECT_EQ(outcome.Status, 0) << help;
        EXPECT_EQ(outcome.Out.substr(0, outcome.Out.find('\n')), "Usage: tidora [options]");
        // The leading newline in the expected text ties the option to the start of a line, so the
        // indents of both columns are checked exactly.
        EXPECT_NE(outcome.Out.find(
                      "\n  --yes                Delete without asking even when the settings ask "
                      "before\n                       each deletion (ConfirmDelete=1); without it "
                      "such a run is\n                       refused.\n"),
                  std::string::npos)
            << outcome.Out;
    }
}

TEST(CommandLineLibrary, MistakenArgumentsAreNamed) {
    struct Case {
        std::vector<std::string> Args;
        const char* Err;
    };
    // The cases differ in how the arguments are read. In "-hv" the h is known, so only v is named,
    // and the error comes before the help. "-dir" with one dash is three separate letters. After
    // "--" even "--dir" is a plain argument, while "--dir x" is well formed but asks for no run.
    const Case cases[] = {
        {{"--frobnicate"}, "tidora: Unknown option 'frobnicate'.\n"},
        {{"-hv"}, "tidora: Unknown option 'v'.\n"},
        {{"-dir", "x"}, "tidora: Unknown options: d, i, r.\n"},
        {{"--run=1"}, "tidora: Unexpected value after '--run'.\n"},
        {{"--run", "--dir"}, "tidora: Missing value after '--dir'.\n"},
        {{"--run", "--", "--dir"}, "tidora: unexpected argument: --dir\n"},
        {{"--dir", "x"}, "tidora: nothing to do: give --run for a cleanup run\n"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunTidora(c.Args);
        EXPECT_EQ(outcome.Status, 2) << c.Err;
        EXPECT_EQ(outcome.Out, "");
        EXPECT_EQ(outcome.Err, std::string(c.Err) + "Try 'tidora --help'.\n");
    }
}

// Values as they are written after their option or after "=", a value that
// starts with "-" and an empty one included.
TEST(CommandLineLibrary, ValuesReachTheRun) {
    tidora::test::TempTree tree;
    // The leading dash makes the name look like an option, and 12345 bytes are enough to need a
    // thousands separator in the report.
    tree.MakeFile("t/-x.bak", std::string(12345, 'x'));
    tree.MakeFile("t/keep.txt", "k");
    tree.MakeFile("empty.ini", "");
    const std::string settings = tree.Path("empty.ini");
    // One value is joined with "=" and the other stands alone, so "-x.bak" must be taken as the
    // value of --pattern and not as letters of options.
    const Outcome dry = RunTidora({"--run", "--dry-run", "--settings", settings,
                                   "--dir=" + tree.Path("t"), "--pattern", "-x.bak"});
    EXPECT_EQ(dry.Status, 0) << dry.Err;
    // keep.txt does not match the pattern, so "Files found" is 1 and not 2.
    EXPECT_EQ(dry.Out, tree.Path("t/-x.bak") + "  :  WOULD BE DELETED   ( 12,345 Bytes )\n\n" +
                           "Files found         :          1\n"
                           "Files to be deleted :          1\n"
                           "Bytes to be deleted :     12,345\n");
    EXPECT_TRUE(tree.Exists("t/-x.bak"));

    // "--dir=" does give a value, an empty one, so the message differs from the "Missing value"
    // one of a bare "--dir".
    const Outcome empty =
        RunTidora({"--run", "--settings", settings, "--dir=", "--pattern", "*.bak"});
    EXPECT_EQ(empty.Status, 2);
    EXPECT_EQ(empty.Err, "tidora: --dir: a directory cannot be empty\n");
}

#ifndef _WIN32
// On Linux an argument is the bytes it is: names in Latin-1 are no UTF-8,
// and decoded they would name other files ("caf\uFFFD" for "caf\xE9").
TEST(CommandLineLibrary, ArgumentsAreTheBytesTheyAre) {
    tidora::test::TempTree tree;
    tree.MakeFile("empty.ini", "");
    tree.MakeFile("caf\xE9/a.bak", "a");
    tree.MakeFile("caf\xE9/\xE9t\xE9.txt", "b");
    // What the name \xE9t\xE9.txt would become if each invalid byte were replaced by U+FFFD (EF BF
    // BD). It has to survive, as does the directory made the same way below.
    tree.MakeFile("caf\xE9/\xEF\xBF\xBDt\xEF\xBF\xBD.txt", "c");
    tree.MakeFile("caf\xE9/keep\xE9/d.bak", "d");
    tree.MakeFile("caf\xEF\xBF\xBD/e.bak", "e");
    // --pattern is given twice and both patterns count. keep\xE9/d.bak matches the first one too,
    // and stays only because --protect names its directory.
    const Outcome outcome = RunTidora({"--run", "--yes", "--settings", tree.Path("empty.ini"),
                                       "--dir", tree.Path("caf\xE9"), "--pattern", "*.bak",
                                       "--pattern", "\xE9t\xE9.txt", "--protect", "keep\xE9"});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_FALSE(tree.Exists("caf\xE9/a.bak"));
    EXPECT_FALSE(tree.Exists("caf\xE9/\xE9t\xE9.txt"));
    EXPECT_TRUE(tree.Exists("caf\xE9/\xEF\xBF\xBDt\xEF\xBF\xBD.txt"));
    EXPECT_TRUE(tree.Exists("caf\xE9/keep\xE9/d.bak"));
    EXPECT_TRUE(tree.Exists("caf\xEF\xBF\xBD/e.bak"));

    const Outcome missing = RunTidora({"--run", "--yes", "--settings", tree.Path("empty.ini"),
                                       "--dir", tree.Path("na\xEFve"), "--pattern", "*.bak"});
    EXPECT_EQ(missing.Status, 2);
    // The doubled backslash is meant: the message shows the byte as the four characters \xEF, not
    // as the raw byte.
    EXPECT_EQ(missing.Err, "tidora: no such directory: " + tree.Path("na\\xEFve") + "\n");
    EXPECT_TRUE(tree.Exists("caf\xEF\xBF\xBD/e.bak"));
}
#endif

TEST(NumberText, GroupsAsTheLocaleSays) {
    struct Case {
        tidora::NumberText Numbers;
        int64_t Value;
        const char* Text;
    };
    // Numbers holds the separator, the size of the group nearest the end and the size of the
    // groups before it. With 3 and 2, 1234567 gives 12,34,567; with 3 and 0 nothing is split after
    // the first group, giving 1234,567. INT64_MIN is there because its negation does not fit in
    // int64_t.
    const Case cases[] = {
        {{",", 3, 3}, 0, "0"},
        {{",", 3, 3}, 999, "999"},
        {{",", 3, 3}, 1000, "1,000"},
        {{",", 3, 3}, 1234567, "1,234,567"},
        {{",", 3, 3}, -1234, "-1,234"},
        {{",", 3, 3}, INT64_MIN, "-9,223,372,036,854,775,808"},
        {{".", 3, 3}, 12345, "12.345"},
        {{"\u202F", 3, 3}, 1234567, "1\u202F234\u202F567"},
        {{",", 3, 2}, 1234567, "12,34,567"},
        {{",", 3, 0}, 1234567, "1234,567"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.Numbers.Format(c.Value), c.Text);
}

}  // namespace
