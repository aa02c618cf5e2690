// Events of components: what each recogniser sends the page script, in page units, through the bridge
// manager; stop propagation; the recognisers' delegate answers; appear/disappear served by a scroller.
#include "tests/engine-component/EventsTestSupport.h"

#include "engine/component/events/VLEventManager.h"
#include "engine/component/events/VLGestureTags.h"
#include "engine/component/events/VLTouchGestureRecognizer.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/view/VLView.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/ScreenEdgePanGestureRecognizer.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"
#include "tests/support/engine-component/EventFakes.h"
#include "tests/support/engine-runtime/FakeHandlers.h"
#include "tests/support/engine-runtime/RunLoopThread.h"

#include <atomic>
#include <gmock/gmock.h>

namespace comptest {
namespace {

using platform::Point;
using platform::Value;

// Shared fixture for the event tests. A test builds a page, drives touches_ with window points and
// reads back what reached bridge_ through sent(). That list accumulates, so a second check in the
// same test also counts the events sent earlier.
class ComponentEventsTest : public EventsTest {
protected:
    // A page with one box 100 × 50 points at window (20, 40) listening to `events`.
    Page boxPage(std::vector<std::string> events, const Value& attr = Value::dictionary()) {
        Page page = makeEventPage();
        // The box is rendered in page units, (40, 60, 200, 100), while the frame set below is in
        // points relative to the root view. At y 30 inside a root that starts 10 points down, the
        // box covers window x 20 to 120 and y 40 to 90, so touch points in the tests must fall in
        // that range to hit it.
        render(page, node("div", "_root", box(0, 0, 750, 1604), {},
                          {node("div", "box", box(40, 60, 200, 100), std::move(events), {}, attr)}));
        // The layout core of this test binary converts page units for its own screen: the frame is put
        // exactly where the page's scale of 0.5 would lay it out.
        component(page, "box")->view()->setFrame(platform::Rect(20, 30, 100, 50));
        return page;
    }
};

// Two coordinate systems meet in one position: x and y are the box's frame in the window, pageX
// and pageY are the tap measured from the root view. The box at window (20, 40) therefore gives 40
// and 80, doubled by the page's scale of 0.5.
TEST_F(ComponentEventsTest, TapSendsTheFrameInTheWindowAndTheTapInTheRootViewInPageUnits) {
    Page page = boxPage({"click"});
    auto target = component(page, "box");
    ASSERT_TRUE(target->tapGesture());
    EXPECT_EQ(target->tapGesture()->view(), target->view());

    // The clock is read in microseconds and divided down to milliseconds on both sides of the tap,
    // so the event's time stamp can be bracketed without knowing its exact value.
    const double before = static_cast<double>(time_.clock().wallMicros()) / 1000.0;
    touches_->tap(Point(50, 60));
    const double after = static_cast<double>(time_.clock().wallMicros()) / 1000.0;
    auto clicks = sent("click");
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0]["instanceId"].stringValue(), page.id());
    EXPECT_EQ(clicks[0]["ref"].stringValue(), "box");
    const Value position = clicks[0]["params"]["position"];
    EXPECT_DOUBLE_EQ(position["x"].doubleValue(), 40);
    EXPECT_DOUBLE_EQ(position["y"].doubleValue(), 80);
    EXPECT_DOUBLE_EQ(position["width"].doubleValue(), 200);
    EXPECT_DOUBLE_EQ(position["height"].doubleValue(), 100);
    // The root view starts 10 points down: (50, 50) there, twice that in page units.
    EXPECT_DOUBLE_EQ(position["pageX"].doubleValue(), 100);
    EXPECT_DOUBLE_EQ(position["pageY"].doubleValue(), 100);
    // The time stamp is the wall clock's milliseconds since 1970.
    EXPECT_GE(clicks[0]["params"]["timestamp"].doubleValue(), before);
    EXPECT_LE(clicks[0]["params"]["timestamp"].doubleValue(), after);

    // A zero frame sends an empty position.
    target->view()->setFrame(platform::Rect());
    // The handler is called directly because a view without any area gives a tap nothing to land
    // on.
    target->onClick(*target->tapGesture());
    clicks = sent("click");
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[1]["params"]["position"], Value::dictionary());

    // Removing the listener takes the recogniser off the view.
    auto tap = target->tapGesture();
    removeEvent(page, "box", "click");
    EXPECT_FALSE(target->tapGesture());
    EXPECT_FALSE(tap->view());
}

// Covers how an event is assembled: a time stamp is supplied by default, the caller's parameters
// override it, and handler arguments are looked up by event name.
TEST_F(ComponentEventsTest, FiringPutsTheTimestampFirstLetsParametersWinAndCarriesHandlerArguments) {
    Page page = boxPage({});
    auto target = component(page, "box");
    // The arguments are stored for "custom" only, which is why the "other" event below must arrive
    // without any handlerArguments.
    target->_addEventParams(Value::dictionary({{"custom", Value::array({1, "two"})}}));
    target->fireEvent("custom", Value::dictionary({{"timestamp", 5}, {"a", 1}}),
                      Value::dictionary({{"attrs", Value::dictionary()}}));
    target->fireEvent("other", Value());
    auto custom = sent("custom");
    ASSERT_EQ(custom.size(), 1u);
    // Comparing the whole dictionary shows that the caller's 5 replaced the default time stamp and
    // that nothing else was added.
    EXPECT_EQ(custom[0]["params"], Value::dictionary({{"timestamp", 5}, {"a", 1}}));
    EXPECT_EQ(custom[0]["domChanges"], Value::dictionary({{"attrs", Value::dictionary()}}));
    EXPECT_EQ(custom[0]["handlerArguments"], Value::array({1, "two"}));
    auto other = sent("other");
    ASSERT_EQ(other.size(), 1u);
    EXPECT_TRUE(other[0]["params"]["timestamp"].isDouble());
    EXPECT_FALSE(other[0]["handlerArguments"]);

    // A copy made from a recycle-list template sends its events under the template's ref.
    Page list = makeEventPage();
    render(list, node("div", "_root", box(0, 0, 750, 1604), {}, {node("tpl", "template", box(0, 0, 100, 100))}));
    auto original = component(list, "template");
    std::shared_ptr<VLComponent> copy;
    // The copy is made on the component thread, and the call must have finished before the next
    // line uses copy.
    onComponentThread([&] { copy = original->copyWithZone(); });
    // The copy needs a ref of its own for this test to mean anything; if both refs were equal, the
    // check on the sent event could not tell which one was used.
    ASSERT_NE(copy->ref(), "template");
    copy->fireEvent("copied", Value());
    ASSERT_EQ(sent("copied").size(), 1u);
    EXPECT_EQ(sent("copied")[0]["ref"].stringValue(), "template");
}

// One "swipe" listener sets up four recognisers, one for each direction, in the order up, down,
// right, left.
TEST_F(ComponentEventsTest, SwipeNamesItsDirectionAndKeepsItsRecognisersIdentifier) {
    Page page = boxPage({"swipe"});
    auto target = component(page, "box");
    ASSERT_EQ(target->swipeGestures().size(), 4u);
    const unsigned directions[] = {platform::SwipeGestureRecognizer::Up, platform::SwipeGestureRecognizer::Down,
                                   platform::SwipeGestureRecognizer::Right, platform::SwipeGestureRecognizer::Left};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(target->swipeGestures()[i]->direction(), directions[i]);
    }

    // Both swipes run from x 110 to x 30 and start inside the box, so the same left recogniser
    // handles each of them.
    touches_->swipe(Point(110, 60), Point(30, 60));
    touches_->wait(1);
    touches_->swipe(Point(110, 70), Point(30, 70));
    auto swipes = sent("swipe");
    ASSERT_EQ(swipes.size(), 2u);
    for (const auto& swipe : swipes) {
        EXPECT_EQ(swipe["params"]["direction"].stringValue(), "left");
        ASSERT_EQ(swipe["params"]["changedTouches"].count(), 1u);
    }
    const Value first = swipes[0]["params"]["changedTouches"][0];
    EXPECT_TRUE(first["identifier"]);
    // The identifier belongs to the recogniser and survives from one swipe to the next, unlike the
    // long press and pan below, where each new gesture takes the next number.
    EXPECT_EQ(first["identifier"], swipes[1]["params"]["changedTouches"][0]["identifier"]);
    // Window point and root-view point, each in page units.
    EXPECT_DOUBLE_EQ(first["pageY"].doubleValue(), first["screenY"].doubleValue() - 20);
}

// Two presses give exactly two events, so the end of a press sends nothing. Identifiers are
// compared relative to the first because the counter's starting value is not fixed by this test.
TEST_F(ComponentEventsTest, LongPressFiresWhenItBeginsAndTheNextPressGetsANewIdentifier) {
    Page page = boxPage({"longpress"});
    touches_->longPress(Point(50, 60));
    touches_->longPress(Point(50, 60));
    auto presses = sent("longpress");
    ASSERT_EQ(presses.size(), 2u);
    const int64_t first = presses[0]["params"]["changedTouches"][0]["identifier"].integerValue();
    EXPECT_EQ(presses[1]["params"]["changedTouches"][0]["identifier"].integerValue(), first + 1);
}

// Pans on the box: what each set of listeners receives, as (event, state) in order.
struct PanCase {
    const char* name;
    std::vector<std::string> events;
    Point from;
    Point to;
    std::vector<std::string> expected; // "event:state", the state empty for pan events
};

class PanTable : public ComponentEventsTest, public ::testing::WithParamInterface<PanCase> {};

// Each pan is made in 3 steps. The first step yields the start events, the other two yield the
// moves, and lifting the finger yields the end, which is why a full sequence has one start, two
// moves and one end for each listener.
TEST_P(PanTable, EventsFollowTheListenersAndTheAxisAtTheStart) {
    const PanCase& c = GetParam();
    Page page = boxPage(c.events);
    touches_->pan(c.from, c.to, 0.3, 3);
    std::vector<std::string> got;
    // Every event on the bridge is walked, not just one type, because the interleaving of the
    // horizontal and vertical listeners is part of what is checked. An unexpected event also makes
    // the comparison fail.
    for (const auto& event : bridge_->events()) {
        got.push_back(event["type"].stringValue() + ":" + event["params"]["state"].string());
    }
    EXPECT_EQ(got, c.expected) << c.name;
}

// The distance covered decides the axis. The first row moves 6 across and 36 down, so a horizontal
// listener gets nothing. The second moves 60 across and 12 down: only the horizontal start is
// sent, yet both listeners get the moves and the end. The third moves 45 each way and gets both
// starts.
INSTANTIATE_TEST_SUITE_P(
    Pans, PanTable,
    ::testing::Values(PanCase{"vertical pan, horizontal listener: the pan does not begin",
                              {"horizontalpan"},
                              Point(50, 50),
                              Point(56, 86),
                              {}},
                      PanCase{"both axes, mostly horizontal: only the horizontal start",
                              {"horizontalpan", "verticalpan"},
                              Point(30, 50),
                              Point(90, 62),
                              {"horizontalpan:start", "horizontalpan:move", "verticalpan:move", "horizontalpan:move",
                               "verticalpan:move", "horizontalpan:end", "verticalpan:end"}},
                      PanCase{"both axes, diagonal: both starts",
                              {"horizontalpan", "verticalpan"},
                              Point(30, 45),
                              Point(75, 90),
                              {"horizontalpan:start", "verticalpan:start", "horizontalpan:move", "verticalpan:move",
                               "horizontalpan:move", "verticalpan:move", "horizontalpan:end", "verticalpan:end"}},
                      PanCase{"pan events in their states",
                              {"panstart", "panmove", "panend"},
                              Point(30, 50),
                              Point(90, 50),
                              {"panstart:", "panmove:", "panmove:", "panend:"}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Checks that listening to the start alone keeps moves and ends off the bridge: two whole pans
// leave two events in total, with consecutive identifiers.
TEST_F(ComponentEventsTest, PanStartAloneFiresOnceAndTheNextPanTakesTheNextIdentifier) {
    Page page = boxPage({"panstart"});
    touches_->pan(Point(30, 50), Point(90, 50));
    touches_->pan(Point(30, 50), Point(90, 50));
    auto starts = sent("panstart");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(bridge_->events().size(), 2u) << "only the pan's start is listened to";
    const int64_t first = starts[0]["params"]["changedTouches"][0]["identifier"].integerValue();
    EXPECT_EQ(starts[1]["params"]["changedTouches"][0]["identifier"].integerValue(), first + 1);
}

// Order matters in this test. The box's pan is made while no config handler is registered and so
// takes the default, and the switch is then looked up again for a pan made on another component.
TEST_F(ComponentEventsTest, ScreenEdgePanSwitchIsReadWhenThePanIsMade) {
    auto config = std::make_shared<vltest::FakeConfigCenter>();
    config->set("iOS_vell_ext_config.enableScreenEdgePanGesture", Value(false));
    Page page = boxPage({"panmove"});
    EXPECT_TRUE(component(page, "box")->enableScreenEdgePanGesture()) << "default true without a handler";
    VLSDKEngine::registerHandler<VLConfigCenterProtocol>(config);
    // The box already has its pan, so a first pan listener is added to the root component to have
    // a new one made after the handler is registered.
    addEvent(page, "_root", "panstart");
    EXPECT_FALSE(component(page, "_root")->enableScreenEdgePanGesture());
}

// A single recogniser follows all fingers of the box. It must stay active until the last finger
// lifts, although the page script is told about each finger separately.
TEST_F(ComponentEventsTest, TwoFingersCountUpAndDownAndTheRecogniserEndsOnce) {
    Page page = boxPage({"touchstart", "touchend"});
    auto target = component(page, "box");
    auto recognizer = target->existingTouchGesture();
    ASSERT_TRUE(recognizer);
    int ends = 0;
    recognizer->addAction([&](platform::GestureRecognizer& r) {
        // The action may run for other states as well, so only the Ended state is counted.
        ends += r.state() == platform::GestureRecognizer::State::Ended ? 1 : 0;
    });
    std::vector<int64_t> counts;
    touches_->down(0, Point(30, 50));
    counts.push_back(recognizer->activeTouches());
    touches_->down(1, Point(60, 50));
    counts.push_back(recognizer->activeTouches());
    touches_->up(0);
    counts.push_back(recognizer->activeTouches());
    // One finger is still down at this point, so the recogniser must not have ended; this check
    // has to come before the second lift.
    EXPECT_EQ(ends, 0);
    touches_->up(1);
    counts.push_back(recognizer->activeTouches());
    // The count after each step: first finger down 1, second down 2, first up 1, second up 0.
    EXPECT_EQ(counts, (std::vector<int64_t>{1, 2, 1, 0}));
    EXPECT_EQ(ends, 1);

    auto starts = sent("touchstart");
    ASSERT_EQ(starts.size(), 2u);
    const Value firstTouch = starts[0]["params"]["changedTouches"][0];
    EXPECT_EQ(firstTouch["identifier"], Value(0));
    EXPECT_EQ(starts[1]["params"]["changedTouches"][0]["identifier"], Value(1));
    // The touch at window (30, 50) is (60, 100) in page units. Measured from the root view it is
    // (30, 40), which makes pageY 80.
    EXPECT_DOUBLE_EQ(firstTouch["screenX"].doubleValue(), 60);
    EXPECT_DOUBLE_EQ(firstTouch["screenY"].doubleValue(), 100);
    EXPECT_DOUBLE_EQ(firstTouch["pageY"].doubleValue(), 80);
    EXPECT_EQ(firstTouch["force"], Value(0.0)) << "no force without a maximum";
    auto lifts = sent("touchend");
    ASSERT_EQ(lifts.size(), 2u);
    // The finger lifted last is the one that came down second, so the second lift must carry 1
    // even though it was the only touch left.
    EXPECT_EQ(lifts[1]["params"]["changedTouches"][0]["identifier"], Value(1)) << "a touch keeps its identifier";
}

// An inner box listening to "stopPropagation" inside a parent listening to "click".
struct StopCase {
    const char* name;
    const char* answer;
    bool customEvent;
    bool innerClick;
    size_t parentClicks;
    size_t innerClicks;
};

class StopTable : public ComponentEventsTest, public ::testing::WithParamInterface<StopCase> {};

// A single tap lands on the inner box, which lies within its parent, so both could claim it. The
// script's answer and the inner box's own settings decide which click events come out.
TEST_P(StopTable, TheInnerListenersAnswerDecidesWhoReceivesTheTouch) {
    const StopCase& c = GetParam();
    // The script's reply is given as the text "true" or "false" here, while the bridge thread test
    // below answers with a real boolean.
    bridge_->setResultAnswerer([&](const Value&) { return Value(std::string(c.answer)); });
    // The inner tap is set up first, so it is the recogniser asked first about the touch.
    std::vector<std::string> innerEvents;
    if (c.innerClick) {
        innerEvents.push_back("click");
    }
    innerEvents.push_back("stopPropagation");
    Page page = makeEventPage();
    render(page, node("div", "_root", box(0, 0, 750, 1604), {},
                      {node("div", "parent", box(40, 60, 200, 100), {"click"},
                            {node("div", "inner", box(0, 0, 100, 50), innerEvents, {},
                                  Value::dictionary({{"customEvent", c.customEvent}}))})}));
    touches_->tap(Point(30, 50));
    size_t parentClicks = 0, innerClicks = 0;
    // Clicks are told apart by ref: one from "parent" goes to the parent's count and one from any
    // other ref to the inner count.
    for (const auto& click : sent("click")) {
        (click["ref"].stringValue() == "parent" ? parentClicks : innerClicks)++;
    }
    EXPECT_EQ(parentClicks, c.parentClicks) << c.name;
    EXPECT_EQ(innerClicks, c.innerClicks) << c.name;

    auto asked = questions();
    ASSERT_FALSE(asked.empty());
    // Only the first question is examined. It must come from the inner box and carry the action
    // "start", so the script is asked as the touch goes down, with the touch in the same page
    // units as other events.
    EXPECT_EQ(asked[0]["ref"].stringValue(), "inner");
    EXPECT_EQ(asked[0]["type"].stringValue(), "stopPropagation");
    const Value params = asked[0]["params"];
    EXPECT_EQ(params["action"].stringValue(), "start");
    EXPECT_DOUBLE_EQ(params["changedTouches"][0]["screenX"].doubleValue(), 60);
    EXPECT_DOUBLE_EQ(params["changedTouches"][0]["pageY"].doubleValue(), 80);
}

// With "true" the parent gets 0 clicks whether or not the inner box listens; an inner click
// listener still gets its 1, unless customEvent takes that away too. With "false" the parent gets
// its 1 click as usual.
INSTANTIATE_TEST_SUITE_P(Answers, StopTable,
                         ::testing::Values(StopCase{"stopped: the parent never hears", "true", false, false, 0, 0},
                                           StopCase{"stopped: the inner recogniser still does", "true", false, true, 0,
                                                    1},
                                           StopCase{"stopped with customEvent: nobody does", "true", true, true, 0, 0},
                                           StopCase{"not stopped: the parent's tap", "false", false, false, 1, 0}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The stop-propagation question on a bridge thread of its own, as the page's script thread would run it.
class StopOnBridgeThreadTest : public ComponentEventsTest {
protected:
    // The base fixture is set up first, then its bridge manager is replaced by one bound to the
    // started thread. Pages must be made after this point so that they use the new one.
    void SetUp() override {
        ComponentEventsTest::SetUp();
        thread_ = bridgeThread_.start();
        bridge_ = vltest::FakeBridgeManager::install(thread_);
    }
    // The thread is stopped before the held blocks are dropped, and the base fixture goes last. An
    // answerer set by a test may refer to that test's local variables, which are gone by now, so
    // it must not run any more.
    void TearDown() override {
        bridgeThread_.stop();
        bridge_->dropHeldBlocks();
        ComponentEventsTest::TearDown();
    }
    Page nestedPage() {
        Page page = makeEventPage();
        render(page, node("div", "_root", box(0, 0, 750, 1604), {},
                          {node("div", "parent", box(40, 60, 200, 100), {"click"},
                                {node("div", "inner", box(0, 0, 100, 50), {"stopPropagation"})})}));
        return page;
    }

    std::shared_ptr<platform::Thread> thread_;
    vltest::RunLoopThread bridgeThread_;
};

// The touch has to be decided while the main thread is handling it, so the main thread blocks
// until the bridge thread replies.
TEST_F(StopOnBridgeThreadTest, TheMainThreadWaitsForTheAnswerGivenOnTheBridgeThread) {
    // Written on the bridge thread and read on the main thread, hence atomic.
    std::atomic<bool> onBridgeThread{false};
    bridge_->setResultAnswerer([&](const Value&) {
        onBridgeThread = thread_->isCurrent();
        return Value(true);
    });
    Page page = nestedPage();
    const double before = time_.now();
    touches_->tap(Point(30, 50));
    EXPECT_TRUE(onBridgeThread);
    EXPECT_TRUE(sent("click").empty()) << "the script's true stops the touch";
    // The time passed stays below the bound, which shows that the answer ended the wait and not
    // the timeout.
    EXPECT_LT(time_.now() - before, VLEventManager::kStopPropagationTimeout);
}

// A script that hangs must not swallow the user's touch: once the bound passes, the tap goes on to
// the parent as if the answer had been no.
TEST_F(StopOnBridgeThreadTest, AScriptThatNeverAnswersStopsNothingOnceTheBoundPasses) {
    Page page = nestedPage();
    // The bridge thread never gets to the question; meanwhile the clock moves past the bound.
    bridge_->setHoldBlocks(true, [&] { time_.clock().advanceBy(VLEventManager::kStopPropagationTimeout + 0.1); });
    const double before = time_.now();
    touches_->tap(Point(30, 50));
    // The one held block is the question itself, which confirms that it was asked and never
    // answered.
    EXPECT_EQ(bridge_->heldBlockCount(), 1u);
    EXPECT_GE(time_.now() - before, VLEventManager::kStopPropagationTimeout);
    EXPECT_EQ(sent("click").size(), 1u) << "no answer counts as no stop";
}

// Stop propagation switches touch moves on for its own use. Removing it must undo only that and
// leave alone the moves an actual "touchmove" listener asked for.
TEST_F(ComponentEventsTest, TouchMoveKeepsFiringAfterStopPropagationIsRemoved) {
    bridge_->setResultAnswerer([](const Value&) { return Value(false); });
    Page page = boxPage({"touchmove", "stopPropagation"});
    auto target = component(page, "box");
    EXPECT_TRUE(target->listenStopPropagation());
    removeEvent(page, "box", "stopPropagation");
    EXPECT_FALSE(target->listenStopPropagation());
    touches_->pan(Point(30, 50), Point(90, 50), 0.3, 3);
    // The pan is made in 3 steps and each step sends one move.
    EXPECT_EQ(sent("touchmove").size(), 3u);
    EXPECT_TRUE(questions().empty()) << "nobody is asked any more";

    // Without a "touchmove" listener, removing stop propagation stops the moves it had switched on.
    Page other = boxPage({"stopPropagation"});
    removeEvent(other, "box", "stopPropagation");
    EXPECT_FALSE(component(other, "box")->existingTouchGesture()->listenTouchMove());
}

// A cell's events are tied to a data item: the template id and the item's index together look up
// the virtual component id that is sent along.
TEST_F(ComponentEventsTest, AnEventInsideARecycleListCarriesTheVirtualComponentId) {
    Page page = makeEventPage();
    render(page, node("div", "_root", box(0, 0, 750, 1604), {},
                      {node("fake-recycle-list", "list", box(0, 0, 750, 1000), {},
                            {node("div", "cell", box(0, 100, 750, 100), {"click"}, {},
                                  Value::dictionary({{"@templateId", "t1"}}))})}));
    auto list = std::dynamic_pointer_cast<vltest::FakeRecycleList>(component(page, "list"));
    ASSERT_TRUE(list);
    // Cells of 50 points: the cell's centre (y 75 in the list) is item 1.
    list->fakeDataManager()->setVirtualComponentId(platform::IndexPath{0, 1}, "t1", "virtual-7");
    // Window y 85 is 75 below the root view's top, and item 1 covers 50 to 100 in the list, so the
    // tap falls on the item registered above.
    touches_->tap(Point(100, 85));
    auto clicks = sent("click");
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0]["params"]["componentId"].stringValue(), "virtual-7");

    // For a template the data manager does not know at that item there is none.
    auto cell = component(page, "cell");
    // Only "t1" was registered for item 1, so after the change to "t3" the lookup finds nothing
    // and componentId is left out. The attribute is changed on the component thread, and the wait
    // leaves a gap before the next tap.
    onComponentThread([&] { cell->_updateAttributesOnComponentThread(Value::dictionary({{"@templateId", "t3"}})); });
    touches_->wait(1);
    touches_->tap(Point(100, 85));
    clicks = sent("click");
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_FALSE(clicks[1]["params"]["componentId"]);
    EXPECT_EQ(VLComponent::recursiveFindTemplateIdWithComponent(cell), std::optional<std::string>("t3"));
    // The root component lies outside the list, so it has no recycle list to report, while the
    // cell finds the one it is in.
    EXPECT_EQ(component(page, "_root")->getRecycleListComponent(), nullptr);
    EXPECT_EQ(cell->getRecycleListComponent(), list);
}

// The watched component registers with the scroller around it, and the scroller reports who came
// into view and who left.
TEST_F(ComponentEventsTest, AppearAndDisappearAreServedByTheNearestScroller) {
    Page page = makeEventPage();
    render(page, node("div", "_root", box(0, 0, 750, 1604), {},
                      {node("fake-scroller", "scroller", box(0, 0, 750, 1000), {},
                            {node("div", "watched", box(0, 0, 100, 100), {"appear", "disappear"})})}));
    auto scroller = std::dynamic_pointer_cast<vltest::FakeEventScroller>(component(page, "scroller"));
    ASSERT_TRUE(scroller);
    EXPECT_EQ(scroller->listenerRefs(), std::vector<std::string>{"watched"});
    // The first list holds the refs that appeared, the second those that disappeared. The next
    // call gives no direction, so the disappear event must carry none.
    scroller->scrolled({"watched"}, {}, "up");
    scroller->scrolled({}, {"watched"});
    auto appear = sent("appear");
    ASSERT_EQ(appear.size(), 1u);
    EXPECT_EQ(appear[0]["params"]["direction"].stringValue(), "up");
    auto disappear = sent("disappear");
    ASSERT_EQ(disappear.size(), 1u);
    EXPECT_FALSE(disappear[0]["params"]["direction"]);

    removeEvent(page, "watched", "appear");
    removeEvent(page, "watched", "disappear");
    // The scroller's listener list is empty once both the appear and the disappear listeners have
    // been removed.
    EXPECT_TRUE(scroller->listenerRefs().empty());
}

// The gesture is performed twice, before and after the listener is removed, and the single event
// shows that the second one was ignored.
TEST_F(ComponentEventsTest, MagicTapFiresOnlyWhileListenedTo) {
    Page page = boxPage({"accessibilityMagicTap"});
    auto target = component(page, "box");
    target->view()->accessibilityPerformMagicTap();
    removeEvent(page, "box", "accessibilityMagicTap");
    target->view()->accessibilityPerformMagicTap();
    EXPECT_EQ(sent("accessibilityMagicTap").size(), 1u);
}

TEST_F(ComponentEventsTest, UnloadingTheViewRemovesTheRecognisersAndLoadingAgainRestoresThem) {
    Page page = boxPage({"click", "swipe", "longpress", "panstart", "touchstart", "stopPropagation", "appear"});
    auto target = component(page, "box");
    // One tap, four swipes, one long press, one pan and one touch recogniser make 8. "touchstart"
    // and "stopPropagation" share the touch recogniser, and "appear" needs none.
    EXPECT_EQ(target->view()->gestureRecognizers().size(), 1u + 4u + 1u + 1u + 1u);
    target->_unloadViewWithReusing(false);
    // These checks must come before the next call to view(), because asking for the view loads it
    // again and brings the recognisers back.
    EXPECT_FALSE(target->tapGesture());
    EXPECT_TRUE(target->swipeGestures().empty());
    EXPECT_FALSE(target->longPressGesture());
    EXPECT_FALSE(target->panGesture());
    EXPECT_FALSE(target->existingTouchGesture());
    EXPECT_TRUE(target->listenStopPropagation()) << "stop propagation and appear settings stay";
    EXPECT_TRUE(target->appearEvent());
    // Loading the view again rebuilds the same 8 recognisers from the events still listened to; no
    // listener is added a second time.
    auto view = target->view();
    EXPECT_EQ(view->gestureRecognizers().size(), 8u);
}

// The delegate answers, by kind and role of the other recogniser.
TEST_F(ComponentEventsTest, RecognisersCoexistAsTheirKindsAndRolesSay) {
    Page page = boxPage({"click", "swipe", "panstart", "touchstart"});
    auto target = component(page, "box");
    auto tap = target->tapGesture();
    auto swipe = target->swipeGestures()[0];
    auto pan = target->panGesture();
    auto touch = target->existingTouchGesture();
    auto scrollPan = std::make_shared<platform::PanGestureRecognizer>();
    // The role marks a recogniser as belonging to a scroll view or a text view, so two recognisers
    // of the same kind can get different answers below.
    scrollPan->setRole(platform::GestureRecognizer::Role::ScrollViewPan);
    auto textTap = std::make_shared<platform::TapGestureRecognizer>();
    textTap->setRole(platform::GestureRecognizer::Role::TextViewTap);
    auto plainTap = std::make_shared<platform::TapGestureRecognizer>();
    auto plainPan = std::make_shared<platform::PanGestureRecognizer>();
    auto edgePan = std::make_shared<platform::ScreenEdgePanGestureRecognizer>();
    // The rows hold references, so the shared pointers above must stay alive until the loop has
    // finished.
    struct Case {
        const char* name;
        platform::GestureRecognizer& recognizer;
        platform::GestureRecognizer& other;
        bool simultaneous;
    };
    // The rows come in contrasting pairs: a swipe goes along with a scroll view's pan but not with
    // a plain one, and a tap with a text view's tap but not with a plain one. The page's pan
    // accepts the edge pan but not the scroll view's.
    const Case cases[] = {
        {"the touch recogniser with anything", *touch, *plainTap, true},
        {"a swipe with a scroll view's pan", *swipe, *scrollPan, true},
        {"a swipe with another pan", *swipe, *plainPan, false},
        {"a tap with a text view's tap", *tap, *textTap, true},
        {"a tap with another tap", *tap, *plainTap, false},
        {"the page's pan with the edge pan", *pan, *edgePan, true},
        {"the page's pan with a scroll view's pan", *pan, *scrollPan, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(target->shouldRecognizeSimultaneously(c.recognizer, c.other), c.simultaneous) << c.name;
    }

    // A tap waits for a pan of another page component that has not failed; not for other views' pans.
    Page other = boxPage({"panmove"});
    auto otherPan = component(other, "box")->panGesture();
    EXPECT_TRUE(target->shouldRequireFailureOf(*tap, *otherPan));
    EXPECT_FALSE(target->shouldRequireFailureOf(*tap, *plainPan)) << "not on a view";
    auto foreign = platform::View::create(platform::Rect(0, 0, 10, 10));
    // The same pan is asked about twice, first without a view and now on a view that no component
    // owns, so that each reason for not waiting is checked separately.
    foreign->addGestureRecognizer(plainPan);
    EXPECT_FALSE(target->shouldRequireFailureOf(*tap, *plainPan)) << "not a page component's view";
    // Waiting applies to the tap here: a swipe does not wait, even for the pan that the tap waited
    // for above.
    EXPECT_FALSE(target->shouldRequireFailureOf(*swipe, *otherPan));
}

// An identifier is drawn on first use and then kept. Clearing it makes the next read draw a new
// one: a gets first, b gets first + 1, and a gets first + 2 after the reset.
TEST_F(ComponentEventsTest, RecogniserTagsDrawIdentifiersFromOneCounter) {
    platform::TapGestureRecognizer a, b;
    const int64_t first = vl_identifier(a);
    EXPECT_EQ(vl_identifier(a), first) << "kept once given";
    EXPECT_EQ(vl_identifier(b), first + 1);
    setVl_identifier(a, std::nullopt);
    EXPECT_EQ(vl_identifier(a), first + 2);
}

} // namespace
} // namespace comptest
