// First responders and the keyboard: the platform's order of delegate calls, actions, notifications and
// keyboard notifications for focus, resign and a move between fields, each refusal, a text view's
// focus, the keyboard's frames and timing, input views chosen in the begin handlers, focus asked for
// outside a window, removal and endEditing, touches on the keyboard window and the snapshot over it.

#include "tests/platform/TextEntryTestSupport.h"

#include "platform/foundation/Screen.h"
#include "platform/graphics/Bitmap.h"
#include "platform/testing/TouchInjector.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/Button.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace platform {
namespace {

using uitest::delegateOf;
using uitest::Log;
using uitest::TextEntryTest;

// A field that can refuse to resign (as a control may while its input is invalid).
class StubbornField : public TextField {
public:
    bool canResignFirstResponder() const override { return mayResign; }
    bool mayResign = true;
};

TEST_F(TextEntryTest, FocusResignAndMovesRunInThePlatformsOrder) {
    auto a = field("A");
    auto b = field("B", Rect(20, 160, 300, 40));
    whoIsAsked = a;
    ASSERT_TRUE(a->becomeFirstResponder());
    EXPECT_EQ(take(), (Log{"A shouldBegin", "A didBegin", "A editingDidBegin", "A note didBegin", "willChangeFrame",
                           "willShow"}));
    EXPECT_TRUE(a->isFirstResponder() && a->isEditing());
    EXPECT_EQ(window->firstResponder(), a);
    EXPECT_TRUE(KeyboardService::shared().isShown());
    advanceBy(0.2);
    EXPECT_EQ(take(), Log{}) << "did-show waits for the slide";
    advanceBy(0.05);
    EXPECT_EQ(take(), (Log{"didShow", "didChangeFrame"}));

    ASSERT_TRUE(a->becomeFirstResponder());
    EXPECT_EQ(take(), Log{}) << "focusing the first responder again does nothing";

    // A to B: the keyboard stays up, so one will-show and no will-hide.
    ASSERT_TRUE(b->becomeFirstResponder());
    EXPECT_EQ(take(), (Log{"B shouldBegin", "A shouldEnd", "A didEnd", "A editingDidEnd", "A note didEnd", "B didBegin",
                           "B editingDidBegin", "B note didBegin", "willChangeFrame", "willShow"}));
    EXPECT_FALSE(a->isEditing());
    advanceBy(0.25);
    take();

    whoIsAsked = b;
    ASSERT_TRUE(b->resignFirstResponder());
    EXPECT_EQ(take(), (Log{"B shouldEnd", "willChangeFrame", "willHide (first responder: yes)", "B didEnd",
                           "B editingDidEnd", "B note didEnd"}));
    EXPECT_FALSE(window->firstResponder());
    EXPECT_FALSE(KeyboardService::shared().isShown());
    advanceBy(0.25);
    EXPECT_EQ(take(), (Log{"didHide", "didChangeFrame"}));
    EXPECT_TRUE(KeyboardService::shared().window()->isHidden());
    EXPECT_TRUE(b->resignFirstResponder()) << "resigning again is no error";
    EXPECT_EQ(take(), Log{});
}

TEST_F(TextEntryTest, EachRefusalStopsItsStep) {
    struct Case {
        const char* name;
        std::function<void(TextEntryTest&, TextField& a, StubbornField& b)> setUp;
        // What is asked: focus B (true) or resign A (false), A being first responder.
        bool focusB;
        Log expected;
        bool aStays;
    };
    const std::vector<Case> cases = {
        {"shouldBeginEditing",
         [](TextEntryTest&, TextField&, StubbornField& b) { uitest::delegateOf(b).begin = false; }, true,
         Log{"B shouldBegin"}, true},
        {"shouldEndEditing on a move",
         [](TextEntryTest&, TextField& a, StubbornField&) { uitest::delegateOf(a).end = false; }, true,
         Log{"B shouldBegin", "A shouldEnd"}, true},
        {"shouldEndEditing on resign",
         [](TextEntryTest&, TextField& a, StubbornField&) { uitest::delegateOf(a).end = false; }, false,
         Log{"A shouldEnd"}, true},
        {"a disabled field", [](TextEntryTest&, TextField&, StubbornField& b) { b.setEnabled(false); }, true, Log{},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = field("A");
        auto b = std::make_shared<StubbornField>();
        b->setFrame(Rect(20, 160, 300, 40));
        b->setAccessibilityIdentifier("B");
        auto bd = std::make_shared<uitest::FieldDelegate>("B", log);
        b->setDelegate(bd);
        root->view()->addSubview(b);
        ASSERT_TRUE(a->becomeFirstResponder());
        take();
        c.setUp(*this, *a, *b);
        if (c.focusB) {
            EXPECT_FALSE(b->becomeFirstResponder());
        } else {
            EXPECT_FALSE(a->resignFirstResponder());
        }
        EXPECT_EQ(take(), c.expected);
        EXPECT_EQ(a->isFirstResponder(), c.aStays);
        EXPECT_TRUE(KeyboardService::shared().isShown()) << "the keyboard stays for A";
        EXPECT_TRUE(a->endEditing(true)) << "force overrides the refusal";
        EXPECT_FALSE(a->isFirstResponder());
        a->removeFromSuperview();
        b->removeFromSuperview();
        advanceBy(0.3);
        take();
    }

    // A view that cannot resign keeps the focus unless forced.
    auto c = std::make_shared<StubbornField>();
    root->view()->addSubview(c);
    ASSERT_TRUE(c->becomeFirstResponder());
    c->mayResign = false;
    EXPECT_FALSE(c->resignFirstResponder());
    EXPECT_FALSE(window->endEditing(false));
    EXPECT_TRUE(c->isFirstResponder());
    EXPECT_TRUE(window->endEditing(true)) << "a window ends editing in its whole tree";
    EXPECT_FALSE(c->isFirstResponder());
}

TEST_F(TextEntryTest, TextViewsShowTheKeyboardBeforeDidBeginAndOnlyWhenEditable) {
    auto v = textView("V");
    whoIsAsked = v;
    ASSERT_TRUE(v->becomeFirstResponder());
    EXPECT_EQ(take(), (Log{"V shouldBegin", "willChangeFrame", "willShow", "V didBegin", "V note didBegin"}));
    ASSERT_TRUE(v->resignFirstResponder());
    EXPECT_EQ(take(),
              (Log{"V shouldEnd", "willChangeFrame", "willHide (first responder: yes)", "V didEnd", "V note didEnd"}));
    advanceBy(0.25);
    take();

    // Not editable: first responder only while selectable (for its menu), with no keyboard and no
    // editing steps; a field's keyboard goes down when such a view takes the focus.
    auto a = field("A");
    ASSERT_TRUE(a->becomeFirstResponder());
    take();
    whoIsAsked = a;
    v->setEditable(false);
    ASSERT_TRUE(v->becomeFirstResponder());
    EXPECT_EQ(take(), (Log{"A shouldEnd", "A didEnd", "A editingDidEnd", "A note didEnd", "willChangeFrame",
                           "willHide (first responder: no)"}));
    EXPECT_TRUE(v->isFirstResponder());
    EXPECT_FALSE(v->isEditing());
    v->insertText("x");
    EXPECT_EQ(v->text(), "") << "a view that is not editable takes no edits";
    ASSERT_TRUE(v->resignFirstResponder());
    v->setSelectable(false);
    EXPECT_FALSE(v->becomeFirstResponder());
    EXPECT_EQ(take(), Log{});
}

TEST_F(TextEntryTest, KeyboardFramesAtTheDefaultScreen) {
    KeyboardService& keyboard = KeyboardService::shared();
    auto input = View::create(Rect(0, 0, 10, 262));
    input->setBackgroundColor(Color::red());
    auto accessory = View::create(Rect(0, 0, 0, 44)); // no width: the keyboard sizes it
    struct Case {
        const char* name;
        std::shared_ptr<View> input;
        std::shared_ptr<View> accessory;
        Rect end;
    };
    for (const Case& c : {Case{"system keyboard", nullptr, nullptr, Rect(0, 521, 375, 291)},
                          Case{"input view and accessory", input, accessory, Rect(0, 506, 375, 306)}}) {
        SCOPED_TRACE(c.name);
        auto f = field("F");
        f->setInputView(c.input);
        f->setInputAccessoryView(c.accessory);
        frames.clear();
        ASSERT_TRUE(f->becomeFirstResponder());
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[1].name, "willShow");
        EXPECT_EQ(frames[1].begin, Rect(0, 812, 375, c.end.height()));
        EXPECT_EQ(frames[1].end, c.end);
        EXPECT_EQ(keyboard.frame(), c.end);
        EXPECT_FALSE(keyboard.window()->isKeyWindow());
        const std::vector<std::shared_ptr<Window>> windows = Application::shared().windows();
        EXPECT_EQ(std::count(windows.begin(), windows.end(), keyboard.window()), 0)
            << "the keyboard's window is the system's own";
        advanceBy(0.25);
        if (c.input) {
            EXPECT_EQ(c.input->frame(), Rect(0, 44, 375, 262));
            EXPECT_EQ(c.accessory->frame(), Rect(0, 0, 375, 44));
            EXPECT_EQ(c.input->convertRectTo(c.input->bounds(), nullptr), Rect(0, 550, 375, 262));
        }
        frames.clear();
        ASSERT_TRUE(f->resignFirstResponder());
        EXPECT_EQ(frames[1].name, "willHide");
        EXPECT_EQ(frames[1].begin, c.end);
        EXPECT_EQ(frames[1].end, Rect(0, 812, 375, c.end.height())) << "the end frame lies below the screen";
        advanceBy(0.25);
        EXPECT_EQ(frames.back().name, "didChangeFrame");
        f->removeFromSuperview();
    }

    // The input view set in the editing-did-begin actions is the one shown; a later change shows at
    // reloadInputViews, with a new will-show.
    auto f = field("G");
    f->addAction([&](Control&) { f->setInputView(input); }, Control::EditingDidBegin);
    frames.clear();
    ASSERT_TRUE(f->becomeFirstResponder());
    EXPECT_EQ(frames.back().end, Rect(0, 550, 375, 262));
    EXPECT_EQ(input->superview()->superview(), keyboard.window());
    auto taller = View::create(Rect(0, 0, 375, 300));
    f->setInputView(taller);
    EXPECT_EQ(keyboard.frame(), Rect(0, 550, 375, 262));
    frames.clear();
    f->reloadInputViews();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].begin, Rect(0, 550, 375, 262));
    EXPECT_EQ(frames[1].end, Rect(0, 512, 375, 300));
    EXPECT_FALSE(input->superview()) << "the old input view leaves the keyboard";

    // A height change of the shown input view (a keyboard switching pages) re-places it silently.
    advanceBy(0.25);
    frames.clear();
    taller->setFrame(Rect(0, 0, 375, 232));
    EXPECT_EQ(keyboard.frame(), Rect(0, 580, 375, 232));
    EXPECT_EQ(taller->convertRectTo(taller->bounds(), nullptr), Rect(0, 580, 375, 232));
    advanceBy(1);
    EXPECT_TRUE(frames.empty());

    // Focus asked for by a view that resigns in its own begin actions shows no keyboard.
    ASSERT_TRUE(f->resignFirstResponder());
    advanceBy(0.25);
    auto quitter = field("Q");
    quitter->addAction([&](Control&) { quitter->resignFirstResponder(); }, Control::EditingDidBegin);
    frames.clear();
    quitter->becomeFirstResponder();
    EXPECT_TRUE(frames.empty());
    EXPECT_FALSE(keyboard.isShown());
}

TEST_F(TextEntryTest, FocusAskedOutsideAWindowOpensOnEnteringOne) {
    auto loose = TextField::create(Rect(20, 100, 300, 40));
    loose->setAccessibilityIdentifier("L");
    auto d = std::make_shared<uitest::FieldDelegate>("L", log);
    loose->setDelegate(d);
    auto holder = View::create(Rect(0, 0, 375, 400));
    holder->addSubview(loose);
    EXPECT_FALSE(loose->becomeFirstResponder());
    EXPECT_EQ(take(), Log{}) << "nothing runs outside a window";
    root->view()->addSubview(holder);
    EXPECT_TRUE(loose->isFirstResponder());
    EXPECT_EQ(take(), (Log{"L shouldBegin", "L didBegin", "L note didBegin", "willChangeFrame", "willShow"}));

    // Removing the first responder from its window resigns it, even when it would refuse.
    d->end = false;
    whoIsAsked = loose;
    holder->removeFromSuperview();
    EXPECT_FALSE(loose->isFirstResponder());
    EXPECT_EQ(take(), (Log{"willChangeFrame", "willHide (first responder: yes)", "L didEnd", "L note didEnd"}));
    d->end = true;

    // A request dropped before the view enters a window: by resigning, or by leaving its superview.
    EXPECT_FALSE(loose->becomeFirstResponder());
    EXPECT_TRUE(loose->resignFirstResponder());
    root->view()->addSubview(holder);
    EXPECT_FALSE(loose->isFirstResponder());
    holder->removeFromSuperview();
    EXPECT_FALSE(loose->becomeFirstResponder());
    loose->removeFromSuperview();
    root->view()->addSubview(loose);
    EXPECT_FALSE(loose->isFirstResponder());
    take();
}

TEST_F(TextEntryTest, TouchesReachTheKeyboardOnlyWhereItHasViews) {
    auto input = View::create(Rect(0, 0, 375, 262));
    int keyTaps = 0;
    auto key = Button::create(Rect(10, 10, 60, 40));
    key->addAction([&](Button&) { ++keyTaps; }, Control::TouchUpInside);
    input->addSubview(key);
    auto f = field("F");
    f->setInputView(input);
    int pageTaps = 0;
    auto behind = Button::create(Rect(0, 300, 375, 100));
    behind->addAction([&](Button&) { ++pageTaps; }, Control::TouchUpInside);
    root->view()->addSubview(behind);
    ASSERT_TRUE(f->becomeFirstResponder());
    advanceBy(0.25);

    TouchInjector touches(window, time_);
    touches.tap(Point(30, 812 - 262 + 20)); // on the key
    touches.tap(Point(200, 350));           // the keyboard window is empty there
    EXPECT_EQ(keyTaps, 1);
    EXPECT_EQ(pageTaps, 1);
    EXPECT_TRUE(f->isFirstResponder()) << "a tap elsewhere does not resign the field";

    // Tapping a field focuses it and puts the caret where the finger was.
    auto g = field("G", Rect(20, 200, 300, 40));
    g->setFont(*Font::named("DejaVu Sans", 17));
    g->setText("abcdef");
    touches.tap(Point(20 + 1, 220));
    EXPECT_TRUE(g->isFirstResponder());
    EXPECT_EQ(g->selectedRange(), (Range{0, 0}));
    touches.tap(Point(20 + 290, 220));
    EXPECT_EQ(g->selectedRange(), (Range{6, 0}));
}

// The keyboard's window covers the screen also after the screen's size changed: a key beyond the old
// width is reached.
TEST_F(TextEntryTest, TheKeyboardWindowFollowsTheScreensSize) {
    auto input = View::create(Rect(0, 0, 375, 262));
    int farTaps = 0;
    auto far = Button::create(Rect(900, 10, 60, 40));
    far->addAction([&](Button&) { ++farTaps; }, Control::TouchUpInside);
    input->addSubview(far);
    auto f = field("F");
    f->setInputView(input);
    ASSERT_TRUE(f->becomeFirstResponder());
    advanceBy(0.25);
    Screen::main().setBounds({1024, 768});
    EXPECT_EQ(KeyboardService::shared().window()->frame(), Rect(0, 0, 1024, 768));
    EXPECT_EQ(KeyboardService::shared().frame(), Rect(0, 768 - 262, 1024, 262));
    TouchInjector touches(window, time_);
    touches.tap(Point(920, 768 - 262 + 20));
    Screen::main().reset();
    EXPECT_EQ(farTaps, 1);
    EXPECT_EQ(KeyboardService::shared().window()->frame(), Rect(0, 0, 375, 812));
}

TEST_F(TextEntryTest, SnapshotShowsAFocusedFieldOverTheInputView) {
    auto input = View::create(Rect(0, 0, 375, 262));
    input->setBackgroundColor(Color::deviceRGB(1, 0, 0, 1));
    auto f = field("F", Rect(20, 100, 300, 40));
    f->setBackgroundColor(Color::deviceRGB(0, 0, 1, 1));
    f->setFont(*Font::named("DejaVu Sans", 17));
    f->setText("WWWW");
    f->setInputView(input);
    ASSERT_TRUE(f->becomeFirstResponder());
    advanceBy(0.3);
    std::shared_ptr<const Image> shot = WindowSnapshot::image(window);
    ASSERT_TRUE(shot);
    const Bitmap& bitmap = shot->bitmap();
    auto at = [&](double x, double y) { return bitmap.pixel(int(x * 3), int(y * 3)); };
    EXPECT_EQ(at(187, 700), (Pixel{255, 0, 0, 255})) << "the input view at the bottom";
    EXPECT_EQ(at(187, 540), at(187, 400)) << "above the keyboard the window shows";
    EXPECT_EQ(at(300, 120), (Pixel{0, 0, 255, 255})) << "the field's background";
    int dark = 0;
    for (double x = 20; x < 80; x += 1.0 / 3) {
        Pixel p = at(x, 120);
        dark += p.red < 80 && p.green < 80 && p.blue < 80;
    }
    EXPECT_GT(dark, 5) << "the field's text is drawn";

    // Hidden again, the keyboard leaves the picture.
    ASSERT_TRUE(f->resignFirstResponder());
    advanceBy(0.3);
    shot = WindowSnapshot::image(window);
    EXPECT_NE(shot->bitmap().pixel(187 * 3, 700 * 3), (Pixel{255, 0, 0, 255}));
}

} // namespace
} // namespace platform
