// The "switch" element: its fixed size, the flip it reports and the attributes the page sets.
#include "platform/testing/TouchInjector.h"
#include "tests/engine-components/InputTestSupport.h"

#include "engine/components/input/VLSwitchView.h"

namespace inputtest {
namespace {

using platform::Value;

class SwitchTest : public InputTest {
protected:
    // The view's middle is worked out in its own coordinates and converted with a null target,
    // which gives the point handed to the window's injector. settle() runs before returning, so
    // callers can check the state and the sent events straight away.
    void tap(const std::shared_ptr<VLSwitchComponent>& component) {
        auto view = component->view();
        const platform::Rect bounds = view->bounds();
        const platform::Point centre = view->convertPointTo({bounds.size.width / 2, bounds.size.height / 2}, nullptr);
        platform::TouchInjector(window_, time_).tap(centre);
        settle();
    }
};

TEST_F(SwitchTest, IsFiftyOneByThirtyOnePointsWhateverThePageSays) {
    Page page = makePage(2);
    render(page,
           body({node("switch", "sized", Value::dictionary({{"width", 300}, {"height", 90}}), Value::dictionary()),
                 node("switch", "plain", Value::dictionary(), Value::dictionary())}));
    // The first switch asks for 300 by 90 and the second asks for nothing. Both must come out at
    // 51 by 31 in the layout result as well as in the view's frame.
    for (const char* ref : {"sized", "plain"}) {
        EXPECT_EQ(switchComponent(page, ref)->calculatedFrame().size, platform::Size(51, 31)) << ref;
        EXPECT_EQ(switchComponent(page, ref)->view()->frame().size, platform::Size(51, 31)) << ref;
    }
}

TEST_F(SwitchTest, AFlipReportsTheNewStateWhileListenedAndKeepsThePagesChecked) {
    Page page = makePage();
    render(page, body({node("switch", "heard", Value::dictionary(), Value::dictionary(), {"change"}),
                       node("switch", "unheard", Value::dictionary(), Value::dictionary())}));
    auto heard = switchComponent(page, "heard");
    tap(heard);
    EXPECT_TRUE(heard->switchView()->isOn());
    auto changes = sentOn(page, "change");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0]["ref"], Value("heard"));
    EXPECT_EQ(changes[0]["params"]["value"], Value(true));
    EXPECT_EQ(changes[0]["domChanges"], Value::dictionary({{"attrs", Value::dictionary({{"checked", true}})}}));
    EXPECT_FALSE(heard->checked()) << "the page's value stays until the page sets it";

    // The component's own value is still false here while the view is on. The false reported by
    // this tap therefore shows that a flip starts from what the view shows, as a flip of the
    // page's value would report true again.
    tap(heard);
    changes = sentOn(page, "change");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1]["params"]["value"], Value(false));

    // With no "change" listener the view still flips, but the page's event count stays at the two
    // from the other switch.
    tap(switchComponent(page, "unheard"));
    EXPECT_TRUE(switchComponent(page, "unheard")->switchView()->isOn());
    EXPECT_EQ(sentOn(page, "change").size(), 2u);
}

TEST_F(SwitchTest, AttributesAtCreationAndInOneUpdate) {
    Page page = makePage();
    // The value is given as the string "true" here and as a boolean in the updates below; both
    // forms must be understood. Colours come back with components from 0 to 1, so "#ff0000" is
    // rgba(1, 0, 0).
    render(page, body({node("switch", "field", Value::dictionary(),
                            Value::dictionary({{"checked", "true"}, {"onTintColor", "#ff0000"}}))}));
    auto component = switchComponent(page, "field");
    auto view = component->switchView();
    EXPECT_TRUE(view->isOn());
    EXPECT_TRUE(view->isEnabled());
    EXPECT_EQ(view->onTintColor(), platform::Color::rgba(1, 0, 0));
    EXPECT_TRUE(view->isAccessibilityElement());

    updateAttributes(page, "field", Value::dictionary({{"checked", false}, {"disabled", true}}));
    EXPECT_FALSE(view->isOn());
    EXPECT_FALSE(view->isEnabled());
    updateAttributes(
        page, "field",
        Value::dictionary(
            {{"checked", true}, {"disabled", false}, {"thumbTintColor", "#0000ff"}, {"tintColor", "#00ff00"}}));
    EXPECT_TRUE(view->isOn());
    EXPECT_TRUE(view->isEnabled());
    EXPECT_EQ(view->thumbTintColor(), platform::Color::rgba(0, 0, 1));
    EXPECT_EQ(view->tintColor(), platform::Color::rgba(0, 1, 0));
    EXPECT_TRUE(component->checked());

    // A disabled switch takes no flip.
    updateAttributes(page, "field", Value::dictionary({{"disabled", true}}));
    // The switch was left on by the previous update, so a tap that got through would turn it off
    // and fail the next check.
    tap(component);
    EXPECT_TRUE(view->isOn());
}

} // namespace
} // namespace inputtest
