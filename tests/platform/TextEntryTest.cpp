// Editing text fields and text views: the edit table (insert, replace, delete across a surrogate pair,
// refusals, ranges past the text, paste and cut, text set in code), the clear button by mode and editing
// state, return, marked text under a Chinese input mode, secure entry, the edit menu and the pasteboard,
// a text view's order and wrapping, and typing through the injector.

#include "tests/platform/TextEntryTestSupport.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/TextLayout.h"
#include "platform/testing/TouchInjector.h"
#include "platform/testing/TypingInjector.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/EditAction.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ViewLayoutPass.h"

#include <gtest/gtest.h>
#include <thread>

namespace platform {
namespace {

using uitest::delegateOf;
using uitest::Log;
using uitest::TextEntryTest;

// Each case sets the text and selection, makes one edit, and compares the text, the selection and
// the delegate's log. The log shows the order: the question first, then the control event, then
// the notification. Edits the delegate refuses stop after the question.
TEST_F(TextEntryTest, EditsAskTheDelegateThenChangeThenTell) {
    struct Case {
        const char* name;
        std::string text;
        Range selection;
        std::function<void(TextField&)> act;
        bool allow;
        std::string expectedText;
        Range expectedSelection;
        Log expected;
    };
    // Gives the three entries of an accepted edit from the range and replacement the delegate was
    // asked about. Cases with a refusal, or with nothing to ask, spell out their own shorter log.
    auto changed = [](const std::string& asked) {
        return Log{"F shouldChange " + asked, "F editingChanged", "F note didChange"};
    };
    // Ranges count UTF-16 units. The emoji takes two, so deleting back from 3 in "a", emoji, "b"
    // asks for {1, 2} and leaves the caret at 1. A letter with a combining accent is also two
    // units and goes as one character. The range {10, 5} on "abc" is cut to {3, 0} before the
    // delegate sees it. Text set in code asks nothing and puts the caret at the end.
    const std::vector<Case> cases = {
        {"insert at the caret",
         "abc",
         {1, 0},
         [](TextField& f) { f.insertText("X"); },
         true,
         "aXbc",
         {2, 0},
         changed("{1, 0} 'X'")},
        {"replace the selection",
         "abcdef",
         {1, 3},
         [](TextField& f) { f.insertText("Z"); },
         true,
         "aZef",
         {2, 0},
         changed("{1, 3} 'Z'")},
        {"delete across a surrogate pair",
         "a\U0001F600b",
         {3, 0},
         [](TextField& f) { f.deleteBackward(); },
         true,
         "ab",
         {1, 0},
         changed("{1, 2} ''")},
        {"delete a combined character",
         "e\u0301x",
         {2, 0},
         [](TextField& f) { f.deleteBackward(); },
         true,
         "x",
         {0, 0},
         changed("{0, 2} ''")},
        {"delete at the start", "ab", {0, 0}, [](TextField& f) { f.deleteBackward(); }, true, "ab", {0, 0}, Log{}},
        {"a refusal",
         "abc",
         {3, 0},
         [](TextField& f) { f.insertText("d"); },
         false,
         "abc",
         {3, 0},
         Log{"F shouldChange {3, 0} 'd'"}},
        {"a range past the text is cut",
         "abc",
         {10, 5},
         [](TextField& f) { f.insertText("d"); },
         true,
         "abcd",
         {4, 0},
         changed("{3, 0} 'd'")},
        {"paste over the selection",
         "abcd",
         {1, 2},
         [](TextField& f) { EXPECT_TRUE(f.performAction(EditAction::kPaste, nullptr)); },
         true,
         "aPPd",
         {3, 0},
         changed("{1, 2} 'PP'")},
        {"text set in code", "abc", {1, 0}, [](TextField& f) { f.setText("xyz"); }, true, "xyz", {3, 0}, Log{}},
        {"cut",
         "abcd",
         {0, 2},
         [](TextField& f) { EXPECT_TRUE(f.performAction(EditAction::kCut, nullptr)); },
         true,
         "cd",
         {0, 0},
         changed("{0, 2} ''")},
    };
    auto f = field("F");
    ASSERT_TRUE(f->becomeFirstResponder());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled again for each case so that paste has a known text. The cut case stands last, so
        // its "ab" is what remains for the check after the loop.
        Pasteboard::general().setString("PP");
        f->setText(c.text);
        f->setSelectedRange(c.selection);
        // Set for each case, since the refusal would otherwise carry over to the cases after it.
        delegateOf(*f).change = c.allow;
        // Drops whatever the preparation logged, so the log compared below belongs to the one
        // edit.
        take();
        c.act(*f);
        EXPECT_EQ(f->text(), c.expectedText);
        EXPECT_EQ(f->selectedRange(), c.expectedSelection);
        EXPECT_EQ(take(), c.expected);
    }
    EXPECT_EQ(Pasteboard::general().string(), "ab") << "the cut text";
    // The text is "cd" by now. A start of 1 leaves one unit, so a length of 99 becomes 1.
    f->setSelectedRange(Range{1, 99});
    EXPECT_EQ(f->selectedRange(), (Range{1, 1})) << "a selection past the end is cut to it";
}

TEST_F(TextEntryTest, TheClearButtonShowsByModeAndEditingState) {
    using Mode = TextField::ViewMode;
    struct Case {
        Mode mode;
        bool editing;
        bool shown;
    };
    const std::vector<Case> cases = {
        {Mode::Never, false, false},      {Mode::Never, true, false},         {Mode::WhileEditing, false, false},
        {Mode::WhileEditing, true, true}, {Mode::UnlessEditing, false, true}, {Mode::UnlessEditing, true, false},
        {Mode::Always, false, true},      {Mode::Always, true, true},
    };
    auto f = field("F");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << (c.editing ? " editing" : " not editing"));
        f->setClearButtonMode(c.mode);
        // Set again in each round, because a press on a shown button has emptied the field.
        f->setText("secret");
        if (c.editing) {
            ASSERT_TRUE(f->becomeFirstResponder());
        } else {
            // Resigning must succeed even when the field isn't the first responder, as in the
            // first case.
            ASSERT_TRUE(f->resignFirstResponder());
        }
        take();
        EXPECT_EQ(f->isClearButtonShown(), c.shown);
        Rect text = f->textRect(f->bounds());
        Rect button = f->clearButtonRect(f->bounds());
        // While the button is hidden the text uses its space, so the two rectangles must overlap
        // then; the check covers both directions.
        EXPECT_EQ(text.maxX() <= button.minX(), c.shown) << "the text keeps clear of a shown button only";
        // Pressed in every case. On a hidden button it must neither change the text nor ask the
        // delegate.
        f->pressClearButton();
        EXPECT_EQ(f->text(), c.shown ? "" : "secret");
        // Clearing has a question of its own, shouldClear, and doesn't ask shouldChange as other
        // edits do.
        EXPECT_EQ(take(), c.shown ? (Log{"F shouldClear", "F editingChanged", "F note didChange"}) : Log{});
    }
    f->setClearButtonMode(Mode::Always);
    f->setText("");
    EXPECT_FALSE(f->isClearButtonShown()) << "an empty field shows no clear button";
    f->setText("keep");
    // After a refusal the text stays and the log ends with the question.
    delegateOf(*f).clear = false;
    f->pressClearButton();
    EXPECT_EQ(f->text(), "keep");
    EXPECT_EQ(take(), (Log{"F shouldClear"}));

    // The injector presses the button of the first responder, when it shows.
    TypingInjector typing(time_);
    delegateOf(*f).clear = true;
    ASSERT_TRUE(f->becomeFirstResponder());
    take();
    EXPECT_TRUE(typing.tapClearButton());
    EXPECT_EQ(f->text(), "");
    // The press before emptied the field, which hides the button even in the mode Always, so the
    // injector finds nothing to press.
    EXPECT_FALSE(typing.tapClearButton()) << "nothing left to clear";
}

TEST_F(TextEntryTest, ReturnAsksTheFieldAndIsANewlineInATextView) {
    auto f = field("F");
    TypingInjector typing(time_);
    EXPECT_FALSE(typing.pressReturn()) << "no first responder";
    ASSERT_TRUE(f->becomeFirstResponder());
    take();
    EXPECT_TRUE(typing.pressReturn());
    // When the delegate agrees, the field reports the end on exit. With `ret` false, as set next,
    // the same key logs the question and nothing more.
    EXPECT_EQ(take(), (Log{"F shouldReturn", "F editingDidEndOnExit"}));
    delegateOf(*f).ret = false;
    // In a text field the newline character acts as the return key: "a" is inserted, then
    // shouldReturn is asked, and the text stays "a".
    typing.type("a\n");
    EXPECT_EQ(take(), (Log{"F shouldChange {0, 0} 'a'", "F editingChanged", "F note didChange", "F shouldReturn"}));
    EXPECT_EQ(f->text(), "a");

    auto v = textView("V");
    ASSERT_TRUE(v->becomeFirstResponder());
    take();
    typing.type("a\n");
    // In a text view the newline goes through shouldChange like a letter. After each edit come the
    // selection, the notification and the delegate's didChange, in that order.
    EXPECT_EQ(take(),
              (Log{"V shouldChange {0, 0} 'a'", "V didChangeSelection {1, 0}", "V note didChange", "V didChange",
                   "V shouldChange {1, 0} '\n'", "V didChangeSelection {2, 0}", "V note didChange", "V didChange"}));
    EXPECT_EQ(v->text(), "a\n");
    v->setText("set");
    EXPECT_EQ(take(), Log{}) << "text set in code raises nothing";
}

TEST_F(TextEntryTest, MarkedTextUnderAChineseInputMode) {
    TextInputMode::setCurrentPrimaryLanguage("zh-Hans");
    auto f = field("F");
    // What a did-change observer reads, as an input component that keeps composed text uncut does.
    std::vector<std::string> seen;
    tokens.push_back(NotificationCenter::defaultCenter().addObserver(
        TextField::kTextDidChangeNotification, Value::handle(f), [&](const Notification&) {
            // Read from inside the notification, so the marked range and the text must already be
            // up to date when it is posted. After a commit the observer has to find no marked
            // text, or it would take the finished text for one still being composed.
            std::optional<Range> marked = f->markedRange();
            seen.push_back(TextInputMode::current().primaryLanguage() + " " +
                           (marked ? stringFromRange(*marked) : std::string("none")) + " " + f->text());
        }));
    ASSERT_TRUE(f->becomeFirstResponder());
    f->setText("好");
    take();
    TypingInjector typing(time_);
    // The range passed in counts from the start of the marked text, while the field's ranges count
    // from the start of its whole text. The marked text starts at 1, after the character already
    // there, so {1, 0} becomes a caret at 2.
    ASSERT_TRUE(typing.setMarkedText("n", Range{1, 0}));
    EXPECT_EQ(f->markedRange(), (Range{1, 1}));
    EXPECT_EQ(f->selectedRange(), (Range{2, 0}));
    // Each step replaces the marked text as a whole: the delegate is asked about {1, 1} with 'ni',
    // not about adding an 'i'. The commit replaces {1, 2} in the same way.
    ASSERT_TRUE(typing.setMarkedText("ni", Range{2, 0}));
    EXPECT_EQ(f->markedRange(), (Range{1, 2}));
    ASSERT_TRUE(typing.commitMarkedText("你"));
    EXPECT_EQ(f->text(), "好你");
    EXPECT_FALSE(f->markedRange());
    EXPECT_EQ(f->selectedRange(), (Range{2, 0}));
    EXPECT_EQ(take(), (Log{"F shouldChange {1, 0} 'n'", "F editingChanged", "F note didChange",
                           "F shouldChange {1, 1} 'ni'", "F editingChanged", "F note didChange",
                           "F shouldChange {1, 2} '你'", "F editingChanged", "F note didChange"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"zh-Hans {1, 1} 好n", "zh-Hans {1, 2} 好ni", "zh-Hans none 好你"}));

    // A refused step keeps the marked text as it was; text set in code and resigning drop it.
    delegateOf(*f).change = false;
    // With no marked text before it, a refused first step leaves none behind.
    typing.setMarkedText("h", Range{1, 0});
    EXPECT_FALSE(f->markedRange());
    delegateOf(*f).change = true;
    typing.setMarkedText("h", Range{1, 0});
    typing.setMarkedText("ha", Range{2, 0});
    delegateOf(*f).change = false;
    // The text before was two units long, so "h" and "ha" were marked from 2. The refusal of "hao"
    // leaves {2, 2}, the range of "ha".
    typing.setMarkedText("hao", Range{3, 0});
    EXPECT_EQ(f->markedRange(), (Range{2, 2}));
    delegateOf(*f).change = true;
    f->setText("x");
    EXPECT_FALSE(f->markedRange());
    typing.setMarkedText("h", Range{1, 0});
    ASSERT_TRUE(f->resignFirstResponder());
    EXPECT_FALSE(f->markedRange());
    EXPECT_EQ(f->text(), "xh") << "the composed text stays as text";
}

// The field's picture, drawn alone, as its pixels.
std::vector<Pixel> picture(TextField& f) {
    // Layout has to run first, since the fields made by the secure entry test are in no window
    // that would lay them out.
    ViewLayoutPass::runNow();
    auto context = Compositor::snapshot(*f.layer(), f.bounds().size, 1);
    std::vector<Pixel> pixels;
    // Without a context the result is empty. The caller checks one picture for that before
    // comparing, so two failed drawings can't pass as equal.
    if (context) {
        const Bitmap& bitmap = context->bitmap();
        for (int y = 0; y < bitmap.height(); ++y) {
            for (int x = 0; x < bitmap.width(); ++x) {
                pixels.push_back(bitmap.pixel(x, y));
            }
        }
    }
    return pixels;
}

TEST_F(TextEntryTest, SecureEntryDrawsBulletsAndIsNeverCopied) {
    // Builds fields that share frame and font and differ in text and secure entry alone, so equal
    // pictures mean equal drawing.
    auto make = [](const std::string& text, bool secure) {
        auto f = TextField::create(Rect(0, 0, 200, 40));
        f->setFont(*Font::named("DejaVu Sans", 17));
        f->setText(text);
        f->setSecureTextEntry(secure);
        return f;
    };
    // The text has three characters but four UTF-16 units. Three bullets are expected, so the
    // drawing counts characters.
    auto secure = make("ab\U0001F600", true);
    std::vector<Pixel> drawn = picture(*secure);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn, picture(*make("\u2022\u2022\u2022", false))) << "one bullet per character";
    EXPECT_NE(drawn, picture(*make("ab\U0001F600", false)));

    auto f = field("F");
    f->setSecureTextEntry(true);
    f->setText("hunter2");
    ASSERT_TRUE(f->becomeFirstResponder());
    ASSERT_TRUE(f->performAction(EditAction::kSelectAll, nullptr));
    EXPECT_EQ(f->selectedRange(), (Range{0, 7}));
    Pasteboard::general().setString("before");
    // The change count is compared as well as the string, so a write of any kind to the pasteboard
    // would be noticed.
    const int64_t count = Pasteboard::general().changeCount();
    // Both actions are tried although the whole text is selected, so the refusal comes from secure
    // entry and not from an empty selection.
    for (const char* action : {EditAction::kCopy, EditAction::kCut}) {
        EXPECT_FALSE(f->canPerformAction(action, nullptr)) << action;
        EXPECT_FALSE(f->performAction(action, nullptr)) << action;
    }
    EXPECT_EQ(Pasteboard::general().changeCount(), count);
    EXPECT_EQ(Pasteboard::general().string(), "before");
    EXPECT_EQ(f->text(), "hunter2");
}

// A responder that only copies, with one custom action (a read-only text's long-press menu).
class CopyOnlyView : public View {
public:
    bool canBecomeFirstResponder() const override { return true; }
    // The menu offers a command when the first responder answers true here. This view accepts copy
    // and "share:" and turns down the other actions, "lookUp:" among them.
    bool canPerformAction(const std::string& action, const void*) const override {
        return action == EditAction::kCopy || action == "share:";
    }
    bool performAction(const std::string& action, const void*) override {
        if (action == EditAction::kCopy) {
            Pasteboard::general().setString("whole text");
        }
        return true;
    }
};

TEST_F(TextEntryTest, TheMenuOffersWhatTheFirstResponderTakes) {
    using A = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string text;
        Range selection;
        bool secure;
        bool pasteboardFilled;
        A expected;
    };
    // A caret in some text offers the two select commands, while a selection offers cut and copy
    // in their place. Paste depends on the pasteboard being filled. Secure entry takes cut and
    // copy away but keeps paste. With nothing to offer, the menu doesn't become visible at all.
    const std::vector<Case> cases = {
        {"text and a filled pasteboard", "hello", {5, 0}, false, true, A{"paste:", "select:", "selectAll:"}},
        {"text, nothing to paste", "hello", {5, 0}, false, false, A{"select:", "selectAll:"}},
        {"a selection", "hello", {0, 2}, false, true, A{"cut:", "copy:", "paste:"}},
        {"a secure selection", "hello", {0, 2}, true, true, A{"paste:"}},
        {"nothing at all", "", {0, 0}, false, false, A{}},
    };
    auto f = field("F");
    ASSERT_TRUE(f->becomeFirstResponder());
    MenuController& menu = MenuController::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f->setText(c.text);
        f->setSelectedRange(c.selection);
        f->setSecureTextEntry(c.secure);
        if (c.pasteboardFilled) {
            Pasteboard::general().setString("P");
        } else {
            Pasteboard::general().clear();
        }
        menu.setTargetRect(Rect(10, 10, 0, 0), f);
        menu.setMenuVisible(true, true);
        EXPECT_EQ(menu.isMenuVisible(), !c.expected.empty());
        EXPECT_EQ(menu.visibleActions(), c.expected);
        // Hidden between the cases, so each one starts from a closed menu and has to work out its
        // commands afresh.
        menu.setMenuVisible(false, false);
    }

    // Copy through the menu fills the pasteboard once, and the menu hides.
    TypingInjector typing(time_);
    f->setSecureTextEntry(false);
    f->setText("hello");
    f->setSelectedRange(Range{1, 3});
    menu.setMenuVisible(true, true);
    const int64_t count = Pasteboard::general().changeCount();
    EXPECT_TRUE(typing.pressMenuItem(EditAction::kCopy));
    // Copy must write once; a second write of the same text would leave the string equal and show
    // up just in the count.
    EXPECT_EQ(Pasteboard::general().changeCount(), count + 1);
    EXPECT_EQ(Pasteboard::general().string(), "ell");
    EXPECT_FALSE(menu.isMenuVisible());
    EXPECT_FALSE(typing.pressMenuItem(EditAction::kCopy)) << "the menu is hidden";
    menu.setMenuVisible(true, true);
    // The field itself could select all, but the injector presses what the menu shows, and with
    // the selection {1, 3} that command isn't there.
    EXPECT_FALSE(typing.pressMenuItem(EditAction::kSelectAll)) << "not offered with a selection";
    ASSERT_TRUE(f->resignFirstResponder());
    EXPECT_FALSE(menu.isMenuVisible()) << "resigning hides the menu";

    // A view that takes only copy, and the custom items it takes.
    auto view = std::make_shared<CopyOnlyView>();
    view->setFrame(Rect(0, 300, 100, 40));
    root->view()->addSubview(view);
    ASSERT_TRUE(view->becomeFirstResponder());
    EXPECT_FALSE(KeyboardService::shared().isShown()) << "a responder without text shows no keyboard";
    menu.setTargetRect(Rect(0, 0, 100, 40), view);
    menu.setMenuVisible(true, true);
    EXPECT_EQ(menu.visibleActions(), (A{"copy:"}));
    // Custom items follow the standard ones and are filtered the same way, so Share appears and
    // Look Up does not. The menu is shown again below to take up the new items.
    menu.setMenuItems({MenuItem{"Share", "share:"}, MenuItem{"Look Up", "lookUp:"}});
    menu.setMenuVisible(true, true);
    EXPECT_EQ(menu.visibleActions(), (A{"copy:", "share:"}));
    EXPECT_TRUE(typing.pressMenuItem(EditAction::kCopy));
    EXPECT_EQ(Pasteboard::general().string(), "whole text");
}

TEST_F(TextEntryTest, ALongPressFocusesAndShowsTheMenuThere) {
    auto f = field("F");
    f->setText("hello");
    TouchInjector touches(window, time_);
    touches.longPress(Point(60, 120));
    EXPECT_TRUE(f->isFirstResponder());
    MenuController& menu = MenuController::shared();
    EXPECT_TRUE(menu.isMenuVisible());
    EXPECT_EQ(menu.targetView(), f);
    // The press at (60, 120) in the window is (40, 20) in the field, so the target rectangle is in
    // the target view's coordinates. It has no size, as it marks a point.
    EXPECT_EQ(menu.targetRect(), Rect(40, 20, 0, 0));
    EXPECT_EQ(menu.visibleActions(), (std::vector<std::string>{"select:", "selectAll:"}));
    TypingInjector typing(time_);
    // With just a caret, select widens it to the word around it, here all five letters of "hello".
    EXPECT_TRUE(typing.pressMenuItem(EditAction::kSelect));
    EXPECT_EQ(f->selectedRange(), (Range{0, 5})) << "the word at the caret";
}

TEST_F(TextEntryTest, TextViewsWrapInsideTheirInsetAndPadding) {
    auto v = textView("V", Rect(0, 0, 120, 200));
    v->setFont(*Font::named("DejaVu Sans", 14));
    const std::string text = "one two three four five six seven";
    v->setText(text);
    EXPECT_EQ(v->textContainerInset(), EdgeInsets(8, 0, 8, 0));
    EXPECT_EQ(v->lineFragmentPadding(), 5);
    TextAttributes attributes;
    attributes.font = *Font::named("DejaVu Sans", 14);
    // A separate layout gives the expected line breaks. Its width is the view's 120 less the
    // padding of 5 on each side, since the inset adds nothing at the left and right.
    TextLayout layout(AttributedString(text, attributes), Size(120 - 10, TextLayout::kUnbounded));
    // Guards the access to the second line below, which needs the text to have wrapped at least
    // once.
    ASSERT_GE(layout.lines().size(), 2u);
    const TextLine& second = layout.lines()[1];
    // The start of the second line, as laid out in 110 points from (5, 8).
    EXPECT_EQ(v->characterIndexAtPoint(Point(5 + 0.5, 8 + second.origin.y)), second.range.location);

    // Typing through the injector: one edit per composed character, deleting one back.
    ASSERT_TRUE(v->becomeFirstResponder());
    TypingInjector typing(time_);
    v->setText("");
    take();
    // The letter with its accent arrives as one edit of two units, which puts the caret at 2, and
    // the emoji as another, which puts it at 4. Deleting back then asks for {2, 2}, the whole
    // emoji.
    ASSERT_TRUE(typing.type("e\u0301\U0001F600"));
    EXPECT_EQ(v->text(), "e\u0301\U0001F600");
    ASSERT_TRUE(typing.deleteBackward());
    EXPECT_EQ(v->text(), "e\u0301");
    EXPECT_EQ(take(), (Log{"V shouldChange {0, 0} 'e\u0301'", "V didChangeSelection {2, 0}", "V note didChange",
                           "V didChange", "V shouldChange {2, 0} '\U0001F600'", "V didChangeSelection {4, 0}",
                           "V note didChange", "V didChange", "V shouldChange {2, 2} ''", "V didChangeSelection {2, 0}",
                           "V note didChange", "V didChange"}));
}

TEST(PasteboardTest, WritesFromManyThreadsEachCountOnce) {
    Pasteboard& board = Pasteboard::general();
    // The pasteboard is shared and its count carries on from earlier use, so the test measures the
    // difference.
    const int64_t before = board.changeCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop changes it while the threads run. Each thread
        // also reads after every write, so reads and writes overlap.
        threads.emplace_back([&board, t] {
            for (int i = 0; i < 250; ++i) {
                board.setString("t" + std::to_string(t));
                (void)board.string();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // 4 threads with 250 writes each make 1000. A lost or doubled count would show here, after all
    // the threads have been joined.
    EXPECT_EQ(board.changeCount(), before + 1000);
    EXPECT_TRUE(board.hasStrings());
    board.setStrings({});
    EXPECT_FALSE(board.string()) << "an empty pasteboard holds no text";
    EXPECT_FALSE(board.hasStrings());
}

} // namespace
} // namespace platform
