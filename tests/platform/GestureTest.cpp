// Touches and recognisers with synthetic touches in virtual time: tap, long press, swipe direction, pan
// translation, a tap waiting for a pan to fail, simultaneity by delegate, a refused touch, a custom
// recogniser with two fingers, touches cancelled in the view, and a button's touch up inside.

#include "tests/platform/UiTestSupport.h"

#include "platform/testing/TouchInjector.h"
#include "platform/ui/Button.h"
#include "platform/ui/Event.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Touch.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using State = GestureRecognizer::State;

// A view that records the touches that reach it.
class TouchLogView : public View {
public:
    // Kept in order of arrival, so a test can tell a touch that ended from one that a recogniser
    // took away.
    std::vector<std::string> calls;
    void touchesBegan(const TouchSet&, const Event&) override { calls.push_back("began"); }
    void touchesMoved(const TouchSet&, const Event&) override { calls.push_back("moved"); }
    void touchesEnded(const TouchSet&, const Event&) override { calls.push_back("ended"); }
    void touchesCancelled(const TouchSet&, const Event&) override { calls.push_back("cancelled"); }
};

// Puts a logging view into a shown window and drives it with injected touches. Points given to the
// injector are in the window, while the recognisers are asked for places in the target.
class GestureTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        root = controller("root");
        window = showWindow(root);
        target = std::make_shared<TouchLogView>();
        // With this origin the window point (100, 150), used by most tests, is (50, 50) in the
        // target.
        target->setFrame(Rect(50, 100, 200, 200));
        root->view()->addSubview(target);
        // The injector is given the fixture's clock, so its waits advance the time that the
        // recognisers' timers see.
        touches = std::make_unique<TouchInjector>(window, time_);
    }
    // Records the states the recogniser's targets hear.
    std::shared_ptr<std::vector<State>> watch(const std::shared_ptr<GestureRecognizer>& recognizer) {
        // The action and the test share the vector, so it stays valid for as long as either of
        // them holds it. It only holds what the actions are told: a recogniser that fails leaves
        // it empty.
        auto states = std::make_shared<std::vector<State>>();
        recognizer->addAction([states](GestureRecognizer& r) { states->push_back(r.state()); });
        return states;
    }

    std::shared_ptr<uitest::LoggingController> root;
    std::shared_ptr<Window> window;
    std::shared_ptr<TouchLogView> target;
    std::unique_ptr<TouchInjector> touches;
};

TEST_F(GestureTest, TapRecognisesOnLiftAndFailsPastTenPoints) {
    auto tap = std::make_shared<TapGestureRecognizer>();
    target->addGestureRecognizer(tap);
    auto states = watch(tap);
    Point where;
    // A second action on the same recogniser; it runs beside the one added by watch, while the
    // touch's place can still be read.
    tap->addAction([&](GestureRecognizer& r) { where = r.locationInView(target.get()); });
    touches->tap(Point(100, 150));
    EXPECT_EQ(*states, (std::vector<State>{State::Ended}));
    EXPECT_EQ(where, Point(50, 50));
    EXPECT_EQ(tap->state(), State::Possible); // reset after the last touch
    // A tap recogniser cancels the view's touches when it recognises.
    EXPECT_EQ(target->calls, (std::vector<std::string>{"began", "cancelled"}));

    states->clear();
    touches->down(0, Point(100, 150));
    // 11 points from the touch-down, just past what a tap tolerates.
    touches->move(0, Point(111, 150));
    touches->up(0);
    EXPECT_TRUE(states->empty());
    // Without cancelling, the view hears the lift itself.
    tap->setCancelsTouchesInView(false);
    target->calls.clear();
    touches->wait(1);
    touches->tap(Point(100, 150));
    EXPECT_EQ(target->calls, (std::vector<std::string>{"began", "ended"}));
}

TEST_F(GestureTest, LongPressBeginsAfterHalfASecondOfTheClock) {
    auto press = std::make_shared<LongPressGestureRecognizer>();
    target->addGestureRecognizer(press);
    auto states = watch(press);
    touches->down(0, Point(100, 150));
    // The two waits bracket the threshold: nothing at 0.45 s, begun by 0.55 s.
    touches->wait(0.45);
    EXPECT_TRUE(states->empty());
    touches->wait(0.1);
    EXPECT_EQ(*states, (std::vector<State>{State::Began}));
    touches->move(0, Point(130, 150)); // moving after it began changes it
    touches->up(0);
    EXPECT_EQ(*states, (std::vector<State>{State::Began, State::Changed, State::Ended}));

    // Lifting early, or moving too far first, fails it.
    states->clear();
    // Two failures in a row: a lift after 0.3 s, then a move of 15 points before the time is up.
    // The full second of waiting after that move shows that the press does not begin late.
    touches->longPress(Point(100, 150), 0.3);
    touches->down(0, Point(100, 150));
    touches->move(0, Point(100, 165));
    touches->wait(1);
    touches->up(0);
    EXPECT_TRUE(states->empty());
}

TEST_F(GestureTest, SwipeRecognisesOnlyItsDirection) {
    struct Case {
        Point to;
        const char* direction;
    };
    // From the start at (170, 200) the straight cases cover 70 points sideways or 80 up or down.
    // The last one goes 30 right and 30 down, favouring neither axis.
    const Case cases[] = {
        {{100, 200}, "left"}, {{240, 200}, "right"}, {{170, 120}, "up"}, {{170, 280}, "down"}, {{200, 230}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.direction);
        std::vector<std::string> heard;
        std::vector<std::shared_ptr<SwipeGestureRecognizer>> swipes;
        // All four directions listen to the same touch, so a recogniser that answers to the wrong
        // one shows up in heard. Only the first pair names its type; the rest are converted to it.
        for (auto [bits, name] : {std::pair{SwipeGestureRecognizer::Up, "up"},
                                  {SwipeGestureRecognizer::Down, "down"},
                                  {SwipeGestureRecognizer::Right, "right"},
                                  {SwipeGestureRecognizer::Left, "left"}}) {
            auto swipe = std::make_shared<SwipeGestureRecognizer>();
            swipe->setDirection(bits);
            // The action keeps its own copy of the name, since a structured binding cannot be
            // captured by a lambda before C++20.
            std::string label = name;
            swipe->addAction([&heard, label](GestureRecognizer&) { heard.push_back(label); });
            target->addGestureRecognizer(swipe);
            swipes.push_back(swipe);
        }
        touches->wait(1);
        touches->swipe(Point(170, 200), c.to);
        EXPECT_EQ(heard, *c.direction ? std::vector<std::string>{c.direction} : std::vector<std::string>{});
        for (const auto& swipe : swipes) {
            // The actions refer to heard, which dies with this iteration. A recogniser left on the
            // target would write to it during the next case.
            target->removeGestureRecognizer(swipe);
        }
    }
    // Too slow is no swipe.
    auto swipe = std::make_shared<SwipeGestureRecognizer>();
    target->addGestureRecognizer(swipe);
    auto states = watch(swipe);
    // The 100 points are more than the 70 that suffice for the sideways cases above, so the length
    // of the path is not what stops this one.
    touches->swipe(Point(100, 200), Point(200, 200), 1.0, 10);
    EXPECT_TRUE(states->empty());
}

TEST_F(GestureTest, PanTranslatesFromTheTouchDownPlaceAfterTheHysteresis) {
    auto pan = std::make_shared<PanGestureRecognizer>();
    target->addGestureRecognizer(pan);
    auto states = watch(pan);
    std::vector<Point> translations;
    pan->addAction([&](GestureRecognizer&) { translations.push_back(pan->translationInView(target.get())); });
    touches->down(0, Point(100, 150));
    // 6 points are too few to begin; the next move brings the total to 12.
    touches->move(0, Point(106, 150));
    EXPECT_TRUE(states->empty()); // within the 10-point hysteresis
    touches->move(0, Point(112, 150));
    touches->wait(0.1);
    touches->move(0, Point(160, 190));
    touches->up(0);
    EXPECT_EQ(*states, (std::vector<State>{State::Began, State::Changed, State::Ended}));
    ASSERT_EQ(translations.size(), 3u);
    // The whole 12 points count, not just the 2 past the hysteresis. The last entry is heard at
    // the lift and still holds the full (60, 40), so the end does not reset the translation before
    // the actions run.
    EXPECT_EQ(translations[0], Point(12, 0));
    EXPECT_EQ(translations[2], Point(60, 40));
    // Lifting without moving fails it; the targets hear nothing.
    states->clear();
    touches->tap(Point(100, 150));
    EXPECT_TRUE(states->empty());
}

// A pan that notes the tap's state when its own touches end.
class WatchingPan : public PanGestureRecognizer {
public:
    std::shared_ptr<GestureRecognizer> watched;
    std::vector<State> seen;
    void touchesEnded(const TouchSet& touches, const Event& event) override {
        // Read before the base class handles the lift. That call makes the pan fail, which
        // releases the waiting tap, so afterwards the state would no longer show whether the tap
        // had waited.
        seen.push_back(watched->state());
        PanGestureRecognizer::touchesEnded(touches, event);
    }
};

TEST_F(GestureTest, ATapWaitsForAPanToFail) {
    auto tap = std::make_shared<TapGestureRecognizer>();
    auto pan = std::make_shared<WatchingPan>();
    pan->watched = tap;
    target->addGestureRecognizer(tap); // the tap hears the lift first
    target->addGestureRecognizer(pan);
    auto taps = watch(tap);
    auto pans = watch(pan);
    touches->tap(Point(100, 150));
    // No requirement: the tap recognised at once, and that failed the pan before it heard the lift.
    EXPECT_EQ(*taps, (std::vector<State>{State::Ended}));
    EXPECT_TRUE(pan->seen.empty());
    // The same tap is now held back: its own lift is not enough, and it recognises only once the
    // pan has failed at that lift. The order in which the two were added stays as it was, so the
    // requirement alone makes the difference.
    tap->requireToFail(pan);
    taps->clear();
    pan->seen.clear();
    touches->wait(1);
    touches->tap(Point(100, 150));
    EXPECT_EQ(pan->seen, (std::vector<State>{State::Possible})); // still waiting when the pan failed
    EXPECT_EQ(*taps, (std::vector<State>{State::Ended}));
    EXPECT_TRUE(pans->empty());
    taps->clear();
    // A pan that recognises makes the waiting tap fail.
    touches->down(0, Point(100, 150));
    // The finger is never more than 10 points from where it came down. The first test needs 11 to
    // break a tap, so here it is the pan, beginning on the last move, that makes the tap fail.
    touches->move(0, Point(108, 150));
    touches->move(0, Point(100, 150));
    touches->wait(0.1);
    touches->move(0, Point(100, 160));
    touches->up(0);
    EXPECT_TRUE(taps->empty());
    // Needs no clearing beforehand: pans was still empty after the taps above, so whatever it
    // holds comes from this drag.
    EXPECT_FALSE(pans->empty());
}

TEST_F(GestureTest, RecognisersExcludeEachOtherUnlessADelegateAllowsBoth) {
    struct Both : GestureRecognizerDelegate {
        bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override { return true; }
    };
    auto inner = std::make_shared<TapGestureRecognizer>();
    auto outer = std::make_shared<TapGestureRecognizer>();
    // One recogniser sits on the target and one on its superview, so a touch in the target is
    // offered to both.
    target->addGestureRecognizer(inner);
    root->view()->addGestureRecognizer(outer);
    auto innerStates = watch(inner);
    auto outerStates = watch(outer);
    touches->tap(Point(100, 150));
    EXPECT_EQ(innerStates->size(), 1u); // the innermost is asked first
    EXPECT_TRUE(outerStates->empty());
    auto both = std::make_shared<Both>();
    // Only the outer one gets a delegate; consent from one side of the pair is enough for both to
    // recognise.
    outer->setDelegate(both);
    touches->wait(1);
    touches->tap(Point(100, 150));
    // The counts run over both taps: the inner one recognised each time, the outer one only the
    // second.
    EXPECT_EQ(innerStates->size(), 2u);
    EXPECT_EQ(outerStates->size(), 1u);
}

TEST_F(GestureTest, ARefusedTouchNeverReachesTheRecogniser) {
    struct Refuse : GestureRecognizerDelegate {
        int asked = 0;
        bool shouldReceiveTouch(GestureRecognizer&, Touch&) override {
            ++asked;
            return false;
        }
    };
    auto tap = std::make_shared<TapGestureRecognizer>();
    auto refuse = std::make_shared<Refuse>();
    tap->setDelegate(refuse);
    target->addGestureRecognizer(tap);
    auto states = watch(tap);
    touches->tap(Point(100, 150));
    EXPECT_TRUE(states->empty());
    EXPECT_EQ(refuse->asked, 1); // once per touch, at touch-down
    // Refusing concerns the recogniser alone. The view still gets the touch, and since no tap is
    // recognised the touch ends normally and is not cancelled.
    EXPECT_EQ(target->calls, (std::vector<std::string>{"began", "ended"}));
}

// Recognises when a second finger comes down; the platform fails it when fingers lift before that.
class TwoFingerRecognizer : public GestureRecognizer {
public:
    void touchesBegan(const TouchSet&, const Event& event) override {
        // Both counts must be 2: the touches this recogniser holds and those of the whole event. A
        // third finger elsewhere in the event would therefore keep it from recognising.
        if (numberOfTouches() == 2 && event.allTouches().size() == 2) {
            setState(State::Ended);
        }
    }
};

TEST_F(GestureTest, ACustomRecogniserSetsItsOwnStateWithTwoFingers) {
    auto two = std::make_shared<TwoFingerRecognizer>();
    target->addGestureRecognizer(two);
    auto states = watch(two);
    // One finger never satisfies the condition, and the state is back at Possible after the lift,
    // ready for the next attempt.
    touches->tap(Point(100, 150));
    EXPECT_TRUE(states->empty());
    EXPECT_EQ(two->state(), State::Possible);
    touches->down(0, Point(100, 150));
    touches->down(1, Point(140, 150));
    // Checked while both fingers are still down: the second touch-down recognises, not the lift.
    EXPECT_EQ(*states, (std::vector<State>{State::Ended}));
    // The location is the middle of the fingers: (50, 50) and (90, 50) in the target give (70,
    // 50).
    EXPECT_EQ(two->locationInView(target.get()), Point(70, 50));
    touches->up(0);
    touches->up(1);
    EXPECT_EQ(two->state(), State::Possible);
}

TEST_F(GestureTest, AButtonSendsTouchUpInsideFromRealTouches) {
    auto button = Button::create(Rect(10, 400, 100, 44));
    button->setTitle("Go");
    button->setTitle("Going", Button::Highlighted);
    root->view()->addSubview(button);
    std::vector<std::string> events;
    // Noting the title here shows that the button is already highlighted when its touch-down
    // action runs.
    button->addAction([&](Button& b) { events.push_back("down " + b.currentTitle()); }, Button::TouchDown);
    button->addAction([&](Button&) { events.push_back("inside"); }, Button::TouchUpInside);
    button->addAction([&](Button&) { events.push_back("outside"); }, Button::TouchUpOutside);
    touches->tap(Point(50, 420));
    touches->down(0, Point(50, 420));
    // The button spans y from 400 to 444, so the finger lifts 156 points below its lower edge. The
    // touch still belongs to the button, which reports the lift as outside.
    touches->move(0, Point(50, 600));
    touches->up(0);
    EXPECT_EQ(events, (std::vector<std::string>{"down Going", "inside", "down Going", "outside"}));
    EXPECT_EQ(button->currentTitle(), "Go");
    button->setEnabled(false);
    // A disabled button sends nothing, not even the touch-down, so the count stays at the four
    // events from before.
    touches->tap(Point(50, 420));
    EXPECT_EQ(events.size(), 4u);
}

} // namespace
} // namespace platform
