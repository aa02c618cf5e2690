// The "password-input" component without a framework: an element dictionary that lists its events gets
// them as a framework page does, and the methods, updates and filters take bad input and a missing
// field without running anything or leaving a callback unanswered.
#include "security/field/iphoneNumberOther.h"
#include "tests/modules/PasswordInputTestSupport.h"

#include <gmock/gmock.h>

namespace pwdtest {
namespace {

using platform::Value;

TEST_F(PasswordElementTest, AnElementListingItsEventsGetsThemWithoutAFramework) {
    const Value attrs = Value::dictionary({{"kbdType", "Number"}, {"kbdRandom", "false"}});
    Value body = Value::dictionary({{"type", "div"},
                                    {"ref", "_root"},
                                    {"style", Value::dictionary({{"width", 750}})},
                                    {"children", Value::array({element("listening", attrs, {"onTextChange", "close"}),
                                                               element("silent", attrs)})}});
    render(body);
    auto listening = component("listening");
    auto silent = component("silent");
    ASSERT_TRUE(listening && listening->qkTextField());
    ASSERT_TRUE(silent && silent->qkTextField());

    focusByTap(*silent->qkTextField());
    typeDigits(*silent->qkTextField(), "12");
    tapDone(*silent->qkTextField());
    EXPECT_TRUE(sentEvents().empty()) << "an element listening to nothing is told nothing";

    focusByTap(*listening->qkTextField());
    typeDigits(*listening->qkTextField(), "12");
    tapDone(*listening->qkTextField());
    const std::vector<Value> sent = sentEvents();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0]["type"], Value("onTextChange"));
    EXPECT_EQ(sent[0]["params"]["textlength"], Value("1"));
    EXPECT_TRUE(sent[0]["params"]["timestamp"].isNumber());
    EXPECT_EQ(sent[1]["params"]["textlength"], Value("2"));
    EXPECT_EQ(sent[2]["type"], Value("close"));
}

TEST_F(PasswordElementTest, WithoutAFieldEveryCallbackIsAnsweredAtOnceWithTheEmptyAnswerOfItsKind) {
    auto component = detachedComponent(Value::dictionary({{"maxLength", "8"}}));
    ASSERT_TRUE(component);
    ASSERT_FALSE(component->isViewLoaded());

    std::vector<std::pair<std::string, Value>> answers;
    auto recorder = [&answers](const std::string& name) {
        return VLModuleCallback([&answers, name](const Value& result, bool keepAlive) {
            EXPECT_FALSE(keepAlive);
            answers.emplace_back(name, result);
        });
    };
    component->getKbdContent(recorder("getKbdContent"));
    component->getKbdLength(recorder("getKbdLength"));
    component->getValue(recorder("getValue"));
    component->getValueWithTimestamp(Value("1700"), recorder("getValueWithTimestamp"));
    component->getStandarEcrypt("text", Value(1700), recorder("getStandarEcrypt"));
    component->getContentDegree(recorder("getContentDegree"));
    component->getDegree(recorder("getDegree"));
    component->getKbdContentType(recorder("getKbdContentType"));
    component->verify(recorder("verify"));
    // Texts answer "", numbers nothing (never a valid 0), each once and at once.
    const std::vector<std::pair<std::string, Value>> expected = {
        {"getKbdContent", Value("")},
        {"getKbdLength", Value("")},
        {"getValue", Value("")},
        {"getValueWithTimestamp", Value("")},
        {"getStandarEcrypt", Value("")},
        {"getContentDegree", Value("")},
        {"getDegree", Value("")},
        {"getKbdContentType", Value()},
        {"verify", Value()},
    };
    EXPECT_EQ(answers, expected);

    // No callback, nothing to act on: nothing happens and nothing breaks.
    component->getValue(VLModuleCallback());
    component->kbdClose();
    component->show();
    component->clear();
    component->setDictionaryFilter("111111");
    component->refreshPublicKey("04ABCDEF");
    component->updateAttributes(Value());
    component->updateAttributes(Value("kbdType"));
    // An update that came before the view is applied when the view is made.
    component->updateAttributes(Value::dictionary({{"kbdType", "Number"}}));
    settle();

    ASSERT_TRUE(component->view());
    auto field = component->qkTextField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->maxLength(), 8);
    EXPECT_EQ(field->passwordKeyboardType(), 1);
    EXPECT_FALSE(field->DictionaryFilter());
    EXPECT_FALSE(field->platformPublicKey());
    // With the field: an empty filter or key and a missing update dictionary change nothing.
    component->setDictionaryFilter("");
    component->refreshPublicKey("");
    component->updateAttributes(Value());
    EXPECT_FALSE(field->DictionaryFilter());
    EXPECT_FALSE(field->platformPublicKey());
    EXPECT_EQ(field->passwordKeyboardType(), 1);
    answers.clear();
    component->getKbdLength(recorder("getKbdLength"));
    component->getKbdContentType(recorder("getKbdContentType"));
    EXPECT_EQ(answers, (std::vector<std::pair<std::string, Value>>{{"getKbdLength", Value("0")},
                                                                   {"getKbdContentType", Value(0)}}));
}

} // namespace
} // namespace pwdtest
