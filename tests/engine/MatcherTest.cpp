#include "engine/matching/Matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tidora {
namespace {

struct MatchCase {
    const char* entry;
    const char* pattern;  // what the entry normalizes to
    const char* name;
    bool matches;
};

// The rules' own examples, then the cases where a careless matcher goes wrong.
const MatchCase kCases[] = {
    {"*.BAK", "*.BAK", "TEST.BAK", true},
    {"*.BAK", "*.BAK", "test.bak", true},
    {"*.BAK", "*.BAK", "TEST.BAKX", true},
    {"*.BAK", "*.BAK", "TEST.BAKXY", false},
    {"*.BAK", "*.BAK", "TEST.BA", false},
    {"*.BAK", "*.BAK", "A.B.BAK", false},
    {"*.BAK", "*.BAK", ".BAK", true},
    {"*B.TMP", "*B.TMP", "AX.TMP", true},
    {"*.*", "*.*", "TEST.TXT", true},
    {"*.*", "*.*", "TEST", false},
    {"*", "*.", "X", true},
    {"*", "*.", "A.B", true},
    {"*", "*.", "TEST.TXT", false},
    {"?.TMP", "?.TMP", "A.TMP", true},
    {"?.TMP", "?.TMP", "AB.TMP", false},
    {"*.B?K", "*.B?K", "A.BAK", true},
    {"*.B?K", "*.B?K", "A.BK", false},
    {"*.TM?", "*.TM?", "X.TM", true},
    {"TEST", "TEST.", "TEST", true},
    {"TEST", "TEST.", "TESTX", false},
    {"TEST", "TEST.", "TEST.X", true},
    {"A*", "A*.", "ABC", true},
    {"A*", "A*.", "ABC.TXT", false},
    {"~*.*", "~*.*", "~WRL0001.TMP", true},
    // A leading star stops at the first dot of the name.
    {"*.OLD", "*.OLD", "A.BAK.OLD", false},
    {"*.OLD.BAK", "*.OLD.BAK", "UEBUNG.OLD.BAK", true},
    {"*.BAK", "*.BAK",
     "\xC3\x9C"
     "BUNG.OLD.BAK",
     false},
    // Entries with a directory part or trailing dots and spaces.
    {"C:\\TEMP\\*.TMP", "*.TMP", "X.TMP", true},
    {"/tmp/*.tmp", "*.tmp", "X.TMP", true},
    {"TEST.", "TEST.", "TEST", true},
    // The extension is taken before the trailing dots go, so this keeps one.
    {"*.BAK. .", "*.BAK.", "X.BAK", false},
    // Lower-case entries from a hand-edited file still match either case.
    {"*.bak", "*.bak", "X.BAK", true},
    // Upper-casing is ASCII only: accented letters must match exactly.
    {"*.\xC3\x89", "*.\xC3\x89", "X.\xC3\xA9", false},
    {"*.\xC3\xA9", "*.\xC3\xA9", "X.\xC3\xA9", true},
    // "?" is one character, not one byte: a two-byte letter is one step.
    {"?.TMP", "?.TMP", "\xC3\xA9.TMP", true},
    {"??.TMP", "??.TMP", "\xC3\xA9.TMP", false},
    {"?.TMP", "?.TMP", "\xE2\x82\xAC.TMP", true},
    // Bytes that are not UTF-8 count one each, and only match themselves.
    {"?.TMP", "?.TMP", "\xFF.TMP", true},
    {"??.TMP", "??.TMP", "\xC3(.TMP", true},
    {"*.\xFF", "*.\xFF", "A.\xFE", false},
    {"*.\xFF", "*.\xFF", "A.\xFF", true},
    // An overlong encoding of "." is not a dot.
    {"*.TMP", "*.TMP", "A\xC0\xAETMP", false},
    // The one tolerated trailing character may be a multi-byte one.
    {"*.BAK", "*.BAK", "X.BAK\xC3\xA9", true},
    {"*.BAK", "*.BAK", "X.BAK\xC3\xA9\xC3\xA9", false},
};

// Plain-ASCII names and patterns take a path of their own through the
// matcher, so every row is tried on the other path as well: with a
// non-ASCII first character in the name that "?" or the same character in
// the pattern steps over, which changes nothing else about the match.
TEST(Matcher, NormalizesEntriesAndMatchesNamesByTheTable) {
    const std::string umlaut = "\xC3\x9C";  // U+00DC
    for (const MatchCase& c : kCases) {
        SCOPED_TRACE(std::string(c.entry) + " / " + c.name);
        const std::string pattern = NormalizePattern(c.entry);
        EXPECT_EQ(pattern, c.pattern);
        EXPECT_EQ(MatchFileName(pattern, c.name), c.matches);
        EXPECT_EQ(MatchFileName(MatchPattern(pattern), c.name), c.matches);
        EXPECT_EQ(MatchFileName("?" + pattern, umlaut + c.name), c.matches) << "after ?";
        EXPECT_EQ(MatchFileName(MatchPattern(umlaut + pattern), umlaut + c.name), c.matches)
            << "after " << umlaut;
    }
}

TEST(Matcher, StarAloneAndStarDotStarDifferOnNamesWithoutExtension) {
    EXPECT_TRUE(MatchFileName(NormalizePattern("*"), "README"));
    EXPECT_FALSE(MatchFileName(NormalizePattern("*.*"), "README"));
    EXPECT_TRUE(MatchFileName(NormalizePattern("*"), "README.1"));
    EXPECT_FALSE(MatchFileName(NormalizePattern("*"), "README.12"));
}

TEST(Matcher, DegenerateInputsEndCleanly) {
    EXPECT_EQ(NormalizePattern(""), ".");
    EXPECT_EQ(NormalizePattern("C:\\"), ".");
    EXPECT_FALSE(MatchFileName(".", "A"));
    EXPECT_TRUE(MatchFileName(".", "."));
    EXPECT_FALSE(MatchFileName("*", ""));
    EXPECT_TRUE(MatchFileName("???????????*", "A"));
    // A "*" met when the "?"s have already run past the end of the name does
    // not bring the position back: the "." after it then finds nothing.
    EXPECT_FALSE(MatchFileName(NormalizePattern("???*"), "A"));
    EXPECT_TRUE(MatchFileName("*.*.*.*", "A.B"));
    const std::string longName(255, 'A');
    EXPECT_TRUE(MatchFileName(NormalizePattern("A*"), longName));
    EXPECT_FALSE(MatchFileName("*.BAK", longName));
}

// A run's list: a name matches when any pattern matches it or, for a hidden
// name, its form behind the dot; lists of *.EXT only and mixed lists alike.
TEST(Matcher, AListMatchesANameOrItsFormBehindTheDot) {
    const struct {
        std::vector<std::string> patterns;
        const char* name;
        const char* behindDot;
        bool matches;
    } cases[] = {
        {{"*.BAK", "*.TMP"}, "x.tmp", "", true},
        {{"*.BAK", "*.TMP"}, "x.txt", "", false},
        {{"*.BAK", "*.TMP"}, ".x.bak", "", false},
        {{"*.BAK", "*.TMP"}, ".x.bak", "x.bak", true},
        {{"BAK."}, ".bak", "", false},
        {{"BAK."}, ".bak", "bak", true},
        {{"*.TMP", "~*.*"}, "~a.b", "", true},
        {{"*.TMP", "~*.*"}, "a~.b", "", false},
        {{}, "x.tmp", "x.tmp", false},
    };
    for (const auto& c : cases) {
        std::vector<MatchPattern> prepared;
        for (const std::string& text : c.patterns) prepared.emplace_back(text);
        EXPECT_EQ(MatchesAnyPattern(prepared, PatternLeads(prepared), c.name, c.behindDot),
                  c.matches)
            << c.name << " / " << c.behindDot;
    }
}

// A prepared pattern of the form *.E is compared at once; it must decide as
// the rules do, for every name built from letters of E in both cases, dots,
// a two-byte character, a stray byte and a cut-off sequence, up to six of
// them.
TEST(Matcher, PreparedExtensionPatternsDecideAsTheRules) {
    const std::vector<std::string> letters = {"a", "B", "k", ".", "\xC3\xBC", "\xFF", "\xC3"};
    std::vector<std::string> names = {""};
    for (size_t from = 0, length = 0; length < 6; ++length) {
        const size_t to = names.size();
        for (size_t i = from; i < to; ++i) {
            for (const std::string& letter : letters) names.push_back(names[i] + letter);
        }
        from = to;
    }
    for (const char* text : {"*.BAK", "*.ab", "*.K", "*.A~1"}) {
        const MatchPattern prepared(text);
        ASSERT_FALSE(prepared.Extension().empty()) << text;
        int mismatches = 0;
        for (const std::string& name : names) {
            const bool byTheRules = MatchFileName(std::string_view(text), name);
            const bool atOnce = MatchFileName(prepared, name);
            if (atOnce != byTheRules) {
                ADD_FAILURE() << text << " against \"" << name << "\": " << atOnce
                              << ", the rules say " << byTheRules;
                if (++mismatches == 5) break;
            }
        }
    }
    for (const char* other : {"*.", "*.*", "*.B?K", "*.TAR.GZ", "A*.BAK", "*.\xC3\xBC"})
        EXPECT_TRUE(MatchPattern(other).Extension().empty()) << other;

    // A list of such patterns is tried in one pass; it must find the same
    // first match as the list tried pattern by pattern by the rules, and the
    // list's match must say what the rules say of the name.
    for (const std::vector<std::string>& list :
         {std::vector<std::string>{"*.BAK", "*.ab", "*.K", "*.A~1"},
          std::vector<std::string>{"*.BAK", "*.TMP"}, std::vector<std::string>{"*.k", "*.Ka"}}) {
        std::vector<MatchPattern> prepared;
        for (const std::string& text : list) prepared.emplace_back(text);
        const PatternLeads leads(prepared);
        ASSERT_TRUE(leads.AllExtensions());
        int mismatches = 0;
        int undecided = 0;
        for (const std::string& name : names) {
            int expected = PatternLeads::kNoMatch;
            for (size_t i = 0; i < list.size(); ++i) {
                if (MatchFileName(std::string_view(list[i]), name)) {
                    expected = static_cast<int>(i);
                    break;
                }
            }
            const bool any = MatchesAnyPattern(prepared, leads, name, {});
            const int first = leads.FirstMatch(name, name.find('.'));
            if (first == PatternLeads::kUndecided) ++undecided;
            if ((first != PatternLeads::kUndecided && first != expected) ||
                any != (expected != PatternLeads::kNoMatch)) {
                ADD_FAILURE() << list[0] << "... against \"" << name << "\": " << first
                              << (any ? " (a match)" : " (none)") << ", the rules say " << expected;
                if (++mismatches == 5) break;
            }
        }
        EXPECT_LT(undecided, static_cast<int>(names.size()) / 10) << list[0];
    }
    for (const std::string& name : names) EXPECT_EQ(FirstDot(name), name.find('.')) << name;
    for (size_t length = 0; length <= 40; ++length) {
        const std::string plain(length, 'x');
        EXPECT_EQ(FirstDot(plain), std::string::npos) << length;
        for (size_t at = 0; at < length; ++at) {
            std::string dotted = plain;
            dotted[at] = '.';
            if (at + 3 < length) dotted[at + 3] = '.';
            EXPECT_EQ(FirstDot(dotted), at) << dotted;
        }
    }
    EXPECT_FALSE(PatternLeads({MatchPattern("*.BAK"), MatchPattern("~*.*")}).AllExtensions());
    EXPECT_FALSE(PatternLeads(std::vector<MatchPattern>{}).AllExtensions());
}

}  // namespace
}  // namespace tidora
