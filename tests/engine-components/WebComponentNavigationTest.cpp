// What the page hears of navigations ("pagestart", "pagefinish" with its DOM change, "error" by its
// rules), which main-frame navigations go on (web pages, allowed files; other schemes handed to the system
// only where the container allows them) and the local worker's certificate check.
#include "tests/engine-components/WebComponentTestSupport.h"

#include "engine/runtime/loading/VLResourceLoader.h"
#include "platform/foundation/URL.h"
#include "platform/network/URLError.h"
#include "platform/security/Certificate.h"
#include "platform/security/ServerTrust.h"
#include "platform/ui/Application.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificates.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>

namespace webtest {
namespace {

using platform::URL;
using platform::Value;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Answers "document.title" with the title the test sets.
void answerTitle(platform::RecordingWebBackend& backend, const std::string& title) {
    // The title is captured by value because the backend keeps the lambda after this call has
    // returned. A script other than "document.title" gets an empty Value, and neither case reports
    // an error. Calling the helper again replaces the title for later navigations.
    backend.setEvaluationAnswer([title](const std::string& script) {
        return std::pair<Value, platform::Error>(script == "document.title" ? Value(title) : Value(),
                                                 platform::Error());
    });
}

// The timestamp differs from run to run, so it is cut out before whole dictionaries are compared.
// The key is removed from a mutable copy, which leaves the recorded message as it was for later
// checks.
Value withoutTimestamp(Value params) {
    Value copy = params.mutableCopy();
    copy.asDictionary()->removeObjectForKey("timestamp");
    return copy;
}

// Two navigations run through one view, so the second has a page behind it and canGoBack turns
// from false to true. settle() lets pending work run before the sent events are read.
TEST_F(WebComponentTest, PagefinishCarriesTheBaseInfoAndMovesTheSrcAlsoWhenTheContentNavigates) {
    WebPage shown = showWeb(Value::dictionary({{"src", "https://example.test/one"}}), {"pagestart", "pagefinish"});
    auto* backend = backendOf(shown);
    ASSERT_TRUE(backend);
    answerTitle(*backend, "First");
    // Drops whatever showing the page has sent, so the exact list below holds just the events of
    // the injected navigation.
    clearSent();

    ASSERT_TRUE(backend->injectNavigation(*URL::make("https://example.test/one")));
    settle();
    ASSERT_THAT(sentTypes(), ElementsAre("pagestart", "pagefinish"));
    EXPECT_EQ(withoutTimestamp(sent("pagestart")[0]["params"]),
              Value::dictionary({{"url", "https://example.test/one"}}));
    // The value of the timestamp cannot be predicted, so its type alone is checked here and the
    // other parameters are compared without it.
    EXPECT_TRUE(sent("pagefinish")[0]["params"]["timestamp"].isNumber());
    EXPECT_EQ(
        withoutTimestamp(sent("pagefinish")[0]["params"]),
        Value::dictionary(
            {{"url", "https://example.test/one"}, {"canGoBack", false}, {"canGoForward", false}, {"title", "First"}}));
    // The DOM change is sent even though this navigation ends on the very URL the page had set as
    // "src".
    EXPECT_EQ(sent("pagefinish")[0]["domChanges"],
              Value::dictionary({{"attrs", Value::dictionary({{"src", "https://example.test/one"}})}}));

    // A link in the content: the page's element follows.
    clearSent();
    // The new title must be in place before the navigation, because the component asks for it
    // while the page is finishing.
    answerTitle(*backend, "Second");
    ASSERT_TRUE(backend->injectNavigation(*URL::make("https://example.test/two")));
    settle();
    ASSERT_EQ(sent("pagefinish").size(), 1u);
    EXPECT_EQ(
        withoutTimestamp(sent("pagefinish")[0]["params"]),
        Value::dictionary(
            {{"url", "https://example.test/two"}, {"canGoBack", true}, {"canGoForward", false}, {"title", "Second"}}));
    EXPECT_EQ(sent("pagefinish")[0]["domChanges"],
              Value::dictionary({{"attrs", Value::dictionary({{"src", "https://example.test/two"}})}}));

    // Back and forward from the page script, each only where the view can go.
    shown.web->goForward();
    shown.web->goBack();
    shown.web->goBack();
    shown.web->reload();
    // The view stands on the second of two pages. goForward has nothing ahead and leaves no
    // record, the first goBack returns to page one, the second finds nothing behind it, and reload
    // is passed on: four calls, two records.
    EXPECT_THAT(recordsStarting(shown, {"back", "forward", "reload"}), ElementsAre("back", "reload"));
}

// Events are switched on by per-event flags that adding a listener sets. The test first navigates
// with all flags off, then adds and removes one listener and navigates again in the same view.
TEST_F(WebComponentTest, WithoutListenersNothingIsSentAndAListenerAddedLaterHearsWhatFollows) {
    WebPage shown = showWeb(Value::dictionary({{"src", "https://example.test/one"}}));
    auto* backend = backendOf(shown);
    ASSERT_TRUE(backend);
    clearSent();
    // This failure comes after the commit and names a web URL, which is a kind that is reported
    // when "error" has a listener. The silence below is therefore due to the flags and not to the
    // error rules.
    backend->injectNavigation(*URL::make("https://example.test/one"),
                              platform::URLError::make(-1004, "https://example.test/one"), true);
    settle();
    EXPECT_THAT(sentTypes(), IsEmpty());
    addEvent(shown.page, "web", "pagefinish");
    removeEvent(shown.page, "web", "pagefinish");
    // Removing a listener leaves the flag on.
    EXPECT_TRUE(shown.web->finishLoadEvent());
    // Nobody listened for "pagestart", so its flag stayed off: adding one listener does not switch
    // on the other events.
    EXPECT_FALSE(shown.web->startLoadEvent());
    backend->injectNavigation(*URL::make("https://example.test/two"));
    settle();
    // The component still sends "pagefinish" after the listener was removed, because sending
    // follows the flag and not the current listeners.
    EXPECT_THAT(sentTypes(), ElementsAre("pagefinish"));
}

// An error is reported when it comes after the commit and its failing URL, if it has one, is a web
// URL. The last two rows each break one of these conditions and expect silence.
TEST_F(WebComponentTest, CommittedWebFailuresAreReportedAndTheOthersAreNot) {
    struct Case {
        std::string name;
        platform::Error error;
        bool afterCommit;
        // No value means that no event may be sent. Otherwise it is the "url" expected in the
        // event: the error's failing URL, or the page's own URL when the error names none, as in
        // the -1005 row, which reports the start page.
        std::optional<std::string> reportedUrl;
    } cases[] = {
        {"failing web URL", platform::URLError::make(-1004, "https://example.test/gone"), true,
         "https://example.test/gone"},
        {"no failing URL", platform::Error::withDescription(platform::URLError::kDomain, -1005, "lost"), true,
         "https://example.test/start"},
        {"worker scheme URL", platform::URLError::make(-1004, "zevhttp://127.0.0.1:9/x"), true, std::nullopt},
        {"provisional", platform::URLError::make(-1004, "https://example.test/gone"), false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebPage shown = showWeb(Value::dictionary({{"src", "https://example.test/start"}}), {"error"});
        auto* backend = backendOf(shown);
        ASSERT_TRUE(backend);
        answerTitle(*backend, "T");
        clearSent();
        // The last argument chooses the stage of the failure: true fails the navigation after its
        // commit, false while it is still provisional.
        backend->injectNavigation(*URL::make("https://example.test/start"), c.error, c.afterCommit);
        settle();
        if (!c.reportedUrl) {
            EXPECT_THAT(sentTypes(), IsEmpty());
            continue;
        }
        ASSERT_THAT(sentTypes(), ElementsAre("error"));
        // An error carries the same base info as "pagefinish" plus its message and code. The code
        // travels as a string, so -1004 arrives as "-1004".
        EXPECT_EQ(withoutTimestamp(sent("error")[0]["params"]),
                  Value::dictionary({{"url", *c.reportedUrl},
                                     {"canGoBack", false},
                                     {"canGoForward", false},
                                     {"title", "T"},
                                     {"errorMsg", c.error.localizedDescription()},
                                     {"errorCode", std::to_string(c.error.code())}}));
    }
}

TEST_F(WebComponentTest, MainFrameNavigationsGoOnlyToWebPagesAndAllowedFiles) {
    zevtest::TempDir folder("web-nav");
    std::filesystem::create_directories(folder / "allowed");
    std::ofstream(folder / "allowed/page.html") << "<p>in</p>";
    std::ofstream(folder / "outside.html") << "<p>out</p>";
    // The root is registered before the first navigation. It covers allowed/page.html but not
    // outside.html, which lies one level above it.
    VLResourceLoader::addAllowedFileRoot((folder / "allowed").string());
    const std::string inside = URL::fileURL((folder / "allowed/page.html").string()).absoluteString();
    const std::string outside = URL::fileURL((folder / "outside.html").string()).absoluteString();
    const std::string sneaking =
        URL::fileURL((folder / "allowed/../outside.html").lexically_normal().string()).absoluteString();

    // "pagestart" is the one event listened for, so counting it shows whether a navigation went
    // on.
    WebPage shown = showWeb(Value::dictionary({{"src", "https://example.test/"}}), {"pagestart"});
    auto* backend = backendOf(shown);
    ASSERT_TRUE(backend);
    VLLog::setLogLevel(VLLogLevelInfo);
    struct Case {
        std::string url;
        bool allowed;
    } cases[] = {
        {"http://example.test/a", true},
        {"https://example.test/b", true},
        {"zevhttp://127.0.0.1:9/c", true},
        {"zevhttps://127.0.0.1:9/d", true},
        {"about:blank", true},
        {inside, true},
        {outside, false},
        {sneaking, false},
        {"tel:10086", false},
        {"bankapp://pay?amount=1", false},
        {"data:text/html,hi", false},
        {"javascript:alert(1)", false},
    };
    // Messages and log are emptied for each row, since the checks below count what this one URL
    // caused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        clearSent();
        log().clear();
        // The injected navigation returns whether the component's policy let it through.
        EXPECT_EQ(backend->injectNavigation(*URL::make(c.url)), c.allowed);
        settle();
        // Only a navigation that goes on is announced.
        EXPECT_EQ(sent("pagestart").size(), c.allowed ? 1u : 0u);
        EXPECT_EQ(log().contains("navigation refused"), !c.allowed);
    }
    // The refused "tel" and "bankapp" rows were not passed to the system either, as the container
    // has allowed no external scheme up to here.
    EXPECT_THAT(platform::Application::shared().openedURLs(), IsEmpty());

    // A scheme the container allows goes to the system, and the view still stays where it is.
    facade_->allowExternalScheme("TEL");
    // The scheme was allowed as "TEL" while the URL uses "tel", so the comparison must ignore
    // case.
    platform::Application::shared().setSchemeOpenable("tel", true);
    EXPECT_FALSE(backend->injectNavigation(*URL::make("tel:10086")));
    EXPECT_THAT(platform::Application::shared().openedURLs(), ElementsAre("tel:10086"));
    // File URLs and web pages are never handed out, whatever the container allows.
    facade_->allowExternalScheme("file");
    // The opened list keeps its single "tel" entry afterwards, which shows that allowing "file"
    // neither hands the URL out nor lets the view go there.
    EXPECT_FALSE(backend->injectNavigation(*URL::make(outside)));
    EXPECT_THAT(platform::Application::shared().openedURLs(), ElementsAre("tel:10086"));

    // Subframes follow the view's own rules.
    platform::NavigationAction subframe;
    // The same scheme was refused for the main frame above. With targetsMainFrame off it is
    // allowed, so the refusal depends on the frame and not on the scheme alone.
    subframe.request = platform::URLRequest(*URL::make("bankapp://frame"));
    subframe.targetsMainFrame = false;
    // Starts empty, so a decision handler that was not called would fail the comparison as well.
    std::optional<platform::NavigationActionPolicy> policy;
    shown.web->decidePolicyForNavigationAction(*shown.web->webview(), subframe,
                                               [&](platform::NavigationActionPolicy answer) { policy = answer; });
    EXPECT_EQ(policy, platform::NavigationActionPolicy::Allow);

    // The component's own loads keep to the same rule.
    const size_t before = loads(shown).size();
    updateAttributes(shown.page, "web", Value::dictionary({{"src", outside}}));
    EXPECT_EQ(loads(shown).size(), before);
    updateAttributes(shown.page, "web", Value::dictionary({{"src", inside}}));
    ASSERT_EQ(loads(shown).size(), before + 1);
    EXPECT_EQ(loads(shown).back(), "load GET " + inside);
}

TEST_F(WebComponentTest, TheLocalWorkersCertificateMustPassThePinnedCheck) {
    zevtest::TestPki pki;
    auto trust = platform::ServerTrust::make({platform::Certificate::fromPEM(pki.server().certPem())}, "127.0.0.1");
    // "pinned" is what the facade will say if it is consulted, and "asked" is whether it should be
    // consulted at all.
    struct Case {
        std::string host;
        bool pinned;
        std::string answer;
        bool asked;
    } cases[] = {
        {"127.0.0.1", true, "trust accept 127.0.0.1", true},
        {"127.0.0.1", false, "trust refuse 127.0.0.1", true},
        // Another host gets the default handling, which refuses what the system does not trust.
        {"localhost", true, "trust refuse localhost", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + (c.pinned ? " pinned" : " not pinned"));
        facade_->setTrustAnswer(c.pinned);
        WebPage shown = showWeb(Value::dictionary({{"src", "https://" + c.host + ":8443/"}}));
        auto* backend = backendOf(shown);
        ASSERT_TRUE(backend);
        // The facade lives through all rows and its list of hosts grows, so each row compares
        // against the count taken here.
        const size_t askedBefore = facade_->challengeHosts().size();
        backend->injectStart(*URL::make("https://" + c.host + ":8443/"));
        backend->injectChallenge(c.host, 8443, trust);
        EXPECT_THAT(recordsStarting(shown, {"trust "}), ElementsAre(c.answer));
        // In the "localhost" row the facade would have said yes, yet the count stays the same and
        // the challenge is refused: its answer matters for the worker's host alone.
        EXPECT_EQ(facade_->challengeHosts().size() - askedBefore, c.asked ? 1u : 0u);
    }
}

} // namespace
} // namespace webtest
