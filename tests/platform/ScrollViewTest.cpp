// Scroll views in virtual time: the delegate's calls and the view's flags through drags (still, flung,
// redirected, pulled past an edge, paged, stopped by a touch), the deceleration and animation curves,
// offsets in view animation blocks, a subclass that sees every offset, offsets kept across size, frame
// and inset changes, and nested views that share a pan by axis.

#include "tests/platform/UiTestSupport.h"

#include "platform/testing/ScrollDriver.h"
#include "platform/testing/TouchInjector.h"
#include "platform/ui/MediaTimingFunction.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewAnimation.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

namespace platform {
namespace {

// Prints with the stream's default six significant digits, so an offset that differs from 699 by a
// rounding error still reads "0,699" in the log; exact values are compared through the points
// themselves.
std::string text(Point p) {
    std::ostringstream out;
    out << p.x << "," << p.y;
    return out.str();
}

// Writes every call with the view's flags (t: tracking, d: dragging, c: decelerating) and keeps the
// offsets of the did-scroll calls with their times.
class RecordingDelegate : public ScrollViewDelegate {
public:
    explicit RecordingDelegate(VirtualTime& time) : time_(time) {}

    // A run of did-scroll calls makes one log entry, which keeps the expected logs independent of
    // the number of frames. The scrolls list still receives the offset and time of each call.
    void scrollViewDidScroll(ScrollView& view) override {
        scrolls.push_back({time_.now(), view.contentOffset()});
        if (log.empty() || log.back() != "didScroll") {
            log.push_back("didScroll");
        }
    }
    void scrollViewWillBeginDragging(ScrollView& view) override { add("willBeginDragging", view); }
    void scrollViewWillEndDragging(ScrollView& view, Point velocity, Point* target) override {
        velocities.push_back(velocity);
        // Stored before the replacement is written, so proposed holds the view's own projection
        // even in tests that redirect it.
        proposed.push_back(*target);
        // The replacement stays set for later drags too, until a test assigns another one.
        if (replacement) {
            *target = *replacement;
        }
        add("willEndDragging", view);
    }
    void scrollViewDidEndDragging(ScrollView& view, bool willDecelerate) override {
        add(willDecelerate ? "didEndDragging YES" : "didEndDragging NO", view);
    }
    void scrollViewWillBeginDecelerating(ScrollView& view) override { add("willBeginDecelerating", view); }
    void scrollViewDidEndDecelerating(ScrollView& view) override {
        // Both kinds of end call write endTime, and -1 means that neither has come. A test that
        // has already seen one end must reset the field before it can check that no further end is
        // told.
        endTime = time_.now();
        add("didEndDecelerating " + text(view.contentOffset()), view);
    }
    void scrollViewDidEndScrollingAnimation(ScrollView& view) override {
        endTime = time_.now();
        add("didEndScrollingAnimation " + text(view.contentOffset()), view);
    }

    struct Scroll {
        double time;
        Point offset;
    };
    std::vector<std::string> log;
    std::vector<Scroll> scrolls;
    std::vector<Point> velocities;
    std::vector<Point> proposed;
    std::optional<Point> replacement;
    double endTime = -1;

private:
    // The flags are read while the call is running, so an entry shows the state the delegate sees
    // at that moment, not the state after the view has finished its step. A drag's first entry is
    // "willBeginDragging [td-]".
    void add(const std::string& call, ScrollView& view) {
        std::string flags;
        flags += view.isTracking() ? "t" : "-";
        flags += view.isDragging() ? "d" : "-";
        flags += view.isDecelerating() ? "c" : "-";
        log.push_back(call + " [" + flags + "]");
    }
    // Borrowed from the fixture, so it must outlive the delegate; sharing that clock lets recorded
    // times be compared with the test's own now().
    VirtualTime& time_;
};

// A subclass that keeps every offset its setter is given.
class WatchedScrollView : public ScrollView {
public:
    using ScrollView::setContentOffset;
    // The using declaration above keeps the two-argument overload callable, which this override
    // would otherwise hide. The offset is recorded before the base class acts on it, repeated
    // values included.
    void setContentOffset(Point offset) override {
        seen.push_back(offset);
        ScrollView::setContentOffset(offset);
    }
    // The offsets that changed the offset (a frame may land where the last one did).
    std::vector<Point> changes() const {
        // Drops an offset that equals the one just before it: 0, 5, 5, 9 gives 5, 9. The
        // comparison starts from a default point, so a first entry equal to that is dropped as
        // well, while a return to an earlier offset counts as a change.
        std::vector<Point> out;
        Point last;
        for (Point p : seen) {
            if (p != last) {
                out.push_back(p);
            }
            last = p;
        }
        return out;
    }
    std::vector<Point> seen;
};

// Shows a 300 x 400 scroll view over content of 300 x 2000, which gives a vertical range of 0 to
// 1600 and no horizontal one. The tests move it through the driver, through injected touches or by
// setting offsets, run virtual time, then compare the delegate's records with the view's state.
class ScrollViewTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        root = controller("root");
        window = showWindow(root);
        scroll = std::make_shared<WatchedScrollView>();
        scroll->setFrame(Rect(0, 100, 300, 400));
        scroll->setContentSize(Size(300, 2000));
        root->view()->addSubview(scroll);
        // Attached after the frame and content size are set, so calls caused by those steps cannot
        // appear in a test's log.
        scroll->setDelegate(delegate);
        settle();
    }
    // Asks about drags and decelerations; the test of animated offsets waits for endTime instead.
    bool idle() { return !scroll->isDecelerating() && !scroll->isDragging(); }
    void finish() {
        // A fatal assertion in a helper returns from the helper alone, so the calling test goes on
        // to its own checks after a timeout.
        ASSERT_TRUE(pumpUntil([&] { return idle(); }, 10));
    }

    std::shared_ptr<uitest::LoggingController> root;
    std::shared_ptr<Window> window;
    std::shared_ptr<WatchedScrollView> scroll;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>(time_);
    ScrollDriver driver{time_};
};

using Log = std::vector<std::string>;

TEST_F(ScrollViewTest, AStillReleaseEndsTheDragWithoutDecelerating) {
    driver.begin(scroll);
    EXPECT_TRUE(scroll->isTracking());
    EXPECT_TRUE(scroll->isDragging());
    driver.moveBy(Point(0, -30));
    driver.moveBy(Point(0, -30));
    EXPECT_EQ(scroll->contentOffset(), Point(0, 60)) << "the content follows the finger";
    driver.release(Point());
    // Leaves time for a late deceleration or did-scroll call to show up in the log compared next.
    advanceBy(2);
    // Both end calls still see tracking and dragging set, and the checks below find them cleared:
    // the flags fall after didEndDragging, not before it.
    EXPECT_EQ(delegate->log,
              (Log{"willBeginDragging [td-]", "didScroll", "willEndDragging [td-]", "didEndDragging NO [td-]"}));
    EXPECT_EQ(delegate->proposed, (std::vector<Point>{Point(0, 60)}));
    EXPECT_FALSE(scroll->isTracking());
    EXPECT_FALSE(scroll->isDragging());
    EXPECT_EQ(scroll->contentOffset(), Point(0, 60));
}

TEST_F(ScrollViewTest, AFlingDeceleratesAlongTheRateCurveAndEndsExactlyAtItsTarget) {
    driver.drag(scroll, Point(0, -200), 0.2, Point(0, -1000));
    const double released = now();
    // The finger's -1000 points per second reaches the delegate as +1 point per millisecond: the
    // sign turns because content moves against the finger, and the unit changes.
    EXPECT_EQ(delegate->velocities, (std::vector<Point>{Point(0, 1)}));
    // The projection is offset + velocity * rate / (1 - rate). The drag leaves the offset at 200,
    // and 1 * 0.998 / 0.002 adds 499, so the target is 699.
    const double target = 200 + 0.998 / 0.002;
    EXPECT_NEAR(delegate->proposed.at(0).y, target, 1e-9);
    finish();
    EXPECT_EQ(delegate->log,
              (Log{"willBeginDragging [td-]", "didScroll", "willEndDragging [td-]", "didEndDragging YES [td-]",
                   "willBeginDecelerating [--c]", "didScroll", "didEndDecelerating 0,699 [---]"}));
    // Compared exactly, unlike the frames below: the last step must land on the target itself, not
    // on a value computed from the curve.
    EXPECT_EQ(scroll->contentOffset().y, delegate->proposed.at(0).y);
    // The speed falls from 1 point/ms to 0.01 at 0.998 per ms: the end comes at the first frame after that.
    const double duration = std::log(0.01) / std::log(0.998) / 1000;
    EXPECT_GE(delegate->endTime - released, duration - 1e-9);
    EXPECT_LT(delegate->endTime - released, duration + 1.0 / 60 + 1e-9);
    // Every frame on the way lies on the curve.
    size_t checked = 0;
    for (const auto& s : delegate->scrolls) {
        const double t = (s.time - released) * 1000;
        // Leaves out the drag's own moves, which come up to the release, and the closing frame,
        // which sits on the target.
        if (t <= 0 || t >= duration * 1000) {
            continue;
        }
        // After the full duration the plain curve 1 - 0.998^t has reached 0.99. Dividing by that
        // value stretches it, so that the motion covers the whole way from 200 to the target
        // instead of stopping 1% short.
        const double expected =
            200 + (target - 200) * (1 - std::pow(0.998, t)) / (1 - std::pow(0.998, duration * 1000));
        EXPECT_NEAR(s.offset.y, expected, 1e-6) << "at " << t << " ms";
        ++checked;
    }
    // Guards against a loop that skipped everything: 2.3 s at 60 frames a second gives about 138
    // frames.
    EXPECT_GT(checked, 100u);
}

TEST_F(ScrollViewTest, ReleaseProjectsTheVelocityByTheDecelerationRate) {
    struct Case {
        double rate;
        // Distance travelled after a release at 1 point per millisecond, rate / (1 - rate): 0.998
        // / 0.002 = 499 and 0.99 / 0.01 = 99.
        double projected;
    };
    for (const Case& c :
         {Case{ScrollView::kDecelerationRateNormal, 499}, Case{ScrollView::kDecelerationRateFast, 99}}) {
        SCOPED_TRACE(c.rate);
        scroll->setContentOffset(Point(0, 100), false);
        scroll->setDecelerationRate(c.rate);
        delegate->proposed.clear();
        driver.drag(scroll, Point(0, -100), 0.1, Point(0, -1000));
        ASSERT_EQ(delegate->proposed.size(), 1u);
        // The drag starts at 100 and adds 100, so 200 is the offset at release and the rest is the
        // projection.
        EXPECT_NEAR(delegate->proposed[0].y - 200, c.projected, 1e-9);
        finish();
    }
    // A rate that would never stop (or run backwards) is refused.
    for (double bad : {1.0, 0.0, -0.5, std::nan("")}) {
        // A rate of 1 would make the divisor 1 - rate zero, and NaN fails every ordered
        // comparison. A refused value leaves the previous rate in place, here the fast one from
        // the last case above.
        scroll->setDecelerationRate(bad);
        EXPECT_EQ(scroll->decelerationRate(), ScrollView::kDecelerationRateFast);
    }
}

TEST_F(ScrollViewTest, AReplacedTargetIsKeptInsideTheRange) {
    struct Case {
        Point replacement;
        Point settled;
    };
    const Case cases[] = {
        {Point(0, 900), Point(0, 900)},
        {Point(50, 5000), Point(0, 1600)}, // no horizontal scrolling; the bottom is 2000 - 400
        {Point(0, -300), Point(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.replacement));
        scroll->setContentOffset(Point(0, 400), false);
        delegate->replacement = c.replacement;
        // The fling's own projection would be 420 + 2 * 499 = 1418, which matches none of the
        // settled offsets, so a case passes only if the replacement was used. The last case even
        // settles against the fling's direction.
        driver.drag(scroll, Point(0, -20), 0.1, Point(0, -2000));
        finish();
        EXPECT_EQ(scroll->contentOffset(), c.settled);
    }
}

TEST_F(ScrollViewTest, PastTheTopTheContentMovesAtHalfRateAndBouncesBack) {
    driver.begin(scroll);
    driver.moveBy(Point(0, 60));
    driver.moveBy(Point(0, 40));
    // The finger moves down 60 + 40 = 100 points from the top edge, and half of that is 50 past
    // it.
    EXPECT_EQ(scroll->contentOffset(), Point(0, -50));
    driver.release(Point());
    const double released = now();
    finish();
    // Even a release without velocity reports YES here, because the way back to the edge runs as a
    // deceleration with its usual calls.
    EXPECT_EQ(delegate->log,
              (Log{"willBeginDragging [td-]", "didScroll", "willEndDragging [td-]", "didEndDragging YES [td-]",
                   "willBeginDecelerating [--c]", "didScroll", "didEndDecelerating 0,0 [---]"}));
    EXPECT_GE(delegate->endTime - released, 0.25 - 1e-9) << "a still release bounces back in a quarter second";
    EXPECT_LT(delegate->endTime - released, 0.25 + 1.0 / 60 + 1e-9);

    // Without bounces the content is held at the edge and the release has nothing to do.
    delegate->log.clear();
    scroll->setBounces(false);
    driver.begin(scroll);
    driver.moveBy(Point(0, 60));
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0));
    driver.release(Point());
    advanceBy(1);
    // No didScroll appears: the offset stayed at 0 during the whole drag.
    EXPECT_EQ(delegate->log, (Log{"willBeginDragging [td-]", "willEndDragging [td-]", "didEndDragging NO [td-]"}));
}

TEST_F(ScrollViewTest, PagingSettlesOnAPageNextToTheStartingOne) {
    scroll->setPagingEnabled(true);
    struct Case {
        const char* name;
        double drag;     // finger, points (negative: up, towards later pages)
        double velocity; // finger, points per second
        double page;
    };
    // A page is the view's height, 400. A slow drag of 150 is 0.375 of a page and returns; 250 is
    // 0.625 and goes on. 650 is 1.625 pages, nearest to page 2, yet the limit of one page from the
    // start holds it at 1. The strong fling would project to 100 + 8 * 499 = 4092, about ten
    // pages, and is held the same way.
    const Case cases[] = {
        {"slow and short: back to the start", -150, 0, 0},
        {"slow past half a page: the nearest", -250, 0, 1},
        {"fast and short: the next", -50, -500, 1},
        {"fast backwards at the first page: it stays", 50, 800, 0},
        {"slow over one and a half pages: one page only", -650, 0, 1},
        {"a strong fling: one page only", -100, -8000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setContentOffset(Point(0, 0), false);
        driver.drag(scroll, Point(0, c.drag), 0.2, Point(0, c.velocity));
        finish();
        EXPECT_EQ(scroll->contentOffset(), Point(0, c.page * 400));
    }
    // From page 2 a fast backwards flick turns one page back.
    scroll->setContentOffset(Point(0, 800), false);
    // The drag ends at 770, still nearest to page 2, so it is the velocity that turns the page
    // back to 400.
    driver.drag(scroll, Point(0, 30), 0.1, Point(0, 600));
    finish();
    EXPECT_EQ(scroll->contentOffset(), Point(0, 400));
}

TEST_F(ScrollViewTest, ATouchStopsAMovingViewWhereItIsWithoutAnEndCall) {
    auto touches = std::make_unique<TouchInjector>(window, time_);
    driver.drag(scroll, Point(0, -100), 0.1, Point(0, -1500));
    // The fling leaves at 1.5 points per millisecond and needs about 2.5 s to slow to 0.01, so
    // after half a second the view is well within its motion.
    advanceBy(0.5);
    ASSERT_TRUE(scroll->isDecelerating());
    delegate->log.clear();
    touches->down(0, Point(150, 300));
    const Point stopped = scroll->contentOffset();
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_TRUE(scroll->isTracking());
    // A finger that rests without moving tracks but does not drag, so the stop brings no dragging
    // calls either.
    EXPECT_FALSE(scroll->isDragging());
    advanceBy(1);
    touches->up(0);
    advanceBy(1);
    EXPECT_EQ(scroll->contentOffset(), stopped);
    EXPECT_TRUE(delegate->log.empty());
    EXPECT_FALSE(scroll->isTracking());

    // An animated offset stops the same way.
    scroll->setContentOffset(Point(0, 0), true);
    advanceBy(0.1);
    touches->down(0, Point(150, 300));
    touches->up(0);
    advanceBy(1);
    // Still the initial value: neither the stopped deceleration nor the stopped animation told an
    // end.
    EXPECT_EQ(delegate->endTime, -1);
    // The animation was heading for 0, so an offset above it shows that the touch halted it on the
    // way.
    EXPECT_GT(scroll->contentOffset().y, 0);
}

TEST_F(ScrollViewTest, AnAnimatedOffsetEasesOverItsFramesAndEndsOnce) {
    const double start = now();
    scroll->setContentOffset(Point(0, 300), true);
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0)) << "nothing moves before the first frame";
    ASSERT_TRUE(pumpUntil([&] { return delegate->endTime >= 0; }, 2));
    EXPECT_EQ(delegate->log, (Log{"didScroll", "didEndScrollingAnimation 0,300 [---]"}));
    EXPECT_EQ(scroll->contentOffset(), Point(0, 300));
    EXPECT_GE(delegate->endTime - start, ScrollView::kAnimationDuration - 1e-9);
    EXPECT_LT(delegate->endTime - start, ScrollView::kAnimationDuration + 1.0 / 60 + 1e-9);
    ASSERT_GE(delegate->scrolls.size(), 17u);
    const auto curve = MediaTimingFunction::easeInEaseOut();
    // The last scroll is left out because its frame may come after the duration, where the time
    // fraction passes 1; the exact end offset is checked above.
    for (size_t i = 0; i + 1 < delegate->scrolls.size(); ++i) {
        const auto& s = delegate->scrolls[i];
        EXPECT_NEAR(s.offset.y, 300 * curve.evaluate((s.time - start) / ScrollView::kAnimationDuration), 1e-4);
    }
    EXPECT_EQ(scroll->changes().size(), delegate->scrolls.size()) << "every frame goes through the setter";
    EXPECT_FALSE(time_.advanceToNextDue(10)) << "no display link is left once the motion is over";

    // To the current offset: nothing at all.
    delegate->log.clear();
    // The first animation left its end time here, and the checks further down rely on -1 meaning
    // that no end was told.
    delegate->endTime = -1;
    scroll->setContentOffset(Point(0, 300), true);
    advanceBy(1);
    EXPECT_TRUE(delegate->log.empty());

    // In a view animation block: at once, one did-scroll, and the layer animates its bounds.
    settle();
    // The block takes precedence over the animated flag: the offset changes at once, no scrolling
    // animation starts, and so no didEndScrollingAnimation follows.
    View::animate(0.25, [&] { scroll->setContentOffset(Point(0, 600), true); });
    EXPECT_EQ(scroll->contentOffset(), Point(0, 600));
    EXPECT_EQ(delegate->log, (Log{"didScroll"}));
    settle();
    EXPECT_TRUE(scroll->layer()->animationForKey("bounds"));
    advanceBy(0.2);
    // The presentation layer's bounds origin is the offset on screen. At 0.2 s of 0.25 s it is at
    // the curve's value for 0.8 between 300 and 600, while the view already reports 600.
    EXPECT_NEAR(scroll->layer()->presentation()->bounds().origin.y,
                300 + 300 * MediaTimingFunction::easeInEaseOut().evaluate(0.2 / 0.25), 1e-3);
    advanceBy(1);
    EXPECT_EQ(delegate->log, (Log{"didScroll"}));
    EXPECT_EQ(delegate->endTime, -1);

    // A set without animation stops a running one; its end is never told.
    scroll->setContentOffset(Point(0, 0), true);
    advanceBy(0.1);
    scroll->setContentOffset(Point(0, 50), false);
    advanceBy(1);
    EXPECT_EQ(scroll->contentOffset(), Point(0, 50));
    EXPECT_EQ(delegate->endTime, -1);
}

TEST_F(ScrollViewTest, ASubclassSeesEveryOffsetOfADrag) {
    driver.drag(scroll, Point(0, -120), 0.2, Point(0, -600));
    finish();
    const std::vector<Point> changes = scroll->changes();
    ASSERT_EQ(changes.size(), delegate->scrolls.size());
    // A loose bound: from 0.6 points per millisecond the deceleration takes about 2 s, or some 120
    // frames, far more than the 30 asked for.
    EXPECT_GT(changes.size(), 12u + 30u) << "the moves and the deceleration's frames";
    for (size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i], delegate->scrolls[i].offset);
    }
}

TEST_F(ScrollViewTest, SizeFrameAndInsetChangesKeepTheOffset) {
    scroll->setContentOffset(Point(0, 1500));
    delegate->log.clear();
    scroll->setContentSize(Size(300, 600));
    scroll->setFrame(Rect(0, 50, 375, 700));
    scroll->setContentInset(EdgeInsets(64, 0, 30, 0));
    settle();
    advanceBy(1);
    // The offset now lies far outside the shrunken range and still stays; changes of layout do not
    // clamp it, and the delegate hears nothing.
    EXPECT_EQ(scroll->contentOffset(), Point(0, 1500));
    EXPECT_TRUE(delegate->log.empty());
    // The range follows the insets: −top … content + bottom − height.
    EXPECT_EQ(scroll->minimumContentOffset(), Point(0, -64));
    // Content 600 + bottom 30 - height 700 = -70 lies above the top limit of -64, so the maximum
    // is raised to the minimum and the range is a single point.
    EXPECT_EQ(scroll->maximumContentOffset(), Point(0, -64));
    scroll->setContentSize(Size(375, 1000));
    // 1000 + 30 - 700 = 330.
    EXPECT_EQ(scroll->maximumContentOffset(), Point(0, 330));
    // A drag from past the end is pulled back into the range at its release.
    driver.drag(scroll, Point(0, 0), 0.05, Point());
    finish();
    EXPECT_EQ(scroll->contentOffset(), Point(0, 330));
}

TEST_F(ScrollViewTest, NestedViewsTakeTheirOwnAxesFromRealPans) {
    auto touches = std::make_unique<TouchInjector>(window, time_);
    scroll->setContentSize(Size(900, 400)); // the outer view scrolls horizontally only
    auto inner = ScrollView::create(Rect(0, 0, 300, 400));
    inner->setContentSize(Size(300, 1200)); // the inner one vertically only
    // The inner view fills the outer one's first page, so the first two pans both start on the
    // inner view and their direction decides which view moves.
    scroll->addSubview(inner);
    settle();
    // Waits for both views, since finish() watches the outer one alone.
    auto settled = [&] { return pumpUntil([&] { return !scroll->isDecelerating() && !inner->isDecelerating(); }, 10); };

    touches->pan(Point(150, 450), Point(150, 250));
    ASSERT_TRUE(settled());
    EXPECT_GT(inner->contentOffset().y, 150);
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0));
    EXPECT_EQ(inner->panGestureRecognizer()->role(), GestureRecognizer::Role::ScrollViewPan);

    const double innerY = inner->contentOffset().y;
    touches->pan(Point(250, 300), Point(50, 300));
    ASSERT_TRUE(settled());
    EXPECT_GT(scroll->contentOffset().x, 150);
    EXPECT_EQ(scroll->contentOffset().y, 0);
    // Compared exactly: the horizontal pan must not leak even a fraction of a point into the inner
    // view.
    EXPECT_EQ(inner->contentOffset().y, innerY);

    // With scrolling off the outer view takes no drag at all.
    scroll->setScrollEnabled(false);
    const Point outer = scroll->contentOffset();
    // The same pan that moved the outer view before, so the unchanged offset is due to the
    // disabled scrolling.
    touches->pan(Point(250, 300), Point(50, 300));
    ASSERT_TRUE(settled());
    EXPECT_EQ(scroll->contentOffset(), outer);
}

} // namespace
} // namespace platform
