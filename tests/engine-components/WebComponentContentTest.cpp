// What passes between the page and its web content: messages from the content (by their body rules and
// only from the page's own origin), postMessage and notifyWebview into it through the export table, the
// content's panels on the page's controller (and answered at once without one), new windows opened in
// the same view, and the scripts and gray mode of the view's configuration.
#include "tests/engine-components/WebComponentTestSupport.h"

#include "engine/runtime/module/VLComponentMethod.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/URL.h"
#include "platform/testing/AlertActions.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ViewController.h"

#include <gmock/gmock.h>

namespace webtest {
namespace {

using platform::SecurityOrigin;
using platform::URL;
using platform::Value;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The timestamp differs from run to run, so it is dropped before a message is compared as a whole.
// The removal is done on a copy and leaves the recorded event as it was.
Value withoutTimestamp(Value params) {
    Value copy = params.mutableCopy();
    copy.asDictionary()->removeObjectForKey("timestamp");
    return copy;
}

// The JSON text between `before` and `after` in the one recorded evaluation that holds `before`.
Value evaluatedJson(const std::vector<std::string>& evaluations, const std::string& before, const std::string& after) {
    for (const std::string& line : evaluations) {
        size_t start = line.find(before);
        if (start == std::string::npos) {
            continue;
        }
        start += before.size();
        // Searches from the end, so the same characters inside the JSON text don't cut it short.
        // With "var data = " and ";var event;", the line "var data = [1,2];var event;" gives
        // [1,2].
        size_t end = line.rfind(after);
        // The closing text may be absent or match only ahead of the JSON; both give an empty value
        // instead of a bad substring length.
        return end == std::string::npos || end < start ? Value()
                                                       : platform::Json::parse(line.substr(start, end - start));
    }
    return Value();
}

TEST_F(WebComponentTest, MessagesFromThePagesOriginFollowTheBodyRules) {
    WebPage shown = showWeb(Value::dictionary({{"src", "http://example.test:8080/app/"}}));
    auto* backend = backendOf(shown);
    ASSERT_TRUE(backend);
    // Tells the view that its content has arrived at the page's address; the test backend is
    // driven by hand.
    backend->injectNavigation(*URL::make("http://example.test:8080/app/"));
    const SecurityOrigin page{"http", "example.test", 8080};
    // A body has to be an array of at least two items, or no event is sent. A first item that is
    // no dictionary becomes an empty one, and a second that is no text becomes "default", so
    // "text" and 5 still fire. A case without a value in "fired" expects silence.
    struct Case {
        std::string name;
        Value body;
        std::optional<Value> fired;
    } cases[] = {
        {"dictionary and text", Value::array({Value::dictionary({{"a", 1}}), "https://sender.test"}),
         Value::dictionary(
             {{"type", "message"}, {"data", Value::dictionary({{"a", 1}})}, {"origin", "https://sender.test"}})},
        {"one item", Value::array({Value::dictionary({{"a", 1}})}), std::nullopt},
        {"text and number", Value::array({"text", 5}),
         Value::dictionary({{"type", "message"}, {"data", Value::dictionary()}, {"origin", "default"}})},
        {"no array", Value::dictionary({{"a", 1}}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearSent();
        backend->injectMessage("vell", c.body, true, page);
        if (!c.fired) {
            EXPECT_THAT(sentTypes(), IsEmpty());
            continue;
        }
        ASSERT_THAT(sentTypes(), ElementsAre("message"));
        EXPECT_EQ(withoutTimestamp(sent("message")[0]["params"]), *c.fired);
    }

    // Content that went to another origin no longer speaks for the page.
    backend->injectNavigation(*URL::make("https://other.test/"));
    clearSent();
    // The first sender is where the content is now but not the page's own origin. The second has
    // the right host with port 80 instead of 8080, so the port counts as well.
    backend->injectMessage("vell", Value::array({Value::dictionary(), "x"}), true, {"https", "other.test", 0});
    backend->injectMessage("vell", Value::array({Value::dictionary(), "x"}), true, {"http", "example.test", 80});
    EXPECT_THAT(sentTypes(), IsEmpty());
    // The page's origin as the frame names it (case, default port) is still the page's.
    backend->injectMessage("vell", Value::array({Value::dictionary(), "x"}), true, {"HTTP", "Example.Test", 8080});
    EXPECT_THAT(sentTypes(), ElementsAre("message"));

    // An HTML text's document has the origin of about:blank.
    WebPage text = showWeb(Value::dictionary({{"source", "<p>hi</p>"}}));
    clearSent();
    // There is no src to take an origin from here, so the message comes with the scheme "about",
    // no host and no port.
    backendOf(text)->injectMessage("vell", Value::array({Value::dictionary(), "x"}), true, {"about", "", 0});
    EXPECT_THAT(sentTypes(), ElementsAre("message"));
}

TEST_F(WebComponentTest, PostMessageAndNotifyDispatchEventsIntoTheContent) {
    WebPage shown = showWeb(Value::dictionary({{"src", "https://example.test/"}}));
    auto* backend = backendOf(shown);
    ASSERT_TRUE(backend);
    shown.page.instance->setScriptURL(URL::make("https://bundles.test:8443/app/main.js?v=1"));
    shown.page.instance->setPageName("home");

    // The page script's call goes through the export table to the main thread.
    VLComponentMethod("web", "postMessage", Value::array({Value::dictionary({{"n", 1}})}), shown.page.instance)
        .invoke();
    // The call arrives on the main thread later, so the evaluation is recorded only after this.
    settle();
    const std::string before = "(function (){window.dispatchEvent(new MessageEvent('message', ";
    EXPECT_EQ(
        evaluatedJson(recordsStarting(shown, {"evaluate "}), before, "));}())"),
        Value::dictionary(
            {{"type", "message"}, {"data", Value::dictionary({{"n", 1}})}, {"origin", "https://bundles.test:8443"}}));

    // A page without a name gives no origin.
    backend->clearRecords();
    // The script URL is still set, so the empty origin below is due to the name alone.
    shown.page.instance->setPageName("");
    // Called directly on the component, not through the export table, so the evaluation can be
    // read without settling first.
    shown.web->postMessage(Value("hello"));
    EXPECT_EQ(evaluatedJson(recordsStarting(shown, {"evaluate "}), before, "));}())")["origin"], Value(""));

    // Dictionaries, arrays and texts pass through unchanged as the event's detail. Another type,
    // such as the number 5, arrives as null, but the event is still dispatched.
    struct Case {
        Value data;
        Value detail;
    } cases[] = {
        {Value::dictionary({{"k", "v"}}), Value::dictionary({{"k", "v"}})},
        {Value::array({1, 2}), Value::array({1, 2})},
        {Value("text"), Value("text")},
        {Value(5), Value::null()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.description());
        // Cleared for each case so that exactly one evaluation can be expected.
        backend->clearRecords();
        shown.web->notifyWebview(c.data);
        std::vector<std::string> evaluations = recordsStarting(shown, {"evaluate "});
        ASSERT_EQ(evaluations.size(), 1u);
        EXPECT_NE(evaluations[0].find("'notify'"), std::string::npos);
        EXPECT_NE(evaluations[0].find("document.createEvent('CustomEvent')"), std::string::npos);
        EXPECT_EQ(evaluatedJson(evaluations, "var data = ", ";var event;"), c.detail);
    }
}

TEST_F(WebComponentTest, PanelsShowOnThePagesControllerAndAnswerByTheButtonPressed) {
    WebPage shown = showWeb(Value::dictionary({{"src", "https://example.test/"}}));
    auto view = shown.web->webview();
    ASSERT_TRUE(view);
    const SecurityOrigin origin{"https", "example.test", 0};
    // Looks at the controller afresh on each call and gives null when nothing is presented or it
    // is no alert, so the same helper serves to wait for the dismissal.
    auto shownAlert = [&] {
        return std::dynamic_pointer_cast<platform::AlertController>(controller_->presentedViewController());
    };

    int alerted = 0;
    view->backendAlert("hello", origin, [&] { ++alerted; });
    settle();
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->title(), "提示");
    EXPECT_EQ(shownAlert()->message(), "hello");
    // Showing the panel is not an answer: the callback must wait for the button.
    EXPECT_EQ(alerted, 0);
    EXPECT_TRUE(platform::pressAlertAction("确定"));
    // The panel is dismissed, animated, and then answers.
    EXPECT_TRUE(pumpUntil([&] { return alerted == 1 && !shownAlert(); }));

    for (bool confirm : {false, true}) {
        // A list instead of a single flag, so a second answer would show up. The callback refers
        // to this local, and the wait below lets it run before the round ends.
        std::vector<bool> answers;
        view->backendConfirm("sure?", origin, [&](bool answer) { answers.push_back(answer); });
        settle();
        ASSERT_TRUE(shownAlert());
        EXPECT_EQ(shownAlert()->message(), "sure?");
        EXPECT_TRUE(platform::pressAlertAction(confirm ? "确定" : "取消"));
        EXPECT_TRUE(pumpUntil([&] { return !answers.empty() && !shownAlert(); }));
        EXPECT_THAT(answers, ElementsAre(confirm));
    }

    std::vector<std::optional<std::string>> typed;
    // The prompt's text becomes the title and the default text only a placeholder. Pressing the
    // button without typing therefore answers with an empty text, not "Alice". The optional keeps
    // that apart from no answer at all, which is what the next test gets.
    view->backendPrompt("Your name?", "Alice", origin, [&](std::optional<std::string> text) { typed.push_back(text); });
    settle();
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->title(), "Your name?");
    ASSERT_EQ(shownAlert()->textFields().size(), 1u);
    EXPECT_EQ(shownAlert()->textFields()[0]->placeholder, "Alice");
    EXPECT_EQ(shownAlert()->textFields()[0]->text, "");
    EXPECT_TRUE(platform::pressAlertAction("确定"));
    EXPECT_TRUE(pumpUntil([&] { return !typed.empty(); }));
    EXPECT_THAT(typed, ElementsAre(std::optional<std::string>("")));
}

// A content script stands still in alert, confirm and prompt until it is answered, so a panel that
// can't be shown still has to answer. The defaults are those of a cancelled panel: false for
// confirm and no text for prompt.
TEST_F(WebComponentTest, WithNoControllerToPresentOnEachPanelAnswersOnceAtOnce) {
    struct Case {
        std::string name;
        bool withController;
    } cases[] = {{"no controller", false}, {"a controller presenting already", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebPage shown = showWeb(Value::dictionary({{"src", "https://example.test/"}}), {}, c.withController);
        auto view = shown.web->webview();
        ASSERT_TRUE(view);
        if (c.withController) {
            // A controller can present one other at a time, so this one leaves no room for the
            // panels although the page does have a controller.
            controller_->present(std::make_shared<platform::ViewController>(), false);
            settle();
            ASSERT_TRUE(controller_->presentedViewController());
        }
        const SecurityOrigin origin{"https", "example.test", 0};
        int alerted = 0;
        std::vector<bool> confirmed;
        std::vector<std::optional<std::string>> typed;
        view->backendAlert("a", origin, [&] { ++alerted; });
        view->backendConfirm("c", origin, [&](bool answer) { confirmed.push_back(answer); });
        view->backendPrompt("p", "d", origin, [&](std::optional<std::string> text) { typed.push_back(text); });
        // Checked before anything is pumped, which shows that the callbacks ran inside the calls
        // themselves.
        EXPECT_EQ(alerted, 1);
        EXPECT_THAT(confirmed, ElementsAre(false));
        EXPECT_THAT(typed, ElementsAre(std::nullopt));
        // Gives a late second answer the chance to arrive; the counts must stay at one.
        settle();
        EXPECT_EQ(alerted, 1);
        EXPECT_EQ(confirmed.size(), 1u);
        EXPECT_EQ(typed.size(), 1u);
        if (c.withController) {
            // The controller belongs to the fixture, so what this case put on it is taken off
            // again.
            controller_->dismiss(false);
            settle();
        }
    }
}

TEST_F(WebComponentTest, ANewWindowOpensInTheSameView) {
    WebPage shown = showWeb(Value::dictionary({{"src", "https://example.test/"}}));
    auto view = shown.web->webview();
    ASSERT_TRUE(view);
    platform::NavigationAction link;
    link.request = platform::URLRequest(*URL::make("https://example.test/new"));
    // A link meant for a new window, as with a target of "_blank", does not aim at the main frame.
    link.targetsMainFrame = false;
    link.navigationType = platform::NavigationType::LinkActivated;
    // Returning null means that no second web view is made. The request is loaded in the present
    // view instead and appears as its second load.
    EXPECT_EQ(view->backendCreateWindow(link), nullptr);
    EXPECT_THAT(loads(shown), ElementsAre("load GET https://example.test/", "load GET https://example.test/new"));
    // The window rule is the main frame's.
    link.request = platform::URLRequest(*URL::make("tel:10086"));
    EXPECT_EQ(view->backendCreateWindow(link), nullptr);
    // The "tel" link is not loaded as a page, so the count stays at the two loads from above.
    EXPECT_EQ(loads(shown).size(), 2u);
}

TEST_F(WebComponentTest, TheConfigurationHoldsItsScriptsInOrderAndGrayOncePerReason) {
    auto otherController = std::make_shared<platform::ViewController>();
    // The gray script goes in once for a gray text longer than one character and once for the
    // stage flag on the page's own controller, so both together give two. The monochrome switch
    // follows the flag alone: a gray text by itself leaves it false.
    struct Case {
        std::string name;
        std::string grayText;
        std::shared_ptr<platform::ViewController> flagged;
        size_t grayScripts;
        bool monochrome;
    } cases[] = {
        {"gray text and the stage flag", "gray", controller_, 2, true},
        {"gray text only", "gray", nullptr, 1, false},
        {"one character is no gray text", "g", nullptr, 0, false},
        {"the stage flag only", "", controller_, 1, true},
        {"another controller's flag", "", otherController, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new facade for each case, since stage parameters and recorded switches would otherwise
        // carry over. It is in place before the page is made, because the configuration is put
        // together with the view.
        facade_ = std::make_shared<WebFacade>();
        VLContainerFacadeInterface::setShared(facade_);
        facade_->setCustomGray(c.grayText);
        if (c.flagged) {
            facade_->setStageParam(c.flagged, "x-grayScreen", "yes");
        }
        WebPage shown = showWeb(Value::dictionary({{"src", "https://example.test/"}}));
        ASSERT_TRUE(backendOf(shown));
        const std::string gray = "script end main " + VLWebComponent::getJsStr();
        // The whole list is compared, so order matters: the viewport script, the postMessage
        // helper, the gray scripts and last the message handler. The helper runs at the start of
        // the document so that the content's own scripts can already call it.
        std::vector<std::string> expected = {
            "script end main (function(){var meta = document.createElement('meta'); meta.setAttribute('name', "
            "'viewport'); meta.setAttribute('content', 'width=device-width'); "
            "document.getElementsByTagName('head')[0].appendChild(meta);})();",
            "script start main var postMessage = function(e){window.webkit.messageHandlers.vell.postMessage(e)}"};
        // Inserts as many copies as the case expects, none at all when the count is 0.
        expected.insert(expected.end(), c.grayScripts, gray);
        expected.push_back("handler vell");
        EXPECT_EQ(recordsStarting(shown, {"script ", "handler "}), expected);
        // Exactly one switch per page is expected, also when its value is false.
        EXPECT_THAT(facade_->monochromeSwitches(), ElementsAre(c.monochrome));
        EXPECT_TRUE(shown.web->webview()->configuration()->allowsInlineMediaPlayback());
    }
}

} // namespace
} // namespace webtest
