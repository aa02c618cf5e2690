// The "input" element and the editable text base under it: the events a page listens to, the numeric
// filter, the length limit, the formatter, script methods, the edit menu and date types.
#include "engine/runtime/base/VLPixelHelpers.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/EditAction.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Window.h"
#include "tests/engine-components/InputTestSupport.h"

namespace inputtest {
namespace {

using platform::Value;

class InputEditingTest : public InputTest {};

// Focus, type "a", return: each event reaches the page only while it listens, with its parameters and,
// for the value events, the DOM change of the value.
TEST_F(InputEditingTest, EachEventFiresOnlyWhileListenedWithItsParametersAndDomChange) {
    // One entry in params stands for one expected event, so its size is also the expected count:
    // keyboard expects a show, then a hide. The null entry is a placeholder, since the show is
    // checked on its own below.
    struct Case {
        const char* event;
        std::vector<Value> params;
        bool domChange;
    };
    const Value valueA = Value::dictionary({{"value", "a"}});
    const std::vector<Case> cases = {
        {"input", {valueA}, true},
        {"focus", {Value::dictionary()}, false},
        {"blur", {Value::dictionary()}, false},
        {"change", {valueA}, true},
        {"return", {Value::dictionary({{"value", "a"}, {"returnKeyType", "default"}})}, true},
        {"keyboard", {Value(), Value::dictionary({{"isShow", false}})}, false},
    };
    const std::vector<std::string> all = {"input", "focus", "blur", "change", "return", "keyboard", "click"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // A fresh page listens to one event while the same steps run through focus, typing, return
        // and the end of editing. Events the page did not ask for must be held back.
        Page page = pageWith("input", Value::dictionary(), {c.event});
        auto field = input(page, "field");
        focusView(field);
        ASSERT_TRUE(typing().type("a"));
        ASSERT_TRUE(typing().pressReturn());
        settle();
        for (const std::string& other : all) {
            if (other != c.event) {
                EXPECT_TRUE(sentOn(page, other).empty()) << other;
            }
        }
        const auto events = sentOn(page, c.event);
        ASSERT_EQ(events.size(), c.params.size());
        for (size_t i = 0; i < events.size(); ++i) {
            const Value params = events[i]["params"];
            if (std::string(c.event) == "keyboard" && i == 0) {
                // The will-show carries the keyboard's height in page units.
                EXPECT_TRUE(params["isShow"].boolValue());
                EXPECT_DOUBLE_EQ(params["keyboardSize"].doubleValue(),
                                 platform::KeyboardService::shared().frame().size.height /
                                     page.instance->pixelScaleFactor());
            } else {
                // Goes through the expected keys only: extra keys in an event pass, and the empty
                // dictionaries of focus and blur check no parameter at all.
                for (const auto& [key, value] : c.params[i].asDictionary()->allEntries()) {
                    EXPECT_EQ(params[key], value) << key;
                }
            }
            if (c.domChange) {
                EXPECT_EQ(events[i]["domChanges"], Value::dictionary({{"attrs", valueA}}));
            } else {
                EXPECT_EQ(events[i]["domChanges"].count(), 0u);
            }
        }
        EXPECT_FALSE(field->view()->isFirstResponder()) << "return ends editing";
    }
}

// Typing x and deleting it makes two edits but leaves "same", the text editing began with. The
// comparison is made when editing ends, so blur() must come before the check.
TEST_F(InputEditingTest, ChangeFiresOnlyWhenTheTextDiffersFromTheTextAtBeginning) {
    Page page = pageWith("input", Value::dictionary({{"value", "same"}}), {"change"});
    auto field = input(page, "field");
    focusView(field);
    typing().type("x");
    typing().deleteBackward();
    field->blur();
    settle();
    EXPECT_TRUE(sent("change").empty());
}

// The filter judges the inserted piece, not the whole: -12 passes as an integer though the
// resulting 5-12 is not one. A lone # passes too. Deleting one character is allowed; deleting the
// three selected ones is refused.
TEST_F(InputEditingTest, TelAndNumberAcceptIntegersSignsAndSingleDeletionsOnly) {
    for (const char* type : {"tel", "number"}) {
        SCOPED_TRACE(type);
        Page page = pageWith("input", Value::dictionary({{"type", type}}));
        auto field = input(page, "field");
        auto view = field->inputView();
        focusView(field);
        struct Step {
            std::function<bool()> act;
            std::string expected;
        };
        // Each step starts from the text the step before it left, so their order matters.
        const std::vector<Step> steps = {
            {[&] { return typing().type("5"); }, "5"},
            {[&] { return typing().insert("-12"); }, "5-12"},
            {[&] { return typing().type("a"); }, "5-12"},
            {[&] { return typing().type("#"); }, "5-12#"},
            {[&] { return typing().deleteBackward(); }, "5-12"},
            {[&] {
                 view->setSelectedRange({1, 3});
                 return typing().deleteBackward();
             },
             "5-12"},
        };
        for (size_t i = 0; i < steps.size(); ++i) {
            steps[i].act();
            EXPECT_EQ(view->text(), steps[i].expected) << "step " << i;
        }
        field->blur();
    }
}

// The whole string must be one integer: a sign needs a digit after it, and spaces around the
// number are accepted, but a space, letter or point inside it is not.
TEST_F(InputEditingTest, PureIntegerScanner) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"5", true},  {"-12", true}, {"+3", true}, {" 7 ", true},  {"", false},
        {"-", false}, {"1a", false}, {"a", false}, {"1.5", false}, {"1 2", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(VLEditComponent::isPureInt(text), expected) << "'" << text << "'";
    }
}

TEST_F(InputEditingTest, MaxLengthCutsEditsAndUpdatesButNotTheCreationValueNorComposition) {
    Page page = pageWith("input", Value::dictionary({{"maxlength", 5}, {"value", "abcdefg"}}), {"input"});
    auto field = input(page, "field");
    auto view = field->inputView();
    EXPECT_EQ(view->text(), "abcdefg") << "the creation value is shown whole";

    // The same string is cut now because this is an update: seven characters become the first
    // five. The update names the value alone, so the limit of 5 still holds from creation.
    updateAttributes(page, "field", Value::dictionary({{"value", "abcdefg"}}));
    EXPECT_EQ(view->text(), "abcde");

    focusView(field);
    typing().type("xy");
    EXPECT_EQ(view->text(), "abcde");
    // An edit cut back still reports the cut text.
    ASSERT_FALSE(sent("input").empty());
    EXPECT_EQ(sent("input").back()["params"]["value"], Value("abcde"));

    // A pinyin composition is not cut before it is committed; the committed text is.
    updateAttributes(page, "field", Value::dictionary({{"value", "abc"}}));
    // The caret is put at the end of abc so that the composition is appended. While marked, the
    // text is 11 characters long against a limit of 5.
    view->setSelectedRange({3, 0});
    platform::TextInputMode::setCurrentPrimaryLanguage("zh-Hans");
    typing().setMarkedText("zhongwen", {8, 0});
    EXPECT_EQ(view->text(), "abczhongwen");
    // Committing gives 3 + 3 = 6 characters and the last is dropped. The limit counts characters,
    // not UTF-8 bytes: the five that stay take 3 + 2 × 3 = 9 bytes.
    typing().commitMarkedText("\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97"); // three CJK characters
    EXPECT_EQ(view->text(), "abc\xE4\xB8\xAD\xE6\x96\x87");
}

// A limit of -1 means no limit, for typing and for an attribute update alike. A word that is not a
// number acts like a limit of 0, so typed text is cut away.
TEST_F(InputEditingTest, NegativeMaxLengthNeverCutsAndANonNumericOneAllowsNothing) {
    Page page = makePage();
    render(page, body({node("input", "negative", Value::dictionary({{"width", 100}, {"height", 30}}),
                            Value::dictionary({{"maxlength", -1}})),
                       node("input", "word", Value::dictionary({{"width", 100}, {"height", 30}}),
                            Value::dictionary({{"maxlength", "many"}}))}));
    auto negative = input(page, "negative");
    focusView(negative);
    typing().type("abcdefgh");
    EXPECT_EQ(negative->inputView()->text(), "abcdefgh");
    updateAttributes(page, "negative", Value::dictionary({{"value", "0123456789"}}));
    EXPECT_EQ(negative->inputView()->text(), "0123456789");

    auto word = input(page, "word");
    focusView(word);
    typing().type("ab");
    EXPECT_EQ(word->inputView()->text(), "");
}

TEST_F(InputEditingTest, FormatterGroupsDigitsKeepsTheCaretAndLetsTheSeparatorBeDeleted) {
    Page page = pageWith("input", Value::dictionary(), {"input"});
    auto field = input(page, "field");
    auto view = field->inputView();
    // The format rule puts a space after four digits only when another digit follows, so 1234567
    // becomes 1234 567 and 12345678 gets no space at its end. The recover rule is the reverse: it
    // takes the spaces out again.
    field->setTextFormatter(Value::dictionary({{"formatRule", "/(\\d{4})(?=\\d)/g"},
                                               {"formatReplace", "$1 "},
                                               {"recoverRule", "/ /g"},
                                               {"recoverReplace", ""}}));
    focusView(field);
    typing().type("1234567");
    EXPECT_EQ(view->text(), "1234 567");
    typing().type("8");
    EXPECT_EQ(view->text(), "1234 5678");
    EXPECT_EQ(view->selectedRange(), (platform::Range{9, 0}));
    EXPECT_EQ(sent("input").back()["params"]["value"], Value("1234 5678"));

    // Deleting the separator alone is the user's own edit: the formatter leaves it.
    view->setSelectedRange({5, 0});
    // Backspace at 5 removes the character at 4, the space. Grouping again at once would put it
    // back, and the user could not get past it.
    typing().deleteBackward();
    EXPECT_EQ(view->text(), "12345678");

    // A caret inside the text stays where it was.
    view->setSelectedRange({2, 0});
    // This edit regroups the whole text: 120345678 becomes 1203 4567 8. The caret moves from 2 to
    // 3 for the typed 0 alone, as both spaces come after it.
    typing().type("0");
    EXPECT_EQ(view->text(), "1203 4567 8");
    EXPECT_EQ(view->selectedRange(), (platform::Range{3, 0}));
}

TEST_F(InputEditingTest, FormatterRulesThatFailLeaveTheText) {
    struct Case {
        const char* name;
        const char* formatRule;
        const char* recoverRule;
    };
    // The second case has a valid format rule that would give 1234 5, so the untouched text shows
    // that a bad recover rule stops the formatting too. In the third, the nested repeats can split
    // a run of a's in a huge number of ways.
    const std::vector<Case> cases = {
        {"format rule does not compile", "(\\d{4}", " "},
        {"recover rule does not compile", "(\\d{4})(?=\\d)", "["},
        {"format rule runs out of time", "(a+)+$", " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = pageWith("input", Value::dictionary());
        auto field = input(page, "field");
        field->setTextFormatter(Value::dictionary({{"formatRule", c.formatRule},
                                                   {"formatReplace", "$1 "},
                                                   {"recoverRule", c.recoverRule},
                                                   {"recoverReplace", ""}}));
        focusView(field);
        // The input is picked by the word "time" in the case's name, so that word must stay there.
        // The ! after forty a's makes the match fail late; 12345 would not set off the
        // backtracking.
        const std::string typed =
            std::string(c.name).find("time") != std::string::npos ? std::string(40, 'a') + "!" : std::string("12345");
        typing().insert(typed);
        EXPECT_EQ(field->inputView()->text(), typed);
        field->blur();
    }
}

// Keeps what lies between the first slash and a closing /g: a/b/g gives b, and //g gives an empty
// rule. A rule without that ending passes through unchanged, as /g/ shows.
TEST_F(InputEditingTest, FormatterRulePreprocessing) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/\\d+/g", "\\d+"}, {"\\d+", "\\d+"}, {"/g/", "/g/"}, {"a/b/g", "b"}, {"//g", ""},
    };
    for (const auto& [rule, expected] : cases) {
        EXPECT_EQ(VLEditComponent::_preProcessInputTextFormatter(rule), expected) << rule;
    }
}

TEST_F(InputEditingTest, SelectionRangeScriptMethods) {
    Page page = pageWith("input", Value::dictionary({{"value", "hello"}}));
    auto field = input(page, "field");
    auto view = field->inputView();
    // The answer is returned straight after the call, so this relies on the callback running
    // before getSelectionRange returns.
    auto selection = [&] {
        Value answer;
        field->getSelectionRange([&](const Value& result, bool keepAlive) {
            EXPECT_FALSE(keepAlive);
            answer = result;
        });
        return answer;
    };
    // Scripts give start and end, the view holds location and length: 1 to 3 is {1, 2}. Setting a
    // selection also focuses the field, with no focus() call before it.
    field->setSelectionRange(1, 3);
    EXPECT_TRUE(view->isFirstResponder());
    EXPECT_EQ(selection(), Value::dictionary({{"selectionStart", 1}, {"selectionEnd", 3}}));
    // A range that leaves the five characters on either side is refused whole, not clamped, and
    // the earlier {1, 2} stays. The end may equal the length, so 5, 5 below is a valid caret after
    // the last letter.
    for (auto [start, end] : std::vector<std::pair<int64_t, int64_t>>{{2, 99}, {-1, 2}, {6, 6}}) {
        field->setSelectionRange(start, end);
        EXPECT_EQ(view->selectedRange(), (platform::Range{1, 2})) << start << "," << end;
    }
    field->setSelectionRange(5, 5);
    EXPECT_EQ(selection(), Value::dictionary({{"selectionStart", 5}, {"selectionEnd", 5}}));
}

TEST_F(InputEditingTest, FocusStopsTheInteractionRecordAndBlurResigns) {
    Page page = pageWith("input", Value::dictionary(), {"focus", "blur"});
    auto field = input(page, "field");
    field->focus();
    settle();
    EXPECT_TRUE(field->view()->isFirstResponder());
    EXPECT_TRUE(page.instance->apmInstance()->forceStopRecordInteractionTime());
    EXPECT_EQ(sent("focus").size(), 1u);
    field->blur();
    settle();
    EXPECT_FALSE(field->view()->isFirstResponder());
    EXPECT_EQ(sent("blur").size(), 1u);
}

TEST_F(InputEditingTest, EditMenuFollowsAllowCopyPaste) {
    // Paste needs something on the pasteboard, and copy and cut need the selection made below;
    // without them the field's own answer could be no even where the menu is allowed.
    platform::Pasteboard::general().setString("pasted");
    Page page = makePage();
    const Value style = Value::dictionary({{"width", 200}, {"height", 40}});
    render(page,
           body({node("input", "closed", style, Value::dictionary({{"value", "words"}, {"allowCopyPaste", false}})),
                 node("input", "open", style, Value::dictionary({{"value", "words"}}))}));
    auto closed = input(page, "closed");
    auto open = input(page, "open");
    for (const auto& field : {closed, open}) {
        focusView(field);
        field->inputView()->setSelectedRange({0, 5});
        const bool allowed = field == open;
        auto view = field->inputView();
        for (const char* action : platform::EditAction::kAll) {
            // Allowed: the field's own answer; refused: nothing at all.
            EXPECT_EQ(view->canPerformAction(action, nullptr),
                      allowed && view->platform::TextField::canPerformAction(action, nullptr))
                << action;
        }
        // The loop above would also pass if the field itself refused everything. This one pins the
        // answers: copy, cut and paste must be yes for the open field.
        for (const char* action :
             {platform::EditAction::kCopy, platform::EditAction::kCut, platform::EditAction::kPaste}) {
            EXPECT_EQ(view->canPerformAction(action, nullptr), allowed) << action;
        }
    }
    // An update that carries it opens the menu.
    updateAttributes(page, "closed", Value::dictionary({{"allowCopyPaste", true}}));
    focusView(closed);
    closed->inputView()->setSelectedRange({0, 5});
    EXPECT_TRUE(closed->inputView()->canPerformAction(platform::EditAction::kCopy, nullptr));
}

TEST_F(InputEditingTest, KeyboardTypeFollowsTheInputType) {
    using Keyboard = platform::TextInputTraits::KeyboardType;
    // One view goes through the types in this order, so leftovers show: tel after password must
    // switch secure entry off again, and the unknown colour after number must bring back the
    // default keyboard.
    const std::vector<std::tuple<const char*, Keyboard, bool>> cases = {
        {"text", Keyboard::Default, false},   {"password", Keyboard::Default, true},
        {"tel", Keyboard::PhonePad, false},   {"email", Keyboard::EmailAddress, false},
        {"url", Keyboard::URL, false},        {"number", Keyboard::DecimalPad, false},
        {"colour", Keyboard::Default, false},
    };
    Page page = pageWith("input", Value::dictionary());
    auto view = input(page, "field")->inputView();
    for (const auto& [type, keyboard, secure] : cases) {
        updateAttributes(page, "field", Value::dictionary({{"type", type}}));
        EXPECT_EQ(view->keyboardType(), keyboard) << type;
        EXPECT_EQ(view->isSecureTextEntry(), secure) << type;
    }
}

TEST_F(InputEditingTest, ADateInputNeverShowsTheKeyboardAndTheSameDateFiresNoChange) {
    Page page = pageWith("input", Value::dictionary({{"type", "date"}, {"value", "2023-05-17"}}), {"change"});
    auto field = input(page, "field");
    auto manager = field->datePickerManager();
    ASSERT_TRUE(manager);
    advanceBy(1); // the hide step run once at view load
    updateAttributes(page, "field", Value::dictionary({{"value", "2023-05-17"}}));
    focusView(field);
    EXPECT_FALSE(field->view()->isFirstResponder());
    EXPECT_FALSE(platform::KeyboardService::shared().isShown());
    EXPECT_TRUE(manager->backgroudView()->superview()) << "the picker shows instead";
    advanceBy(1);
    // The wheel has not been turned, so done() gives back the date already in the field, and an
    // equal date counts as no change.
    manager->done();
    advanceBy(1);
    EXPECT_EQ(field->inputView()->text(), "2023-05-17");
    EXPECT_TRUE(sent("change").empty());

    focusView(field);
    advanceBy(1);
    // One day on from the 17th gives the 18th, a real difference this time, so done() must send a
    // single change that carries the new date.
    manager->datePicker()->turn(platform::DatePicker::Day, 1);
    manager->done();
    advanceBy(1);
    EXPECT_EQ(field->inputView()->text(), "2023-05-18");
    ASSERT_EQ(sent("change").size(), 1u);
    EXPECT_EQ(sent("change")[0]["params"]["value"], Value("2023-05-18"));
    EXPECT_EQ(sent("change")[0]["domChanges"],
              Value::dictionary({{"attrs", Value::dictionary({{"value", "2023-05-18"}})}}));
}

TEST_F(InputEditingTest, MeasuresTheDefaultLineWithinTheNodeLimits) {
    Page page = makePage();
    render(page, body({node("input", "free", Value::dictionary(), Value::dictionary()),
                       node("input", "bounded", Value::dictionary({{"minWidth", 33.3}, {"minHeight", 50}}),
                            Value::dictionary())}));
    // The unstyled field takes its height from one line of the 12-point system font, rounded up to
    // a whole pixel. The minimum width is rounded up too: at three pixels to a point, 33.3 would
    // become 100 / 3.
    const double line = platform::Font::systemFont(12).metrics().lineHeight;
    const platform::Size free = measure(input(page, "free"), 300);
    EXPECT_EQ(free.width, 0);
    EXPECT_DOUBLE_EQ(free.height, VLCeilPixelValue(line));
    const platform::Size bounded = measure(input(page, "bounded"), 300);
    EXPECT_DOUBLE_EQ(bounded.width, VLCeilPixelValue(33.3));
    EXPECT_EQ(bounded.height, 50);
}

} // namespace
} // namespace inputtest
