// The modules "globalEvent", "locale" and "clipboard", called as scripts call them (through the module
// registry, with callbacks answered through a recording bridge): global events reaching the listening
// pages in order, the preferred languages, and the general pasteboard's text.
#include "engine/runtime/module/VLModuleFactory.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Pasteboard.h"
#include "tests/support/engine-modules/ModuleCallTest.h"

#include <gtest/gtest.h>

namespace {

using platform::Value;

// Fixture and cases for three modules that share process-wide state: the module registry, the
// default notification center, the preferred languages and the general pasteboard. A test calls a
// module through a page, then reads answered(), which gathers strings of the form
// "instanceId:callbackId value" until forget() empties it. Event answers carry a "+" after the
// callback id, while the one-time language answer does not. Events take two routes, a page's
// fireGlobalEvent and a bare post on the notification center, and both must end in the same
// listeners.
class SystemModulesTest : public emtest::ModuleCallTest {
protected:
    void SetUp() override {
        ModuleCallTest::SetUp();
        VLModuleFactory::registerModule("globalEvent", "VLGlobalEventModule");
        VLModuleFactory::registerModule("locale", "VLLocaleModule");
        VLModuleFactory::registerModule("clipboard", "VLClipboardModule");
        platform::Pasteboard::general().clear();
    }
    void TearDown() override {
        // The language list is static state, so a test that sets "zh-Hans-CN" would otherwise leak
        // it into whatever test runs next.
        platform::Locale::setPreferredLanguages({"en-US"});
        platform::Pasteboard::general().clear();
        ModuleCallTest::TearDown();
    }
    // Sends a notification with a null sender and without going through a page, so the user info
    // alone decides which pages are reached.
    void post(const std::string& name, const Value& userInfo) {
        platform::NotificationCenter::defaultCenter().post(name, Value(), userInfo);
    }
};

TEST_F(SystemModulesTest, GlobalEventListenersOfANameAreAnsweredInOrderUntilRemoved) {
    call(pageA_, "globalEvent", "addEventListener", {"enterforeground", "first"});
    call(pageA_, "globalEvent", "addEventListener", {"enterforeground", "second"});
    // A later listener without a callback is not kept (and does not observe twice).
    call(pageA_, "globalEvent", "addEventListener", {"enterforeground"});

    pageA_->fireGlobalEvent("enterforeground", Value::dictionary({{"n", 1}}));
    const std::string a = pageA_->instanceId();
    EXPECT_EQ(answered(), (std::vector<std::string>{a + ":first+ " + Value::dictionary({{"n", 1}}).stringValue(),
                                                    a + ":second+ " + Value::dictionary({{"n", 1}}).stringValue()}));

    call(pageA_, "globalEvent", "removeEventListener", {"enterforeground"});
    // The answers are not forgotten in between, so the count stays at the two from the first
    // event. A null payload is used from here on, and it reaches a listener as an empty
    // dictionary.
    pageA_->fireGlobalEvent("enterforeground", Value());
    EXPECT_EQ(answered().size(), 2u) << "a removed name reaches no callback";

    // Listening again after the removal: only the new listener is answered, once.
    call(pageA_, "globalEvent", "addEventListener", {"enterforeground", "third"});
    pageA_->fireGlobalEvent("enterforeground", Value());
    ASSERT_EQ(answered().size(), 3u);
    EXPECT_EQ(answered().back(), a + ":third+ " + Value::dictionary().stringValue());
    call(pageA_, "globalEvent", "removeEventListener", {"enterforeground"});

    // Both removals so far found listeners and so logged nothing. The name is now unknown, and
    // removing it once more is what writes the line.
    EXPECT_FALSE(logged("eventName \"enterforeground\" doesn't exist"));
    call(pageA_, "globalEvent", "removeEventListener", {"enterforeground"});
    EXPECT_TRUE(logged("eventName \"enterforeground\" doesn't exist"));
}

TEST_F(SystemModulesTest, GlobalEventNamingAPageReachesThatPageOnly) {
    call(pageA_, "globalEvent", "addEventListener", {"tick", "a"});
    call(pageB_, "globalEvent", "addEventListener", {"tick", "b"});
    const std::string a = pageA_->instanceId();
    const std::string b = pageB_->instanceId();
    const std::string empty = Value::dictionary().stringValue();

    struct Case {
        const char* name;
        std::function<void()> send;
        std::vector<std::string> reached;
    };
    const std::vector<Case> cases = {
        {"page A's own event", [&] { pageA_->fireGlobalEvent("tick", Value()); }, {a + ":a+ " + empty}},
        {"page B's own event", [&] { pageB_->fireGlobalEvent("tick", Value()); }, {b + ":b+ " + empty}},
        {"no page named",
         [&] {
             // Without a "vellInstance" key both pages are reached, page A first because it began
             // listening first.
             post("tick", Value::dictionary({{"param", Value::dictionary()}}));
         },
         {a + ":a+ " + empty, b + ":b+ " + empty}},
        {"a page no longer there",
         [&] {
             // "gone" matches neither page's id, so the event is dropped rather than treated as
             // one meant for everybody.
             post("tick", Value::dictionary({{"vellInstance", "gone"}, {"param", Value::dictionary()}}));
         },
         {}},
    };
    for (const auto& c : cases) {
        // Answers accumulate across cases. Without this, the second case would also see page A's
        // answer from the first.
        forget();
        c.send();
        EXPECT_EQ(answered(), c.reached) << c.name;
    }
}

TEST_F(SystemModulesTest, GlobalEventModuleStopsObservingWhenItsPageGoes) {
    call(pageA_, "globalEvent", "addEventListener", {"tick", "a"});
    // The page is destroyed, the test's own reference dropped and pending work settled before the
    // post. pageA_ is null from here on, so the event must go through the notification center.
    pageA_->destroyInstance();
    pageA_.reset();
    settle();
    post("tick", Value::dictionary({{"param", Value::dictionary()}}));
    EXPECT_TRUE(answered().empty());
}

TEST_F(SystemModulesTest, LocaleAnswersThePreferredLanguagesInOrder) {
    platform::Locale::setPreferredLanguages({"zh-Hans-CN", "en"});
    // The single-language calls give the first entry of the list, "zh-Hans-CN", and getLanguages
    // gives the whole list in its order.
    EXPECT_EQ(callSync(pageA_, "locale", "getLanguageSync"), Value("zh-Hans-CN"));
    EXPECT_EQ(callSync(pageA_, "locale", "getLanguages"), Value::array({"zh-Hans-CN", "en"}));
    call(pageA_, "locale", "getLanguage", {"lang"});
    EXPECT_EQ(answered(), (std::vector<std::string>{pageA_->instanceId() + ":lang zh-Hans-CN"}));
}

TEST_F(SystemModulesTest, ClipboardWritesAndReadsTheGeneralPasteboard) {
    call(pageA_, "clipboard", "getString", {"empty"});
    // An empty pasteboard still answers the callback, with "fail" and an empty text, so a script
    // is not left waiting.
    EXPECT_EQ(onlyAnswer(), Value::dictionary({{"data", ""}, {"result", "fail"}}));

    call(pageA_, "clipboard", "setString", {"复制 me"});
    EXPECT_EQ(platform::Pasteboard::general().string(), std::optional<std::string>("复制 me"));
    // Drops the earlier "fail" answer, so that the next read's answer is the one left for
    // onlyAnswer().
    forget();
    call(pageA_, "clipboard", "getString", {"full"});
    EXPECT_EQ(onlyAnswer(), Value::dictionary({{"data", "复制 me"}, {"result", "success"}}));

    // A missing text empties the text; a read without a callback answers nothing.
    call(pageA_, "clipboard", "setString", {});
    // The expected value is an optional holding an empty string, which differs from std::nullopt:
    // the pasteboard has a text, and that text is empty.
    EXPECT_EQ(platform::Pasteboard::general().string(), std::optional<std::string>(""));
    forget();
    call(pageA_, "clipboard", "getString", {});
    EXPECT_TRUE(answered().empty());
}

} // namespace
