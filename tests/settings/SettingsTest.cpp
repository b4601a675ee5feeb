#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "TestSupport.h"
#include "engine/FileSystem.h"
#include "settings/IniFile.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* kNewline = "\r\n";
#else
constexpr const char* kNewline = "\n";
#endif

// A file as this system writes a new one.
std::string Lines(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) text += line + kNewline;
    return text;
}

// Text with NUL bytes in it.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

// The window's side: a directory can be selected when it exists.
class FakeHost : public SettingsHost {
public:
    bool SelectDirectory(const std::string& path) override {
        Selected.push_back(path);
        std::error_code ec;
        return fs::is_directory(path, ec);
    }
    std::string CurrentDriveRoot() override { return Root; }
    void ShowInformation(const std::string& text) override { Messages.push_back(text); }

    std::string Root = fs::current_path().root_path().string();
    std::vector<std::string> Selected;
    std::vector<std::string> Messages;
};

class SettingsTest : public ::testing::Test {
protected:
    std::string IniPath() const { return tree.Path("Tidora.INI"); }
    void WriteIni(std::string_view text) { tree.MakeFile("Tidora.INI", text); }
    std::string ReadIni() const { return tree.Read("Tidora.INI"); }

    test::TempTree tree;
    SettingsFile settings{tree.Path("Tidora.INI")};
    EngineState state;
    FakeHost host;
};

TEST_F(SettingsTest, FirstStartWritesTheOptionsAndTheCurrentDirectory) {
    const std::string cwd = fs::current_path().string();
    settings.LoadSettings(state, host);

    const std::string options =
        Lines({"[Options]", "IncludeSubdirs=1", "ConfirmDelete=1", "IncludeHiddenFiles=0",
               "IncludeReadOnlyFiles=0", "AllDrives=0", "LokalHarddisks=0", "Networkdrives=0",
               "LastDirectory=" + cwd});
    EXPECT_EQ(ReadIni(), options);
    EXPECT_TRUE(state.Options.IncludeSubdirs);
    EXPECT_TRUE(state.Options.ConfirmDelete);
    EXPECT_FALSE(state.Options.IncludeHiddenFiles);
    EXPECT_EQ(state.SearchAttributeMask, kMaskDirectories);
    EXPECT_EQ(state.Options.LastDirectory, cwd);
    EXPECT_EQ(host.Selected, std::vector<std::string>{cwd});
    EXPECT_TRUE(host.Messages.empty());

    std::vector<std::string> list{"*.OLD"};
    settings.LoadFileList(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(ReadIni(), options);
}

// The same hand-written text for a boolean that defaults to 1, one that
// defaults to 0, and the list's Number.
TEST_F(SettingsTest, ReadRules) {
    struct Case {
        std::string raw;
        bool subdirs;  // default 1
        bool hidden;   // default 0
        int32_t number;
    };
    const Case cases[] = {
        {"1", true, true, 1},
        {"0", false, false, 0},
        {"7", true, true, 7},
        {"0x1", true, true, 1},
        {"0X10", true, true, 16},
        {"0x7FFFFFFF", true, true, 32767},
        {"+3", true, true, 3},
        {" 1 ", true, true, 1},  // blanks around a value are trimmed
        {"\t0x1f\t", true, true, 31},
        {"\"1\"", true, true, 1},  // so is one pair of quotes
        {"\"0\"", false, false, 0},
        {"'1'", true, true, 1},  // single quotes as well
        {"-1", true, true, 0},   // true, but no negative count
        {"-2147483648", true, true, 0},
        {"2147483647", true, true, 32767},  // the count is capped
        {"yes", true, false, 0},            // not a number: the default
        {"", true, false, 0},
        {"0x", true, false, 0},
        {"0x1G", true, false, 0},
        {"1x", true, false, 0},
        {"1.5", true, false, 0},
        {"-0x1", true, false, 0},
        {"\" 1\"", true, false, 0},  // inside quotes blanks count
        {"\"1'", true, false, 0},    // quotes that do not match stay
        {"'0\"", true, false, 0},
        {"2147483648", true, false, 0},  // outside 32 bits
        {"0x80000000", true, false, 0},
        {"99999999999999999999", true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("value [" + c.raw + "]");
        WriteIni("[Options]\nIncludeSubdirs=" + c.raw + "\nIncludeHiddenFiles=" + c.raw +
                 "\n[NumberOfFiles]\nNumber=" + c.raw + "\n");
        EngineState s;
        FakeHost h;
        settings.LoadSettings(s, h);
        std::vector<std::string> list;
        settings.LoadFileList(list);
        EXPECT_EQ(s.Options.IncludeSubdirs, c.subdirs);
        EXPECT_EQ(s.Options.IncludeHiddenFiles, c.hidden);
        EXPECT_EQ(s.SearchAttributeMask, c.hidden ? kMaskWithHidden : kMaskDirectories);
        EXPECT_EQ(list.size(), static_cast<size_t>(c.number));
    }
}

TEST_F(SettingsTest, NamesIgnoreCaseTheFirstKeyAndSectionWinAndOverlongOrNulEntriesAreEmpty) {
    tree.MakeDir("start");
    const std::string longest(kIniValueLimit, 'A');
    // Cut to 1023 characters this would be "*.*" and a run of blanks.
    const std::string overlong = "*.*" + std::string(1020, ' ') + "X";
    WriteIni(
        "[oPtIoNs]\n"
        "includehiddenfiles = 1\n"
        "INCLUDEHIDDENFILES=0\n"
        "  lastdirectory =  \"" +
        tree.Path("start") +
        "\"  \n"
        "[numberoffiles]\n"
        "NUMBER=5\n"
        "[files]\n"
        "file1=  \"*.BAK\"  \n"
        "FILE2=" +
        longest +
        "\n"
        "File3=" +
        overlong +
        "\n"
        "File4=\t~*.*\t\n" +
        Bytes("File5=*.\0BAK\n") +  // up to the NUL it would be "*."
        "[OPTIONS]\n"               // read only once, as by the profile services
        "ConfirmDelete=0\n");
    settings.LoadSettings(state, host);
    std::vector<std::string> list;
    settings.LoadFileList(list);

    EXPECT_TRUE(state.Options.IncludeHiddenFiles);
    EXPECT_TRUE(state.Options.ConfirmDelete);
    EXPECT_EQ(state.SearchAttributeMask, kMaskWithHidden);
    EXPECT_EQ(state.Options.LastDirectory, tree.Path("start"));
    EXPECT_EQ(host.Selected, std::vector<std::string>{tree.Path("start")});
    EXPECT_EQ(list, (std::vector<std::string>{"*.BAK", longest, "", "~*.*", ""}));
    // What was read can be saved again.
    EXPECT_NO_THROW(settings.SaveFileList(list));
}

TEST_F(SettingsTest, MissingDirectoryFallsBackToTheRootOnce) {
    // Longer than 255 characters, and its first 255 name a directory that
    // exists: tried whole, never cut to that other directory.
    const std::string gone = tree.Path("gone/") + std::string(200, 'd') + std::string(100, 'e');
    const std::string cut = gone.substr(0, 255);
    ASSERT_EQ(cut.back(), 'e');
    tree.MakeDir(cut.substr(tree.Root().size() + 1));
    WriteIni("[Options]\nLastDirectory=" + gone + "\n");
    settings.LoadSettings(state, host);

#ifdef _WIN32
    const std::string shown = DisplayPath(gone);  // upper-cased there
#else
    const std::string& shown = gone;  // nothing in it to escape
#endif
    EXPECT_EQ(host.Messages,
              std::vector<std::string>{"The last drive/directory  " + shown + "  do not exist."});
    EXPECT_EQ(host.Selected, (std::vector<std::string>{gone, host.Root}));
    EXPECT_EQ(state.Options.LastDirectory, host.Root);

    // Too long to be read whole (1023 characters): not tried at all.
    const std::string huge = tree.Root() + "/" + std::string(1100, 'h');
    WriteIni("[Options]\nLastDirectory=" + huge + "\n");
    FakeHost tooLong;
    settings.LoadSettings(state, tooLong);
    EXPECT_EQ(tooLong.Selected, std::vector<std::string>{tooLong.Root});
    EXPECT_EQ(tooLong.Messages.size(), 1u);

    // Up to the NUL this names a directory that exists; it is not tried.
    WriteIni("[Options]\nLastDirectory=" + tree.Root() + Bytes("\0/x\n"));
    FakeHost nul;
    settings.LoadSettings(state, nul);
#ifdef _WIN32
    const std::string shownNul = DisplayPath(tree.Root()) + "\\x00/X";
#else
    const std::string shownNul = tree.Root() + "\\x00/x";
#endif
    EXPECT_EQ(nul.Messages, std::vector<std::string>{"The last drive/directory  " + shownNul +
                                                     "  do not exist."});
    EXPECT_EQ(nul.Selected, std::vector<std::string>{nul.Root});

    // A relative path would name whatever lies in the current directory: not tried.
    WriteIni("[Options]\nLastDirectory=.\n");
    FakeHost relative;
    settings.LoadSettings(state, relative);
    EXPECT_EQ(relative.Messages,
              std::vector<std::string>{"The last drive/directory  .  do not exist."});
    EXPECT_EQ(relative.Selected, std::vector<std::string>{relative.Root});

    // "\" and a missing key mean the root of the current drive, without a message.
    for (const char* text : {"[Options]\nLastDirectory=\\\n", "[Options]\nAllDrives=1\n"}) {
        WriteIni(text);
        FakeHost h;
        settings.LoadSettings(state, h);
        EXPECT_TRUE(h.Messages.empty());
        EXPECT_EQ(h.Selected, std::vector<std::string>{h.Root});
        EXPECT_EQ(state.Options.LastDirectory, h.Root);
    }
}

TEST_F(SettingsTest, WhatIsSavedLoadsBackUnchanged) {
#ifdef _WIN32
    const std::string odd = " spaced";
#else
    const std::string odd = " \"quoted\" ";  // reading would trim and unquote it
#endif
    tree.MakeDir(odd);
    CleanupOptions& o = state.Options;
    o = {false, false, true, true, true, true, true, tree.Path(odd)};
    settings.SaveSettings(state);
    const std::vector<std::string> entries = {"\"*.BAK\"", " ~*.* ", "", "'*.TMP'", "\""};
    settings.SaveFileList(entries);

    EngineState loaded;
    settings.LoadSettings(loaded, host);
    const CleanupOptions& l = loaded.Options;
    EXPECT_FALSE(l.IncludeSubdirs);
    EXPECT_FALSE(l.ConfirmDelete);
    EXPECT_TRUE(l.IncludeHiddenFiles && l.IncludeReadOnlyFiles && l.AllDrives && l.LokalHarddisks &&
                l.Networkdrives);
    EXPECT_EQ(l.LastDirectory, tree.Path(odd));
    EXPECT_TRUE(host.Messages.empty());
    std::vector<std::string> list;
    settings.LoadFileList(list);
    EXPECT_EQ(list, entries);
}

TEST_F(SettingsTest, ShortenedListLeavesNoKeysAndNumberAddsEmptyEntries) {
    settings.SaveFileList({"A", "B", "C", "D", "E"});
    settings.SaveFileList({"X", "Y"});
    EXPECT_EQ(ReadIni(),
              Lines({"[NumberOfFiles]", "Number=2", "", "[Files]", "File1=X", "File2=Y"}));
    std::vector<std::string> list;
    settings.LoadFileList(list);
    EXPECT_EQ(list, (std::vector<std::string>{"X", "Y"}));

    // Order in the file does not matter; missing keys read as empty entries.
    WriteIni("[NumberOfFiles]\nNumber=4\n[Files]\nFile2=*.TMP\nFile1=*.BAK\nFile9=*.OLD\n");
    settings.LoadFileList(list);
    EXPECT_EQ(list, (std::vector<std::string>{"*.BAK", "*.TMP", "", ""}));

    // Emptied: Number=0 and no Files section.
    settings.SaveFileList({});
    EXPECT_EQ(ReadIni(), Lines({"[NumberOfFiles]", "Number=0"}));
}

TEST_F(SettingsTest, ListWithoutAFile) {
    std::vector<std::string> list{"*.OLD"};
    settings.LoadFileList(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(ReadIni(), Lines({"[NumberOfFiles]", "Number=0"}));

    // A list confirmed while the file is missing keeps its count (written
    // as 0, it would be lost at the next load).
    fs::remove(IniPath());
    settings.SaveFileList({"*.BAK", "*.TMP"});
    settings.LoadFileList(list);
    EXPECT_EQ(list, (std::vector<std::string>{"*.BAK", "*.TMP"}));
}

TEST_F(SettingsTest, OtherProgramsSectionsAndCommentsAreKept) {
    const std::string head =
        "; Shared settings file\r\n"
        "\r\n"
        "[Other]\r\n"
        "  Key =  \"quoted value\"  \r\n"
        "stray line without an equals sign\r\n";
    const std::string middle =
        "\r\n"
        "; This comment belongs to [Later]\r\n"
        "[Later]\r\n"
        "x=1\r\n";
    const std::string tail = Bytes("[Tail]\r\ny=2\0junk");  // no line break at the end
    WriteIni(head +
             "\r\n"
             "[options]\r\n"
             "IncludeSubdirs=0\r\n"
             "; a note among our keys goes with them\r\n"
             "OldKey=gone\r\n" +
             middle +
             "[Files]\r\n"
             "File1=OLD\r\n" +
             tail);
    state.Options.LastDirectory = "/data";
    settings.SaveSettings(state);
    settings.SaveFileList({"*.BAK"});

    const std::string options =
        "[Options]\r\nIncludeSubdirs=1\r\nConfirmDelete=1\r\nIncludeHiddenFiles=0\r\n"
        "IncludeReadOnlyFiles=0\r\nAllDrives=0\r\nLokalHarddisks=0\r\nNetworkdrives=0\r\n"
        "LastDirectory=/data\r\n";
    EXPECT_EQ(ReadIni(), head + middle + tail + "\r\n\r\n" + options +
                             "\r\n[NumberOfFiles]\r\nNumber=1\r\n\r\n[Files]\r\nFile1=*.BAK\r\n");

    // Saving again changes nothing.
    const std::string once = ReadIni();
    settings.SaveSettings(state);
    settings.SaveFileList({"*.BAK"});
    EXPECT_EQ(ReadIni(), once);
}

// A later option's switch: off without a file, a section or a key; on only
// as saved; saving it touches nothing else.
TEST_F(SettingsTest, SwitchesOfLaterOptionsAreOffUnlessSaved) {
    EXPECT_FALSE(settings.LoadSwitch("Questions", "Stoppable"));
    EXPECT_FALSE(tree.Exists("Tidora.INI")) << "a look at a switch writes no file";
    state.Options.LastDirectory = "/data";
    settings.SaveSettings(state);
    const std::string before = ReadIni();
    EXPECT_FALSE(settings.LoadSwitch("Questions", "Stoppable"));
    settings.SaveSwitch("Questions", "Stoppable", true);
    EXPECT_TRUE(settings.LoadSwitch("Questions", "Stoppable"));
    EXPECT_FALSE(settings.LoadSwitch("Questions", "Other"));
    settings.SaveSwitch("Questions", "Stoppable", false);
    EXPECT_FALSE(settings.LoadSwitch("Questions", "Stoppable"));
    EXPECT_EQ(ReadIni(), before + Lines({"", "[Questions]", "Stoppable=0"}));
}

TEST_F(SettingsTest, NulBytesDoNotHideLaterLines) {
    const std::string damaged = Bytes("\0\0garbage\0\n");
    WriteIni(damaged + Bytes("[Options]\nIncludeHiddenFiles=1\nConfirmDelete=\0"
                             "0\n"));
    settings.LoadSettings(state, host);
    EXPECT_TRUE(state.Options.IncludeHiddenFiles);
    EXPECT_TRUE(state.Options.ConfirmDelete);  // "\0" "0" is no number

    state.Options.IncludeHiddenFiles = false;
    settings.SaveSettings(state);
    EngineState loaded;
    settings.LoadSettings(loaded, host);
    EXPECT_FALSE(loaded.Options.IncludeHiddenFiles);
    EXPECT_EQ(ReadIni().substr(0, damaged.size()), damaged);
}

TEST_F(SettingsTest, HostileFileLoadsWithSaneValues) {
    const std::string text = Bytes("[Options]\nIncludeHiddenFiles=1\0\nConfirmDelete=0\n") +
                             "LastDirectory=" + tree.Root() +
                             "\n[NumberOfFiles]\nNumber=2147483647\n[Files]\nFile1=*.BAK\nFile2=" +
                             std::string(10 * 1024 * 1024, 'B') + "\n[Tail]\nz=1\n";
    WriteIni(text);
    settings.LoadSettings(state, host);
    std::vector<std::string> list;
    settings.LoadFileList(list);

    EXPECT_FALSE(state.Options.IncludeHiddenFiles);
    EXPECT_FALSE(state.Options.ConfirmDelete);
    EXPECT_EQ(state.Options.LastDirectory, tree.Root());
    ASSERT_EQ(list.size(), static_cast<size_t>(kMaxListEntries));
    EXPECT_EQ(list[0], "*.BAK");
    EXPECT_EQ(list[1], "");  // cut by the read limit: not read in part
    EXPECT_EQ(list[2], "");

    // Too large to be kept whole, so it is not rewritten at all.
    EXPECT_THROW(settings.SaveSettings(state), SettingsWriteError);
    EXPECT_EQ(ReadIni(), text);

    // A pattern the read limit cuts through is not read as a shorter one.
    std::string head = "[NumberOfFiles]\nNumber=3\n[Files]\nFile1=*.TMP\n;";
    head += std::string(kIniFileLimit - 9 - head.size() - 1, 'c') + "\n";
    WriteIni(head + "File2=*.BAK\nFile3=*.OLD\n");
    settings.LoadFileList(list);
    EXPECT_EQ(list, (std::vector<std::string>{"*.TMP", "", ""}));
}

TEST_F(SettingsTest, ValueThatCannotBeStoredOnOneLineIsRefused) {
    settings.SaveFileList({"*.BAK"});
    const std::string before = ReadIni();
    state.Options.LastDirectory = tree.Path("a\n[Files]\nFile1=*");
    try {
        settings.SaveSettings(state);
        ADD_FAILURE() << "saved";
    } catch (const SettingsWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Kann nicht nach " + IniPath() + " schreiben");
    }
    EXPECT_THROW(settings.SaveFileList({"*.TMP\r[Options]"}), SettingsWriteError);
    EXPECT_EQ(ReadIni(), before);
}

TEST_F(SettingsTest, ReadOnlyFileIsRefusedAndKept) {
    settings.SaveFileList({"*.BAK"});
    const std::string before = ReadIni();
    tree.SetMode("Tidora.INI", 0444);
    EXPECT_THROW(settings.SaveSettings(state), SettingsWriteError);
    EXPECT_THROW(settings.SaveFileList({}), SettingsWriteError);
    EXPECT_EQ(ReadIni(), before);
}

#ifndef _WIN32

std::vector<std::string> NamesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(SettingsTest, FailedSaveLeavesTheOldFileAndSaysWhy) {
    settings.SaveFileList({"*.BAK"});
    const std::string before = ReadIni();
    // Nobody (and any user but root) may not create files in here.
    tree.SetMode("", 0555);
    const std::string fresh = tree.Path("New.INI");

    std::string why;
    std::optional<std::string> result = test::RunUnprivileged(
        [&] {
            std::string out;
            EngineState s;
            try {
                settings.SaveSettings(s);
                out += "saved\n";
            } catch (const SettingsWriteError& e) {
                out += std::string(e.what()) + "\n";
            }
            try {
                settings.SaveFileList({"*.TMP"});
                out += "saved\n";
            } catch (const SettingsWriteError& e) {
                out += std::string(e.what()) + "\n";
            }
            // A first start that cannot create its file names the real
            // problem and still selects the directory.
            SettingsFile first(fresh);
            FakeHost h;
            EngineState t;
            t.Options.LastDirectory = tree.Root();
            first.LoadSettings(t, h);
            for (const std::string& m : h.Messages) out += "message: " + m + "\n";
            for (const std::string& d : h.Selected) out += "selected: " + d + "\n";
            return out;
        },
        &why);
    if (!result) GTEST_SKIP() << why;

    EXPECT_EQ(*result, "Kann nicht nach " + IniPath() + " schreiben\n" +  //
                           "Kann nicht nach " + IniPath() + " schreiben\n" +
                           "message: Kann nicht nach " + fresh + " schreiben\n" +
                           "selected: " + tree.Root() + "\n");
    EXPECT_EQ(ReadIni(), before);
    // The lock file is the successful save's, from before the directory was closed.
    EXPECT_EQ(NamesIn(tree.Root()), (std::vector<std::string>{".Tidora.INI.lock", "Tidora.INI"}));
}

// Written afresh, it would lose the pattern list and the other sections.
TEST_F(SettingsTest, FileThatCannotBeReadIsNotOverwritten) {
    settings.SaveFileList({"*.BAK"});
    const std::string before = ReadIni();
    tree.SetMode("", 0777);
    tree.SetMode("Tidora.INI", 0202);  // writable, not readable

    std::string why;
    std::optional<std::string> result = test::RunUnprivileged(
        [&] {
            try {
                settings.SaveSettings(state);
                return std::string("saved");
            } catch (const SettingsWriteError& e) {
                return std::string(e.what());
            }
        },
        &why);
    if (!result) GTEST_SKIP() << why;
    EXPECT_EQ(*result, "Kann nicht nach " + IniPath() + " schreiben");
    tree.SetMode("Tidora.INI", 0644);
    EXPECT_EQ(ReadIni(), before);
}

// Killed after the new copy is complete and before it replaces the old file.
TEST_F(SettingsTest, KilledSaveLeavesALoadableFile) {
    state.Options.IncludeHiddenFiles = true;
    state.Options.LastDirectory = tree.Root();
    settings.SaveSettings(state);
    settings.SaveFileList({"*.BAK"});
    const std::string before = ReadIni();

    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        SetCheckpointHook([](Checkpoint point, const std::string&) {
            if (point == Checkpoint::InsideReplace) raise(SIGKILL);
        });
        EngineState other;
        other.Options.LastDirectory = "/elsewhere";
        try {
            settings.SaveSettings(other);
        } catch (...) {
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the save never reached its replace (status " << status << ")";

    EXPECT_EQ(ReadIni(), before);
    EngineState loaded;
    settings.LoadSettings(loaded, host);
    EXPECT_TRUE(loaded.Options.IncludeHiddenFiles);
    EXPECT_EQ(loaded.Options.LastDirectory, tree.Root());

    // Nothing the killed save made outlives the next save.
    loaded.Options.IncludeHiddenFiles = false;
    settings.SaveSettings(loaded);
    EngineState again;
    settings.LoadSettings(again, host);
    EXPECT_FALSE(again.Options.IncludeHiddenFiles);
    EXPECT_EQ(NamesIn(tree.Root()), (std::vector<std::string>{".Tidora.INI.lock", "Tidora.INI"}));
}

// Copies named by writers that died before their rename (or that wrote on a
// file system without unnamed files) are removed; those of a live writer,
// and files that are no such copies, stay.
TEST_F(SettingsTest, SaveRemovesCopiesOfWritersThatDied) {
    std::fflush(nullptr);
    const pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) _exit(0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const std::string live = std::to_string(getppid());
    const std::vector<std::string> kept = {
        ".Tidora.INI." + live + ".0.0badf00d.tmp",                 // a writer that still runs
        ".Tidora.INI." + std::to_string(dead) + ".tmp",            // not the shape of a copy
        ".Other.INI." + std::to_string(dead) + ".0.0badf00d.tmp",  // another file's
        "Tidora.INI." + std::to_string(dead) + ".0.0badf00d.tmp",
    };
    for (const std::string& name : kept) tree.MakeFile(name, "x");
    for (int i = 0; i < 3; ++i) {
        tree.MakeFile(
            ".Tidora.INI." + std::to_string(dead) + "." + std::to_string(i) + ".12345678.tmp",
            "[Options]\nIncludeSubdirs=0\n");
    }
    settings.SaveFileList({"*.BAK"});

    std::vector<std::string> expected = kept;
    expected.push_back(".Tidora.INI.lock");
    expected.push_back("Tidora.INI");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(NamesIn(tree.Root()), expected);
}

// Without /proc an unnamed copy cannot be given a name: the save writes a
// named one instead, and leaves nothing behind.
TEST_F(SettingsTest, SaveWithoutProcStillWorks) {
    if (!test::RunningAsRoot()) GTEST_SKIP() << "hiding /proc needs a private mount namespace";
    settings.SaveFileList({"*.OLD"});
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
            _exit(77);
        }
        try {
            settings.SaveFileList({"*.BAK"});
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save failed";
    std::vector<std::string> list;
    settings.LoadFileList(list);
    EXPECT_EQ(list, std::vector<std::string>{"*.BAK"});
    EXPECT_EQ(NamesIn(tree.Root()), (std::vector<std::string>{".Tidora.INI.lock", "Tidora.INI"}));
}

// Through a link the file it points to is replaced, in its own directory,
// and the link stays (a dotfile manager keeps the real file elsewhere).
TEST_F(SettingsTest, SaveWritesThroughASymbolicLink) {
    tree.MakeFile("dotfiles/tidora/Tidora.INI", "[Mine]\nkept=1\n");
    tree.SetMode("dotfiles/tidora/Tidora.INI", 0600);
    tree.MakeDir("config");
    tree.MakeLink("../dotfiles/tidora/Tidora.INI", "config/Tidora.INI");
    tree.MakeLink("Tidora.INI", "config/Chained.INI");            // a link to the link
    tree.MakeLink("../dotfiles/New.INI", "config/Dangling.INI");  // nothing there yet
    tree.MakeLink("Loop.INI", "config/Loop.INI");

    struct Case {
        const char* link;
        const char* file;  // what the link ends at
        std::string before;
    };
    const Case cases[] = {
        {"config/Tidora.INI", "dotfiles/tidora/Tidora.INI", "[Mine]\nkept=1\n"},
        {"config/Chained.INI", "dotfiles/tidora/Tidora.INI", ""},
        {"config/Dangling.INI", "dotfiles/New.INI", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string before = c.before.empty() ? "" : tree.Read(c.file);
        SettingsFile linked(tree.Path(c.link));
        EngineState s;
        s.Options.LastDirectory = "/saved/" + std::string(c.link);
        ASSERT_NO_THROW(linked.SaveSettings(s));
        ASSERT_NO_THROW(linked.SaveFileList({"*.BAK"}));

        EXPECT_TRUE(fs::is_symlink(tree.Path(c.link)));
        const std::string text = tree.Read(c.file);
        EXPECT_EQ(text.substr(0, before.size()), before);
        EXPECT_NE(text.find("LastDirectory=/saved/" + std::string(c.link)), std::string::npos);
        std::vector<std::string> list;
        linked.LoadFileList(list);
        EXPECT_EQ(list, std::vector<std::string>{"*.BAK"});
    }
    EXPECT_EQ(tree.Mode("dotfiles/tidora/Tidora.INI"), 0600u);
    // Nothing was made beside the links; the copies and locks were the files' own.
    EXPECT_EQ(NamesIn(tree.Path("config")),
              (std::vector<std::string>{"Chained.INI", "Dangling.INI", "Loop.INI", "Tidora.INI"}));
    EXPECT_EQ(NamesIn(tree.Path("dotfiles")),
              (std::vector<std::string>{".New.INI.lock", "New.INI", "tidora"}));

    SettingsFile loop(tree.Path("config/Loop.INI"));
    EXPECT_THROW(loop.SaveFileList({"*.BAK"}), SettingsWriteError);
    EXPECT_TRUE(fs::is_symlink(tree.Path("config/Loop.INI")));

    // Someone else's link is not followed: the file it points to stays.
    // (Only root can give a link away.)
    if (test::RunningAsRoot()) {
        tree.MakeFile("victim.txt", "precious");
        tree.MakeLink("../victim.txt", "config/Foreign.INI");
        ASSERT_EQ(lchown(tree.Path("config/Foreign.INI").c_str(), 65534, 65534), 0);
        SettingsFile foreign(tree.Path("config/Foreign.INI"));
        EXPECT_THROW(foreign.SaveFileList({"*.BAK"}), SettingsWriteError);
        EXPECT_EQ(tree.Read("victim.txt"), "precious");
        EXPECT_TRUE(fs::is_symlink(tree.Path("config/Foreign.INI")));
    }
}

// Two instances that save different sections at the same time: every save
// of each must still be in the file when that instance looks next.
TEST_F(SettingsTest, TwoProcessesSavingAtOnceLoseNoChange) {
    settings.SaveFileList({"B0"});
    state.Options.LastDirectory = "/a/0";
    settings.SaveSettings(state);
    constexpr int kRounds = 150;

    // Each child checks that its last save survived the other's saves, and
    // exits with the number of rounds where it had not.
    auto child = [&](bool options) -> pid_t {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid != 0) return pid;
        // A save takes a little while between its read and its rename.
        SetCheckpointHook([](Checkpoint point, const std::string&) {
            if (point == Checkpoint::InsideReplace) usleep(300);
        });
        int lost = 0;
        for (int i = 1; i <= kRounds; ++i) {
            const std::string previous = std::to_string(i - 1);
            const IniReader ini = IniReader::FromFile(IniPath());
            if (options) {
                if (ini.ReadString("Options", "LastDirectory", "") != "/a/" + previous) ++lost;
                EngineState s;
                s.Options.LastDirectory = "/a/" + std::to_string(i);
                try {
                    settings.SaveSettings(s);
                } catch (...) {
                    _exit(255);
                }
            } else {
                if (ini.ReadString("Files", "File1", "") != "B" + previous) ++lost;
                try {
                    settings.SaveFileList({"B" + std::to_string(i)});
                } catch (...) {
                    _exit(255);
                }
            }
        }
        _exit(std::min(lost, 200));
    };
    const pid_t a = child(true);
    ASSERT_GE(a, 0);
    const pid_t b = child(false);
    ASSERT_GE(b, 0);
    for (const pid_t pid : {a, b}) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << (pid == a ? "options" : "list") << " changes lost";
    }
    const IniReader ini = IniReader::FromFile(IniPath());
    EXPECT_EQ(ini.ReadString("Options", "LastDirectory", ""), "/a/" + std::to_string(kRounds));
    EXPECT_EQ(ini.ReadString("Files", "File1", ""), "B" + std::to_string(kRounds));
}

#endif  // _WIN32

}  // namespace
}  // namespace tidora
