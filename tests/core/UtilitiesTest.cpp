// The facade's utilities: JSON in its pretty form, header lists, code images, JPEG compression, image
// files, the blank-page pixel count, addresses, the device tables and time points.
#include "core/facade/ZEVSingleClass.h"

#include "platform/foundation/Device.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/NetworkInterfaces.h"
#include "platform/graphics/CodeImage.h"
#include "tests/core/CoreTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using platform::Value;

class UtilitiesTest : public coretest::CoreTest {
protected:
    // The test framework calls just this override, so the base's set-up runs only because it is
    // called here.
    void SetUp() override {
        coretest::CoreTest::SetUp();
        facade_ = ZEVSingleClass::getInstance();
    }
    std::shared_ptr<ZEVSingleClass> facade_;
};

// The exact text fixes the form: two blanks of indent, a blank on both sides of the colon, "/"
// written as "\/", and the keys in the order they were given. Reading it back must give an equal
// dictionary.
TEST_F(UtilitiesTest, JsonIsPrettyWithEscapedSlashesAndReadsBack) {
    Value dict = Value::dictionary({{"url", "http://a/b"}, {"n", 3}, {"list", Value::array({"x", true})}});
    std::optional<std::string> json = facade_->dictionaryToJson(dict);
    ASSERT_TRUE(json);
    EXPECT_EQ(*json,
              "{\n  \"url\" : \"http:\\/\\/a\\/b\",\n  \"n\" : 3,\n  \"list\" : [\n    \"x\",\n    true\n  ]\n}");
    EXPECT_EQ(facade_->parseJSONStringToNSDictionary(Value(*json)), dict);
    // A text passes unchanged; a lone number or none is not JSON of a container.
    EXPECT_EQ(facade_->dictionaryToJson(Value("as is")), "as is");
    EXPECT_FALSE(facade_->dictionaryToJson(Value(5)));
    EXPECT_FALSE(facade_->dictionaryToJson(Value()));
}

TEST_F(UtilitiesTest, ParseKeepsTheTopLevelKindAndLogsWhatFails) {
    coretest::LogCapture log;
    Value list = facade_->parseJSONStringToNSDictionary(Value("[1, \"a\"]"));
    ASSERT_TRUE(list.isArray());
    EXPECT_EQ(list, Value::array({1, "a"}));
    // Parsed containers can be changed.
    EXPECT_EQ(list.asArray()->addObject(Value(2)), platform::ContainerError::None);
    Value dict = Value::dictionary({{"k", "v"}});
    // A value that is already a container comes back as the same object, not as an equal copy.
    EXPECT_TRUE(facade_->parseJSONStringToNSDictionary(dict).isIdentical(dict));

    // A text cut short gives nil and a single log line; the count is taken before the next call,
    // so it belongs to this text alone.
    EXPECT_TRUE(facade_->parseJSONStringToNSDictionary(Value("{\"a\": [1, 2")).isNil());
    EXPECT_EQ(log.count("json解析失败："), 1) << log.all();
    // A number is neither a text nor a container, so there is nothing to parse.
    EXPECT_TRUE(facade_->parseJSONStringToNSDictionary(Value(7)).isNil());
}

// Several elements are joined with commas, a single one is returned as it is, so 5 stays a number
// and does not become "5", and an empty list gives nil.
TEST_F(UtilitiesTest, ListsFlattenToOneText) {
    EXPECT_EQ(facade_->stringWithArr(Value::array({"a", "b"})), Value("a,b"));
    EXPECT_EQ(facade_->stringWithArr(Value::array({5})), Value(5));
    EXPECT_TRUE(facade_->stringWithArr(Value::array()).isNil());
}

// The entity decides both keys and order: "unknown" is dropped, app_secretkey and behavior_url
// appear although they were not given, and behavior_encryptmode comes first although it was given
// last.
TEST_F(UtilitiesTest, EntityGivesItsDeclaredPropertiesInOrder) {
    auto model = ZEVEventModel::instanceWithDict(Value::dictionary(
        {{"client_id", "c1"}, {"app_id", "a1"}, {"unknown", "ignored"}, {"behavior_encryptmode", 1}}));
    Value dict = facade_->entityToDictionary(model);
    EXPECT_EQ(dict.asDictionary()->allKeys(), (std::vector<std::string>{"behavior_encryptmode", "client_id", "app_id",
                                                                        "app_secretkey", "behavior_url"}));
    EXPECT_EQ(dict["client_id"], Value("c1"));
    EXPECT_EQ(dict["behavior_encryptmode"], Value(1));
}

// Every output pixel of a nearest-pixel resize shows the source pixel its centre falls on, so each
// module or bar is a whole block of one value. A centre exactly on a border between two source pixels
// may show either.
std::vector<int> sourcesOf(int x, int outSide, int srcSide) {
    // The centre of output pixel x in source pixels. With 25 source pixels on 200, x = 0 gives 0.5
    // * 25 / 200 = 0.0625, source pixel 0. With 4 on 6, x = 1 gives 1.5 * 4 / 6 = 1, a border, so
    // pixels 0 and 1 are both accepted.
    double at = (x + 0.5) * srcSide / outSide;
    int index = static_cast<int>(at);
    if (at == index && index > 0) {
        return {index - 1, index};
    }
    return {index};
}

// Compares each output pixel with its possible sources: one as a rule, up to four where both row
// and column centres fall on a border. The format is asserted first, since a resized code must be
// grey.
void expectNearestBlocks(const platform::Image& source, const platform::Image& resized) {
    const platform::Bitmap& src = source.bitmap();
    const platform::Bitmap& out = resized.bitmap();
    ASSERT_EQ(out.format(), platform::PixelFormat::Grey8);
    // Mismatches are counted and reported once, so a wrong resize gives one failure instead of
    // thousands.
    int mismatches = 0;
    for (int y = 0; y < out.height(); ++y) {
        std::vector<int> sys = sourcesOf(y, out.height(), src.height());
        for (int x = 0; x < out.width(); ++x) {
            bool found = false;
            for (int sy : sys) {
                for (int sx : sourcesOf(x, out.width(), src.width())) {
                    found = found || out.pixel(x, y) == src.pixel(sx, sy);
                }
            }
            mismatches += found ? 0 : 1;
        }
    }
    EXPECT_EQ(mismatches, 0) << out.width() << "x" << out.height();
}

TEST_F(UtilitiesTest, CodeImagesAreThePlatformsCodesResizedNearestIntoGrey) {
    // The code as the platform makes it, one pixel per module. The facade's pictures must be built
    // from this same text and level Q, or the blocks will not match.
    std::shared_ptr<const platform::Image> module =
        platform::CodeImage::qr("https://example.test/a?b=1", platform::CodeImage::QRLevel::Q);
    ASSERT_TRUE(module);
    // Pairs a picture from the facade with the unscaled code it must come from and the size
    // expected: 200 by 200 for a QR code and 600 by 240 for bars when none is given.
    struct Case {
        std::shared_ptr<const platform::Image> image;
        std::shared_ptr<const platform::Image> source;
        int width, height;
    };
    std::shared_ptr<const platform::Image> bars = platform::CodeImage::code128("ZEV-12345678");
    ASSERT_TRUE(bars);
    const Case cases[] = {
        {facade_->generateQRCode("https://example.test/a?b=1"), module, 200, 200},
        {facade_->generateQRCodeWithSide("https://example.test/a?b=1", 333), module, 333, 333},
        {facade_->generateBarCodeWithStr("ZEV-12345678"), bars, 600, 240},
        {facade_->generateBarCodeWithStr("ZEV-12345678", 415, 97), bars, 415, 97},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.image);
        EXPECT_EQ(c.image->pixelWidth(), c.width);
        EXPECT_EQ(c.image->pixelHeight(), c.height);
        // Scale 1 makes the size in points equal to the size in pixels.
        EXPECT_EQ(c.image->scale(), 1);
        expectNearestBlocks(*c.source, *c.image);
    }
    EXPECT_FALSE(facade_->generateQRCode(""));
    EXPECT_FALSE(facade_->resizeCodeImage(nullptr, 10, 10));
    // Changed last because the device is shared: on this system version the facade gives no bar
    // code, which would spoil the cases above.
    platform::Device::current().setSystemVersion("7.1");
    EXPECT_FALSE(facade_->generateBarCodeWithStr("ZEV"));
}

// Noise compresses badly, so a change of JPEG quality shows clearly in the size. The fixed seed
// gives the same picture in each run.
std::shared_ptr<const platform::Image> noisyImage(int side) {
    platform::Bitmap bitmap(side, side, platform::PixelFormat::RGB24);
    uint32_t seed = 12345;
    for (size_t i = 0; i < bitmap.byteCount(); ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same
        // everywhere.
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of such a generator repeat after short
        // periods.
        bitmap.bytes()[i] = static_cast<uint8_t>(seed >> 16);
    }
    return platform::Image::fromBitmap(std::move(bitmap));
}

TEST_F(UtilitiesTest, JpegUnderALimitAboveItsBestSizeIsTheBestEncoding) {
    std::shared_ptr<const platform::Image> image = noisyImage(64);
    std::vector<uint8_t> best = image->jpegData(1.0);
    // The limit counts in thousands of bytes: a best encoding of 9000 bytes gets a limit of 10.
    // Nothing has to be lowered, so the bytes must be those of quality 1.0.
    EXPECT_EQ(facade_->compressOriginalImage(image, best.size() / 1000.0 + 1), best);
    // A tight limit lowers the quality until it fits, or the quality runs out.
    std::vector<uint8_t> small = facade_->compressOriginalImage(image, 2);
    // Checked only to be smaller than the best, since the quality may run out before the limit of
    // 2 is met.
    EXPECT_LT(small.size(), best.size());
}

TEST_F(UtilitiesTest, ImageFilesCountFromOneAndReplaceThePreviousFolder) {
    std::vector<uint8_t> data = {0xFF, 0xD8, 0xFF, 0xD9};
    std::string documents = platform::Directories::home() + "/Documents";
    std::string first = facade_->getImageFilePathWithData(data, "shots");
    EXPECT_EQ(first, documents + "/shots/placeHodler1.jpg");
    EXPECT_TRUE(fs::exists(first));
    EXPECT_EQ(facade_->getImageFilePathWithData(data, "shots"), documents + "/shots/placeHodler2.jpg");
    std::string other = facade_->getImageFilePathWithData(data, "scans");
    // The number goes on to 3 when the folder changes; it does not restart for a new folder, while
    // the old folder is removed with its files.
    EXPECT_EQ(other, documents + "/scans/placeHodler3.jpg");
    EXPECT_FALSE(fs::exists(documents + "/shots"));
    EXPECT_EQ(facade_->lastDicName(), "scans");
    // Only one plain folder name is taken: nothing outside Documents is made or removed.
    for (const char* bad : {"../x", "a/b", "", ".."}) {
        // A refused name gives an empty path. The checks after the loop show that "../x" made
        // nothing beside Documents and that the refusals did not remove the current folder.
        EXPECT_EQ(facade_->getImageFilePathWithData(data, bad), "") << bad;
    }
    EXPECT_FALSE(fs::exists(platform::Directories::home() + "/x"));
    EXPECT_TRUE(fs::exists(other));
}

// A white picture whose first pixels, counted row by row, are black. The count must not exceed
// width * height, or the row would lie outside the bitmap.
std::shared_ptr<const platform::Image> whiteWithBlack(int width, int height, int black) {
    platform::Bitmap bitmap(width, height, platform::PixelFormat::RGB24);
    std::fill(bitmap.bytes(), bitmap.bytes() + bitmap.byteCount(), 0xFF);
    for (int i = 0; i < black; ++i) {
        // Pixels lie four bytes apart in this format, and three of them are set to black. At width
        // 10, i = 37 is row 3, column 7.
        uint8_t* pixel = bitmap.row(i / width) + static_cast<size_t>(i % width) * 4;
        pixel[0] = pixel[1] = pixel[2] = 0;
    }
    return platform::Image::fromBitmap(std::move(bitmap));
}

TEST_F(UtilitiesTest, BlankPagesAreMostlyWhiteOrNotWhiteAtAll) {
    // Of 10000 pixels, 5 black leave 99.95 % white, above the limit of 99.9, so the page is blank;
    // 50 black leave 99.5 %, so it is not. No white at all counts as blank too, as does a missing
    // picture.
    struct Case {
        const char* name;
        std::shared_ptr<const platform::Image> image;
        bool blank;
    } cases[] = {
        {"99.95 % white", whiteWithBlack(100, 100, 5), true},
        {"99.5 % white", whiteWithBlack(100, 100, 50), false},
        {"all black", whiteWithBlack(10, 10, 100), true},
        {"no picture (height 0)", nullptr, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(facade_->searchEveryPixel(c.image, 99.9f), c.blank) << c.name;
    }
}

TEST_F(UtilitiesTest, AddressesFollowThePreferenceOrder) {
    using Family = platform::NetworkAddress::Family;
    struct Case {
        std::vector<platform::NetworkAddress> addresses;
        bool preferIPv4;
        const char* expected;
    } cases[] = {
        {{{"en0", Family::IPv6, "fe80::1", true}}, true, "fe80::1"},
        {{{"utun0", Family::IPv6, "fd00::2", true}}, true, "0.0.0.0"},
        {{{"utun0", Family::IPv6, "fd00::2", true}}, false, "fd00::2"},
        {{{"en0", Family::IPv4, "10.0.0.2", true}, {"utun0", Family::IPv4, "10.8.0.1", true}}, true, "10.8.0.1"},
        {{{"en0", Family::IPv4, "10.0.0.2", false}}, true, "0.0.0.0"},
        {{{"en0", Family::IPv4, "10.0.0.2", true}, {"en0", Family::IPv4, "10.0.0.3", true}}, true, "10.0.0.3"},
    };
    for (const Case& c : cases) {
        // Replaces the whole list of addresses, so no case sees those of the one before.
        platform::NetworkInterfaces::replace(c.addresses);
        EXPECT_EQ(facade_->getIPAddress(c.preferIPv4), c.expected);
    }
    platform::NetworkInterfaces::replace(std::vector<platform::NetworkAddress>{});
    // Without any address the answer is nil, not an empty container.
    EXPECT_TRUE(facade_->getIPAddresses().isNil());
}

TEST_F(UtilitiesTest, ModelTablesNameMachines) {
    EXPECT_EQ(ZEVSingleClass::deviceModelName("iPhone14,6"), "iPhone SE");
    EXPECT_EQ(ZEVSingleClass::deviceModelName("iPhone12,1"), "iPhone 11");
    EXPECT_EQ(ZEVSingleClass::deviceModelName("iPad14,2"), "iPad mini 6th");
    EXPECT_EQ(ZEVSingleClass::deviceModelName("x86_64"), "Simulator");
    // A machine missing from the table is answered with its own identifier.
    EXPECT_EQ(ZEVSingleClass::deviceModelName("iPhone99,9"), "iPhone99,9");
    EXPECT_EQ(ZEVSingleClass::deviceModelInfo("iPhone15,3"),
              Value::dictionary({{"name", "iPhone 14 Pro Max"}, {"inch", "6.7"}, {"scale", "3"}, {"ppi", "460"}}));
    // An iPad has a name but no screen data; the keys are still there with empty texts, so a
    // caller finds the same four keys as for an iPhone.
    EXPECT_EQ(ZEVSingleClass::deviceModelInfo("iPad7,5"),
              Value::dictionary({{"name", "iPad 6th"}, {"inch", ""}, {"scale", ""}, {"ppi", ""}}));
    platform::Device::current().setMachine("iPhone13,2");
    EXPECT_EQ(facade_->getDeviceModel(), "iPhone13,2");
    EXPECT_EQ(facade_->getDeviceModelName(), "iPhone 12");
}

TEST_F(UtilitiesTest, TimePointsAreMillisecondsOnThePlatformClock) {
    std::string start = facade_->getCurrentHourAndMinuteTime();
    EXPECT_EQ(start.size(), 17u);
    // 1.25 seconds on the test's clock must come back as the text "1250".
    advanceBy(1.25);
    EXPECT_EQ(facade_->getTimeDifferenceWithStartTime(start), "1250");
    // No start, or one that does not read, counts from 1970.
    std::string now = facade_->getTimeDifferenceWithStartTime(std::nullopt);
    // The clock counts microseconds, so dividing by 1000 gives milliseconds since 1970. The exact
    // comparisons hold because the test's clock does not move between the calls.
    EXPECT_EQ(now, std::to_string(time_.clock().wallMicros() / 1000));
    EXPECT_EQ(facade_->getTimeDifferenceWithStartTime("garbage"), now);
    // This one answers in seconds, not milliseconds: 2 minutes 30 seconds are 150.
    EXPECT_DOUBLE_EQ(facade_->pleaseInsertStarTime("2026-03-01 10:00:00", "2026-03-01 10:02:30"), 150);
}

} // namespace
