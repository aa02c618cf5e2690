// Views: geometry through transforms and anchor points, conversions between rotated and scaled views,
// hit tests, and the update cycle's one layout and one display per turn.

#include "tests/platform/UiTestSupport.h"

#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "tests/support/TempDir.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace platform {
namespace {

using uitest::UiTest;

// The tolerance absorbs rounding: the cosine of M_PI / 2 is not exactly zero in doubles, so turned
// rectangles miss whole numbers by a tiny amount.
void expectRect(const Rect& actual, const Rect& expected) {
    EXPECT_NEAR(actual.minX(), expected.minX(), 1e-9);
    EXPECT_NEAR(actual.minY(), expected.minY(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

void expectPoint(Point actual, Point expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

// One transform about one anchor, with the frame and centre expected once it is applied to a view
// whose frame was (10, 20, 100, 50).
struct GeometryCase {
    const char* name;
    Point anchor;
    AffineTransform transform;
    Rect frame;
    Point center;
};

TEST_F(UiTest, FrameBoundsAndCenterFollowTransformAndAnchor) {
    const double quarter = M_PI / 2;
    // With the anchor in the middle, the centre is (10 + 50, 20 + 25) = (60, 45). Doubling gives
    // 200 by 100 around it, so the origin is (60 - 100, 45 - 50) = (-40, -5). A quarter turn swaps
    // the sides to 50 by 100, which puts the origin at (35, -5). Anchored at the top left, the
    // centre is that corner and the view grows right and down. A translation moves the frame and
    // leaves the centre.
    const GeometryCase cases[] = {
        {"identity", {0.5, 0.5}, AffineTransform(), {10, 20, 100, 50}, {60, 45}},
        {"scaled about the centre", {0.5, 0.5}, AffineTransform::scale(2, 2), {-40, -5, 200, 100}, {60, 45}},
        {"quarter turn", {0.5, 0.5}, AffineTransform::rotation(quarter), {35, -5, 50, 100}, {60, 45}},
        {"scaled about the top left", {0, 0}, AffineTransform::scale(2, 2), {10, 20, 200, 100}, {10, 20}},
        {"translated", {0.5, 0.5}, AffineTransform::translation(5, -5), {15, 15, 100, 50}, {60, 45}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = View::create();
        // The order matters. The frame setter places the centre according to the anchor, so the
        // anchor comes first; and the frame is set before the transform so that it gives bounds of
        // 100 by 50.
        view->layer()->setAnchorPoint(c.anchor);
        view->setFrame(Rect(10, 20, 100, 50));
        view->setTransform(c.transform);
        expectRect(view->bounds(), Rect(0, 0, 100, 50));
        expectRect(view->frame(), c.frame);
        expectPoint(view->center(), c.center);
    }
}

TEST_F(UiTest, ConversionsPassThroughRotatedAndScaledViews) {
    auto window = Window::create();
    // The centre is (150, 150), and a clockwise quarter turn sends an offset (x, y) from it to
    // (-y, x). The corner at offset (-50, -50) goes to (50, -50), which is (200, 100) in the
    // window.
    auto rotated = View::create(Rect(100, 100, 100, 100));
    rotated->setTransform(AffineTransform::rotation(M_PI / 2));
    // The centre is (50, 400). The corner's offset (-25, -25) doubles to (-50, -50) and lands on
    // (0, 350).
    auto scaled = View::create(Rect(25, 375, 50, 50));
    scaled->setTransform(AffineTransform::scale(2, 2));
    auto inner = View::create(Rect(10, 10, 20, 20));
    window->addSubview(rotated);
    window->addSubview(scaled);
    rotated->addSubview(inner);

    // A clockwise quarter turn takes the top-left corner to the top-right on screen.
    expectPoint(rotated->convertPointTo(Point(0, 0), nullptr), Point(200, 100));
    expectPoint(rotated->convertPointFrom(Point(200, 100), window.get()), Point(0, 0));
    expectPoint(scaled->convertPointTo(Point(0, 0), nullptr), Point(0, 350));
    // The inner corner is (10, 10) in the turned view, an offset of (-40, -40) that turns to (40,
    // -40).
    expectPoint(inner->convertPointTo(Point(0, 0), nullptr), Point(190, 110));
    // Between the rotated and the scaled view, both ways.
    Point there = rotated->convertPointTo(Point(0, 0), scaled.get());
    // Goes by way of the window: (200, 100) is (150, -300) from the scaled view's centre, halved
    // to (75, -150), plus the middle of its bounds (25, 25).
    expectPoint(there, Point(100, -125));
    expectPoint(scaled->convertPointTo(there, rotated.get()), Point(0, 0));
    // A converted rectangle is the box around the turned corners. The inner origin ends up at the
    // top right, (190, 110), so the box starts 20 further left.
    expectRect(inner->convertRectTo(inner->bounds(), nullptr), Rect(170, 110, 20, 20));
    // Two views outside any window convert through their common root.
    auto root = View::create(Rect(50, 50, 300, 300));
    auto a = View::create(Rect(10, 10, 10, 10));
    root->addSubview(a);
    // The root's own origin of (50, 50) plays no part, since the result is in the root's
    // coordinates: 10 + 1 = 11.
    expectPoint(a->convertPointTo(Point(1, 1), root.get()), Point(11, 11));
}

TEST_F(UiTest, HitTestsSkipHiddenDisabledTransparentAndOutOfBoundsViews) {
    auto window = Window::create();
    EXPECT_FALSE(window->hitTest(Point(10, 10), nullptr)); // windows are hidden until made visible
    window->makeKeyAndVisible();
    // The identifier is how a hit is recognised below. The window has none, so a touch that falls
    // through to it compares equal to "".
    auto named = [](const char* name, Rect frame) {
        auto v = View::create(frame);
        v->setAccessibilityIdentifier(name);
        return v;
    };
    auto back = named("back", Rect(0, 0, 200, 200));
    auto backChild = named("backChild", Rect(50, 50, 50, 50));
    auto front = named("front", Rect(80, 80, 100, 100));
    auto hidden = named("hidden", Rect(0, 300, 100, 100));
    auto disabled = named("disabled", Rect(100, 300, 100, 100));
    auto faint = named("faint", Rect(200, 300, 100, 100));
    auto parent = named("parent", Rect(300, 0, 50, 50));
    // In the window this covers x from 360 to 380, while its parent ends at 350. The parent does
    // not clip, so the child is drawn there but cannot be hit.
    auto outside = named("outside", Rect(60, 0, 20, 20));
    auto clipped = named("clipped", Rect(0, 500, 100, 100));
    // Covers x from 90 to 140 in the window, and the clipping parent ends at 100: a hit at 95
    // reaches the child and one at 110 does not.
    auto clippedChild = named("clippedChild", Rect(90, 0, 50, 50));
    auto turned = named("turned", Rect(150, 650, 100, 20));
    hidden->setHidden(true);
    disabled->setUserInteractionEnabled(false);
    faint->setAlpha(0.005);
    clipped->setClipsToBounds(true);
    // Turned about its centre (200, 660), the view covers x from 190 to 210 and y from 610 to 710.
    // The point (200, 620) is in that box, and (230, 665) is only in the frame it had before.
    turned->setTransform(AffineTransform::rotation(M_PI / 2));
    window->addSubview(back);
    back->addSubview(backChild);
    window->addSubview(front);
    window->addSubview(hidden);
    window->addSubview(disabled);
    window->addSubview(faint);
    window->addSubview(parent);
    parent->addSubview(outside);
    window->addSubview(clipped);
    clipped->addSubview(clippedChild);
    window->addSubview(turned);
    // A view under a disabled one still receives the touch.
    auto underDisabled = named("underDisabled", Rect(120, 320, 10, 10));
    // Placed behind the disabled view, so the touch at (125, 325) has to pass through that view to
    // arrive here.
    window->insertSubviewBelow(underDisabled, disabled);

    struct Case {
        Point point;
        const char* expected; // "" for the window itself
    };
    const Case cases[] = {
        {{10, 10}, "back"},
        {{60, 60}, "backChild"},
        {{90, 90}, "front"}, // the front-most of overlapping views
        {{10, 310}, ""},
        {{125, 325}, "underDisabled"},
        {{150, 350}, ""},
        {{250, 350}, ""},
        {{365, 5}, ""}, // outside its parent's bounds
        {{95, 510}, "clippedChild"},
        {{110, 510}, ""},       // outside the clipping parent
        {{200, 620}, "turned"}, // inside the turned box, outside its untransformed frame
        {{230, 665}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        auto hit = window->hitTest(c.point, nullptr);
        // Once the window is visible, a touch inside it that no subview takes still returns a
        // view, the window itself.
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->accessibilityIdentifier(), c.expected);
    }
    // Comes last because it shuts off the whole tree: (10, 10) hit "back" above and now gives
    // nothing.
    window->setUserInteractionEnabled(false);
    EXPECT_FALSE(window->hitTest(Point(10, 10), nullptr));
}

// Counts its layout and draw passes. Views that share one order vector also record the sequence in
// which they were laid out, and a view with a child set places that child during its own layout,
// as a real container would.
class CountingView : public View {
public:
    int layouts = 0;
    int draws = 0;
    std::shared_ptr<View> child;
    // Not owned; when null, the view counts its passes without recording the order.
    std::vector<std::string>* order = nullptr;
    std::string name;
    void layoutSubviews() override {
        ++layouts;
        if (order) {
            order->push_back(name);
        }
        if (child) {
            // Changes the child's frame during the parent's pass, so the child has to be laid out
            // afterwards to see its final size. A width of 100 gives the child 50.
            child->setFrame(Rect(0, 0, bounds().width() / 2, 10));
        }
    }
    bool drawsContent() const override { return true; }
    void draw(BitmapContext& context, const Rect& rect) override {
        (void)context;
        (void)rect;
        ++draws;
    }
};

TEST_F(UiTest, UpdateCycleLaysOutAndDisplaysOncePerTurnTopDown) {
    auto parent = std::make_shared<CountingView>();
    auto child = std::make_shared<CountingView>();
    std::vector<std::string> order;
    parent->name = "parent";
    child->name = "child";
    parent->order = child->order = &order;
    parent->child = child;
    parent->setFrame(Rect(0, 0, 100, 100));
    parent->addSubview(child);
    settle();
    // Adding and sizing the views has already caused a first pass, which must not count towards
    // what follows.
    parent->layouts = child->layouts = parent->draws = 0;
    order.clear();

    // Asked child first and twice over, so the result shows that requests are merged and that the
    // order comes from the tree and not from the calls.
    child->setNeedsLayout();
    parent->setNeedsLayout();
    child->setNeedsLayout();
    parent->setNeedsLayout();
    EXPECT_EQ(parent->layouts, 0); // nothing runs inside the call
    settle();
    EXPECT_EQ(parent->layouts, 1);
    EXPECT_EQ(child->layouts, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"parent", "child"}));

    parent->setNeedsDisplay();
    parent->setNeedsDisplay();
    EXPECT_EQ(parent->draws, 0);
    settle();
    EXPECT_EQ(parent->draws, 1);
    // What draw() produced is kept as the layer's contents.
    ASSERT_TRUE(parent->layer()->contents());

    // layoutIfNeeded lays out at once; the next turn has nothing left to do.
    parent->setNeedsLayout();
    parent->layoutIfNeeded();
    EXPECT_EQ(parent->layouts, 2);
    settle();
    EXPECT_EQ(parent->layouts, 2);
}

TEST_F(UiTest, SubviewOrderAndMoveHooks) {
    // Records the hooks in call order. Entering and leaving a window use the same hook and differ
    // in whether the window is null, so they are logged under two names.
    struct Hooked : View {
        std::vector<std::string> calls;
        void willMoveToWindow(const std::shared_ptr<Window>& w) override {
            calls.push_back(w ? "willMoveToWindow" : "willLeaveWindow");
        }
        void didMoveToWindow() override { calls.push_back("didMoveToWindow"); }
        void didMoveToSuperview() override { calls.push_back("didMoveToSuperview"); }
    };
    auto window = Window::create();
    auto a = View::create(), b = View::create(), c = View::create();
    window->addSubview(a);
    window->addSubview(b);
    window->insertSubview(c, 0);
    // Subviews are listed from back to front, so index 0 is the rearmost place.
    EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<View>>{c, a, b}));
    window->bringSubviewToFront(c);
    window->sendSubviewToBack(b);
    // From c, a, b, bringing c to the front gives a, b, c, and sending b to the back gives b, a,
    // c. The sublayers must follow the same order.
    EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<View>>{b, a, c}));
    EXPECT_EQ(window->layer()->sublayers(), (std::vector<std::shared_ptr<Layer>>{b->layer(), a->layer(), c->layer()}));
    auto hooked = std::make_shared<Hooked>();
    a->addSubview(hooked);
    EXPECT_EQ(hooked->window(), window);
    hooked->removeFromSuperview();
    EXPECT_FALSE(hooked->window());
    // The window hook that warns comes before the move and the two did hooks after it, superview
    // first. Removal runs the same three, so didMoveToSuperview is also called when there is no
    // superview any more.
    EXPECT_EQ(hooked->calls, (std::vector<std::string>{"willMoveToWindow", "didMoveToSuperview", "didMoveToWindow",
                                                       "willLeaveWindow", "didMoveToSuperview", "didMoveToWindow"}));
    // A view cannot take its own ancestor as a subview.
    a->addSubview(hooked);
    // Accepting this would make a cycle, since a already holds hooked. The call leaves a where it
    // was.
    hooked->addSubview(a);
    EXPECT_EQ(a->superview(), window);
}

TEST_F(UiTest, SafeAreaInsetsAreTheOverlapWithTheWindowsInsets) {
    auto window = Window::create();
    EXPECT_EQ(window->safeAreaInsets(), EdgeInsets(44, 0, 34, 0));
    auto top = View::create(Rect(0, 20, 375, 100));
    auto middle = View::create(Rect(0, 200, 375, 100));
    window->addSubview(top);
    window->addSubview(middle);
    // The view starts 20 below the window's top, so 44 - 20 = 24 of the top inset still covers it.
    // The middle view, from 200 to 300, touches neither band, and a view without a window has no
    // insets.
    EXPECT_EQ(top->safeAreaInsets(), EdgeInsets(24, 0, 0, 0));
    EXPECT_EQ(middle->safeAreaInsets(), EdgeInsets());
    EXPECT_EQ(View::create()->safeAreaInsets(), EdgeInsets());
}

TEST_F(UiTest, SafeAreaChangesAreToldToTheViewsTheyMove) {
    struct Counting : View {
        int told = 0;
        void safeAreaInsetsDidChange() override { ++told; }
    };
    auto window = Window::create();
    // Laid out before the views arrive, so that the window's own first pass does not add to their
    // counts.
    window->layoutIfNeeded();
    auto outer = std::make_shared<Counting>();
    auto inner = std::make_shared<Counting>();
    // Joining a parent outside any window tells the inner view nothing; its first call comes when
    // the outer view enters the window.
    outer->addSubview(inner);
    window->addSubview(outer);
    EXPECT_EQ(inner->told, 1) << "entering the window";
    window->setSafeAreaInsets(EdgeInsets(0, 44, 21, 44));
    window->setSafeAreaInsets(EdgeInsets(0, 44, 21, 44));
    EXPECT_EQ(inner->told, 2) << "the window's insets, once for the same value";
    window->setFrame(Rect(0, 0, 812, 375));
    window->layoutIfNeeded();
    EXPECT_EQ(inner->told, 3) << "the window's size";
    // Nothing has changed since the last pass, so this must not tell the views again; otherwise
    // the count after removal would be 5.
    window->layoutIfNeeded();
    outer->removeFromSuperview();
    EXPECT_EQ(inner->told, 4) << "leaving the window";
    EXPECT_EQ(outer->told, 4);
}

TEST_F(UiTest, InterfaceStyleChangesReachViewsInWindows) {
    struct Traits : View {
        std::vector<Device::InterfaceStyle> previous;
        void traitCollectionDidChange(const TraitCollection& p) override { previous.push_back(p.userInterfaceStyle); }
    };
    auto window = Window::create();
    auto inWindow = std::make_shared<Traits>();
    auto outside = std::make_shared<Traits>();
    window->addSubview(inWindow);
    // Each call hands over the style before the change, so going to Dark reports Light and going
    // back reports Dark. Ending on Light also leaves the shared device as it was for later tests.
    Device::current().setInterfaceStyle(Device::InterfaceStyle::Dark);
    Device::current().setInterfaceStyle(Device::InterfaceStyle::Light);
    EXPECT_EQ(inWindow->previous,
              (std::vector<Device::InterfaceStyle>{Device::InterfaceStyle::Light, Device::InterfaceStyle::Dark}));
    EXPECT_TRUE(outside->previous.empty());
}

TEST_F(UiTest, LabelMeasuresAndDrawsItsText) {
    auto label = Label::create();
    label->setText("Hello");
    label->setFont(*Font::named("DejaVu Sans", 20));
    // An empty size sets no limit here: the label answers with the room its text needs.
    Size one = label->sizeThatFits(Size());
    EXPECT_GT(one.width, 30);
    EXPECT_GT(one.height, 15);
    label->setText("Hello\nworld");
    // Zero lines means as many as the text needs, so the line break counts. With a limit of one,
    // the height falls back to that of a single line.
    label->setNumberOfLines(0);
    Size two = label->sizeThatFits(Size());
    EXPECT_GT(two.height, one.height * 1.5);
    label->setNumberOfLines(1);
    EXPECT_NEAR(label->sizeThatFits(Size()).height, one.height, 1);
    label->setFrame(Rect(0, 0, 100, 40));
    settle();
    auto contents = label->layer()->contents();
    ASSERT_TRUE(contents);
    // The label is 100 points wide and is drawn at 3 pixels a point.
    EXPECT_EQ(contents->pixelWidth(), 300);
}

} // namespace
} // namespace platform

namespace platform {
namespace {

TEST_F(UiTest, WindowSnapshotWritesWhatTheWindowShowsAsPNG) {
    auto root = std::make_shared<ViewController>();
    auto window = showWindow(root);
    root->view()->setBackgroundColor(Color::rgba(1, 0, 0, 1));
    auto box = View::create(Rect(10, 10, 20, 20));
    box->setBackgroundColor(Color::rgba(0, 0, 1, 1));
    root->view()->addSubview(box);
    auto hidden = View::create(Rect(40, 10, 20, 20));
    hidden->setBackgroundColor(Color::rgba(0, 1, 0, 1));
    hidden->setHidden(true);
    root->view()->addSubview(hidden);
    zevtest::TempDir dir("snapshot");
    std::string path = (dir / "window.png").string();
    Error error;
    ASSERT_TRUE(WindowSnapshot::png(window, path, &error)) << error.localizedDescription();
    auto image = Image::fromFile(path);
    ASSERT_TRUE(image);
    // The window is 375 by 812 points, and at 3 pixels a point that makes 1125 by 2436.
    EXPECT_EQ(image->pixelWidth(), 1125);
    EXPECT_EQ(image->pixelHeight(), 2436);
    // Pixel (45, 45) is the point (15, 15), inside the blue box. Pixel (150, 45) is (50, 15),
    // inside the hidden green view, so the red behind it must show.
    EXPECT_EQ(image->bitmap().pixel(45, 45), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(image->bitmap().pixel(150, 45), (Pixel{255, 0, 0, 255}));
    // The file holds the composited surface as it was, deflated at the snapshots' fast level.
    std::shared_ptr<const Image> surface = WindowSnapshot::image(window, &error);
    ASSERT_TRUE(surface);
    EXPECT_EQ(WindowSnapshot::pngCompressionLevel(), 1);
    std::ifstream written(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()};
    // Comparing bytes works because nothing changes the window between the two snapshots and the
    // same pixels are encoded at the same level.
    EXPECT_EQ(bytes, surface->pngData(1));
    int differing = 0;
    // Steps of 3 take one pixel for each point, about 304,500 samples instead of 2.7 million.
    for (int y = 0; y < image->pixelHeight(); y += 3) {
        for (int x = 0; x < image->pixelWidth(); x += 3) {
            differing += image->bitmap().pixel(x, y) == surface->bitmap().pixel(x, y) ? 0 : 1;
        }
    }
    EXPECT_EQ(differing, 0);
    // A null window and a folder that does not exist both give false; the folder is not created.
    EXPECT_FALSE(WindowSnapshot::png(nullptr, path, &error));
    EXPECT_FALSE(WindowSnapshot::png(window, (dir / "missing" / "w.png").string(), &error));
}

} // namespace
} // namespace platform

namespace platform {
namespace {

// Adds nothing to Layer; its type alone lets the test tell which factory made the layer.
class TaggedLayer : public Layer {};

class FactoryView : public View {
public:
    bool magicTaps = false;
    bool accessibilityPerformMagicTap() override { return magicTaps; }

protected:
    // A virtual call from View's constructor would not reach this override, so the layer has to be
    // made after construction for the subclass to have its say.
    std::shared_ptr<Layer> makeLayer() const override { return std::make_shared<TaggedLayer>(); }
};

TEST_F(UiTest, SubclassesChooseTheirLayerAndCarryAccessibilityAndAssociatedValues) {
    auto view = std::make_shared<FactoryView>();
    view->setFrame(Rect(0, 0, 10, 10));
    EXPECT_TRUE(std::dynamic_pointer_cast<TaggedLayer>(view->layer()));
    // The view is its layer's delegate, compared by address.
    EXPECT_EQ(view->layer()->delegate().get(), view.get());
    EXPECT_FALSE(View::create()->accessibilityPerformMagicTap());
    view->magicTaps = true;
    EXPECT_TRUE(view->accessibilityPerformMagicTap());
    view->setIsAccessibilityElement(true);
    view->setAccessibilityLabel("Pay");
    EXPECT_EQ(view->accessibilityLabel(), "Pay");

    // Posts are kept in one list for the whole process, so it is emptied first to make the count
    // of two hold.
    Accessibility::clearPosts();
    Accessibility::post(Accessibility::Notification::ScreenChanged);
    Accessibility::post(Accessibility::Notification::Announcement, Value("done"));
    auto posts = Accessibility::posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].notification, Accessibility::Notification::Announcement);
    EXPECT_EQ(posts[1].argument.stringValue(), "done");

    auto component = std::make_shared<int>(7);
    // The value is stored under its exact type, and associated() is asked for that same type. A
    // weak pointer is stored, so the view does not keep the component alive.
    view->setAssociatedValue("vl_component", std::weak_ptr<int>(component));
    EXPECT_EQ(view->associated<std::weak_ptr<int>>("vl_component")->lock(), component);
    EXPECT_FALSE(view->endEditing(true)); // no first responder in its subtree
}

} // namespace
} // namespace platform
