#include "platform/graphics/CodeImage.h"

#include "platform/graphics/BitmapContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// The worked example of the QR code standard: "01234567" as one numeric segment in version 1, level M,
// data codewords 10 20 0C 56 61 80 EC 11 EC 11 EC 11 EC 11 EC 11 and error correction codewords
// A5 24 D4 C1 ED 36 C7 87 2C 55, placed by the standard's rules before masking ("#" dark; the format
// information modules are left light here).
const char* const kUnmasked[21] = {
    "#######....#..#######", "#.....#...##..#.....#", "#.###.#..#..#.#.###.#", "#.###.#.....#.#.###.#",
    "#.###.#..###..#.###.#", "#.....#..#....#.....#", "#######.#.#.#.#######", ".........#.#.........",
    "......#..............", "#....#.####......#...", "#.##..##...###.###.##", "#..##.......#...##...",
    "#...######.###.##.#..", "........####.###.#...", "#######...#...#...#..", "#.....#..###.###....#",
    "#.###.#..#.......#...", "#.###.#...........#..", "#.###.#..#####.##....", "#.....#..#..#...#..#.",
    "#######...####.##....",
};

// The format information of level M with mask patterns 000 to 111, most significant bit first.
const char* const kFormatM[8] = {"101010000010010", "101000100100101", "101111001111100", "101101101001011",
                                 "100010111111001", "100000011001110", "100111110010111", "100101010100000"};

bool maskCondition(int mask, int i, int j) {
    switch (mask) {
    case 0:
        return (i + j) % 2 == 0;
    case 1:
        return i % 2 == 0;
    case 2:
        return j % 3 == 0;
    case 3:
        return (i + j) % 3 == 0;
    case 4:
        return (i / 2 + j / 3) % 2 == 0;
    case 5:
        return (i * j) % 2 + (i * j) % 3 == 0;
    case 6:
        return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    default:
        return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
    }
}

// Positions of format bit k (0 = least significant) in its two copies.
std::pair<int, int> formatCopy1(int k) {
    if (k < 6) {
        return {k, 8};
    }
    if (k < 8) {
        return {k + 1, 8};
    }
    if (k == 8) {
        return {8, 7};
    }
    return {8, 14 - k};
}
std::pair<int, int> formatCopy2(int k) {
    return k < 8 ? std::pair{8, 20 - k} : std::pair{6 + k, 8};
}

TEST(CodeImageTest, QrOfTheStandardsWorkedExampleHasItsModulesInsideAOneModuleQuietZone) {
    auto image = CodeImage::qr("01234567", CodeImage::QRLevel::M);
    ASSERT_TRUE(image);
    const Bitmap& b = image->bitmap();
    ASSERT_EQ(b.format(), PixelFormat::Grey8);
    ASSERT_EQ(b.width(), 21 + 2 * CodeImage::kQRQuietZone);
    ASSERT_EQ(b.height(), b.width());
    EXPECT_EQ(image->scale(), 1);
    const int q = CodeImage::kQRQuietZone;
    for (int y = 0; y < b.height(); ++y) {
        for (int x = 0; x < b.width(); ++x) {
            ASSERT_TRUE(b.row(y)[x] == 0 || b.row(y)[x] == 255);
            if (y < q || x < q || y >= 21 + q || x >= 21 + q) {
                ASSERT_EQ(b.row(y)[x], 255) << "quiet zone " << x << "," << y;
            }
        }
    }
    auto dark = [&](int r, int c) { return b.row(r + q)[c + q] == 0; };
    // Both copies of the format information name level M and one mask pattern.
    std::string copy1(15, '.'), copy2(15, '.');
    for (int k = 0; k < 15; ++k) {
        copy1[14 - k] = dark(formatCopy1(k).first, formatCopy1(k).second) ? '1' : '0';
        copy2[14 - k] = dark(formatCopy2(k).first, formatCopy2(k).second) ? '1' : '0';
    }
    EXPECT_EQ(copy1, copy2);
    int mask = -1;
    for (int m = 0; m < 8; ++m) {
        if (copy1 == kFormatM[m]) {
            mask = m;
        }
    }
    ASSERT_GE(mask, 0) << copy1;
    // Every other module is the worked example's, data modules under that mask.
    for (int r = 0; r < 21; ++r) {
        for (int c = 0; c < 21; ++c) {
            const bool format = (r == 8 && (c < 9 || c > 12)) || (c == 8 && (r < 9 || r > 13));
            if (format) {
                continue;
            }
            const bool function = (r < 9 && c < 9) || (r < 9 && c >= 13) || (r >= 13 && c < 9) || r == 6 || c == 6;
            const bool expected = (kUnmasked[r][c] == '#') != (!function && maskCondition(mask, r, c));
            EXPECT_EQ(dark(r, c), expected) << "module " << r << "," << c << " mask " << mask;
        }
    }
}

TEST(CodeImageTest, ACjkQrResizedTo200KeepsWholeModules) {
    auto image = CodeImage::qr("二维码测试：中文内容");
    ASSERT_TRUE(image);
    const int side = image->pixelWidth();
    // Drawn into an 8-bit grey bitmap by nearest pixel, as the code facade resizes codes.
    auto context = BitmapContext::create(Size(200, 200), 1, PixelFormat::Grey8);
    context->setInterpolationQuality(InterpolationQuality::None);
    context->drawImage(*image, Rect(0, 0, 200, 200));
    const Bitmap resized = context->bitmap();
    ASSERT_EQ(resized.width(), 200);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; ++x) {
            // Nearest pixel: the module under the pixel's centre, with no grey in between.
            const int mx = (2 * x + 1) * side / 400, my = (2 * y + 1) * side / 400;
            ASSERT_EQ(resized.row(y)[x], image->bitmap().row(my)[mx]) << x << "," << y;
        }
    }
    EXPECT_FALSE(CodeImage::qr(""));
}

// Code 128 symbol widths (bar, space, ...) by value, from the symbology's table.
const char* const kSymbols[] = {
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

std::string widthsOf(const std::vector<int>& values) {
    int checksum = values[0];
    for (size_t i = 1; i < values.size(); ++i) {
        checksum += values[i] * static_cast<int>(i);
    }
    std::string widths;
    for (int v : values) {
        widths += kSymbols[v];
    }
    return widths + kSymbols[checksum % 103] + kSymbols[106];
}

// Run lengths of dark and light modules along a row, starting with a bar.
std::string runsOf(const Bitmap& b, int y) {
    std::string runs;
    int run = 1;
    for (int x = 1; x <= b.width(); ++x) {
        if (x < b.width() && b.row(y)[x] == b.row(y)[x - 1]) {
            ++run;
        } else {
            runs += std::to_string(run);
            run = 1;
        }
    }
    return runs;
}

TEST(CodeImageTest, Code128UsesTheShortestMixOfSetsBAndCWithItsChecksum) {
    struct Case {
        std::string text;
        std::vector<int> values; // start code and data values
    } cases[] = {
        {"ABC-123", {104, 33, 34, 35, 13, 17, 18, 19}}, // set B throughout: switching for "12" saves nothing
        {"1234567890", {105, 12, 34, 56, 78, 90}},      // set C pairs
        {"A12345678", {104, 33, 99, 12, 34, 56, 78}},   // B, then C for the four pairs
        {"123456789", {105, 12, 34, 56, 78, 100, 25}},  // C, then B for the odd digit
    };
    for (const Case& c : cases) {
        auto image = CodeImage::code128(c.text);
        ASSERT_TRUE(image) << c.text;
        const Bitmap& b = image->bitmap();
        EXPECT_EQ(b.height(), CodeImage::kCode128BarHeight);
        EXPECT_EQ(b.row(0)[0], 0) << "no quiet space before the first bar";
        EXPECT_EQ(runsOf(b, 0), widthsOf(c.values)) << c.text;
        EXPECT_EQ(runsOf(b, b.height() - 1), runsOf(b, 0));
        EXPECT_EQ(b.width(), static_cast<int>(11 * (c.values.size() + 1) + 13));
    }
    EXPECT_FALSE(CodeImage::code128(""));
    EXPECT_FALSE(CodeImage::code128("tab\there"));
    EXPECT_FALSE(CodeImage::code128("中文"));
}

} // namespace
} // namespace platform
