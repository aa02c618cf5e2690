// The QR code's log archive: which log files it holds and how, and the names of the archive and of
// the days' cut-off.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/worker/ZipEntries.h"
#include "worker/qr/LogUpload.h"

namespace worker {
namespace {

namespace fs = std::filesystem;

// Builds small log folders in a temporary directory, zips them with Zip and reads the archive back
// to check its entries, then checks the two name helpers against one fixed instant. Zip returns a
// value that tests true on failure, so success is asserted with ASSERT_FALSE.
class LogArchiveTest : public zevtest::TempDirTest {};

TEST_F(LogArchiveTest, HoldsTheDatFilesAfterTheCutoffDeflatedInNameOrder) {
    // Written out of date order so that sorted entries can't come from creation order alone.
    // 20240429.dat equals the cut-off and must be left out, since only names sorting after it are
    // kept.
    for (const char* name : {"20240501.dat", "20240429.dat", "20240430.dat", "20240428.dat", "notes.txt", "x.zip"}) {
        tmp_.write(std::string("logs/") + name, std::string("lines of ") + name);
    }
    // A directory with a matching name past the cut-off must not become an entry.
    std::filesystem::create_directories(tmp_ / "logs" / "20240502.dat");
    // The archive is created inside the folder being zipped, and must not list itself.
    std::string archive = (tmp_ / "logs" / "a.zip").string();
    ASSERT_FALSE(Zip((tmp_ / "logs").string(), archive, "20240429.dat"));
    std::vector<zevtest::ZipEntry> entries = zevtest::zipEntries(tmp_.read("logs/a.zip"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "20240430.dat");
    EXPECT_EQ(entries[0].bytes, "lines of 20240430.dat");
    EXPECT_TRUE(entries[0].deflated);
    EXPECT_EQ(entries[1].name, "20240501.dat");
}

TEST_F(LogArchiveTest, NoMatchingFileStillWritesAnArchive) {
    tmp_.write("logs/20240401.dat", "old");
    std::string archive = (tmp_ / "logs" / "empty.zip").string();
    ASSERT_FALSE(Zip((tmp_ / "logs").string(), archive, "20240430.dat"));
    EXPECT_TRUE(fs::exists(archive));
    EXPECT_TRUE(zevtest::zipEntries(tmp_.read("logs/empty.zip")).empty());
    // Neither the source folder nor the archive's parent exists, so the call must report failure.
    EXPECT_TRUE(Zip((tmp_ / "missing").string(), (tmp_ / "no" / "folder.zip").string(), ""));
}

TEST(LogArchiveNamesTest, NamesFollowTheDeviceModelAndTheLocalTime) {
    LocalTime zone = LocalTime::FixedOffset(std::chrono::hours(8));
    Clock::TimePoint now{std::chrono::seconds(1714564800 + 3723)}; // 2024-05-01 21:02:03 at UTC+8
    EXPECT_EQ(logArchiveName("Pixel 7\tPro", now, zone), "Pixel7Pro_210203.zip");
    // With no model left once whitespace is dropped, the full date and time make up the name.
    EXPECT_EQ(logArchiveName("", now, zone), "20240501210203.zip");
    EXPECT_EQ(logArchiveName("  ", now, zone), "20240501210203.zip");
    // Slashes become underscores, so a model can't add path components to the name.
    EXPECT_EQ(logArchiveName("../../etc/x", now, zone), ".._.._etc_x_210203.zip");
    struct Case {
        const char* days;
        const char* want;
    };
    // The cut-off is the local date minus the days: 1 gives 20240430.dat, after which only
    // 20240501.dat sorts. Zero, non-numeric, empty and overflowing text all give the current day.
    for (const Case& c : std::vector<Case>{{"1", "20240430.dat"},
                                           {"3", "20240428.dat"},
                                           {"0", "20240501.dat"},
                                           {"two", "20240501.dat"},
                                           {"", "20240501.dat"},
                                           {"99999999999999999999", "20240501.dat"}}) {
        EXPECT_EQ(logCutoffName(c.days, now, zone), c.want) << c.days;
    }
}

} // namespace
} // namespace worker
