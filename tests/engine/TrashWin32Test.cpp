// The Recycle Bin under the system's shell: a moved file has left its
// place; where the drive has no Recycle Bin the file stays as it was. It is
// never gone without having been moved.
#ifdef _WIN32

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/Trash.h"
#include "engine/Walk.h"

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
    for (const TrashedFile& file : run.Moved) EXPECT_FALSE(IsStillInTrash(file));
    std::printf("Recycle Bin: %s\n", log[0].c_str());
}

}  // namespace
}  // namespace tidora

#endif
