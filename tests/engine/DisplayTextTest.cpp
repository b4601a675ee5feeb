/*
 * Pins down how names and paths are turned into text that stays on one line and shows what it
 * holds. A table gives exact results for whole strings, then a sweep puts each byte value at
 * several offsets, working out the expected text on its own. The last test checks that path
 * display and the filter summary apply the same escaping.
 */
#include "engine/run/DisplayText.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/FileSystem.h"
#include "engine/matching/Filters.h"

namespace tidora {
namespace {

TEST(DisplayText, ControlCharactersAndInvalidBytesAreWrittenOut) {
    struct Case {
        std::string In;
        std::string Out;
    };
    const Case cases[] = {
        {"plain name.bak", "plain name.bak"},
        {"C:\\TEMP\\OLD.BAK", "C:\\TEMP\\OLD.BAK"},  // backslashes stay
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"\x1B[2Jx", "\\x1B[2Jx"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7F", "del\\x7F"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"csi\xC2\x9B"
         "2J",
         "csi\\xC2\\x9B2J"},  // U+009B, a C1 control
        {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},
        {"latin1 \xE9t\xE9", "latin1 \\xE9t\\xE9"},
        {"overlong \xC0\xAF", "overlong \\xC0\\xAF"},
        {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
        {"cut \xE2\x82", "cut \\xE2\\x82"},
        {"past max \xF4\x90\x80\x80", "past max \\xF4\\x90\\x80\\x80"},
        {"end\xC3\xA9", "end\xC3\xA9"},
        {"nel\xC2\x85", "nel\\xC2\\x85"},
        // Valid, but they break the line or turn the text around.
        {"line\xE2\x80\xA8sep", "line\\u2028sep"},
        {"evil\xE2\x80\xAEgpj.exe", "evil\\u202Egpj.exe"},
        {"\xE2\x81\xA6x\xE2\x81\xA9", "\\u2066x\\u2069"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Out);
        EXPECT_EQ(EscapeForDisplay(c.In), c.Out);
        // Escaped text is plain: a second pass changes nothing.
        EXPECT_EQ(EscapeForDisplay(EscapeForDisplay(c.In)), c.Out);
        // The appending form must leave text already in the buffer alone.
        std::string appended = "kept ";
        AppendEscapedForDisplay(appended, c.In);
        EXPECT_EQ(appended, "kept " + c.Out);
    }
}

// Every byte, alone among printable ones, at every place of the first two
// eight-byte words: what is plain stays, everything else is written out.
TEST(DisplayText, EveryByteIsJudgedWhereverItStands) {
    const std::string plain = "abcdefghijklmnopq";
    for (int value = 0; value < 256; ++value) {
        const char byte = static_cast<char>(value);
        std::string shown(1, byte);
        if (byte == '\n') {
            shown = "\\n";
        } else if (byte == '\r') {
            shown = "\\r";
        } else if (byte == '\t') {
            // From 0x80 up a byte is invalid here, as its neighbours are ASCII and complete no
            // UTF-8 sequence.
            shown = "\\t";
        } else if (value < 0x20 || value >= 0x7F) {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            // For 155 the digits are 9 (155 >> 4) and B (155 & 0xF), giving \x9B.
            shown = std::string("\\x") + kDigits[value >> 4] + kDigits[value & 0xF];
        }
        // Offset 16 is the first place past the two words, with one letter still after it.
        for (size_t at = 0; at <= 16; ++at) {
            std::string text = plain;
            text.insert(at, 1, byte);
            std::string expected = plain;
            expected.insert(at, shown);
            ASSERT_EQ(EscapeForDisplay(text), expected) << "byte " << value << " at " << at;
        }
    }
}

TEST(DisplayText, DisplayedPathsAreEscaped) {
#ifdef _WIN32
    // The small n and x in the result show that upper-casing leaves the escapes alone.
    EXPECT_EQ(DisplayPath("c:\\temp\\a\nb\x1B.bak"), "C:\\TEMP\\A\\nB\\x1B.BAK");
#else
    EXPECT_EQ(DisplayPath("/tmp/a\nb\x1B.bak"), "/tmp/a\\nb\\x1B.bak");
    // The start dialog's lines for protected directories too.
    FileFilters filters;
    // Unescaped, the line feed would make the rest of this name look like a summary line of its
    // own.
    filters.ProtectedDirectories = {"/srv/a\nProtected  :  none"};
    EXPECT_EQ(FilterSummaryLines(filters).back(),
              std::string(26, ' ') + "/srv/a\\nProtected  :  none");
#endif
}

}  // namespace
}  // namespace tidora
