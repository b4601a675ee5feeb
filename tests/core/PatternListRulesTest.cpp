#include "ui/core/PatternListRules.h"

#include <gtest/gtest.h>

#include <cctype>

namespace tidora {
namespace {

// A stand-in for the locale's case-insensitive order: ASCII letters only.
int AsciiCollation(const std::string& a, const std::string& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

const PatternCollation kCollate = AsciiCollation;

TEST(PrepareEntry, UpperCasesAsciiAndCutsAt200Units) {
    const std::string emoji = "\xF0\x9F\x97\x91";  // two UTF-16 units
    struct Case {
        std::string typed;
        std::string entry;
    } cases[] = {
        {"*.bak", "*.BAK"},
        {"Mixed.Case", "MIXED.CASE"},
        {"\xC3\xA9lan.\xC3\xA9", "\xC3\xA9LAN.\xC3\xA9"},  // é stays as it is
        {"  ", "  "},
        {std::string(200, 'a'), std::string(200, 'A')},
        {std::string(201, 'a'), std::string(200, 'A')},
        {std::string(150, 'x') + std::string(100, 'y'),
         std::string(150, 'X') + std::string(50, 'Y')},
        // 200 characters of two bytes each: counted as characters, not bytes.
        {[] {
             std::string s;
             for (int i = 0; i < 201; ++i) s += "\xC3\xA9";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 200; ++i) s += "\xC3\xA9";
             return s;
         }()},
        // A character of two units across the limit is left out whole.
        {std::string(199, 'a') + emoji, std::string(199, 'A')},
        {std::string(198, 'a') + emoji + "a", std::string(198, 'A') + emoji},
    };
    for (const Case& c : cases) EXPECT_EQ(PrepareEntry(c.typed), c.entry) << c.typed;
}

TEST(PatternOrder, IgnoresCaseAndKeepsCaseTwinsInAFixedOrder) {
    std::vector<std::string> entries{"b*", "A*", "C*", "a*"};
    SortPatterns(entries, kCollate);
    EXPECT_EQ(entries, (std::vector<std::string>{"A*", "a*", "b*", "C*"}));
    std::vector<std::string> reversed{"C*", "a*", "b*", "A*"};
    SortPatterns(reversed, kCollate);
    EXPECT_EQ(reversed, entries);
    EXPECT_EQ(PatternInsertRow(entries, "B*", kCollate), 2u);
    EXPECT_EQ(PatternInsertRow(entries, "z*", kCollate), 4u);
    EXPECT_EQ(PatternInsertRow({}, "z*", kCollate), 0u);
}

TEST(AddPatternEntry, EachOutcome) {
    std::vector<std::string> list{"*.BAK", "~*.*"};
    EXPECT_EQ(AddPatternEntry(list, "", kCollate).What, AddResult::Nothing);
    EXPECT_EQ(AddPatternEntry(list, "   ", kCollate).What, AddResult::Blank);
    EXPECT_STREQ(kBlankEntryRefusal, "A filename of only spaces can't be added.");

    // Typed in lower case, it is the entry that is there already.
    AddResult present = AddPatternEntry(list, "~*.*", kCollate);
    EXPECT_EQ(present.What, AddResult::Present);
    EXPECT_EQ(present.Row, 1u);
    present = AddPatternEntry(list, "*.bak", kCollate);
    EXPECT_EQ(present.What, AddResult::Present);
    EXPECT_EQ(present.Row, 0u);

    const AddResult added = AddPatternEntry(list, "*.tmp", kCollate);
    EXPECT_EQ(added.What, AddResult::Added);
    EXPECT_EQ(added.Row, 1u);
    EXPECT_EQ(list, (std::vector<std::string>{"*.BAK", "*.TMP", "~*.*"}));

    // The comparison is exact: a lower-case twin from a hand-edited file is
    // another entry.
    std::vector<std::string> twins{"*.bak"};
    EXPECT_EQ(AddPatternEntry(twins, "*.BAK", kCollate).What, AddResult::Added);
    EXPECT_EQ(twins, (std::vector<std::string>{"*.BAK", "*.bak"}));
    EXPECT_EQ(list.size(), 3u);
}

TEST(RemovePatternEntry, SelectsTheNextOrTheNewLast) {
    std::vector<std::string> list{"A", "B", "C"};
    EXPECT_EQ(RemovePatternEntry(list, 1), 1u);  // B gone, C selected
    EXPECT_EQ(list, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(RemovePatternEntry(list, 1), 0u);  // the last gone, the new last selected
    EXPECT_EQ(RemovePatternEntry(list, 5), std::nullopt);
    EXPECT_EQ(list, (std::vector<std::string>{"A"}));
    EXPECT_EQ(RemovePatternEntry(list, 0), std::nullopt);  // empty: Edit1 keeps its text
    EXPECT_TRUE(list.empty());
}

TEST(ListCaption, TwoSpacesEachSide) {
    EXPECT_EQ(ListCaption("Tidora 1.2"), "Tidora 1.2  -  filelist");
}

}  // namespace
}  // namespace tidora
