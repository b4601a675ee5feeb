// The Recycle Bin under the system's shell: a moved file has left its
// place; where the drive has no Recycle Bin the file stays as it was. It is
// never gone without having been moved.
#ifdef _WIN32

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "Win32FileSystemSupport.h"
#include "engine/disposal/Trash.h"
#include "engine/walking/Walk.h"
#include "engine/win32/Win32Text.h"

namespace tidora {
namespace {

TEST(TrashWin32, AMatchGoesToTheRecycleBinOrStaysWhereItIs) {
    test::TempTree t;
    t.MakeFile("tree/a.bak", "alpha");
    t.MakeFile("tree/keep.txt", "keep");
    test::TestRig rig;
    rig.SetPatterns({"*.BAK"});
    TrashRun run;
    rig.engine.Trash = &run;
    WalkDirectory(rig.engine, t.Path("tree"));
    const std::vector<std::string> log = rig.LogLines();
    ASSERT_EQ(log.size(), 1u);
    const std::string path = JoinPath(t.Path("tree"), "a.bak");
    if (log[0] == path + "  :  TRASH   ( 5 Bytes )") {
        EXPECT_FALSE(t.Exists("tree/a.bak"));
        ASSERT_EQ(run.Moved.size(), 1u);
        EXPECT_EQ(run.Moved[0].Size, 5);
    } else {
        EXPECT_EQ(log[0], path + "  :  NO TRASH ON THIS DRIVE, LEFT IN PLACE");
        EXPECT_EQ(t.Read("tree/a.bak"), "alpha");
        EXPECT_TRUE(run.Moved.empty());
    }
    EXPECT_EQ(t.Read("tree/keep.txt"), "keep");
    // Nothing of the bin is looked into: there is nothing to undo here.
    for (const TrashedFile& file : run.Moved)
        EXPECT_NE(TrashRestorer().Check(file), RestoreOutcome::Restored);
    std::printf("Recycle Bin: %s\n", log[0].c_str());
}

// The shell takes Win32 paths, in which "report." names "report": handed
// such a path it would recycle the other file, and a look by path afterwards
// would not see the file still there.
TEST(TrashWin32, NameTheShellWouldReadAsAnotherFileStaysWithItsTwin) {
    struct Case {
        const char* dir;
        const char* name;
        const char* twin;  // the file the shell would be given instead
    };
    const Case cases[] = {
        {"tree", "report.", "tree\\report"},
        {"tree", "report ", "tree\\report"},
        {"old.", "a.bak", "old\\a.bak"},
        {"tree", "aux.bak", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dir) + "\\" + c.name);
        test::Win32Tree tree;
        tree.MakeDir(c.dir);
        if (*c.twin != 0) {
            if (!tree.Exists("old")) tree.MakeDir("old");
            tree.MakeFile(c.twin, "twin");
        }
        const std::string relative = std::string(c.dir) + "\\" + c.name;
        tree.MakeFile(relative, "exact");
        const Directory dir = Directory::OpenRoot(tree.Path(c.dir));
        DirectoryEntry entry;
        ASSERT_TRUE(test::FindEntry(dir, c.name, entry));
        TrashCan can;
        TrashedFile moved;
        const Outcome outcome = can.Move(dir, entry, moved);
        // Left in place, whether the drive has a Recycle Bin or not.
        EXPECT_TRUE(outcome == Outcome::FromError(123) ||
                    outcome == Outcome::Of(Outcome::Kind::NoTrash))
            << outcome.Error;
        EXPECT_TRUE(tree.Exists(relative));
        if (*c.twin != 0) {
            EXPECT_TRUE(tree.Exists(c.twin));
        }
    }
}

TEST(TrashWin32, ShellCodesAreLoggedAsSystemErrorCodes) {
    struct Case {
        int shell;
        int logged;
    };
    const Case cases[] = {
        {0x78, 5},   {0x74, 5},  {0x75, 1223},  {0x7C, 2},     {0x402, 3}, {0x81, 206}, {0xB7, 206},
        {0x85, 223}, {0x86, 19}, {0x10000, 31}, {0x10074, 31}, {2, 2},     {32, 32},    {5, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(win32::ShellErrorCode(c.shell), c.logged) << c.shell;
}

}  // namespace
}  // namespace tidora

#endif
