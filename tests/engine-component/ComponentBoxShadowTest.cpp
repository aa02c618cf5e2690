// Box shadows: parsing the style text, comparing shadows, applying outer and inset shadows to a
// component's view and removing them, replacing an inset shadow, and the inner layer's animated colour.
#include "tests/engine-component/ComponentProbe.h"

#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/display/VLBoxShadow.h"
#include "engine/component/display/VLInnerLayer.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/View.h"

#include <cmath>
#include <gtest/gtest.h>

namespace comptest {
namespace {

using platform::Color;
using platform::Value;

// Each length in the text is multiplied by the scale passed in, so 2px 4px 6px at 0.5 gives offset
// 1, 2 and blur 3, while the colour's own numbers are left unscaled.
TEST(BoxShadowParse, ElementsAndValues) {
    // Leading, trailing and repeated blanks, tabs included, must yield no empty elements;
    // otherwise the lengths would shift to the wrong positions.
    EXPECT_EQ(VLBoxShadow::getBoxShadowElementsByBlank("  1px   2px \t\t3px  "),
              (std::vector<std::string>{"1px", "2px", "3px"}));
    EXPECT_EQ(VLBoxShadow::getBoxShadowFromString("", 1), nullptr);

    // x, y and blur hold the expected values after scaling; an empty color means the shadow must
    // report no colour at all, not a default one.
    struct Case {
        const char* text;
        double scale;
        std::optional<Color> color;
        double x, y, blur;
        bool inset;
    };
    const Case cases[] = {
        {"2px 4px 6px #000000", 0.5, Color::rgba(0, 0, 0, 1), 1, 2, 3, false},
        {"inset 0 0 10px rgba(255,0,0,0.5)", 0.5, Color::rgba(1, 0, 0, 0.5), 0, 0, 5, true},
        {"2px    4px     6px   #000000", 0.5, Color::rgba(0, 0, 0, 1), 1, 2, 3, false},
        // A spread and anything after it are ignored.
        {"1px 2px 3px 4px #ffffff", 1, Color::rgba(1, 1, 1, 1), 1, 2, 3, false},
        // Without the closing bracket there is no colour and the colour text is read as the first length.
        {"rgb(1,2,3 4px 8px", 1, std::nullopt, 0, 4, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto shadow = VLBoxShadow::getBoxShadowFromString(c.text, c.scale);
        // Stops this test on a null result, since every check below dereferences the shadow.
        ASSERT_TRUE(shadow);
        EXPECT_EQ(shadow->shadowColor(), c.color);
        EXPECT_DOUBLE_EQ(shadow->shadowOffset().width, c.x);
        EXPECT_DOUBLE_EQ(shadow->shadowOffset().height, c.y);
        EXPECT_DOUBLE_EQ(shadow->shadowRadius(), c.blur);
        EXPECT_EQ(shadow->isInset(), c.inset);
        EXPECT_EQ(shadow->shadowOpacity(), 1);
        // Only an inset shadow owns an inner layer, and that layer must already carry the parsed
        // colour and the scaled blur before the shadow is applied to a component.
        EXPECT_EQ(shadow->innerLayer() != nullptr, c.inset);
        if (c.inset) {
            EXPECT_EQ(shadow->innerLayer()->boxShadowColor(), c.color);
            EXPECT_DOUBLE_EQ(shadow->innerLayer()->boxShadowRadius(), c.blur);
        }
    }
}

TEST(BoxShadowParse, Equality) {
    // Each call builds a new object, so the equal pairs below can match only by their values, not
    // by their pointers.
    auto parse = [](const char* text) { return VLBoxShadow::getBoxShadowFromString(text, 1); };
    auto nearly = parse("1px 2px 3px #ff0000");
    // 3 + 2^-24 is a distinct double but rounds to 3 as a float, whose step near 3 is 2^-22, so
    // the comparison has to overlook a difference of about 6e-8.
    nearly->setShadowRadius(3 + std::ldexp(1.0, -24));
    struct Case {
        std::shared_ptr<VLBoxShadow> a, b;
        bool equal;
    };
    const Case cases[] = {
        {nullptr, nullptr, true},
        {parse("1px 2px 3px #ff0000"), nullptr, false},
        {parse("1px 2px 3px #ff0000"), parse("1px 2px 3px #ff0000"), true},
        {parse("1px 2px 3px #ff0000"), nearly, true},
        {parse("1px 2px 3px #ff0000"), parse("1px 2px 4px #ff0000"), false},
        {parse("1px 2px 3px #ff0000"), parse("1px 3px 3px #ff0000"), false},
        {parse("1px 2px 3px #ff0000"), parse("1px 2px 3px #00ff00"), false},
        {parse("1px 2px 3px #ff0000"), parse("inset 1px 2px 3px #ff0000"), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Both argument orders are checked, so a null on either side is covered and the result
        // must be symmetric.
        EXPECT_EQ(VLComponent::equalBoxShadow(cases[i].a, cases[i].b), cases[i].equal) << "case " << i;
        EXPECT_EQ(VLComponent::equalBoxShadow(cases[i].b, cases[i].a), cases[i].equal) << "case " << i;
    }
}

class ComponentBoxShadowTest : public ComponentBaseTest {
protected:
    // Works on a mutable copy so the caller's dictionary stays unchanged; the size and radius are
    // set last and replace any the caller passed.
    std::shared_ptr<VLComponent> renderBox(const Page& page, const Value& styles) {
        Value style = styles.mutableCopy();
        style.asDictionary()->setObject(Value(200), "width");
        style.asDictionary()->setObject(Value(100), "height");
        style.asDictionary()->setObject(Value(20), "borderRadius");
        render(page, element("div", "_root", Value::dictionary({{"width", 750}, {"height", 1624}}),
                             {element("div", "box", style)}));
        return component(page, "box");
    }
    // The update is issued on the component thread, and the flush comes before returning so that
    // callers can read the layer straight away.
    void updateStyle(const Page& page, const std::string& ref, const Value& styles) {
        onComponentThread([&] { VLCoreBridge::callUpdateStyle(page.id(), ref, styles); });
        flush(page);
    }
    // The cast yields null for sublayers of other classes, so a plain layer added by a test is not
    // counted.
    static size_t innerLayers(const platform::Layer& layer) {
        size_t count = 0;
        for (const auto& sublayer : layer.sublayers()) {
            count += std::dynamic_pointer_cast<VLInnerLayer>(sublayer) != nullptr;
        }
        return count;
    }
};

TEST_F(ComponentBoxShadowTest, OuterShadowAppliedAndRemoved) {
    Page page = makeViewPage();
    auto box = renderBox(page, Value::dictionary());
    auto layer = box->view()->layer();
    // Read before any shadow is set: removing the shadow must bring back these values, whatever
    // they are.
    const Color ownColor = layer->shadowColor();
    const platform::Size ownOffset = layer->shadowOffset();
    const double ownRadius = layer->shadowRadius();

    updateStyle(page, "box", Value::dictionary({{"boxShadow", "4px 6px 8px #ff0000"}}));
    const double f = page.instance->pixelScaleFactor();
    EXPECT_EQ(layer->shadowColor(), Color::rgba(1, 0, 0, 1));
    EXPECT_DOUBLE_EQ(layer->shadowOffset().width, 4 * f);
    EXPECT_DOUBLE_EQ(layer->shadowRadius(), 8 * f);
    EXPECT_EQ(layer->shadowOpacity(), 1);
    // A layer that clips to its bounds would cut off a shadow falling outside them.
    EXPECT_FALSE(layer->masksToBounds());
    ASSERT_TRUE(layer->shadowPath());
    const platform::Rect bounds = box->view()->bounds();
    // With a corner radius of 10, for example, this point is 9.5·√2 ≈ 13.4 from the arc's centre
    // and so outside the path, while the middle of the top edge is inside.
    EXPECT_FALSE(layer->shadowPath()->contains({0.5, 0.5})) << "shaped like the rounded box";
    EXPECT_TRUE(layer->shadowPath()->contains({bounds.size.width / 2, 0.5}));

    updateStyle(page, "box", Value::dictionary({{"boxShadow", ""}}));
    // Applying null again after the empty style text checks that a repeated removal still leaves
    // the layer's own values in place.
    box->configBoxShadow(nullptr);
    EXPECT_EQ(layer->shadowColor(), ownColor);
    EXPECT_EQ(layer->shadowOffset().height, ownOffset.height);
    EXPECT_EQ(layer->shadowRadius(), ownRadius);
    EXPECT_EQ(layer->shadowOpacity(), 0);
    ASSERT_TRUE(layer->shadowPath());
    EXPECT_TRUE(layer->shadowPath()->contains({0.5, 0.5})) << "the plain bounds";
}

TEST_F(ComponentBoxShadowTest, InsetShadowClipsHoldsOneInnerLayerOnTopAndAnimatesItsColour) {
    Page page = makeViewPage();
    auto box = renderBox(page, Value::dictionary());
    auto layer = box->view()->layer();
    // A sublayer that is already there makes the topmost check below meaningful, as the inner
    // layer has to be placed above it.
    layer->addSublayer(platform::Layer::create());

    updateStyle(page, "box", Value::dictionary({{"boxShadow", "inset 0 0 10px rgba(255,0,0,0.5)"}}));
    EXPECT_TRUE(layer->masksToBounds());
    ASSERT_FALSE(layer->sublayers().empty());
    auto inner = std::dynamic_pointer_cast<VLInnerLayer>(layer->sublayers().back());
    ASSERT_TRUE(inner) << "the inner layer is the topmost sublayer";
    EXPECT_EQ(inner->frame().size.width, box->view()->bounds().size.width);

    updateStyle(page, "box", Value::dictionary({{"boxShadow", "inset 0 0 4px #0000ff"}}));
    EXPECT_EQ(innerLayers(*layer), 1u) << "the replaced shadow's inner layer is gone";
    // Fetched again because the variable still points to the first shadow's layer; the animation
    // below needs the one now in the tree.
    inner = std::dynamic_pointer_cast<VLInnerLayer>(layer->sublayers().back());
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->boxShadowColor(), Color::rgba(0, 0, 1, 1));

    // A colour change animates from the colour on screen.
    platform::Transaction::begin();
    // The duration belongs to the open transaction, so it is set before the colour changes and
    // ahead of the commit.
    platform::Transaction::setAnimationDuration(1);
    inner->setBoxShadowColor(Color::rgba(0, 1, 0, 1));
    platform::Transaction::commit();
    ASSERT_TRUE(inner->animationForKey(VLInnerLayer::kBoxShadowColor));
    advanceBy(0.5);
    // The presentation gives the value on screen. Half way through, a linear blend would show
    // about 0.5 green and 0.5 blue; the 0.1 limits leave room for an easing curve.
    auto shown = inner->presentation()->valueAs<Color>(VLInnerLayer::kBoxShadowColor);
    ASSERT_TRUE(shown);
    const auto rgba = shown->rgba();
    EXPECT_GT(rgba[1], 0.1);
    EXPECT_GT(rgba[2], 0.1) << "half way from blue to green";
    // This brings the time to 1.5 of a 1 second animation, so the final colour must be shown
    // exactly.
    advanceBy(1);
    EXPECT_EQ(inner->presentation()->valueAs<Color>(VLInnerLayer::kBoxShadowColor), Color::rgba(0, 1, 0, 1));
}

} // namespace
} // namespace comptest
