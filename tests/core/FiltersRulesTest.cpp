/*
 * Checks how delete filters turn into the text fields that show them and back, and how the list of
 * protected directories is kept. Reading the fields gives either a set of filters or a refusal
 * together with the name of the field at fault. Typed directory entries pass through a check that
 * yields the name or path to store, or a refusal text. The add and remove steps work on a plain
 * vector owned by the caller. The entry check is run against real directories in a temporary tree.
 */
#include "ui/core/FiltersRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace tidora {
namespace {

#ifdef _WIN32
// Expected entries are compared as whole strings, so typed paths are put together with the
// platform's own separator.
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

// The fields of saved filters read back as the same filters; an empty size
// field is no limit, and 0 is one.
TEST(FiltersRules, FieldsShowTheFiltersAndReadBackAsThem) {
    // Units become positions in a list: Bytes is 0 and GB is 3, so a largest size of 2 GB shows as
    // "2" with unit 3.
    FileFilters filters;
    filters.OlderThanDays = 30;
    filters.NotAccessed = true;
    filters.MinSize = {0, SizeUnit::Bytes};
    filters.MaxSize = {2, SizeUnit::GB};
    filters.ProtectedDirectories = {".git", "node_modules"};
    const FilterFields fields = FieldsOf(filters);
    EXPECT_EQ(fields, (FilterFields{"30", true, "0", 0, "2", 3, {".git", "node_modules"}}));
    const FiltersReading reading = ReadFilterFields(fields);
    ASSERT_TRUE(reading.Filters);
    EXPECT_EQ(*reading.Filters, filters);

    // Unset filters differ by field: no age shows as "0", no size limit as an empty text.
    const FilterFields none = FieldsOf(FileFilters());
    EXPECT_EQ(none, (FilterFields{"0", false, "", 0, "", 0, {}}));
    FilterFields blanks = none;
    // Blanks around a number are dropped, and a size of blanks alone reads as no limit.
    blanks.Days = " 7 ";
    blanks.MinSize = "  ";
    blanks.MaxSize = " 10 ";
    blanks.MaxUnit = 1;
    const FiltersReading read = ReadFilterFields(blanks);
    ASSERT_TRUE(read.Filters);
    EXPECT_EQ(read.Filters->OlderThanDays, 7);
    EXPECT_FALSE(read.Filters->MinSize.IsSet());
    EXPECT_EQ(read.Filters->MaxSize, (SizeLimit{10, SizeUnit::KB}));
}

TEST(FiltersRules, BadFieldsAreRefusedNamingTheFieldAtFault) {
    const std::string age = "The age must be a whole number of days from 0 to 100000.";
    const std::string size = "The size must be a whole number of 0 or more.";
    const struct {
        const char* Days;
        const char* Min;
        size_t MinUnit;
        const char* Max;
        // The control the reading points to, so that the refusal can be tied to one field.
        const char* Field;
        std::string Refusal;
    } cases[] = {
        {"", "", 0, "", "edDays", age},
        {"100001", "", 0, "", "edDays", age},
        {"-1", "", 0, "", "edDays", age},
        {"0", "+5", 0, "", "edMinSize", size},
        {"0", "1.5", 0, "", "edMinSize", size},
        {"0", "2147483648", 0, "", "edMinSize", size},
        {"0", "", 0, "ten", "edMaxSize", size},
        // 2 KB against 1 KB: the units count, not the numbers.
        {"0", "2", 1, "1500", "edMinSize",
         "The smallest size is larger than the largest: no file would be deleted."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Days) + " / " + c.Min + " / " + c.Max);
        // MaxUnit keeps its default here. In the last case 2 KB is refused against 1500 although 2
        // is the smaller number, because both are brought to bytes before they are compared.
        FilterFields fields;
        fields.Days = c.Days;
        fields.MinSize = c.Min;
        fields.MinUnit = c.MinUnit;
        fields.MaxSize = c.Max;
        const FiltersReading reading = ReadFilterFields(fields);
        // A refused reading carries no filters at all, not the fields that happened to be good.
        EXPECT_FALSE(reading.Filters);
        EXPECT_STREQ(reading.Field, c.Field);
        EXPECT_EQ(reading.Refusal, c.Refusal);
    }
}

TEST(FiltersRules, TheProtectedListTakesEachEntryOnce) {
    std::vector<std::string> list;
    for (const std::string& name : VersionControlNames())
        EXPECT_TRUE(AddProtectedEntry(list, name));
    // A duplicate and an empty text both return false and leave the list as it was, which the
    // comparison below confirms.
    EXPECT_FALSE(AddProtectedEntry(list, ".git"));
    EXPECT_FALSE(AddProtectedEntry(list, ""));
    EXPECT_EQ(list, (std::vector<std::string>{".git", ".hg", ".svn"}));
    // Removing selects the row that moved up, or the new last one.
    EXPECT_EQ(RemoveProtectedEntry(list, 3), std::nullopt);
    // Taking .git leaves .hg and .svn with row 0 selected; taking .svn at row 1 leaves .hg, so row
    // 0 again; taking that one leaves nothing to select.
    EXPECT_EQ(RemoveProtectedEntry(list, 0), 0u);
    EXPECT_EQ(RemoveProtectedEntry(list, 1), 0u);
    EXPECT_EQ(RemoveProtectedEntry(list, 0), std::nullopt);
    EXPECT_TRUE(list.empty());
}

TEST(FiltersRules, AnEntryIsANameAloneOrThePathOfADirectory) {
    test::TempTree tree;
    tree.MakeDir("home/keep");
    tree.MakeDir("also");
    const std::string keep = tree.Path("home/keep");
    // Handed to the check as the home directory, so "~" with a separator after it resolves inside
    // the tree and not in the account that runs the test.
    const std::string home = tree.Path("home");
    const std::string refusal =
        "\n\nType the full path of a directory, or a name alone (such as "
        "node_modules) to protect every directory of that name.";
    const struct {
        std::string Typed;
        std::string Entry;
        std::string Refused;  // the path the refusal names
    } cases[] = {
        {"  node_modules ", "node_modules", ""},
        {keep, keep, ""},
        {keep + kSep, keep, ""},
        {tree.Path("also") + kSep + ".." + kSep + "home" + kSep + "." + kSep + "keep", keep, ""},
        {std::string("~") + kSep + "keep", keep, ""},
        {"~", "~", ""},  // a name, as ".git" is
        {tree.Path("missing"), "", tree.Path("missing")},
        {std::string("home") + kSep + "keep", "", std::string("home") + kSep + "keep"},
        {"   ", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        EXPECT_EQ(ProtectedEntryTyped(c.Typed),
                  c.Typed.find_first_not_of(' ') != std::string::npos);
        // A path is stored in one form: a trailing separator, "." and ".." are resolved, so
        // different spellings of home/keep give the same entry. A relative path with a separator
        // in it is refused, while a name alone needs no directory on disk.
        const ProtectedEntryCheck check = CheckProtectedEntry(c.Typed, home);
        EXPECT_EQ(check.Entry, c.Entry);
        // Typed blanks give neither an entry nor a refusal. Only ProtectedEntryTyped tells that
        // case apart, so a caller has to ask it as well.
        EXPECT_EQ(check.Refusal, c.Refused.empty() ? ""
                                                   : "No directory was found at this path:\n" +
                                                         c.Refused + refusal);
    }
}

}  // namespace
}  // namespace tidora
