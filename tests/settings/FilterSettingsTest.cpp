// The filters in the settings file: their two sections, the read rules they
// share with the other keys, and a file that without filters stays exactly
// as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/matching/Filters.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace tidora {
namespace {

class FilterSettingsTest : public ::testing::Test {
protected:
    void WriteIni(std::string_view text) { tree.MakeFile("Tidora.INI", text); }
    std::string ReadIni() const { return tree.Read("Tidora.INI"); }
    FileFilters Load() {
        FileFilters filters;
        filters.OlderThanDays = 99;  // whatever was there before is replaced
        settings.LoadFilters(filters);
        return filters;
    }

    test::TempTree tree;
    SettingsFile settings{tree.Path("Tidora.INI")};
};

TEST_F(FilterSettingsTest, SavedFiltersLoadBackAndOtherLinesStay) {
    const std::string before = std::string("; other program\n[Other]\nKey=1\n") +
                               "[Options]\nIncludeSubdirs=0\n[Files]\nFile1=*.BAK\n";
    WriteIni(before);
    FileFilters filters;
    filters.OlderThanDays = 30;
    filters.NotAccessed = true;
    filters.MinSize = {10, SizeUnit::KB};
    filters.MaxSize = {2, SizeUnit::GB};
    filters.ProtectedDirectories = {".git", "/home/u/.local/share/Trash", "a b \"c\""};
    settings.SaveFilters(filters);

    const std::string n = "\n";  // the file's own line breaks
    EXPECT_EQ(ReadIni(), before + n + "[Filters]" + n + "OlderThanDays=30" + n + "NotAccessed=1" +
                             n + "MinSize=10" + n + "MinSizeUnit=KB" + n + "MaxSize=2" + n +
                             "MaxSizeUnit=GB" + n + "NoSizeLimit=-1" + n + n +
                             "[ProtectedDirectories]" + n + "Number=3" + n + "Dir1=.git" + n +
                             "Dir2=/home/u/.local/share/Trash" + n + "Dir3=a b \"c\"" + n);
    EXPECT_EQ(Load(), filters);

    // Fewer directories leave no keys behind; all off removes both sections.
    filters.ProtectedDirectories = {".hg"};
    settings.SaveFilters(filters);
    EXPECT_EQ(Load(), filters);
    EXPECT_EQ(ReadIni().find("Dir2"), std::string::npos);
    settings.SaveFilters(FileFilters());
    EXPECT_EQ(ReadIni(), before);
    EXPECT_EQ(Load(), FileFilters());
}

TEST_F(FilterSettingsTest, NoFileIsMadeForFiltersThatAreOff) {
    settings.SaveFilters(FileFilters());
    EXPECT_FALSE(tree.Exists("Tidora.INI"));
    EXPECT_EQ(Load(), FileFilters());
    EXPECT_FALSE(tree.Exists("Tidora.INI"));
}

TEST_F(FilterSettingsTest, ReadRulesOfHandEditedValues) {
    struct Case {
        std::string Text;
        int32_t Days;
        bool NotAccessed;
        SizeLimit Min;
        SizeLimit Max;
    };
    const std::vector<Case> cases = {
        {"[filters]\nolderthandays=0x1E\nNOTACCESSED=7\nminsize=3\nminsizeunit=mb\n",
         30,
         true,
         {3, SizeUnit::MB},
         {}},
        {"[Filters]\nOlderThanDays=-5\nMinSize=-1\nMaxSize=4\n",
         0,
         false,
         {},
         {4, SizeUnit::Bytes}},
        {"[Filters]\nOlderThanDays=thirty\nMaxSize=\" 4\"\nMinSize=1.5\n", 0, false, {}, {}},
        // A unit that cannot be read makes its size off, like a size that is not a number.
        {"[Filters]\nMinSize=10\nMinSizeUnit=TB\nMaxSize=1\nMaxSizeUnit=GB\n",
         0,
         false,
         {},
         {1, SizeUnit::GB}},
        {"[Filters]\nOlderThanDays=2147483648\nMaxSize=99999999999\n", 0, false, {}, {}},
        // 0 was written for a size that is off before 0 could be a limit:
        // such files read as they always did. Since then off is -1, and 0 is
        // the limit of empty files.
        {"[Filters]\nMinSize=0\nMinSizeUnit=Bytes\nMaxSize=0\nMaxSizeUnit=Bytes\n",
         0,
         false,
         {},
         {}},
        {"[Filters]\nMinSize=-1\nMinSizeUnit=Bytes\nMaxSize=0\nMaxSizeUnit=KB\nNoSizeLimit=-1\n",
         0,
         false,
         {},
         {0, SizeUnit::KB}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        WriteIni(c.Text);
        const FileFilters filters = Load();
        EXPECT_EQ(filters.OlderThanDays, c.Days);
        EXPECT_EQ(filters.NotAccessed, c.NotAccessed);
        EXPECT_EQ(filters.MinSize, c.Min);
        EXPECT_EQ(filters.MaxSize, c.Max);
    }

    // Number as in the pattern list; entries that are empty or too long to
    // be read whole protect nothing and are passed over.
    WriteIni("[ProtectedDirectories]\nNumber=0x5\nDir1=.git\nDir2=\nDir3=" +
             std::string(kIniValueLimit + 1, 'a') + "\nDir5=  \"/srv/keep\"  \n");
    EXPECT_EQ(Load().ProtectedDirectories, (std::vector<std::string>{".git", "/srv/keep"}));
    WriteIni("[ProtectedDirectories]\nNumber=-1\nDir1=.git\n");
    EXPECT_TRUE(Load().ProtectedDirectories.empty());
}

}  // namespace
}  // namespace tidora
