// The Windows file-system layer's drives, against the system's own calls: the
// drives and their kinds as the system reports them, and no error box for a
// drive without a disk.
// Under Wine in CI; the platform-neutral behaviour is covered by the other tests.
#ifdef _WIN32

#include "engine/win32/Win32Api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/FileSystem.h"

namespace tidora {
namespace {

TEST(FileSystemWin32, DrivesAsTheSystemReportsThem) {
    DriveServices& drives = SystemDrives();
    EXPECT_EQ(drives.GetDriveKind("C:\\"), kDriveFixed);
    EXPECT_EQ(drives.GetDriveKind("c:"), kDriveFixed);
    const DWORD present = GetLogicalDrives();
    int missing = -1;
    for (int i = 25; i >= 0 && missing < 0; --i) {
        if (!(present & (1u << i))) missing = i;
    }
    ASSERT_GE(missing, 0);
    const std::string absent = std::string(1, static_cast<char>('A' + missing)) + ":\\";
    EXPECT_EQ(drives.GetDriveKind(absent), kDriveNoRoot);

    const std::vector<DriveInfo> roots = drives.DriveRoots();
    ASSERT_FALSE(roots.empty());
    bool sawC = false;
    for (size_t i = 0; i < roots.size(); ++i) {
        const DriveInfo& d = roots[i];
        ASSERT_EQ(d.Root.size(), 3u);
        EXPECT_EQ(d.Root.substr(1), ":\\");
        EXPECT_EQ(d.Text.substr(0, 2), d.Root.substr(0, 2));
        if (i > 0) {
            EXPECT_LT(roots[i - 1].Root, d.Root);
        }
        if (d.Root == "C:\\") sawC = true;
        EXPECT_NE(d.Root, absent);
    }
    EXPECT_TRUE(sawC);

    EXPECT_EQ(drives.DriveRootOf("c:\\temp\\x"), "C:\\");
    EXPECT_EQ(drives.DriveRootOf("\\\\srv\\share\\dir\\f"), "\\\\srv\\share\\");
}

TEST(FileSystemWin32, SystemErrorBoxesAreSilencedOnTopOfTheInheritedMode) {
    const UINT before = GetErrorMode();
    SetErrorMode(SEM_NOGPFAULTERRORBOX);  // as a parent process may hand it on
    SilenceSystemErrorBoxes();
    EXPECT_EQ(GetErrorMode(),
              UINT{SEM_NOGPFAULTERRORBOX | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX});
    SetErrorMode(before);
}

}  // namespace
}  // namespace tidora

#endif  // _WIN32
