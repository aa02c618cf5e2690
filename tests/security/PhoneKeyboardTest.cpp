// The phone keyboards on the default phone screen: geometry, the numeric pad's orders and highlight,
// the full keyboard's random pages, shift, hide and done, its bubble in the keyboard's window and the
// accessory view on the number page.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/device/AudioPlayer.h"
#include "platform/graphics/AffineTransform.h"
#include "tests/security/KeyboardLayoutTestSupport.h"

namespace {

using fieldassets::Picture;
using layouttest::KeyboardLayoutTest;
using platform::Point;
using platform::Rect;

// Each test brings up a keyboard by focusing a field and then looks the keyboard up from that
// field. The field goes back to the caller through a reference, so a test can blur it, focus it
// again or remove it while it still holds the keyboard. Key rectangles and labels share one index:
// the tag of a label is the place of its key in the rectangle array of the page.
class PhoneKeyboardTest : public KeyboardLayoutTest {
protected:
    // The keyboard type is set before the caller's own settings run, so configure has the last
    // word on the field. Type 1 is what selects the numeric pad; without it the same steps give
    // the full keyboard, as in focusFull.
    std::shared_ptr<iphoneNumberOther> focusPad(std::shared_ptr<QuillerUITextField>& field,
                                                const std::function<void(QuillerUITextField&)>& configure = nullptr) {
        field = focusedField([&](QuillerUITextField& f) {
            f.setPasswordKeyboardType(1);
            if (configure) {
                configure(f);
            }
        });
        return keyboardOf<iphoneNumberOther>(*field);
    }
    // Leaves the keyboard type at the field's default. An absent configure is handed on as an
    // empty function, so focusedField has to accept one.
    std::shared_ptr<iPhoneFullSpaceOtherStyle>
    focusFull(std::shared_ptr<QuillerUITextField>& field,
              const std::function<void(QuillerUITextField&)>& configure = nullptr) {
        field = focusedField(configure);
        return keyboardOf<iPhoneFullSpaceOtherStyle>(*field);
    }
    // Taps the key whose label shows the text.
    void tapLabel(const Keyboard& keyboard, const std::string& text) {
        // Going from text to tag to label finds the key wherever a shuffle has put it. The label's
        // frame serves as the key's rectangle. A failed assertion here returns from this helper
        // only; the calling test carries on.
        auto label = labelWithTag(keyboard, tagOf(keyboard, text));
        ASSERT_TRUE(label) << "no label " << text;
        tap(keyboard, label->frame());
    }
    // Two runs sort to the same string exactly when they hold the same characters the same number
    // of times, so a lost or doubled key shows up while the order is ignored.
    static std::string sorted(std::string text) {
        std::sort(text.begin(), text.end());
        return text;
    }
};

TEST_F(PhoneKeyboardTest, GeometryFollowsTheScreen) {
    // The default screen, 375 points wide: s = 1.171875.
    std::shared_ptr<QuillerUITextField> field;
    auto full = focusFull(field);
    ASSERT_TRUE(full);
    // Key 0 spans 6 to 34 in the 320-unit layout: 6 x 1.171875 = 7.03125 and 34 x 1.171875 =
    // 39.84375.
    const Rect key0 = full->letterKeyedArr()[0];
    EXPECT_DOUBLE_EQ(key0.minX(), 7.03125);
    EXPECT_DOUBLE_EQ(key0.maxX(), 39.84375);
    // The touch rectangle adds 3 points on the left and right and 5 above and below, hence 6 more
    // in width and 10 in height.
    EXPECT_EQ(full->letterFockArr()[0], Rect(key0.minX() - 3, key0.minY() - 5, key0.width() + 6, key0.height() + 10));
    // The touch rectangle is what a finger hits: just inside its grown edge, not beyond it.
    touches->tap(full->convertPointTo(Point(key0.minX() - 3.1, key0.midY()), nullptr));
    // This point is 2.9 left of the key and 4.9 below it, just within the margins of 3 and 5. A
    // single "1" in the value shows that this tap counted and the one at 3.1 did not; if both had
    // hit, it would read "11".
    touches->tap(full->convertPointTo(Point(key0.minX() - 2.9, key0.maxY() + 4.9), nullptr));
    EXPECT_EQ(plain(full->keyboardValue()), "1");
    field->removeFromSuperview();

    struct Case {
        platform::Screen::Size screen;
        bool tall;
        // Whole points, compared as they stand and not multiplied by the scale. Only the 414-wide
        // screen has 6 for the full keyboard's vertical growth.
        int padSide, padUpDown, fullSide, fullUpDown; // growth of the touch rectangles
    };
    const Case cases[] = {
        {{375, 812}, true, 2, 3, 3, 5},
        {{375, 667}, false, 2, 3, 3, 5},
        {{414, 896}, true, 2, 3, 3, 6},
        {{320, 568}, false, 2, 3, 3, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.screen.width) + " x " + std::to_string(c.screen.height));
        // The bounds must be in place before the field takes focus, because the keyboard is
        // measured against the screen it comes up on.
        platform::Screen::main().setBounds(c.screen);
        // Points per layout unit: 1 on the 320-wide screen, 1.171875 at 375 and 1.29375 at 414.
        // The height of the screen plays no part in it.
        const double k = c.screen.width / 320;
        auto keyboard = focusFull(field);
        ASSERT_TRUE(keyboard);
        // The keyboard is as wide as the screen and rests on its bottom edge. On 375 x 667 a
        // height of 274 units is 321.09375 points, so the top lies at 345.90625.
        auto bottomFrame = [&](double height) {
            return Rect(0, c.screen.height - height * k, c.screen.width, height * k);
        };
        EXPECT_EQ(keyboard->frame().size, platform::Size(320 * k, (c.tall ? 294 : 274) * k));
        EXPECT_EQ(platform::KeyboardService::shared().frame(), bottomFrame(c.tall ? 294 : 274));
        const Rect done = keyboard->letterKeyedArr()[39];
        // The expected rectangle is the same for tall and short screens, so the 20 extra units of
        // a tall one lie below the keys. This key ends at 266.5, which leaves 7.5 of 274 units or
        // 27.5 of 294.
        EXPECT_EQ(done, Rect(217 * k, 227.5 * k, 97 * k, 39 * k));
        EXPECT_EQ(keyboard->letterFockArr()[39], Rect(done.minX() - c.fullSide, done.minY() - c.fullUpDown,
                                                      done.width() + 2 * c.fullSide, done.height() + 2 * c.fullUpDown));
        // Key 38 leads from letters to numbers. That page is 42 units shorter (294 to 252, 274 to
        // 232), and both the view and the service's frame have to follow, or the keyboard would no
        // longer rest on the bottom edge.
        tap(*keyboard, keyboard->letterKeyedArr()[38]);
        EXPECT_EQ(keyboard->keyboardType(), iPhoneFullSpaceOtherStyle::Numbers);
        EXPECT_EQ(keyboard->frame().size, platform::Size(320 * k, (c.tall ? 252 : 232) * k));
        EXPECT_EQ(platform::KeyboardService::shared().frame(), bottomFrame(c.tall ? 252 : 232));
        EXPECT_EQ(keyboard->numberKeyedArr()[9], Rect(82 * k, 185 * k, 66.5 * k, 41 * k));
        // The rectangles of the symbol page can be read while the number page is up; an array does
        // not depend on the page shown.
        EXPECT_EQ(keyboard->symbolKeyedArr()[26], Rect(58 * k, 181.5 * k, 28 * k, 39 * k));
        blur(*field);

        // The same field now changes keyboards. The type is set between blur and focus, and the
        // keyboard is looked up afresh because the earlier pointer refers to the full one.
        field->setPasswordKeyboardType(1);
        focus(*field);
        auto pad = keyboardOf<iphoneNumberOther>(*field);
        ASSERT_TRUE(pad);
        EXPECT_EQ(pad->frame().size, platform::Size(320 * k, (c.tall ? 282 : 262) * k));
        EXPECT_EQ(platform::KeyboardService::shared().frame(), bottomFrame(c.tall ? 282 : 262));
        // Row 3, column 1 at x = 107c, y = 36 + 56.75r; the toggle in the strip above the grid.
        EXPECT_EQ(pad->numberKeyedArr()[0], Rect(107 * k, 206.25 * k, 106 * k, 55.75 * k));
        // Digit 9 is in column 2, row 2: x = 2 x 107 = 214 and y = 36 + 2 x 56.75 = 149.5.
        EXPECT_EQ(pad->numberKeyedArr()[9], Rect(214 * k, 149.5 * k, 106 * k, 55.75 * k));
        // The toggle ends at y = 27, clear of the first digit row, which starts at 36.
        EXPECT_EQ(pad->numberKeyedArr()[12], Rect(260 * k, 10 * k, 50 * k, 17 * k));
        const Rect seven = pad->numberKeyedArr()[7];
        EXPECT_EQ(pad->numberFockArr()[7], Rect(seven.minX() - c.padSide, seven.minY() - c.padUpDown,
                                                seven.width() + 2 * c.padSide, seven.height() + 2 * c.padUpDown));
        const Rect logo = pad->logoView()->frame();
        EXPECT_NEAR(logo.minX(), 10 * k, 1e-9);
        EXPECT_NEAR(logo.minY(), 6 * k, 1e-9);
        EXPECT_NEAR(logo.width(), 121 * k, 1e-9);
        EXPECT_NEAR(logo.height(), 24 * k, 1e-9);
        field->removeFromSuperview();
    }
}

TEST_F(PhoneKeyboardTest, PadOrdersAndTheToggle) {
    std::shared_ptr<QuillerUITextField> field;
    auto pad = focusPad(field);
    ASSERT_TRUE(pad);
    // Order 1 means that key n shows digit n; order 0 is the random one.
    EXPECT_EQ(pad->order(), 1);
    EXPECT_EQ(labelRun(*pad, 0, 9), "0123456789");
    // Read by place, top to bottom and left to right: 1 2 3 / 4 5 6 / 7 8 9 / 0 between delete and done.
    std::vector<std::pair<Point, std::string>> byPlace;
    // The tag doubles as the index into the key rectangles, so each label must fill its key
    // exactly.
    for (const auto& [tag, text] : labels(*pad)) {
        auto label = labelWithTag(*pad, tag);
        EXPECT_EQ(label->frame(), pad->numberKeyedArr()[static_cast<size_t>(tag)]);
        EXPECT_EQ(label->font().pointSize(), 26);
        byPlace.push_back({label->frame().origin, text});
    }
    // Sorts by row first, then from left to right. Comparing y exactly works only because the keys
    // of one row share the very same y.
    std::sort(byPlace.begin(), byPlace.end(), [](const auto& a, const auto& b) {
        return a.first.y != b.first.y ? a.first.y < b.first.y : a.first.x < b.first.x;
    });
    std::string reading;
    for (const auto& [place, text] : byPlace) {
        reading += text;
    }
    // There are ten characters and no more, so delete and done carry no text label. The 0 comes
    // last because it is the only digit in the bottom row.
    EXPECT_EQ(reading, "1234567890");
    EXPECT_LT(pad->numberKeyedArr()[10].maxX(), pad->numberKeyedArr()[0].minX());
    EXPECT_GT(pad->numberKeyedArr()[11].minX(), pad->numberKeyedArr()[0].maxX());
    EXPECT_TRUE(shows(pad->randomKey(), Picture::PadToggleOrdered));

    // Nothing enters from a cancelled touch or from outside every key (the logo's strip).
    press(*pad, pad->numberKeyedArr()[4]);
    // The touch from the press is still down here and has to end without a lift. If a cancelled
    // touch typed its digit, the value below would be "44".
    touches->cancel(0);
    // At a scale of 1.171875 the digit rows start at y = 42.1875, or 39.1875 with the touch
    // margin, and the toggle starts at x = 304.6875. The point (40, 15) is therefore outside both.
    touches->tap(pad->convertPointTo(Point(40, 15), nullptr));
    tap(*pad, pad->numberKeyedArr()[4]);
    EXPECT_EQ(plain(pad->keyboardValue()), "4");

    // Key 12 flips both ways, a new random order each time it turns random.
    std::set<std::string> randomOrders;
    // Flips 0, 2 and 4 turn the pad random, and 1, 3 and 5 put it back in order, so the loop
    // collects three random runs and ends on the ordered pad.
    for (int flip = 0; flip < 6; ++flip) {
        tap(*pad, pad->numberKeyedArr()[12]);
        const std::string run = labelRun(*pad, 0, 9);
        if (flip % 2 == 0) {
            EXPECT_EQ(pad->order(), 0);
            EXPECT_EQ(sorted(run), "0123456789");
            EXPECT_TRUE(shows(pad->randomKey(), Picture::PadToggleRandom));
            randomOrders.insert(run);
        } else {
            EXPECT_EQ(pad->order(), 1);
            EXPECT_EQ(run, "0123456789");
            EXPECT_TRUE(shows(pad->randomKey(), Picture::PadToggleOrdered));
        }
    }
    // Asks for two different orders among the three, not for three, so that a chance repeat does
    // not fail the test.
    EXPECT_GT(randomOrders.size(), 1u);
    EXPECT_EQ(plain(pad->keyboardValue()), "4") << "the toggle types nothing";
    // A seventh flip leaves the pad random. The 7 is then found by its label, and typing it shows
    // that label and typed character were shuffled together.
    tap(*pad, pad->numberKeyedArr()[12]);
    tapLabel(*pad, "7");
    EXPECT_EQ(plain(pad->keyboardValue()), "47") << "the key under the finger types what its label shows";
    field->removeFromSuperview();

    // A random pad draws a new order at each focus.
    std::set<std::string> focusOrders;
    for (int i = 0; i < 4; ++i) {
        // With this flag the pad comes up in order 0 without a touch on the toggle.
        auto shuffled = focusPad(field, [](QuillerUITextField& f) { f.setIsRoundam(true); });
        ASSERT_TRUE(shuffled);
        EXPECT_EQ(shuffled->order(), 0);
        EXPECT_EQ(sorted(labelRun(*shuffled, 0, 9)), "0123456789");
        focusOrders.insert(labelRun(*shuffled, 0, 9));
        field->removeFromSuperview();
    }
    EXPECT_GT(focusOrders.size(), 1u);

    // A draw that fails on the toggle never leaves a partial order up: editing ends.
    pad = focusPad(field);
    // The source starts to fail only once the pad is up, so the draw that fails is the one made by
    // the toggle.
    fieldtesting::setRandomSource([](uint32_t&) { return false; });
    // Earlier lines would spoil the comparison below, which expects exactly one message.
    logLines.clear();
    tap(*pad, pad->numberKeyedArr()[12]);
    // The end of editing and the hidden keyboard are checked after 0.3 s of the test's clock, not
    // straight after the tap.
    advanceBy(0.3);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(platform::KeyboardService::shared().isShown());
    EXPECT_EQ(logLines, std::vector<std::string>{"The random source of the keyboard failed; editing ends."});
}

TEST_F(PhoneKeyboardTest, PadHighlightOnlyWhenAskedFor) {
    // On the pad, modes 0 and 1 give the same highlight over the key, and mode 2 gives none.
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE("isHighlightKeybutton " + std::to_string(mode));
        std::shared_ptr<QuillerUITextField> field;
        auto pad = focusPad(field, [mode](QuillerUITextField& f) { f.setIsHighlightKeybutton(mode); });
        ASSERT_TRUE(pad);
        press(*pad, pad->numberKeyedArr()[5]);
        // Taken while the finger is down. The shared pointer keeps the view alive after the lift,
        // so its missing superview can still be checked. In mode 2 it is null, hence the guards
        // further down.
        auto highlight = pad->downKey();
        if (mode == 2) {
            EXPECT_FALSE(highlight) << "no highlight is ever made";
        } else {
            ASSERT_TRUE(highlight);
            EXPECT_EQ(highlight->superview().get(), pad.get());
            EXPECT_EQ(highlight->frame(), pad->numberKeyedArr()[5]);
            EXPECT_TRUE(shows(highlight, Picture::PadPressedDigit));
            auto label = std::dynamic_pointer_cast<platform::Label>(highlight->subviews().at(0));
            EXPECT_EQ(label->text(), "5");
            EXPECT_EQ(label->font().pointSize(), 26);
        }
        lift();
        if (highlight) {
            EXPECT_FALSE(highlight->superview()) << "gone with the finger";
        }
        // Delete shows its pressed picture whatever the setting, until the finger lifts.
        press(*pad, pad->numberKeyedArr()[iphoneNumberOther::kDeleteKey]);
        EXPECT_TRUE(shows(pad->clearKey(), Picture::PadPressedDelete));
        // Pressing delete must not bring back the digit's highlight.
        if (highlight) {
            EXPECT_FALSE(highlight->superview());
        }
        lift();
        EXPECT_FALSE(pad->clearKey()->image());
        // Lifting from key 5 typed "5" and delete took it away again, so the value is empty in
        // each mode.
        EXPECT_EQ(plain(pad->keyboardValue()), "");
        field->removeFromSuperview();
    }
}

TEST_F(PhoneKeyboardTest, FullRandomOrderShufflesEachPageOnItsOwn) {
    // Letters in key order for keys 10 to 35: q is key 10, z is key 29 and m is key 35.
    const std::string qwerty = "qwertyuiopasdfghjklzxcvbnm";
    // The 32 characters of symbol keys 0 to 31, in key order. The backslash and the double quote
    // are escaped and count as one key each.
    const std::string symbols = "[]{}#%^*+=_-/:;()$&@.,?!'\\|~`<>\"";
    std::set<std::string> letterOrders, numberOrders, symbolOrders;
    // Each pass uses a new field and visits all three pages, so every page gives four orders to
    // compare.
    for (int i = 0; i < 4; ++i) {
        std::shared_ptr<QuillerUITextField> field;
        auto full = focusFull(field, [](QuillerUITextField& f) { f.setIsRoundam(true); });
        ASSERT_TRUE(full);
        EXPECT_EQ(labelRun(*full, 0, 9), "1234567890") << "the digit row is never shuffled";
        const std::string letters = labelRun(*full, 10, 35);
        EXPECT_EQ(sorted(letters), sorted(qwerty));
        letterOrders.insert(letters);
        tap(*full, full->letterKeyedArr()[38]);
        const std::string numbers = labelRun(*full, 0, 9);
        EXPECT_EQ(sorted(numbers), "0123456789");
        numberOrders.insert(numbers);
        // Key 13 goes from numbers straight to symbols, so no return to the letters is needed.
        tap(*full, full->numberKeyedArr()[13]);
        const std::string shown = labelRun(*full, 0, 31);
        EXPECT_EQ(sorted(shown), sorted(symbols));
        symbolOrders.insert(shown);
        field->removeFromSuperview();
    }
    EXPECT_GT(letterOrders.size(), 1u);
    EXPECT_GT(numberOrders.size(), 1u);
    EXPECT_GT(symbolOrders.size(), 1u);

    std::shared_ptr<QuillerUITextField> field;
    auto ordered = focusFull(field);
    EXPECT_EQ(labelRun(*ordered, 0, 35), "1234567890" + qwerty);
    // Key 40 is the direct way from letters to symbols; the loop above went through the numbers.
    tap(*ordered, ordered->letterKeyedArr()[40]);
    EXPECT_EQ(labelRun(*ordered, 0, 31), symbols);
}

TEST_F(PhoneKeyboardTest, ShiftTypesCapitalsUntilThePageChanges) {
    std::shared_ptr<QuillerUITextField> field;
    auto full = focusFull(field);
    ASSERT_TRUE(full);
    EXPECT_FALSE(full->lowerOrUper()->image());
    tap(*full, full->letterKeyedArr()[36]);
    EXPECT_EQ(full->letterCase(), 1);
    EXPECT_TRUE(shows(full->lowerOrUper(), Picture::FullShiftOn));
    const std::map<int, std::string> shown = labels(*full);
    EXPECT_EQ(shown.size(), 36u);
    EXPECT_EQ(shown.begin()->first, 0);
    // A map has distinct tags, so 36 of them with 0 as the first and 35 as the last leave no gap:
    // shift replaced the whole set of labels, with no tag lost or added.
    EXPECT_EQ(shown.rbegin()->first, 35);
    EXPECT_EQ(labelRun(*full, 10, 35), "QWERTYUIOPASDFGHJKLZXCVBNM");
    EXPECT_EQ(labelWithTag(*full, 12)->font().pointSize(), 23);
    // The lookup is by the text shown, so finding "Q" already requires the label to be a capital.
    tapLabel(*full, "Q");
    tapLabel(*full, "W");
    EXPECT_EQ(plain(full->keyboardValue()), "QW") << "shift stays on after a character";

    tap(*full, full->letterKeyedArr()[38]);
    EXPECT_EQ(labelWithTag(*full, 0)->font().pointSize(), 25);
    // Key 12 returns to the letters. Leaving the page and coming back is enough to drop the shift,
    // without touching the shift key.
    tap(*full, full->numberKeyedArr()[12]);
    EXPECT_EQ(full->letterCase(), 0);
    EXPECT_FALSE(full->lowerOrUper()->image());
    EXPECT_EQ(labelRun(*full, 10, 12), "qwe");
    tapLabel(*full, "a");
    // The characters typed before the page change are kept, and the new one is added in lower
    // case.
    EXPECT_EQ(plain(full->keyboardValue()), "QWa");

    tap(*full, full->letterKeyedArr()[36]);
    // The second touch turns the shift off on the same page, and the labels go back to 36
    // lower-case keys instead of piling up.
    tap(*full, full->letterKeyedArr()[36]);
    EXPECT_EQ(full->letterCase(), 0);
    EXPECT_EQ(labels(*full).size(), 36u);
    EXPECT_EQ(labelRun(*full, 10, 12), "qwe");
}

TEST_F(PhoneKeyboardTest, HideEndsEditingAndDoneRunsItsBlock) {
    struct Case {
        const char* page;
        int switchKey; // on the letter page; -1: stay
        int hide;
        int done;
    };
    // Hide and done have a different index on each page, and the switch key is an index on the
    // letter page, where a newly focused keyboard starts.
    const Case cases[] = {{"letters", -1, 41, 39}, {"numbers", 38, 14, 11}, {"symbols", 40, 36, 33}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        // The done block holds a reference to this counter. The field is declared after it and so
        // is destroyed first.
        int doneRuns = 0;
        std::shared_ptr<QuillerUITextField> field;
        auto full = focusFull(field, [&](QuillerUITextField& f) {
            f.setDoneButtonAction([&doneRuns](QuillerUITextField&) { ++doneRuns; });
        });
        auto toPage = [&](const std::shared_ptr<iPhoneFullSpaceOtherStyle>& keyboard) {
            if (c.switchKey >= 0) {
                tap(*keyboard, keyboard->letterKeyedArr()[static_cast<size_t>(c.switchKey)]);
            }
        };
        // The index means a key on the page now showing, so this must be called after toPage.
        auto keyRect = [&](const std::shared_ptr<iPhoneFullSpaceOtherStyle>& keyboard, int index) {
            const auto& rects =
                keyboard->keyboardType() == iPhoneFullSpaceOtherStyle::Letters   ? keyboard->letterKeyedArr()
                : keyboard->keyboardType() == iPhoneFullSpaceOtherStyle::Numbers ? keyboard->numberKeyedArr()
                                                                                 : keyboard->symbolKeyedArr();
            return rects[static_cast<size_t>(index)];
        };
        toPage(full);
        tap(*full, keyRect(full, c.hide));
        EXPECT_FALSE(field->isFirstResponder());
        EXPECT_EQ(doneRuns, 0);
        // Hide ended the editing, so the field takes focus again, and the keyboard and its page
        // have to be fetched and chosen anew.
        focus(*field);
        full = keyboardOf<iPhoneFullSpaceOtherStyle>(*field);
        toPage(full);
        tap(*full, keyRect(full, c.done));
        EXPECT_FALSE(field->isFirstResponder());
        // The count reaches 1 only here: hide left it at 0, and done ran the block once as well as
        // ending the editing.
        EXPECT_EQ(doneRuns, 1);
        field->removeFromSuperview();
    }
}

TEST_F(PhoneKeyboardTest, BubblesRiseIntoTheKeyboardsWindow) {
    // How the bubble lines up with its key: by the left edge, centred, or by the right edge. In
    // the cases, L and R are the ends of a row: keys 0 and 9 or 10 and 19 on the letters, 0 and 8
    // or 9 and 17 on the symbols.
    enum Side { L, C, R };
    struct Case {
        int page; // 0 letters, 2 symbols
        int index;
        Side side;
        const char* character;
    };
    const Case cases[] = {
        {0, 0, L, "1"}, {0, 10, L, "q"}, {0, 9, R, "0"}, {0, 19, R, "p"}, {0, 5, C, "6"},  {0, 29, C, "z"},
        {2, 0, L, "["}, {2, 9, L, "="},  {2, 8, R, "+"}, {2, 17, R, "$"}, {2, 20, C, "."},
    };
    for (bool tall : {true, false}) {
        platform::Screen::main().setBounds(tall ? platform::Screen::Size{375, 812} : platform::Screen::Size{375, 667});
        const double k = s();
        // The top of the keyboard in window coordinates. On the tall screen it is 812 - 294 x
        // 1.171875 = 467.46875.
        const double rise = platform::Screen::main().bounds().height - (tall ? 294 : 274) * k;
        std::shared_ptr<QuillerUITextField> field;
        auto full = focusFull(field, [](QuillerUITextField& f) { f.setIsHighlightKeybutton(0); });
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(tall ? "tall, " : "") + c.character);
            const auto& table = c.page == 0 ? KeyboardGeometry::fullLetters() : KeyboardGeometry::fullSymbols();
            // The symbol cases come after the letter cases, so one switch is enough. A letter case
            // placed after them would press the wrong page, since nothing switches back.
            if (c.page == 2 && full->keyboardType() != iPhoneFullSpaceOtherStyle::Symbols) {
                tap(*full, full->letterKeyedArr()[40]);
            }
            const Rect key = table[static_cast<size_t>(c.index)].rect;
            const Rect keyInKeyboard = KeyboardGeometry::scaled(key, k);
            press(*full, keyInKeyboard);
            auto bubble = full->downKey();
            ASSERT_TRUE(bubble->superview());
            EXPECT_EQ(bubble->window(), platform::KeyboardService::shared().window());
            // The bubble hangs from the window and not from the keyboard, so its frame is in
            // window coordinates and the rise has to be added to y.
            EXPECT_EQ(bubble->superview(), std::static_pointer_cast<platform::View>(bubble->window()));
            // Worked out in layout units and scaled afterwards. Key 0 starts at 6, so its bubble
            // starts at 5.5 units, or 6.4453125 points, and is 52 units wide.
            const double x = c.side == L ? key.minX() - 0.5 : c.side == R ? key.maxX() + 0.5 - 52 : key.midX() - 26;
            const Rect frame = bubble->frame();
            EXPECT_DOUBLE_EQ(frame.minX(), x * k);
            EXPECT_DOUBLE_EQ(frame.minY(), (key.maxY() - 89) * k + rise);
            EXPECT_DOUBLE_EQ(frame.width(), 52 * k);
            EXPECT_DOUBLE_EQ(frame.height(), 89 * k);
            // Checks the same edge by converting the key's rectangle to the window. The two sums
            // may round differently, hence the tolerance.
            EXPECT_NEAR(frame.maxY(), inWindow(*full, keyInKeyboard).maxY(), 1e-9) << "level with the key's bottom";
            EXPECT_TRUE(shows(bubble, c.side == L   ? Picture::FullBubbleLeft
                                      : c.side == R ? Picture::FullBubbleRight
                                                    : Picture::FullBubbleCentre));
            auto label = std::dynamic_pointer_cast<platform::Label>(bubble->subviews().at(0));
            EXPECT_EQ(label->text(), c.character);
            EXPECT_EQ(label->font().pointSize(), 30);
            // The character sits in the upper 44 of the bubble's 89 units, above the finger.
            EXPECT_EQ(label->frame(), Rect(0, 0, 52 * k, 44 * k));
            lift();
            EXPECT_TRUE(bubble->superview()) << "kept for 0.2 s after the release";
            // Just past the 0.2 s, so the bubble is gone before the next case presses a key.
            advanceBy(0.21);
            EXPECT_FALSE(bubble->superview());
        }
        field->removeFromSuperview();
    }

    // 1: over the key itself; any other value: nothing; the number page: always in place.
    platform::Screen::main().setBounds({375, 812});
    for (int mode : {1, 2, 7}) {
        SCOPED_TRACE("isHighlightKeybutton " + std::to_string(mode));
        std::shared_ptr<QuillerUITextField> field;
        auto full = focusFull(field, [mode](QuillerUITextField& f) { f.setIsHighlightKeybutton(mode); });
        press(*full, full->letterKeyedArr()[5]);
        // Unlike the pad, the full keyboard has this view in every mode tried here. With modes 2
        // and 7 it simply has no superview on the letter page.
        auto highlight = full->downKey();
        if (mode == 1) {
            ASSERT_TRUE(highlight->superview());
            EXPECT_EQ(highlight->frame(), inWindow(*full, full->letterKeyedArr()[5]));
            EXPECT_TRUE(shows(highlight, Picture::FullHighlight));
            EXPECT_EQ(std::dynamic_pointer_cast<platform::Label>(highlight->subviews().at(0))->font().pointSize(), 23);
        } else {
            EXPECT_FALSE(highlight->superview());
        }
        lift();
        tap(*full, full->letterKeyedArr()[38]);
        press(*full, full->numberKeyedArr()[4]);
        // The same view now belongs to the keyboard, so its frame is compared in the keyboard's
        // own coordinates, while on the letter page it was compared in the window's.
        EXPECT_EQ(highlight->superview().get(), full.get());
        EXPECT_EQ(highlight->frame(), full->numberKeyedArr()[4]);
        EXPECT_TRUE(shows(highlight, Picture::FullNumberPressedDigit));
        auto label = std::dynamic_pointer_cast<platform::Label>(highlight->subviews().at(0));
        // Key 4 shows "5" because this page starts with 1 at key 0, whereas on the pad the digit
        // equals the index.
        EXPECT_EQ(label->text(), "5");
        EXPECT_EQ(label->font().pointSize(), 25);
        lift();
        EXPECT_FALSE(highlight->superview()) << "removed at once on the number page";
        field->removeFromSuperview();
    }

    // A bubble still up when the keyboard goes leaves the window with it.
    std::shared_ptr<QuillerUITextField> field;
    auto full = focusFull(field, [](QuillerUITextField& f) { f.setIsHighlightKeybutton(0); });
    press(*full, full->letterKeyedArr()[12]);
    std::shared_ptr<platform::ImageView> bubble = full->downKey();
    EXPECT_TRUE(bubble->superview());
    touches->cancel(0);
    // The test lets go of its own pointers to the keyboard and the field and keeps only the
    // bubble, so that its references do not hold the keyboard alive.
    full.reset();
    field->resignFirstResponder();
    field->removeFromSuperview();
    field.reset();
    // Well past the 0.2 s for which a bubble may stay, so a delayed removal has had time to run.
    advanceBy(0.5);
    EXPECT_FALSE(bubble->superview());
}

TEST_F(PhoneKeyboardTest, PageSwitchesActOnTouchBeganAndTheNumberPageMovesTheAccessoryView) {
    auto accessory = platform::View::create(Rect(0, 0, 375, 44));
    std::shared_ptr<QuillerUITextField> field;
    auto full = focusFull(field, [&](QuillerUITextField& f) { f.setInputAccessoryView(accessory); });
    // The accessory view is expected 42 points lower on the number page, which is the shorter one,
    // and back at its own place on the other two.
    const auto down = platform::AffineTransform::translation(0, 42);
    const auto none = platform::AffineTransform::identity();
    EXPECT_EQ(accessory->transform(), none);
    using Page = iPhoneFullSpaceOtherStyle::Page;
    struct Step {
        int key; // on the page shown
        Page to;
    };
    // The steps form a chain: each key is an index on the page reached by the step before, so they
    // cannot be reordered freely. Together they cover all six ways to go from one page to another.
    const Step steps[] = {{38, Page::Numbers}, {12, Page::Letters}, {40, Page::Symbols},
                          {35, Page::Numbers}, {13, Page::Symbols}, {34, Page::Letters}};
    for (Step step : steps) {
        const auto& rects = full->keyboardType() == Page::Letters   ? full->letterKeyedArr()
                            : full->keyboardType() == Page::Numbers ? full->numberKeyedArr()
                                                                    : full->symbolKeyedArr();
        // The rectangles are chosen for the page showing before the press. The page must have
        // changed while the finger is still down; the accessory view is checked after the lift.
        press(*full, rects[static_cast<size_t>(step.key)]);
        EXPECT_EQ(full->keyboardType(), step.to) << "key " << step.key << ", before the lift";
        lift();
        EXPECT_EQ(accessory->transform(), step.to == Page::Numbers ? down : none) << "after key " << step.key;
    }
}

} // namespace
