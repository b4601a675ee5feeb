// The settings file against the system's own INI service: what our layer
// writes, GetPrivateProfileStringA reads back unchanged, and what
// WritePrivateProfileStringA writes, our layer reads. Under Wine in CI.
#ifdef _WIN32

#include "engine/win32/Win32Api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/FileSystem.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace tidora {
namespace {

// Passes sample values and whole settings files through two INI implementations that share one
// temporary file, and compares what they read. Values() supplies the samples, and a sample's
// position there becomes part of its key name, so the first is stored as Key0. SystemRead,
// SystemReadInt and SystemWrite wrap the Windows profile calls; the other side is IniDocument and
// IniReader in the first three tests and SettingsFile in the last two. Each test first writes the
// file through one side, then reads it through the other or through both.
struct Value {
    const char* title;
    std::string text;
};

// Values a settings file meets: numbers in both notations, words, quotes,
// blanks, comment and separator characters, paths, patterns, long text.
const std::vector<Value>& Values() {
    // The order matters: tests read Key0, Key1, Key2 and Key4 as numbers and expect 12345, -7,
    // 0x1F and the default for "yes", and the list test keeps the first three entries. New samples
    // belong at the end.
    static const std::vector<Value> values = {
        {"decimal", "12345"},
        {"negative", "-7"},
        {"hexadecimal", "0x1F"},
        {"upper hexadecimal", "0XFF"},
        {"word", "yes"},
        {"empty", ""},
        {"two words", "two words"},
        {"leading and trailing blanks", "  padded  "},
        {"tab inside", "a\tb"},
        {"double quotes around", "\"quoted\""},
        {"double quote inside", "say \"hi\" now"},
        {"lone double quote", "\""},
        {"single quotes around", "'single'"},
        {"apostrophe", "it's"},
        {"semicolon first", ";not a comment"},
        {"hash first", "#not a comment"},
        {"equals sign", "a=b=c"},
        {"brackets", "[Files]"},
        {"windows path", "C:\\Program Files\\Tidora"},
        {"root", "\\"},
        {"pattern", "~*.*"},
        {"pattern with blank", "*.OLD BAK"},
        {"long", std::string(1000, 'x') + "END"},
        {"longest that reads whole", std::string(1023, 'y')},
    };
    return values;
}

class IniCompatTest : public ::testing::Test {
protected:
    // A full path is needed, because the profile functions look for a bare file name in the
    // Windows directory.
    std::string IniPath() const { return JoinPath(tree.Root(), "Tidora.INI"); }

    // The default is a text that no sample uses, so a key that is absent can be told from one
    // whose value is empty.
    std::string SystemRead(const std::string& section, const std::string& key,
                           const char* def = "<missing>") const {
        // Well above the longest sample of 1023 characters, so the system has no reason to cut a
        // value short.
        std::string buffer(8192, '\0');
        const DWORD length =
            GetPrivateProfileStringA(section.c_str(), key.c_str(), def, buffer.data(),
                                     static_cast<DWORD>(buffer.size()), IniPath().c_str());
        // The returned length leaves out the terminating NUL, so this drops it together with the
        // unused rest of the buffer.
        buffer.resize(length);
        return buffer;
    }

    // The system call returns an unsigned number; the cast turns 0xFFFFFFF9 back into -7, and a
    // default of -1 back into -1.
    int SystemReadInt(const std::string& section, const std::string& key, int def) const {
        return static_cast<int>(
            GetPrivateProfileIntA(section.c_str(), key.c_str(), def, IniPath().c_str()));
    }

    // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper:
    // the calling test is marked failed but runs on.
    void SystemWrite(const std::string& section, const std::string& key, const std::string& value) {
        ASSERT_TRUE(WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(),
                                               IniPath().c_str()))
            << section << "/" << key << " error " << GetLastError();
    }

    // GoogleTest builds a new fixture for each test, so no test sees the INI file of another.
    test::TempTree tree;
};

TEST_F(IniCompatTest, WhatWeWriteTheSystemReadsBack) {
    // Starts from an empty text, so the section built below is all that the file holds.
    IniDocument document("");
    IniDocument::Keys keys;
    for (size_t i = 0; i < Values().size(); ++i) {
        keys.emplace_back("Key" + std::to_string(i), Values()[i].text);
    }
    document.AppendSection("Mixed", keys);
    ASSERT_EQ(ReplaceFileAtomically(IniPath(), document.Text()), 0);

    for (size_t i = 0; i < Values().size(); ++i) {
        // The comparison is with the original text, not a trimmed one. Since reading strips outer
        // blanks and a pair of quotes, "  padded  " passes only if it was written with a
        // protecting pair around it.
        const Value& value = Values()[i];
        // Names in another case: the system matches them without regard to case.
        EXPECT_EQ(SystemRead("MIXED", "key" + std::to_string(i)), value.text) << value.title;
    }
    EXPECT_EQ(SystemReadInt("mixed", "Key0", -1), 12345);
    EXPECT_EQ(SystemReadInt("mixed", "Key1", -1), -7);
}

TEST_F(IniCompatTest, WhatTheSystemWritesWeReadBack) {
    for (size_t i = 0; i < Values().size(); ++i) {
        SystemWrite("Mixed", "Key" + std::to_string(i), Values()[i].text);
    }
    // Opened after the last SystemWrite, so that every key is already in the file.
    const IniReader reader = IniReader::FromFile(IniPath());
    for (size_t i = 0; i < Values().size(); ++i) {
        const Value& value = Values()[i];
        // The system writes values as they are; reading trims blanks and one
        // pair of quotes on both sides, so these come back changed alike.
        const std::string expected = SystemRead("Mixed", "Key" + std::to_string(i));
        EXPECT_EQ(reader.ReadString("mIxEd", ("KEY" + std::to_string(i)).c_str(), "<missing>"),
                  expected)
            << value.title;
    }
    EXPECT_EQ(reader.ReadInteger("MIXED", "key0", -1), 12345);
    EXPECT_EQ(reader.ReadInteger("MIXED", "key2", -1), 0x1F);
    // Key4 holds "yes", which is no number, so the caller's default comes back.
    EXPECT_EQ(reader.ReadInteger("MIXED", "key4", -1), -1);
}

// A file edited by hand and by other programs: both readers see the same.
TEST_F(IniCompatTest, HandWrittenFileReadsAlike) {
    // Gathers the awkward cases: blanks around names and values, a commented-out key, a line
    // without an equals sign, a section that appears twice in different case, and keys given
    // twice. AllDrives is "yes" in the first options section and 1 in the second; Networkdrives
    // stands only in the second.
    const std::string text =
        "; Tidora settings\r\n"
        "[options]\r\n"
        "includesubdirs = 0\r\n"
        "  ConfirmDelete=0x1  \r\n"
        ";IncludeHiddenFiles=1\r\n"
        "IncludeReadOnlyFiles=7\r\n"
        "AllDrives=yes\r\n"
        "LastDirectory=\"C:\\TEMP\"\r\n"
        "NoEquals\r\n"
        "\r\n"
        "[Other Program]\r\n"
        "Setting=kept\r\n"
        "[OPTIONS]\r\n"
        "Networkdrives=1\r\n"
        "AllDrives=1\r\n"
        "[NumberOfFiles]\r\n"
        "Number=2\r\n"
        "[files]\r\n"
        "file1=*.BAK\r\n"
        "FILE2 =  ~*.*\r\n"
        "File1=*.DUPLICATE\r\n";
    ASSERT_EQ(ReplaceFileAtomically(IniPath(), text), 0);
    const IniReader reader = IniReader::FromFile(IniPath());
    const std::pair<const char*, const char*> queries[] = {
        {"Options", "IncludeSubdirs"},
        {"Options", "ConfirmDelete"},
        {"Options", "IncludeHiddenFiles"},
        {"Options", "IncludeReadOnlyFiles"},
        {"Options", "AllDrives"},
        {"Options", "LastDirectory"},
        {"Options", "NoEquals"},
        {"Options", "Networkdrives"},
        {"Other Program", "Setting"},
        {"NumberOfFiles", "Number"},
        {"Files", "File1"},
        {"Files", "File2"},
        {"Files", "File3"},
        {"Missing", "Key"},
    };
    // No expected texts are listed; the two readers only have to agree. Both are given "<missing>"
    // as default, so queries such as File3 or the section Missing also compare equal when neither
    // side finds them.
    for (const auto& [section, key] : queries) {
        EXPECT_EQ(reader.ReadString(section, key, "<missing>"), SystemRead(section, key))
            << section << "/" << key;
    }
    // Integers: decimal alike; hexadecimal is ours (Wine's reader takes it too).
    EXPECT_EQ(reader.ReadInteger("Options", "IncludeSubdirs", -1),
              SystemReadInt("Options", "IncludeSubdirs", -1));
    EXPECT_EQ(reader.ReadInteger("Options", "IncludeReadOnlyFiles", -1),
              SystemReadInt("Options", "IncludeReadOnlyFiles", -1));
    EXPECT_EQ(reader.ReadInteger("NumberOfFiles", "Number", -1), 2);
    EXPECT_EQ(reader.ReadInteger("Options", "ConfirmDelete", -1), 1);
}

class CompatHost : public SettingsHost {
public:
    // Accepts only directories that exist, so a LastDirectory that was read wrongly would be
    // refused during loading.
    bool SelectDirectory(const std::string& path) override { return DirectoryExists(path); }
    std::string CurrentDriveRoot() override { return "C:\\"; }
    void ShowInformation(const std::string& text) override { Messages.push_back(text); }
    // Collects what loading reports, so that a test can demand that it reported nothing.
    std::vector<std::string> Messages;
};

TEST_F(IniCompatTest, SettingsWrittenByTheSystemLoad) {
    // Section and key names vary in case on purpose: "OPTIONS" here and "Options" below must end
    // up as one section.
    SystemWrite("OPTIONS", "includesubdirs", "0");
    SystemWrite("Options", "ConfirmDelete", "0x1");
    SystemWrite("Options", "IncludeHiddenFiles", "7");
    SystemWrite("Options", "IncludeReadOnlyFiles", "yes");
    // A directory that exists for the whole test, so the host accepts it and no message is
    // expected.
    SystemWrite("Options", "LastDirectory", tree.Root());
    // One more than the two File keys written below; the count decides the list's length, so the
    // third entry must load as an empty string.
    SystemWrite("numberoffiles", "NUMBER", "3");
    SystemWrite("Files", "File1", "*.BAK");
    // The system stores the blanks as given; they are trimmed on reading, which is why the list
    // holds "~*.*".
    SystemWrite("Files", "File2", " ~*.* ");
    SettingsFile settings(IniPath());
    EngineState state;
    CompatHost host;
    settings.LoadSettings(state, host);
    EXPECT_FALSE(state.Options.IncludeSubdirs);
    EXPECT_TRUE(state.Options.ConfirmDelete);
    EXPECT_TRUE(state.Options.IncludeHiddenFiles);
    EXPECT_FALSE(state.Options.IncludeReadOnlyFiles);  // not a number: the default
    EXPECT_EQ(state.Options.LastDirectory, tree.Root());
    EXPECT_TRUE(host.Messages.empty());
    std::vector<std::string> list;
    settings.LoadFileList(list);
    EXPECT_EQ(list, (std::vector<std::string>{"*.BAK", "~*.*", ""}));
}

TEST_F(IniCompatTest, SettingsWeWriteTheSystemReads) {
    SettingsFile settings(IniPath());
    EngineState state;
    state.Options.IncludeSubdirs = false;
    state.Options.IncludeHiddenFiles = true;
    state.Options.Networkdrives = true;
    state.Options.LastDirectory = "C:\\Program Files\\Some Dir";
    settings.SaveSettings(state);
    std::vector<std::string> entries;
    for (const Value& value : Values()) {
        // Saving refuses a list with a value that cannot be stored, so such samples are left out.
        // At least three must remain for the shortened list below.
        if (IniValueWritable(value.text)) entries.push_back(value.text);
    }
    // The full list goes first so that File4 and later keys exist, and the shorter save has
    // something to remove.
    settings.SaveFileList(entries);
    // A second, shorter list leaves no stale keys behind for the system either.
    settings.SaveFileList(std::vector<std::string>(entries.begin(), entries.begin() + 3));
    // Cut to the same three entries as the second save, to serve as the expected list below.
    entries.resize(3);

    // Covers the three switches set above and also those left at their defaults, of which
    // ConfirmDelete alone is on.
    const std::pair<const char*, int> options[] = {
        {"IncludeSubdirs", 0},       {"ConfirmDelete", 1}, {"IncludeHiddenFiles", 1},
        {"IncludeReadOnlyFiles", 0}, {"AllDrives", 0},     {"LokalHarddisks", 0},
        {"Networkdrives", 1},
    };
    for (const auto& [key, expected] : options) {
        // With -1 as default, a key that was not written cannot pass for a stored 0.
        EXPECT_EQ(SystemReadInt("options", key, -1), expected) << key;
    }
    EXPECT_EQ(SystemRead("Options", "LastDirectory"), "C:\\Program Files\\Some Dir");
    EXPECT_EQ(SystemReadInt("NumberOfFiles", "Number", -1), 3);
    for (size_t i = 0; i < entries.size(); ++i) {
        // Keys count from 1 while the vector counts from 0, so entries[0] is looked up as File1.
        EXPECT_EQ(SystemRead("Files", "File" + std::to_string(i + 1)), entries[i]) << i;
    }
    EXPECT_EQ(SystemRead("Files", "File4"), "<missing>");
}

}  // namespace
}  // namespace tidora

#endif  // _WIN32
