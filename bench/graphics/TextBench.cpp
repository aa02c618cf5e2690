// Text measurement: 2,000 distinct texts (Latin and CJK, 5 to 80 characters) at 16 points, 300 points
// wide, at most 3 lines with tail truncation, measured by TextLayout with an empty cache (cold) and again
// (warm, every text a cache hit), against fresh Pango layouts with the same attributes. Rounds alternate
// the three; medians are compared. Prints text_measure_cold_vs_pango (Pango time over cold time, so
// above 1 is faster than Pango) and text_measure_cached_speedup (Pango time over warm time).
#include "bench/graphics/GraphicsBench.h"
#include "platform/graphics/TextLayout.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <pango/pangocairo.h>

namespace zevbench {
namespace {

using Clock = std::chrono::steady_clock;

// Compares the time to measure one fixed set of texts through Pango and through TextLayout, as a
// single section. textMeasure builds the texts and their attributes before any timing, warms both
// sides, then times a Pango pass, a cold pass and a warm pass in each round. The cold pass fills
// the cache that the warm pass reads, so these two must stay in this order, with the clearing
// right before the cold one.
constexpr int kTexts = 2000;
constexpr int kRounds = 11;
constexpr double kWidth = 300;
constexpr int kLines = 3;
constexpr double kFontSize = 16;

std::vector<std::string> makeTexts() {
    static const char* words[] = {"layout", "measure", "the",    "quick", "brown", "fox",   "jumps",
                                  "over",   "lazy",    "dog",    "text",  "line",  "glyph", "font",
                                  "cache",  "width",   "height", "page",  "view",  "render"};
    static const char* cjk[] = {"中", "文", "排", "版", "测", "试", "你", "好", "世", "界",
                                "页", "面", "组", "件", "字", "体", "缓", "存", "宽", "高"};
    // The fixed seed makes the texts the same on every run.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<std::string> texts;
    for (int i = 0; i < kTexts; ++i) {
        size_t length = 5 + next() % 76;
        // The number keeps texts distinct even where the words after it agree. The longest prefix,
        // "1999 ", has 5 characters, so it never exceeds the shortest length drawn above.
        std::string text = std::to_string(i) + " ";
        size_t characters = text.size();
        bool latin = i % 2 == 0;
        while (characters < length) {
            if (latin) {
                std::string word = words[next() % 20];
                text += word + " ";
                characters += word.size() + 1;
            } else {
                text += cjk[next() % 20];
                // Counted by hand, because each of these characters takes 3 bytes in UTF-8 and
                // text.size() would count the bytes.
                characters += 1;
            }
        }
        texts.push_back(text);
    }
    return texts;
}

// The same layout in plain Pango: 72 dpi, metrics hinting off, word-and-character wrapping, no hyphens,
// ellipsis at the end of the third line.
struct PangoMeasure {
    // Members are initialised in the order of declaration, and the context needs the map. The
    // object owns all three and releases them in its destructor, so it must not be copied; one
    // instance serves all the texts.
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans,WenQuanYi Micro Hei");

    PangoMeasure() {
        pango_cairo_context_set_resolution(context, 72);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(context, FALSE);
        // An absolute size is not scaled by the resolution. It is given in units of 1/1024, so 16
        // becomes 16384.
        pango_font_description_set_absolute_size(font, kFontSize * PANGO_SCALE);
    }
    ~PangoMeasure() {
        pango_font_description_free(font);
        g_object_unref(context);
        g_object_unref(map);
    }

    double measure(const std::string& text) const {
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        PangoAttrList* attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
        pango_layout_set_attributes(layout, attributes);
        pango_attr_list_unref(attributes);
        pango_layout_set_width(layout, static_cast<int>(kWidth * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        // A negative height is a limit in lines instead of a size in Pango units, and it takes
        // effect only with ellipsizing switched on.
        pango_layout_set_height(layout, -kLines);
        int width = 0;
        int height = 0;
        // Pango lays text out lazily, so asking for the size is what triggers the work being
        // timed.
        pango_layout_get_size(layout, &width, &height);
        g_object_unref(layout);
        return height;
    }
};

// Returns milliseconds, unlike timeOnce of the shared header, which returns seconds.
template <typename F> double timed(F f) {
    auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Figures textMeasure() {
    using namespace platform;
    std::vector<std::string> texts = makeTexts();
    std::vector<AttributedString> strings;
    TextAttributes attributes;
    attributes.font = Font::systemFont(kFontSize);
    ParagraphStyle style;
    style.lineBreakMode = ParagraphStyle::LineBreakMode::TruncateTail;
    attributes.paragraphStyle = style;
    for (const auto& text : texts) {
        strings.emplace_back(text, attributes);
    }
    PangoMeasure pango;
    // Adds up the heights so that the measuring has a result in use and can't be optimised away;
    // the test of its sign after the rounds serves the same end.
    double sink = 0;
    auto measureAll = [&] {
        for (const auto& string : strings) {
            sink += TextLayout(string, {kWidth, TextLayout::kUnbounded}, kLines).usedSize().height;
        }
    };
    // Warm the font caches of both sides once.
    for (const auto& text : texts) {
        sink += pango.measure(text);
    }
    TextLayout::clearCache();
    measureAll();

    std::vector<double> pangoTimes, coldTimes, warmTimes;
    for (int round = 0; round < kRounds; ++round) {
        pangoTimes.push_back(timed([&] {
            for (const auto& text : texts) {
                sink += pango.measure(text);
            }
        }));
        TextLayout::clearCache();
        coldTimes.push_back(timed(measureAll));
        warmTimes.push_back(timed(measureAll));
    }
    double pangoMs = median(pangoTimes);
    double coldMs = median(coldTimes);
    double warmMs = median(warmTimes);
    if (sink < 0) {
        std::printf("\n");
    }
    // Milliseconds for all texts become microseconds for one: 50 ms * 1000 / 2000 is 25. Entries
    // marked false are left out of the closing lines.
    return {
        {"text_pango_us_per_text", pangoMs * 1000 / kTexts, false},
        {"text_cold_us_per_text", coldMs * 1000 / kTexts, false},
        {"text_warm_us_per_text", warmMs * 1000 / kTexts, false},
        {"text_measure_cold_vs_pango", pangoMs / coldMs},
        {"text_measure_cached_speedup", pangoMs / warmMs},
    };
}

const GraphicsBenchSection text(10, "text measurement against fresh Pango layouts", textMeasure);

} // namespace
} // namespace zevbench
