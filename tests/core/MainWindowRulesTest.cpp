/*
 * Checks the decisions and texts of the main window without opening one. State changes come as
 * ordered lists of steps that name a control and what to do with it, so the sequence itself can be
 * compared. A start passes through several gates: a refusal for unusable options, a comparison
 * with what the start dialog showed, and a check that the confirmed directory is still the same.
 * Functions that can refuse or stay silent return no value when there is nothing to say. Number
 * formatting is handed in by the caller, which keeps the expected texts independent of the locale.
 */
#include "ui/core/MainWindowRules.h"

#include <gtest/gtest.h>

namespace tidora {
namespace {

// The variant picks the wording and the two flags pick the row. The texts are compared letter by
// letter, so their spelling is part of what is pinned.
TEST(DirLabelText, ThreeWordings) {
    struct Case {
        bool hd, nw;
        // The expected texts for Harddisks, HarddisksNetworkdives and Harddrives, in that order.
        // The first two differ only when both kinds of drive are selected.
        const char *a, *b, *c;
    };
    for (const Case& t :
         {Case{true, true, "All lokal harddisks / networkdrives",
               "All lokal harddisks / networkdives", "All lokal harddrives / networkdrives"},
          Case{false, true, "All networkdrives", "All networkdrives", "All networkdrives"},
          Case{true, false, "All lokal harddisks", "All lokal harddisks", "All lokal harddrives"},
          Case{false, false, "Nothing selected", "Nothing selected", "Nothing selected"}}) {
        EXPECT_EQ(DirLabelText(LabelVariant::Harddisks, t.hd, t.nw), t.a);
        EXPECT_EQ(DirLabelText(LabelVariant::HarddisksNetworkdives, t.hd, t.nw), t.b);
        EXPECT_EQ(DirLabelText(LabelVariant::Harddrives, t.hd, t.nw), t.c);
    }
}

TEST(WindowStates, RunningAndIdleInTheirOrder) {
    using S = StateStep;
    // The vectors are compared element by element, so a moved step fails as much as a missing one.
    // cmdEnd is shown first and focused later, since a hidden control can't take the focus.
    const std::vector<StateStep> running{{S::Show, "cmdEnd"},
                                         {S::Disable, "cmdStart"},
                                         {S::Disable, "cmdEdit"},
                                         {S::Disable, "chkAskDel"},
                                         {S::Disable, "chkSubs"},
                                         {S::Disable, "chkHidden"},
                                         {S::Disable, "chkAllowReadOnly"},
                                         {S::Disable, "DriveComboBox1"},
                                         {S::Disable, "DirectoryListBox1"},
                                         {S::Disable, "ListBox1"},
                                         {S::Disable, "chkAllDrives"},
                                         {S::Focus, "cmdEnd"},
                                         {S::Disable, "chkHD"},
                                         {S::Disable, "chkNW"}};
    EXPECT_EQ(RunningStateSteps(), running);

    // Undoes the running state: what was disabled is enabled again, except chkHD and chkNW. Those
    // choose kinds of drive and stay off while a single directory is cleaned.
    const std::vector<StateStep> idleOneDirectory{{S::Enable, "chkAskDel"},
                                                  {S::Hide, "cmdEnd"},
                                                  {S::Enable, "cmdStart"},
                                                  {S::Enable, "cmdEdit"},
                                                  {S::Enable, "chkSubs"},
                                                  {S::Enable, "chkHidden"},
                                                  {S::Enable, "chkAllowReadOnly"},
                                                  {S::Enable, "DriveComboBox1"},
                                                  {S::Enable, "DirectoryListBox1"},
                                                  {S::Enable, "ListBox1"},
                                                  {S::Enable, "chkAllDrives"},
                                                  {S::Disable, "chkHD"},
                                                  {S::Disable, "chkNW"}};
    EXPECT_EQ(IdleStateSteps(false), idleOneDirectory);

    // With all drives selected the choice is reversed: the drive and directory lists go off, chkHD
    // and chkNW come on, and the directory label gets the Harddrives wording on the way.
    const std::vector<StateStep> idleAllDrives{{S::Enable, "chkAskDel"},
                                               {S::Hide, "cmdEnd"},
                                               {S::Enable, "cmdStart"},
                                               {S::Enable, "cmdEdit"},
                                               {S::Enable, "chkSubs"},
                                               {S::Enable, "chkHidden"},
                                               {S::Enable, "chkAllowReadOnly"},
                                               {S::Disable, "DriveComboBox1"},
                                               {S::Disable, "DirectoryListBox1"},
                                               {S::DirLabelHarddrives, ""},
                                               {S::Enable, "ListBox1"},
                                               {S::Enable, "chkAllDrives"},
                                               {S::Enable, "chkHD"},
                                               {S::Enable, "chkNW"}};
    EXPECT_EQ(IdleStateSteps(true), idleAllDrives);
}

TEST(StartRefusal, EmptyListFirstThenNoDriveKind) {
    // Fresh options have AllDrives off, so the kinds of drive don't matter yet and one pattern is
    // enough to start.
    CleanupOptions options;
    EXPECT_EQ(StartRefusal(options, 0),
              "The filelist is still empty. Please edit first the filelist.");
    EXPECT_EQ(StartRefusal(options, 1), std::nullopt);
    options.AllDrives = true;
    // Both reasons apply here, an empty list and no kind of drive; the empty list is reported
    // first.
    EXPECT_EQ(StartRefusal(options, 0),
              "The filelist is still empty. Please edit first the filelist.");
    EXPECT_EQ(StartRefusal(options, 1),
              "Please select a drivetype to cleanup.\n(lokal drives and/or networkdrives)");
    // Either kind of drive is enough by itself, so each is tried with the other one off.
    options.Networkdrives = true;
    EXPECT_EQ(StartRefusal(options, 1), std::nullopt);
    options.Networkdrives = false;
    options.LokalHarddisks = true;
    EXPECT_EQ(StartRefusal(options, 1), std::nullopt);
}

TEST(StartRefusal, ChangesWhileTheDialogWasOpen) {
    // What the dialog showed, against what is in force when it closes. Any difference in options,
    // patterns or filters stops the run, apart from the last directory.
    CleanupOptions shown;
    shown.LastDirectory = "/a";
    const std::vector<std::string> patterns{"*.BAK"};
    const FileFilters filters;
    CleanupOptions now = shown;
    // The directory is checked by its identity, not here.
    now.LastDirectory = "/b";
    EXPECT_FALSE(ChangedWhileStartDialogOpen(shown, now, patterns, patterns, filters, filters));
    // The directories still differ here, but it is this option that turns the answer to true.
    now.IncludeHiddenFiles = true;
    EXPECT_TRUE(ChangedWhileStartDialogOpen(shown, now, patterns, patterns, filters, filters));
    // Options and filters are equal in this call, so the added pattern alone has to be noticed.
    EXPECT_TRUE(
        ChangedWhileStartDialogOpen(shown, shown, patterns, {"*.BAK", "*.TMP"}, filters, filters));
    FileFilters older;
    older.OlderThanDays = 3;
    EXPECT_TRUE(ChangedWhileStartDialogOpen(shown, shown, patterns, patterns, filters, older));
    EXPECT_STREQ(kChangedWhileStartDialogOpen,
                 "The options or the filelist were changed while the start dialog was open.\n"
                 "Nothing was deleted.");
}

// Upper case: on Windows the path is shown in upper case.
TEST(TargetRefusal, GoneOrReplaced) {
    // The path is set off by two spaces on either side. A directory that is gone asks for another
    // one, while a replaced one asks for the same to be selected again; both texts state that
    // nothing was deleted.
    EXPECT_EQ(TargetRefusal(HeldCheck::Gone, "/T/X"),
              "The directory  /T/X  does not exist any more.\nNothing was deleted. Select "
              "another directory and press Start.");
    EXPECT_EQ(TargetRefusal(HeldCheck::Replaced, "/T/X"),
              "The directory  /T/X  is not the one you confirmed any more: it was moved or "
              "replaced.\nNothing was deleted. Select the directory again and press Start.");
}

TEST(ResultTexts, RightAlignedAndWordedForTheTrash) {
    RunCounters counters;
    counters.FilesFound = 12;
    counters.FilesDeleted = 3;
    // Too large for 32 bits, so a narrower type anywhere between the counter and the formatter
    // would change the text.
    counters.BytesDeleted = 12345678901;
    // Groups digits for this one value only, which shows that the byte total really goes through
    // the formatter that was passed in.
    const ResultTexts texts = ResultLabelTexts(counters, [](int64_t value) {
        return value == 12345678901 ? std::string("12,345,678,901") : std::to_string(value);
    });
    // Counts are padded on the left to ten characters: 12 gets eight spaces and 3 gets nine. The
    // byte text is already longer than that and is neither padded nor cut.
    EXPECT_EQ(texts.Found, "        12");
    EXPECT_EQ(texts.Deleted, "         3");
    EXPECT_EQ(texts.Bytes, "12,345,678,901");
    // The flag tells whether files go to the trash; captions must then speak of moving and not of
    // deleting.
    EXPECT_EQ(DeletedCaption(false), "Files deleted :");
    EXPECT_EQ(DeletedCaption(true), "Files moved to trash :");
    EXPECT_EQ(BytesCaption(false), "Bytes deleted :");
    EXPECT_EQ(BytesCaption(true), "Bytes moved to trash :");
}

TEST(UnopenedDirsMessage, OnlyWhenDirectoriesWereLeftOut) {
    const auto format = [](int64_t value) { return std::to_string(value); };
    // No directory left out means no message at all, not a message about 0 directories.
    EXPECT_EQ(UnopenedDirsMessage(0, format), std::nullopt);
    // One directory has a wording of its own, "Nothing in it was", where larger counts take the
    // plural and "them".
    EXPECT_EQ(UnopenedDirsMessage(1, format),
              "1 directory could not be opened: too many open files.\nNothing in it was looked "
              "at or deleted. Close some programs and press Start again.");
    EXPECT_EQ(UnopenedDirsMessage(3, format),
              "3 directories could not be opened: too many open files.\nNothing in them was "
              "looked at or deleted. Close some programs and press Start again.");
}

TEST(MinimizedTitle, TitleDriveAndPercent) {
    // The drive is put in as given, with its trailing separator, and the percentage is not padded.
    EXPECT_EQ(MinimizedTitle("Tidora 1.2", "C:\\", 37), "Tidora 1.2 - C:\\ 37%");
    EXPECT_EQ(MinimizedTitle("Tidora 1.2", "/", 100), "Tidora 1.2 - / 100%");
}

}  // namespace
}  // namespace tidora
