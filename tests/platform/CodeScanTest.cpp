// Reading codes from pictures: QR codes through a JPEG round trip, bar codes drawn from their bar widths,
// the symbologies and regions asked for, and the still-picture QR detector.

#include "DeviceTestSupport.h"

#include "platform/device/CodeDetector.h"
#include "platform/device/CodeScanner.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CodeImage.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace platform {
namespace {

using devicetest::stamp;
using devicetest::stampBars;
using devicetest::whitePage;

// Code 128 bar and space widths of the symbol values the tests use (the symbology's table), and the
// stop pattern.
std::vector<int> code128Widths(int value) {
    static const std::array<const char*, 107> table = {
        "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213", "221312",
        "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132", "221231", "213212",
        "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211", "212123", "212321", "232121",
        "111323", "131123", "131321", "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331",
        "132131", "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131", "311123",
        "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111", "111224", "111422", "121124",
        "121421", "141122", "141221", "112214", "112412", "122114", "122411", "142112", "142211", "241211", "221114",
        "413111", "241112", "134111", "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112",
        "421211", "212141", "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
        "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};
    std::vector<int> widths;
    for (const char* c = table[static_cast<size_t>(value)]; *c; ++c) {
        widths.push_back(*c - '0');
    }
    return widths;
}

// "ABC-123" in set B: start B, the characters (value = ASCII − 32), the checksum (start value plus each
// value times its position, modulo 103), the stop.
std::vector<int> code128Bars(const std::string& text) {
    std::vector<int> values{104};
    int sum = 104;
    for (size_t i = 0; i < text.size(); ++i) {
        const int value = text[i] - 32;
        values.push_back(value);
        sum += value * static_cast<int>(i + 1);
    }
    values.push_back(sum % 103);
    values.push_back(106);
    std::vector<int> bars;
    for (int value : values) {
        for (int width : code128Widths(value)) {
            bars.push_back(width);
        }
    }
    return bars;
}

// EAN-13: guard, six digits in the parities the first digit chooses (L or G), the centre guard, six
// digits in R, guard. L widths run space, bar, space, bar; G is L reversed; R has L's widths starting
// with a bar.
std::vector<int> ean13Bars(const std::string& digits) {
    static const char* const L[10] = {"3211", "2221", "2122", "1411", "1132", "1231", "1114", "1312", "1213", "3112"};
    static const char* const parity[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                           "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};
    // The widths list starts with a bar, so each left digit's leading space follows the guard's last bar.
    std::vector<int> bars{1, 1, 1};
    auto add = [&bars](const std::string& widths) {
        for (char c : widths) {
            bars.push_back(c - '0');
        }
    };
    const char* pattern = parity[digits[0] - '0'];
    for (int i = 1; i <= 6; ++i) {
        std::string widths = L[digits[static_cast<size_t>(i)] - '0'];
        if (pattern[i - 1] == 'G') {
            widths = std::string(widths.rbegin(), widths.rend());
        }
        add(widths);
    }
    add("11111");
    for (int i = 7; i <= 12; ++i) {
        add(L[digits[static_cast<size_t>(i)] - '0']);
    }
    add("111");
    return bars;
}

std::shared_ptr<const Image> barPicture(const std::vector<int>& bars) {
    Bitmap page = whitePage(600, 200);
    stampBars(page, bars, 40, 40, 3, 120);
    return Image::fromBitmap(std::move(page));
}

std::shared_ptr<const Image> qrPicture(const std::string& text, int x = 60, int y = 50) {
    auto code = CodeImage::qr(text);
    Bitmap page = whitePage(480, 400);
    stamp(page, *code, x, y, 5);
    return Image::fromBitmap(std::move(page));
}

struct QRCase {
    const char* name;
    PixelFormat format;
    double scale;
    bool throughJPEG;
};

class QRReadBack : public ::testing::TestWithParam<QRCase> {};

// The code is drawn in colour (or on a transparent page, which reads as paper), optionally through a JPEG
// round trip, at a scale: the message comes back byte for byte and the corners land on the code in points.
TEST_P(QRReadBack, MessageAndCornersComeBack) {
    const QRCase& c = GetParam();
    const std::string message = "你好 zev";
    auto code = CodeImage::qr(message);
    ASSERT_TRUE(code);
    const int module = 6;
    const int left = 90;
    const int top = 70;
    const double side = code->pixelWidth() * module;

    auto context = BitmapContext::create(Size(640, 480), 1, c.format);
    ASSERT_TRUE(context);
    if (c.format != PixelFormat::ARGB32) {
        context->setFillColor(Color::deviceRGB(0.95, 0.95, 0.9, 1));
        context->fillRect(Rect(0, 0, 640, 480));
    }
    context->setFillColor(Color::deviceRGB(0.1, 0.1, 0.3, 1));
    const Bitmap& modules = code->bitmap();
    for (int y = 0; y < modules.height(); ++y) {
        for (int x = 0; x < modules.width(); ++x) {
            if (modules.pixel(x, y).red == 0) {
                context->fillRect(Rect(left + x * module, top + y * module, module, module));
            }
        }
    }
    std::shared_ptr<const Image> picture;
    if (c.throughJPEG) {
        std::vector<uint8_t> jpeg = context->image()->jpegData(0.8);
        ASSERT_FALSE(jpeg.empty());
        picture = Image::decode(jpeg, c.scale);
    } else {
        picture = Image::fromBitmap(context->bitmap(), c.scale);
    }
    ASSERT_TRUE(picture);

    std::vector<CodeScanner::Code> codes = CodeScanner::scan(*picture, {CodeSymbology::QR});
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].symbology, CodeSymbology::QR);
    EXPECT_EQ(codes[0].text, message);
    // Every corner lies on the code's square (quiet zone included), in points of the picture.
    for (const Point& corner : codes[0].corners) {
        EXPECT_GE(corner.x, left / c.scale - 1);
        EXPECT_LE(corner.x, (left + side) / c.scale + 1);
        EXPECT_GE(corner.y, top / c.scale - 1);
        EXPECT_LE(corner.y, (top + side) / c.scale + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, QRReadBack,
                         ::testing::Values(QRCase{"jpeg", PixelFormat::RGB24, 1, true},
                                           QRCase{"jpegAtScale3", PixelFormat::RGB24, 3, true},
                                           QRCase{"grey", PixelFormat::Grey8, 2, false},
                                           QRCase{"transparentPage", PixelFormat::ARGB32, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bar codes drawn from the bar widths of their symbologies read back as their texts, and only when their
// symbology is asked for.
TEST(CodeScanner, BarCodesReadOnlyWhenAsked) {
    struct Case {
        std::vector<int> bars;
        CodeSymbology symbology;
        const char* text;
    };
    const std::vector<Case> cases = {
        {code128Bars("ABC-123"), CodeSymbology::Code128, "ABC-123"},
        {ean13Bars("4006381333931"), CodeSymbology::EAN13, "4006381333931"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto picture = barPicture(c.bars);
        std::vector<CodeScanner::Code> codes =
            CodeScanner::scan(*picture, {CodeSymbology::QR, CodeSymbology::Code128, CodeSymbology::EAN13});
        ASSERT_EQ(codes.size(), 1u);
        EXPECT_EQ(codes[0].symbology, c.symbology);
        EXPECT_EQ(codes[0].text, c.text);

        const CodeSymbology other =
            c.symbology == CodeSymbology::Code128 ? CodeSymbology::EAN13 : CodeSymbology::Code128;
        EXPECT_TRUE(CodeScanner::scan(*picture, {other, CodeSymbology::QR}).empty());
        EXPECT_TRUE(CodeScanner::scan(*picture, {}).empty());
    }
}

// A region in unit coordinates limits the search: the code outside it is not reported, the one inside is,
// with its corners in the whole picture's points.
TEST(CodeScanner, RegionLimitsTheSearch) {
    Bitmap page = whitePage(800, 400);
    stamp(page, *CodeImage::qr("left"), 40, 40, 5);
    stamp(page, *CodeImage::qr("right"), 480, 40, 5);
    auto picture = Image::fromBitmap(std::move(page));

    CodeScanner::Options options;
    options.region = Rect(0.5, 0, 0.5, 1);
    std::vector<CodeScanner::Code> codes = CodeScanner::scan(*picture, {CodeSymbology::QR}, options);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].text, "right");
    EXPECT_GE(codes[0].corners[0].x, 480);

    options.region = Rect(2, 2, 1, 1);
    EXPECT_TRUE(CodeScanner::scan(*picture, {CodeSymbology::QR}, options).empty());
    EXPECT_EQ(CodeScanner::scan(*picture, {CodeSymbology::QR}).size(), 2u);
}

// The still-picture detector finds QR messages only; no picture, or an unreadable one, gives none.
TEST(CodeDetector, FindsQRMessagesOnly) {
    EXPECT_EQ(CodeDetector::messages(qrPicture("https://example.com/a?b=1")),
              std::vector<std::string>{"https://example.com/a?b=1"});
    EXPECT_TRUE(CodeDetector::messages(barPicture(code128Bars("ABC-123"))).empty());
    EXPECT_TRUE(CodeDetector::messages(nullptr).empty());
    const std::vector<uint8_t> garbage = {0xff, 0xd8, 0xff, 0x00, 0x01, 0x02};
    EXPECT_TRUE(CodeDetector::messages(Image::decode(garbage)).empty());
}

} // namespace
} // namespace platform
