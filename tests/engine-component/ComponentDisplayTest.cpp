// The display pipeline with pages built through the real core: when borders are left to the layer and
// when they are drawn, the border drawing itself (pixels of the bitmap), dash patterns, the rounded mask,
// asynchronous renderings on a held drawing queue, compositing, zero-sized boxes, scheme changes, and the
// window's pixels with borders and box shadows against the same page drawn by direct Cairo calls.
#include "tests/engine-component/ComponentProbe.h"

#include "engine/component/base/VLLayer.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/display/VLDisplayQueue.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "engine/runtime/utility/VLUtility.h"
#include "engine/runtime/view/VLView.h"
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
#include <memory>
#include <numbers>
#include <vector>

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
        {"a side colour set to the colour of all", with({{"borderTopColor", "#ff0000"}}), false},
        // Only the scheme's choice counts: with schemes off a differing dark colour shows nowhere.
        {"a dark-scheme side colour differs, schemes off", with({{"vellDarkSchemeBorderTopColor", "#00ff00"}}), false},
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

// Every display ends in one completion: unfinished and without a drawing for a layer that shows its own
// border, finished after a drawing otherwise, compositing included.
TEST_F(ComponentDisplayTest, EachDisplayEndsInOneCompletionThatSaysWhetherItDrew) {
    struct Case {
        const char* name;
        Value styles;
        Value attributes;
        bool draws;
    };
    const Value solid = Value::dictionary({{"borderWidth", 2}, {"borderColor", "#ff0000"}, {"borderRadius", 6}});
    const Case cases[] = {
        {"no border", Value::dictionary(), Value::dictionary(), false},
        {"four equal solid sides", solid, Value::dictionary(), false},
        {"one style dashed", Value::dictionary({{"borderWidth", 2}, {"borderStyle", "dashed"}}), Value::dictionary(),
         true},
        {"compositing", Value::dictionary(), Value::dictionary({{"compositing", true}}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = pointPage();
        auto box = renderBox(page, c.styles.mutableCopy(), c.attributes);
        ASSERT_TRUE(box);
        ASSERT_FALSE(box->completions.empty());
        // One more display, asked for by the platform.
        const size_t before = box->completions.size();
        const int drawsBefore = box->draws;
        box->layer()->display();
        ASSERT_EQ(box->completions.size(), before + 1);
        for (bool finished : box->completions) {
            EXPECT_EQ(finished, c.draws);
        }
        // A compositing box draws its subtree into its bitmap rather than through its own drawRect.
        const bool composites = c.attributes["compositing"].isNumber();
        EXPECT_EQ(box->draws - drawsBefore, c.draws && !composites ? 1 : 0);
        EXPECT_EQ(box->layer()->contents() != nullptr, c.draws);
    }
}

// Four sides count as alike only when the colour the page's scheme shows is the same for each: a side's
// light or dark variant differing draws in that scheme alone. A component view whose layer is not the
// component layer class never draws its border.
TEST_F(ComponentDisplayTest, SidesDifferOnlyInTheColourTheSchemeShows) {
    struct Case {
        const char* side;
        const char* scheme;
        bool draws;
    };
    const Case cases[] = {
        {nullptr, nullptr, false},
        {nullptr, "light", false},
        {nullptr, "dark", false},
        {"vellLightSchemeBorderTopColor", nullptr, false},
        {"vellLightSchemeBorderTopColor", "light", true},
        {"vellLightSchemeBorderTopColor", "dark", false},
        {"vellDarkSchemeBorderTopColor", nullptr, false},
        {"vellDarkSchemeBorderTopColor", "light", false},
        {"vellDarkSchemeBorderTopColor", "dark", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.side ? c.side : "no side") + " in " + (c.scheme ? c.scheme : "no scheme"));
        VLUtility::setDarkSchemeSupportEnable(c.scheme != nullptr);
        Page page = pointPage();
        if (c.scheme) {
            page.instance->setCurrentSchemeName(std::string(c.scheme));
        }
        Value styles = Value::dictionary({{"borderWidth", 2},
                                          {"borderColor", "#ff0000"},
                                          {"vellLightSchemeBorderColor", "#ff0000"},
                                          {"vellDarkSchemeBorderColor", "#0000ff"}})
                           .mutableCopy();
        if (c.side) {
            put(styles, c.side, "#00ff00");
        }
        auto box = renderBox(page, styles);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->_needsDrawBorder(), c.draws);
        EXPECT_EQ(box->draws > 0, c.draws);
    }
    VLUtility::setDarkSchemeSupportEnable(false);

    // Sides that differ in width, on a view whose layer is a plain one.
    VLView::setLayerClass([] { return platform::Layer::create(); });
    Page page = pointPage();
    auto box = renderBox(page, Value::dictionary({{"borderWidth", 2}, {"borderLeftWidth", 4}}).mutableCopy());
    VLView::setLayerClass([] { return std::static_pointer_cast<platform::Layer>(std::make_shared<VLLayer>()); });
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->_needsDrawBorder());
    EXPECT_EQ(box->draws, 0);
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

// The plain border colours by side as the layer and the drawing show them: black until set, the set
// colours, black again after a reset, and the colour hook's black where it answers another; only a
// component whose colours may differ from the platform's black keeps them in a block of their own.
TEST_F(ComponentDisplayTest, PlainBorderColoursShowAsSetResetAndAsTheHooksBlack) {
    const platform::Color red = platform::Color::rgba(1, 0, 0, 1);
    const platform::Color plainBlack = platform::Color::deviceGrey(0, 1);
    const platform::Color hookBlack = platform::Color::deviceGrey(0.25, 1);
    struct Case {
        const char* name;
        bool hook;
        Value styles;
        const char* reset; // a key reset after the build, or none
        bool draws;
        std::optional<platform::Color> layerColor; // for a layer that shows its own border
        platform::Pixel top;                       // the top side's pixel, for a drawn border
        bool block;
    };
    const platform::Pixel redPixel{255, 0, 0, 255}, bluePixel{0, 0, 255, 255};
    const Case cases[] = {
        {"no border keys", false, Value::dictionary(), nullptr, false, plainBlack, {}, false},
        {"a width alone shows black",
         false,
         Value::dictionary({{"borderWidth", 2}}),
         nullptr,
         false,
         plainBlack,
         {},
         false},
        {"one colour for all sides",
         false,
         Value::dictionary({{"borderWidth", 2}, {"borderColor", "#ff0000"}}),
         nullptr,
         false,
         red,
         {},
         true},
        {"one side's colour differs", false,
         Value::dictionary({{"borderWidth", 4}, {"borderColor", "#ff0000"}, {"borderTopColor", "#0000ff"}}), nullptr,
         true, std::nullopt, bluePixel, true},
        {"the colour of all reset",
         false,
         Value::dictionary({{"borderWidth", 2}, {"borderColor", "#ff0000"}}),
         "borderColor",
         false,
         plainBlack,
         {},
         true},
        {"the differing side reset",
         false,
         Value::dictionary({{"borderWidth", 4}, {"borderColor", "#ff0000"}, {"borderTopColor", "#0000ff"}}),
         "borderTopColor",
         true,
         std::nullopt,
         {0, 0, 0, 255},
         true},
        {"the hook's black without border keys", true, Value::dictionary(), nullptr, false, hookBlack, {}, true},
        {"the hook's black beside a set side", true,
         Value::dictionary({{"borderWidth", 4}, {"borderTopColor", "#ff0000"}}), nullptr, true, std::nullopt, redPixel,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hook) {
            platform::Color::setFactoryHook(
                [&](const platform::ColorRequest& request, const platform::Color& proposed) {
                    return request.kind == platform::ColorRequest::Kind::Named && request.name == "black" ? hookBlack
                                                                                                          : proposed;
                });
        }
        Page page = pointPage();
        auto box = renderBox(page, c.styles.mutableCopy());
        ASSERT_TRUE(box);
        if (c.reset) {
            onComponentThread([&] { page.manager->updateStyles(Value::dictionary({{c.reset, ""}}), "box"); });
            flush(page);
            settle();
        }
        platform::Color::setFactoryHook(nullptr);
        EXPECT_EQ(box->_needsDrawBorder(), c.draws);
        if (c.layerColor) {
            EXPECT_EQ(box->layer()->borderColor(), *c.layerColor);
        } else {
            EXPECT_EQ(pixelAt(box, 30, 1), c.top);
        }
        EXPECT_EQ(box->hasBorderColorsForTesting(), c.block);
    }
}

// ---- Window pixels against the same page drawn by direct Cairo calls ----

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

Surface makeSurface(cairo_format_t format, int width, int height) {
    return Surface(cairo_image_surface_create(format, width, height), &cairo_surface_destroy);
}

// The box with per-side borders (dotted top, solid left, dashed bottom, none on the right) and unequal
// radii (10 at the top left, 6 at the bottom right) over a yellow background.
Value borderedBoxStyles() {
    return Value::dictionary({{"backgroundColor", "#ffff00"},
                              {"borderTopWidth", 2},
                              {"borderTopStyle", "dotted"},
                              {"borderTopColor", "#ff0000"},
                              {"borderLeftWidth", 3},
                              {"borderLeftColor", "#00ff00"},
                              {"borderBottomWidth", 2},
                              {"borderBottomStyle", "dashed"},
                              {"borderBottomColor", "#0000ff"},
                              {"borderTopLeftRadius", 10},
                              {"borderBottomRightRadius", 6}});
}

// The bordered box's rounded outline, W × H points from the current origin.
void borderedBoxOutline(cairo_t* cr, double W, double H) {
    const double pi = std::numbers::pi;
    cairo_new_sub_path(cr);
    cairo_arc(cr, W, 0, 0, -pi / 2, 0);
    cairo_arc(cr, W - 6, H - 6, 6, 0, pi / 2);
    cairo_arc(cr, 0, H, 0, pi / 2, pi);
    cairo_arc(cr, 10, 10, 10, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

// The bordered box drawn at the current origin, W × H being its laid-out size (the page units give the
// points up to rounding), clipped to the box as its bitmap is.
void drawBorderedBox(cairo_t* cr, double W, double H) {
    const double pi = std::numbers::pi;
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, W, H);
    cairo_clip(cr);
    borderedBoxOutline(cr, W, H);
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
    cairo_restore(cr);
}

// A Gaussian blur of σ pixels over an A8 surface, pixels outside it counting as transparent: the curve
// a blur radius of 2σ names, summed straight from its definition.
void gaussianBlur(cairo_surface_t* a8, double sigma) {
    cairo_surface_flush(a8);
    unsigned char* data = cairo_image_surface_get_data(a8);
    const int w = cairo_image_surface_get_width(a8), h = cairo_image_surface_get_height(a8);
    const int stride = cairo_image_surface_get_stride(a8);
    const int reach = static_cast<int>(std::ceil(4 * sigma));
    std::vector<double> kernel(2 * reach + 1);
    double total = 0;
    for (int k = -reach; k <= reach; ++k) {
        total += kernel[k + reach] = std::exp(-k * k / (2 * sigma * sigma));
    }
    for (double& weight : kernel) {
        weight /= total;
    }
    std::vector<double> rows(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            for (int k = std::max(-reach, -x); k <= std::min(reach, w - 1 - x); ++k) {
                sum += kernel[k + reach] * data[y * stride + x + k];
            }
            rows[static_cast<size_t>(y) * w + x] = sum;
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            for (int k = std::max(-reach, -y); k <= std::min(reach, h - 1 - y); ++k) {
                sum += kernel[k + reach] * rows[static_cast<size_t>(y + k) * w + x];
            }
            data[y * stride + x] = static_cast<unsigned char>(std::clamp(std::lround(sum), 0L, 255L));
        }
    }
    cairo_surface_mark_dirty(a8);
}

// The colour of a premultiplied ARGB32 pixel over the black window.
std::array<int, 3> rgbAt(cairo_surface_t* surface, int x, int y) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const uint32_t argb =
        *reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface) + x * 4);
    return {static_cast<int>((argb >> 16) & 255), static_cast<int>((argb >> 8) & 255), static_cast<int>(argb & 255)};
}

struct PixelMismatches {
    int interior = 0, edge = 0, shadow = 0;
    int worstShadow = 0; // the largest difference seen under a shadow
};

// Compares the window's pixels from (ox, oy) on with the reference. An edge pixel is one whose neighbours
// in `structure` (the reference without its shadows) differ: antialiasing lives there, and the two may
// differ by 64 per channel. Pixels under a shadow (non-zero in `shadowed`, one byte per reference pixel)
// may differ by `shadowTolerance`, all others by 2 (rounding).
PixelMismatches compareWithReference(const platform::Image& shot, int ox, int oy, cairo_surface_t* reference,
                                     cairo_surface_t* structure, const std::vector<uint8_t>& shadowed,
                                     int shadowTolerance) {
    cairo_surface_flush(reference);
    cairo_surface_flush(structure);
    const int pw = cairo_image_surface_get_width(reference), ph = cairo_image_surface_get_height(reference);
    PixelMismatches result;
    for (int y = 0; y < ph; ++y) {
        for (int x = 0; x < pw; ++x) {
            const platform::Pixel got = shot.bitmap().pixel(ox + x, oy + y);
            const auto want = rgbAt(reference, x, y);
            const int diff =
                std::max({std::abs(got.red - want[0]), std::abs(got.green - want[1]), std::abs(got.blue - want[2])});
            const auto plain = rgbAt(structure, x, y);
            bool edge = false;
            for (int dy = -1; dy <= 1 && !edge; ++dy) {
                for (int dx = -1; dx <= 1 && !edge; ++dx) {
                    const int nx = std::clamp(x + dx, 0, pw - 1), ny = std::clamp(y + dy, 0, ph - 1);
                    edge = rgbAt(structure, nx, ny) != plain;
                }
            }
            if (edge) {
                result.edge += diff > 64;

            } else if (shadowed.empty() ? false : shadowed[static_cast<size_t>(y) * pw + x] != 0) {
                result.shadow += diff > shadowTolerance;

                result.worstShadow = std::max(result.worstShadow, diff);
            } else {
                result.interior += diff > 2;
            }
        }
    }
    return result;
}

std::shared_ptr<const platform::Image> windowShot(const std::shared_ptr<platform::Window>& window) {
    zevtest::TempDir dir("display-pixels");
    const std::string path = (dir.path() / "page.png").string();
    EXPECT_TRUE(platform::WindowSnapshot::png(window, path));
    return platform::Image::fromFile(path);
}

// The compositor's PNG of the bordered box over the black window against the same box drawn by direct
// Cairo calls.
TEST_F(ComponentDisplayTest, WindowPixelsMatchDirectCairoDrawing) {
    Page page = pointPage();
    auto box = renderBox(page, borderedBoxStyles().mutableCopy());
    ASSERT_TRUE(box->layer()->contents());
    auto shot = windowShot(window_);
    ASSERT_TRUE(shot);
    const double scale = shot->pixelWidth() / window_->bounds().size.width;
    const platform::Rect frame = box->view()->convertRectTo(box->view()->bounds(), nullptr);

    // The reference: the box alone on a transparent surface of the box's pixel size.
    const int pw = static_cast<int>(std::lround(60 * scale)), ph = static_cast<int>(std::lround(40 * scale));
    Surface surface = makeSurface(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(surface.get());
    cairo_scale(cr, scale, scale);
    drawBorderedBox(cr, box->calculatedFrame().size.width, box->calculatedFrame().size.height);
    cairo_destroy(cr);

    const PixelMismatches mismatches = compareWithReference(
        *shot, static_cast<int>(std::lround(frame.origin.x * scale)),
        static_cast<int>(std::lround(frame.origin.y * scale)), surface.get(), surface.get(), {}, 0);
    EXPECT_EQ(mismatches.interior, 0);
    EXPECT_EQ(mismatches.edge, 0);
}

// The bordered box with an outer shadow (offset, blur and a spread, which is not drawn) beside a white
// rounded box with an inset shadow, against direct Cairo drawing whose blur is the Gaussian of σ = blur / 2
// computed here. The platform blurs with three box passes that approximate that Gaussian (a slightly
// narrower curve, as CSS filter effects choose the box sizes): pixels under a shadow stay within 4 per
// channel of it, and 6 are allowed. A blur 15% too wide misses by 11, a shadow moved the wrong way by 90.
TEST_F(ComponentDisplayTest, WindowShadowPixelsMatchDirectCairoDrawing) {
    Page page = pointPage();
    Value outer = borderedBoxStyles().mutableCopy();
    for (const auto& [key, value] : Value::dictionary({{"position", "absolute"},
                                                       {"left", 20},
                                                       {"top", 20},
                                                       {"width", 60},
                                                       {"height", 40},
                                                       {"boxShadow", "4vl 6vl 8vl 3vl rgba(255,0,255,0.75)"}})
                                        .asDictionary()
                                        ->allEntries()) {
        put(outer, key.c_str(), value);
    }
    const Value inset = Value::dictionary({{"position", "absolute"},
                                           {"left", 120},
                                           {"top", 20},
                                           {"width", 80},
                                           {"height", 50},
                                           {"backgroundColor", "#ffffff"},
                                           {"borderRadius", 12},
                                           {"boxShadow", "inset 3vl 5vl 10vl rgba(255,0,0,0.8)"}});
    render(page, element("div", "_root", Value::dictionary({{"width", 375}, {"height", 812}}),
                         {el("box", "outer", outer), el("box", "inset", inset)}));
    auto outerBox = component(page, "outer"), insetBox = component(page, "inset");
    ASSERT_TRUE(outerBox && insetBox);
    ASSERT_TRUE(outerBox->layer()->contents()) << "the borders are drawn";
    ASSERT_FALSE(insetBox->layer()->contents()) << "the rounded box is left to its layer";
    auto shot = windowShot(window_);
    ASSERT_TRUE(shot);
    const double scale = shot->pixelWidth() / window_->bounds().size.width;
    auto frameOf = [](const std::shared_ptr<VLComponent>& c) {
        return c->view()->convertRectTo(c->view()->bounds(), nullptr);
    };
    const platform::Rect a = frameOf(outerBox), b = frameOf(insetBox);

    // The reference covers the window's top-left 230 × 100 points; `structure` is the same without shadows.
    const int pw = static_cast<int>(std::lround(230 * scale)), ph = static_cast<int>(std::lround(100 * scale));
    Surface reference = makeSurface(CAIRO_FORMAT_ARGB32, pw, ph);
    Surface structure = makeSurface(CAIRO_FORMAT_ARGB32, pw, ph);
    std::vector<uint8_t> shadowed(static_cast<size_t>(pw) * ph);

    // The outer shadow: the rounded outline moved by the offset, blurred by 8 points, under the box.
    Surface outerMask = makeSurface(CAIRO_FORMAT_A8, pw, ph);
    {
        cairo_t* cr = cairo_create(outerMask.get());
        cairo_scale(cr, scale, scale);
        cairo_translate(cr, a.origin.x + 4, a.origin.y + 6);
        borderedBoxOutline(cr, a.size.width, a.size.height);
        cairo_fill(cr);
        cairo_destroy(cr);
    }
    gaussianBlur(outerMask.get(), 8 * scale / 2);
    const unsigned char* outerAlpha = cairo_image_surface_get_data(outerMask.get());
    for (int y = 0; y < ph; ++y) {
        for (int x = 0; x < pw; ++x) {
            shadowed[static_cast<size_t>(y) * pw + x] |=
                outerAlpha[y * cairo_image_surface_get_stride(outerMask.get()) + x];
        }
    }
    // The inset shadow: the band around the box, moved by the offset and blurred by 10 points, shows
    // inside the box's rounded clip.
    const double sigma = 10 * scale / 2;
    const int margin = static_cast<int>(std::ceil(4 * sigma + 6 * scale));
    const int bx = static_cast<int>(std::lround(b.origin.x * scale)),
              by = static_cast<int>(std::lround(b.origin.y * scale));
    const int bw = static_cast<int>(std::lround(b.size.width * scale)),
              bh = static_cast<int>(std::lround(b.size.height * scale));
    Surface band = makeSurface(CAIRO_FORMAT_A8, bw + 2 * margin, bh + 2 * margin);
    {
        cairo_t* cr = cairo_create(band.get());
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_scale(cr, scale, scale);
        cairo_rectangle(cr, margin / scale + 3, margin / scale + 5, b.size.width, b.size.height);
        cairo_fill(cr);
        cairo_destroy(cr);
    }
    gaussianBlur(band.get(), sigma);
    for (int y = by; y < by + bh; ++y) {
        for (int x = bx; x < bx + bw; ++x) {
            shadowed[static_cast<size_t>(y) * pw + x] = 1;
        }
    }

    for (cairo_surface_t* target : {reference.get(), structure.get()}) {
        const bool withShadows = target == reference.get();
        cairo_t* cr = cairo_create(target);
        if (withShadows) {
            cairo_set_source_rgba(cr, 1, 0, 1, 0.75);
            cairo_mask_surface(cr, outerMask.get(), 0, 0);
        }
        cairo_scale(cr, scale, scale);
        cairo_save(cr);
        cairo_translate(cr, a.origin.x, a.origin.y);
        drawBorderedBox(cr, a.size.width, a.size.height);
        cairo_restore(cr);
        cairo_save(cr);
        cairo_new_path(cr);
        const double pi = std::numbers::pi, r = 12, x0 = b.origin.x, y0 = b.origin.y, x1 = b.maxX(), y1 = b.maxY();
        cairo_arc(cr, x1 - r, y0 + r, r, -pi / 2, 0);
        cairo_arc(cr, x1 - r, y1 - r, r, 0, pi / 2);
        cairo_arc(cr, x0 + r, y1 - r, r, pi / 2, pi);
        cairo_arc(cr, x0 + r, y0 + r, r, pi, 3 * pi / 2);
        cairo_close_path(cr);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        if (withShadows) {
            cairo_identity_matrix(cr);
            cairo_set_source_rgba(cr, 1, 0, 0, 0.8);
            cairo_mask_surface(cr, band.get(), bx - margin, by - margin);
        }
        cairo_restore(cr);
        cairo_destroy(cr);
    }

    const PixelMismatches mismatches = compareWithReference(*shot, 0, 0, reference.get(), structure.get(), shadowed, 6);
    EXPECT_EQ(mismatches.interior, 0);
    EXPECT_EQ(mismatches.edge, 0);
    EXPECT_EQ(mismatches.shadow, 0) << "worst difference under a shadow: " << mismatches.worstShadow;
    // The shadows did land: the outer one below the box, the inset one at the box's top left.
    const platform::Pixel below =
        shot->bitmap().pixel(static_cast<int>(a.midX() * scale), static_cast<int>((a.maxY() + 4) * scale));
    EXPECT_GT(below.red, 60);
    EXPECT_EQ(below.green, 0);
    const platform::Pixel inside =
        shot->bitmap().pixel(static_cast<int>((b.origin.x + 6) * scale), static_cast<int>((b.origin.y + 8) * scale));
    EXPECT_EQ(inside.red, 255);
    EXPECT_LT(inside.green, 200);
}

} // namespace
} // namespace comptest
