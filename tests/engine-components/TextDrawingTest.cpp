// The "text" component's drawing, in pixels of small bitmaps (DejaVu Sans, one bitmap pixel per point):
// the line limit's "…", line-through, bounds without area, right-to-left and character breaking, and the
// text-storage path's clipping.
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/TextLayout.h"
#include "tests/engine-components/TextTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace texttest {
namespace {

using platform::Bitmap;
using platform::TextLayout;
using platform::Value;

// Draws text components into bitmaps and checks where the ink falls. A test renders nodes on a
// page, gets a component by its ref, then takes two things from it: linesOf lays its attributed
// text out again to say where lines and baselines should be, and drawn gives the pixels. The
// helpers inkSegments, boxOf and slantOf turn those pixels into columns, boxes and slants that can
// be compared with the layout. Since expectations come from font metrics and a layout, few pixel
// positions are written out, and small tolerances absorb rounding and soft glyph edges.
constexpr const char* kTwelveWords = "lll lll lll lll lll lll lll lll lll lll lll lll";
// At size 48 and width 260 these six words fill exactly two lines, while the twelve above need at
// least three. The tests assert both before relying on them.
constexpr const char* kSixWords = "lll lll lll lll lll lll";

// The extras are set after the base values, so an extra with the same key replaces the base one.
Value styled(std::initializer_list<std::pair<const std::string, Value>> extra) {
    Value style = Value::dictionary({{"fontFamily", kLatin}, {"fontSize", 48}, {"width", 260}});
    for (const auto& [key, value] : extra) {
        style.asDictionary()->setObject(value, key);
    }
    return style;
}

// The lines the component draws: its attributed text laid out at its content width.
TextLayout linesOf(const std::shared_ptr<VLTextComponent>& component) {
    const platform::EdgeInsets padding = component->padding();
    const double width = component->calculatedFrame().size.width - padding.left - padding.right;
    // The height is left unbounded and no line limit is applied, so the result also holds lines
    // that the component cuts off. That is how a test can tell that the text goes on past its last
    // allowed line.
    return TextLayout(*component->ctAttributedString(), platform::Size(width, TextLayout::kUnbounded));
}

// Runs of neighbouring columns with ink between two rows.
struct Segment {
    // Both ends are inclusive, so a run one column wide has x0 equal to x1, and callers pass x1 +
    // 1 where an end is exclusive.
    int x0, x1;
};
// Rows run from y0 up to but not including y1 and are clamped to the bitmap, so a band may reach
// past its edges. Ink in columns 3, 4, 5 and 8 gives the runs {3, 5} and {8, 8}.
std::vector<Segment> inkSegments(const Bitmap& bitmap, int y0, int y1) {
    std::vector<Segment> segments;
    bool open = false;
    for (int x = 0; x < bitmap.width(); ++x) {
        bool ink = false;
        for (int y = std::max(0, y0); y < std::min(y1, bitmap.height()) && !ink; ++y) {
            ink = isInk(bitmap.pixel(x, y));
        }
        if (ink && !open) {
            segments.push_back({x, x});
        } else if (ink) {
            segments.back().x1 = x;
        }
        // A column without ink closes the run, so the next inked column starts a new one.
        open = ink;
    }
    return segments;
}

// How far the ink's upper half lies right of its lower half, per unit of height: about 0 for upright
// glyphs, about the slant (0.29) for italic ones.
double slantOf(const Bitmap& bitmap, const Box& box) {
    // Compares the alpha-weighted mean column of the upper half with that of the lower half. The
    // centres of the halves lie half a box height apart, hence the divisor: in a box 20 high, an
    // upper half lying 3 columns further right gives 3 / 10 = 0.3.
    const int middle = box.minY + box.height() / 2;
    auto centre = [&](int y0, int y1) {
        double sum = 0, weight = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = box.minX; x <= box.maxX; ++x) {
                // Weighting by alpha lets soft edge pixels count for their share, which gives a
                // finer centre than counting whole pixels.
                const double alpha = bitmap.pixel(x, y).alpha;
                sum += alpha * x;
                weight += alpha;
            }
        }
        // A half without ink would divide by zero, so it yields 0.
        return weight > 0 ? sum / weight : 0;
    };
    return (centre(box.minY, middle) - centre(middle, box.maxY + 1)) / (box.height() / 2.0);
}

// The width of a text on one line in DejaVu Sans.
double bareWidth(const std::string& text, double size) {
    platform::TextAttributes attributes;
    attributes.font = *platform::Font::named(kLatin, size);
    return TextLayout(platform::AttributedString(text, attributes),
                      platform::Size(TextLayout::kUnbounded, TextLayout::kUnbounded))
        .usedSize()
        .width;
}

// Exact equality with no tolerance. Sizes are compared first, which also keeps the reads of b
// inside its bounds.
bool same(const Bitmap& a, const Bitmap& b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (!(a.pixel(x, y) == b.pixel(x, y))) {
                return false;
            }
        }
    }
    return true;
}

class TextDrawingTest : public TextTest {};

// Finds the ellipsis from its shape. Just above the baseline each glyph leaves a separate run of
// columns, its foot, and a foot with no ink right above it is a dot. The line must end in a letter
// and three dots when an ellipsis is asked for, and in a letter otherwise.
TEST_F(TextDrawingTest, TheLastAllowedLineEndsInAnUprightEllipsisOnlyWhenTheTextGoesOn) {
    struct Case {
        const char* name;
        Value style;
        const char* text;
        bool ellipsis;
    } cases[] = {
        {"ellipsis", styled({{"lines", 2}, {"textOverflow", "ellipsis"}}), kTwelveWords, true},
        {"ellipsis after italic text", styled({{"lines", 2}, {"textOverflow", "ellipsis"}, {"fontStyle", "italic"}}),
         kTwelveWords, true},
        {"no ellipsis asked", styled({{"lines", 2}}), kTwelveWords, false},
    };
    auto page = makePage();
    std::vector<Value> elements;
    for (size_t i = 0; i < std::size(cases); ++i) {
        elements.push_back(
            node("text", "t" + std::to_string(i), cases[i].style, Value::dictionary({{"value", cases[i].text}})));
    }
    render(page, body(elements));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto component = text(page, "t" + std::to_string(i));
        const TextLayout layout = linesOf(component);
        // A third line proves that the text goes on past the limit of two, without which no
        // ellipsis would be due.
        ASSERT_GE(layout.lines().size(), 3u);
        const Bitmap bitmap = drawn(component);
        ASSERT_EQ(bitmap.width(), 260);
        // Index 1 is the second line, the last one that the limit allows.
        const auto& line = layout.lines()[1];
        const int baseline = static_cast<int>(std::lround(line.origin.y));
        const int top = static_cast<int>(line.origin.y - line.ascent);
        // The line's glyphs as they stand on the baseline (the feet of slanted letters apart): the last
        // three are dots, with nothing just above them, after a letter; or the line ends in a letter.
        const int low = static_cast<int>(line.origin.y - 48 * 0.2);
        // With a baseline at 100, low is 90, so the feet are taken from rows 90 to 101. Over the
        // full height slanted letters could share columns and merge into one run.
        const std::vector<Segment> feet = inkSegments(bitmap, low, baseline + 2);
        // Four feet are needed for a letter and three dots; with fewer, the unsigned index
        // feet.size() - 4 further down would wrap around.
        ASSERT_GE(feet.size(), 4u);
        // Looks at the band from 0.3 to 0.2 of the font size above the baseline, roughly rows 85
        // to 90 for a baseline at 100. A letter's stem has ink there, a full stop does not.
        auto isDot = [&](const Segment& segment) {
            return boxOf(bitmap, isInk, segment.x0, static_cast<int>(line.origin.y - 48 * 0.3), segment.x1 + 1, low)
                .empty();
        };
        if (!cases[i].ellipsis) {
            EXPECT_FALSE(isDot(feet.back()));
            continue;
        }
        std::vector<Box> dots;
        for (size_t k = feet.size() - 3; k < feet.size(); ++k) {
            EXPECT_TRUE(isDot(feet[k]));
            // The box is taken again from the top of the line, so ink anywhere above the foot
            // would show up in the height check below.
            dots.push_back(boxOf(bitmap, isInk, feet[k].x0, top, feet[k].x1 + 1, baseline + 2));
        }
        EXPECT_FALSE(isDot(feet[feet.size() - 4]));
        for (const Box& dot : dots) {
            EXPECT_LT(dot.height(), 48 * 0.2);
            EXPECT_NEAR(dot.maxY, baseline, 1);
        }
        // The last one whole (as wide as the first) inside the width, and upright.
        EXPECT_NEAR(dots.back().width(), dots.front().width(), 1);
        EXPECT_LT(dots.back().maxX, 259);
        // The tolerance of 0.12 is less than half the italic slant of 0.29, so an upright dot and
        // a slanted one cannot both pass.
        EXPECT_NEAR(slantOf(bitmap, dots.back()), 0, 0.12);
        // The text itself keeps its slant.
        const std::vector<Segment> glyphs = inkSegments(bitmap, top, baseline + 2);
        const Box first = boxOf(bitmap, isInk, glyphs[0].x0, top, glyphs[0].x1 + 1, baseline + 2);
        // The expected slant follows from the case's name, so renaming a case can change what is
        // checked here.
        EXPECT_NEAR(slantOf(bitmap, first), std::string(cases[i].name).find("italic") != std::string::npos ? 0.29 : 0,
                    0.12);
    }
}

// The text fills exactly the two allowed lines, so the limit cuts nothing off. The drawing must
// then match, pixel for pixel, that of a component with no limit.
TEST_F(TextDrawingTest, ALastLineThatEndsTheTextIsDrawnUnchanged) {
    auto page = makePage();
    render(page, body({node("text", "limited", styled({{"lines", 2}, {"textOverflow", "ellipsis"}}),
                            Value::dictionary({{"value", kSixWords}})),
                       node("text", "free", styled({}), Value::dictionary({{"value", kSixWords}}))}));
    ASSERT_EQ(linesOf(text(page, "free")).lines().size(), 2u);
    const Bitmap limited = drawn(text(page, "limited"));
    // Two blank bitmaps would also be the same, so some ink is required first.
    EXPECT_GT(countOf(limited, isInk), 0);
    EXPECT_TRUE(same(limited, drawn(text(page, "free"))));
}

// The text is five full stops because they stay low and leave gaps between them. A row that is red
// across nearly the whole width can then come only from the decoration.
TEST_F(TextDrawingTest, ALineThroughCrossesTheRunAtHalfTheXHeightInTheTextColour) {
    auto page = makePage();
    const Value red = Value::dictionary({{"fontFamily", kLatin}, {"fontSize", 40}, {"color", "#ff0000"}});
    // A copy, so that the plain component's style stays without the decoration.
    Value struck = red.mutableCopy();
    struck.asDictionary()->setObject(Value("line-through"), "textDecoration");
    render(page, body({node("text", "struck", struck, Value::dictionary({{"value", "....."}})),
                       node("text", "plain", red, Value::dictionary({{"value", "....."}}))}));
    const TextLayout layout = linesOf(text(page, "struck"));
    ASSERT_EQ(layout.lines().size(), 1u);
    const auto& line = layout.lines()[0];
    const double expectedY = line.origin.y - platform::Font::named(kLatin, 40)->metrics().xHeight * 0.5;
    auto reddestRow = [](const Bitmap& bitmap) {
        int best = -1, bestCount = 0;
        for (int y = 0; y < bitmap.height(); ++y) {
            int count = 0;
            for (int x = 0; x < bitmap.width(); ++x) {
                count += isRed(bitmap.pixel(x, y)) ? 1 : 0;
            }
            // The strict comparison keeps the topmost of several equally red rows. A bitmap
            // without red gives row -1 and count 0.
            if (count > bestCount) {
                best = y;
                bestCount = count;
            }
        }
        return std::pair(best, bestCount);
    };
    const Bitmap bitmap = drawn(text(page, "struck"));
    const auto [row, count] = reddestRow(bitmap);
    // Adding 0.5 moves from the row's index to the middle of that row, which is what the line's
    // position is measured against.
    EXPECT_NEAR(row + 0.5, expectedY, 1);
    EXPECT_GE(count, line.width * 0.9);
    // Without the decoration no row is crossed: the dots leave gaps.
    const Bitmap plain = drawn(text(page, "plain"));
    EXPECT_LT(reddestRow(plain).second, line.width * 0.6);
}

TEST_F(TextDrawingTest, BoundsWithoutAreaDrawNothingNotEvenTheBorder) {
    auto page = makePage();
    render(page, body({node("text", "t",
                            Value::dictionary({{"fontFamily", kLatin},
                                               {"fontSize", 20},
                                               {"borderTopWidth", 4},
                                               {"borderTopColor", "#ff0000"},
                                               {"borderTopStyle", "solid"}}),
                            Value::dictionary({{"value", "Hello"}}))}));
    auto component = text(page, "t");
    // The bitmap is 80 × 40 whatever the bounds are, and is created anew for each call. Ink drawn
    // outside empty bounds would therefore still be seen, and none is left over from an earlier
    // call.
    auto paint = [&](const platform::Rect& bounds) {
        auto context = platform::BitmapContext::create(platform::Size(80, 40), 1);
        component->drawTextWithContext(*context, bounds, component->padding());
        settle();
        return context->bitmap();
    };
    // The full bounds come first to show that this set-up does draw; otherwise the blank results
    // below would prove nothing.
    const Bitmap drawnWhole = paint(platform::Rect(0, 0, 80, 40));
    EXPECT_GT(countOf(drawnWhole, isRed), 0) << "the border";
    EXPECT_GT(countOf(drawnWhole, isInk), countOf(drawnWhole, isRed)) << "the text";
    for (const platform::Rect& bounds : {platform::Rect(0, 0, 0, 40), platform::Rect(0, 0, 80, 0)}) {
        EXPECT_EQ(countOf(paint(bounds), isInk), 0) << bounds.size.width << " × " << bounds.size.height;
    }
}

TEST_F(TextDrawingTest, DirectionAlignmentAndBreakingShapeTheLines) {
    // "aaa" then a word too long for the rest of the first line.
    const char* longWord = "aaa bbbbbbbbbbbbbbbbbbbb";
    const Value base = Value::dictionary({{"fontFamily", kLatin}, {"fontSize", 20}, {"width", 200}});
    auto with = [&](std::initializer_list<std::pair<const std::string, Value>> extra) {
        Value style = base.mutableCopy();
        for (const auto& [key, value] : extra) {
            style.asDictionary()->setObject(value, key);
        }
        return style;
    };
    // The width of "aaa" by itself sets the upper limit for the case that breaks between words.
    const double aaa = bareWidth("aaa", 20);
    struct Case {
        const char* name;
        Value style;
        const char* text;
        // The first line's ink: starts left or ends right, and how wide it is at least / at most.
        bool right;
        // Breaking between words leaves just "aaa" on the first line, so its ink may be at most
        // aaa + 2 wide. Breaking anywhere starts the b's on that same line, so the ink must cover
        // at least 180 of the 200.
        double minWidth, maxWidth;
    } cases[] = {
        {"left to right, left", with({{"textAlign", "left"}}), "Hello", false, 0, 200},
        {"right to left, left: right-aligned", with({{"direction", "rtl"}, {"textAlign", "left"}}), "Hello", true, 0,
         200},
        {"words break between words", with({{"textAlign", "left"}}), longWord, false, 0, aaa + 2},
        {"anywhere breaks by characters", with({{"textAlign", "left"}, {"wordWrap", "anywhere"}}), longWord, false, 180,
         200},
    };
    auto page = makePage();
    std::vector<Value> elements;
    for (size_t i = 0; i < std::size(cases); ++i) {
        elements.push_back(
            node("text", "t" + std::to_string(i), cases[i].style, Value::dictionary({{"value", cases[i].text}})));
    }
    render(page, body(elements));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto component = text(page, "t" + std::to_string(i));
        const TextLayout layout = linesOf(component);
        const auto& line = layout.lines()[0];
        const Bitmap bitmap = drawn(component);
        // The band from ascent to descent keeps the second line of the long texts out of the box.
        const Box first = boxOf(bitmap, isInk, 0, static_cast<int>(line.origin.y - line.ascent), -1,
                                static_cast<int>(line.origin.y + line.descent));
        ASSERT_FALSE(first.empty());
        if (cases[i].right) {
            EXPECT_GT(first.maxX, 200 - 6);
            // The ink must also start in the right half, so a line that merely filled the width
            // would not pass as right-aligned.
            EXPECT_GT(first.minX, 100);
        } else {
            EXPECT_LT(first.minX, 6);
        }
        EXPECT_GE(first.width(), cases[i].minWidth);
        EXPECT_LE(first.width(), cases[i].maxWidth);
    }
}

// Setting "coretext" to false picks the text-storage path. The word of twenty b's is far wider
// than 100, so it cannot fit even on a line of its own.
TEST_F(TextDrawingTest, TheTextStoragePathClipsAWordTooLongUnderNormalAndBreaksItUnderBreakWord) {
    const char* longWord = "aaa bbbbbbbbbbbbbbbbbbbb";
    auto style = [](const char* wrap) {
        return Value::dictionary({{"fontFamily", kLatin}, {"fontSize", 20}, {"width", 100}, {"wordWrap", wrap}});
    };
    auto page = makePage();
    render(page,
           body({node("text", "normal", style("normal"), Value::dictionary({{"value", longWord}, {"coretext", false}})),
                 node("text", "breaking", style("break-word"),
                      Value::dictionary({{"value", longWord}, {"coretext", false}}))}));
    const double lineHeight = platform::Font::named(kLatin, 20)->metrics().lineHeight;
    const Bitmap normal = drawn(text(page, "normal"));
    const Box clipped = boxOf(normal, isInk);
    ASSERT_FALSE(clipped.empty());
    // "aaa", then the long word alone on a line, cut at the edge.
    EXPECT_GT(clipped.height(), lineHeight);
    EXPECT_LE(clipped.height(), 2 * lineHeight);
    // Ink up to the last columns shows that the word ran on to the edge and was cut there; "aaa"
    // alone would end well short of it.
    EXPECT_GE(clipped.maxX, 100 - 2);
    const Box broken = boxOf(drawn(text(page, "breaking")), isInk);
    // More than two line heights means at least three lines: "aaa" and then two or more pieces of
    // the word.
    EXPECT_GT(broken.height(), 2 * lineHeight) << "the long word over several lines";
}

} // namespace
} // namespace texttest
