// The host's work folder: a marked folder's previous run is gone from its places at once, moved aside
// and deleted off the start-up path together with anything an earlier run left there to delete.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/zev-host/WorkFolder.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class WorkFolderTest : public zevtest::TempDirTest {};

TEST_F(WorkFolderTest, APreviousRunIsMovedAsideAtOnceAndDeletedLater) {
    tmp_.write("out/.zev-host", "made by zev-host; emptied at every run\n");
    tmp_.write("out/app/bundle/Info.plist", "old");
    tmp_.write("out/home/Documents/ss.dat", "old");
    tmp_.write("out/stages/01-main.home.png", "old");
    tmp_.write("out/events.log", "old");
    tmp_.write("out/.emptied/1/app/left.txt", "left by a run that ended before deleting it");

    zevhost::WorkFolder folder;
    ASSERT_EQ(zevhost::prepareWorkFolder(tmp_ / "out", folder), "");
    const fs::path root = tmp_ / "out";
    EXPECT_EQ(folder.root, root);
    for (const char* gone : {"app", "stages", "events.log", "home/Documents"}) {
        EXPECT_FALSE(fs::exists(root / gone)) << gone;
    }
    EXPECT_TRUE(fs::is_directory(root / "home"));
    EXPECT_TRUE(fs::is_empty(root / "home"));
    EXPECT_TRUE(fs::exists(root / zevhost::kWorkFolderMark));

    ASSERT_TRUE(folder.emptied.valid());
    folder.emptied.wait();
    EXPECT_FALSE(fs::exists(root / zevhost::kEmptiedFolder));

    // A folder made anew has nothing to delete.
    zevhost::WorkFolder fresh;
    ASSERT_EQ(zevhost::prepareWorkFolder(tmp_ / "new", fresh), "");
    EXPECT_FALSE(fresh.emptied.valid());
    EXPECT_TRUE(fs::is_directory(tmp_ / "new" / "home"));
}

} // namespace
