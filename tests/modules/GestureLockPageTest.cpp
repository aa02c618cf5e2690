// The "vell-lockview" component in a Vue page on the real engine: its attributes reach the lock, its
// events reach the page's listeners, the page's methods reach the lock, and the screen's capture state
// reaches the page until the component is torn down.
#include "modules/lockview/VellGestureView.h"
#include "platform/foundation/Screen.h"
#include "tests/modules/NativeModulesTestSupport.h"

#include <gtest/gtest.h>

namespace {

using platform::Point;
using platform::Value;

// A 300 × 300 lock (600 page units at the viewport's 750) at the page's top left, listening to its
// three events.
constexpr const char* kLockPage =
    "h('div', { style: { width: 750 } }, [el('vell-lockview', 'lock', { width: 600, height: 600 }, {"
    " onOnStart: () => note('start', ''),"
    " onOnComplete: (e) => note('complete', e.text),"
    " onOnCaptured: (e) => note('captured', e.status) })])";

class GestureLockPageTest : public modtest::ModulesPageTest {
protected:
    std::shared_ptr<VellGestureView> openLock(const Value& attrs) {
        openPage(kLockPage, Value::dictionary({{"lock", attrs}}));
        std::vector<std::shared_ptr<VellGestureView>> found;
        EXPECT_TRUE(pumpUntil(
            [&] {
                found = components<VellGestureView>();
                return found.size() == 1 && found[0]->gestureView() && !found[0]->gestureView()->buttons().empty();
            },
            30));
        return found.empty() ? nullptr : found[0];
    }

    // A button's centre in the window.
    Point centre(const GestureView& lock, int tag) const {
        const auto& button = lock.buttons()[static_cast<size_t>(tag - 1)];
        const platform::Rect frame = button->convertRectTo(button->bounds(), nullptr);
        return Point(frame.midX(), frame.midY());
    }

    void drawThrough(const GestureView& lock, const std::vector<int>& tags) {
        touches_->down(0, centre(lock, tags.front()));
        for (size_t i = 1; i < tags.size(); ++i) {
            const Point from = centre(lock, tags[i - 1]), to = centre(lock, tags[i]);
            for (int s = 1; s <= 12; ++s) {
                touches_->move(0, Point(from.x + (to.x - from.x) * s / 12, from.y + (to.y - from.y) * s / 12));
            }
        }
        touches_->up(0);
        flushPage();
    }
};

TEST_F(GestureLockPageTest, ThePagesListenersHearTheStartAndThePatternAndItsMethodsReachTheLock) {
    auto component = openLock(Value::dictionary({{"selectColor", "#0000FF"}, {"lineWidth", 3}, {"ratio", "0.6"}}));
    ASSERT_TRUE(component);
    const std::shared_ptr<GestureView> lock = component->gestureView();
    EXPECT_EQ(lock->frame().size, (platform::Size{300, 300}));
    EXPECT_EQ(lock->selectColor(), "#0000FF");
    EXPECT_EQ(lock->lineWidth(), "3") << "a number arrives as its text";
    EXPECT_EQ(lock->ratio(), "0.6");
    EXPECT_EQ(lock->buttons()[0]->frame(), platform::Rect(5, 5, 58, 58));

    drawThrough(*lock, {1, 2, 3, 5, 7, 8, 9});
    ASSERT_TRUE(waitForNote("complete"));
    EXPECT_EQ(notesNamed("start"), std::vector<std::string>{""});
    EXPECT_EQ(notesNamed("complete"), std::vector<std::string>{"1235789"});

    callElement("lock", "error");
    EXPECT_TRUE(lock->isError());
    EXPECT_TRUE(modtest::isColour(pixelAt(*snapshot(), centre(*lock, 5)), 0xF3323B));
    callElement("lock", "clear");
    EXPECT_TRUE(lock->selectbtns().empty());
    EXPECT_FALSE(lock->isError());

    // An update changes the settings the next pattern is drawn with.
    setAttributes("lock", Value::dictionary({{"selectColor", "#00FF00"}}));
    EXPECT_EQ(lock->selectColor(), "#00FF00");
    EXPECT_EQ(lock->ratio(), "0.6");
    drawThrough(*lock, {4, 5});
    ASSERT_TRUE(pumpUntil([&] { return notesNamed("complete").size() == 2; }, 5));
    EXPECT_EQ(notesNamed("complete").back(), "45");
    EXPECT_TRUE(modtest::isColour(pixelAt(*snapshot(), centre(*lock, 4)), 0x00FF00));
}

TEST_F(GestureLockPageTest, HiddenDrawingStillReportsAndThePresetIsNeverLogged) {
    // Up to info, the level of the component's own lines (the engine's debug traces of the bridge print
    // whole element records, every attribute included).
    VLLog::setLogLevel(VLLogLevelInfo);
    auto component = openLock(Value::dictionary({{"defaultSelected", "3,6,9,8"}, {"inStealthWithEventMode", "true"}}));
    ASSERT_TRUE(component);
    const std::shared_ptr<GestureView> lock = component->gestureView();
    ASSERT_EQ(lock->selectbtns().size(), 4u) << "the preset is selected, unseen";

    drawThrough(*lock, {7, 4, 1, 2});
    ASSERT_TRUE(waitForNote("complete"));
    EXPECT_EQ(notesNamed("start").size(), 1u);
    EXPECT_EQ(notesNamed("complete"), std::vector<std::string>{"7412"});
    auto picture = snapshot();
    for (int tag : {7, 4, 1, 2}) {
        EXPECT_TRUE(modtest::isColour(pixelAt(*picture, centre(*lock, tag)), 0xc5c5c5)) << tag;
    }

    // The attributes are logged, the preset's value left out.
    EXPECT_TRUE(logged("VellGestureView attributes:")) << ::testing::PrintToString(logLines());
    EXPECT_TRUE(logged(VellGestureView::kHiddenValue));
    for (const std::string& line : logLines()) {
        EXPECT_EQ(line.find("3,6,9,8"), std::string::npos) << line;
    }
}

TEST_F(GestureLockPageTest, TheScreensCaptureStateReachesThePageUntilTheComponentIsTornDown) {
    std::shared_ptr<VellGestureView> component = openLock(Value::dictionary());
    ASSERT_TRUE(component);
    platform::Screen::main().setCaptured(true);
    ASSERT_TRUE(waitForNote("captured"));
    platform::Screen::main().setCaptured(false);
    ASSERT_TRUE(pumpUntil([&] { return notesNamed("captured").size() == 2; }, 5));
    EXPECT_EQ(notesNamed("captured"), (std::vector<std::string>{"true", "false"}));
    EXPECT_EQ(loggedCount(VellGestureView::kRecordingStarted), 1u);
    EXPECT_EQ(loggedCount(VellGestureView::kRecordingStopped), 1u);

    // Torn down while something still holds it, the component hears no more changes.
    instance_->destroyInstance();
    instance_.reset();
    flushPage();
    platform::Screen::main().setCaptured(true);
    flushPage();
    EXPECT_EQ(loggedCount(VellGestureView::kRecordingStarted), 1u);
    EXPECT_FALSE(component->gestureView());
}

} // namespace
