/*
 * Checks how fonts are chosen, compared, measured and registered, using the DejaVu and WenQuanYi
 * fonts installed on the machine. The plain tests run on the system's font configuration, while
 * the registry fixture swaps in a small one of its own and takes it away afterwards. Text is laid
 * out in several tests because the family named in a laid-out run shows which face was really
 * used, not just which was asked for. The threaded tests compare results with values or conditions
 * fixed beforehand, and count mismatches in atomics or return them, so that assertions on them run
 * in the main thread.
 */
#include "platform/graphics/Font.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/FontRegistry.h"
#include "platform/graphics/TextLayout.h"
#include "tests/support/TempDir.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Source of the files that the registry tests copy; they need these fonts installed here under
// their usual names.
constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";

TEST(FontTest, SystemFontsBySizeWeightAndTraits) {
    Font regular = Font::systemFont(16);
    EXPECT_EQ(regular.familyName(), "DejaVu Sans");
    EXPECT_EQ(regular.fontName(), "DejaVuSans");
    EXPECT_EQ(regular.pointSize(), 16);
    EXPECT_EQ(regular.traits(), 0u);
    // Metrics are in points at the font's size, with the descender negative because it lies below
    // the baseline. The ascender of 14.85 at size 16 is about 0.93 of the size.
    FontMetrics metrics = regular.metrics();
    EXPECT_NEAR(metrics.ascender, 14.85, 0.05);
    EXPECT_NEAR(metrics.descender, -3.77, 0.05);
    EXPECT_NEAR(metrics.capHeight, 11.66, 0.1);
    EXPECT_NEAR(metrics.xHeight, 8.75, 0.1);

    // The traits follow from the weight: bold and black both report the bold trait and share one
    // face, while ultra-light changes the face but sets no trait.
    struct Case {
        double weight;
        unsigned traits;
        const char* fontName;
    } cases[] = {
        {Font::kWeightRegular, 0, "DejaVuSans"},
        {Font::kWeightBold, Font::kTraitBold, "DejaVuSans-Bold"},
        {Font::kWeightBlack, Font::kTraitBold, "DejaVuSans-Bold"},
        {Font::kWeightUltraLight, 0, "DejaVuSans-ExtraLight"},
    };
    for (const auto& c : cases) {
        Font font = Font::systemFont(16, c.weight);
        EXPECT_EQ(font.traits(), c.traits) << c.weight;
        EXPECT_EQ(font.fontName(), c.fontName) << c.weight;
    }

    // Adding the bold trait also moves the weight to kWeightBold, so the two ways of asking for
    // bold agree.
    auto bold = regular.withTraits(Font::kTraitBold);
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->fontName(), "DejaVuSans-Bold");
    EXPECT_EQ(bold->weight(), Font::kWeightBold);
    // Traits add up: asking a bold font for italic keeps bold, giving the BoldOblique face at an
    // unchanged size.
    auto italic = bold->withTraits(Font::kTraitItalic);
    ASSERT_TRUE(italic);
    EXPECT_EQ(italic->traits(), Font::kTraitBold | Font::kTraitItalic);
    EXPECT_EQ(italic->fontName(), "DejaVuSans-BoldOblique");
    EXPECT_EQ(italic->pointSize(), 16);

    // The matrix is part of a font's identity, so a slanted font differs from its upright source,
    // and putting the identity matrix back makes the two equal again.
    Font slanted = regular.withMatrix(Font::kSlantMatrix);
    EXPECT_EQ(slanted.matrix()[2], 0.2867453694343567);
    EXPECT_FALSE(slanted == regular);
    EXPECT_TRUE(slanted.withMatrix(Font::kIdentityMatrix) == regular);

    Font::setSystemFamily("DejaVu Serif");
    EXPECT_EQ(Font::systemFont(12).fontName(), "DejaVuSerif");
    Font::setSystemFamily("");
    EXPECT_EQ(Font::systemFamily(), "DejaVu Sans");
}

// Fonts are equal exactly when all their numbers print the same at 17 significant digits, the rule the
// font key was first written with: the shortest forms keep every distinction and merge nothing.
TEST(FontTest, FontsAreEqualExactlyWhenTheirNumbersPrintTheSame) {
    // Seventeen significant digits tell any two different finite doubles apart. The text also
    // separates 0 from -0, which == treats as equal, and matches a NaN with itself, which == never
    // does.
    const auto printed = [](double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", value);
        return std::string(text);
    };
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Sizes stay at or above zero, which Pango asks of them; the matrix takes any number.
    const std::vector<double> sizes = {14,
                                       14.000000000000002,
                                       0.1,
                                       0.30000000000000004,
                                       0.1 + 0.2,
                                       0.0,
                                       -0.0,
                                       5e-324,
                                       1e300,
                                       1e21,
                                       123456789012345680.,
                                       16,
                                       infinity};
    // Infinities and NaNs of both signs are included since a matrix entry may be any number;
    // nextafter(1.0, 2.0) sits one step above the 1 at the end.
    const std::vector<double> entries = {0.2867453694343567,
                                         0.28674536943435673,
                                         0.0,
                                         -0.0,
                                         1e-7,
                                         -infinity,
                                         infinity,
                                         nan,
                                         -nan,
                                         std::nextafter(1.0, 2.0),
                                         1};
    // Every size meets every other in both orders and also itself, so 13 sizes give 169
    // comparisons that cover symmetry as well as self-equality.
    for (double a : sizes) {
        for (double b : sizes) {
            EXPECT_EQ(Font::systemFont(a) == Font::systemFont(b), printed(a) == printed(b)) << a << " " << b;
        }
    }
    const Font regular = Font::systemFont(16);
    for (double a : entries) {
        for (double b : entries) {
            // Both matrices start as the identity and differ at most at this one position, so a
            // and b alone decide the outcome. Trying two positions shows that more than one entry
            // counts towards equality.
            for (size_t at : {size_t{2}, size_t{5}}) {
                Font::Matrix ma = Font::kIdentityMatrix;
                Font::Matrix mb = Font::kIdentityMatrix;
                ma[at] = a;
                mb[at] = b;
                EXPECT_EQ(regular.withMatrix(ma) == regular.withMatrix(mb), printed(a) == printed(b))
                    << a << " " << b << " at " << at;
            }
        }
    }
    // The other fields still tell fonts apart.
    EXPECT_FALSE(Font::systemFont(14, Font::kWeightRegular) == Font::systemFont(14, Font::kWeightBold));
    EXPECT_FALSE(regular == *regular.withTraits(Font::kTraitItalic));
    EXPECT_TRUE(Font::systemFont(14, Font::kWeightBold) == Font::systemFont(14, Font::kWeightBold));
}

// A system font asked for again is the font made the first time: the same numbers, names and metrics as
// one made fresh from another size, for the family current when asked, also when threads ask at once.
TEST(FontTest, SystemFontsAskedAgainAnswerAsMadeFresh) {
    // Requests that lie close together, such as sizes 14 and 14.000000000000002, the two zeros, or
    // weights 1e-12 apart, must each get their own font and not the one made for a neighbour.
    struct Case {
        double size;
        double weight;
    } cases[] = {
        {14, Font::kWeightRegular},        {14, Font::kWeightBold},      {14.000000000000002, Font::kWeightRegular},
        {0.0, Font::kWeightRegular},       {-0.0, Font::kWeightRegular}, {9.5, Font::kWeightUltraLight},
        {14, Font::kWeightRegular + 1e-12}};
    const Font other = Font::systemFont(33);
    for (const auto& c : cases) {
        // to_string prints six decimals, so several cases share the trace "14.000000" and have to
        // be told apart by the values in the failure itself.
        SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.weight));
        const Font first = Font::systemFont(c.size, c.weight);
        const Font again = Font::systemFont(c.size, c.weight);
        // Reaches the size by way of 33, so the font to compare with does not come from a direct
        // request for c.size.
        const Font fresh = Font::systemFont(33, c.weight).withSize(c.size);
        for (const Font* font : {&first, &again}) {
            EXPECT_TRUE(*font == fresh);
            // The sign needs its own check, because 0.0 == -0.0 holds and the size comparison
            // below would accept either zero.
            EXPECT_EQ(std::signbit(font->pointSize()), std::signbit(c.size));
            EXPECT_EQ(font->pointSize(), c.size);
            EXPECT_EQ(font->weight(), c.weight);
            EXPECT_EQ(font->traits(), fresh.traits());
            EXPECT_EQ(font->fontName(), fresh.fontName());
            EXPECT_EQ(font->metrics().ascender, fresh.metrics().ascender);
        }
        EXPECT_FALSE(first == other);
    }
    EXPECT_FALSE(Font::systemFont(0.0) == Font::systemFont(-0.0)) << "a zero keeps its sign";

    // The family is read at every request.
    const Font sans = Font::systemFont(12);
    // The size and weight asked for stay the same across the change, so a font kept under those
    // two alone would wrongly be returned here. The font already held in sans is unaffected and
    // serves as the reference again once the family is switched back.
    Font::setSystemFamily("DejaVu Serif");
    EXPECT_EQ(Font::systemFont(12).fontName(), "DejaVuSerif");
    EXPECT_FALSE(Font::systemFont(12) == sans);
    Font::setSystemFamily("");
    EXPECT_TRUE(Font::systemFont(12) == sans);
    EXPECT_EQ(Font::systemFont(12).fontName(), "DejaVuSans");

    std::vector<std::future<bool>> askers;
    for (int t = 0; t < 4; ++t) {
        // The async launch policy makes each asker run on a thread of its own; a deferred one
        // would run only inside get(), one after another.
        askers.push_back(std::async(std::launch::async, [t] {
            bool same = true;
            for (int i = 0; i < 200; ++i) {
                // Sizes run from 10 to 16: thread 3 in round 5 asks for 10 + 8 % 7 = 11. The shift
                // by t makes threads ask for different sizes in the same round, yet all meet the
                // same 14 pairs of size and weight.
                const double size = 10 + (i + t) % 7;
                const Font font = Font::systemFont(size, i % 2 ? Font::kWeightBold : Font::kWeightRegular);
                same = same && font.pointSize() == size && font.metrics().ascender > 0;
            }
            return same;
        }));
    }
    for (auto& asker : askers) {
        EXPECT_TRUE(asker.get());
    }
}

TEST(FontTest, NamedFontsByFamilyOrPostScriptName) {
    // A family name matches whatever its case and is reported back as it was asked for, hence
    // "dejavu serif" in the second row. A PostScript name instead yields the real family along
    // with the traits of its face.
    struct Case {
        const char* name;
        bool found;
        const char* family;
        const char* fontName;
        unsigned traits;
    } cases[] = {
        {"DejaVu Serif", true, "DejaVu Serif", "DejaVuSerif", 0},
        {"dejavu serif", true, "dejavu serif", "DejaVuSerif", 0},
        {"DejaVuSans-BoldOblique", true, "DejaVu Sans", "DejaVuSans-BoldOblique",
         Font::kTraitBold | Font::kTraitItalic},
        {"WenQuanYi Micro Hei", true, "WenQuanYi Micro Hei", "WenQuanYiMicroHei", 0},
        {"No Such Family", false, "", "", 0},
        {"", false, "", "", 0},
    };
    for (const auto& c : cases) {
        auto font = Font::named(c.name, 20);
        // Unknown and empty names answer no font rather than a substitute; those rows end here, as
        // there is nothing more to read.
        ASSERT_EQ(font.has_value(), c.found) << c.name;
        if (!font) {
            continue;
        }
        EXPECT_EQ(font->familyName(), c.family);
        EXPECT_EQ(font->fontName(), c.fontName);
        EXPECT_EQ(font->traits(), c.traits) << c.name;
        EXPECT_EQ(font->pointSize(), 20);
    }
}

// A font configuration of the test's own: one folder with DejaVu Sans, a cache folder, nothing of the system.
class FontRegistryTest : public ::testing::Test {
protected:
    // The font and the configuration must be on disk before the registry is pointed at them. Only
    // "base" is listed as a font folder, so a file in "downloads" stays unknown until a test
    // registers it.
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "base");
        std::filesystem::create_directories(dir_ / "downloads");
        std::filesystem::copy_file(std::string(kFontFolder) + "DejaVuSans.ttf", dir_ / "base" / "DejaVuSans.ttf");
        std::ofstream(dir_ / "fonts.conf")
            << "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>" << (dir_ / "base").string() << "</dir>\n<cachedir>"
            << (dir_ / "cache").string() << "</cachedir>\n</fontconfig>\n";
        ASSERT_FALSE(FontRegistry::setBaseConfiguration(dir_ / "fonts.conf"));
    }
    // Registrations are undone while the test's configuration is still in place, then the override
    // is dropped. Both happen before dir_ is destroyed, so the files still exist at this point.
    void TearDown() override {
        for (const auto& file : FontRegistry::registeredFiles()) {
            FontRegistry::unregisterFile(file);
        }
        FontRegistry::setBaseConfiguration(std::nullopt);
    }
    // Copies an installed font under a name of the caller's choice. copy_file throws when the
    // target exists, so each name can be used once per test.
    std::filesystem::path download(const std::string& name, const std::string& source) {
        auto path = dir_ / "downloads" / name;
        std::filesystem::copy_file(std::string(kFontFolder) + source, path);
        return path;
    }

    zevtest::TempDir dir_{"fontconfig"};
};

TEST_F(FontRegistryTest, ARegisteredFileIsNamedAfterItsFaces) {
    // The file name has no extension and says nothing of the font, so the names found below can
    // only come from its contents.
    auto file = download("a1b2c3", "DejaVuSerif-Bold.ttf");
    EXPECT_FALSE(Font::named("DejaVu Serif", 16)) << "the test's own configuration lacks it";
    EXPECT_FALSE(Font::named("DejaVuSerif-Bold", 16));
    EXPECT_TRUE(Font::named("DejaVu Sans", 16));

    // Reading the faces answers family, style and PostScript name without changing what
    // Font::named finds, so a caller can look into a file before deciding to register it.
    auto faces = FontRegistry::facesInFile(file);
    ASSERT_FALSE(faces.error);
    EXPECT_EQ(faces.faces, (std::vector<FontFace>{{"DejaVu Serif", "Bold", "DejaVuSerif-Bold"}}));
    EXPECT_FALSE(Font::named("DejaVuSerif-Bold", 16)) << "reading faces does not register";
    // A collection file lists each of its faces.
    auto collection = FontRegistry::facesInFile("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
    ASSERT_EQ(collection.faces.size(), 2u);
    EXPECT_EQ(collection.faces[0].postScriptName, "WenQuanYiMicroHei");
    EXPECT_EQ(collection.faces[1].postScriptName, "WenQuanYiMicroHeiMono");

    auto registered = FontRegistry::registerFile(file);
    ASSERT_FALSE(registered.error) << registered.error.localizedDescription();
    EXPECT_EQ(registered.postScriptNames, std::vector<std::string>{"DejaVuSerif-Bold"});
    auto font = Font::named("DejaVuSerif-Bold", 16);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->familyName(), "DejaVu Serif");
    EXPECT_EQ(font->fontName(), "DejaVuSerif-Bold");
    // Laying out text proves that the registered face is really used: had another font been
    // substituted, the run would carry that family's name.
    TextLayout layout(AttributedString("Serif", TextAttributes{.font = font}), {200, 100});
    EXPECT_EQ(layout.lines().at(0).runs.at(0).fontFamily, "DejaVu Serif");

    // Removal takes effect at once for lookups, and a second attempt reports that the file is not
    // registered instead of passing silently.
    EXPECT_FALSE(FontRegistry::unregisterFile(file));
    EXPECT_FALSE(Font::named("DejaVuSerif-Bold", 16));
    EXPECT_EQ(FontRegistry::unregisterFile(file).code(), FontRegistry::kErrorNotRegistered);
}

TEST_F(FontRegistryTest, RefusesTheSameFileOrNameTwiceAndCorruptFiles) {
    // Two files with the same contents: their paths differ but their PostScript names collide,
    // which allows both kinds of duplicate to be tested.
    auto first = download("first", "DejaVuSerif.ttf");
    auto second = download("second", "DejaVuSerif.ttf");
    ASSERT_FALSE(FontRegistry::registerFile(first).error);

    // A refused registration returns no names, so a caller cannot mistake the list for fonts it
    // has added.
    auto again = FontRegistry::registerFile(first);
    EXPECT_EQ(again.error.domain(), FontRegistry::kErrorDomain);
    EXPECT_EQ(again.error.code(), FontRegistry::kErrorAlreadyRegistered);
    EXPECT_TRUE(again.postScriptNames.empty());
    auto sameName = FontRegistry::registerFile(second);
    EXPECT_EQ(sameName.error.code(), FontRegistry::kErrorAlreadyRegistered);
    // The retry path: unregister the holder of the name, then register the new file.
    ASSERT_FALSE(FontRegistry::unregisterFile(first));
    EXPECT_FALSE(FontRegistry::registerFile(second).error);
    // Just the second file is left, which shows that the refused attempts left no entry behind.
    EXPECT_EQ(FontRegistry::registeredFiles().size(), 1u);

    // The bytes of a real font are needed so that the cut-off cases begin like valid files and
    // fail only further in.
    std::string bytes;
    {
        std::ifstream in(std::string(kFontFolder) + "DejaVuSans-Bold.ttf", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // From unlike to nearly right: bytes that are no font at all, nothing, the first 2000 bytes of
    // a font, and its first 12, which is just the header that precedes the table records.
    struct Case {
        const char* name;
        std::string contents;
    } corrupt[] = {
        {"garbage", std::string(4096, '\x5a')},
        {"empty", ""},
        {"truncated", bytes.substr(0, 2000)},
        {"header-only", bytes.substr(0, 12)},
    };
    for (const auto& c : corrupt) {
        auto path = dir_ / "downloads" / c.name;
        std::ofstream(path, std::ios::binary) << c.contents;
        auto result = FontRegistry::registerFile(path);
        EXPECT_EQ(result.error.code(), FontRegistry::kErrorInvalidFontData) << c.name;
        EXPECT_TRUE(FontRegistry::facesInFile(path).error) << c.name;
    }
    // A path with no file has its own code, so callers can tell it from a file with bad contents.
    EXPECT_EQ(FontRegistry::registerFile(dir_ / "missing").error.code(), FontRegistry::kErrorFileNotFound);
    // The truncated file was cut from this very font, so finding the name would mean that a
    // rejected file had been let in.
    EXPECT_FALSE(Font::named("DejaVuSans-Bold", 12));
}

TEST_F(FontRegistryTest, AThreadThatLaidOutBeforeARegistrationSeesTheNewFont) {
    auto file = download("late", "DejaVuSerif.ttf");
    // One promise in each direction: the main thread signals that the file is registered, and the
    // worker hands back the two families it saw.
    std::promise<void> registered;
    std::promise<std::pair<std::string, std::string>> families;
    std::thread worker([&] {
        TextAttributes attributes;
        attributes.font = Font::named("DejaVu Sans", 16);
        std::string before =
            TextLayout(AttributedString("x", attributes), {100, 100}).lines().at(0).runs.at(0).fontFamily;
        // Holds the second lookup back until registration is complete. The worker must then find
        // the new family on the same thread that did the first layout, so font state kept per
        // thread may not go stale.
        registered.get_future().wait();
        attributes.font = Font::named("DejaVu Serif", 16);
        // If the lookup fails, "none" is reported and the comparison in the main thread fails,
        // instead of the worker reading an empty optional.
        std::string after =
            attributes.font
                ? TextLayout(AttributedString("x", attributes), {100, 100}).lines().at(0).runs.at(0).fontFamily
                : std::string("none");
        families.set_value({before, after});
    });
    auto result = families.get_future();
    ASSERT_FALSE(FontRegistry::registerFile(file).error);
    registered.set_value();
    auto seen = result.get();
    worker.join();
    EXPECT_EQ(seen.first, "DejaVu Sans");
    EXPECT_EQ(seen.second, "DejaVu Serif");
}

TEST_F(FontRegistryTest, ThreadsLayOutWhileFilesComeAndGo) {
    auto file = download("coming", "DejaVuSerif.ttf");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Goes on until stop is set but for at least 50 rounds, so each thread does real work
            // even if the ten registrations below finish quickly.
            for (int i = 0; !stop || i < 50; ++i) {
                TextAttributes attributes;
                attributes.font = Font::named(i % 2 ? "DejaVu Serif" : "DejaVu Sans", 12);
                // Expected in odd rounds whenever the serif file is not registered at that moment;
                // the system font then takes its place so that there is still something to lay
                // out.
                if (!attributes.font) {
                    attributes.font = Font::systemFont(12);
                }
                TextLayout layout(
                    AttributedString("thread " + std::to_string(t) + " text " + std::to_string(i), attributes),
                    {60, TextLayout::kUnbounded});
                // The text is never empty, so a layout must have lines and a height, whichever
                // fonts came or went while it was being made.
                if (layout.lines().empty() || layout.usedSize().height <= 0) {
                    ++bad;
                }
            }
        });
    }
    // Each round can register the file again only because the one before removed it fully;
    // anything left over would give an already-registered error.
    for (int i = 0; i < 10; ++i) {
        ASSERT_FALSE(FontRegistry::registerFile(file).error);
        ASSERT_FALSE(FontRegistry::unregisterFile(file));
    }
    // Must come before the joins, since the workers loop until they see it.
    stop = true;
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(bad, 0);
}

// Faces are shared by every thread: metrics read on many threads at once, while others draw with the same
// faces, answer what one thread reads (reading them once corrupted the heap now and then).
TEST(FontTest, MetricsReadOnManyThreadsWhileOthersDrawAgreeWithOneThreadsReading) {
    const Font latin = *Font::named("DejaVu Sans", 16);
    const Font cjk = *Font::named("WenQuanYi Micro Hei", 20);
    // Read before any thread starts, these are the single-threaded answers that every later
    // reading has to match.
    const FontMetrics latinMetrics = latin.metrics(), cjkMetrics = cjk.metrics();
    ASSERT_GT(latinMetrics.xHeight, 0);
    ASSERT_GT(cjkMetrics.xHeight, 0);
    // Compares exactly, without a tolerance: the same face at the same size must give the very
    // same numbers.
    auto same = [](const FontMetrics& a, const FontMetrics& b) {
        return a.ascender == b.ascender && a.descender == b.descender && a.leading == b.leading &&
               a.capHeight == b.capHeight && a.xHeight == b.xHeight && a.lineHeight == b.lineHeight;
    };
    std::atomic<int> different{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const bool useCJK = i % 2 == 1;
                const Font& font = useCJK ? cjk : latin;
                // Odd threads lay out and draw before they read, even ones only read, so metrics
                // are read while the same faces are in use for drawing.
                if (t % 2 == 1) {
                    TextAttributes attributes;
                    attributes.font = font;
                    // With i below 200, t * 1000 + i differs for every thread and round (thread 3,
                    // round 7 gives 3007), so no two layouts have the same text. Latin and Chinese
                    // characters together call for more than one script in each layout.
                    TextLayout layout(AttributedString("text " + std::to_string(t * 1000 + i) + " 文字", attributes),
                                      {120, TextLayout::kUnbounded});
                    // Every drawing has its own bitmap, so the threads share the fonts but not the
                    // target.
                    auto context = BitmapContext::create({120, 60}, 3);
                    layout.draw(*context, {0, 0});
                }
                if (!same(font.metrics(), useCJK ? cjkMetrics : latinMetrics)) {
                    ++different;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(different, 0);
}

} // namespace
} // namespace platform
