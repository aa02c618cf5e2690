/*
 * Lays out real text and compares line ranges, metrics, points and drawn pixels with expected
 * values, then checks how AttributedString keeps its runs. The helpers build styled strings, turn
 * a line's range back into text, and find the box that a colour covers in a bitmap, which is how
 * drawing is checked without reference images. Many numbers are measurements of particular
 * installed fonts, DejaVu Sans and WenQuanYi Micro Hei, and shift if the system font or its
 * fallback changes. The layout cache and the font registry are shared by the whole process, so the
 * cache test clears the one at its start and unregisters the font it added to the other.
 */
#include "platform/graphics/TextLayout.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/FontRegistry.h"
#include "tests/support/TempDir.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

namespace platform {
namespace {

// Must exist on the machine that runs the tests; the cache test copies it to get a font file of
// its own to register.
constexpr const char* kDejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

TextAttributes withFont(const Font& font) {
    TextAttributes attributes;
    attributes.font = font;
    return attributes;
}

// The break mode travels in the string's paragraph style; the layout itself is given only a size,
// a line limit and a token.
AttributedString styled(const std::string& text, double size, ParagraphStyle::LineBreakMode mode) {
    TextAttributes attributes = withFont(Font::systemFont(size));
    ParagraphStyle style;
    style.lineBreakMode = mode;
    attributes.paragraphStyle = style;
    return AttributedString(text, attributes);
}

// Line ranges count UTF-16 units while the text is UTF-8, so the cut goes through
// substringWithRange. A range it cannot cut gives "?", which shows up in the failed comparison.
std::string lineText(const std::string& text, const TextLine& line) {
    return substringWithRange(text, line.range).value_or("?");
}

// Counts the glyphs of all runs on all lines, including a truncation token's.
size_t glyphCount(const TextLayout& layout) {
    size_t count = 0;
    for (const auto& line : layout.lines()) {
        for (const auto& run : line.runs) {
            count += run.glyphs.size();
        }
    }
    return count;
}

TEST(TextLayoutTest, SixteenPointLineIsItsFontsHeightAt72Dpi) {
    // At Pango's default 96 dpi the line would be a third taller (about 24.8 points).
    Font font = Font::systemFont(16);
    TextLayout layout(AttributedString("Hg", withFont(font)), {TextLayout::kUnbounded, TextLayout::kUnbounded});
    ASSERT_EQ(layout.lines().size(), 1u);
    EXPECT_NEAR(layout.usedSize().height, 18.62, 0.05);
    const TextLine& line = layout.lines()[0];
    EXPECT_NEAR(line.ascent, 14.85, 0.05);
    EXPECT_NEAR(line.descent, 3.77, 0.05);
    // A line's origin is on its baseline, so the first line's origin lies one ascent below the
    // top. Ascent and descent together make up the height: 14.85 + 3.77 = 18.62.
    EXPECT_NEAR(line.origin.y, line.ascent, 1e-9);
    EXPECT_EQ(line.runs.at(0).fontFamily, "DejaVu Sans");
    EXPECT_NEAR(font.metrics().lineHeight, 18.62, 0.05);
}

TEST(TextLayoutTest, LineBreakModesBreakWordsAsTheyShould) {
    const std::string word = "Supercalifragilisticexpialidocious";
    struct Case {
        std::string text;
        ParagraphStyle::LineBreakMode mode;
        double width;
        std::vector<std::string> lines;
    } cases[] = {
        // An over-long word breaks between characters, with no hyphen added.
        {word, ParagraphStyle::LineBreakMode::WordWrap, 100, {"Supercalifra", "gilisticexpial", "idocious"}},
        {"tiny " + word,
         ParagraphStyle::LineBreakMode::WordWrap,
         100,
         {"tiny ", "Supercalifra", "gilisticexpial", "idocious"}},
        {"aaa bbb ccc", ParagraphStyle::LineBreakMode::WordWrap, 60, {"aaa ", "bbb ", "ccc"}},
        {"aaa bbb ccc", ParagraphStyle::LineBreakMode::CharWrap, 60, {"aaa bb", "b ccc"}},
    };
    for (const auto& c : cases) {
        TextLayout layout(styled(c.text, 16, c.mode), {c.width, TextLayout::kUnbounded});
        std::vector<std::string> lines;
        for (const auto& line : layout.lines()) {
            // The space at which a line breaks stays in that line's range, hence "aaa " and "tiny
            // " among the expected lines.
            lines.push_back(lineText(c.text, line));
            EXPECT_LE(line.width, c.width + 1e-6) << c.text;
        }
        EXPECT_EQ(lines, c.lines) << c.text;
        // The glyph count must lie between the characters that are not spaces and all characters,
        // so spaces may or may not have glyphs. For the long word alone both bounds are 34, and a
        // hyphen at each of its two breaks would give 36.
        size_t visible = 0;
        for (char ch : c.text) {
            visible += ch != ' ';
        }
        EXPECT_LE(glyphCount(layout), c.text.size()) << "no hyphen glyphs in " << c.text;
        EXPECT_GE(glyphCount(layout), visible);
    }
}

TEST(TextLayoutTest, LineLimitEndsInTheToken) {
    const std::string text = "The quick brown fox jumps over the lazy dog and keeps running far beyond the hills "
                             "until the text no longer fits in three lines of two hundred points";
    TextAttributes blue = withFont(Font::systemFont(16, Font::kWeightBold));
    blue.foregroundColor = Color::blue();
    AttributedString more(" more", blue);
    struct Case {
        ParagraphStyle::LineBreakMode mode;
        std::optional<AttributedString> token;
        // Where the token's run stands in the last line: first, last or inside.
        enum { First, Last, Inside } place;
    } cases[] = {
        {ParagraphStyle::LineBreakMode::TruncateTail, std::nullopt, Case::Last},
        {ParagraphStyle::LineBreakMode::TruncateHead, std::nullopt, Case::First},
        {ParagraphStyle::LineBreakMode::TruncateMiddle, std::nullopt, Case::Inside},
        {ParagraphStyle::LineBreakMode::TruncateTail, more, Case::Last},
        {ParagraphStyle::LineBreakMode::TruncateHead, more, Case::First},
        {ParagraphStyle::LineBreakMode::TruncateMiddle, more, Case::Inside},
    };
    for (const auto& c : cases) {
        // Names the failing case by number: the tens are the mode and the last digit is 1 when a
        // token of its own is given.
        SCOPED_TRACE(static_cast<int>(c.mode) * 10 + (c.token ? 1 : 0));
        TextLayout layout(styled(text, 16, c.mode), {200, TextLayout::kUnbounded}, 3, c.token);
        ASSERT_EQ(layout.lines().size(), 3u);
        EXPECT_TRUE(layout.isTruncated());
        const TextLine& last = layout.lines().back();
        EXPECT_TRUE(last.truncated);
        EXPECT_LE(last.width, 200 + 1e-6);
        EXPECT_FALSE(layout.lines()[0].truncated);
        // Starting at the number of runs means "not found", so the assertion after the loop fails
        // when no run is marked as the token.
        size_t tokenRun = last.runs.size();
        for (size_t i = 0; i < last.runs.size(); ++i) {
            if (last.runs[i].isTruncationToken) {
                tokenRun = i;
            }
        }
        ASSERT_LT(tokenRun, last.runs.size());
        if (c.place == Case::First) {
            EXPECT_EQ(tokenRun, 0u);
        } else if (c.place == Case::Last) {
            EXPECT_EQ(tokenRun, last.runs.size() - 1);
        } else {
            EXPECT_GT(tokenRun, 0u);
            EXPECT_LT(tokenRun, last.runs.size() - 1);
        }
        if (c.token) {
            // The space in " more" has a glyph as well, which makes five.
            EXPECT_EQ(last.runs[tokenRun].glyphs.size(), 5u) << "the attributed token is shown whole";
            EXPECT_EQ(last.runs[tokenRun].fontFamily, "DejaVu Sans");
        }
    }

    // Without a truncating mode the limit only leaves lines out.
    TextLayout clipped(styled(text, 16, ParagraphStyle::LineBreakMode::WordWrap), {200, TextLayout::kUnbounded}, 2);
    ASSERT_EQ(clipped.lines().size(), 2u);
    EXPECT_FALSE(clipped.isTruncated());
    // A height that holds two lines limits the lines as a line limit does.
    TextLayout lowBox(styled(text, 16, ParagraphStyle::LineBreakMode::TruncateTail), {200, 40});
    // Lines of this font are about 18.62 high, so two take 37.24 of the 40 points and a third
    // would need 55.86.
    ASSERT_EQ(lowBox.lines().size(), 2u);
    EXPECT_TRUE(lowBox.lines().back().truncated);
    EXPECT_LE(lowBox.usedSize().height, 40);
    // No text measures nothing.
    TextLayout empty(AttributedString(""), {200, TextLayout::kUnbounded}, 3);
    EXPECT_TRUE(empty.lines().empty());
    EXPECT_EQ(empty.usedSize(), Size());
    // With no lines to search, any point answers index 0.
    EXPECT_EQ(empty.characterIndexAtPoint({5, 5}), 0u);
    // Text that fits is not truncated.
    TextLayout fits(styled("Short", 16, ParagraphStyle::LineBreakMode::TruncateTail), {200, TextLayout::kUnbounded}, 3);
    EXPECT_FALSE(fits.isTruncated());
    EXPECT_EQ(fits.lines().size(), 1u);
}

TEST(TextLayoutTest, ParagraphsBeyondTheLimitTruncateTheLastLineShown) {
    // Pango limits lines per paragraph; the layout limits them over the whole text.
    const std::string text = "One\nTwo\nThree\nFour";
    TextLayout layout(styled(text, 16, ParagraphStyle::LineBreakMode::TruncateTail), {200, TextLayout::kUnbounded}, 2);
    ASSERT_EQ(layout.lines().size(), 2u);
    EXPECT_EQ(lineText(text, layout.lines()[0]), "One\n");
    // "Two" would fit easily in 200 points; it is truncated only because more paragraphs follow.
    // Its range leaves out the line break that the token replaces, while the first line keeps its
    // own.
    EXPECT_EQ(lineText(text, layout.lines()[1]), "Two");
    EXPECT_TRUE(layout.lines()[1].truncated);
    EXPECT_TRUE(layout.lines()[1].runs.back().isTruncationToken);
}

TEST(TextLayoutTest, CJKTextFallsBackToWenQuanYiWithoutUnknownGlyphs) {
    const std::string text = "Hello 中文排版测试，你好世界";
    TextLayout layout(AttributedString(text, withFont(Font::systemFont(16))),
                      {TextLayout::kUnbounded, TextLayout::kUnbounded});
    EXPECT_EQ(layout.unknownGlyphCount(), 0);
    std::vector<std::string> families;
    for (const auto& run : layout.lines().at(0).runs) {
        families.push_back(run.fontFamily);
    }
    // A run ends where the font changes. The Latin word and its space form one run, and the
    // Chinese text with its full-width comma forms the other.
    EXPECT_EQ(families, (std::vector<std::string>{"DejaVu Sans", "WenQuanYi Micro Hei"}));
    // A character no installed font has is counted.
    TextLayout missing(AttributedString("a\xF0\x9F\x9B\xB8", withFont(Font::systemFont(16))),
                       {TextLayout::kUnbounded, TextLayout::kUnbounded});
    // The missing character takes two UTF-16 units but counts once.
    EXPECT_EQ(missing.unknownGlyphCount(), 1);
}

// The literal is written in two parts because a hex escape takes every hex digit that follows, and
// "b" is one.
TEST(TextLayoutTest, RangesCountUtf16UnitsAroundSurrogatePairs) {
    // "a", U+1F600 (two UTF-16 units), "b", one per line.
    const std::string text = "a\xF0\x9F\x98\x80"
                             "b";
    AttributedString string = styled(text, 16, ParagraphStyle::LineBreakMode::CharWrap);
    EXPECT_EQ(string.length(), 4u);
    string.addAttributes(withFont(Font::systemFont(16, Font::kWeightBold)), Range{1, 2});
    // Making the pair bold splits the string into three runs: {0, 1}, {1, 2} and {3, 1}.
    ASSERT_EQ(string.runs().size(), 3u);
    EXPECT_EQ(string.runs()[1].range, (Range{1, 2}));
    EXPECT_EQ(string.substring(Range{2, 1}).string(), "\xF0\x9F\x98\x80") << "a cut inside a pair keeps the pair";

    // One point is narrower than any of the characters, so each gets a line of its own, and the
    // pair must still not be split between two lines.
    TextLayout layout(string, {1, TextLayout::kUnbounded});
    std::vector<Range> ranges;
    for (const auto& line : layout.lines()) {
        ranges.push_back(line.range);
    }
    EXPECT_EQ(ranges, (std::vector<Range>{{0, 1}, {1, 2}, {3, 1}}));
    EXPECT_EQ(layout.lines()[1].runs.at(0).range, (Range{1, 2}));
    // Index 3 is "b", the third character but the fourth UTF-16 unit, so this fails if characters
    // are counted instead of units.
    EXPECT_EQ(layout.characterIndexAtPoint(layout.pointForCharacterIndex(3)), 3u);
}

TEST(TextLayoutTest, PointAndIndexRoundTrip) {
    const std::string text = "Round trip over wrapped lines, 中文 too";
    TextLayout layout(styled(text, 16, ParagraphStyle::LineBreakMode::WordWrap), {120, TextLayout::kUnbounded});
    ASSERT_GE(layout.lines().size(), 3u);
    size_t length = utf16Length(text);
    // Every character of this text is a single UTF-16 unit, the Chinese ones included, so each
    // index is the start of a character and must come back unchanged.
    for (size_t i = 0; i < length; ++i) {
        Point p = layout.pointForCharacterIndex(i);
        EXPECT_EQ(layout.characterIndexAtPoint(p), i) << i;
    }
    // Points beyond the text answer its nearest ends.
    EXPECT_EQ(layout.characterIndexAtPoint({-50, -50}), 0u);
    // Beyond the end the answer is the text's length, one past the last character's index.
    EXPECT_EQ(layout.characterIndexAtPoint({1000, 1000}), length);
    // Later characters stand on later lines.
    EXPECT_GT(layout.pointForCharacterIndex(length - 1).y, layout.pointForCharacterIndex(0).y);
}

TEST(TextLayoutTest, CacheHitSkipsPangoAndARegistrationEmptiesTheCache) {
    // Earlier tests fill the same cache; without this, the first layout could be a hit and the
    // sizes below would be off.
    TextLayout::clearCache();
    AttributedString text("Cached measurement", withFont(Font::systemFont(15)));
    // The counter runs on across tests, so only differences between readings mean anything. The
    // checks ask for growth, not for an exact number of Pango layouts.
    uint64_t before = TextLayout::pangoLayoutsMade();
    TextLayout first(text, {100, TextLayout::kUnbounded}, 2);
    uint64_t afterFirst = TextLayout::pangoLayoutsMade();
    EXPECT_GT(afterFirst, before);
    TextLayout second(text, {100, TextLayout::kUnbounded}, 2);
    EXPECT_EQ(TextLayout::pangoLayoutsMade(), afterFirst) << "a hit makes no Pango layout";
    EXPECT_EQ(second.usedSize(), first.usedSize());
    EXPECT_EQ(TextLayout::cacheSize(), 1u);
    // Another constraint, limit or token is another entry.
    TextLayout wider(text, {300, TextLayout::kUnbounded}, 2);
    TextLayout limited(text, {100, TextLayout::kUnbounded}, 1);
    TextLayout token(text, {100, TextLayout::kUnbounded}, 2, AttributedString("~"));
    // The first two layouts share one entry, and the changed width, limit and token add one each:
    // 1 + 3 = 4.
    EXPECT_EQ(TextLayout::cacheSize(), 4u);

    zevtest::TempDir dir("fonts");
    // The copy gives the registry a path that belongs to this test. It is unregistered before dir
    // goes out of scope.
    auto file = dir / "Serif.ttf";
    std::filesystem::copy_file(kDejaVuSerif, file);
    ASSERT_FALSE(FontRegistry::registerFile(file).error);
    // A new font can change which font a character falls back to, so measurements made before the
    // registration no longer hold.
    EXPECT_EQ(TextLayout::cacheSize(), 0u);
    uint64_t beforeAgain = TextLayout::pangoLayoutsMade();
    TextLayout third(text, {100, TextLayout::kUnbounded}, 2);
    EXPECT_GT(TextLayout::pangoLayoutsMade(), beforeAgain);
    EXPECT_FALSE(FontRegistry::unregisterFile(file));

    // The cache is bounded.
    TextLayout::setCacheCapacity(2);
    for (int i = 0; i < 5; ++i) {
        // The layout is a temporary and is gone at once, but its measurement stays in the cache.
        // Five different texts therefore press on a capacity of two.
        TextLayout(AttributedString("entry " + std::to_string(i)), {100, TextLayout::kUnbounded});
    }
    EXPECT_EQ(TextLayout::cacheSize(), 2u);
    // The capacity is static too; left at two, it would go on limiting the tests that run later.
    TextLayout::setCacheCapacity(4096);
}

TEST(TextLayoutTest, AttributesShapeTheLine) {
    Font font = Font::systemFont(16);
    const std::string text = "Kern";
    // Merges the extra attributes over the font and returns the only line as a copy, since the
    // layout it comes from is a temporary.
    auto width = [&](TextAttributes extra) {
        TextAttributes attributes = withFont(font);
        attributes.merge(extra);
        return TextLayout(AttributedString(text, attributes), {TextLayout::kUnbounded, TextLayout::kUnbounded})
            .lines()
            .at(0);
    };
    TextLine plain = width({});
    TextAttributes kern;
    // Four letters have three gaps, so a kern of 2 widens the line by 6 points.
    kern.kern = 2;
    // Pango spaces the letters of a run, not the run's end.
    EXPECT_NEAR(width(kern).width, plain.width + 2 * 3, 0.01);
    TextAttributes oblique;
    oblique.obliqueness = 0.3;
    EXPECT_NEAR(width(oblique).width, plain.width, 1e-9) << "a skew does not change advances";
    TextAttributes raised;
    raised.baselineOffset = 5;
    TextLine up = width(raised);
    // A positive baseline offset raises the text, and y grows downwards, so the glyph's position
    // is -5. The line's ascent has to grow with it.
    EXPECT_NEAR(up.runs.at(0).positions.at(0).y, -5, 1e-6);
    EXPECT_GT(up.ascent, plain.ascent + 4);

    // An attachment box takes its width and stands on the baseline.
    AttributedString withBox("a", withFont(font));
    // The attachment stands in the text as one character, here at index 1 between "a" and "b". Its
    // box is 30 wide and 40 high with no offset from the baseline.
    withBox.append(AttributedString::withAttachment({{30, 40}, 0}, withFont(font)));
    withBox.append("b", withFont(font));
    TextLayout box(withBox, {TextLayout::kUnbounded, TextLayout::kUnbounded});
    const TextLine& line = box.lines().at(0);
    // The box is taller than the font's ascent, so it alone sets the ascent of the line.
    EXPECT_NEAR(line.ascent, 40, 1e-6);
    // Without this flag, a layout with no attachment run would skip the checks in the loop and
    // still pass.
    bool found = false;
    for (const auto& run : line.runs) {
        if (run.isAttachment) {
            found = true;
            EXPECT_EQ(run.range, (Range{1, 1}));
            EXPECT_NEAR(run.width, 30, 1e-6);
        }
    }
    EXPECT_TRUE(found);
}

TEST(TextLayoutTest, ParagraphStylePlacesLines) {
    Font font = Font::systemFont(16);
    auto layout = [&](ParagraphStyle style, const std::string& text, double width) {
        TextAttributes attributes = withFont(font);
        attributes.paragraphStyle = style;
        return TextLayout(AttributedString(text, attributes), {width, TextLayout::kUnbounded});
    };
    // The word's own width, from which the expected positions follow: centring leaves half of 200
    // - natural on the left, right alignment leaves all of it.
    const double natural = layout({}, "Word", 200).lines().at(0).width;
    struct Case {
        ParagraphStyle::Alignment alignment;
        double x;
    } alignments[] = {
        {ParagraphStyle::Alignment::Left, 0},
        {ParagraphStyle::Alignment::Natural, 0},
        {ParagraphStyle::Alignment::Center, (200 - natural) / 2},
        {ParagraphStyle::Alignment::Right, 200 - natural},
    };
    for (const auto& c : alignments) {
        ParagraphStyle style;
        style.alignment = c.alignment;
        TextLayout l = layout(style, "Word", 200);
        EXPECT_NEAR(l.lines().at(0).origin.x, c.x, 0.01) << static_cast<int>(c.alignment);
        // The used width stays the word's own even when the line starts far to the right.
        EXPECT_NEAR(l.usedSize().width, natural, 0.01) << "alignment is not used width";
    }
    // Right-to-left text with natural alignment stands on the right.
    EXPECT_NEAR(layout({}, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 200).lines().at(0).origin.x +
                    layout({}, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 200).lines().at(0).width,
                200, 0.01);

    // A minimum line height adds space above the line; spacing goes between lines.
    ParagraphStyle tall;
    tall.minimumLineHeight = 30;
    tall.lineSpacing = 4;
    // At 40 points the two words do not fit side by side, which gives the two lines that the
    // spacing needs.
    TextLayout two = layout(tall, "one two", 40);
    ASSERT_EQ(two.lines().size(), 2u);
    // The extra height goes above the text, so the baseline stays one descent above the line's
    // bottom at 30. The second line starts at 30 + 4 = 34 and ends at 64.
    EXPECT_NEAR(two.lines()[0].origin.y, 30 - two.lines()[0].descent, 1e-6);
    EXPECT_NEAR(two.lines()[1].origin.y, 34 + 30 - two.lines()[1].descent, 1e-6);
    // 30 + 4 + 30 = 64: the spacing stands between the lines and is not added after the last one.
    EXPECT_NEAR(two.usedSize().height, 64, 1e-6);

    // Indents: the first line from its own indent, the others from the head indent.
    ParagraphStyle indented;
    indented.firstLineHeadIndent = 20;
    indented.headIndent = 5;
    TextLayout lines = layout(indented, "alpha beta gamma delta", 100);
    ASSERT_GE(lines.lines().size(), 2u);
    EXPECT_NEAR(lines.lines()[0].origin.x, 20, 0.01);
    EXPECT_NEAR(lines.lines()[1].origin.x, 5, 0.01);
    // The first line's indent of 20 comes out of the 100 points, leaving 80 for its text.
    EXPECT_LE(lines.lines()[0].width, 80 + 1e-6);
}

// The bounding box of pixels whose colour is near the one given, in pixels; empty when none.
struct Box {
    // The minimums start far too high and the maximums too low, so the first matching pixel sets
    // all four. maxX stays at -1 when nothing matches, which empty() tests.
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    bool empty() const { return maxX < 0; }
};

// The edges are inclusive, so a width is maxX - minX + 1. The match is a plain function pointer,
// so only lambdas without captures can be passed.
Box boxOf(const Bitmap& bitmap, bool (*match)(const Pixel&)) {
    Box box;
    for (int y = 0; y < bitmap.height(); ++y) {
        for (int x = 0; x < bitmap.width(); ++x) {
            if (match(bitmap.pixel(x, y))) {
                box.minX = std::min(box.minX, x);
                box.minY = std::min(box.minY, y);
                box.maxX = std::max(box.maxX, x);
                box.maxY = std::max(box.maxY, y);
            }
        }
    }
    return box;
}

TEST(TextLayoutTest, DrawsColouredTextAndDecorationsAtTheOrigin) {
    TextAttributes attributes = withFont(Font::systemFont(20));
    attributes.foregroundColor = Color::rgba(1, 0, 0, 1);
    TextLayout layout(AttributedString("HHH", attributes), {TextLayout::kUnbounded, TextLayout::kUnbounded});
    // The bitmap has two pixels to a point, so every expected position in points is multiplied by
    // the scale before it is compared with a box.
    const double scale = 2;
    auto context = BitmapContext::create({100, 50}, scale);
    layout.draw(*context, {10, 5});
    // The limits leave room for blended colours; pixels at the glyphs' edges that are only partly
    // covered need not match.
    auto red = [](const Pixel& p) { return p.red > 200 && p.green < 50 && p.alpha > 200; };
    Box box = boxOf(context->bitmap(), red);
    ASSERT_FALSE(box.empty());
    const TextLine& line = layout.lines().at(0);
    EXPECT_GE(box.minX, 10 * scale);
    EXPECT_LE(box.maxX, (10 + line.width) * scale);
    // Capital H stands on the baseline and reaches its cap height.
    double baseline = (5 + line.origin.y) * scale;
    // The last row of an H lies just above the baseline, hence the - 1: a baseline at 48 would put
    // that row at 47.
    EXPECT_NEAR(box.maxY, baseline - 1, 1.5);
    EXPECT_NEAR(box.minY, baseline - attributes.font->metrics().capHeight * scale, 1.5);

    // Underline below the baseline, in its colour; background behind the run.
    attributes.underlineStyle = TextAttributes::kUnderlineSingle;
    attributes.underlineColor = Color::rgba(0, 0, 1, 1);
    attributes.backgroundColor = Color::rgba(0, 1, 0, 1);
    // The layout takes its attributes when it is made, so changed attributes need a new layout.
    TextLayout decorated(AttributedString("HHH", attributes), {TextLayout::kUnbounded, TextLayout::kUnbounded});
    auto drawn = BitmapContext::create({100, 50}, scale);
    decorated.draw(*drawn, {10, 5});
    auto blue = [](const Pixel& p) { return p.blue > 200 && p.red < 50 && p.green < 50; };
    auto green = [](const Pixel& p) { return p.green > 200 && p.red < 50 && p.blue < 50; };
    Box underline = boxOf(drawn->bitmap(), blue);
    ASSERT_FALSE(underline.empty());
    EXPECT_GT(underline.minY, baseline);
    // The underline spans the whole advance width of the line, not just the inked part of the
    // letters.
    EXPECT_NEAR(underline.maxX - underline.minX + 1, line.width * scale, 2);
    Box background = boxOf(drawn->bitmap(), green);
    EXPECT_NEAR(background.minY, 5 * scale, 1);
    // The background covers the line from the top of its ascent to the bottom of its descent,
    // starting at the drawing origin's y of 5.
    EXPECT_NEAR(background.maxY + 1, (5 + line.ascent + line.descent) * scale, 1);

    // An italic slant leans the glyphs: the top of the text moves right.
    attributes = withFont(Font::systemFont(20).withMatrix(Font::kSlantMatrix));
    attributes.foregroundColor = Color::rgba(1, 0, 0, 1);
    TextLayout slanted(AttributedString("HHH", attributes), {TextLayout::kUnbounded, TextLayout::kUnbounded});
    auto leaning = BitmapContext::create({100, 50}, scale);
    slanted.draw(*leaning, {10, 5});
    Box slantBox = boxOf(leaning->bitmap(), red);
    // The baseline stays where it was while the tops lean right, so the right edge moves out by
    // more than 4 pixels.
    EXPECT_GT(slantBox.maxX, box.maxX + 4);

    // The token of a truncated line is drawn in its own colour where the line ends.
    TextAttributes black = withFont(Font::systemFont(16));
    ParagraphStyle tail;
    tail.lineBreakMode = ParagraphStyle::LineBreakMode::TruncateTail;
    black.paragraphStyle = tail;
    TextAttributes redToken = withFont(Font::systemFont(16));
    redToken.foregroundColor = Color::rgba(1, 0, 0, 1);
    for (bool custom : {false, true}) {
        // The first pass gives no token, so the default one has to take its red from the text. The
        // second leaves the text without a colour and gives a red ellipsis, so that red can come
        // only from the token.
        if (!custom) {
            black.foregroundColor = Color::rgba(1, 0, 0, 1);
        } else {
            black.foregroundColor.reset();
        }
        TextLayout truncated(
            AttributedString("one two three four five six seven eight nine ten", black), {100, TextLayout::kUnbounded},
            2, custom ? std::optional<AttributedString>(AttributedString("\xE2\x80\xA6", redToken)) : std::nullopt);
        ASSERT_TRUE(truncated.isTruncated());
        auto canvas = BitmapContext::create({100, 50}, 1);
        truncated.draw(*canvas, {0, 0});
        const TextLine& last = truncated.lines().back();
        const TextRun& token = last.runs.back();
        ASSERT_TRUE(token.isTruncationToken);
        // Red pixels inside the token's box, and (with a black text) nowhere else.
        const Bitmap bitmap = canvas->bitmap();
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < bitmap.height(); ++y) {
            for (int x = 0; x < bitmap.width(); ++x) {
                if (!red(bitmap.pixel(x, y))) {
                    continue;
                }
                // A run's x counts from its line's origin, so the two are added. The scale is 1
                // here, so points compare directly with pixels, with one pixel to spare at each
                // side.
                bool inToken = x >= last.origin.x + token.x - 1 && x <= last.origin.x + token.x + token.width + 1 &&
                               y >= last.origin.y - last.ascent && y <= last.origin.y + last.descent;
                (inToken ? inside : outside) += 1;
            }
        }
        EXPECT_GT(inside, 0) << custom;
        // In the first pass the text itself is red, so red outside the token is expected and not
        // checked.
        if (custom) {
            EXPECT_EQ(outside, 0);
        }
    }
}

TEST(TextLayoutTest, TruncatedLineKeepsWhatFitsAndCutsTheRestAtItsEnd) {
    const std::string text = "Lorem ipsum dolor sit amet\nconsectetur";
    TextAttributes attributes = withFont(Font::systemFont(16));
    TextAttributes tokenAttributes = withFont(Font::systemFont(16));
    tokenAttributes.foregroundColor = Color::rgba(1, 0, 0, 1);
    AttributedString token("\xE2\x80\xA6", tokenAttributes);
    // The same text with a space in place of the line break, which is what a single line is
    // expected to measure.
    const double whole = TextLayout(AttributedString("Lorem ipsum dolor sit amet consectetur", attributes),
                                    {TextLayout::kUnbounded, TextLayout::kUnbounded})
                             .usedSize()
                             .width;
    struct Case {
        double width;
        bool truncated;
    } cases[] = {{whole + 5, false}, {whole - 1, true}, {80, true}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        TextLayout line = TextLayout::truncatedLine(AttributedString(text, attributes), c.width, token);
        // One line even across the line break, which stands as a space.
        ASSERT_EQ(line.lines().size(), 1u);
        const TextLine& only = line.lines()[0];
        EXPECT_EQ(line.isTruncated(), c.truncated);
        EXPECT_EQ(only.runs.back().isTruncationToken, c.truncated);
        if (!c.truncated) {
            EXPECT_NEAR(only.width, whole, 1e-6);
            // The range covers the original text, line break included, although the break is laid
            // out as a space.
            EXPECT_EQ(only.range, (Range{0, utf16Length(text)}));
            continue;
        }
        // What is kept is the line's start, and with the token it fits; a width the token alone does not
        // fit keeps nothing but the token.
        EXPECT_LT(only.range.length, utf16Length(text));
        // Separates the 80 and whole - 1 cases, where some text is kept, from the width of 1,
        // where the token stands alone and may be wider than asked.
        if (c.width > 20) {
            EXPECT_EQ(only.range.location, 0u);
            EXPECT_LE(only.width, c.width + 1e-6);
            EXPECT_GT(only.range.length, 0u);
        } else {
            EXPECT_EQ(only.range.length, 0u);
            EXPECT_EQ(only.runs.size(), 1u);
        }
    }
    // The token's own attributes draw it: red pixels only where it stands, right of what is kept.
    TextLayout cut = TextLayout::truncatedLine(AttributedString(text, attributes), 80, token);
    auto canvas = BitmapContext::create({100, 30}, 1);
    // The point given is the baseline's, so at y = 20 the letters rise into the 30-pixel canvas.
    cut.drawLine(*canvas, 0, {0, 20});
    const TextRun& tokenRun = cut.lines()[0].runs.back();
    auto red = [](const Pixel& p) { return p.red > 200 && p.green < 80 && p.alpha > 200; };
    Box box = boxOf(canvas->bitmap(), red);
    ASSERT_FALSE(box.empty());
    EXPECT_GE(box.minX, tokenRun.x - 1);
    EXPECT_LE(box.maxX, 80);
    // Empty text gives no line at all, not a line holding just the token.
    EXPECT_TRUE(TextLayout::truncatedLine(AttributedString("", attributes), 80, token).lines().empty());
}

TEST(TextLayoutTest, DrawLineDrawsOneLineAtTheOriginWithoutStrikethrough) {
    TextAttributes attributes = withFont(Font::systemFont(20));
    attributes.foregroundColor = Color::rgba(1, 0, 0, 1);
    attributes.strikethroughStyle = TextAttributes::kUnderlineSingle;
    attributes.strikethroughColor = Color::rgba(0, 0, 1, 1);
    attributes.underlineStyle = TextAttributes::kUnderlineSingle;
    attributes.underlineColor = Color::rgba(0, 1, 0, 1);
    TextAttributes second = attributes;
    second.foregroundColor = Color::rgba(1, 0, 1, 1);
    AttributedString text("HHH\nHH", attributes);
    // Index 5 is the last H, as the line break takes index 3. The new colour splits the second
    // line into two runs, so the callback has more than one to report.
    text.setAttributes(second, Range{5, 1});
    TextLayout layout(text, {TextLayout::kUnbounded, TextLayout::kUnbounded});
    ASSERT_EQ(layout.lines().size(), 2u);
    ASSERT_EQ(layout.lines()[1].runs.size(), 2u);
    auto canvas = BitmapContext::create({100, 60}, 1);
    // Without antialiasing the pixels keep their plain colours, and the colour matches below need
    // not allow for blended edges.
    canvas->setShouldAntialias(false);
    std::vector<size_t> runs;
    // The second line with its baseline origin at (10, 40), whatever its place in the layout.
    layout.drawLine(*canvas, 1, {10, 40}, [&](size_t run) { runs.push_back(run); });
    layout.drawLine(*canvas, 7, {10, 40}, [&](size_t run) { runs.push_back(run + 100); });
    // The callback gets each run's index within the line, once and in order.
    EXPECT_EQ(runs, (std::vector<size_t>{0, 1}));
    const Bitmap bitmap = canvas->bitmap();
    auto red = [](const Pixel& p) { return p.red > 200 && p.green < 80 && p.blue < 80 && p.alpha > 200; };
    auto blue = [](const Pixel& p) { return p.blue > 200 && p.red < 80 && p.green < 80; };
    auto green = [](const Pixel& p) { return p.green > 200 && p.red < 80 && p.blue < 80; };
    // Only the second line's first H matches: its last H also has full blue, which this match
    // rejects.
    Box glyphs = boxOf(bitmap, red);
    ASSERT_FALSE(glyphs.empty());
    EXPECT_GE(glyphs.minX, 10);
    // The box must lie within 20 points above the baseline at 40, although the line stands
    // elsewhere in the layout itself.
    EXPECT_LE(glyphs.maxY, 40);
    EXPECT_GT(glyphs.minY, 40 - 20);
    EXPECT_FALSE(boxOf(bitmap, green).empty()) << "the underline is drawn";
    EXPECT_TRUE(boxOf(bitmap, blue).empty()) << "no strikethrough";
    // The whole layout's drawing keeps its strikethrough.
    auto whole = BitmapContext::create({100, 60}, 1);
    whole->setShouldAntialias(false);
    layout.draw(*whole, {0, 0});
    EXPECT_FALSE(boxOf(whole->bitmap(), blue).empty());
}

TEST(AttributedStringTest, RangesSplitMergeAndClamp) {
    AttributedString s("hello world");
    TextAttributes red;
    red.foregroundColor = Color::rgba(1, 0, 0, 1);
    TextAttributes link;
    link.link = "https://example.invalid/";
    s.addAttributes(red, Range{0, 5});
    s.addAttributes(link, Range{3, 5});
    // The overlap gives four runs: red {0, 3}, red with link {3, 2}, link {5, 3} and plain {8, 3}.
    ASSERT_EQ(s.runs().size(), 4u);
    EXPECT_EQ(s.runs()[1].range, (Range{3, 2}));
    EXPECT_TRUE(s.runs()[1].attributes.foregroundColor && s.runs()[1].attributes.link);
    Range effective;
    EXPECT_EQ(s.attributesAt(6, &effective)->link, link.link);
    // Index 6 lies in the part that has only the link, and the effective range is that whole run.
    EXPECT_EQ(effective, (Range{5, 3}));
    // The length is 11, so index 11 is already past the end and has no attributes.
    EXPECT_FALSE(s.attributesAt(11));
    // The range reaches far past the end and is cut to the text. Without the link, the four runs
    // become red {0, 5} and plain {5, 6}.
    s.removeAttribute(TextAttribute::Link, Range{0, 100});
    ASSERT_EQ(s.runs().size(), 2u) << "equal neighbours merge again";
    EXPECT_EQ(s.runs()[0].range, (Range{0, 5}));
    // Setting replaces what was there, where adding would merge. Empty attributes clear the red
    // from the first three characters, leaving red only on {3, 2}.
    s.setAttributes({}, Range{0, 3});
    EXPECT_EQ(s.runs().size(), 3u);
    // The cut starts inside the red run, so the result has red {0, 1} and plain {1, 6}, with
    // ranges counted from its own start.
    AttributedString tail = s.substring(Range{4, 100});
    EXPECT_EQ(tail.string(), "o world");
    EXPECT_EQ(tail.runs().size(), 2u);
    tail.append(" again", red);
    EXPECT_EQ(tail.length(), 13u);
    // The appended text is red but follows a plain run, so it makes a new run at 7, the old
    // length.
    EXPECT_EQ(tail.runs().back().range, (Range{7, 6}));
}

} // namespace
} // namespace platform
