// The gesture lock's view in a window: its grid, the patterns synthetic touches draw on it, the preset,
// the error and clear states and the two stealth modes, as the window's snapshots show them.
#include "core/extension/UIColorHex.h"
#include "modules/lockview/GestureView.h"
#include "tests/modules/NativeModulesTestSupport.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using platform::Color;
using platform::Point;
using platform::Rect;

constexpr uint32_t kNormal = 0xc5c5c5;
constexpr uint32_t kSelect = 0x666666;
constexpr uint32_t kError = 0xF3323B;
constexpr uint32_t kWhite = 0xffffff;
// Where the tests put a 300 × 300 lock in the window.
constexpr double kTop = 100;

// A button's centre in the window, for a 300 × 300 lock at (0, kTop).
Point centre(int tag) {
    const int i = tag - 1;
    return Point(5 + 116 * (i % 3) + 29, kTop + 5 + 116 * (i / 3) + 29);
}
Point between(int a, int b) {
    const Point p = centre(a), q = centre(b);
    return Point((p.x + q.x) / 2, (p.y + q.y) / 2);
}

class GestureLockViewTest : public modtest::ModulesTest {
protected:
    void SetUp() override {
        ModulesTest::SetUp();
        window_->setBackgroundColor(Color::white());
    }

    // A lock of that frame in the window, set up by `configure` before it is placed.
    std::shared_ptr<GestureView> place(const std::function<void(GestureView&)>& configure = {},
                                       Rect frame = Rect(0, kTop, 300, 300)) {
        auto lock = GestureView::initWithFrame(frame);
        if (configure) {
            configure(*lock);
        }
        lock->setReValue([this](const std::string& pattern) { patterns_.push_back(pattern); });
        lock->setOnStart([this] { ++starts_; });
        window_->addSubview(lock);
        settle();
        return lock;
    }

    // One finger down at the first point, through the others in steps of at most 10 points, then lifted
    // unless `lift` is off.
    void drawPath(const std::vector<Point>& points, bool lift = true) {
        touches_->down(0, points.front());
        for (size_t i = 1; i < points.size(); ++i) {
            const Point from = points[i - 1], to = points[i];
            const int steps = std::max(1, static_cast<int>(std::ceil(std::hypot(to.x - from.x, to.y - from.y) / 10)));
            for (int s = 1; s <= steps; ++s) {
                touches_->move(0, Point(from.x + (to.x - from.x) * s / steps, from.y + (to.y - from.y) * s / steps));
            }
        }
        if (lift) {
            touches_->up(0);
        }
    }

    static std::string tagsOf(const GestureView& lock) {
        std::string tags;
        for (const auto& button : lock.selectbtns()) {
            tags += std::to_string(button->tag());
        }
        return tags;
    }

    std::vector<std::string> patterns_;
    int starts_ = 0;
};

TEST_F(GestureLockViewTest, NineRoundButtonsSitInTheGridOfTheViewsSizeAndAreMadeOnce) {
    struct Case {
        Rect frame;
        const char* ratio;
        double side;
        std::vector<double> origins; // x (and y for a square) of the three columns
        double dot;
    };
    const Case cases[] = {
        {Rect(0, kTop, 300, 300), "0.5", 58, {5, 121, 237}, 29},
        {Rect(0, kTop, 300, 300), "1", 58, {5, 121, 237}, 58},
        // The gap comes from the shorter side: a wide view keeps its buttons closer together.
        {Rect(0, kTop, 400, 300), "0.5", 78, {5, 111, 217}, 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("width ") + std::to_string(c.frame.width()) + ", ratio " + c.ratio);
        auto lock = place([&](GestureView& view) { view.setRatio(c.ratio); }, c.frame);
        ASSERT_EQ(lock->buttons().size(), 9u);
        EXPECT_EQ(lock->subviews().size(), 9u);
        for (int tag = 1; tag <= 9; ++tag) {
            const auto& button = lock->buttons()[static_cast<size_t>(tag - 1)];
            EXPECT_EQ(button->tag(), tag);
            EXPECT_EQ(button->frame(), Rect(c.origins[static_cast<size_t>((tag - 1) % 3)],
                                            c.origins[static_cast<size_t>((tag - 1) / 3)], c.side, c.side));
            EXPECT_FALSE(button->isUserInteractionEnabled());
            EXPECT_DOUBLE_EQ(button->layer()->cornerRadius(), c.side / 2);
            EXPECT_DOUBLE_EQ(button->layer()->borderWidth(), 1);
            EXPECT_EQ(button->layer()->borderColor(), Color::clear());
            auto dot = lock->dotOf(*button);
            ASSERT_TRUE(dot);
            const double inset = (c.side - c.dot) / 2;
            EXPECT_EQ(dot->frame(), Rect(inset, inset, c.dot, c.dot));
            EXPECT_DOUBLE_EQ(dot->cornerRadius(), c.dot / 2);
            EXPECT_EQ(dot->backgroundColor(), UIColorHex::colorWithHexString("0xc5c5c5"));
        }
        auto picture = snapshot();
        const Rect first = lock->convertRectTo(lock->buttons()[0]->frame(), nullptr);
        // The dot in the middle; next to the ring a white button, or with ratio 1 the dot all the way.
        EXPECT_TRUE(modtest::isColour(pixelAt(*picture, Point(first.midX(), first.midY())), kNormal));
        const platform::Pixel edge = pixelAt(*picture, Point(first.minX() + 2, first.midY()));
        EXPECT_TRUE(modtest::isColour(edge, c.dot == c.side ? kNormal : kWhite)) << modtest::describe(edge);
        // Outside the round button the view is clear: the window's white shows at the corner.
        EXPECT_TRUE(modtest::isColour(pixelAt(*picture, Point(first.minX() + 1, first.minY() + 1)), kWhite));
        lock->removeFromSuperview();
    }

    // Moved between superviews, the view keeps its nine buttons and lays them out again.
    auto lock = place();
    auto other = platform::View::create(Rect(0, 0, 375, 812));
    window_->addSubview(other);
    lock->removeFromSuperview();
    lock->setFrame(Rect(0, kTop, 400, 300));
    other->addSubview(lock);
    EXPECT_EQ(lock->subviews().size(), 9u);
    EXPECT_EQ(lock->buttons()[4]->frame(), Rect(111, 111, 78, 78));
}

TEST_F(GestureLockViewTest, APathReportsEachButtonOnceInOrderAndItsLineFollowsTheFinger) {
    auto lock = place();
    // 1, 2, 3, back over 2, down to 5, across to 7, 8, 9; the finger rests between 9 and 6 before lifting.
    drawPath({centre(1), centre(2), centre(3), centre(2), centre(5), centre(7), centre(8), centre(9),
              Point(centre(9).x, centre(9).y - 58)},
             false);
    EXPECT_EQ(starts_, 1);
    EXPECT_TRUE(patterns_.empty()) << "nothing is reported before the finger lifts";
    EXPECT_EQ(tagsOf(*lock), "1235789");
    EXPECT_FALSE(lock->isComplete());
    auto drawing = snapshot();
    const Point toFinger(centre(9).x, centre(9).y - 45);
    EXPECT_TRUE(modtest::isColour(pixelAt(*drawing, toFinger), kSelect)) << "the line runs on to the finger";

    touches_->up(0);
    ASSERT_EQ(patterns_, std::vector<std::string>{"1235789"});
    EXPECT_TRUE(lock->isComplete());
    auto done = snapshot();
    for (auto [a, b] : std::vector<std::pair<int, int>>{{1, 2}, {2, 3}, {3, 5}, {5, 7}, {7, 8}, {8, 9}}) {
        const platform::Pixel p = pixelAt(*done, between(a, b));
        EXPECT_TRUE(modtest::isColour(p, kSelect)) << a << "–" << b << ": " << modtest::describe(p);
    }
    EXPECT_TRUE(modtest::isColour(pixelAt(*done, toFinger), kWhite)) << "a complete pattern ends at its last button";
    EXPECT_TRUE(modtest::isColour(pixelAt(*done, between(4, 5)), kWhite)) << "no line where the path never went";
    for (int tag = 1; tag <= 9; ++tag) {
        const bool selected = tag != 4 && tag != 6;
        const Point ring(centre(tag).x - 28.5, centre(tag).y);
        EXPECT_TRUE(modtest::isColour(pixelAt(*done, centre(tag)), selected ? kSelect : kNormal))
            << "dot " << tag << modtest::describe(pixelAt(*done, centre(tag)));
        EXPECT_TRUE(modtest::isColour(pixelAt(*done, ring), selected ? kSelect : kWhite)) << "ring " << tag;
    }

    // A touch outside every button selects and reports nothing, and still clears the pattern.
    drawPath({Point(between(1, 2).x, between(1, 4).y), Point(between(2, 3).x, between(1, 4).y)});
    EXPECT_EQ(starts_, 2);
    EXPECT_EQ(patterns_.size(), 1u);
    EXPECT_TRUE(lock->selectbtns().empty());
    // A single button is a pattern of its own.
    drawPath({centre(6)});
    EXPECT_EQ(patterns_.back(), "6");
}

TEST_F(GestureLockViewTest, APresetOfMoreThanTwoButtonsShowsAsAFinishedPattern) {
    struct Case {
        const char* preset;
        const char* stealth;
        const char* hidden;
        const char* selected;
        // The colour of the first selected button's dot and of the diagonal's line; none: white.
        std::optional<uint32_t> shown;
    };
    const Case cases[] = {
        {"1,5,9", "false", "false", "159", kSelect},
        {"1,5", "false", "false", "", std::nullopt},
        // Hidden drawing selects the preset but shows nothing of it; stealth mode shows it anyway.
        {"1,5,9", "false", "true", "159", std::nullopt},
        {"1,5,9", "true", "true", "159", kSelect},
        // Entries that are no button number select nothing.
        {"1,x,12,5,9", "false", "false", "159", kSelect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " stealth " + c.stealth + " hidden " + c.hidden);
        auto lock = place([&](GestureView& view) {
            view.setDefaultSelected(c.preset);
            view.setInStealthMode(c.stealth);
            view.setInStealthWithEventMode(c.hidden);
        });
        EXPECT_EQ(tagsOf(*lock), c.selected);
        EXPECT_EQ(lock->isComplete(), std::string(c.selected) != "");
        auto picture = snapshot();
        const platform::Pixel dot = pixelAt(*picture, centre(1));
        const platform::Pixel line = pixelAt(*picture, between(1, 5));
        EXPECT_TRUE(modtest::isColour(dot, c.shown ? *c.shown : kNormal)) << modtest::describe(dot);
        EXPECT_TRUE(modtest::isColour(line, c.shown ? *c.shown : kWhite)) << modtest::describe(line);
        EXPECT_TRUE(patterns_.empty()) << "a preset is not reported";
        lock->removeFromSuperview();
    }
}

TEST_F(GestureLockViewTest, AnErrorRecoloursAtOnceAndTheNextTouchClears) {
    auto lock = place();
    drawPath({centre(1), centre(2), centre(3)});
    ASSERT_EQ(patterns_, std::vector<std::string>{"123"});
    lock->error();
    EXPECT_TRUE(lock->isError());
    auto red = snapshot();
    EXPECT_TRUE(modtest::isColour(pixelAt(*red, between(1, 2)), kError)) << "line";
    for (int tag : {1, 2, 3}) {
        EXPECT_TRUE(modtest::isColour(pixelAt(*red, centre(tag)), kError)) << "dot " << tag;
        EXPECT_TRUE(modtest::isColour(pixelAt(*red, Point(centre(tag).x, centre(tag).y - 28.5)), kError))
            << "ring " << tag;
    }

    // The next touch begins a new pattern from nothing.
    touches_->down(0, centre(4));
    EXPECT_FALSE(lock->isError());
    EXPECT_EQ(tagsOf(*lock), "4");
    auto cleared = snapshot();
    EXPECT_TRUE(modtest::isColour(pixelAt(*cleared, between(1, 2)), kWhite));
    EXPECT_TRUE(modtest::isColour(pixelAt(*cleared, centre(1)), kNormal));
    EXPECT_TRUE(modtest::isColour(pixelAt(*cleared, Point(centre(1).x, centre(1).y - 28.5)), kWhite));
    EXPECT_TRUE(modtest::isColour(pixelAt(*cleared, centre(4)), kSelect));
    touches_->up(0);

    // clear() empties the pattern as well.
    lock->clear();
    EXPECT_TRUE(lock->selectbtns().empty());
    EXPECT_FALSE(lock->isComplete());
    EXPECT_TRUE(modtest::isColour(pixelAt(*snapshot(), centre(4)), kNormal));
}

TEST_F(GestureLockViewTest, HiddenDrawingReportsWithoutShowingAndStealthModeTakesNoTouches) {
    struct Case {
        const char* stealth;
        const char* hidden;
        bool takesTouches;
        bool shows;
    };
    const Case cases[] = {
        {"false", "false", true, true},
        {"false", "true", true, false},
        {"true", "false", false, false},
        {"true", "true", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("stealth ") + c.stealth + ", hidden " + c.hidden);
        patterns_.clear();
        starts_ = 0;
        auto lock = place([&](GestureView& view) {
            view.setInStealthMode(c.stealth);
            view.setInStealthWithEventMode(c.hidden);
        });
        EXPECT_EQ(lock->isUserInteractionEnabled(), c.takesTouches);
        drawPath({centre(1), centre(2), between(2, 3)}, false);
        auto drawing = snapshot();
        touches_->up(0);
        EXPECT_EQ(starts_, c.takesTouches ? 1 : 0);
        EXPECT_EQ(patterns_, c.takesTouches ? std::vector<std::string>{"12"} : std::vector<std::string>{});
        EXPECT_TRUE(modtest::isColour(pixelAt(*drawing, centre(2)), c.shows ? kSelect : kNormal)) << "dot";
        EXPECT_TRUE(
            modtest::isColour(pixelAt(*drawing, Point(centre(2).x, centre(2).y - 28.5)), c.shows ? kSelect : kWhite))
            << "ring";
        EXPECT_TRUE(modtest::isColour(pixelAt(*drawing, between(1, 2)), c.shows ? kSelect : kWhite)) << "line";
        EXPECT_TRUE(modtest::isColour(pixelAt(*drawing, Point(between(2, 3).x - 10, between(2, 3).y)),
                                      c.shows ? kSelect : kWhite))
            << "line to the finger";
        lock->removeFromSuperview();
    }
}

} // namespace
