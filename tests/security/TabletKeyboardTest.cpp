// The tablet keyboard: its number page for type 1, the geometry each orientation setting gives, a
// rotation that keeps page and shift, the shared random digits and spread symbols, and the wide key.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/device/AudioPlayer.h"
#include "tests/security/KeyboardLayoutTestSupport.h"

namespace {

using fieldassets::Picture;
using layouttest::KeyboardLayoutTest;
using platform::Device;
using platform::Rect;
using Orientation = platform::Device::Orientation;

class TabletKeyboardTest : public KeyboardLayoutTest {
protected:
    // The base fixture must be set up before the switch to the tablet, and both happen before a
    // test makes its first field.
    void SetUp() override {
        KeyboardLayoutTest::SetUp();
        useTablet();
    }
    // A tablet keyboard made by the field's factory for a field that is not focused (so that the
    // keyboard's window does not resize it).
    std::shared_ptr<iPadKeyboardSpaceHD> makeKeyboard(const std::shared_ptr<QuillerUITextField>& field) {
        // The cast gives null when the factory makes another kind of keyboard. The delegate is
        // then not set and null is returned, which callers catch with ASSERT_TRUE.
        auto keyboard = std::dynamic_pointer_cast<iPadKeyboardSpaceHD>(
            KeyboardRegistry::shared().create(QuillerUITextField::kTabletKeyboard));
        if (keyboard) {
            keyboard->initWithDelegate(field);
        }
        return keyboard;
    }
    // Sorting both sides compares which characters are present and how often, leaving out their
    // order. This is how the shuffled pages are checked.
    static std::string sorted(std::string text) {
        std::sort(text.begin(), text.end());
        return text;
    }
};

// The type is set before the field takes focus, so the keyboard opens with it. Tags 0 to 9 hold
// the digits and 10 to 25 the sixteen marks, read here in two runs.
TEST_F(TabletKeyboardTest, TypeOneOpensOnTheNumberPage) {
    auto field = focusedField([](QuillerUITextField& f) { f.setPasswordKeyboardType(1); });
    auto tablet = keyboardOf<iPadKeyboardSpaceHD>(*field);
    ASSERT_TRUE(tablet);
    EXPECT_EQ(tablet->keyboardType(), iPadKeyboardSpaceHD::Numbers);
    EXPECT_EQ(labelRun(*tablet, 0, 9), "1234567890");
    EXPECT_EQ(labelRun(*tablet, 10, 18), "!@#$%^&*(");
    EXPECT_EQ(labelRun(*tablet, 19, 25), ")-_+=`~");
    EXPECT_EQ(labelWithTag(*tablet, 3)->font().pointSize(), 20);
    // Keys in the top row start 102 apart from x = 11, so tag 3 starts at 317. A key is 84 wide,
    // which leaves a gap of 18.
    EXPECT_EQ(labelWithTag(*tablet, 3)->frame(), Rect(11 + 102 * 3, 7.5, 84, 78));
    EXPECT_TRUE(shows(tablet->numberOrSymbolKey(), Picture::TabletLandscapeToSymbols));
    EXPECT_TRUE(shows(tablet->letterOrNumberKey(), Picture::TabletLandscapeToLetters));

    // Key 26 swaps the number and symbol pages here, while on the letter page it is shift. Key 28
    // goes between letters and numbers.
    tap(*tablet, tablet->letterKeyedArr()[26]);
    EXPECT_EQ(tablet->keyboardType(), iPadKeyboardSpaceHD::Symbols);
    EXPECT_EQ(labelRun(*tablet, 10, 25), "]<>:;\"',.?{/\\|[}");
    EXPECT_TRUE(shows(tablet->numberOrSymbolKey(), Picture::TabletLandscapeToNumbers));
    tap(*tablet, tablet->letterKeyedArr()[28]);
    EXPECT_EQ(tablet->keyboardType(), iPadKeyboardSpaceHD::Letters);
    EXPECT_EQ(labelRun(*tablet, 0, 25), "qwertyuiopasdfghjklzxcvbnm");
    // The letter page, with shift off, puts no picture on either switch key, so those left by the
    // symbol page must be cleared.
    EXPECT_FALSE(tablet->numberOrSymbolKey()->image());
    EXPECT_FALSE(tablet->letterOrNumberKey()->image());
}

TEST_F(TabletKeyboardTest, OrientationSettingPicksTheGeometry) {
    struct Case {
        const char* name;
        int orientation;
        Orientation held;
        bool portrait;
    };
    // Only setting 1 looks at how the device is held. 0 gives landscape even when held upright, 2
    // gives portrait even when held sideways, and an unlisted value such as 5 falls back to
    // landscape. With setting 1, a posture that is neither upright nor sideways starts as
    // landscape.
    const Case cases[] = {
        {"0 held upright", 0, Orientation::Portrait, false},
        {"2 held sideways", 2, Orientation::LandscapeLeft, true},
        {"1 upright", 1, Orientation::Portrait, true},
        {"1 upside down", 1, Orientation::PortraitUpsideDown, true},
        {"1 sideways", 1, Orientation::LandscapeRight, false},
        {"1 lying flat, nothing remembered", 1, Orientation::FaceUp, false},
        {"1 not known", 1, Orientation::Unknown, false},
        {"another value", 5, Orientation::Portrait, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The posture is set before the keyboard is made, because the first geometry is chosen
        // while it is being made.
        Device::current().setOrientation(c.held);
        auto field = QuillerUITextField::init();
        field->setOrientation(c.orientation);
        auto tablet = makeKeyboard(field);
        ASSERT_TRUE(tablet);
        EXPECT_EQ(tablet->portrait(), c.portrait);
        EXPECT_EQ(tablet->frame(), c.portrait ? Rect(0, 0, 768, 264) : Rect(0, 0, 1024, 351));
        // Portrait uses the rectangles of letterKeyedArrL and landscape those of letterKeyedArrP.
        // Tests that tap by index go through letterKeyedArr, so they follow whichever is in use.
        EXPECT_EQ(tablet->letterKeyedArr(), c.portrait ? tablet->letterKeyedArrL() : tablet->letterKeyedArrP());
        EXPECT_EQ(tablet->letterFockArr(), tablet->letterKeyedArr()) << "touch rectangles are the keys";
        EXPECT_EQ(Device::current().isGeneratingDeviceOrientationNotifications(), c.orientation == 1);
        EXPECT_TRUE(shows(tablet->logoView(), c.portrait ? Picture::TabletPortraitLogo : Picture::TabletLandscapeLogo));
        // This drops the last reference, so the keyboard is destroyed here. With setting 1 it must
        // then end the orientation notifications it had turned on.
        tablet.reset();
        EXPECT_FALSE(Device::current().isGeneratingDeviceOrientationNotifications()) << "handed back on release";
        // Back to no known posture, so the one from this case does not carry over; the flat case
        // counts on nothing being remembered.
        Device::current().setOrientation(Orientation::Unknown);
    }
    // The argument is true for landscape. The first rectangle has the 63 by 59 key size of the
    // portrait keyboard; the second ends at y = 346, which fits the landscape height of 351 but
    // not the portrait 264.
    EXPECT_EQ(KeyboardGeometry::tabletLetters(false)[7].rect, Rect(544.5, 6, 63, 59));
    EXPECT_EQ(KeyboardGeometry::tabletLetters(true)[30].rect, Rect(264, 266, 498, 80));

    // 1 follows the device; lying flat or unknown keeps the last upright or sideways choice.
    struct Step {
        Orientation held;
        bool portrait;
    };
    auto field = QuillerUITextField::init();
    field->setOrientation(1);
    Device::current().setOrientation(Orientation::Portrait);
    auto following = makeKeyboard(field);
    // Each flat or unknown step comes after a definite one and must repeat its result: FaceUp
    // stays false after LandscapeLeft, FaceDown stays true after Portrait, and Unknown stays false
    // after LandscapeRight.
    for (Step step :
         {Step{Orientation::LandscapeLeft, false}, Step{Orientation::FaceUp, false}, Step{Orientation::Portrait, true},
          Step{Orientation::FaceDown, true}, Step{Orientation::LandscapeRight, false},
          Step{Orientation::Unknown, false}, Step{Orientation::PortraitUpsideDown, true}}) {
        SCOPED_TRACE(static_cast<int>(step.held));
        Device::current().setOrientation(step.held);
        EXPECT_EQ(following->portrait(), step.portrait);
        EXPECT_EQ(following->frame().height(), step.portrait ? 264 : 351);
    }
    // A keyboard of a field set to 0 does not listen.
    auto fixedField = QuillerUITextField::init();
    auto fixed = makeKeyboard(fixedField);
    // Both keyboards are landscape after this turn, which does not tell them apart. The turn to
    // Portrait does: only the one with setting 1 changes.
    Device::current().setOrientation(Orientation::LandscapeLeft);
    EXPECT_TRUE(following->portrait() == false && fixed->portrait() == false);
    Device::current().setOrientation(Orientation::Portrait);
    EXPECT_TRUE(following->portrait());
    EXPECT_FALSE(fixed->portrait());
    // Once the listening keyboard is gone, another turn must not reach it. Notifications are off
    // although the fixed keyboard still lives, so that one never asked for them.
    following.reset();
    Device::current().setOrientation(Orientation::LandscapeRight);
    EXPECT_FALSE(Device::current().isGeneratingDeviceOrientationNotifications());
}

TEST_F(TabletKeyboardTest, RotationKeepsThePageAndShift) {
    Device::current().setOrientation(Orientation::LandscapeLeft);
    auto field = focusedField([](QuillerUITextField& f) { f.setOrientation(1); });
    auto tablet = keyboardOf<iPadKeyboardSpaceHD>(*field);
    ASSERT_TRUE(tablet);
    EXPECT_FALSE(tablet->portrait());
    tap(*tablet, tablet->letterKeyedArr()[26]);
    EXPECT_EQ(tablet->letterCase(), 1);
    EXPECT_TRUE(shows(tablet->numberOrSymbolKey(), Picture::TabletLandscapeShiftOn));

    // The turn swaps the key rectangles and pictures while the keyboard stays open. The labels
    // must be laid out again in capitals, since shift was on before it.
    Device::current().setOrientation(Orientation::Portrait);
    EXPECT_TRUE(tablet->portrait());
    EXPECT_EQ(tablet->letterKeyedArr(), tablet->letterKeyedArrL());
    EXPECT_EQ(tablet->letterCase(), 1);
    EXPECT_EQ(labelRun(*tablet, 0, 25), "QWERTYUIOPASDFGHJKLZXCVBNM");
    EXPECT_EQ(labelWithTag(*tablet, 0)->frame(), Rect(8, 6, 63, 59));
    EXPECT_TRUE(shows(tablet->numberOrSymbolKey(), Picture::TabletPortraitShiftOn));
    // tagOf finds the key by the label it shows now, and that tag is the index of its rectangle.
    // The taps thus check that the touch areas moved together with the labels.
    tap(*tablet, tablet->letterKeyedArr()[static_cast<size_t>(tagOf(*tablet, "K"))]);
    tap(*tablet, tablet->letterKeyedArr()[static_cast<size_t>(tagOf(*tablet, "M"))]);
    EXPECT_EQ(plain(tablet->keyboardValue()), "KM");

    // Leaves the letters with shift on, then turns the device on the number page. The page
    // survives the turn, but going back to the letters resets shift, so the labels are lower case
    // again.
    tap(*tablet, tablet->letterKeyedArr()[28]);
    Device::current().setOrientation(Orientation::LandscapeRight);
    EXPECT_EQ(tablet->keyboardType(), iPadKeyboardSpaceHD::Numbers);
    EXPECT_EQ(labelRun(*tablet, 0, 9), "1234567890");
    EXPECT_TRUE(shows(tablet->numberOrSymbolKey(), Picture::TabletLandscapeToSymbols));
    tap(*tablet, tablet->letterKeyedArr()[28]);
    EXPECT_EQ(tablet->letterCase(), 0) << "back on letters shift is off";
    EXPECT_EQ(labelRun(*tablet, 0, 2), "qwe");
}

TEST_F(TabletKeyboardTest, RandomDigitsServeBothPagesAndSymbolsMoveBetweenThem) {
    // Each half has sixteen marks, as many as tags 10 to 25 can show. Without random keys these
    // are the marks of the number page and of the symbol page.
    const std::string numberHalf = "!@#$%^&*()-_+=`~";
    const std::string symbolHalf = "]<>:;\"',.?{/\\|[}";
    auto field = focusedField([](QuillerUITextField& f) {
        f.setIsRoundam(true);
        f.setPasswordKeyboardType(1);
    });
    auto tablet = keyboardOf<iPadKeyboardSpaceHD>(*field);
    ASSERT_TRUE(tablet);
    const std::string digits = labelRun(*tablet, 0, 9);
    const std::string numberMarks = labelRun(*tablet, 10, 25);
    tap(*tablet, tablet->letterKeyedArr()[26]);
    EXPECT_EQ(labelRun(*tablet, 0, 9), digits) << "one digit order for both pages";
    EXPECT_EQ(sorted(digits), "0123456789");
    // Joined, the two pages must show the 32 marks once each. One page alone cannot be checked
    // this way, because a mark may land on either.
    EXPECT_EQ(sorted(numberMarks + labelRun(*tablet, 10, 25)), sorted(numberHalf + symbolHalf));
    tap(*tablet, tablet->letterKeyedArr()[28]);
    EXPECT_EQ(sorted(labelRun(*tablet, 0, 25)), sorted("qwertyuiopasdfghjklzxcvbnm"));

    // Over some draws, symbols of the symbol page's own half land on the number page.
    int moved = 0;
    std::set<std::string> letterOrders;
    for (int i = 0; i < 6; ++i) {
        auto f = QuillerUITextField::init();
        f->setIsRoundam(true);
        auto drawn = makeKeyboard(f);
        ASSERT_TRUE(drawn);
        const std::vector<std::string>& numbers = drawn->numberKeyDataArr();
        ASSERT_EQ(numbers.size(), 26u);
        EXPECT_TRUE(std::equal(numbers.begin(), numbers.begin() + 10, drawn->symbolKeyDataArr().begin()));
        for (size_t k = 10; k < numbers.size(); ++k) {
            // Counts the marks from symbolHalf that were drawn for the number page. With uniform
            // drawing, one keyboard keeps the halves unmixed about once in 600 million draws, so
            // zero over six keyboards means they are shuffled apart.
            moved += symbolHalf.find(numbers[k]) != std::string::npos ? 1 : 0;
        }
        std::string letters;
        for (const std::string& letter : drawn->letterKeyDataArr()) {
            letters += letter;
        }
        letterOrders.insert(letters);
    }
    EXPECT_GT(moved, 0);
    // The set keeps equal orders once, so a size of 1 would mean that all six keyboards had the
    // same letter order.
    EXPECT_GT(letterOrders.size(), 1u);
}

TEST_F(TabletKeyboardTest, TheWideKeyClicksAndShowsItsPictureButTypesNothing) {
    auto field = focusedField();
    auto tablet = keyboardOf<iPadKeyboardSpaceHD>(*field);
    ASSERT_TRUE(tablet);
    // Clears the sounds recorded so far, so the counts below cover only the presses of this test.
    platform::AudioPlayer::clearRecords();
    press(*tablet, tablet->letterKeyedArr()[30]);
    EXPECT_EQ(platform::AudioPlayer::playbacks().size(), 1u) << "it clicks";
    EXPECT_TRUE(shows(tablet->spaceKey(), Picture::TabletLandscapePressedWide));
    // The wide key's picture carries its index as tag, and the logo lies on the same rectangle.
    // Lifting must clear the picture and leave the text empty.
    EXPECT_EQ(tablet->spaceKey()->tag(), 30);
    EXPECT_EQ(tablet->logoView()->frame(), tablet->letterKeyedArr()[30]);
    lift();
    EXPECT_FALSE(tablet->spaceKey()->image());
    EXPECT_EQ(field->text(), "");
    EXPECT_TRUE(steps.empty());

    // The other pressed pictures still show after it.
    press(*tablet, tablet->letterKeyedArr()[27]);
    EXPECT_TRUE(shows(tablet->clearKey(), Picture::TabletLandscapePressedDelete));
    lift();
    press(*tablet, tablet->letterKeyedArr()[29]);
    EXPECT_TRUE(shows(tablet->doneKey(), Picture::TabletLandscapePressedDone));
    // A character key over it clears the three and shows the highlight, whatever isHighlightKeybutton is.
    touches->move(0, centreOf(*tablet, tablet->letterKeyedArr()[11]));
    EXPECT_FALSE(tablet->doneKey()->image());
    ASSERT_TRUE(tablet->downKey()->superview());
    EXPECT_EQ(tablet->downKey()->frame(), tablet->letterKeyedArr()[11]);
    EXPECT_TRUE(shows(tablet->downKey(), Picture::TabletLandscapeHighlight));
    EXPECT_EQ(std::dynamic_pointer_cast<platform::Label>(tablet->downKey()->subviews().at(0))->text(), "s");
    lift();
    EXPECT_FALSE(tablet->downKey()->superview());
    EXPECT_EQ(plain(tablet->keyboardValue()), "s");
    // One click for each of the three presses: wide, delete and done. Sliding onto s adds none.
    EXPECT_EQ(platform::AudioPlayer::playbacks().size(), 3u);
}

} // namespace
