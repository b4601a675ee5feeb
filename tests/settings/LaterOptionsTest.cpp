// The options added after the original ones: read with the same rules, kept
// through every save, and absent from the file while they are off.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TestSupport.h"
#include "settings/Settings.h"

namespace tidora {
namespace {

class QuietHost : public SettingsHost {
public:
    bool SelectDirectory(const std::string&) override { return true; }
    std::string CurrentDriveRoot() override { return "/"; }
    void ShowInformation(const std::string&) override {}
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LaterOptions, ReadLikeTheOtherBooleans) {
    struct Case {
        const char* value;
        bool expected;
    };
    for (const Case& c : {Case{"1", true}, Case{"0", false}, Case{"0x1", true}, Case{"7", true},
                          Case{"yes", false}, Case{"", false}}) {
        SCOPED_TRACE(c.value);
        test::TempTree t;
        t.MakeFile("Tidora.INI", std::string("[Options]\nMoveToTrash=") + c.value +
                                     "\nReviewMatches=" + c.value + "\nLastDirectory=/\n");
        EngineState state;
        QuietHost host;
        SettingsFile file(t.Path("Tidora.INI"));
        file.LoadSettings(state, host);
        EXPECT_EQ(state.Options.MoveToTrash, c.expected);
        EXPECT_EQ(state.Options.ReviewMatches, c.expected);
    }
}

TEST(LaterOptions, SurviveSavesAndLeaveNoTraceWhileOff) {
    test::TempTree t;
    const std::string path = t.Path("Tidora.INI");
    SettingsFile file(path);
    EngineState state;
    state.Options.LastDirectory = "/tmp";
    file.SaveSettings(state);
    const std::string before = ReadText(path);
    EXPECT_EQ(before.find("MoveToTrash"), std::string::npos);
    EXPECT_EQ(before.find("ReviewMatches"), std::string::npos);

    // Saving for another option's sake keeps them; loading gives them back.
    state.Options.MoveToTrash = true;
    state.Options.ReviewMatches = true;
    file.SaveSettings(state);
    state.Options.IncludeHiddenFiles = true;
    file.SaveSettings(state);
    EngineState loaded;
    QuietHost host;
    file.LoadSettings(loaded, host);
    EXPECT_TRUE(loaded.Options.MoveToTrash);
    EXPECT_TRUE(loaded.Options.ReviewMatches);

    // Off again: the file is exactly what it was.
    state.Options.MoveToTrash = false;
    state.Options.ReviewMatches = false;
    state.Options.IncludeHiddenFiles = false;
    file.SaveSettings(state);
    EXPECT_EQ(ReadText(path), before);
}

}  // namespace
}  // namespace tidora
