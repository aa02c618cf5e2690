// Snapping and eased scrolls: the snap data's decision and snap line, the animator's curves by number,
// its frames on a display link (run time a sum of nominal intervals), re-targets, jumps and a vanished
// view; and at a drag's release, a scroller whose subclass answers snap positions: the target replaced,
// or an eased scroll that ends the scroll on arrival; a plain scroller with snap keeps its target.
#include "tests/engine-components/ScrollerTestSupport.h"

#include "engine/components/scroller/VLScrollAnimator.h"
#include "engine/components/scroller/VLScrollSnapData.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/ScrollView.h"

#include <cmath>
#include <gmock/gmock.h>
#include <set>

namespace scrolltest {
namespace {

using platform::Point;
using platform::Value;
using ::testing::ElementsAre;

// ---- The snap data ----

TEST(ScrollSnapDataTest, TheDecisionIsStrictAndMovingBackTakesTwiceTheDistance) {
    // The cases lie on both sides of these two limits, 60 and 61 for the distance, 1.2 and 1.21
    // for the velocity, so a change to either default changes which rows hold and the table must
    // move with it.
    EXPECT_EQ(kDefaultScrollSnapVelocity, 1.2);
    EXPECT_EQ(kDefaultScrollSnapTriggerOffset, 60.0);
    struct Case {
        // The axis goes in as a bare number: 0 is vertical and reads y, 1 is horizontal, 2 is
        // none.
        uint64_t axis;
        Point distance, velocity;
        // A velocity past the limit decides before the distance is looked at: -500 with 1.21 is
        // still next, and 500 with -1.21 is still previous. The distance counts when the velocity
        // is within the limit, as at -121 with none, which is beyond twice 60.
        VLScrollSnapData::Decision expected;
    } cases[] = {
        {0, {0, 61}, {0, 0}, VLScrollSnapData::kSnapNext},
        {0, {0, 60}, {0, 0}, VLScrollSnapData::kSnapStay},
        {0, {0, -119}, {0, 0}, VLScrollSnapData::kSnapStay},
        {0, {0, -120}, {0, 0}, VLScrollSnapData::kSnapStay},
        {0, {0, -121}, {0, 0}, VLScrollSnapData::kSnapPrevious},
        {0, {0, 0}, {0, 1.2}, VLScrollSnapData::kSnapStay},
        {0, {0, -500}, {0, 1.21}, VLScrollSnapData::kSnapNext},
        {0, {0, 500}, {0, -1.21}, VLScrollSnapData::kSnapPrevious},
        {0, {0, 0}, {0, -1.2}, VLScrollSnapData::kSnapStay},
        {0, {500, 0}, {5, 0}, VLScrollSnapData::kSnapStay}, // the cross axis counts for nothing
        // Horizontal, and none, read x.
        {1, {61, 0}, {0, 0}, VLScrollSnapData::kSnapNext},
        {1, {0, 61}, {0, 5}, VLScrollSnapData::kSnapStay},
        {1, {-121, 0}, {0, 0}, VLScrollSnapData::kSnapPrevious},
        {1, {0, 0}, {1.21, 0}, VLScrollSnapData::kSnapNext},
        {2, {61, 0}, {0, 0}, VLScrollSnapData::kSnapNext},
    };
    // One object serves all the rows. Just the axis is set between them, so the trigger stays at
    // its default of 60 on both axes.
    VLScrollSnapData data;
    EXPECT_EQ(data.triggerOffset(), Point(60, 60));
    for (const auto& c : cases) {
        data.setAxis(c.axis);
        EXPECT_EQ(data.shouldTriggerSnap(c.distance, c.velocity), c.expected)
            << "axis " << c.axis << " distance (" << c.distance.x << ", " << c.distance.y << ") velocity ("
            << c.velocity.x << ", " << c.velocity.y << ")";
    }
    // The trigger is the member of the axis.
    data.setAxis(1);
    // Unequal members show which one is read. On the horizontal axis the trigger is 10, so 11 goes
    // on and -21, beyond twice 10, goes back. Had the 100 been used, both would stay.
    data.setTriggerOffset(Point(10, 100));
    EXPECT_EQ(data.shouldTriggerSnap(Point(11, 0), Point()), VLScrollSnapData::kSnapNext);
    EXPECT_EQ(data.shouldTriggerSnap(Point(-21, 0), Point()), VLScrollSnapData::kSnapPrevious);
}

TEST(ScrollSnapDataTest, TheSnapLineFollowsAlignmentAndPaddingWithinTheScrollableRange) {
    VLScrollSnapData data;
    EXPECT_EQ(data.calcScrollSnapPositionOffset(), 0) << "no bound view";
    auto view = platform::ScrollView::create(platform::Rect(0, 0, 375, 600));
    // Paging is turned on first so that binding can be seen to turn it off. Binding also changes
    // the view's deceleration rate, so a bound view no longer coasts as it did before.
    view->setPagingEnabled(true);
    data.bindingScrollView(view);
    EXPECT_FALSE(view->isPagingEnabled());
    EXPECT_EQ(view->decelerationRate(), platform::ScrollView::kDecelerationRateFast);
    // The insets are top 20, left 10, bottom 40, right 30, all different, so a line computed from
    // the wrong side gives another number.
    data.setPadding(platform::EdgeInsets(20, 10, 40, 30));
    struct Case {
        uint64_t axis;
        uint64_t alignment;
        platform::Size content;
        // In the 600 high view, start is the top padding, 20; center is 20 + (600 - 20 - 40) / 2 =
        // 290; end is 600 - 40 = 560. Across the 375 width they are 10, 10 + (375 - 10 - 30) / 2 =
        // 177.5 and 375 - 30 = 345.
        double line;
    } cases[] = {
        {0, VLScrollSnapData::kAlignStart, {0, 2000}, 20},   {0, VLScrollSnapData::kAlignCenter, {0, 2000}, 290},
        {0, VLScrollSnapData::kAlignEnd, {0, 2000}, 560},    {0, VLScrollSnapData::kAlignOther, {0, 2000}, 20},
        {0, VLScrollSnapData::kAlignEnd, {0, 900}, 300},     // at most the scrollable range
        {0, VLScrollSnapData::kAlignCenter, {0, 500}, -100}, // the upper bound comes last
        {2, VLScrollSnapData::kAlignCenter, {0, 2000}, 290}, // none places on the vertical axis
        {1, VLScrollSnapData::kAlignStart, {1000, 0}, 10},   {1, VLScrollSnapData::kAlignCenter, {1000, 0}, 177.5},
        {1, VLScrollSnapData::kAlignEnd, {1000, 0}, 345},    {1, VLScrollSnapData::kAlignOther, {1000, 0}, 10},
    };
    // The scrollable range is the content less the view. 900 - 600 = 300 cuts the end line from
    // 560 to 300. Content of 500 gives -100, and since that bound is applied after the one at 0,
    // the line ends up negative.
    for (const auto& c : cases) {
        data.setAxis(c.axis);
        data.setAlignment(c.alignment);
        view->setContentSize(c.content);
        EXPECT_EQ(data.calcScrollSnapPositionOffset(), c.line)
            << "axis " << c.axis << " alignment " << c.alignment << " content " << c.content.width << " x "
            << c.content.height;
    }
    // A padding larger than the view is raised to 0.
    data.setAxis(0);
    // The end line would be 600 - 700 = -100. The content of 2000 leaves a range of 1400, so the
    // upper bound plays no part and the result comes from the lower bound alone.
    data.setAlignment(VLScrollSnapData::kAlignEnd);
    data.setPadding(platform::EdgeInsets(0, 0, 700, 0));
    view->setContentSize(platform::Size(0, 2000));
    EXPECT_EQ(data.calcScrollSnapPositionOffset(), 0);

    // The description is checked after these setters; no index path was set, so it prints as none,
    // and the numbers come with two decimals.
    data.setUseSnap(true);
    data.setTargetPosition(Point(0, 120));
    const std::string text = data.description();
    EXPECT_THAT(text, ::testing::HasSubstr("useSnap: YES"));
    EXPECT_THAT(text, ::testing::HasSubstr("padding: {top 0.00, left 0.00, bottom 700.00, right 0.00}"));
    EXPECT_THAT(text, ::testing::HasSubstr("targetIndexPath: (none)"));
    EXPECT_THAT(text, ::testing::HasSubstr("targetPosition: (0.00, 120.00)"));
    // This drops the test's own reference, the last one, so the data finds no view and answers 0
    // as it did before binding.
    view.reset();
    EXPECT_EQ(data.calcScrollSnapPositionOffset(), 0) << "the view is held weakly";
}

// ---- The animator ----

TEST(ScrollAnimatorCurveTest, CurvesGoByTheirNumbersFromTheBeginningToTheEnd) {
    // Penner's equations at a quarter of the time, from 100 changing by 50 over 2 s, by curve number.
    const double quarter[] = {0,          112.5,     121.875,    106.25,     103.125,   100.78125,
                              128.90625,  103.125,   100.195312, 134.179688, 101.5625,  103.806023,
                              119.134172, 107.32233, 100.048828, 138.134766, 100.78125, 100.276214,
                              141.161165, 100.78125, 101.587708, 133.071891, 103.349365};
    // The curves that ease at both ends. They get a further check below because their second half
    // follows from the first.
    const std::set<uint64_t> inOut = {3, 7, 10, 13, 16, 19, 22};
    // The table's entry 0 is a filler, so that a curve's number is also its index.
    for (uint64_t curve = 1; curve <= 22; ++curve) {
        SCOPED_TRACE(curve);
        // Computing a value needs no view, so the animator is made with none here. The view
        // matters only once a scroll is started.
        VLScrollAnimator animator(nullptr, curve);
        // The arguments are the time, the beginning, the change and the duration, so the end is
        // 100 + 50 = 150, not 50.
        EXPECT_NEAR(animator.computeAnimateWithTime(0, 100, 50, 2), 100, 1e-9);
        // Expo reaches its end only up to 2^-10.
        EXPECT_NEAR(animator.computeAnimateWithTime(2, 100, 50, 2), 150, curve == 17 ? 0.05 : 1e-9);
        // For example, curve 4 at a quarter of the time gives 100 + 50 * 0.25 * 0.25 = 103.125.
        // The tolerance is wider than at the ends because the table's values are rounded to six
        // decimals.
        EXPECT_NEAR(animator.computeAnimateWithTime(0.5, 100, 50, 2), quarter[curve], 1e-6);
        if (inOut.count(curve) != 0) {
            // The second half mirrors the first.
            EXPECT_NEAR(animator.computeAnimateWithTime(1.5, 100, 50, 2), 250 - quarter[curve], 1e-6);
        }
    }
    // An in-out curve passes exactly through the middle at half time: 100 + 50 / 2 = 125.
    EXPECT_EQ(VLScrollAnimator(nullptr, VLScrollAnimator::kQuadInOut).computeAnimateWithTime(1, 100, 50, 2), 125);
    // Numbers outside 1 to 22 give a plain 0, not the beginning value of 100. An unknown curve
    // therefore does not hold the offset where it was.
    for (uint64_t curve : {uint64_t{0}, uint64_t{23}, uint64_t{1000}}) {
        VLScrollAnimator animator(nullptr, curve);
        for (double t : {0.0, 1.0, 2.0}) {
            EXPECT_EQ(animator.computeAnimateWithTime(t, 100, 50, 2), 0) << "curve " << curve << " at " << t;
        }
    }
    // The names map to the numbers; anything else is 0.
    EXPECT_EQ(VLScrollerComponent::translateScrollAnimateFunction("quadIn"), 4u);
    EXPECT_EQ(VLScrollerComponent::translateScrollAnimateFunction("quadOut"), 2u);
    EXPECT_EQ(VLScrollerComponent::translateScrollAnimateFunction("sineInOut"), 13u);
    EXPECT_EQ(VLScrollerComponent::translateScrollAnimateFunction("quintIn"), 14u);
    EXPECT_EQ(VLScrollerComponent::translateScrollAnimateFunction("circleInOut"), 22u);
    // The names are matched by case, and the 0 given for an unknown one is itself a number without
    // a curve.
    EXPECT_EQ(VLScrollerComponent::translateScrollAnimateFunction("QuadIn"), 0u);
    EXPECT_EQ(VLScrollerComponent::translateScrollAnimateFunction(""), 0u);
}

// Records every content offset the view is given.
class OffsetRecorder : public platform::ScrollViewDelegate {
public:
    // The offset is read from the view at the time of the call, so the list holds what the view
    // really took, in order.
    void scrollViewDidScroll(platform::ScrollView& view) override { offsets.push_back(view.contentOffset()); }
    std::vector<Point> offsets;
};

// Runs the animator on a bare view, without a scroller. The view is 812 high over 3000, so offsets
// up to 2188 are in range and the targets used here, at most 400, are not cut short.
class ScrollAnimatorTest : public platform::MainLoopTest {
protected:
    void SetUp() override {
        view_ = platform::ScrollView::create(platform::Rect(0, 0, 375, 812));
        view_->setContentSize(platform::Size(375, 3000));
        view_->setDelegate(recorder_);
    }
    std::shared_ptr<VLScrollAnimator> make(uint64_t curve) {
        auto animator = std::make_shared<VLScrollAnimator>(view_, curve);
        // A count rather than a flag, so the tests can tell a completion that came once from one
        // that came twice or not at all.
        animator->setCompletion([this] { ++completions_; });
        return animator;
    }
    std::vector<double> ys() const {
        std::vector<double> result;
        for (const auto& offset : recorder_->offsets) {
            result.push_back(offset.y);
        }
        return result;
    }
    std::shared_ptr<platform::ScrollView> view_;
    std::shared_ptr<OffsetRecorder> recorder_ = std::make_shared<OffsetRecorder>();
    int completions_ = 0;
};

TEST_F(ScrollAnimatorTest, FramesTakeTheCurveValuesUntilTheRunTimeReachesTheDuration) {
    auto animator = make(VLScrollAnimator::kQuadInOut);
    // Frames are fed in by hand here with their interval. The display link delivers frames when
    // the loop is advanced, so until the advance near the end the hand-fed ones are the only ones.
    animator->animatedScroll(0.125);
    EXPECT_TRUE(recorder_->offsets.empty()) << "no frame before a start";
    animator->setContentOffset(Point(0, 400), 0.5);
    EXPECT_TRUE(animator->isRunning());
    EXPECT_EQ(animator->startOffset(), Point(0, 0));
    EXPECT_EQ(animator->destinationOffset(), Point(0, 400));
    EXPECT_EQ(animator->startTime(), platform::Clock::current()->now()) << "seconds since 1970";
    for (int frame = 0; frame < 3; ++frame) {
        animator->animatedScroll(0.125);
    }
    // With 0.125 s of 0.5 s per frame, the curve covers 2 * 0.25 * 0.25 = an eighth of 400 in the
    // first frame, a half by the second and seven eighths by the third.
    EXPECT_THAT(ys(), ElementsAre(50, 200, 350));
    EXPECT_EQ(completions_, 0);
    // Four times 0.125 is exactly 0.5 in floating point, so this frame reaches the duration, sets
    // the destination itself and completes.
    animator->animatedScroll(0.125);
    EXPECT_THAT(ys(), ElementsAre(50, 200, 350, 400));
    EXPECT_EQ(completions_, 1);
    EXPECT_FALSE(animator->isRunning());
    // A frame after the end, by hand or from the link, neither moves the view nor completes again.
    animator->animatedScroll(0.125);
    advanceBy(1);
    EXPECT_EQ(recorder_->offsets.size(), 4u);
    EXPECT_EQ(completions_, 1);
}

TEST_F(ScrollAnimatorTest, OnTheDisplayLinkAQuarterSecondEndsOnTheSixteenthFrame) {
    auto animator = make(VLScrollAnimator::kLinear);
    animator->setContentOffset(Point(0, 400), 0.25);
    ASSERT_TRUE(pumpUntil([&] { return completions_ == 1; }, 1));
    const auto seen = ys();
    ASSERT_EQ(seen.size(), 16u) << "fifteen sixtieths sum to just below a quarter";
    // The fifteenth frame's run time falls a rounding error short of 0.25, so it still takes a
    // curve value just under 400. The sixteenth is past the duration and sets exactly 400.
    EXPECT_LT(seen[14], 400);
    EXPECT_NEAR(seen[14], 400, 1e-9);
    EXPECT_EQ(seen[15], 400);
    EXPECT_NEAR(seen[0], 400.0 / 15, 1e-9);
    // The run time is not cut to the duration: it ends at 16 / 60, about 0.267 s, for a scroll of
    // 0.25 s.
    EXPECT_NEAR(animator->runTime(), 16.0 / 60, 1e-12) << "a sum of nominal intervals";
    advanceBy(1);
    EXPECT_EQ(recorder_->offsets.size(), 16u) << "the link is gone";
}

TEST_F(ScrollAnimatorTest, ARetargetRestartsFromWhereItIsOnTheSameLinkAndCurve) {
    auto animator = make(VLScrollAnimator::kLinear);
    animator->setContentOffset(Point(0, 400), 0.5);
    animator->animatedScroll(0.125);
    ASSERT_EQ(view_->contentOffset(), Point(0, 100));
    // The new scroll starts from the 100 reached so far, with its run time back at 0 and the full
    // new duration of 1 s ahead.
    animator->setContentOffset(Point(0, 300), 1);
    EXPECT_TRUE(animator->isRunning());
    EXPECT_EQ(animator->startOffset(), Point(0, 100));
    EXPECT_EQ(animator->runTime(), 0);
    EXPECT_EQ(animator->timingFunction(), VLScrollAnimator::kLinear);
    // One link: one frame per sixtieth.
    recorder_->offsets.clear();
    advanceBy(0.1);
    // A tenth of a second holds six frames of a sixtieth. If the re-target had added a second link
    // there would be twelve.
    EXPECT_EQ(recorder_->offsets.size(), 6u);
    ASSERT_TRUE(pumpUntil([&] { return completions_ == 1; }, 2));
    EXPECT_EQ(view_->contentOffset(), Point(0, 300));
    // The scroll to 400 that was given up does not complete; the single count belongs to the one
    // that arrived at 300.
    EXPECT_EQ(completions_, 1);
}

TEST_F(ScrollAnimatorTest, ANegativeDurationJumpsStopsARunningScrollAndNeverCompletes) {
    auto animator = make(VLScrollAnimator::kLinear);
    // A jump sets the offset within the call, without waiting for a frame.
    animator->setContentOffset(Point(0, 50), -1);
    EXPECT_EQ(view_->contentOffset(), Point(0, 50));
    EXPECT_FALSE(animator->isRunning());
    animator->setContentOffset(Point(0, 400), 0.5);
    advanceBy(0.1);
    // Jumping while a scroll runs must also end its link, or the next frame would pull the view
    // back towards 400.
    animator->setContentOffset(Point(0, 20), -0.5);
    EXPECT_EQ(view_->contentOffset(), Point(0, 20));
    EXPECT_FALSE(animator->isRunning());
    // Counted after the jump, so a late frame from the stopped scroll would show. The second that
    // follows is longer than that scroll's 0.5 s.
    const size_t moves = recorder_->offsets.size();
    advanceBy(1);
    EXPECT_EQ(recorder_->offsets.size(), moves);
    EXPECT_EQ(completions_, 0);
}

TEST_F(ScrollAnimatorTest, WithoutItsViewNothingStartsAndARunningLinkStops) {
    auto animator = make(VLScrollAnimator::kLinear);
    animator->setContentOffset(Point(0, 400), 0.5);
    advanceBy(0.05);
    ASSERT_TRUE(animator->isRunning());
    // The animator does not keep the view alive. Its link notices the loss at a frame, so the loop
    // has to advance once more before the animator reads as stopped.
    view_.reset();
    advanceBy(0.05);
    EXPECT_FALSE(animator->scrollView());
    EXPECT_FALSE(animator->isRunning());
    animator->setContentOffset(Point(0, 100), 0.5);
    EXPECT_FALSE(animator->isRunning());
    // Losing the view is not an arrival: code that waits for the completion does not hear of it.
    EXPECT_EQ(completions_, 0);
}

// ---- Snapping at release ----

// Where a released drag of a "snapscroller" snaps, and what it was asked with.
struct SnapAnswer {
    // The position is what the scroller will answer; the fields below are filled in by its call. A
    // test sets the position after making the scroller and before the drag.
    Point position{-1, -1};
    Point velocity, start, proposed;
    int calls = 0;
};
// The scroller is created from its registered class name, so a test cannot hand an answer to the
// instance. Both sides reach it through this one static object, which the fixture's set-up resets
// between tests.
SnapAnswer& snapAnswer() {
    static SnapAnswer answer;
    return answer;
}

// Answers a fixed snap position and notes what it was asked with, which stands in for a subclass
// that works the position out from its content.
class SnappingScroller : public VLScrollerComponent {
public:
    Point calculateSnapPosition(platform::ScrollView&, Point velocity, Point start, Point proposed) override {
        SnapAnswer& answer = snapAnswer();
        ++answer.calls;
        answer.velocity = velocity;
        answer.start = start;
        answer.proposed = proposed;
        return answer.position;
    }
};

class ScrollerSnapTest : public ScrollerTest {
protected:
    void SetUp() override {
        ScrollerTest::SetUp();
        snapAnswer() = SnapAnswer();
        // Two steps tie the node type to the class: the class goes in by name with its parent,
        // then "snapscroller" is mapped to that name, so pages can use it as a type.
        VLClassObject::registerClass<SnappingScroller>("SnappingScroller", "VLScrollerComponent");
        VLComponentFactory::registerComponent("snapscroller", "SnappingScroller", Value::dictionary());
    }
    // A vertical scroller of `type` filling the page over 30 blocks of 100 points, with a recording
    // delegate, scrolled to 600.
    std::shared_ptr<VLScrollerComponent> make(const std::string& type, const Value& attr) {
        page_ = makePage();
        // The node lists "scrollend" alone, yet the tests below expect "snapend" right after it.
        render(page_,
               node(type, "_root", Value::dictionary({{"height", 812}}), attr, {"scrollend"}, blocks("b", 30, 100)));
        auto s = scroller(page_, "_root");
        view_ = viewOf(s);
        EXPECT_TRUE(view_);
        delegate_ = std::make_shared<RecordingDelegate>();
        s->addScrollDelegate(delegate_);
        if (type == "snapscroller") {
            // As a list's table has: the scroller's layout gives only the main axis, and a content
            // narrower than the view puts every snap position past the end.
            view_->setContentSize(platform::Size(375, 3000));
        }
        view_->setContentOffset(Point(0, 600));
        // Drops whatever rendering and the jump to 600 sent, so the events a test sees come from
        // its own drag or scroll.
        clearSent();
        return s;
    }
    // A fling up by 100 points, released at 1000 points per second.
    void fling() { driver_->drag(view_, Point(0, -100), 0.1, Point(0, -1000)); }
    Page page_;
    std::shared_ptr<platform::ScrollView> view_;
    std::shared_ptr<RecordingDelegate> delegate_;
};

TEST_F(ScrollerSnapTest, WithoutACurveTheReleaseDeceleratesToTheSnapPosition) {
    struct Case {
        const char* name;
        Point snap;
        Point settled;
    } cases[] = {
        {"inside the content", {0, 1000}, {0, 1000}},
        {"at the start", {0, 0}, {0, 0}},
        // 2500 + 812 is beyond the content's 3000: the platform stops at its end.
        {"past the end", {0, 2500}, {0, 2188}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = make("snapscroller", Value::dictionary({{"scrollSnap", true}}));
        // Set before the drag, because the scroller asks for the position at the release.
        snapAnswer().position = c.snap;
        fling();
        EXPECT_EQ(snapAnswer().start, Point(0, 600)) << "the drag's start";
        EXPECT_GT(snapAnswer().velocity.y, 0) << "content moving on";
        EXPECT_GT(snapAnswer().proposed.y, 700);
        EXPECT_EQ(delegate_->target, c.snap) << "the extra delegate sees the snapped target";
        // The data keeps the position as answered, even the 2500 that cannot be reached; the view
        // itself settles at 3000 - 812 = 2188.
        EXPECT_EQ(s->snapData()->targetPosition(), c.snap);
        EXPECT_FALSE(s->scrollAnimator());
        ASSERT_TRUE(pumpUntil([&] { return !sent("scrollend").empty(); }));
        EXPECT_EQ(view_->contentOffset(), c.settled);
        EXPECT_THAT(sentTypes(), ElementsAre("scrollend", "snapend"));
    }
}

TEST_F(ScrollerSnapTest, WithACurveAnEasedScrollTakesOverAndEndsTheScrollOnArrival) {
    // The test looks for a line in the log, first to be absent and then present. The absence says
    // something only while the level lets that line through.
    VLLog::setLogLevel(VLLogLevelInfo);
    auto s = make(
        "snapscroller",
        Value::dictionary({{"scrollSnap", true}, {"scrollAnimateFunc", "quadOut"}, {"scrollAnimateDuration", 0.3}}));
    snapAnswer().position = Point(0, 1000);
    fling();
    // The test's own reference keeps the animator alive after the scroller has dropped its one.
    auto animator = s->scrollAnimator();
    ASSERT_TRUE(animator);
    EXPECT_TRUE(animator->isRunning());
    EXPECT_EQ(animator->timingFunction(), VLScrollAnimator::kQuadOut);
    EXPECT_EQ(animator->duration(), 0.3);
    // Unlike the way without a curve, the target is not replaced. The platform starts decelerating
    // to its own target, and the eased scroll overrides that from its first frame.
    EXPECT_EQ(delegate_->target, snapAnswer().proposed) << "the platform's target stays as proposed";
    EXPECT_EQ(s->snapData()->targetPosition(), Point(0, 1000));
    advanceBy(0.05);
    EXPECT_FALSE(view_->isDecelerating()) << "the eased scroll's first frame stopped the platform's deceleration";
    // 0.2 s of the 0.3 s have now passed, so the scroll is still under way. The next advance takes
    // it to 0.4 s, past the end.
    advanceBy(0.15);
    EXPECT_TRUE(sent("scrollend").empty()) << "not before the eased scroll arrives";
    EXPECT_FALSE(log().contains("snap scroll animate over"));
    advanceBy(0.2);
    EXPECT_EQ(view_->contentOffset(), Point(0, 1000)) << "the eased scroll, not the deceleration, decides";
    EXPECT_FALSE(view_->isDecelerating());
    EXPECT_THAT(sentTypes(), ElementsAre("scrollend", "snapend"));
    // The event reports the offset with its sign turned: 1000 down the content is sent as -1000.
    EXPECT_EQ(sent("scrollend")[0]["params"]["contentOffset"]["y"], Value(-1000.0));
    EXPECT_TRUE(log().contains("snap scroll animate over"));
    EXPECT_FALSE(s->scrollAnimator()) << "dropped after completion";
    // A further second shows that the platform's deceleration does not pick up again and that the
    // end is not reported twice.
    advanceBy(1);
    EXPECT_EQ(view_->contentOffset(), Point(0, 1000));
    EXPECT_EQ(sent("scrollend").size(), 1u);
}

TEST_F(ScrollerSnapTest, APlainScrollerWithSnapKeepsTheProposedTarget) {
    // What the platform proposes for the same drag on a bare view decelerating fast, as snapping sets.
    auto bare = platform::ScrollView::create(platform::Rect(0, 0, 375, 812));
    // The width is 0 because the scroller's own layout gives only the main axis. The bare view has
    // to match it in size, content, rate and drag for the two targets to be comparable.
    bare->setContentSize(platform::Size(0, 3000));
    bare->setDecelerationRate(platform::ScrollView::kDecelerationRateFast);
    auto bareDelegate = std::make_shared<RecordingDelegate>();
    bare->setDelegate(bareDelegate);
    bare->setContentOffset(Point(0, 600));
    driver_->drag(bare, Point(0, -100), 0.1, Point(0, -1000));
    // Makes sure the release really coasts beyond the 700 the drag reached; otherwise equal
    // targets would prove little.
    ASSERT_GT(bareDelegate->target.y, 700);
    ASSERT_TRUE(pumpUntil([&] { return !bare->isDecelerating(); }));

    // A curve is named too, to show that it starts no eased scroll by itself: without a snap
    // position no animator is made.
    auto s = make("scroller", Value::dictionary({{"scrollSnap", true}, {"scrollAnimateFunc", "linear"}}));
    fling();
    EXPECT_EQ(delegate_->target, bareDelegate->target);
    EXPECT_FALSE(s->scrollAnimator());
    // The target position stays at (-1, -1), so that pair means no snap position was taken.
    // "snapend" is sent all the same.
    EXPECT_EQ(s->snapData()->targetPosition(), Point(-1, -1));
    ASSERT_TRUE(pumpUntil([&] { return !view_->isDecelerating(); }));
    EXPECT_EQ(view_->contentOffset(), bareDelegate->target);
    EXPECT_THAT(sentTypes(), ElementsAre("scrollend", "snapend"));
}

TEST_F(ScrollerSnapTest, EasedScrollsOfTheScrollerShareOneAnimatorUntilItCompletesOrJumps) {
    auto s = make("scroller", Value::dictionary());
    int completions = 0;
    // The completions add different amounts, 1, 10, 100 and 1000, so the sum tells which of them
    // ran.
    s->setContentOffset(Point(0, 1000), 0.5, VLScrollAnimator::kLinear, [&] { ++completions; });
    auto animator = s->scrollAnimator();
    ASSERT_TRUE(animator && animator->isRunning());
    advanceBy(0.1);
    // A re-target keeps the animator and its curve.
    s->setContentOffset(Point(0, 200), 0.2, VLScrollAnimator::kCircleIn, [&] { completions += 10; });
    EXPECT_EQ(s->scrollAnimator(), animator);
    EXPECT_EQ(animator->timingFunction(), VLScrollAnimator::kLinear);
    ASSERT_TRUE(pumpUntil([&] { return completions != 0; }, 1));
    // A sum of 11 would mean that the replaced completion ran as well.
    EXPECT_EQ(completions, 10) << "the latest completion, once";
    EXPECT_EQ(view_->contentOffset(), Point(0, 200));
    EXPECT_FALSE(s->scrollAnimator());
    // The next one takes its own curve; a jump drops it at once and completes nothing.
    s->setContentOffset(Point(0, 800), 0.5, VLScrollAnimator::kCircleIn, [&] { completions += 100; });
    ASSERT_TRUE(s->scrollAnimator());
    EXPECT_EQ(s->scrollAnimator()->timingFunction(), VLScrollAnimator::kCircleIn);
    advanceBy(0.1);
    // The jump's own completion is not called either, so a caller that needs to know about a jump
    // must act after the call instead.
    s->setContentOffset(Point(0, 50), -1, VLScrollAnimator::kLinear, [&] { completions += 1000; });
    EXPECT_EQ(view_->contentOffset(), Point(0, 50));
    EXPECT_FALSE(s->scrollAnimator());
    advanceBy(1);
    EXPECT_EQ(view_->contentOffset(), Point(0, 50));
    EXPECT_EQ(completions, 10);
    // A null completion is allowed: the scroller still lets go of its animator on arrival, which
    // is what the wait below relies on.
    s->setContentOffset(Point(0, 300), 0.1, VLScrollAnimator::kQuadIn, nullptr);
    EXPECT_EQ(s->scrollAnimator()->timingFunction(), VLScrollAnimator::kQuadIn);
    ASSERT_TRUE(pumpUntil([&] { return !s->scrollAnimator(); }, 1));
    EXPECT_EQ(view_->contentOffset(), Point(0, 300));
}

} // namespace
} // namespace scrolltest
