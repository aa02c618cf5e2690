// The display pipeline with pages built through the real core: when borders are left to the layer and
// when they are drawn, the border drawing itself (pixels of the bitmap), dash patterns, the rounded mask,
// asynchronous renderings on a held drawing queue, compositing, zero-sized boxes and scheme changes.
#include "tests/engine-component/ComponentProbe.h"

#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/display/VLDisplayQueue.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/graphics/Image.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/Layer.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <array>
#include <cairo.h>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace comptest {
namespace {

using platform::Value;

void put(Value& dictionary, const char* key, const Value& value) {
    if (!dictionary.asDictionary()->isMutable()) {
        dictionary = dictionary.mutableCopy();
    }
    dictionary.asDictionary()->setObject(value, key);
}

// Counts its drawings and the completions it is told about.
class DrawProbe : public VLComponent {
public:
    std::shared_ptr<const platform::Image> drawRect(const platform::Rect& rect) override {
        ++draws;
        return VLComponent::drawRect(rect);
    }
    void didFinishDrawingLayer(bool finished) override { completions.push_back(finished); }
    int draws = 0;
    std::vector<bool> completions;
};

class ComponentDisplayTest : public ComponentBaseTest {
protected:
    void SetUp() override {
        ComponentBaseTest::SetUp();
        VLClassObject::registerClass<DrawProbe>("DrawProbe", "VLComponent");
        VLComponentFactory::registerComponent("box", "DrawProbe", Value::dictionary());
        VLLog::setLogLevel(31);
    }
    void TearDown() override {
        VLDisplayQueue::setSubmitterForTesting(nullptr);
        VLUtility::setDarkSchemeSupportEnable(false);
        ComponentBaseTest::TearDown();
    }
    // The tests write sizes in points; el() turns them into page units (borders into point lengths).
    Page pointPage() {
        Page page = makeViewPage();
        factor_ = page.instance->pixelScaleFactor();
        return page;
    }
    Value el(const std::string& type, const std::string& ref, const Value& style, std::vector<Value> children = {},
             const Value& attr = Value::dictionary()) {
        Value units = Value::dictionary().mutableCopy();
        for (const auto& [key, value] : style.asDictionary()->allEntries()) {
            Value converted = value;
            if (value.isNumber()) {
                // Border lengths in points ("vl"), layout lengths in page units.
                converted = key.starts_with("border") ? Value(platform::Value(value.stringValue() + "vl"))
                                                      : Value(value.doubleValue() / factor_);
            }
            units.asDictionary()->setObject(converted, key);
        }
        return element(type, ref, units, std::move(children), attr);
    }
    // One box of 60 × 40 points with the styles under a plain root.
    std::shared_ptr<DrawProbe> renderBox(const Page& page, Value styles,
                                         const Value& attributes = Value::dictionary()) {
        put(styles, "width", 60);
        put(styles, "height", 40);
        render(page, element("div", "_root", Value::dictionary({{"width", 375}, {"height", 812}}),
                             {el("box", "box", styles, {}, attributes)}));
        return std::dynamic_pointer_cast<DrawProbe>(component(page, "box"));
    }
    double factor_ = 1;
    void updateStyle(const Page& page, const std::string& ref, const Value& styles) {
        onComponentThread([&] { VLCoreBridge::callUpdateStyle(page.id(), ref, styles); });
        flush(page);
    }
    // The layer contents' pixel at a point of the box.
    static platform::Pixel pixelAt(const std::shared_ptr<VLComponent>& box, double x, double y) {
        auto contents = box->layer()->contents();
        EXPECT_TRUE(contents);
        if (!contents) {
            return {};
        }
        return contents->bitmap().pixel(static_cast<int>(x * contents->scale()),
                                        static_cast<int>(y * contents->scale()));
    }
};

TEST_F(ComponentDisplayTest, LayerOrDrawingDecisionTable) {
    struct Case {
        const char* name;
        Value styles;
        bool draws;
    };
    const Value solid = Value::dictionary({{"borderWidth", 2}, {"borderColor", "#ff0000"}, {"borderRadius", 6}});
    auto with = [&](std::initializer_list<std::pair<const char*, Value>> extra) {
        Value styles = solid.mutableCopy();
        for (const auto& [key, value] : extra) {
            put(styles, key, value);
        }
        return styles;
    };
    const Case cases[] = {
        {"no border", Value::dictionary(), false},
        {"four equal solid sides", solid, false},
        {"one width differs", with({{"borderLeftWidth", 3}}), true},
        {"one style dashed", with({{"borderBottomStyle", "dashed"}}), true},
        {"one radius differs", with({{"borderTopRightRadius", 2}}), true},
        {"one colour differs", with({{"borderRightColor", "#00ff00"}}), true},
        {"an unknown style is solid", with({{"borderStyle", "groove"}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = pointPage();
        auto box = renderBox(page, c.styles.mutableCopy());
        EXPECT_EQ(box->_needsDrawBorder(), c.draws);
        EXPECT_EQ(box->draws > 0, c.draws);
        EXPECT_EQ(box->layer()->contents() != nullptr, c.draws);
    }

    // Left to the layer: its own border and radius.
    Page page = pointPage();
    auto box = renderBox(page, solid.mutableCopy());
    EXPECT_NEAR(box->layer()->borderWidth(), 2, 1e-6);
    EXPECT_EQ(box->layer()->borderColor(), platform::Color::rgba(1, 0, 0, 1));
    EXPECT_NEAR(box->layer()->cornerRadius(), 6, 1e-6);
}

TEST_F(ComponentDisplayTest, SideColourKeysOverrideTheAllSidesKeyInEitherOrder) {
    for (bool sideFirst : {false, true}) {
        SCOPED_TRACE(sideFirst ? "side key first" : "all-sides key first");
        Value styles = Value::dictionary();
        if (sideFirst) {
            put(styles, "borderTopColor", "#0000ff");
        }
        put(styles, "borderColor", "#ff0000");
        if (!sideFirst) {
            put(styles, "borderTopColor", "#0000ff");
        }
        put(styles, "borderWidth", 4);
        Page page = pointPage();
        auto box = renderBox(page, styles);
        const platform::Pixel top = pixelAt(box, 30, 1);
        EXPECT_EQ(top, (platform::Pixel{0, 0, 255, 255}));
        const platform::Pixel left = pixelAt(box, 1, 20);
        EXPECT_EQ(left, (platform::Pixel{255, 0, 0, 255}));
    }
}

TEST_F(ComponentDisplayTest, TopBorderAloneDrawsFullQuarterArcsAndIsErasedOnce) {
    Page page = pointPage();
    auto box = renderBox(page, Value::dictionary({{"borderTopWidth", 1}, {"borderRadius", 8}}));
    ASSERT_EQ(box->draws, 1);
    EXPECT_EQ(box->lastBorderRecords(), 1u);
    auto inked = [&](double x, double y) { return pixelAt(box, x, y).alpha > 100; };
    EXPECT_TRUE(inked(30, 0.5)) << "the top line";
    // The arcs run a whole quarter turn down to the sides, as no side meets them with a border of its own.
    const double d = 8 - 7.5 * std::sqrt(0.5);
    EXPECT_TRUE(inked(d, d)) << "top-left arc at 45 degrees";
    EXPECT_TRUE(inked(0.5, 7.5)) << "top-left arc reaches the left side";
    EXPECT_TRUE(inked(59.5, 7.5)) << "top-right arc reaches the right side";
    EXPECT_FALSE(inked(0.5, 20)) << "no left border";
    EXPECT_FALSE(inked(30, 39.5)) << "no bottom border";

    updateStyle(page, "box", Value::dictionary({{"borderTopWidth", 0}}));
    EXPECT_EQ(box->draws, 2) << "the old border is erased by one more rendering";
    EXPECT_EQ(box->lastBorderRecords(), 0u);
    EXPECT_FALSE(inked(30, 0.5));
    updateStyle(page, "box", Value::dictionary({{"borderRadius", 4}}));
    EXPECT_EQ(box->draws, 2) << "nothing left to draw";
}

TEST_F(ComponentDisplayTest, DashPatternsFollowTheStyle) {
    struct Case {
        const char* style;
        double dash; // points on and off; 0 for a solid line
    };
    const Case cases[] = {{"dotted", 3}, {"dashed", 9}, {"ridge", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        Page page = pointPage();
        // The other sides' widths differ, so the drawing runs even for the solid case.
        auto box = renderBox(page, Value::dictionary({{"borderTopWidth", 3}, {"borderTopStyle", c.style}}));
        auto contents = box->layer()->contents();
        ASSERT_TRUE(contents);
        // Runs of inked and clear pixels along the middle of the top line; the end runs may be cut.
        const int y = static_cast<int>(1.5 * contents->scale());
        std::vector<std::pair<bool, int>> runs;
        for (int x = 0; x < contents->pixelWidth(); ++x) {
            const bool inked = contents->bitmap().pixel(x, y).alpha > 127;
            if (runs.empty() || runs.back().first != inked) {
                runs.push_back({inked, 0});
            }
            ++runs.back().second;
        }
        if (c.dash == 0) {
            EXPECT_EQ(runs.size(), 1u);
            continue;
        }
        ASSERT_GT(runs.size(), 5u);
        // The runs next to the corners may be cut by the line's ends.
        for (size_t i = 2; i + 2 < runs.size(); ++i) {
            EXPECT_NEAR(runs[i].second, c.dash * contents->scale(), 1) << "run " << i;
        }
    }
}

TEST_F(ComponentDisplayTest, RoundedMaskWithClipRadiusAndUnequalRadii) {
    struct Case {
        const char* name;
        double radii[4]; // top left, top right, bottom left, bottom right
        bool masked;
        platform::Point roundedCorner;
    };
    const Case cases[] = {
        {"top left only", {10, 0, 0, 0}, true, {0.5, 0.5}},
        {"all equal", {10, 10, 10, 10}, false, {}},
        {"bottom right only", {0, 0, 0, 12}, true, {59.5, 39.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = pointPage();
        auto box = renderBox(page,
                             Value::dictionary({{"overflow", "hidden"},
                                                {"borderTopLeftRadius", c.radii[0]},
                                                {"borderTopRightRadius", c.radii[1]},
                                                {"borderBottomLeftRadius", c.radii[2]},
                                                {"borderBottomRightRadius", c.radii[3]}}),
                             Value::dictionary({{"clipRadius", "1"}}));
        EXPECT_TRUE(box->hasBorderRadiusMaskLayer());
        auto mask = std::dynamic_pointer_cast<platform::ShapeLayer>(box->layer()->mask());
        if (!c.masked) {
            EXPECT_FALSE(mask);
            continue;
        }
        ASSERT_TRUE(mask);
        ASSERT_TRUE(mask->path());
        for (platform::Point corner : {platform::Point{0.5, 0.5}, platform::Point{59.5, 0.5},
                                       platform::Point{0.5, 39.5}, platform::Point{59.5, 39.5}}) {
            const bool rounded = corner.x == c.roundedCorner.x && corner.y == c.roundedCorner.y;
            EXPECT_EQ(mask->path()->contains(corner), !rounded) << corner.x << "," << corner.y;
        }
    }
}

TEST_F(ComponentDisplayTest, AsynchronousRenderingOvertakenByANewerOneIsDropped) {
    std::vector<VLDisplayQueue::Block> held;
    VLDisplayQueue::setSubmitterForTesting([&](VLDisplayQueue::Block block) { held.push_back(std::move(block)); });
    Page page = pointPage();
    auto box = renderBox(page, Value::dictionary({{"borderTopWidth", 2}}));
    ASSERT_EQ(box->draws, 1) << "the first rendering ran at once";
    box->setAsync(true);
    box->completions.clear();

    box->setNeedsDisplay();
    settle();
    box->setNeedsDisplay();
    settle();
    ASSERT_EQ(held.size(), 2u);
    auto before = box->layer()->contents();
    held[0]();
    settle();
    EXPECT_EQ(box->completions, (std::vector<bool>{false}));
    EXPECT_EQ(box->layer()->contents(), before) << "the dropped rendering leaves the contents";
    held[1]();
    settle();
    EXPECT_EQ(box->completions, (std::vector<bool>{false, true}));
    EXPECT_EQ(box->draws, 2) << "the overtaken rendering never drew";
    EXPECT_NE(box->layer()->contents(), before);
}

TEST_F(ComponentDisplayTest, CompositingDrawsTheSubtreeIntoTheAncestorsBitmap) {
    Page page = pointPage();
    render(page,
           element("div", "_root", Value::dictionary({{"width", 375}, {"height", 812}}),
                   {el("box", "comp", Value::dictionary({{"width", 100}, {"height", 100}}),
                       {el("box", "moved",
                           Value::dictionary({{"position", "absolute"},
                                              {"left", 10},
                                              {"top", 10},
                                              {"width", 20},
                                              {"height", 20},
                                              {"backgroundColor", "#ff0000"}})),
                        el("box", "plain",
                           Value::dictionary(
                               {{"position", "absolute"}, {"left", 0}, {"top", 0}, {"width", 100}, {"height", 100}}),
                           {el("box", "inner",
                               Value::dictionary({{"position", "absolute"},
                                                  {"left", 50},
                                                  {"top", 60},
                                                  {"width", 10},
                                                  {"height", 10},
                                                  {"backgroundColor", "#0000ff"}}))})},
                       Value::dictionary({{"compositing", "true"}}))}));
    auto comp = std::dynamic_pointer_cast<DrawProbe>(component(page, "comp"));
    auto moved = std::dynamic_pointer_cast<DrawProbe>(component(page, "moved"));
    auto plain = std::dynamic_pointer_cast<DrawProbe>(component(page, "plain"));
    auto inner = std::dynamic_pointer_cast<DrawProbe>(component(page, "inner"));
    ASSERT_TRUE(comp && moved && plain && inner);
    plain->draws = 0;
    comp->triggerDisplay();
    EXPECT_TRUE(moved->isCompositingChild());
    EXPECT_FALSE(moved->view());
    EXPECT_FALSE(inner->view());
    EXPECT_EQ(pixelAt(comp, 20, 20), (platform::Pixel{255, 0, 0, 255})) << "drawn at its offset";
    EXPECT_EQ(pixelAt(comp, 55, 65), (platform::Pixel{0, 0, 255, 255})) << "a grandchild under an unmoved child";
    EXPECT_EQ(pixelAt(comp, 5, 5).alpha, 0);
    EXPECT_EQ(plain->draws, 0) << "an unmoved child without background or clip adds no step";

    comp->completions.clear();
    inner->setNeedsDisplay();
    EXPECT_TRUE(comp->layer()->needsDisplay()) << "a child's request renders the compositing ancestor";
    settle();
    EXPECT_EQ(comp->completions, (std::vector<bool>{true}));
}

TEST_F(ComponentDisplayTest, ZeroWidthRendersATinyBitmapWithOneLinePerRendering) {
    Page page = pointPage();
    Value styles = Value::dictionary({{"borderTopWidth", 2}});
    put(styles, "width", 0);
    put(styles, "height", 40);
    render(page,
           element("div", "_root", Value::dictionary({{"width", 375}, {"height", 812}}), {el("box", "box", styles)}));
    auto box = std::dynamic_pointer_cast<DrawProbe>(component(page, "box"));
    ASSERT_EQ(box->calculatedFrame().size.width, 0);
    EXPECT_FALSE(box->layer()->contents()) << "a zero-sized layer is not marked for display";
    auto count = [&] {
        int lines = 0;
        for (const auto& line : log().lines()) {
            lines += line.find("VLComponent width：") != std::string::npos;
        }
        return lines;
    };
    box->triggerDisplay();
    box->triggerDisplay();
    EXPECT_EQ(count(), 2);
    auto contents = box->layer()->contents();
    ASSERT_TRUE(contents);
    // A 0.0001-point bitmap is a single pixel.
    EXPECT_EQ(contents->pixelWidth(), 1);
    EXPECT_EQ(contents->pixelHeight(), 1);
}

TEST_F(ComponentDisplayTest, DarkSchemeChangesALayerBorderWithoutARendering) {
    VLUtility::setDarkSchemeSupportEnable(true);
    Page page = pointPage();
    auto box = renderBox(
        page,
        Value::dictionary({{"borderWidth", 2}, {"borderColor", "#ff0000"}, {"vellDarkSchemeBorderColor", "#0000ff"}}));
    EXPECT_EQ(box->layer()->borderColor(), platform::Color::rgba(1, 0, 0, 1));
    page.instance->setCurrentSchemeName(std::string("dark"));
    settle();
    EXPECT_EQ(box->layer()->borderColor(), platform::Color::rgba(0, 0, 1, 1));
    EXPECT_EQ(box->draws, 0);
}

// The compositor's PNG of a box with per-side borders (dotted top, solid left, dashed bottom, none on the
// right) and unequal radii, over the black window, against the same box drawn by direct Cairo calls.
// Pixels away from the
// antialiased edges match exactly (within 2 per channel for rounding); edge pixels within 64.
TEST_F(ComponentDisplayTest, WindowPixelsMatchDirectCairoDrawing) {
    Page page = pointPage();
    auto box = renderBox(page, Value::dictionary({{"backgroundColor", "#ffff00"},
                                                  {"borderTopWidth", 2},
                                                  {"borderTopStyle", "dotted"},
                                                  {"borderTopColor", "#ff0000"},
                                                  {"borderLeftWidth", 3},
                                                  {"borderLeftColor", "#00ff00"},
                                                  {"borderBottomWidth", 2},
                                                  {"borderBottomStyle", "dashed"},
                                                  {"borderBottomColor", "#0000ff"},
                                                  {"borderTopLeftRadius", 10},
                                                  {"borderBottomRightRadius", 6}}));
    ASSERT_TRUE(box->layer()->contents());
    zevtest::TempDir dir("display-pixels");
    const std::string path = (dir.path() / "page.png").string();
    ASSERT_TRUE(platform::WindowSnapshot::png(window_, path));
    auto shot = platform::Image::fromFile(path);
    ASSERT_TRUE(shot);
    const double scale = shot->pixelWidth() / window_->bounds().size.width;
    const platform::Rect frame = box->view()->convertRectTo(box->view()->bounds(), nullptr);

    // The reference: the box alone on a transparent surface of the box's pixel size.
    const int pw = static_cast<int>(std::lround(60 * scale)), ph = static_cast<int>(std::lround(40 * scale));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    // The laid-out size, which the page units give up to rounding.
    const double pi = std::numbers::pi, W = box->calculatedFrame().size.width, H = box->calculatedFrame().size.height;
    cairo_new_sub_path(cr);
    cairo_arc(cr, W, 0, 0, -pi / 2, 0);
    cairo_arc(cr, W - 6, H - 6, 6, 0, pi / 2);
    cairo_arc(cr, 0, H, 0, pi / 2, pi);
    cairo_arc(cr, 10, 10, 10, pi, 3 * pi / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 1, 1, 0);
    cairo_fill(cr);
    auto dash = [&](double on) {
        const double lengths[2] = {on, on};
        cairo_set_dash(cr, on > 0 ? lengths : nullptr, on > 0 ? 2 : 0, 0);
    };
    // Top: the right end has no neighbour border (a point), the left end meets the left border at 45°.
    cairo_set_line_width(cr, 2);
    cairo_set_source_rgb(cr, 1, 0, 0);
    dash(2);
    cairo_arc_negative(cr, W, 0, 0, 0, -pi / 2);
    cairo_move_to(cr, W, 1);
    cairo_line_to(cr, 10, 1);
    cairo_arc_negative(cr, 10, 10, 9, -pi / 2, -3 * pi / 4);
    cairo_stroke(cr);
    // Left: from the 45° split at the top-left to the square bottom-left corner.
    cairo_set_line_width(cr, 3);
    cairo_set_source_rgb(cr, 0, 1, 0);
    dash(0);
    cairo_arc(cr, 10, 10, 8.5, -pi, -3 * pi / 4);
    cairo_move_to(cr, 1.5, 10);
    cairo_line_to(cr, 1.5, H);
    cairo_arc_negative(cr, 0, H, 0, pi, 3 * pi / 4);
    cairo_stroke(cr);
    // Bottom: the whole quarter arc at the bottom-right, next to the unbordered right side.
    cairo_set_line_width(cr, 2);
    cairo_set_source_rgb(cr, 0, 0, 1);
    dash(6);
    cairo_arc_negative(cr, 0, H, 0, 3 * pi / 4, pi / 2);
    cairo_move_to(cr, 0, H - 1);
    cairo_line_to(cr, W - 6, H - 1);
    cairo_arc_negative(cr, W - 6, H - 6, 5, pi / 2, 0);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    auto reference = [&](int x, int y) {
        const uint32_t argb = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
        // Premultiplied: the window under the page is black.
        return std::array<int, 3>{static_cast<int>((argb >> 16) & 255), static_cast<int>((argb >> 8) & 255),
                                  static_cast<int>(argb & 255)};
    };
    const int ox = static_cast<int>(std::lround(frame.origin.x * scale));
    const int oy = static_cast<int>(std::lround(frame.origin.y * scale));
    int interiorMismatches = 0, edgeMismatches = 0;
    for (int y = 0; y < ph; ++y) {
        for (int x = 0; x < pw; ++x) {
            const platform::Pixel got = shot->bitmap().pixel(ox + x, oy + y);
            const auto want = reference(x, y);
            const int diff =
                std::max({std::abs(got.red - want[0]), std::abs(got.green - want[1]), std::abs(got.blue - want[2])});
            // An edge pixel is one whose reference neighbours differ: antialiasing lives there.
            bool edge = false;
            for (int dy = -1; dy <= 1 && !edge; ++dy) {
                for (int dx = -1; dx <= 1 && !edge; ++dx) {
                    const int nx = std::clamp(x + dx, 0, pw - 1), ny = std::clamp(y + dy, 0, ph - 1);
                    edge = reference(nx, ny) != want;
                }
            }
            if (edge) {
                edgeMismatches += diff > 64;
            } else {
                interiorMismatches += diff > 2;
            }
        }
    }
    cairo_surface_destroy(surface);
    EXPECT_EQ(interiorMismatches, 0);
    EXPECT_EQ(edgeMismatches, 0);
}

} // namespace
} // namespace comptest
