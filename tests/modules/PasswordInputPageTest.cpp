// The "password-input" component in Vue pages on the real engine: the field's settings from no
// attributes and from each attribute, updates, the typed digits reaching the page as lengths, envelopes
// and grades only, the stage's server time in the envelope, the done key and the keyboard methods, the
// page lifted over a covered field, screen capture until teardown, and a log without a typed character.
#include "core/context/ZEVContext.h"
#include "core/page/ZEVBaseViewController.h"
#include "engine/component/convert/VLConvert.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/Font.h"
#include "platform/ui/KeyboardService.h"
#include "security/field/iphoneNumberOther.h"
#include "tests/modules/PasswordInputTestSupport.h"

#include <functional>
#include <gmock/gmock.h>

namespace pwdtest {
namespace {

using platform::Rect;
using platform::Value;
using ::testing::ElementsAre;

// Two elements share one page: index 0 has neither attributes nor styles and shows the defaults,
// index 1 shows what its styles and placeholder change. The indexes given to field and component
// follow the order passed to openPage.
TEST_F(PasswordPageTest, AFieldWithoutAttributesTakesTheComponentsDefaultsAndItsStylesOnce) {
    Element styled;
    styled.attrs = Value::dictionary({{"placeholder", "请输入交易密码"}});
    styled.style = Value::dictionary({{"width", 600},
                                      {"height", 80},
                                      {"fontSize", 40},
                                      {"fontWeight", "bold"},
                                      {"color", "#ff0000"},
                                      {"textAlign", "center"},
                                      {"placeholderColor", "#00ff00"}});
    openPage({Element{}, styled});
    auto plain = field(0);
    ASSERT_TRUE(plain);
    // Full keyboard in random order, clicks on, no vibration, 12 and 6, value type 0, highlight mode 0.
    EXPECT_EQ(plain->passwordKeyboardType(), 0);
    // On means that the keys are shuffled; the tests that type digits switch it off with
    // "kbdRandom".
    EXPECT_TRUE(plain->isRoundam());
    EXPECT_TRUE(plain->isSound());
    EXPECT_FALSE(plain->isVibration());
    EXPECT_EQ(plain->maxLength(), 12);
    EXPECT_EQ(plain->minLength(), 6);
    EXPECT_EQ(plain->valueType(), 0);
    EXPECT_EQ(plain->isHighlightKeybutton(), 0);
    // Without the attributes, the key and the rule are absent, not empty texts.
    EXPECT_FALSE(plain->platformPublicKey());
    EXPECT_FALSE(plain->accepts());
    EXPECT_EQ(plain->placeholder(), "");
    EXPECT_EQ(plain->borderStyle(), platform::TextField::BorderStyle::None);
    // The component is its field's delegate. The cast turns the component's pointer into one to
    // its delegate base, so that both sides compare the same kind of address.
    EXPECT_EQ(plain->delegate().get(), static_cast<platform::TextFieldDelegate*>(component(0).get()));
    // A size of 0 stands for 32 page units: 16 points at half a point per unit; left, grey placeholder.
    EXPECT_DOUBLE_EQ(plain->font().pointSize(), 16);
    EXPECT_EQ(plain->textAlignment(), platform::ParagraphStyle::Alignment::Left);
    EXPECT_EQ(component(0)->placeholderColor(), platform::Color::rgba(0.6, 0.6, 0.6, 1));
    // The defaults live in the field only; the component's attribute dictionary stays empty and
    // holds just what the page gave.
    EXPECT_EQ(component(0)->attributesDic(), Value::dictionary());

    auto shaped = field(1);
    ASSERT_TRUE(shaped);
    // 40 page units at half a point per unit are 20 points, and the component and the field's font
    // must agree on it.
    EXPECT_DOUBLE_EQ(component(1)->fontSize(), 20);
    EXPECT_DOUBLE_EQ(shaped->font().pointSize(), 20);
    EXPECT_GE(shaped->font().weight(), platform::Font::kWeightBold);
    EXPECT_EQ(shaped->textColor(), *VLConvert::UIColor(Value("#ff0000")));
    EXPECT_EQ(shaped->textAlignment(), platform::ParagraphStyle::Alignment::Center);
    EXPECT_EQ(shaped->placeholder(), "请输入交易密码");
    // The placeholder's colour is carried by the attributed text, so that text must exist before
    // its attributes are read below.
    ASSERT_TRUE(shaped->attributedPlaceholder());
    EXPECT_EQ(shaped->attributedPlaceholder()->string(), "请输入交易密码");
    EXPECT_EQ(shaped->attributedPlaceholder()->attributesAt(0)->foregroundColor, VLConvert::UIColor(Value("#00ff00")));
    // Only the attribute is kept here; the styles do not enter this dictionary.
    EXPECT_EQ(component(1)->attributesDic(), Value::dictionary({{"placeholder", "请输入交易密码"}}));
    EXPECT_TRUE(logged("VellQKTextField attributes:"));
    EXPECT_TRUE(logged("请输入交易密码"));
}

// One set of attributes and the check its field must pass. The checks run after the page with all
// the elements is open, so whatever a check captures has to be captured by value or outlive the
// loop.
struct AttributeCase {
    const char* name;
    Value attrs;
    std::function<void(const QuillerUITextField&)> check;
};

// Each case becomes one element of a single page, and one more element at the end is changed after
// opening, to show that an update leaves alone what it does not name.
TEST_F(PasswordPageTest, AttributesMapOntoTheFieldAndAnUpdateChangesOnlyWhatItNames) {
    using Mode = platform::TextField::ViewMode;
    // Read from a field made on its own, so the case with an unknown mode compares with the
    // field's own setting instead of a fixed value.
    const Mode fieldsOwnClearMode = QuillerUITextField::init()->clearButtonMode();
    // Unknown texts fall back to the default. Shuffling stops for "false" but not for "no", and
    // vibration starts for "true" but not for "yes". An "encryptType" of "10" counts as 1, while
    // "3" gives 0.
    const std::vector<AttributeCase> cases = {
        {"kbdRandom false keeps the order", Value::dictionary({{"kbdRandom", "false"}}),
         [](const QuillerUITextField& f) { EXPECT_FALSE(f.isRoundam()); }},
        {"kbdRandom no still shuffles", Value::dictionary({{"kbdRandom", "no"}}),
         [](const QuillerUITextField& f) { EXPECT_TRUE(f.isRoundam()); }},
        {"kbdType Number", Value::dictionary({{"kbdType", "Number"}}),
         [](const QuillerUITextField& f) { EXPECT_EQ(f.passwordKeyboardType(), 1); }},
        {"kbdType LetterAndNumber", Value::dictionary({{"kbdType", "LetterAndNumber"}}),
         [](const QuillerUITextField& f) { EXPECT_EQ(f.passwordKeyboardType(), 0); }},
        {"kbdVibrator true", Value::dictionary({{"kbdVibrator", "true"}}),
         [](const QuillerUITextField& f) { EXPECT_TRUE(f.isVibration()); }},
        {"kbdVibrator yes", Value::dictionary({{"kbdVibrator", "yes"}}),
         [](const QuillerUITextField& f) { EXPECT_FALSE(f.isVibration()); }},
        {"lengths", Value::dictionary({{"maxLength", "8"}, {"minLength", "4"}}),
         [](const QuillerUITextField& f) {
             // Lengths arrive as text and reach the field as integers.
             EXPECT_EQ(f.maxLength(), 8);
             EXPECT_EQ(f.minLength(), 4);
         }},
        {"a length's leading integer", Value::dictionary({{"maxLength", "10abc"}}),
         [](const QuillerUITextField& f) { EXPECT_EQ(f.maxLength(), 10); }},
        {"kbdMode HighlightBtn", Value::dictionary({{"kbdMode", "HighlightBtn"}}),
         [](const QuillerUITextField& f) { EXPECT_EQ(f.isHighlightKeybutton(), 1); }},
        {"kbdMode NoEffect", Value::dictionary({{"kbdMode", "NoEffect"}}),
         [](const QuillerUITextField& f) { EXPECT_EQ(f.isHighlightKeybutton(), 2); }},
        {"kbdMode other", Value::dictionary({{"kbdMode", "Pressed"}}),
         [](const QuillerUITextField& f) { EXPECT_EQ(f.isHighlightKeybutton(), 0); }},
        {"encryptType 1", Value::dictionary({{"encryptType", "1"}}),
         [](const QuillerUITextField& f) { EXPECT_EQ(f.valueType(), 1); }},
        {"encryptType 10", Value::dictionary({{"encryptType", "10"}}),
         [](const QuillerUITextField& f) { EXPECT_EQ(f.valueType(), 1); }},
        {"encryptType 2", Value::dictionary({{"encryptType", "2"}}),
         [](const QuillerUITextField& f) { EXPECT_EQ(f.valueType(), 2); }},
        {"encryptType 3", Value::dictionary({{"encryptType", "3"}}),
         [](const QuillerUITextField& f) { EXPECT_EQ(f.valueType(), 0); }},
        {"textClearBtnMode Always", Value::dictionary({{"textClearBtnMode", "Always"}}),
         [](const QuillerUITextField& f) { EXPECT_EQ(f.clearButtonMode(), Mode::Always); }},
        {"textClearBtnMode WhileEditing", Value::dictionary({{"textClearBtnMode", "WhileEditing"}}),
         [](const QuillerUITextField& f) { EXPECT_EQ(f.clearButtonMode(), Mode::WhileEditing); }},
        {"textClearBtnMode other text", Value::dictionary({{"textClearBtnMode", "Sometimes"}}),
         [fieldsOwnClearMode](const QuillerUITextField& f) { EXPECT_EQ(f.clearButtonMode(), fieldsOwnClearMode); }},
        {"x98Type 2", Value::dictionary({{"x98Type", "2"}}),
         [](const QuillerUITextField& f) { EXPECT_EQ(f.x98Type(), 2); }},
        {"x98Type other text", Value::dictionary({{"x98Type", "7"}}),
         [](const QuillerUITextField& f) { EXPECT_EQ(f.x98Type(), 0); }},
        {"needDone true", Value::dictionary({{"needDone", "true"}}),
         [](const QuillerUITextField& f) { EXPECT_TRUE(f.needDone()); }},
        {"isSound false", Value::dictionary({{"isSound", "false"}}),
         [](const QuillerUITextField& f) { EXPECT_FALSE(f.isSound()); }},
        {"key and rule", Value::dictionary({{"publicKey", "04ABCDEF"}, {"accepts", "^[0-9]{6}$"}}),
         [](const QuillerUITextField& f) {
             // Both are handed to the field exactly as written.
             EXPECT_EQ(f.platformPublicKey(), "04ABCDEF");
             EXPECT_EQ(f.accepts(), "^[0-9]{6}$");
         }},
    };
    std::vector<Element> elements;
    for (const AttributeCase& c : cases) {
        Element e;
        e.attrs = c.attrs;
        e.style = Value::dictionary({{"width", 600}, {"height", 20}});
        elements.push_back(e);
    }
    // The last element is updated below.
    Element updated;
    updated.attrs = Value::dictionary({{"kbdType", "Number"}, {"maxLength", "8"}, {"textClearBtnMode", "Always"}});
    elements.push_back(updated);
    openPage(elements);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(field(i));
        cases[i].check(*field(i));
    }

    // The element to be updated was added after the cases, so its index equals their number.
    const size_t last = cases.size();
    // One valid value and one unknown one. The length goes from 8 to 9, while "Sometimes" leaves
    // the mode at "Always": an unknown text keeps the current mode and does not reset it.
    setAttributes(last, Value::dictionary({{"maxLength", "9"}, {"textClearBtnMode", "Sometimes"}}));
    auto f = field(last);
    EXPECT_EQ(f->maxLength(), 9);
    // The number pad came from the first attributes, and shuffling and the minimum of 6 are
    // defaults. None is named in the update, so none may be reset by it.
    EXPECT_EQ(f->passwordKeyboardType(), 1);
    EXPECT_TRUE(f->isRoundam());
    EXPECT_EQ(f->minLength(), 6);
    EXPECT_EQ(f->clearButtonMode(), Mode::Always);
    // The field fetched before this second update is still used after it, so the update must
    // change that field in place and not replace it.
    setAttributes(last, Value::dictionary({{"placeholder", "新密码"}}));
    EXPECT_EQ(f->placeholder(), "新密码");
    ASSERT_TRUE(f->attributedPlaceholder());
    EXPECT_EQ(f->attributedPlaceholder()->string(), "新密码");
    // This element has no placeholder colour among its styles, so the new text takes the default
    // grey.
    EXPECT_EQ(f->attributedPlaceholder()->attributesAt(0)->foregroundColor, platform::Color::rgba(0.6, 0.6, 0.6, 1));
    // The dictionary gathers the updates: the 9 from the first one is still there after the
    // second, which named only the placeholder.
    EXPECT_EQ(component(last)->attributesDic()["maxLength"], Value("9"));
}

// The password is followed through the page's events, getValue and verify while the stage's time
// is set, changed, removed and put back. The order of the calls matters, because getValue and
// verify both write the field's timestamp.
TEST_F(PasswordPageTest, ThreeDigitsReachThePageAsLengthsAndAsEnvelopesWithTheStagesTime) {
    Element pad;
    pad.attrs = Value::dictionary({{"kbdType", "Number"}, {"kbdRandom", "false"}});
    openPage({pad});
    setServerTime(1700000000);
    focusByTap(*field());
    auto shown = padOf(*field());
    ASSERT_TRUE(shown);
    // Order 1 is the fixed order that "kbdRandom" set to "false" asks for.
    EXPECT_EQ(shown->order(), 1);

    typeDigits(*field(), "739");
    flushPage();
    // Each digit sends one event with the length reached so far, never the digit.
    EXPECT_THAT(notesNamed("onTextChange0"), ElementsAre("1", "2", "3"));
    EXPECT_EQ(call("getKbdLength"), "3");
    EXPECT_EQ(openEnvelope(call("getValue")), "S1700000000:739");
    EXPECT_TRUE(logged("qkTextField.timestamp:1700000000"));
    // Each call reads the stage's time anew.
    setServerTime(1700000100);
    EXPECT_EQ(openEnvelope(call("getValue")), "S1700000100:739");

    // Without a stage context the timestamp is cleared, and the field answers "-2".
    host_->setCtx(nullptr);
    // This "-2" is about the missing time and not the length: the same three digits gave an
    // envelope while there was a time.
    EXPECT_EQ(call("getValue"), "-2");
    EXPECT_FALSE(field()->timestamp());
    // verify sets "123" first, so it judges the password (three digits, shorter than six) and never
    // answers -4; the next getValue takes the stage's time again.
    EXPECT_EQ(call("verify"), "-2");
    // The text set by verify stays in the field afterwards; it is the next getValue that replaces
    // or clears it.
    EXPECT_EQ(field()->timestamp(), "123");
    // Six digits pass verify even right after a getValue that cleared the timestamp.
    typeDigits(*field(), "582");
    // Now 739582 has the six digits required, but there is still no stage to take a time from.
    EXPECT_EQ(call("getValue"), "-2");
    // It passes because verify puts its own "123" in place of the timestamp that getValue has just
    // cleared.
    EXPECT_EQ(call("verify"), "0");
    // The fixture's context still has the time set last, 1700000100, which the next envelope
    // carries.
    host_->setCtx(context_);
    EXPECT_EQ(openEnvelope(call("getValue")), "S1700000100:739582");
    // The "123" left by verify has been overwritten with the stage's time.
    EXPECT_EQ(field()->timestamp(), "1700000100");
    // A timestamp that is no text enters as its description.
    EXPECT_EQ(openEnvelope(call("getValueWithTimestamp", {Value(1234)})), "S1234:739582");
    // The caller's timestamp goes into the envelope although the stage has a time of its own.
    EXPECT_EQ(openEnvelope(call("getValueWithTimestamp", {Value("42")})), "S42:739582");
}

// Index 0 is a number pad with the default value type and goes through most of the answers; index
// 1 has value type 2 and is used only at the end.
TEST_F(PasswordPageTest, DigestsClassesGradesStandardEnvelopesAndTheFiltersAnswers) {
    Element pad;
    pad.attrs = Value::dictionary({{"kbdType", "Number"}, {"kbdRandom", "false"}});
    Element none;
    none.attrs = Value::dictionary({{"encryptType", "2"}});
    openPage({pad, none});
    // Nothing typed yet.
    EXPECT_EQ(call("getContentDegree"), "E");
    EXPECT_EQ(call("getKbdContent"), "");
    // An empty field answers "-1", distinct from the "-2" for digits without a timestamp in the
    // test above.
    EXPECT_EQ(call("getValue"), "-1");

    focusByTap(*field());
    typeDigits(*field(), "739");
    // The page gets a digest of the typed text, compared here with one the test makes from the
    // same digits.
    EXPECT_EQ(call("getKbdContent"), digestOf("739"));
    EXPECT_EQ(call("getKbdContentType"), "1");
    EXPECT_EQ(call("getContentDegree"), "W");
    // The grade itself is left open; it only has to be one of these three and not the "E" of an
    // empty field.
    EXPECT_THAT(call("getDegree"), ::testing::AnyOf("W", "M", "S"));
    // What is enciphered is the text passed in, not the typed 739. The number 1700 serves as the
    // time in its text form.
    EXPECT_EQ(openEnvelope(call("getStandarEcrypt", {Value("6225880112345678"), Value(1700)})),
              "S1700:6225880112345678");

    // An empty filter is ignored; a filter listing the password makes verify refuse it.
    call("setDictionaryFilter", {Value("")}, 0, false);
    EXPECT_FALSE(field()->DictionaryFilter());
    // The filter is a list separated by commas, and the password is its second entry.
    call("setDictionaryFilter", {Value("111111,739")}, 0, false);
    // 739 is also shorter than the minimum of six, which alone would give "-2". The answer "-6"
    // shows that the filter decides first.
    EXPECT_EQ(call("verify"), "-6");
    // An empty key is ignored.
    call("refreshPublicKey", {Value("")}, 0, false);
    EXPECT_FALSE(field()->platformPublicKey());
    call("refreshPublicKey", {Value("04ABCDEF")}, 0, false);
    EXPECT_EQ(field()->platformPublicKey(), "04ABCDEF");

    call("clear", {}, 0, false);
    // Clearing brings back the answers of a field in which nothing was typed: length "0" and grade
    // "E".
    EXPECT_EQ(call("getKbdLength"), "0");
    EXPECT_EQ(call("getContentDegree"), "E");

    // Value type 2 gives no enciphered value: the standard envelope answers the empty text.
    call("refreshPublicKey", {Value("04ABCDEF")}, 1, false);
    // The key was set on this second field just before, so the empty answer is not due to a
    // missing key.
    EXPECT_EQ(call("getStandarEcrypt", {Value("6225880112345678"), Value("1700")}, 1), "");
}

// Follows the focus from the second field, which takes it on opening, to the first, then closes
// the first field's keyboard once by the done key and once by the method. Only the done key may
// count as a "close" event.
TEST_F(PasswordPageTest, TheDoneKeyFiresCloseAndTheMethodsOpenAndCloseTheKeyboard) {
    Element pad;
    pad.attrs = Value::dictionary({{"kbdType", "Number"}, {"kbdRandom", "false"}});
    Element focused;
    focused.attrs = Value::dictionary({{"kbdType", "Number"}, {"autofocus", "true"}});
    openPage({pad, focused});
    platform::KeyboardService& keyboard = platform::KeyboardService::shared();
    // "autofocus" opened the second field's keyboard as soon as its view was in the window.
    EXPECT_TRUE(field(1)->isFirstResponder());
    EXPECT_TRUE(padOf(*field(1)));

    // The second field still has the focus, so this also shows that "show" moves it to the first.
    call("show", {}, 0, false);
    advanceBy(0.3);
    EXPECT_TRUE(field(0)->isFirstResponder());
    EXPECT_TRUE(keyboard.isShown());
    tapDone(*field(0));
    EXPECT_FALSE(field(0)->isFirstResponder());
    EXPECT_FALSE(keyboard.isShown());
    // The event reaches the page only with the flush, so the notes are read after it.
    flushPage();
    EXPECT_EQ(notesNamed("close0").size(), 1u);

    // Opened again, so that the closing by the method below starts from a visible keyboard.
    call("show", {}, 0, false);
    advanceBy(0.3);
    EXPECT_TRUE(keyboard.isShown());
    call("kbdClose", {}, 0, false);
    advanceBy(0.3);
    EXPECT_FALSE(field(0)->isFirstResponder());
    EXPECT_FALSE(keyboard.isShown());
    EXPECT_EQ(notesNamed("close0").size(), 1u) << "closing by the method is no done key";
}

// A 320 x 568 screen: the numeric pad is 262 points high, its top at 306, so the keyboard is taken to
// start at 296.
class PasswordLiftTest : public PasswordPageTest {
protected:
    // gtest runs the constructor before SetUp, so the size is in place before any page is opened.
    PasswordLiftTest() { screen_ = platform::Size(320, 568); }
};

// The upper field is focused first and must move nothing; the lower one must lift the root view,
// hold it there through a layout, and let it return when the keyboard closes.
TEST_F(PasswordLiftTest, TheKeyboardLiftsTheRootViewOverACoveredFieldAndPutsItBack) {
    // At half a point per page unit the upper field ends at 90, the lower one at 336, 30 points below
    // the keyboard's top.
    Element upper;
    upper.attrs = Value::dictionary({{"kbdType", "Number"}});
    upper.style = Value::dictionary({{"position", "absolute"}, {"top", 100}, {"width", 600}, {"height", 80}});
    Element lower = upper;
    lower.style = Value::dictionary({{"position", "absolute"}, {"top", 592}, {"width", 600}, {"height", 80}});
    // A page 640 units wide on a screen of 320 points gives the half point per unit used in the
    // sums above: (592 + 80) / 2 = 336.
    openPage({upper, lower}, 640);
    std::shared_ptr<platform::View> root = instance_->rootView();
    const Rect before = root->frame();
    EXPECT_EQ(before, instance_->frame());

    focusByTap(*field(0));
    ASSERT_TRUE(field(0)->isFirstResponder());
    // The remembered rectangle begins 10 points above the keyboard's real top of 306, while its
    // height stays 262.
    EXPECT_EQ(component(0)->keyboardRect(), Rect(0, 296, 320, 262));
    EXPECT_EQ(root->frame(), before) << "a field above the keyboard moves nothing";
    EXPECT_FALSE(instance_->isRootViewFrozen());
    // Closes the first keyboard, so that the lower field is measured and focused from a state of
    // rest.
    call("kbdClose", {}, 0, false);
    advanceBy(0.3);

    // Measures the field's lower edge outside the root view, so that lifting the root view changes
    // the result.
    auto bottomOf = [](const QuillerUITextField& f) { return f.convertRectTo(f.bounds(), nullptr).maxY(); };
    EXPECT_EQ(bottomOf(*field(1)), 336);
    focusByTap(*field(1));
    ASSERT_TRUE(field(1)->isFirstResponder());
    // The keyboard itself is still at 306; only the rectangle the component works with starts at
    // 296.
    EXPECT_EQ(platform::KeyboardService::shared().frame().origin.y, 306);
    // The field now ends where the keyboard is taken to start.
    EXPECT_EQ(bottomOf(*field(1)), 296);
    // 336 - 296 = 40: the 30 points the keyboard covers and the 10 points of margin. Only the
    // vertical position changes.
    EXPECT_EQ(root->frame(), Rect(0, before.origin.y - 40, before.size.width, before.size.height));
    // While frozen, the root view keeps its lifted position through layout; without this the flush
    // below could put it back.
    EXPECT_TRUE(instance_->isRootViewFrozen());
    // Layout leaves the lifted root view where it is.
    flushPage();
    EXPECT_EQ(root->frame().origin.y, before.origin.y - 40);

    call("kbdClose", {}, 1, false);
    advanceBy(0.3);
    // The frame comes back from the instance, and the freeze ends with it so that layout governs
    // the root view again.
    EXPECT_EQ(root->frame(), instance_->frame());
    EXPECT_FALSE(instance_->isRootViewFrozen());
}

// Capture is switched in three stages: with the page alive, with the page gone but the component
// held, and with the component released. Only the first may reach the page or the log.
TEST_F(PasswordPageTest, ScreenCaptureReachesThePageUntilTheComponentIsTornDown) {
    openPage({Element{}});
    // Counts a line only if it names the component's source file as well as the text, so the same
    // words logged elsewhere do not match.
    auto captured = [this](const std::string& text) {
        for (const std::string& line : logLines()) {
            if (line.find("VellQKTextField.cpp") != std::string::npos && line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    platform::Screen::main().setCaptured(true);
    // Flushed after each switch, so both events arrive and in the order they happened.
    flushPage();
    platform::Screen::main().setCaptured(false);
    flushPage();
    EXPECT_THAT(notesNamed("onCaptured0"), ElementsAre("true", "false"));
    EXPECT_TRUE(captured("屏幕正在录制"));
    EXPECT_TRUE(captured("屏幕停止录制"));

    // The page goes while something still holds the component: it hears no more.
    std::shared_ptr<VellQKTextField> held = component(0);
    std::weak_ptr<VellQKTextField> weak = held;
    // A copy taken before the teardown, to compare with after the keyboard notification below.
    const Rect keyboardRect = held->keyboardRect();
    // Destroying the instance and dropping the fixture's pointer takes the page away; the
    // component lives on only through the pointer held here, without its view.
    instance_->destroyInstance();
    instance_.reset();
    flushPage();
    EXPECT_FALSE(held->isViewLoaded());
    // The messages from the first stage would otherwise still be found.
    log_->clear();
    platform::Screen::main().setCaptured(true);
    // Posted by hand, since no field is left to open a keyboard. The frame sits in a handle under
    // the key the keyboard service uses; a component still listening could take a new rectangle
    // from it.
    platform::NotificationCenter::defaultCenter().post(
        platform::KeyboardService::kWillShowNotification, Value(),
        Value::dictionary({{platform::KeyboardService::kFrameEndUserInfoKey,
                            Value::handle(std::make_shared<Rect>(0, 300, 375, 512), "NSValue")}}));
    settle();
    EXPECT_FALSE(captured("屏幕正在录制"));
    EXPECT_EQ(held->keyboardRect(), keyboardRect);
    // Gives up the test's own hold on the component before capture changes once more.
    held.reset();
    settle();
    // Once the component is gone, the notifications find nothing of it.
    platform::Screen::main().setCaptured(false);
    settle();
    EXPECT_FALSE(captured("屏幕停止录制"));
}

// Types a full password and calls the methods that work on it, then searches the whole log for
// pieces of it.
TEST_F(PasswordPageTest, NoTypedCharacterReachesTheLog) {
    Element pad;
    pad.attrs = Value::dictionary({{"kbdType", "Number"}, {"kbdRandom", "false"}, {"maxLength", "6"}});
    openPage({pad});
    setServerTime(1700000000);
    focusByTap(*field());
    typeDigits(*field(), "582941");
    // Proves that the digits really entered the field, so that their absence from the log means
    // something.
    EXPECT_EQ(openEnvelope(call("getValue")), "S1700000000:582941");
    call("getKbdContent");
    call("verify");
    call("getContentDegree");
    tapDone(*field());
    flushPage();
    // The events carried lengths only.
    EXPECT_THAT(notesNamed("onTextChange0"), ElementsAre("1", "2", "3", "4", "5", "6"));
    const std::vector<std::string> lines = logLines();
    // An empty log would let the loop below pass without checking a line.
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        // Looks for each run of four digits: i goes from 0 to 2, giving "5829", "8294" and "2941".
        // A line holding part of the password is thus caught too, not just one with all six
        // digits.
        for (size_t i = 0; i + 4 <= 6; ++i) {
            EXPECT_EQ(line.find(std::string("582941").substr(i, 4)), std::string::npos) << line;
        }
    }
}

} // namespace
} // namespace pwdtest
