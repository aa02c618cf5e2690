// The utility class's storage helpers: the device identifier in the keychain, folders, the global cache,
// files, digests, identifiers, dates and base64 dictionaries; and its fonts.

#include "engine/runtime/base/VLRuleManagerInterface.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Cache.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/FontRegistry.h"
#include "platform/security/Keychain.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine-runtime/FakeRuleManager.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <cmath>
#include <filesystem>

namespace {

using platform::Value;

// Runs VLUtility's storage helpers against a home folder of the test's own. SetUp points the
// platform's directories at home_ and fixes the time zone, and the tests then call the static
// helpers and look at what they left behind, either through the helpers or directly through the
// platform's keychain, cache and notification classes. A later FontTest fixture covers
// fontWithSize, which takes its font files from the shared rule manager and leaves registrations
// in the platform's font registry.
class StorageTest : public vltest::RuntimeTestBase {
protected:
    void SetUp() override {
        RuntimeTestBase::SetUp();
        platform::Directories::setHome(home_.path().string());
        // The date helpers turn text into seconds in the default zone, so the fixed numbers in the
        // date test hold only with this set.
        platform::DateFormatter::setDefaultTimeZone("UTC");
    }

    zevtest::TempDir home_{"vlstore"};
};

TEST_F(StorageTest, DeviceIdentifierIsMadeOnceAndKeptInTheKeychain) {
    const std::string identifier = VLUtility::getDeviceID();
    EXPECT_EQ(identifier.size(), 36u);
    // A second call must read the stored identifier back; making one per call would give two
    // different texts.
    EXPECT_EQ(identifier, VLUtility::getDeviceID());
    // Another keychain over the same store finds the item.
    platform::Keychain other(home_ / "Library" / "Keychains");
    std::vector<uint8_t> data;
    // The same text serves as both service and account of the item.
    EXPECT_EQ(other.copy("com.tarvik.Vell.vell123456", "com.tarvik.Vell.vell123456", &data),
              platform::Keychain::kSuccess);
    // The item is a dictionary, and the identifier's key in it lacks the "vell" before the digits
    // that the item's name has.
    EXPECT_EQ(VLUtility::load("com.tarvik.Vell.vell123456")["com.tarvik.Vell.123456"].string(), identifier);
    VLUtility::deleteItem("com.tarvik.Vell.vell123456");
    EXPECT_TRUE(VLUtility::load("com.tarvik.Vell.vell123456").isNil());
    // With the item deleted a new identifier is made, so no copy held in memory may outlive the
    // keychain item.
    EXPECT_NE(VLUtility::getDeviceID(), identifier);
}

TEST_F(StorageTest, SaveReplacesTheItemAndTheQueryNamesIt) {
    VLUtility::save("svc", Value::dictionary({{"a", 1}}));
    // The second value is an array where the first was a dictionary, so reading "b" at index 0
    // shows replacement and not merging.
    VLUtility::save("svc", Value::array({Value("b")}));
    EXPECT_EQ(VLUtility::load("svc")[0].string(), "b");
    Value query = VLUtility::getKeychainQuery("svc");
    EXPECT_EQ(query["svce"].string(), "svc");
    EXPECT_EQ(query["acct"].string(), "svc");
    // This accessibility class keeps the item readable while the device is locked, once it has
    // been unlocked after a restart.
    EXPECT_EQ(query["pdmn"].string(), platform::Keychain::kAccessibleAfterFirstUnlock);
}

TEST_F(StorageTest, FoldersFilesAndTheGlobalCache) {
    EXPECT_EQ(VLUtility::documentDirectory(), home_.path().string() + "/Documents");
    EXPECT_EQ(VLUtility::cacheDirectory(), home_.path().string() + "/Library/Caches");
    EXPECT_EQ(VLUtility::libraryDirectory(), home_.path().string() + "/Library");
    const std::string text = home_.write("a.txt", "h\xC3\xA9llo").string();
    // The bytes FF and FE never occur in UTF-8, so the file exists but cannot be read as text. The
    // answer is the same as for a missing file.
    const std::string binary = home_.write("b.bin", "\xFF\xFE").string();
    EXPECT_TRUE(VLUtility::isFileExist(text));
    EXPECT_EQ(VLUtility::stringWithContentsOfFile(text), "h\xC3\xA9llo");
    EXPECT_EQ(VLUtility::stringWithContentsOfFile(binary), std::nullopt);
    EXPECT_EQ(VLUtility::stringWithContentsOfFile((home_ / "missing").string()), std::nullopt);

    platform::Cache& cache = VLUtility::globalCache();
    // 5 × 1024 × 1024 = 5242880.
    EXPECT_EQ(cache.totalCostLimit(), 5242880u);
    // A cost of 10 is far below the limit, so only the memory warning can empty the cache. The
    // count is read straight after the post, so the clearing has to happen during it.
    cache.setObject(Value(1), "k", 10);
    platform::NotificationCenter::defaultCenter().post(platform::Cache::kMemoryWarningNotification);
    EXPECT_EQ(cache.count(), 0u);
}

TEST_F(StorageTest, DigestsIdentifiersDatesAndBase64) {
    EXPECT_EQ(VLUtility::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(VLUtility::md5(std::nullopt), std::nullopt);
    const std::string uuid = VLUtility::uuidString();
    EXPECT_EQ(uuid.size(), 36u);
    EXPECT_EQ(uuid.find_first_of("ABCDEF"), std::string::npos);
    // Midnight UTC, 20455 days after the epoch: 20455 × 86400 = 1767312000.
    EXPECT_EQ(VLUtility::dateStringToDate("2026-01-02"), 1767312000.0);
    EXPECT_EQ(VLUtility::dateToString(1767312000.0), "2026-01-02");
    EXPECT_EQ(VLUtility::timeToString(VLUtility::timeStringToDate("09:30").value()), "09:30");
    EXPECT_EQ(VLUtility::dateStringToDate("02/01/2026"), std::nullopt);
    auto url = platform::URL::make("https://h/p?q=1#f");
    EXPECT_EQ(VLUtility::urlByDeletingParameters(*url).absoluteString(), "https://h/p");

    Value dictionary = VLUtility::dataToBase64Dict(Value::data(std::string_view("hi")));
    EXPECT_EQ(dictionary["@type"].string(), "binary");
    // Two bytes fill three base64 characters, and one "=" pads the group to four.
    EXPECT_EQ(dictionary["base64"].string(), "aGk=");
    EXPECT_EQ(VLUtility::base64DictToData(dictionary).bytes(), (std::vector<uint8_t>{'h', 'i'}));
    EXPECT_EQ(VLUtility::dataToBase64Dict(Value()).count(), 0u);
    // The text is valid base64, but only the "binary" type is decoded.
    EXPECT_TRUE(VLUtility::base64DictToData(Value::dictionary({{"@type", "text"}, {"base64", "aGk="}})).isNil());
    // One base64 character carries 6 bits, less than a byte, so decoding fails and gives nil.
    EXPECT_TRUE(VLUtility::base64DictToData(Value::dictionary({{"@type", "binary"}, {"base64", "a"}})).isNil());
}

class FontTest : public vltest::RuntimeTestBase {};

TEST_F(FontTest, SizeRuleWeightAndSlant) {
    // A size of 0 selects the default of 32, which is then scaled; the next check gets the same
    // default from NaN, with a scale of 1.
    platform::Font font = VLUtility::fontWithSize(0, platform::Font::kWeightRegular, 0, std::nullopt);
    EXPECT_DOUBLE_EQ(font.pointSize(), 16); // 375 / 750 × 32
    EXPECT_DOUBLE_EQ(VLUtility::fontWithSize(std::nan(""), 0, 0, std::nullopt, 1).pointSize(), 32);
    platform::Font bold = VLUtility::fontWithSize(14, platform::Font::kWeightBold, 1, std::nullopt);
    EXPECT_NE(bold.traits() & platform::Font::kTraitBold, 0u);
    // The slant is a shear in the font's matrix, so the point size stays as asked, and a given
    // size is not scaled.
    EXPECT_DOUBLE_EQ(bold.matrix()[2], 0.2867453694343567);
    EXPECT_DOUBLE_EQ(bold.pointSize(), 14);
}

TEST_F(FontTest, UnknownFamilyFallsBackToTheSystemFontAndMissingFontFilesDropTheirRule) {
    auto rules = std::make_shared<vltest::FakeRuleManager>();
    VLRuleManagerInterface::setShared(rules);
    rules->addFontFace("Gone", "file:///no/such/font.ttf");
    platform::Font font = VLUtility::fontWithSize(12, 0, 0, std::string("Gone"));
    EXPECT_EQ(font, platform::Font::systemFont(12));
    // The failed load takes the family's rule out of the manager before the system font is
    // answered.
    EXPECT_EQ(rules->removedFamilies(), std::vector<std::string>{"Gone"});
    EXPECT_TRUE(log().contains("Unknown fontFamily:Gone"));
    EXPECT_EQ(VLUtility::fontWithSize(12, 0, 0, std::string("DejaVu Serif")).familyName(), "DejaVu Serif");
}

TEST_F(FontTest, FontFilesOfRulesAreRegisteredByTheirPostScriptName) {
    zevtest::TempDir fonts("vlfont");
    const std::filesystem::path file = fonts / "Condensed.ttf";
    // Needs the DejaVu fonts installed at this path; copy_file throws when the file is absent.
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerifCondensed-Italic.ttf", file);
    auto rules = std::make_shared<vltest::FakeRuleManager>();
    VLRuleManagerInterface::setShared(rules);
    rules->addFontFace("brand", "file://" + file.string());
    platform::Font font = VLUtility::fontWithSize(20, 0, 0, std::string("brand"), 0.5, true);
    const std::string name = "DejaVuSerifCondensed-Italic";
    // The rule's family is only a lookup key; the font answers to the name stored inside the file.
    EXPECT_EQ(font.fontName(), name);
    EXPECT_EQ(VLUtility::registeredFontPath(name), file.string());
    // Without the text-drawing mode the file's last font is taken directly.
    EXPECT_EQ(VLUtility::fontWithSize(20, 0, 0, std::string("brand"), 0.5, false).fontName(), name);
    EXPECT_TRUE(rules->removedFamilies().empty());

    // A new file with the same PostScript name is refused until the previous one is unregistered.
    const std::filesystem::path update = fonts / "Update.ttf";
    std::filesystem::copy_file(file, update);
    rules->addFontFace("brand", "file://" + update.string());
    EXPECT_EQ(VLUtility::fontWithSize(20, 0, 0, std::string("brand"), 0.5, true).fontName(), name);
    // Both files hold the same font, so only the registered path tells which of them is in use.
    EXPECT_EQ(VLUtility::registeredFontPath(name), update.string());
    EXPECT_TRUE(
        log().contains("Unable to register font, but will unregister previous one and retry with new font file"));
    EXPECT_FALSE(log().contains("We cannot register the font finally."));
    // The retry already unregistered the first file, so this one is the only registration left to
    // take back.
    platform::FontRegistry::unregisterFile(update);
}

} // namespace
